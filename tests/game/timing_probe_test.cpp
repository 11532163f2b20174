// The timing probe installed on a guest system and driven through the dispatch loop, with test
// functions at the pcs it watches and a stepped clock; the native-60 research interface's value
// types and pass-through answers.
#include "game/hooks/timing_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "app/system/guest_system.h"
#include "game/guest_layout.h"
#include "hle/kernel/kernel.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "settings/settings.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace tq = varnel::tq;
using varnel::testing_support::count_of;

// The probe watches the first three pcs. No hook sits at other, so a step there only moves the
// clock and the script along.
constexpr std::uint32_t gate = 0x08859188, wait = 0x0890E070, flip = 0x0890E230;
constexpr std::uint32_t other = 0x08900000;
// Steps give their times in milliseconds while the clock counts nanoseconds: a step at 2500 sets
// 2'500'000'000, which the summary prints as real_s=2.500.
constexpr std::int64_t ms = 1'000'000;

// Shared by the script, which writes it, and the probe, which reads it through fake_clock. Time
// stands still unless a step moves it.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

// What the next dispatches run: the pc, the return address it is called with, and the clock.
struct Step {
    std::uint32_t pc;
    std::uint32_t ra = 0;
    std::int64_t at_ms = 0;
};
// The front entry is the step now running, and it stays there until its test function pops it.
std::deque<Step> script;

// The script's next step is called from its return address at its time.
void enter_next_step(quorvex::AllegrexContext& c) {
    // Register 31 is the MIPS return address. The probe tells callers apart by it, so it must be
    // set before the step's pc is dispatched.
    c.gpr[31] = script.front().ra;
    fake_now = script.front().at_ms * ms;
}

// Every test function moves on to the next step of the script.
void next(quorvex::CorpusRuntime&, quorvex::AllegrexContext& c) {
    // The finished step goes first, so that front() is the one to enter. With nothing left, pc
    // stays as it is, since front() on an empty deque is undefined; run has given the loop no more
    // dispatches than there are steps.
    script.pop_front();
    if (script.empty()) return;
    c.pc = script.front().pc;
    enter_next_step(c);
}

// Address and instruction word pairs that must be in guest memory for the probe to install at all.
// A single differing word refuses the installation.
constexpr std::uint32_t frame_gate[][2] = {{0x08859190, 0x3C0308A6}, {0x08859194, 0x8C642D68},
                                           {0x088591A0, 0xAC642D68}, {0x088591A4, 0x28830002},
                                           {0x088591B4, 0x90632D64}, {0x088591D8, 0x0E22417B}};
// The second signature, needed only for the samples inside game actions. Without it the probe
// still installs and counts frames, but sample_action_timing prints nothing.
constexpr std::uint32_t actions[][2] = {
    {0x08863894, 0x46020840}, {0x0886DFAC, 0x3C03089D}, {0x088638BC, 0xA220003E},
    {0x0886DFC4, 0x58600006}, {0x0886401C, 0xACB10030}, {0x0886DFF8, 0x03E00008},
    {0x08864368, 0xC4600014}, {0x0886EAC4, 0x24050001}, {0x08864370, 0x46001800},
    {0x08823A50, 0x27BDFFF0}, {0x088693D8, 0x86040008}, {0x088567B4, 0x3C020007},
    {0x0884D348, 0x24630001}, {0x088567BC, 0x9042AF1A}, {0x0884D418, 0x24630001},
    {0x088D5E30, 0x8E230614}, {0x0884D754, 0xA4850024}, {0x088D5ED4, 0x0E219592},
    {0x0883B72C, 0x30630010}, {0x088638C8, 0x46010000}, {0x08841B5C, 0x30420004},
    {0x0886399C, 0x24130001}, {0x088F6000, 0x30630010}, {0x08863D00, 0x27A50080}};

// Taking the array by reference lets N be deduced, so tables of different lengths share one
// function and the loop knows where each ends.
template <std::size_t N>
void store_words(quorvex::GuestMemory& memory, const std::uint32_t (&words)[N][2]) {
    for (const auto& w : words) memory.store32(w[0], w[1]);
}

