// The message dialog on real guest blocks: console answers through the fallback's input seam,
// and the held path with a fake interface that answers later.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "runtime/base/error.h"
#include "tests/utility/utility_test_support.h"
#include "utility/dialog_services.h"

namespace varnel::testing {
namespace {

// Drives the sceUtilityMsgDialog calls on a parameter block in guest memory and checks the status,
// the result and button words written back, and the log on standard error. Status runs from 0
// through 1 (opening), 2 (shown), 3 (finished) and 4 (shutting down) back to 0. Update carries it
// through opening and closing, while GetStatus also changes state: it can deliver an answer, and
// it reports 4 once before 0. Answers come from console_lines, or from a fake presenter whose
// stored callback the test fires itself. The sentinel is put into words beforehand, so a word left
// alone differs from a written 0.
constexpr std::uint32_t kSentinel = 0x5A5A5A5A;

class MsgDialogTest : public UtilityTest {
protected:
    // Lays out the block by byte offset: size at 0, result at 28, mode at 52, error code at 56,
    // message from 60, options at 572 and button at 576. The message field is therefore 572 - 60 =
    // 512 bytes long. The fill has to come first, since it would wipe the two sentinels and the
    // other words. It covers 600 bytes, more than the 580 of the full block, so the button word
    // exists in memory even when a test declares a shorter size.
    void put_block(std::uint32_t size, std::uint32_t mode, std::uint32_t code,
                   const std::string& message, std::uint32_t options) {
        fill(kBlock, 600, 0);
        memory().store32(kBlock, size);
        memory().store32(kBlock + 28, kSentinel);
        memory().store32(kBlock + 52, mode);
        memory().store32(kBlock + 56, code);
        put_cstring(kBlock + 60, message);
        memory().store32(kBlock + 572, options);
        memory().store32(kBlock + 576, kSentinel);
    }
    std::uint32_t status() { return call("sceUtilityMsgDialogGetStatus"); }
    // Update calls while the status stays `from`, up to `limit`.
    int updates_while(std::uint32_t from, int limit = 200) {
        int updates = 0;
        // The limit is tested before status() is called, so a run that reaches the limit makes no
        // extra GetStatus call. That matters because GetStatus can itself deliver an answer or
        // move the dialog on. A return value equal to the limit means that the status was still
        // `from` at each poll.
        for (; updates < limit && status() == from; ++updates) call("sceUtilityMsgDialogUpdate");
        return updates;
    }
    // Brings a started dialog on screen; false when it did not come within a generous bound.
    bool open() {
        const int updates = updates_while(1);
        // More than one Update is demanded, so a dialog that jumped to the screen on the first one
        // would fail as well as one that never opened. The polling inside updates_while also
        // delivers an answer that is already waiting, so the block may hold it when this returns.
        return updates > 1 && updates < 200 && status() == 2;
    }
    std::uint32_t result() { return memory().load32(kBlock + 28); }
    // 576 is the first byte past a 576-byte block. For that size the sentinel here has to survive,
    // because the word no longer belongs to the block.
    std::uint32_t button() { return memory().load32(kBlock + 576); }
};

TEST_F(MsgDialogTest, ConsoleAnswersAndTheirLines) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t mode;
        std::uint32_t code;
        std::string message;
        std::uint32_t options;
        std::vector<std::string> input;  // no element: end of input
        std::string lines;               // standard error, from InitStart to the answer
        std::uint32_t button;
        std::uint32_t result;
        int lines_read;
    };
    // Option bit 0x10 asks a yes/no question and 0x100 makes no the default, so 0x110 is both. Bit
    // 0x100 alone is tagged in the log but still gives a plain notice. The save question is the
    // exception: its log line says [default no], yet an empty line answers yes. Buttons come back
    // as 1 for yes or ok, 2 for no and 3 for back, and back is paired with result 1. At end of
    // input the button keeps the sentinel while the result is already 0, because showing the
    // dialog writes the result before an answer exists.
    const Case cases[] = {
        {"default no, empty line",
         580,
         1,
         0,
         "Quit?",
         0x110,
         {""},
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] no\n",
         2,
         0,
         1},
        {"save question's Enter is yes",
         580,
         1,
         0,
         "Would you like to save here?",
         0x110,
         {""},
         "[msgdialog] \"Would you like to save here?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = yes]: [msgdialog] yes\n",
         1,
         0,
         1},
        {"yes/no without default no",
         580,
         1,
         0,
         "Go?",
         0x10,
         {""},
         "[msgdialog] \"Go?\" [yes/no]\n"
         "[msgdialog] type yes or no [Enter = yes]: [msgdialog] yes\n",
         1,
         0,
         1},
        {"typed N",
         580,
         1,
         0,
         "Go?",
         0x10,
         {"Nope"},
         "[msgdialog] \"Go?\" [yes/no]\n"
         "[msgdialog] type yes or no [Enter = yes]: [msgdialog] no\n",
         2,
         0,
         1},
        {"typed y",
         580,
         1,
         0,
         "Go?",
         0x110,
         {"y"},
         "[msgdialog] \"Go?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] yes\n",
         1,
         0,
         1},
        {"end of input",
         580,
         1,
         0,
         "Quit?",
         0x110,
         {},
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] no answer; the dialog stays "
         "open\n",
         kSentinel,
         0,
         1},
        {"maybe",
         580,
         1,
         0,
         "Quit?",
         0x110,
         {"maybe"},
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] not yes or no; cancelling\n"
         "[msgdialog] back\n",
         3,
         1,
         1},
        {"memory stick notice",
         580,
         1,
         0,
         "Checking for Memory Stick Duo...",
         0,
         {"unread"},
         "[msgdialog] \"Checking for Memory Stick Duo...\"\n"
         "[msgdialog] dismissed Memory Stick Duo check without a confirm\n"
         "[msgdialog] ok\n",
         1,
         0,
         0},
        {"notice dismissed",
         580,
         1,
         0,
         "Saved.",
         0,
         {"anything"},
         "[msgdialog] \"Saved.\"\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] ok\n",
         1,
         0,
         1},
        {"notice at end of input",
         580,
         1,
         0,
         "Saved.",
         0,
         {},
         "[msgdialog] \"Saved.\"\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] no answer; the dialog stays open\n",
         kSentinel,
         0,
         1},
        {"error code",
         580,
         0,
         0x80020001,
         "ignored",
         0,
         {""},
         "[msgdialog] \"A system error has occurred. (0x80020001)\"\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] ok\n",
         1,
         0,
         1},
        {"empty message",
         580,
         1,
         0,
         "",
         0,
         {""},
         "[msgdialog] \"(no message)\"\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] ok\n",
         1,
         0,
         1},
        {"default-no bit alone",
         580,
         1,
         0,
         "Hm",
         0x100,
         {""},
         "[msgdialog] \"Hm\" [default no]\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] ok\n",
         1,
         0,
         1},
        // Short blocks have no options (so no question) and no button word.
        {"576-byte block",
         576,
         1,
         0,
         "Quit?",
         0x110,
         {},
         "[msgdialog] \"Quit?\"\n"
         "[msgdialog] press Enter to dismiss: [msgdialog] no answer; the dialog stays open\n",
         kSentinel,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_block(c.size, c.mode, c.code, c.message, c.options);
        console_lines.assign(c.input.begin(), c.input.end());
        // The counter is set back for each row, so that it counts this dialog's reads alone. The
        // memory stick row expects 0 even though a line is on offer: that notice is dismissed
        // without consulting the input.
        lines_read = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(call("sceUtilityMsgDialogInitStart", kBlock), 0u);
        // Nothing reaches the block while the dialog opens: the answer comes once it shows.
        EXPECT_EQ(status(), 1u);
        EXPECT_EQ(button(), kSentinel);
        EXPECT_EQ(result(), kSentinel);
        EXPECT_TRUE(open());
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(button(), c.button);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(lines_read, c.lines_read);

        ::testing::internal::CaptureStderr();
        // The branch follows what was logged, not a flag in the table. An unanswered dialog has to
        // remain at 2 for the full 200 Updates, and Abort is then what lets the closing loop below
        // end. Answered dialogs skip this and close by themselves.
        if (lines.find("the dialog stays open") != std::string::npos) {
            // Nobody answers: it stays on screen until the game aborts it.
            EXPECT_EQ(updates_while(2), 200);
            EXPECT_EQ(call("sceUtilityMsgDialogAbort"), 0u);
        }
        const int closing = updates_while(2);
        // Closing, like opening, has to take more than one Update, whether it was started by an
        // answer or by Abort.
        EXPECT_GT(closing, 1);
        EXPECT_LT(closing, 200);
        EXPECT_EQ(status(), 3u);
        // Asked twice on purpose: 3 is a resting state that polling does not leave, and
        // ShutdownStart is needed to go on. Status 4 below behaves differently, as one poll
        // reports it and the next already returns 0.
        EXPECT_EQ(status(), 3u);
        EXPECT_EQ(call("sceUtilityMsgDialogShutdownStart"), 0u);
        EXPECT_EQ(status(), 4u);
        EXPECT_EQ(status(), 0u);
        EXPECT_EQ(status(), 0u);
        // Abort says once per process that no game has been traced using it.
        std::string tail = ::testing::internal::GetCapturedStderr();
        const std::string unverified =
            "[msgdialog] sceUtilityMsgDialogAbort (UNVERIFIED: no game traced yet)\n";
        // Which row prints the notice depends on which one aborts first in this process, so it is
        // cut out wherever it is found and its absence is accepted. Whatever remains must be
        // empty, which shows that closing and shutdown log nothing of their own.
        if (const std::size_t at = tail.find(unverified); at != std::string::npos)
            tail.erase(at, unverified.size());
        EXPECT_EQ(tail, "");
    }
}

