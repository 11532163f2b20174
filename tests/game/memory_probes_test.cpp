// The guest-memory probes on a real 32 MiB guest memory: the forced floats, the float and integer
// finders with their pokes and the choice among found places, and the step finder fed with
// scripted camera turns.
#include "game/memory_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/runtime.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace probe = varnel::probe;
using varnel::testing_support::count_of;

// Names the fixture removes from the environment before and after a test, so that none of these
// settings reaches the next one.
constexpr const char* variables[] = {"SKRQ_POKE_FLOAT", "SKRQ_FIND_FLOAT",      "SKRQ_POKE_FOUND",
                                     "SKRQ_FIND_INT32", "SKRQ_FIND_INT16_WIDE", "SKRQ_POKE_INT32",
                                     "SKRQ_POKE_WHICH", "SKRQ_FIND_STEP"};

// Fixture that plays the part of the running game: a test plants values in guest memory, scripts
// the camera through `yaw`, `pitch` and `view`, then runs frames and checks the printed text and
// the memory.
class MemoryProbes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : variables) ::unsetenv(name);
        // The reset follows the clearing, so the probes start again from an environment without
        // these settings.
        probe::reset_probes();
        // The callback captures `this` and reads the members at the time of the call, so a test
        // changes the camera between frames by assigning to `yaw`, `pitch` or `view`.
        probe::set_camera_source([this] {
            varnel::gpu::CameraReading r;
            // An empty `yaw` makes the reading invalid; the 0 put in `yaw_change` is then only a
            // filler.
            r.valid = yaw.has_value();
            r.yaw_change = yaw.value_or(0);
            r.pitch = pitch;
            std::copy(std::begin(view), std::end(view), std::begin(r.view));
            return r;
        });
    }
    void TearDown() override {
        for (const char* name : variables) ::unsetenv(name);
        // The source holds a pointer to this fixture, so it is taken out before the fixture is
        // destroyed.
        probe::set_camera_source(nullptr);
        probe::reset_probes();
    }
    // Sets one variable and then resets the probes, so that the new value counts from the next
    // frame. A test that needs several variables sets the others with plain `setenv` first and the
    // last one here, and one reset then covers them all.
    void set(const char* name, const char* value) {
        ::setenv(name, value, 1);
        probe::reset_probes();
    }
    struct Output {
        std::string out, err;
    };
    // Runs `count` camera frames and returns what both streams received during just those frames.
    // Each call captures afresh, so a test can tell which frame printed a line and which stayed
    // silent.
    Output frames(int count) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < count; ++i) probe::camera_frame(runtime, 0);
        Output o;
        o.out = ::testing::internal::GetCapturedStdout();
        o.err = ::testing::internal::GetCapturedStderr();
        return o;
    }
    // Guest words are loaded as 32-bit integers; the bits are reinterpreted, not converted, so
    // comparisons are exact.
    float float_at(std::uint32_t a) { return std::bit_cast<float>(runtime.memory().load32(a)); }
    void put_float(std::uint32_t a, float v) {
        runtime.memory().store32(a, std::bit_cast<std::uint32_t>(v));
    }

    // 0x2000000 bytes are 32 MiB. Guest memory starts at 0x08000000, so the last valid byte is
    // 0x09FFFFFF.
    quorvex::Runtime runtime{0x2000000};
    // Degrees turned in the frame; empty stands for a frame without a camera reading.
    std::optional<float> yaw;
    float pitch = 0;
    // The identity matrix until a test changes it.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(MemoryProbes, ForcedFloatsEveryFrame) {
    set("SKRQ_POKE_FLOAT", "0x09000000:1.5,0x09000010:-2");
    // The first frame both announces the pokes and writes them.
    Output o = frames(1);
    EXPECT_EQ(o.out, "[poke] 0x9000000 <- 1.5 every frame\n[poke] 0x9000010 <- -2 every frame\n");
    // Both places are overwritten as the game would do, so the next frame has to write again to
    // restore them, this time without a message.
    put_float(0x09000000, 7);
    put_float(0x09000010, 7);
    o = frames(1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(float_at(0x09000000), 1.5f);
    EXPECT_EQ(float_at(0x09000010), -2.0f);
}