class TimingProbe : public ::testing::Test {
protected:
    // Prepares a guest that the probe accepts but does not install it; each test calls install
    // itself once its switches and memory are as it wants them. Only the frame-gate words are
    // stored, so action samples stay off unless a test adds the actions table.
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        tq::set_timing_clock(fake_clock);
        fake_now = 0;
        store_words(runtime.memory(), frame_gate);
        // The dispatch loop needs a function at each pc the scripts use. All four get the same
        // one, because what differs between steps is held in the script.
        for (std::uint32_t pc : {gate, wait, flip, other})
            runtime.register_function(pc, &next, "step");
    }
    void TearDown() override {
        // Both switches must be gone before the installation below, or it would turn the probe on
        // again for a runtime that is about to be destroyed.
        for (const char* name : {"SKRQ_TRACE_TIMING", "SKRQ_TIMING_NAVIGATION"}) ::unsetenv(name);
        // A load without the switch leaves the probe off, holding no runtime of this test.
        tq::install_timing_probe(runtime, image);
        tq::set_timing_clock(nullptr);
        ::unsetenv("SKRQ_DATA_DIR");
    }
    // Installs with SKRQ_TRACE_TIMING at `value` and returns what it printed.
    std::string install(const char* value) {
        ::setenv("SKRQ_TRACE_TIMING", value, 1);
        ::testing::internal::CaptureStdout();
        tq::install_timing_probe(runtime, image);
        return ::testing::internal::GetCapturedStdout();
    }
    // Runs the steps through the dispatch loop and returns what was printed.
    std::string run(std::deque<Step> steps) {
        script = std::move(steps);
        // Counted from script, since steps has been moved from, and before the run, since next
        // empties the script as it goes.
        const std::uint64_t count = script.size();
        // The first step has no predecessor to prepare it; next does this for the later ones.
        enter_next_step(runtime.cpu());
        ::testing::internal::CaptureStdout();
        // The count ends the loop after the last step, whose test function leaves pc unchanged.
        // For three steps the loop makes three dispatches.
        runtime.run(script.front().pc, count);
        return ::testing::internal::GetCapturedStdout();
    }

    skrq_test::TempFolder data{"timing-probe"};
    varnel::GuestSystem system{32u << 20};
    // The two references bind to parts of system, so system has to be declared before them and
    // outlives them.
    quorvex::Runtime& runtime = system.runtime();
    varnel::Kernel& kernel = system.kernel();
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(SAMPLE_ELF);
};

constexpr const char* enabled_line =
    "[tq-timing] USA observation probe enabled; requested game cadence 30 FPS\n";

TEST_F(TimingProbe, OnlyTheValueOneInstalls) {
    // The switch is compared as a whole string: "10" and "01" contain a 1 and still install
    // nothing, without a message.
    for (const char* value : {"true", "10", "", "01"}) {
        EXPECT_EQ(install(value), "") << value;
        EXPECT_FALSE(tq::timing_probe_installed()) << value;
    }
    const std::string out = install("1");
    EXPECT_EQ(count_of(out, enabled_line), 1u) << out;
    // SetUp stored no action words, so this notice is expected next to the enabled line, and the
    // probe counts as installed all the same.
    EXPECT_EQ(count_of(out,
                       "[tq-action] unsupported action signatures; internal samples "
                       "disabled\n"),
              1u);
    EXPECT_TRUE(tq::timing_probe_installed());
}

TEST_F(TimingProbe, AChangedFrameGateWordInstallsNoHook) {
    // Differs by one in the last word of frame_gate, which shows that the check reaches the end of
    // the table.
    runtime.memory().store32(0x088591D8, 0x0E22417C);
    EXPECT_EQ(install("1"), "[tq-timing] unsupported frame-gate signature; probe disabled\n");
    EXPECT_FALSE(tq::timing_probe_installed());
    // The gate pc is dispatched twice to prove that no hook was left behind by the refused
    // installation: the count stays at zero.
    run({{gate}, {gate}});
    EXPECT_EQ(tq::timing_counts().gate_calls, 0u);
}

