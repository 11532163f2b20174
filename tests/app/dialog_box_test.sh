#!/bin/sh
# The message-box front end on a virtual display, answered with xdotool; then without any way to
# show a box, for the probe and (when given) the program.
#   dialog_box_test.sh <dialog_probe> [<program>]      (runs itself again under xvfb-run)
set -u
probe=$1
program=${2:-}
if [ -z "${DISPLAY:-}" ]; then
  # Without -noreset the server resets whenever its last client leaves, and a client connecting
  # meanwhile is refused: the probes and xdotool come and go.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" sh "$0" "$@"
fi
press_box=$(dirname "$0")/press_box.sh
unset SKRQ_NO_RENDER
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expect <title> <key> <expected output> <probe arguments...>
expect() {
  title=$1 key=$2 want=$3
  shift 3
  "$probe" "$@" >"$scratch/out" 2>"$scratch/err" &
  child=$!
  # A box that never comes leaves the probe waiting: it is stopped and the case fails.
  sh "$press_box" "$title" "$key" || kill "$child" 2>/dev/null
  wait "$child"
  got=$(cat "$scratch/out")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* with $key: got '$got', want '$want' ($(cat "$scratch/err"))"
    failures=$((failures + 1))
  else
    echo "ok: $* with $key: $got"
  fi
}

SKRQ_NO_RENDER=0
export SKRQ_NO_RENDER
expect "Emberlight setup" Return "introduce 1" introduce
expect "Emberlight setup" Escape "introduce 0" introduce
expect "Emberlight setup" Return "storage 0" storage
expect "Emberlight setup" Escape "storage none" storage
expect "Emberlight setup" Return "retry 1" retry
expect "Emberlight setup" Escape "retry 0" retry
expect "Emberlight setup" Return "finished" finished
expect "Disc image not found" Return "problem 1" problem
expect "Disc image not found" Escape "problem 0" problem

# Without a file-dialog helper the box says so and nothing is chosen; with one, its answer is
# the image.
saved_path=$PATH
PATH=/usr/bin:/bin
expect "Emberlight setup" Return "image none" image
PATH=$saved_path
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho /images/chosen.iso\n' >"$scratch/bin/zenity"
chmod +x "$scratch/bin/zenity"
out=$(PATH="$scratch/bin:/usr/bin:/bin" "$probe" image)
if [ "$out" = "image /images/chosen.iso" ]; then echo "ok: zenity answer"; else
  echo "FAIL: zenity answer: $out"; failures=$((failures + 1)); fi

out=$(SKRQ_NO_RENDER=1 "$probe" introduce)
if [ "$out" = "no dialogs" ]; then echo "ok: SKRQ_NO_RENDER=1"; else
  echo "FAIL: SKRQ_NO_RENDER=1: $out"; failures=$((failures + 1)); fi

# No box can be shown (a video driver but no display, and no zenity on PATH, SDL's last resort):
# each box's text goes to standard error, and a question the setup needs answered ends it
# ("no box", status 1) rather than counting as its Escape button.
mkdir -p "$scratch/empty"
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/empty" SDL_VIDEODRIVER=dummy "$@" \
    >"$scratch/out" 2>"$scratch/err"
}
# without_box <operation> <expected output> <expected status> <a line of the text>
without_box() {
  headless "$probe" "$1"
  status=$? got=$(cat "$scratch/out")
  if [ "$got" = "$2" ] && [ "$status" -eq "$3" ] && grep -qxF "$4" "$scratch/err"; then
    echo "ok: $1 without a box: $got, status $status"
  else
    echo "FAIL: $1 without a box: got '$got', status $status; want '$2', status $3 and" \
      "'$4' on standard error: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
}
without_box introduce "no box" 1 \
  "Emberlight setup: Emberlight needs your own copy of Wardens of Kaldor (QDKX58273) as a disc image (.iso)."
without_box storage "no box" 1 \
  "Emberlight setup: The image is Wardens of Kaldor (QDKX58273) and passed its checks."
without_box retry "no box" 1 "Emberlight setup: It failed."
without_box finished finished 0 "Emberlight setup: Setup is complete. The game starts now."
without_box problem "problem 0" 0 "Disc image not found: Gone"

# The program run so without an installation fails, with the setup's text and how to set up
# from the command line.
if [ -n "$program" ]; then
  mkdir -p "$scratch/data"
  (
    unset SKRQ_GAME_DIR SKRQ_DISC
    export SDL_AUDIODRIVER=dummy SKRQ_DATA_DIR="$scratch/data"
    headless "$program"
  )
  status=$?
  if [ "$status" -eq 1 ] &&
    grep -qF "Emberlight setup: Emberlight needs your own copy of" "$scratch/err" &&
    grep -qxF "No game data found in $scratch/data." "$scratch/err"; then
    echo "ok: the program without a box: status 1"
  else
    echo "FAIL: the program without a box: status $status: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
fi

# A windowed start of a game folder that is not there shows why it stops, not only on the
# terminal.
if [ -n "$program" ]; then
  (
    unset SKRQ_GAME_DIR SKRQ_DISC
    export SDL_AUDIODRIVER=dummy SKRQ_DATA_DIR="$scratch/data"
    exec "$program" --play "$scratch/no-such-game" >"$scratch/out" 2>"$scratch/err"
  ) &
  child=$!
  shown=0
  if sh "$press_box" "Cannot start the game" Return; then shown=1; else kill "$child" 2>/dev/null; fi
  wait "$child"
  status=$?
  if [ "$shown" -eq 1 ] && [ "$status" -eq 1 ] &&
    grep -qF "Missing $scratch/no-such-game/EBOOT.ELF" "$scratch/err"; then
    echo "ok: a missing game folder, shown in a box: status 1"
  else
    echo "FAIL: a missing game folder: box shown $shown, status $status: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
fi

# A second windowed start on a data folder in use shows why it stops, not only on the terminal,
# in the language the folder's settings name.
#   folder_in_use <ui.language> <the box's title>
folder_in_use() {
  held="$scratch/held-$1"
  mkdir -p "$held"
  echo "ui.language=$1" >"$held/settings.ini"
  # The holder becomes the sleep that keeps the lock, so ending it frees the folder.
  sh -c 'exec 9<"$1" && flock 9 && exec sleep 600' sh "$held" >/dev/null 2>&1 &
  holder=$!
  # The holder takes the lock soon after it starts: the program's refusal is waited for.
  deadline=$(($(date +%s) + 60))
  until ! flock -n "$held" true || [ "$(date +%s)" -ge "$deadline" ]; do sleep 0.1; done
  (
    unset SKRQ_GAME_DIR SKRQ_DISC
    export SDL_AUDIODRIVER=dummy SKRQ_DATA_DIR="$held"
    exec "$program" >"$scratch/out" 2>"$scratch/err"
  ) &
  child=$!
  shown=0
  if sh "$press_box" "$2" Return; then shown=1; else kill "$child" 2>/dev/null; fi
  wait "$child"
  status=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  if [ "$shown" -eq 1 ] && [ "$status" -eq 1 ] &&
    grep -qF "is in use by another running Emberlight" "$scratch/err"; then
    echo "ok: the data folder in use, shown in a box ($1): status 1"
  else
    echo "FAIL: the data folder in use ($1): box shown $shown, status $status: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
}
if [ -n "$program" ]; then
  folder_in_use en "Data folder in use"
  folder_in_use pt-BR "Pasta de dados em uso"
fi

[ "$failures" -eq 0 ]