TEST_F(MsgDialogTest, ConsoleRequestUsesTheInterfaceTexts) {
    // With an interface attached the request carries the title, text and default-no flag.
    ui::attach_dialog_presenter(fake.presenter());
    // Mode 0 takes its text from the error code, and the message is left empty here. The options
    // still count in this mode: 0x110 turns the error into a yes/no request with no as the
    // default.
    put_block(580, 0, 0x80020001, "", 0x110);
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].kind, ui::DialogKind::yes_no);
    EXPECT_EQ(fake.dialogs[0].request.title, "Error");
    EXPECT_EQ(fake.dialogs[0].request.text, "A system error has occurred. (0x80020001)");
    EXPECT_TRUE(fake.dialogs[0].request.default_no);
    EXPECT_TRUE(fake.dialogs[0].request.choices.empty());

    // The first dialog was neither answered nor shut down. InitStart on the rewritten block still
    // opens a second request, which is why the fake now holds two entries.
    put_block(580, 1, 0, "Hello", 0);
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake.dialogs.size(), 2u);
    EXPECT_EQ(fake.dialogs[1].kind, ui::DialogKind::message);
    EXPECT_EQ(fake.dialogs[1].request.title, "Message");
    EXPECT_FALSE(fake.dialogs[1].request.default_no);
    EXPECT_EQ(lines_read, 0);
}