TEST_F(TimingProbe, SummaryOfASecond) {
    install("1");
    // The gate hook sorts its calls by this word: 0 counts as tick0, 1 as tick1 and any other
    // value as tick_other.
    runtime.memory().store32(0x08A62D68, 0);
    // Only a wait called from 0x088591F8 counts as a wake of the gate. The second wait has another
    // return address, so two waits give gate_wakes=1.
    std::deque<Step> steps = {{gate}, {wait, 0x088591F8}, {wait, 0x08800000}, {flip, 0x08910000}};
    // 17 flip callers; the 17th counts but is not listed.
    for (std::uint32_t i = 0; i < 17; ++i) steps.push_back({flip, 0x08A00000 + 8 * i, 10});
    steps.push_back({other, 0, 2000});  // no summary at an unwatched pc
    // More than a second passes on the clock, yet nothing is printed, because the step that passes
    // it is at a pc without a hook. The counts are therefore still readable below.
    const std::string quiet = run(steps);
    EXPECT_EQ(quiet, "");
    const tq::TimingCounts c = tq::timing_counts();
    EXPECT_EQ(c.gate_calls, 1u);
    EXPECT_EQ(c.gate_wakes, 1u);
    // One flip from 0x08910000 and 17 from the loop.
    EXPECT_EQ(c.flip_imports, 18u);
    EXPECT_EQ(c.tick0, 1u);

    // A 5 here makes the next gate call a tick_other, and the byte set below makes it busy=1.
    runtime.memory().store32(0x08A62D68, 5);
    runtime.memory().store8(0x08A62D64, 1);
    kernel.on_vblank();
    // The first watched pc after a full second prints the summary. Its own call is counted first,
    // hence gate_calls=2, and the time runs from the installation at 0 to 2500 ms.
    const std::string out = run({{gate, 0, 2500}});
    EXPECT_EQ(count_of(out, "[tq-timing] real_s=2.500 "), 1u) << out;
    EXPECT_EQ(count_of(out,
                       " gate_calls=2 gate_wakes=1 flip_imports=18 tick0=1 tick1=0 "
                       "tick_other=1 busy=1\n"),
              1u)
        << out;
    EXPECT_EQ(count_of(out, " vblanks=1 "), 1u) << out;
    // There are 18 distinct return addresses but room for 16 lines; the total in flip_imports
    // still includes the rest.
    EXPECT_EQ(count_of(out, "[tq-timing-caller] "), 16u) << out;
    EXPECT_EQ(count_of(out, "return=0x08910000 flips=1\n"), 1u);
    // The list holds 0x08910000 and the loop's i = 0 to 14. The next new caller is i = 15, at
    // 0x08A00000 + 8 * 15 = 0x08A00078.
    EXPECT_EQ(count_of(out, "return=0x08a00078"), 0u) << "the 17th caller";
    // The first of two sorted lists: ascending return addresses.
    EXPECT_LT(out.find("return=0x08910000"), out.find("return=0x08a00000"));
    // The gate call that printed the summary belongs to the old window, so the new one starts at
    // zero and not at one.
    EXPECT_EQ(tq::timing_counts().gate_calls, 0u) << "a new window";
}

TEST_F(TimingProbe, NavigationUnthrottlesInMemoryOnly) {
    store_words(runtime.memory(), actions);
    ::setenv("SKRQ_TIMING_NAVIGATION", "1", 1);
    auto& s = varnel::settings::current();
    // The settings are global to the process, and this fixture's TearDown does not restore them,
    // so the test keeps the old value and puts it back itself.
    const bool fast_loading = s.fast_loading;
    const std::string out = install("1");
    EXPECT_EQ(count_of(out,
                       "[tq-navigation] DIAGNOSTIC ONLY: accelerated navigation until "
                       "active countdown\n"),
              1u);
    EXPECT_EQ(count_of(out, "[tq-action]"), 0u);
    EXPECT_TRUE(s.unthrottled);
    EXPECT_FALSE(s.fast_loading);
    // The data folder is a fresh temporary one, so a settings file there could only come from the
    // navigation switch saving its change.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.ini"));
    s.unthrottled = false;
    s.fast_loading = fast_loading;
}

