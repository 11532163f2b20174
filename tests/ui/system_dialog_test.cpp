// The system dialog on a headless Dear ImGui context: each kind's answers, focus, subtitles and
// confirmation step as one table of scripted frames, then opening, replacing and dismissing.

#include <optional>
#include <string>
#include <vector>

#include "tests/ui/interface_fixture.h"
#include "ui/dialog_panel.h"

namespace varnel::ui {
namespace {

// The value also builds the label, so a test can tell rows apart by one letter: slot("A", false)
// gives value "A", label "Label A" and detail "Empty". The last flag decides what Enter does: an
// existing slot makes save ask first, and a missing one makes load and remove ignore the key.
DialogChoice slot(std::string value, bool exists) {
    return DialogChoice{value, "Label " + value, exists ? "12 KB" : "Empty", exists};
}

// The focus is passed on without a range check, because the table feeds it bad indices on purpose:
// both static_cast<std::size_t>(-1) and 3 in a list of three must land on "##slot0".
DialogRequest list(std::vector<DialogChoice> choices, std::size_t focus = 0) {
    DialogRequest request;
    request.choices = std::move(choices);
    request.focus = focus;
    return request;
}

// A frame's input: a key, the layer's back request, the pad's cancel button, or nothing.
enum class Step { none, enter, up, down, back, cancel };

class SystemDialogTest : public testing::InterfaceFixture {
protected:
    // The dialog lives outside the fixture and its callback captures the fixture. A failed ASSERT
    // can leave it open, so it is dismissed here, while the fixture and its host flags still
    // exist.
    void TearDown() override {
        dismiss_system_dialog_now();
        InterfaceFixture::TearDown();
    }

    // Appends each answer instead of overwriting the last one, so a callback that runs twice shows
    // up as two entries. An entry holding nullopt means the callback ran without a value, which
    // differs from an empty list, where it never ran.
    bool open(DialogKind kind, DialogRequest request) {
        return open_system_dialog_now(
            kind, std::move(request),
            [this](std::optional<std::string> a) { answers_.push_back(a); });
    }

    // A key step draws two frames, the press and then a frame without keys; the other steps draw
    // one. {none, enter} is therefore three frames. Back and cancel take different routes into the
    // dialog, the layer's request and the pad button, which is why they are separate steps.
    void step(Step s) {
        std::vector<SDL_Scancode> keys;
        if (s == Step::enter) keys.push_back(SDL_SCANCODE_RETURN);
        if (s == Step::down) keys.push_back(SDL_SCANCODE_DOWN);
        if (s == Step::up) keys.push_back(SDL_SCANCODE_UP);
        // Assigned on every step rather than only set, so a back request cannot carry over into
        // the next step.
        back_ = s == Step::back;
        if (s == Step::cancel) pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_B;
        frame([] { system_dialog_frame(); }, keys);
        // Keys count as pressed only in the frame they went down.
        if (!keys.empty()) frame([] { system_dialog_frame(); });
    }

    // Dear ImGui hashes the whole label into the ID, including the part after "##" that it does
    // not display. "No##yn" and "No##psp" both read "No" but are different rows, which lets the
    // tests tell the plain question from the confirmation.
    static ImGuiID row(const char* label) { return item_id("##psp-dialog/content", label); }

