// What the interface keeps for a run ends with the run: a dialog, a text input or a menu that a
// first run left open is not seen by the next, gives the frame and the game's input back as its
// run ends and never answers; and what the interface opened while no run went on stays its own.

#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/kernel.h"
#include "tests/ui/interface_fixture.h"
#include "ui/dialog_panel.h"
#include "ui/over_game.h"
#include "ui/text_input.h"

namespace varnel::ui {
namespace {

class RunScopedTest : public testing::InterfaceFixture {
protected:
    void TearDown() override {
        dismiss_system_dialog_now();
        cancel_text_input();
        reset_over_game();
        set_current_kernel(nullptr);
        InterfaceFixture::TearDown();
    }

    DialogCallback note_answer() {
        return [this](std::optional<std::string> answer) { answers_.push_back(answer); };
    }

    struct Piece {
        const char* name;
        void (*open)(RunScopedTest&);
        bool (*is_open)();
        bool holds_frame;
    };
    static std::vector<Piece> pieces() {
        return {
            {"system dialog",
             [](RunScopedTest& t) {
                 DialogRequest request;
                 request.text = "Overwrite?";
                 ASSERT_TRUE(open_system_dialog_now(DialogKind::yes_no, request, t.note_answer()));
             },
             [] { return system_dialog_open(); }, true},
            {"game text input",
             [](RunScopedTest& t) {
                 TextInputRequest request;
                 request.initial_text = "Hunter";
                 ASSERT_TRUE(open_game_text_input_now(request, t.note_answer()));
             },
             [] { return text_input_open(); }, true},
            {"menu over the game", [](RunScopedTest&) { open_menu_over_game(); },
             [] { return menu_over_game(); }, false},
        };
    }

    std::vector<std::optional<std::string>> answers_;
};

TEST_F(RunScopedTest, WhatARunLeftOpenEndsWithItAndTheNextRunStartsWithout) {
    for (const Piece& piece : pieces()) {
        SCOPED_TRACE(piece.name);
        answers_.clear();
        {
            Kernel first;
            set_current_kernel(&first);
            piece.open(*this);
            ASSERT_TRUE(piece.is_open());
            EXPECT_FALSE(game_input_);
            EXPECT_TRUE(interactive_);
            EXPECT_EQ(held_, piece.holds_frame);
        }
        // The first run ended with it open: the frame and the game's input came back.
        EXPECT_TRUE(game_input_);
        EXPECT_FALSE(interactive_);
        EXPECT_FALSE(held_);
        EXPECT_FALSE(piece.is_open()) << "seen between runs";
        {
            Kernel second;
            set_current_kernel(&second);
            EXPECT_FALSE(piece.is_open()) << "seen by the next run";
        }
        EXPECT_TRUE(answers_.empty()) << "an ended run's dialog answered";
    }
}

TEST_F(RunScopedTest, WhatTheInterfaceOpenedWithoutARunIsNotARunsAndStays) {
    for (const Piece& piece : pieces()) {
        SCOPED_TRACE(piece.name);
        piece.open(*this);
        ASSERT_TRUE(piece.is_open());
        {
            Kernel run;
            set_current_kernel(&run);
            EXPECT_FALSE(piece.is_open()) << "a run sees the interface's own";
        }
        EXPECT_TRUE(piece.is_open()) << "a run's end closed the interface's own";
        dismiss_system_dialog_now();
        cancel_text_input();
        reset_over_game();
    }
}

}  // namespace
}  // namespace varnel::ui