// The sampling entry point, with the probe installed on the action signature.
class Sampler : public TimingProbe {
protected:
    // The base must run first. The action words are stored before any installation, which is when
    // the signature is checked.
    void SetUp() override {
        TimingProbe::SetUp();
        store_words(runtime.memory(), actions);
        // Virtual time moves without waiting for real time.
        unthrottled = varnel::settings::current().unthrottled;
        varnel::settings::current().unthrottled = true;
    }
    void TearDown() override {
        for (const char* name : {"SKRQ_TIMING_PLAYER_STATE", "SKRQ_TIMING_QUEST_MESSAGES_ONLY"})
            ::unsetenv(name);
        // Restored here because navigation mode and this fixture both change a setting that other
        // tests in the process share.
        varnel::settings::current().unthrottled = unthrottled;
        TimingProbe::TearDown();
    }
    // Calls the sampler directly with this fixture's own registers and bypasses the dispatch loop;
    // the point stands in for the pc being executed.
    std::string sample(std::uint32_t point, int times = 1) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < times; ++i) tq::sample_action_timing(point, cpu);
        return ::testing::internal::GetCapturedStdout();
    }

public:
    // Returns the fixture so that several registers can be set in one statement.
    Sampler& reg(unsigned r, std::uint32_t v) {
        cpu.gpr[r] = v;
        return *this;
    }

protected:
    // Moves the kernel's virtual clock, which the per-second and half-second limits use. The
    // summary's window runs on fake_now instead, so the two are moved separately.
    void later_us(std::uint64_t us) { kernel.advance_clock(kernel.now_us() + us); }
    quorvex::GuestMemory& memory() { return runtime.memory(); }

    quorvex::AllegrexContext cpu;
    bool unthrottled = false;
    // Indices into gpr by the usual MIPS register numbering.
    static constexpr unsigned a0 = 4, a1 = 5, s0 = 16, s1 = 17, v1 = 3;
    static constexpr std::uint32_t player = varnel::tq::layout::player_actor, object = 0x09200000;
};

TEST_F(Sampler, NothingBeforeInstallOrWithoutTheActionSignature) {
    // An elapsed 9 of 10 would print a fade line, so the silence below comes from the state of the
    // probe and not from the values.
    memory().store16(object + 0x26, 9);
    memory().store16(object + 0x24, 10);
    reg(s1, object);
    EXPECT_EQ(sample(0x0884D348), "");
    install("");
    EXPECT_EQ(sample(0x0884D348), "");
    // One wrong action word turns the samples off although the frame probe itself installs. After
    // the word is restored, a new installation is needed to turn them on.
    memory().store32(0x08863894, 0);
    install("1");
    EXPECT_EQ(sample(0x0884D348), "");
    memory().store32(0x08863894, 0x46020840);
    install("1");
    EXPECT_NE(sample(0x0884D348), "");
}

TEST_F(Sampler, FadeLinesAtTheEnds) {
    install("1");
    reg(s1, object);
    struct Case {
        std::uint16_t elapsed, duration;
        bool printed;
    };
    // With a duration of 10, the line appears at elapsed 1, 9 and 10, and is left out at 2 and 5
    // in the middle of the fade.
    const Case cases[] = {
        {5, 10, false}, {9, 10, true}, {10, 10, true}, {1, 10, true}, {2, 10, false}};
    for (const Case& c : cases) {
        memory().store16(object + 0x26, c.elapsed);
        memory().store16(object + 0x24, c.duration);
        const std::string out = sample(0x0884D348);
        EXPECT_EQ(count_of(out, "[tq-fade] point=0x0884d348 object=0x09200000 state=0 elapsed="),
                  c.printed ? 1u : 0u)
            << c.elapsed << "/" << c.duration;
    }
    // The quest-messages-only switch silences the fades.
    ::setenv("SKRQ_TIMING_QUEST_MESSAGES_ONLY", "1", 1);
    install("1");
    EXPECT_EQ(sample(0x0884D348), "");
}

TEST_F(Sampler, InputOnlyWhenSomethingChanged) {
    install("1");
    reg(s0, object);
    // The first word holds the buttons now down, the one set below those newly pressed. A held
    // button alone gives no line, or each frame of holding would print one.
    memory().store32(0x08A62D88, 0x2000);
    EXPECT_EQ(sample(0x088693D8), "") << "held only";
    memory().store32(0x08A62D8C, 0x2000);
    EXPECT_EQ(count_of(sample(0x088693D8),
                       "[tq-input] object=0x09200000 held=0x00002000 pressed=0x00002000 "),
              1u);
}