TEST_F(MsgDialogTest, HeldUntilTheInterfaceAnswers) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(580, 1, 0, "Overwrite?", 0x10);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("sceUtilityMsgDialogInitStart", kBlock), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[msgdialog] \"Overwrite?\" [yes/no]\n[msgdialog] waiting for the player\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(status(), 1u);  // only Update moves it on
    EXPECT_EQ(result(), kSentinel);
    EXPECT_TRUE(open());
    // The sentinel has become 0 although nobody has answered: coming on screen writes the result
    // word. A result of 0 alone therefore does not tell a guest that an answer is there.
    EXPECT_EQ(result(), 0u);
    // Fifty Updates in a row leave the status at 2, so Updates do not close a dialog that is
    // waiting for its answer.
    EXPECT_EQ(updates_while(2, 50), 50);

    ASSERT_EQ(fake.dialogs.size(), 1u);
    // The callback only hands the answer over. The log line and the button word are looked for
    // after the next GetStatus, which still returns 2 because closing has just begun.
    fake.dialogs[0].callback(std::string("no"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(status(), 2u);  // delivered here; the dialog then closes over some Updates
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[msgdialog] no\n");
    EXPECT_EQ(button(), 2u);
    EXPECT_EQ(result(), 0u);
    EXPECT_LT(updates_while(2), 200);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(call("sceUtilityMsgDialogShutdownStart"), 0u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(lines_read, 0);
}

TEST_F(MsgDialogTest, LeftWithoutAnswerIsBack) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(580, 1, 0, "Notice", 0);
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    // The player leaves while the status is still 1. The missing answer must not be lost during
    // opening: once open() has brought the dialog to 2, the block holds button 3 and result 1.
    fake.dialogs[0].callback(std::nullopt);
    EXPECT_TRUE(open());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(button(), 3u);
    EXPECT_EQ(result(), 1u);
    EXPECT_LT(updates_while(2), 200);
    EXPECT_EQ(status(), 3u);
}

TEST_F(MsgDialogTest, ShutdownWhileShownDismissesAndKeepsTheResult) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(580, 1, 0, "Wait", 0x10);
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(open());
    // Opening has already written 0 to the result word, so the sentinel is put back. Without this,
    // the check after ShutdownStart could not tell an untouched word from one written with 0
    // again.
    memory().store32(kBlock + 28, kSentinel);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("sceUtilityMsgDialogShutdownStart"), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[msgdialog] ShutdownStart before the player answered\n");
    EXPECT_EQ(fake.dismissals, 1);
    EXPECT_EQ(result(), kSentinel);
    EXPECT_EQ(button(), kSentinel);
    // A late answer of the dismissed dialog changes nothing.
    fake.dialogs[0].callback(std::string("yes"));
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(result(), kSentinel);
    // The status has returned to 0, so there is no dialog left to shut down and the call is
    // refused instead of repeating its earlier success.
    EXPECT_EQ(call("sceUtilityMsgDialogShutdownStart"), 0x80110001u);
}

