// The interface's built-in texts, their placeholders, the name filter, and the dialog seam
// without an interface.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Checks text lookup and placeholder filling, the filter on characters allowed in a name, and the
// seam that hands dialog requests to an attached presenter. The presenter is process-wide state,
// so the last test attaches its own and detaches it again before ending. With none attached,
// opening a dialog returns false.
TEST(HostText, BuiltInTextsAndUnknownIds) {
    EXPECT_EQ(host_text::get("dialog.title.message"), "Message");
    EXPECT_EQ(host_text::get("keyboard.title"), "Enter a name");
    EXPECT_EQ(host_text::get("save.slot.empty"), "Empty");
    EXPECT_EQ(host_text::get("launcher.save.error.sfo_hash"),
              "PARAM.SFO is damaged: its hashes do not match.");
    // An unknown id comes back as its own text, so get does not signal a missing entry in another
    // way.
    EXPECT_EQ(host_text::get("dialog.no_such_text"), "dialog.no_such_text");
    EXPECT_EQ(host_text::get(""), "");
}

TEST(HostText, FormatReplacesNumberedPlaceholders) {
    struct Case {
        const char* id;
        std::vector<std::string> arguments;
        const char* text;
    };
    const Case cases[] = {
        {"dialog.system_error", {"0x80020001"}, "A system error has occurred. (0x80020001)"},
        {"save.slot.size_kb", {"96"}, "96 KB"},
        {"launcher.save.error.cannot_copy", {"A.BIN", "disk full"}, "cannot copy A.BIN: disk full"},
        // A missing argument leaves its placeholder; an argument is not expanded again.
        {"launcher.save.error.cannot_copy", {"{1}"}, "cannot copy {1}: {1}"},
        {"save.slot.size_kb", {}, "{0} KB"},
        {"unknown.{0}", {"x"}, "unknown.x"},
    };
    // The last case joins both rules: get falls back to the id "unknown.{0}", and its placeholder
    // is then filled like that of a known text.
    for (const Case& c : cases) EXPECT_EQ(host_text::format(c.id, c.arguments), c.text) << c.id;
}

TEST(SystemDialog, NameCharacters) {
    for (const char32_t accepted : std::u32string(U"azAZ09 !#$&'()+,-./:;=?@_~"))
        EXPECT_TRUE(name_character(accepted)) << static_cast<unsigned>(accepted);
    for (const char32_t refused : std::u32string(U"\"%*<>[]\\^`{|}\u00E4\U0001F600\t"))
        EXPECT_FALSE(name_character(refused)) << static_cast<unsigned>(refused);
}

TEST(SystemDialog, WithoutAnInterfaceNothingOpens) {
    bool called = false;
    EXPECT_FALSE(open_system_dialog(DialogKind::yes_no, DialogRequest{},
                                    [&](std::optional<std::string>) { called = true; }));
    EXPECT_FALSE(open_game_text_input(TextInputRequest{},
                                      [&](std::optional<std::string>) { called = true; }));
    dismiss_system_dialog();
    // A refused request leaves its callback uncalled, so the false result is the caller's only
    // notice.
    EXPECT_FALSE(called);

    DialogPresenter presenter;
    // This presenter answers before it returns, which is why the answer can be checked right after
    // the call. Its text input handler stays unset, and that request is refused although a
    // presenter is attached.
    presenter.open_system_dialog = [](DialogKind kind, const DialogRequest&, DialogCallback done) {
        done(kind == DialogKind::save ? "slot" : "no");
        return true;
    };
    attach_dialog_presenter(presenter);
    std::optional<std::string> answer;
    EXPECT_TRUE(open_system_dialog(DialogKind::save, DialogRequest{},
                                   [&](std::optional<std::string> a) { answer = a; }));
    EXPECT_EQ(answer, "slot");
    EXPECT_FALSE(open_game_text_input(TextInputRequest{}, [](std::optional<std::string>) {}));
    detach_dialog_presenter();
    EXPECT_FALSE(open_system_dialog(DialogKind::message, DialogRequest{}, {}));
}

}  // namespace
}  // namespace varnel::ui
