// Footer hint glyphs by device and gamepad family, and the tab bar's steps.

#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/hints.h"
#include "ui/interface_frame.h"

namespace varnel::ui {
namespace {

PadLook pad(SDL_GameControllerType type, std::string name = "pad") {
    return PadLook{true, type, std::move(name)};
}

// Flattens the glyphs into one string so that cases compare as text. No value at all reads as
// "hidden", whereas an empty list gives "", and the two must stay distinct. Glyphs are parted by
// one space, as in "Q W".
std::string describe(HintAction action, const GlyphContext& context) {
    const auto glyphs = hint_glyphs(action, context);
    if (!glyphs) return "hidden";
    std::string out;
    for (const Glyph& glyph : *glyphs) {
        if (!out.empty()) out += ' ';
        switch (glyph.kind) {
        case Glyph::Kind::cap: out += glyph.text; break;
        case Glyph::Kind::face:
            // The SDL button number: face0 is SDL's A, the south button, and face1 is B, the east
            // one.
            out += "face" + std::to_string(static_cast<int>(glyph.button));
            break;
        case Glyph::Kind::arrow_caps: out += "arrows"; break;
        }
    }
    return out;
}

TEST(Hints, KeyboardGlyphsAndHiddenHints) {
    const GlyphContext keyboard{};
    struct Case {
        HintAction action;
        const char* glyphs;
    };
    // A default context means the keyboard. Actions with no key to show are hidden, but the number
    // 12 yields an empty list, so the hint itself still counts as present.
    for (const Case c : {Case{HintAction::confirm, "Enter"},
                         {HintAction::back, "Esc"},
                         {HintAction::section, "Q W"},
                         {HintAction::change, "arrows"},
                         {HintAction::menu, "Esc"},
                         {HintAction::erase, "Backspace"},
                         {HintAction::shift, "hidden"},
                         {HintAction::space, "hidden"},
                         {HintAction::alternate, "hidden"},
                         {HintAction::view, "hidden"},
                         {HintAction::cursor, "arrows"},
                         {static_cast<HintAction>(12), ""}})
        EXPECT_EQ(describe(c.action, keyboard), c.glyphs) << static_cast<int>(c.action);
}

// confirm_south decides which button an action uses: confirm and back trade face0 and face1 when
// it turns false. The look of a face depends on the pad alone, so B stays a circle and A a cross
// after the swap.
TEST(Hints, ConfirmOnEastSwapsTheFaces) {
    GlyphContext context{true, true, pad(SDL_CONTROLLER_TYPE_PS4)};
    EXPECT_EQ(describe(HintAction::confirm, context), "face0");
    EXPECT_EQ(describe(HintAction::back, context), "face1");
    context.confirm_south = false;
    EXPECT_EQ(describe(HintAction::confirm, context), "face1");
    EXPECT_EQ(describe(HintAction::back, context), "face0");
    EXPECT_EQ(face_look(context.pad, SDL_CONTROLLER_BUTTON_B), FaceLook::circle);
    EXPECT_EQ(face_look(context.pad, SDL_CONTROLLER_BUTTON_A), FaceLook::cross);
}

// The family comes from the SDL type, except for the Steam Deck, whose type here is unknown and
// which is told by its name. A default PadLook gets the same names as an Xbox pad.
TEST(Hints, FamilyNames) {
    struct Case {
        PadLook pad;
        const char* left;
        const char* right;
        const char* view;
        FaceLook south;
    };
    const Case cases[] = {
        {pad(SDL_CONTROLLER_TYPE_PS3), "L1", "R1", "Select", FaceLook::cross},
        {pad(SDL_CONTROLLER_TYPE_PS4), "L1", "R1", "Share", FaceLook::cross},
        {pad(SDL_CONTROLLER_TYPE_PS5), "L1", "R1", "Create", FaceLook::cross},
        {pad(SDL_CONTROLLER_TYPE_UNKNOWN, "Steam Deck Controller"), "L1", "R1", "View",
         FaceLook::a},
        {pad(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR), "L", "R", "\u2212", FaceLook::b},
        {pad(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO), "L", "R", "\u2212", FaceLook::b},
        {pad(SDL_CONTROLLER_TYPE_XBOXONE), "LB", "RB", "View", FaceLook::a},
        {PadLook{}, "LB", "RB", "View", FaceLook::a},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(shoulder_names(c.pad).left, c.left) << c.pad.type;
        EXPECT_STREQ(shoulder_names(c.pad).right, c.right) << c.pad.type;
        EXPECT_STREQ(view_button_name(c.pad), c.view) << c.pad.type;
        EXPECT_EQ(face_look(c.pad, SDL_CONTROLLER_BUTTON_A), c.south) << c.pad.type;
    }
    // SDL numbers the buttons by position, while Nintendo prints A and B, and X and Y, the other
    // way round. So SDL's B shows an a, its X a y and its Y an x.
    const PadLook joycons = pad(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR);
    EXPECT_EQ(face_look(joycons, SDL_CONTROLLER_BUTTON_B), FaceLook::a);
    EXPECT_EQ(face_look(joycons, SDL_CONTROLLER_BUTTON_X), FaceLook::y);
    EXPECT_EQ(face_look(joycons, SDL_CONTROLLER_BUTTON_Y), FaceLook::x);
}

// Draws a bar of three tabs in a window of its own; current_ carries the selected tab from one
// frame to the next.
class TabBar : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // The interface frame and the glyph context are shared by the whole program, so what an
        // earlier test set is cleared here.
        interface_frame() = InterfaceFrame{};
        glyph_context() = GlyphContext{};
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // The extra items are drawn before the tab bar, so a text field among them has already been
    // handled when the bar looks at the keys. Returns whether the bar changed the tab.
    bool frame(const std::function<void()>& extra = {}) {
        bool changed = false;
        ImGui::NewFrame();
        ImGui::Begin("settings");
        if (extra) extra();
        changed = tab_bar(labels_, 3, current_);
        ImGui::End();
        ImGui::Render();
        return changed;
    }