TEST_F(Sampler, OverlayActionsAt64LinesPerVirtualSecond) {
    ::setenv("SKRQ_TIMING_PLAYER_STATE", "1", 1);
    install("1");
    reg(a0, player);
    // Goes to the next whole second: from 1'250'000 it advances 750'000 to 2'000'000, and from an
    // exact second it advances a full one. Otherwise the second could turn during the 65 samples
    // and allow more than 64 lines.
    later_us(1'000'000 - kernel.now_us() % 1'000'000);  // the start of a virtual second
    EXPECT_EQ(count_of(sample(0x09A675AC, 65), "[tq-overlay-action] point=0x09a675ac"), 64u);
    EXPECT_EQ(count_of(sample(0x09A8CE54, 1), "[tq-overlay-action]"), 0u) << "s0 is the object";
    // A new virtual second brings a new allowance, so both samples print.
    later_us(1'000'000);
    EXPECT_EQ(count_of(sample(0x09A675AC, 2), "[tq-overlay-action]"), 2u);
    reg(a0, player + 4);
    EXPECT_EQ(sample(0x09A675AC), "") << "only the player";
}

TEST_F(Sampler, BlendLinesStopAt4096) {
    install("1");
    reg(s1, object).reg(a0, object + 0x100);
    EXPECT_EQ(count_of(sample(0x08863894, 4000), "[tq-blend]"), 4000u);
    // The limit is shared by the sample points: 4000 lines from the first leave 4096 - 4000 = 96
    // for this one.
    EXPECT_EQ(count_of(sample(0x088638BC, 200), "[tq-blend]"), 96u);
    install("1");
    EXPECT_EQ(count_of(sample(0x08863894, 1), "[tq-blend]"), 1u) << "counted per installation";
}

