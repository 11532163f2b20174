// The "scePsmfPlayer" library in-process over the fixture movie on the memory stick: states,
// header checks, pacing by the audio clock or virtual time, the end, looping and guest ranges.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/movie/mpeg_fixture.h"

namespace varnel::testing {
namespace {

constexpr std::uint32_t kBadAddress = 0x800200d2;
constexpr std::uint32_t kBadState = 0x80616001;
constexpr std::uint32_t kTooSmall = 0x80616005;
constexpr std::uint32_t kBadValue = 0x80616006;
constexpr std::uint32_t kOutOfRange = 0x80616008;
// Also the answer of the audio call when the player is paused or finished, or when the movie has
// no audio stream.
constexpr std::uint32_t kNoPicture = 0x8061600c;

constexpr std::uint32_t kPlayer = 0x08A00000;
constexpr std::uint32_t kCreate = 0x08A00100;
constexpr std::uint32_t kPath = 0x08A00200;
constexpr std::uint32_t kStart = 0x08A00300;
constexpr std::uint32_t kVideo = 0x08A00400;
constexpr std::uint32_t kInfo = 0x08A00500;
constexpr std::uint32_t kAudio = 0x08A01000;
constexpr std::uint32_t kFrame = 0x08B00000;
// The first address past guest RAM. Tests subtract from it to build ranges that start inside and
// cross the end.
constexpr std::uint32_t kRamEnd = 0x0A000000;
// 3003 ticks at 90 kHz are 33366.67 microseconds. Rounded up, a step is worth 3003.03 ticks and
// brings the next picture due; rounded down, it would fall just short.
constexpr std::uint64_t kFrameUs = 33367;

// Puts the fixture movie on the stick before each test body but creates no player, so a test can
// start from any state. The helpers write their guest records afresh on each call, so nothing
// carries over from an earlier one.
class PsmfPlayerTest : public MpegTest {
protected:
    PsmfPlayerTest() { write_movie("movie.psmf", read_fixture("movie.psmf")); }