    const char* labels_[3] = {"Video", "Audio", "Controls"};
    int current_ = 0;
};

TEST_F(TabBar, StepsWrapAndShouldersAlwaysStep) {
    // pad_pressed holds one bit per SDL button. Nothing in frame clears it, so each step sets it
    // anew, and 0 stands for no press. From tab 0 the left shoulder wraps to 2, and the right one
    // wraps back to 0.
    interface_frame().pad_pressed = 1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    EXPECT_TRUE(frame());
    EXPECT_EQ(current_, 2);
    interface_frame().pad_pressed = 1u << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    EXPECT_TRUE(frame());
    EXPECT_EQ(current_, 0);
    interface_frame().pad_pressed = 0;
    EXPECT_FALSE(frame());

    ImGuiIO& io = ImGui::GetIO();
    // With no KeyMap entry needed, the bar's letter keys are read from KeysDown by SDL scancode.
    io.KeysDown[SDL_SCANCODE_W] = true;
    EXPECT_TRUE(frame());
    EXPECT_EQ(current_, 1);
    EXPECT_FALSE(frame()) << "a held key does not repeat";
    io.KeysDown[SDL_SCANCODE_W] = false;
    // A frame with W up, so that the next press counts as a new one.
    frame();

    // While a text field takes input, W types and R1 still steps.
    char text[16] = "";
    // Focus is asked for in every frame, before the field it is meant for.
    const auto field = [&] {
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("name", text, sizeof text);
    };
    // The first frame requests the focus and the second has the field active; only then does W
    // belong to the text.
    frame(field);
    frame(field);
    io.KeysDown[SDL_SCANCODE_W] = true;
    EXPECT_FALSE(frame(field));
    io.KeysDown[SDL_SCANCODE_W] = false;
    interface_frame().pad_pressed = 1u << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    EXPECT_TRUE(frame(field));
    // From tab 1, where the first W left it: the W typed into the field moved nothing, and the
    // shoulder went one further.
    EXPECT_EQ(current_, 2);
}

}  // namespace
}  // namespace varnel::ui