TEST_F(Sampler, MessageSlotsAndQuestClockThrottles) {
    install("1");
    const std::uint32_t block = 0x09300000;
    // The pause byte is read from this block at +0x422, through the player state pointer.
    memory().store32(varnel::tq::layout::player_state_pointer, block);
    reg(a0, object);
    // Message slots lie 0x24 bytes apart, the first at +0xE28 of the object, each opening with its
    // active byte.
    const std::uint32_t slot0 = object + 0xE28, slot1 = slot0 + 0x24;
    memory().store8(slot0, 1);  // active
    memory().store8(slot1, 1);
    EXPECT_EQ(count_of(sample(0x08823A50), "[tq-message]"), 2u);
    memory().store8(slot1, 0);  // slot 1 goes inactive: one line for the change
    EXPECT_EQ(count_of(sample(0x08823A50), "slot=1 active=0"), 1u);
    // The two steps add up to 500'000 microseconds, so slot 0 prints again at exactly half a
    // second and not before.
    later_us(400'000);
    EXPECT_EQ(sample(0x08823A50), "") << "unchanged within half a second";
    later_us(100'000);
    const std::string again = sample(0x08823A50);
    EXPECT_EQ(count_of(again, "slot=0 active=1"), 1u) << "the active slot again";
    EXPECT_EQ(count_of(again, "slot=1"), 0u) << "an inactive unchanged slot never again";

    // The quest clock: once, then on a pause change or after half a second.
    memory().store32(object + 0x10, 300);
    EXPECT_EQ(count_of(sample(0x0886DFF8), "[tq-quest-clock] object=0x09200000 remaining=300"), 1u);
    EXPECT_EQ(sample(0x0886DFF8), "");
    // No virtual time has passed since the last line; the changed pause byte alone lets this one
    // through.
    memory().store8(block + 0x422, 1);
    EXPECT_EQ(count_of(sample(0x0886DFF8), " pause=1 "), 1u);
    later_us(500'000);
    EXPECT_EQ(count_of(sample(0x0886DFF8), "[tq-quest-clock]"), 1u);
}

TEST_F(Sampler, NavigationEndsAtAnActiveCountdown) {
    ::setenv("SKRQ_TIMING_NAVIGATION", "1", 1);
    install("1");
    auto& s = varnel::settings::current();
    ASSERT_TRUE(s.unthrottled);
    const std::uint32_t block = 0x09300000;
    memory().store32(varnel::tq::layout::player_state_pointer, block);
    // This byte and the 100 remaining already describe a countdown. The pause byte is all that
    // holds navigation mode, and clearing it below ends the mode at the next sample.
    memory().store8(block + 0x2E, 2);
    memory().store8(block + 0x422, 1);  // paused
    memory().store32(object + 0x10, 100);
    reg(a0, object);
    EXPECT_EQ(sample(0x0886DFAC), "");
    memory().store8(block + 0x422, 0);
    EXPECT_EQ(count_of(sample(0x0886DFAC),
                       "[tq-navigation] normal pacing restored at active countdown; virtual_us="),
              1u);
    EXPECT_FALSE(s.unthrottled);
    EXPECT_FALSE(s.fast_loading);
    EXPECT_EQ(sample(0x0886DFAC), "") << "once";
    // Ending navigation left fast loading off, and TearDown restores only unthrottled, so a later
    // test in the process would inherit it.
    s.fast_loading = true;
}

TEST_F(Sampler, ObjectsOutsideMemoryInTheLimitLine) {
    install("1");
    reg(s1, 0x0BFFFFF0);  // a fade object outside guest memory
    // Each sample whose object cannot be read adds to invalid, giving invalid=3, and makes no
    // entry of its own.
    sample(0x0884D348, 3);
    reg(s1, object + 0x80).reg(s0, object + 0x1000);
    // Both samples have the same point, object, caller and channel, so they merge into one line
    // with calls=2. The channel is s1 itself, 0x09200080.
    sample(0x08863D00, 2);  // one action sample, its actor at object
    const std::string out = run({{gate, 0, 1500}});
    EXPECT_EQ(count_of(out, "[tq-action-limit] omitted=0 invalid=3\n"), 1u) << out;
    EXPECT_EQ(count_of(out,
                       "[tq-action] point=0x08863d00 object=0x09200000 caller=0x00000000 "
                       "channel=0x09200080 calls=2 "),
              1u)
        << out;
    // Another 1.5 seconds pass on the stepped clock, so a summary is due, but with no new samples
    // it has no action or limit lines.
    const std::string next = run({{gate, 0, 3000}});
    EXPECT_EQ(count_of(next, "[tq-action"), 0u) << "emptied by the summary";
}

TEST(Native60, ValueTypesAndPassThroughs) {
    tq::HalfStep h;
    // Halves a count and keeps the odd unit: 3 gives 1 and carries 1, then 1 plus the carry gives
    // 1 and carries 0.
    EXPECT_EQ(h.consume(3), 1u);
    EXPECT_EQ(h.carry, 1u);
    EXPECT_EQ(h.consume(1), 1u);
    EXPECT_EQ(h.carry, 0u);
    h.carry = 1;
    // The sum 0xFFFFFFFF + 1 does not fit in 32 bits. A wrapped sum would give 0; the right half
    // is 0x80000000.
    EXPECT_EQ(h.consume(0xFFFFFFFF), 0x80000000u);

    tq::MessageClock m;
    const std::uint8_t kinds[] = {0, 1, 2, 0};
    const std::uint32_t answers[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.tick(kinds[i]), answers[i]) << i;

    tq::BlendClock b;
    EXPECT_FLOAT_EQ(b.weight_scale(), 0.5f);
    b.full_weight = 1;
    EXPECT_FLOAT_EQ(b.weight_scale(), 1.0f);
    // The tick uses up the full weight, so the scale is back at one half after it. The ticks then
    // alternate 0, 1, 0, which lets one in two through.
    EXPECT_EQ(b.tick(), 0u);
    EXPECT_FLOAT_EQ(b.weight_scale(), 0.5f);
    EXPECT_EQ(b.tick(), 1u);
    EXPECT_EQ(b.tick(), 0u);

    EXPECT_FALSE(tq::native_60_requested());
    // With native 60 not requested, the functions hand back their input, the threshold is 2 and
    // the ticks below answer 1 on each call.
    EXPECT_EQ(tq::native_frame_threshold(), 2u);
    EXPECT_EQ(tq::native_ui_clock(7), 7u);
    EXPECT_FLOAT_EQ(tq::native_message_motion(3.0f), 3.0f);
    EXPECT_FLOAT_EQ(tq::native_animation_step(3.0f), 3.0f);
    EXPECT_FLOAT_EQ(tq::native_blend_increment(0.25f, 9), 0.25f);
    // The list deduces one pointer type, so the four functions must keep the same signature.
    for (auto tick : {tq::native_blend_tick, tq::native_fade_tick, tq::native_message_tick,
                      tq::native_repeat_tick})
        EXPECT_EQ(tick(0x09000000), 1u);
}

}  // namespace