    std::vector<std::optional<std::string>> answers_;
};

// The cancel button answers by kind: "back" for a yes/no question, "ok" for a message, nullopt for
// a list. In the confirmation step it answers nothing and returns to the list.
TEST_F(SystemDialogTest, KindsAnswerFocusAndConfirm) {
    DialogRequest default_no;
    default_no.default_no = true;
    default_no.text = "Continue?";
    DialogRequest message;
    message.text = "Saved.";
    // Which fields count depends on answered. When it is true only answer is compared, and
    // subtitle and focused are fillers; when it is false the dialog must still be open, and
    // subtitle, focus and confirming are compared instead.
    struct Case {
        const char* name;
        DialogKind kind;
        DialogRequest request;
        std::vector<Step> steps;
        const char* subtitle;
        const char* focused;  // the row holding the focus after the steps; null: not checked
        bool answered;
        std::optional<std::string> answer;
        // Defaulted so that only the case that ends inside the confirmation step has to spell it
        // out.
        bool confirming = false;
    } const cases[] = {
        {"default no",
         DialogKind::yes_no,
         default_no,
         {Step::none},
         "Default: No",
         "No##yn",
         false,
         {}},
        {"default no enter",
         DialogKind::yes_no,
         default_no,
         {Step::none, Step::enter},
         "",
         nullptr,
         true,
         "no"},
        {"yes first",
         DialogKind::yes_no,
         DialogRequest{},
         {Step::none},
         "Yes / No",
         "Yes##yn",
         false,
         {}},
        {"yes_no cancel",
         DialogKind::yes_no,
         DialogRequest{},
         {Step::cancel},
         "",
         nullptr,
         true,
         "back"},
        {"message cancel", DialogKind::message, message, {Step::cancel}, "", nullptr, true, "ok"},
        {"message back", DialogKind::message, message, {Step::back}, "", nullptr, true, "ok"},
        {"list cancel",
         DialogKind::load,
         list({slot("A", true)}),
         {Step::cancel},
         "",
         nullptr,
         true,
         std::nullopt},
        {"save empty",
         DialogKind::save,
         list({slot("A", false)}),
         {Step::none, Step::enter},
         "",
         nullptr,
         true,
         "A"},
        {"save occupied",
         DialogKind::save,
         list({slot("A", false), slot("B", true)}, 1),
         {Step::none, Step::enter, Step::none},
         "Confirm",
         "No##psp",
         false,
         {},
         true},
        {"overwrite yes",
         DialogKind::save,
         list({slot("B", true)}),
         {Step::enter, Step::none, Step::up, Step::enter},
         "",
         nullptr,
         true,
         "B"},
        // Back in the confirmation step returns to the request's focus, not the chosen row.
        {"confirm cancel returns to focus",
         DialogKind::remove,
         list({slot("A", true), slot("B", true), slot("C", true)}, 2),
         {Step::up, Step::enter, Step::none, Step::cancel, Step::none, Step::none},
         "3 saves",
         "##slot2",
         false,
         {}},
        {"confirm back",
         DialogKind::remove,
         list({slot("A", true), slot("B", true)}, 1),
         {Step::none, Step::enter, Step::none, Step::back, Step::none},
         "2 saves",
         "##slot1",
         false,
         {}},
        {"load empty slot",
         DialogKind::load,
         list({slot("A", false)}),
         {Step::none, Step::enter, Step::none},
         "1 save",
         "##slot0",
         false,
         {}},
        {"remove empty slot",
         DialogKind::remove,
         list({slot("A", false)}),
         {Step::none, Step::enter, Step::none},
         "1 save",
         "##slot0",
         false,
         {}},
        {"no data", DialogKind::load, list({}), {Step::none}, "No data", "Back##empty", false, {}},
        {"no data back",
         DialogKind::load,
         list({}),
         {Step::none, Step::enter},
         "",
         nullptr,
         true,
         std::nullopt},
        {"focus -1",
         DialogKind::load,
         list({slot("A", true), slot("B", true), slot("C", true)}, static_cast<std::size_t>(-1)),
         {Step::none},
         "3 saves",
         "##slot0",
         false,
         {}},
        {"focus 3 of 3",
         DialogKind::load,
         list({slot("A", true), slot("B", true), slot("C", true)}, 3),
         {Step::none},
         "3 saves",
         "##slot0",
         false,
         {}},
        {"focus 2 of 3",
         DialogKind::load,
         list({slot("A", true), slot("B", true), slot("C", true)}, 2),
         {Step::none},
         "3 saves",
         "##slot2",
         false,
         {}},
    };
    // The cases share one fixture, so each must start from no answers and a closed dialog:
    // answers_ is cleared here, and a case that ends unanswered dismisses its dialog at the bottom
    // of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.clear();
        ASSERT_TRUE(open(c.kind, c.request));
        // The panel appears: its focus is placed in the first two frames.
        step(Step::none);
        // In "overwrite yes", Enter on the occupied slot B opens the confirmation with the focus
        // on No, Up moves it to Yes, and the second Enter answers "B". Without the Up, Enter would
        // choose No.
        for (const Step s : c.steps) step(s);
        if (c.answered) {
            EXPECT_FALSE(system_dialog_open());
            // Must be fatal, since the next line reads the first element. Requiring exactly one
            // also catches a callback that runs twice.
            ASSERT_EQ(answers_.size(), 1u);
            // Compares the optionals themselves, so nullopt matches only nullopt and never an
            // empty string.
            EXPECT_EQ(answers_[0], c.answer);
            continue;
        }
        EXPECT_TRUE(answers_.empty()) << (answers_.empty() ? "" : answers_[0].value_or("(none)"));
        // The look and the focus describe an open dialog, so a closed one ends the test here
        // rather than failing each comparison below.
        ASSERT_TRUE(system_dialog_open());
        const DialogLook look = system_dialog_look();
        EXPECT_EQ(look.subtitle, c.subtitle);
        EXPECT_EQ(look.confirming, c.confirming);
        if (c.focused) {
            // Both sides are hashes, so the label is added to the message to make a failure
            // readable.
            EXPECT_EQ(focus_id(), row(c.focused)) << c.focused;
        }
        dismiss_system_dialog_now();
    }
}

// list() sets no title, so the expected "Save" does not come from the test's request, and it stays
// in place while the confirmation is shown.
TEST_F(SystemDialogTest, OverwriteShowsTheQuestionOverTheLabel) {
    ASSERT_TRUE(open(DialogKind::save, list({slot("B", true)})));
    step(Step::none);
    step(Step::enter);
    // Gives the confirmation a further frame before its look is read.
    step(Step::none);
    const DialogLook look = system_dialog_look();
    EXPECT_TRUE(look.confirming);
    EXPECT_EQ(look.title, "Save");
    EXPECT_EQ(look.footer, "Yes overwrites or deletes. No returns to the list.");
    step(Step::down);  // from No, the focus stays inside the two buttons
    step(Step::none);
    EXPECT_EQ(focus_id(), row("No##psp"));
    // Yes answers the pending value.
    step(Step::none);
}

TEST_F(SystemDialogTest, HoldsTheGameWhileOpenAndGivesItBack) {
    // Both requests are raised before opening, because opening has to discard them: a back request
    // that survived could close the new dialog before the player had seen it.
    menu_toggle_ = true;
    back_ = true;
    ASSERT_TRUE(open(DialogKind::yes_no, DialogRequest{}));
    EXPECT_TRUE(held_);
    EXPECT_FALSE(game_input_);
    EXPECT_TRUE(interactive_);
    EXPECT_FALSE(menu_toggle_);  // the pending requests were discarded
    EXPECT_FALSE(back_);
    menu_toggle_ = true;
    step(Step::none);
    EXPECT_FALSE(menu_toggle_);  // the menu cannot open over the dialog
    EXPECT_TRUE(system_dialog_open());
    // The request does not set default_no, so the focus starts on Yes and Enter answers "yes".
    step(Step::enter);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], "yes");
    // Answering alone must undo all three changes made on opening; the test makes no dismiss call
    // first.
    EXPECT_FALSE(held_);
    EXPECT_TRUE(game_input_);
    EXPECT_FALSE(interactive_);
}