TEST_F(MemoryProbes, AMalformedOrOutsidePairIsLeftOut) {
    set("SKRQ_POKE_FLOAT", "0x09000000=1.5,0x09000010:2");
    // The first pair has '=' in place of ':'. The well-formed pair after it is expected to have no
    // effect either, so its place still reads 0.
    EXPECT_EQ(frames(2).out, "");
    EXPECT_EQ(runtime.memory().load32(0x09000010), 0u);

    // A pair outside guest memory would throw in the flip: it is dropped, the others stay.
    set("SKRQ_POKE_FLOAT", "0x01000000:1,0x09FFFFFE:3,0x09000020:4");
    // A float takes four bytes: at 0x09FFFFFE the last two would fall past 0x09FFFFFF. Three
    // frames are run so that the counts of 1 below also show that each refusal is reported once
    // and not per frame.
    const Output o = frames(3);
    EXPECT_EQ(o.out, "[poke] 0x9000020 <- 4 every frame\n");
    EXPECT_EQ(count_of(o.err, "[poke] 0x1000000 is not guest memory"), 1u) << o.err;
    EXPECT_EQ(count_of(o.err, "[poke] 0x9fffffe is not guest memory"), 1u) << o.err;
    EXPECT_EQ(float_at(0x09000020), 4.0f);
}

TEST_F(MemoryProbes, FloatScansEvery900Frames) {
    // The two places lie far apart, so the scan has to cover more than one region and list them in
    // address order.
    put_float(0x08804000, 12.5f);
    put_float(0x09000004, 12.5f);
    set("SKRQ_FIND_FLOAT", "12.5");
    Output o = frames(1);
    EXPECT_EQ(o.out, "[find-float] scan 0: 12.5 appears at 2 places 0x8804000 0x9000004\n");
    put_float(0x09100000, 12.5f);
    // Scan 0 ran on frame 0. These are frames 1 to 899, in which the newly planted third place
    // must not be reported yet; the single frame after them is frame 900 and brings scan 1.
    o = frames(899);
    EXPECT_EQ(o.out, "");
    o = frames(1);
    EXPECT_EQ(o.out,
              "[find-float] scan 1: 12.5 appears at 3 places 0x8804000 0x9000004 0x9100000\n");
    EXPECT_EQ(float_at(0x09000004), 12.5f) << "nothing written without SKRQ_POKE_FOUND";
}