TEST_F(MsgDialogTest, ShutdownBeforeFinishedWarns) {
    put_block(580, 1, 0, "Saved.", 0);
    console_lines = {""};
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    EXPECT_TRUE(open());  // delivers the console answer
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // The answer is already delivered but the closing Updates have not run, so the status is still
    // 2. ShutdownStart succeeds all the same and goes straight to 4, with a different warning from
    // the one for a dialog nobody has answered.
    EXPECT_EQ(call("sceUtilityMsgDialogShutdownStart"), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[msgdialog] ShutdownStart before the dialog finished\n");
    EXPECT_EQ(status(), 4u);
}

TEST_F(MsgDialogTest, SecondInitStartReplacesTheWaitingOneSilently) {
    ui::attach_dialog_presenter(fake.presenter());
    put_block(580, 1, 0, "First", 0x10);
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    open();
    // open() has caused a 0 to be written to the first block's result. The sentinel goes back in
    // so that the last check can prove the replacement wrote nothing more there.
    memory().store32(kBlock + 28, kSentinel);
    // The second block starts 0x800 = 2048 bytes further on, well clear of the 600 bytes used by
    // the first, so a write to the wrong block shows up. Its options remain 0 from the fill, which
    // makes it a plain notice answered with "ok".
    constexpr std::uint32_t kSecond = kBlock + 0x800;
    fill(kSecond, 600, 0);
    memory().store32(kSecond, 580);
    memory().store32(kSecond + 52, 1);
    put_cstring(kSecond + 60, "Second");
    EXPECT_EQ(call("sceUtilityMsgDialogInitStart", kSecond), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[msgdialog] \"First\" [yes/no]\n[msgdialog] waiting for the player\n"
              "[msgdialog] \"Second\"\n[msgdialog] waiting for the player\n");
    EXPECT_EQ(fake.dismissals, 1);
    ASSERT_EQ(fake.dialogs.size(), 2u);
    fake.dialogs[1].callback(std::string("ok"));
    ::testing::internal::CaptureStderr();
    // open() needs more than one Update at status 1, so passing here shows that the replacement
    // restarted the opening from the beginning and did not inherit the first dialog's status 2.
    EXPECT_TRUE(open());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(memory().load32(kSecond + 576), 1u);
    EXPECT_EQ(memory().load32(kSecond + 28), 0u);
    EXPECT_EQ(result(), kSentinel);  // the first block is left alone
}

TEST_F(MsgDialogTest, MessageIsReadUpTo512Bytes) {
    put_block(580, 1, 0, "", 0);
    // No NUL inside the message field: the read stops after 512 bytes, at the options.
    fill(kBlock + 60, 520, 'm');
    // The 520 filled bytes run from offset 60 to 579, over the options and the button as well.
    // Left as they are, the options would read 0x6D6D6D6D, which has bit 0x100 set, and the first
    // log line would gain a [default no] that the comparison below does not expect.
    memory().store32(kBlock + 572, 0);
    console_lines = {""};
    ::testing::internal::CaptureStderr();
    call("sceUtilityMsgDialogInitStart", kBlock);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.substr(0, lines.find('\n')), "[msgdialog] \"" + std::string(512, 'm') + "\"");
}