// The second dialog is opened from inside the first one's callback, while the first is still being
// answered. Closing the first must therefore not clear what the callback has just set up, neither
// the new request nor the hold on the game.
TEST_F(SystemDialogTest, ACallbackMayOpenTheNextDialog) {
    ASSERT_TRUE(open_system_dialog_now(DialogKind::message, DialogRequest{},
                                       [this](std::optional<std::string>) {
                                           DialogRequest next;
                                           next.title = "Next";
                                           open(DialogKind::yes_no, next);
                                       }));
    step(Step::none);
    // This Enter belongs to the first dialog only. If it also reached the second one, that would
    // be answered and no longer open below.
    step(Step::enter);
    ASSERT_TRUE(system_dialog_open());
    EXPECT_EQ(system_dialog_look().title, "Next");
    EXPECT_TRUE(held_);
    step(Step::none);
    EXPECT_EQ(focus_id(), row("Yes##yn"));
}

// Replacing or dismissing a dialog drops its callback without calling it. The text input differs
// here: a replaced input is answered with nullopt.
TEST_F(SystemDialogTest, ReplacedDismissedAndDetachedDropTheCallback) {
    int first = 0;
    ASSERT_TRUE(open_system_dialog_now(DialogKind::message, DialogRequest{},
                                       [&](std::optional<std::string>) { ++first; }));
    ASSERT_TRUE(open(DialogKind::yes_no, DialogRequest{}));
    EXPECT_EQ(first, 0);
    // Replacing goes straight from one dialog to the next, so the hold stays in place; it ends
    // only with the dismissal.
    EXPECT_TRUE(held_);
    dismiss_system_dialog_now();
    EXPECT_FALSE(system_dialog_open());
    EXPECT_FALSE(held_);
    EXPECT_TRUE(game_input_);
    EXPECT_FALSE(interactive_);
    EXPECT_TRUE(answers_.empty());

    // While the interface is detached, opening returns false and must leave no trace: no dialog,
    // no hold and no answer.
    attached_ = false;
    EXPECT_FALSE(open(DialogKind::message, DialogRequest{}));
    EXPECT_FALSE(system_dialog_open());
    EXPECT_FALSE(held_);
    EXPECT_TRUE(answers_.empty());
}

// Uses the functions without "_now", which reach the dialog through a registered presenter. That
// registration lies outside the fixture, so detaching at the end also keeps it from leaking into
// later tests.
TEST_F(SystemDialogTest, TheSeamReachesTheDialogOnceAttached) {
    attach_interface_dialogs();
    EXPECT_TRUE(
        open_system_dialog(DialogKind::yes_no, DialogRequest{},
                           [this](std::optional<std::string> a) { answers_.push_back(a); }));
    EXPECT_TRUE(system_dialog_open());
    dismiss_system_dialog();
    EXPECT_FALSE(system_dialog_open());
    detach_dialog_presenter();
    EXPECT_FALSE(open_system_dialog(DialogKind::yes_no, DialogRequest{}, {}));
}

}  // namespace
}  // namespace varnel::ui
