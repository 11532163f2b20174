// The companion windows' keys and the prompts' controller family over a running game: the game
// layer installed as the program installs it, the interface attached to a renderer of the GPU
// harness, F7 and F8 pushed as SDL events through the over-game frame, and virtual pads of three
// makers plugged in. The layer is one per process: CTest runs every case in its own.

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "game/controller_prompts.h"
#include "gpu/vulkan/renderer.h"
#include "mods/game_layer.h"
#include "mods/mod_overlay.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/over_game.h"

namespace varnel::tq {
namespace {

class CompanionKeys : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        install_game_layer();
        (void)game();  // the providers register with the profile's first use
        settings::current().menu_hint_seen = true;
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = renderer.initialize(gpu::RendererConfig{}, error) && ui::attach(renderer);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        ui::interface_host().save_settings = [] {};
    }
    void TearDown() override {
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        renderer.shutdown();
    }

    // One flip: what is drawn over the game, then the events pumped.
    void flip() {
        ui::draw_over_game();
        renderer.pump_events();
    }
    void key(SDL_Keycode code, SDL_Scancode scancode) {
        for (const bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = code;
            e.key.keysym.scancode = scancode;
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
            flip();
        }
        flip();
    }
    // Shown in the frame one more flip draws; a flip with nothing to show draws no frame.
    bool window_shown(const char* name) {
        const int before = ImGui::GetFrameCount();
        flip();
        if (ImGui::GetFrameCount() == before) return false;
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->LastFrameActive == ImGui::GetFrameCount();
    }
    int plug(Uint16 vendor, Uint16 product) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = Uint16(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = "Test Pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        for (int i = 0; i < 3; ++i) flip();
        return index;
    }

    gpu::VulkanRenderer renderer;
};

TEST_F(CompanionKeys, F7OpensAndClosesTheWishlistOnlyWhileItsProviderIsOn) {
    constexpr const char* wishlist = "Equipment Wishlist##window";
    // Off, F7 is the game's key: no window.
    key(SDLK_F7, SDL_SCANCODE_F7);
    EXPECT_FALSE(window_shown(wishlist));
    mod_overlay::activate("equipment-wishlist", {});
    ASSERT_TRUE(mod_overlay::is_active("equipment-wishlist"));
    key(SDLK_F7, SDL_SCANCODE_F7);
    EXPECT_TRUE(window_shown(wishlist));
    key(SDLK_F7, SDL_SCANCODE_F7);
    EXPECT_FALSE(window_shown(wishlist));
    mod_overlay::deactivate("equipment-wishlist");
}

TEST_F(CompanionKeys, F8WithoutAWeaponChartOpensNoWindow) {
    mod_overlay::activate("weapon-upgrade-tree", {});
    ASSERT_TRUE(mod_overlay::is_active("weapon-upgrade-tree"));
    key(SDLK_F8, SDL_SCANCODE_F8);
    EXPECT_FALSE(window_shown("Weapon Upgrade Tree"));
    mod_overlay::deactivate("weapon-upgrade-tree");
}

TEST_F(CompanionKeys, ThePromptsFollowThePadInUseAndTheKeyboard) {
    struct Case {
        Uint16 vendor, product;
        controller_prompts::Family family;
    };
    const Case cases[] = {
        {0x054C, 0x09CC, controller_prompts::Family::playstation},  // a fourth-generation pad
        {0x057E, 0x2009, controller_prompts::Family::nintendo},     // a Pro pad
        {0x045E, 0x02EA, controller_prompts::Family::xbox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const int index = plug(c.vendor, c.product);
        SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        ASSERT_NE(pad, nullptr);
        // A press makes the pad the input in use.
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
        flip();
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
        flip();
        EXPECT_EQ(controller_prompts::current_family(), c.family);
        key(SDLK_q, SDL_SCANCODE_Q);
        EXPECT_EQ(controller_prompts::current_family(), controller_prompts::Family::keyboard);
        SDL_JoystickDetachVirtual(index);
        for (int i = 0; i < 3; ++i) flip();
    }
}

}  // namespace
}  // namespace varnel::tq