    void write_movie(const std::string& name, const Bytes& bytes) {
        std::ofstream out(stick / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // The default is the smallest buffer size accepted; one byte less gives kTooSmall.
    std::uint32_t create(std::uint32_t size = 0x285800) {
        memory().store32(kCreate + 4, size);
        memory().store32(kCreate + 8, 0x17);  // the player thread's priority
        return player("scePsmfPlayerCreate", {kPlayer, kCreate});
    }
    std::uint32_t set_psmf(const std::string& path = "ms0:/movie.psmf") {
        // Clearing the area first ends the string and removes the tail of a longer earlier path. A
        // path must stay under 64 characters to keep its terminating zero.
        fill(kPath, 64, 0);
        for (std::size_t i = 0; i < path.size(); ++i)
            memory().store8(kPath + static_cast<std::uint32_t>(i),
                            static_cast<std::uint8_t>(path[i]));
        return player("scePsmfPlayerSetPsmf", {kPlayer, kPath});
    }
    // Words other than the stream number at offset 4 and the mode at offset 16 are passed as 0.
    std::uint32_t start(std::uint32_t stream = 0, std::uint32_t mode = 0) {
        fill(kStart, 24, 0);
        memory().store32(kStart + 4, stream);
        memory().store32(kStart + 16, mode);
        return player("scePsmfPlayerStart", {kPlayer, kStart, 0});
    }
    // Leaves the player in state 4, playing. A failed ASSERT here ends only this helper, not the
    // test that called it.
    void ready(const std::string& path = "ms0:/movie.psmf") {
        ASSERT_EQ(create(), 0u);
        ASSERT_EQ(set_psmf(path), 0u);
        ASSERT_EQ(start(), 0u);
    }
    // The picture's PTS, or the error.
    std::int64_t video(std::uint32_t row_length = 512, std::uint32_t destination = kFrame) {
        memory().store32(kVideo, row_length);
        memory().store32(kVideo + 4, destination);
        // A marker, so that a call which reports success without storing a PTS does not pass for
        // picture 0.
        memory().store32(kVideo + 8, 0xEEEEEEEE);
        const std::uint32_t result = player("scePsmfPlayerGetVideoData", {kPlayer, kVideo});
        // Errors are negated because a PTS is never negative here: kBadState comes back as
        // -0x80616001, and a test can tell success by a result of 0 or more.
        if (result != 0) return -static_cast<std::int64_t>(result);
        return memory().load32(kVideo + 8);
    }
    std::uint32_t audio() { return player("scePsmfPlayerGetAudioData", {kPlayer, kAudio}); }
    std::uint32_t status() { return player("scePsmfPlayerGetCurrentStatus", {kPlayer}); }
    void pass_frame() { kernel.advance_clock(kernel.now_us() + kFrameUs); }

    // Plays as a game's loop would until the player finishes; the PTS of every frame shown.
    std::vector<std::int64_t> play_to_end(bool with_audio, std::size_t limit = 400) {
        std::vector<std::int64_t> shown;
        for (std::size_t frame = 0; frame < limit && status() == 4; ++frame) {
            shown.push_back(video());
            if (with_audio) audio();
            EXPECT_EQ(player("scePsmfPlayerUpdate", {kPlayer}), 0u);
            pass_frame();
        }
        return shown;
    }
};

// A refused Create still clears the guest's player word, here from 0x11111111 to 0, while a good
// one stores the object's own address in it. Delete clears the word again, after which the player
// is unknown and calls give kBadState.
TEST_F(PsmfPlayerTest, CreateChecksItsRangesAndTheBufferSize) {
    memory().store32(kPlayer, 0x11111111);
    EXPECT_EQ(create(0x2857FF), kTooSmall);
    EXPECT_EQ(memory().load32(kPlayer), 0u);
    EXPECT_EQ(status(), kBadState);
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(memory().load32(kPlayer), kPlayer);
    EXPECT_EQ(status(), 1u);
    // One audio block: 2048 frames of 4 bytes each.
    EXPECT_EQ(player("scePsmfPlayerGetAudioOutSize", {kPlayer}), 8192u);
    EXPECT_EQ(player("scePsmfPlayerCreate", {0x00000100, kCreate}), kBadAddress);
    // Only 8 bytes are left before the end of RAM, but the priority is read at offset 8.
    EXPECT_EQ(player("scePsmfPlayerCreate", {kPlayer, kRamEnd - 8}), kBadAddress);
    EXPECT_EQ(player("scePsmfPlayerDelete", {kPlayer}), 0u);
    EXPECT_EQ(memory().load32(kPlayer), 0u);
    EXPECT_EQ(status(), kBadState);
    // Delete answers an unmapped address with kBadState, where Create answers kBadAddress.
    EXPECT_EQ(player("scePsmfPlayerDelete", {0x00000100}), kBadState);
}

TEST_F(PsmfPlayerTest, TheMovieIsSetOnceUntilReleased) {
    ASSERT_EQ(create(), 0u);
    EXPECT_EQ(start(), kBadState);  // no movie yet
    write_movie("short.psmf", Bytes(143, 'P'));
    Bytes wrong = read_fixture("movie.psmf");
    wrong[3] = 'X';
    write_movie("wrong.psmf", wrong);
    // A missing file, a short one and one with a wrong magic give the same error. Each leaves
    // state 1, so a good movie can still be set on the same player afterwards.
    for (const char* path : {"ms0:/missing.psmf", "ms0:/short.psmf", "ms0:/wrong.psmf"}) {
        EXPECT_EQ(set_psmf(path), kBadAddress) << path;
        EXPECT_EQ(status(), 1u) << path;
    }
    EXPECT_EQ(set_psmf(), 0u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(set_psmf(), kBadState);
    // Release goes back from state 2 to state 1, where a second release is refused but a movie can
    // be set again.
    EXPECT_EQ(player("scePsmfPlayerReleasePsmf", {kPlayer}), 0u);
    EXPECT_EQ(status(), 1u);
    EXPECT_EQ(player("scePsmfPlayerReleasePsmf", {kPlayer}), kBadState);
    EXPECT_EQ(set_psmf(), 0u);

    // The fill shows that all 20 bytes are written, the zero ones included. The first word, D4 BF
    // 02 00, is 0x2BFD4 = 180180 = 60 * 3003. Width and height go through two pointers of their
    // own.
    fill(kInfo, 20, 0xEE);
    EXPECT_EQ(player("scePsmfPlayerGetPsmfInfo", {kPlayer, kInfo, kInfo + 32, kInfo + 36}), 0u);
    // The movie's length in ticks (60 frames of 3003), one video and one audio stream, no PCM
    // stream, player version 1.
    EXPECT_EQ(bytes_at(kInfo, 20),
              (Bytes{0xD4, 0xBF, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(memory().load32(kInfo + 32), 480u);
    EXPECT_EQ(memory().load32(kInfo + 36), 272u);
    // The record needs 20 bytes and only 4 remain.
    EXPECT_EQ(player("scePsmfPlayerGetPsmfInfo", {kPlayer, kRamEnd - 4, 0, 0}), kBadAddress);
}

TEST_F(PsmfPlayerTest, StartChecksTheStreamAndTheMode) {
    ASSERT_EQ(create(), 0u);
    ASSERT_EQ(set_psmf(), 0u);
    EXPECT_EQ(video(), -static_cast<std::int64_t>(kBadState));  // not playing
    EXPECT_EQ(start(1, 0), kBadValue);                          // one video stream: number 0
    // The highest mode is 5, which is accepted further down; 6 is the first one refused.
    EXPECT_EQ(start(0, 6), kOutOfRange);
    // The start record is 24 bytes long and would cross the end of RAM by 8. None of the refusals
    // moves the player out of state 2.
    EXPECT_EQ(player("scePsmfPlayerStart", {kPlayer, kRamEnd - 16, 0}), kBadAddress);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(start(0, 5), 0u);
    EXPECT_EQ(status(), 4u);
    // Stop returns to state 2, not 1: the movie stays set, and only playback has ended.
    EXPECT_EQ(player("scePsmfPlayerStop", {kPlayer}), 0u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(player("scePsmfPlayerStop", {kPlayer}), kBadState);
}

TEST_F(PsmfPlayerTest, TheFirstPictureComesAtOnceWithItsRowLength) {
    ready();
    // Two rows of 512 pixels at 4 bytes each, enough for row 1 and the gap in front of it.
    fill(kFrame, 512 * 4 * 2, 0xEE);
    EXPECT_EQ(video(0), 0);  // row length 0: 512 pixels
    const Bytes rgba = read_fixture("movie.rgba");
    // Row 1 is compared because row 0 would look right with any row length. It starts at pixel 512
    // in guest memory but at pixel kWidth in the reference image. Each colour byte may differ by
    // up to 3.
    for (const int x : {0, 200, 479}) {
        for (int c = 0; c < 4; ++c) {
            const int got = memory().load8(kFrame + (512 + x) * 4 + c);
            EXPECT_LE(std::abs(got - int{rgba[(kWidth + x) * 4 + c]}), 3) << x << " " << c;
        }
    }
    // The 32 pixels between the picture's right edge at 480 and the row length of 512 must stay as
    // they were.
    EXPECT_EQ(bytes_at(kFrame + 480 * 4, 32 * 4), Bytes(32 * 4, 0xEE));

    // 481 is taken as 480: rows back to back.
    fill(kFrame, 512 * 4 * 2, 0xEE);
    // No time has passed, so this is the first picture again and the same reference holds. Row 1
    // now starts at byte 480 * 4 = 1920 instead of 2048.
    EXPECT_GE(video(481), 0);
    for (int c = 0; c < 4; ++c) {
        const int got = memory().load8(kFrame + 480 * 4 + c);
        EXPECT_LE(std::abs(got - int{rgba[kWidth * 4 + c]}), 3) << c;
    }
    EXPECT_NE(memory().load8(kFrame + 480 * 4 * 2 + 3), 0xEE);

    // 16-bit output and the player's own pixel-mode checks.
    EXPECT_EQ(player("scePsmfPlayerConfigPlayer", {kPlayer, 1, 1}), 0u);
    // Pixels now take 2 bytes, so two rows need 2048 bytes and the gap after column 480 starts at
    // byte 960 and is 64 bytes long. The top bit of each pixel's second byte is expected to be
    // set.
    fill(kFrame, 512 * 2 * 2, 0xEE);
    EXPECT_GE(video(512), 0);
    EXPECT_EQ(memory().load8(kFrame + 1) & 0x80, 0x80);
    EXPECT_EQ(bytes_at(kFrame + 480 * 2, 64), Bytes(64, 0xEE));
    // -1 is the 32-bit mode again.
    EXPECT_EQ(player("scePsmfPlayerConfigPlayer", {kPlayer, 1, 0xFFFFFFFF}), 0u);
    fill(kFrame, 512 * 4, 0xEE);
    EXPECT_GE(video(512), 0);
    // The fourth byte of the last column, at offset 1919, is reached only if pixels are 4 bytes
    // wide again.
    EXPECT_EQ(memory().load8(kFrame + 479 * 4 + 3), 255u);
}

TEST_F(PsmfPlayerTest, ConfigPlayerValues) {
    ASSERT_EQ(create(), 0u);
    struct Case {
        std::uint32_t kind, value, result;
    };
    // Kind 1 takes -1 to 3, so 4 and -2 are the nearest values refused. Kind 0 takes 0 and 1. An
    // unknown kind gives kBadValue, while a bad value for a known kind gives kOutOfRange.
    for (const Case c : {Case{1, 0xFFFFFFFF, 0}, Case{1, 3, 0}, Case{1, 4, kOutOfRange},
                         Case{1, 0xFFFFFFFE, kOutOfRange}, Case{0, 0, 0}, Case{0, 1, 0},
                         Case{0, 2, kOutOfRange}, Case{2, 0, kBadValue}})
        EXPECT_EQ(player("scePsmfPlayerConfigPlayer", {kPlayer, c.kind, c.value}), c.result)
            << c.kind << " " << c.value;
}

TEST_F(PsmfPlayerTest, PausedRepeatsThePictureAndGivesNoAudio) {
    ready();
    EXPECT_EQ(video(), 0);
    // Five frames pass before the pause, and no picture is fetched in between, so picture 0 is
    // still the latest one shown.
    for (int i = 0; i < 5; ++i) pass_frame();
    // Mode 6 gives kBadValue here, whereas Start answers the same number with kOutOfRange.
    EXPECT_EQ(player("scePsmfPlayerChangePlayMode", {kPlayer, 6, 0}), kBadValue);
    EXPECT_EQ(player("scePsmfPlayerChangePlayMode", {kPlayer, 3, 0}), 0u);
    EXPECT_EQ(video(), 0);
    EXPECT_EQ(video(), 0);
    EXPECT_EQ(audio(), kNoPicture);
    EXPECT_EQ(player("scePsmfPlayerChangePlayMode", {kPlayer, 0, 0}), 0u);
    // On resuming, the time that passed before the pause still counts: the player skips to 15015
    // rather than showing the pictures in between.
    EXPECT_EQ(video(), 5 * 3003);
}

// Virtual time stands still here, so the audio blocks alone move the clock. Each block is 2048
// frames, about 4179 ticks at 44100 Hz, and three of them make picture 4 * 3003 = 12012 due at
// once.
TEST_F(PsmfPlayerTest, ThreeAudioBlocksFromAStandingStartMakeUnitsUpTo12012Due) {
    ready();
    fill(kAudio, 8192, 0xEE);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(audio(), 0u);
    EXPECT_EQ(bytes_at(kAudio, 8192), Bytes(8192, 0));  // the fixture's frames are not real sound
    EXPECT_EQ(video(), 12012);  // clock 6144 frames = 12538 ticks: 15015 is not due
    // Half of the 8192-byte block would lie past the end of RAM.
    EXPECT_EQ(player("scePsmfPlayerGetAudioData", {kPlayer, kRamEnd - 4096}), kBadAddress);
}

TEST_F(PsmfPlayerTest, PlaysToTheEndOrLoops) {
    const std::size_t units = split_at_delimiters(read_fixture("movie.h264")).size();
    ready();
    const std::vector<std::int64_t> shown = play_to_end(true);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(status(), 512u);
    // Units are numbered from 0, so 60 of them end at 59 * 3003 = 177177.
    EXPECT_EQ(shown.back(), static_cast<std::int64_t>(3003 * (units - 1)));
    // A sorted list may hold equal neighbours, so a repeated picture is allowed here but a step
    // back is not.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(audio(), kNoPicture);

    EXPECT_EQ(start(), 0u);                                               // from the finished state
    EXPECT_EQ(player("scePsmfPlayerConfigPlayer", {kPlayer, 0, 0}), 0u);  // 0: loop
    // 150 frames are more than twice the movie's 60, so a player that did not loop would have left
    // state 4 by then.
    std::vector<std::int64_t> looped = play_to_end(true, 150);
    EXPECT_EQ(status(), 4u);
    // Finds the first place where the PTS falls, which is the jump back to the start. The picture
    // after it must be the first or second of the movie.
    const auto restart = std::adjacent_find(looped.begin(), looped.end(),
                                            [](std::int64_t a, std::int64_t b) { return b < a; });
    ASSERT_NE(restart, looped.end());
    EXPECT_LE(*(restart + 1), 3003);
}

TEST_F(PsmfPlayerTest, WithoutAudioTheVideoAloneEndsTheMovie) {
    Bytes movie = read_fixture("movie.psmf");
    // The second table entry starts at 130 + 16 with its stream id. The check makes sure that the
    // edit below hits the audio stream of the fixture.
    ASSERT_EQ(movie[130 + 16], 0xBD);
    movie[130 + 16] = 0x00;  // the second entry is no longer an audio stream
    write_movie("silent.psmf", movie);
    ready("ms0:/silent.psmf");
    EXPECT_EQ(audio(), kNoPicture);
    const std::vector<std::int64_t> shown = play_to_end(false);
    EXPECT_EQ(status(), 512u);
    // Virtual time alone paces the pictures: a frame's step brings the next one due, so every
    // unit of the stream is shown once, in order.
    const std::size_t units = split_at_delimiters(read_fixture("movie.h264")).size();
    std::vector<std::int64_t> every(units);
    for (std::size_t i = 0; i < units; ++i) every[i] = static_cast<std::int64_t>(3003 * i);
    // An exact comparison, stricter than the test with audio: no picture may be skipped or
    // repeated.
    EXPECT_EQ(shown, every);
}

TEST_F(PsmfPlayerTest, ATruncatedFilePlaysWhatWasRead) {
    Bytes movie = read_fixture("movie.psmf");
    // The first pack-sized block is the header and is left out of the count. With 100 packs after
    // it, the header, 50 packs and 1000 bytes of the next one would be kept.
    const std::size_t packs = (movie.size() - kPackSize) / kPackSize;
    movie.resize(kPackSize + packs / 2 * kPackSize + 1000);  // and half a pack
    write_movie("cut.psmf", movie);
    ready("ms0:/cut.psmf");
    const std::vector<std::int64_t> shown = play_to_end(true);
    EXPECT_EQ(status(), 512u);
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.back(), 0);
    // Below 150150, while the whole movie ends at 177177. The lower bound above shows that
    // playback got past the first picture.
    EXPECT_LT(shown.back(), 3003 * 50);
}

TEST_F(PsmfPlayerTest, PicturesStopAtTheFirstRowOutsideGuestMemory) {
    ready();
    // Leaves room for nine rows of 2048 bytes and 1000 bytes more. Rows 0 to 8 fit; row 9 starts
    // inside RAM, but its 480 * 4 = 1920 bytes do not fit.
    const std::uint32_t destination = kRamEnd - 512 * 4 * 9 - 1000;
    fill(destination, kRamEnd - destination, 0xEE);
    EXPECT_EQ(video(512, destination), 0);
    EXPECT_NE(memory().load8(destination + 512 * 4 * 8 + 3), 0xEE);  // row 8 fits
    // Row 9 would cross the end: none of it is written.
    EXPECT_EQ(memory().load8(destination + 512 * 4 * 9), 0xEE);
    // A picture that cannot be stored is no error: the call succeeds and still gives the PTS. The
    // record itself is checked, and with 8 bytes left it has no room for the PTS at offset 8.
    EXPECT_EQ(video(512, 0x00000000), 0);  // nothing mapped at all
    EXPECT_EQ(player("scePsmfPlayerGetVideoData", {kPlayer, kRamEnd - 8}), kBadAddress);
}

}  // namespace
}  // namespace varnel::testing
