#!/usr/bin/env python3
"""Runs the tone player on SDL's disk audio driver and checks what the device heard, the WAV
dump and the trace log; 'kill' checks that a dump killed mid-run still opens.

    check_sink.py tone|kill <audio_tone_player> <scratch folder>
"""
import array
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import wave


def samples_of(raw):
    values = array.array("h")
    values.frombytes(raw[: len(raw) - len(raw) % 2])
    return values


def tone_region(left):
    """The left channel from the first to the last clearly audible sample."""
    loud = [i for i, v in enumerate(left) if abs(v) > 1000]
    return left[loud[0] : loud[-1] + 1]


def sounding_runs(left, gap=64):
    """The stretches between runs of `gap` or more zero samples: a device that ran dry while the
    machine was busy played silence there, which says nothing about the tone's pitch."""
    runs, start, zeros = [], 0, 0
    for i, v in enumerate(left):
        zeros = zeros + 1 if v == 0 else 0
        if zeros == gap:
            if i - gap + 1 > start:
                runs.append(left[start : i - gap + 1])
        if zeros >= gap:
            start = i + 1
    if start < len(left):
        runs.append(left[start:])
    return runs


def tone(seconds):
    """The player's sine, sample for sample as it computes it (round half away from zero)."""
    step = 2.0 * math.pi * 1000.0 / 44100.0
    values = []
    for i in range(int(seconds * 44100)):
        x = 32767.0 * math.sin(step * i)
        values.append(int(math.copysign(math.floor(abs(x) + 0.5), x)))
    return values


def sounding(values):
    """The samples that are not silence, in order: a device that ran dry while the writer was
    held up played silence between them, which is no loss of the tone."""
    return [v for v in values if v != 0]


def frequency(left):
    runs = sounding_runs(left)
    crossings = sum(sum(1 for a, b in zip(run, run[1:]) if (a < 0) != (b < 0)) for run in runs)
    return crossings / 2 / (sum(len(run) for run in runs) / 44100)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def environment(folder):
    env = dict(os.environ)
    env.update(
        SDL_AUDIODRIVER="disk",
        SDL_DISKAUDIOFILE=os.path.join(folder, "device.raw"),
        SKRQ_AUDIO_DUMP=os.path.join(folder, "mix.wav"),
        SKRQ_TRACE_AUDIO="1",
        SKRQ_DATA_DIR=folder,
    )
    env.pop("SKRQ_NO_AUDIO", None)
    return env


def check_tone(player, folder):
    # The player keeps pace with the device and waits for it to take the whole tone: on a busy
    # machine that is slower than real time.
    run = subprocess.run([player, "2", "50"], env=environment(folder), capture_output=True,
                         text=True, timeout=300)
    print(run.stdout, run.stderr)
    if run.returncode != 0:
        fail("the player exited with %d" % run.returncode)
    if "Audio: 44100 Hz stereo playback open; output gain 0.5\n" not in run.stdout:
        fail("no playback line with gain 0.5")

    with open(os.path.join(folder, "device.raw"), "rb") as f:
        device = samples_of(f.read())
    heard = tone_region(device[0::2])
    peak = max(abs(v) for v in heard)
    if not 16000 <= peak <= 16384:
        fail("device peak %d is not half of full scale" % peak)
    # The whole tone reached the device, at half volume: (v * 16384) >> 15 of every sample.
    played = tone(2)
    for channel in (0, 1):
        if sounding(device[channel::2]) != sounding([v >> 1 for v in played]):
            fail("the device did not get the whole tone on channel %d" % channel)
    if abs(frequency(heard) - 1000) > 10:
        fail("device tone at %.1f Hz" % frequency(heard))

    with wave.open(os.path.join(folder, "mix.wav"), "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            fail("dump format %s" % (w.getparams(),))
        frames = w.getnframes()
        mix = samples_of(w.readframes(frames))
    if len(mix) != 2 * frames:
        fail("dump holds %d samples, header says %d frames" % (len(mix), frames))
    dumped = tone_region(mix[0::2])
    for channel in (0, 1):
        if sounding(mix[channel::2]) != sounding(played):
            fail("the dump does not hold the whole tone on channel %d" % channel)
    if max(abs(v) for v in dumped) != 32767:
        fail("the dump is not at full amplitude")
    if abs(frequency(dumped) - 1000) > 10:
        fail("dump tone at %.1f Hz" % frequency(dumped))
    # The device heard the dump at half volume, after whatever silence SDL played while the
    # device was still paused after opening (none of it passed through the sink).
    paused = len(device) // 2 - frames
    if paused < 0 or any(device[: 2 * paused]):
        fail("dump has %d frames, the device got %d" % (frames, len(device) // 2))
    if device[2 * paused :] != array.array("h", ((v * 16384) >> 15 for v in mix)):
        fail("the device did not get the dump at half volume")

    with open(os.path.join(folder, "logs", "audio-trace.log")) as f:
        log = f.read()
    total = re.search(r"\[audio\] total frames=(\d+) silent=\d+ dropped=(\d+)", log)
    if not total or int(total.group(1)) != frames:
        fail("trace total %s, dump %d frames" % (total and total.group(1), frames))
    if int(total.group(2)) != 0:
        fail("%s frames were dropped" % total.group(2))
    if not re.search(r"\n +\d+\.\d{3} \[audio\] 1s frames=\d+ peak=32767 ", log):
        fail("no per-second line in the trace:\n" + log)


def check_kill(player, folder):
    dump = os.path.join(folder, "mix.wav")
    child = subprocess.Popen([player, "30", "100"], env=environment(folder),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            time.sleep(0.1)
            if os.path.exists(dump) and os.path.getsize(dump) >= 44:
                with open(dump, "rb") as f:
                    header = f.read(44)
                if int.from_bytes(header[40:44], "little") >= 2 * 176400:
                    break
        else:
            fail("two seconds were never reported")
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait()
    with wave.open(dump, "rb") as w:
        frames = w.getnframes()
        data = w.readframes(frames)
    if frames < 2 * 44100 or len(data) != frames * 4:
        fail("after SIGKILL the dump holds %d frames (%d bytes)" % (frames, len(data)))


def main():
    mode, player, folder = sys.argv[1:4]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    {"tone": check_tone, "kill": check_kill}[mode](player, folder)
    print("ok")


if __name__ == "__main__":
    main()