TEST_F(MsgDialogTest, BlockOutsideGuestMemoryIsRefused) {
    // The values are null, a low address, and two starts just below 0x0A000000 and 0x0C000000.
    // From 0x0BFFFF00 there are 256 bytes left to the boundary, fewer than a 580-byte block needs,
    // so checking the start address alone would not be enough.
    for (const std::uint32_t block : {0u, 0x00000100u, 0x09FFFFFEu, 0x0BFFFF00u}) {
        EXPECT_EQ(call("sceUtilityMsgDialogInitStart", block), 0x800200D3u) << block;
    }
    EXPECT_EQ(call("sceUtilityMsgDialogGetStatus"), 0u);  // no dialog was started
}

// A guest run of its own with the utility registered, so that a test can end it.
struct UtilityRun {
    GuestSystem system{32u << 20};
    // Optional because the registrar is built at the end of the constructor, on a runtime that
    // already has its kernel and NID rows. Being declared after system, it is also destroyed
    // before it.
    std::optional<HleRegistrar> registrar;

    UtilityRun() {
        quorvex::Runtime& runtime = system.runtime();
        system.kernel().install(runtime, kGp, kImageEnd);
        system.kernel().start_loader_thread(runtime.cpu(), kEntry);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        register_utility(*registrar, "ms0");
    }

    // Finds the NID by name, puts the one argument into register a0, invokes the import and
    // returns what it left in v0. An unknown name records a test failure explicitly, because the 0
    // returned then is also what a successful call gives and could slip through a comparison.
    std::uint32_t call(std::string_view name, std::uint32_t a0 = 0) {
        quorvex::Runtime& runtime = system.runtime();
        runtime.cpu().gpr[quorvex::AllegrexContext::kA0] = a0;
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (row.module == std::string_view("sceUtility") && row.name == name) {
                runtime.invoke_import("sceUtility", row.nid, runtime.cpu());
                return runtime.cpu().gpr[quorvex::AllegrexContext::kV0];
            }
        ADD_FAILURE() << name << " is not in the NID table";
        return 0;
    }
};

// A dialog still open when its run ends: the interface's late answer reaches nothing, and the
// next run's dialogs start closed.
TEST(UtilityRuns, ALateAnswerReachesNoLaterRun) {
    constexpr std::uint32_t kAt = 0x08A00000;
    FakePresenter fake;
    ui::attach_dialog_presenter(fake.presenter());
    {
        UtilityRun first;
        quorvex::GuestMemory& memory = first.system.runtime().memory();
        for (std::uint32_t i = 0; i < 600; i += 4) memory.store32(kAt + i, 0);
        memory.store32(kAt, 580);
        memory.store32(kAt + 52, 1);
        memory.store32(kAt + 572, 0x10);
        ASSERT_EQ(first.call("sceUtilityMsgDialogInitStart", kAt), 0u);
        EXPECT_EQ(first.call("sceUtilityMsgDialogGetStatus"), 1u);
        first.call("sceUtilityMsgDialogUpdate");
        // A second kind of utility dialog is left open too, so that the end of the run has to
        // clear the state of both. The second run below checks each of them for status 0.
        ASSERT_EQ(first.call("sceUtilityGamedataInstallInitStart", 0), 0u);
        EXPECT_EQ(first.call("sceUtilityGamedataInstallGetStatus"), 1u);
    }
    // One entry, although two dialogs were started: the install dialog asked nothing of the
    // presenter, so back() is the message dialog's request.
    ASSERT_EQ(fake.dialogs.size(), 1u);
    fake.dialogs.back().callback(std::string("yes"));  // no run is there to take it

    UtilityRun second;
    quorvex::GuestMemory& memory = second.system.runtime().memory();
    // The new run uses the same guest address as the old one. If the late "yes" had been kept for
    // the next run, the calls below would be its chance to land in this word.
    memory.store32(kAt + 28, 0x5A5A5A5A);
    EXPECT_EQ(second.call("sceUtilityMsgDialogGetStatus"), 0u);
    EXPECT_EQ(second.call("sceUtilityMsgDialogUpdate"), 0u);
    EXPECT_EQ(second.call("sceUtilityMsgDialogShutdownStart"), kUtilityNotActive);
    EXPECT_EQ(second.call("sceUtilityGamedataInstallGetStatus"), 0u);
    EXPECT_EQ(memory.load32(kAt + 28), 0x5A5A5A5Au);  // no answer written into the new run
    // A plain TEST has no fixture to tidy up after it. The presenter was attached through a free
    // function, so it is detached here, before the local fake goes out of scope.
    ui::detach_dialog_presenter();
}

}  // namespace
}  // namespace varnel::testing