// The places are numbered from 0: "1" selects the second one, and "3" is already past the end of
// three matches. When no place can be chosen, nothing is written and a hint is printed.
TEST_F(MemoryProbes, WhichFoundPlacesArePoked) {
    struct Case {
        const char* which;  // null: unset
        // What the three places hold afterwards: 9 where the poke was written, 3 where it was not.
        std::array<float, 3> after;
        const char* once;  // the hint on standard error
    };
    const Case cases[] = {
        {nullptr, {3, 3, 3}, "[poke] that float matches 3 places; set SKRQ_POKE_WHICH to an"},
        {"1", {3, 9, 3}, nullptr},
        {"3", {3, 3, 3}, "[poke] SKRQ_POKE_WHICH=3 is past the 3 places that match that float"},
        {"all", {9, 9, 9}, "[poke] writing all 3 places that match that float"},
    };
    const std::uint32_t places[] = {0x09000000, 0x09000100, 0x09000200};
    for (const Case& c : cases) {
        // An earlier case may have left 9 here; without putting 3 back the finder would no longer
        // see three matches.
        for (std::uint32_t a : places) put_float(a, 3);
        ::setenv("SKRQ_FIND_FLOAT", "3", 1);
        ::setenv("SKRQ_POKE_FOUND", "9", 1);
        if (c.which) ::setenv("SKRQ_POKE_WHICH", c.which, 1);
        // The reset comes after all three variables are in place, so the probes never start from
        // half a configuration.
        probe::reset_probes();
        // Two frames, so that a hint repeated on each frame would be counted twice and fail.
        const Output o = frames(2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(float_at(places[i]), c.after[i]) << (c.which ? c.which : "unset") << i;
        if (c.once) {
            EXPECT_EQ(count_of(o.err, c.once), 1u) << o.err;
        }
        ::unsetenv("SKRQ_POKE_WHICH");
    }
}

// With one match there is nothing to choose, so the poke works although SKRQ_POKE_WHICH is unset.
TEST_F(MemoryProbes, ASingleFoundPlaceIsPokedWithoutWhich) {
    put_float(0x09000000, 0.25f);
    ::setenv("SKRQ_FIND_FLOAT", "0.25", 1);
    set("SKRQ_POKE_FOUND", "8");
    frames(1);
    EXPECT_EQ(float_at(0x09000000), 8.0f);
}

TEST_F(MemoryProbes, IntegerFinderOfWordsAndHalfWords) {
    runtime.memory().store32(0x09000000, 0xFFFFFFFF);  // two half-words of -1 as well
    // This half-word is the upper half of the word at 0x09000010, whose lower half is 0. The word
    // is therefore not -1, and the first scan, which looks at whole words, must not list it.
    runtime.memory().store16(0x09000012, 0xFFFF);
    ::setenv("SKRQ_FIND_INT32", "-1", 1);
    ::setenv("SKRQ_POKE_INT32", "5", 1);
    set("SKRQ_POKE_WHICH", "all");
    Output o = frames(1);
    EXPECT_EQ(o.out, "[find-int32] scan 0: -1 at 1 places 0x9000000\n");
    EXPECT_EQ(runtime.memory().load32(0x09000000), 5u);

    // The first part replaced the -1 with 5, so it is planted again for the half-word search.
    runtime.memory().store32(0x09000000, 0xFFFFFFFF);
    set("SKRQ_FIND_INT16_WIDE", "");
    o = frames(1);
    // The full word now counts as two half-words, at 0x9000000 and 0x9000002, and the lone one at
    // 0x9000012 joins them.
    EXPECT_EQ(o.out, "[find-int32] scan 0: -1 at 3 places 0x9000000 0x9000002 0x9000012\n");
    EXPECT_EQ(runtime.memory().load32(0x09000000), 0x00050005u) << "16 bits each";
    EXPECT_EQ(runtime.memory().load16(0x09000012), 5u);
    EXPECT_EQ(runtime.memory().load16(0x09000014), 0u);
}

// The wanted step N is 4. After the first match a field may stay as it is or move back by N, but a
// move of 2N drops it.
TEST_F(MemoryProbes, StepFinderKeepsStillAndBackwardFields) {
    const std::uint32_t still = 0x09000000, back = 0x09000010, twice = 0x09000020;
    set("SKRQ_FIND_STEP", "4");
    // Half a degree is too little to count as turning, while the 2 degrees set next are enough.
    yaw = 0.5f;
    frames(1);  // not turning: no snapshot
    yaw = 2.0f;
    frames(1);  // the snapshot
    // Written after the snapshot, so the three fields go from 0 to 4, exactly the wanted step,
    // between two turning frames.
    for (std::uint32_t a : {still, back, twice}) runtime.memory().store16(a, 4);
    const Output first = frames(1);
    EXPECT_EQ(first.out, "[find-step] 3 fields moved by exactly 4 0x9000000 0x9000010 0x9000020\n");
    runtime.memory().store16(back, 0);    // -N
    runtime.memory().store16(twice, 12);  // 2N
    // The camera stands still on this frame, yet the fields are still compared: `still` did not
    // change and `back` moved by -4, so both stay, while `twice` moved by +8 and goes.
    yaw = 0;
    const Output second = frames(1);
    EXPECT_EQ(second.out, "[find-step] 2 left after 2 turning frames 0x9000000 0x9000010\n");
    EXPECT_EQ(frames(3).out, "") << "nothing dropped, nothing printed";
}

TEST_F(MemoryProbes, NoReadingNoStepFinder) {
    set("SKRQ_FIND_STEP", "4");
    yaw.reset();
    for (int i = 0; i < 3; ++i) {
        // The field runs 0, 4, 8, the very step being searched for, so the silence can only come
        // from the missing camera reading.
        runtime.memory().store16(0x09000000, static_cast<std::uint16_t>(4 * i));
        EXPECT_EQ(frames(1).out, "");
    }
}

// The camera searches, on a memory whose write watch is armed.
class CameraSearch : public MemoryProbes {
protected:
    // Set for the whole suite because the fixture's `runtime` member is constructed before SetUp
    // runs; a variable set there would come after the memory was built.
    static void SetUpTestSuite() { ::setenv("QUORVEX_WATCH_WRITE", "0x08000000", 1); }
    static void TearDownTestSuite() { ::unsetenv("QUORVEX_WATCH_WRITE"); }
    void SetUp() override {
        // The base goes first: it clears the settings and installs the scripted camera, and the
        // search is switched on after that.
        MemoryProbes::SetUp();
        set("SKRQ_FIND_CAMERA", "");
    }
    // One frame turning by `degrees`, the planted word moving by twice that.
    Output turn(float degrees) {
        yaw = degrees;
        // The angle accumulates: it starts at 10, so two turns of 5 degrees plant 20 and then 30.
        // The word is stored before the frame runs, so yaw and memory change together.
        angle += 2 * degrees;
        put_float(planted, angle);
        return frames(1);
    }
    static constexpr std::uint32_t planted = 0x09000000;
    float angle = 10;
};

// Six equal turns plant 20, 30 and so on up to 70. The output of all frames is joined, so the test
// fixes how often each message appears but not on which frame.
TEST_F(CameraSearch, TheYawSearchConvergesOnAPlantedWordAndWatchesIt) {
    put_float(planted, angle);
    std::string out, err;
    for (int i = 0; i < 6; ++i) {
        const Output o = turn(5);
        out += o.out;
        err += o.err;
    }
    EXPECT_EQ(count_of(out,
                       "[find-camera] watching 32 MiB of guest RAM from 0x8000000, as "
                       "float, int32 and int16\n"),
              1u)
        << out;
    EXPECT_EQ(count_of(out, "[find-camera] yaw attempt 0 (5 deg): "), 1u) << out;
    EXPECT_EQ(count_of(out,
                       "[find-camera] yaw: watching guest writes to 0x9000000 (float "
                       "angle)\n"),
              1u)
        << out;
    EXPECT_EQ(count_of(err, "[watch-write] now watching 0x9000000 for 4 bytes"), 1u) << err;
    EXPECT_EQ(count_of(out, "[find-camera]   yaw float angle at 0x9000000 value="), 1u) << out;
    // `pitch` stays 0 throughout, so the pitch search has no movement to compare.
    EXPECT_EQ(count_of(out, "[find-camera] pitch attempt"), 0u) << "the pitch did not move";
}

// Each case takes a snapshot, spoils it with the frame in between and takes a new one. Only the
// fourth frame has a usable pair, so attempt 0 must appear there and not earlier.
TEST_F(CameraSearch, A45DegreeFrameOrAStillFrameDropsTheSnapshot) {
    for (float between : {45.0f, 0.0f}) {
        // Each case needs a search that starts over, or the attempt number would carry on from the
        // case before.
        probe::reset_probes();
        put_float(planted, angle);
        std::string out = turn(5).out;  // the snapshot
        out += turn(between).out;       // dropped
        out += turn(5).out;             // a new snapshot
        EXPECT_EQ(count_of(out, "attempt"), 0u) << between << out;
        EXPECT_EQ(count_of(turn(5).out, "[find-camera] yaw attempt 0"), 1u) << between;
    }
}

TEST_F(CameraSearch, TheBasisKeepsWordsHoldingTheCamerasNumbers) {
    // The one number in the view besides 0 and 1. Of the two planted words only the 0.25 matches;
    // 0.5 is not in the matrix, and the zeros of untouched memory are not counted either.
    view[1] = 0.25f;
    put_float(0x09100000, 0.25f);
    put_float(0x09100008, 0.5f);
    yaw = 5;
    std::string out = frames(1).out;
    EXPECT_EQ(count_of(out, "[find-camera] basis: 1 words hold one of the camera's own numbers"),
              1u)
        << out;
    // The word no longer equals the camera's number, so it drops out; one frame before and four
    // now make the five in the message.
    put_float(0x09100000, 0.75f);
    out = frames(4).out;
    EXPECT_EQ(count_of(out, "[find-camera] basis after 5 frames: 0 left"), 1u) << out;
}

TEST_F(CameraSearch, TheOutputFileIsRewrittenWhileNothingMoved) {
    const skrq_test::TempFolder folder{"camera-out"};
    const auto file = folder.path() / "camera.txt";
    set("SKRQ_FIND_CAMERA_OUT", file.c_str());
    ::setenv("SKRQ_FIND_CAMERA", "", 1);
    // `set` reset the probes when only the output path was in place, so another reset is needed
    // now that the search itself is on.
    probe::reset_probes();
    yaw = 0;
    for (int i = 0; i < 2; ++i) {
        frames(1);
        EXPECT_EQ(varnel::testing_support::read_text(file),
                  "# yaw: 0 words still tracking, after 0 moving frames\n"
                  "# pitch: 0 words still tracking, after 0 moving frames\n");
        // Removed after each read, so the second pass succeeds only if the next frame writes the
        // file again.
        std::filesystem::remove(file);
    }
}

}  // namespace
