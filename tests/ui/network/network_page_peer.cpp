// The other machine of the two-namespace test: a program with the game's control library
// started, showing the Network page headless. It presses the Join button of the first host it
// finds, waits until that button reads "Joined", enters the group "TEST" as the game would,
// prints the button's label and stays in the group until the test, or the test's end, ends it.
// Every wait is bounded, only so that a broken run ends; exit code 0 only when it joined.

#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/discovery.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "hle/kernel/kernel.h"
#include "settings/settings.h"
#include "ui/interface_frame.h"
#include "ui/menu_shell.h"
#include "ui/network/network_page.h"
#include "ui/settings_rows.h"

namespace {

namespace adhoc = varnel::adhoc;
namespace ui = varnel::ui;

std::vector<ui::ShownRow> rows;
ui::MenuState menu;

// One frame; `press` (an id in the page window) is focused and activated in it.
void frame(ImGuiID press = 0) {
    rows.clear();
    ImGui::NewFrame();
    ui::reset_frame_help();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 4000});
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    if (press != 0) {
        ImGui::SetFocusID(press, ImGui::GetCurrentWindow());
        GImGui->NavDisableHighlight = false;
        GImGui->NavInitRequest = false;
    }
    ui::network::network_page(menu);
    ImGui::End();
    ImGui::Render();
    ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 0;
}

void press(const std::string& id) {
    ImGuiID target = 0;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("page")) target = w->GetID(id.c_str());
    frame(target);
    ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 1;
    frame(target);
    frame();
}

std::string label_starting(const std::string& start) {
    for (const ui::ShownRow& r : rows)
        if (r.label.starts_with(start)) return r.label;
    return {};
}

// Far above what a busy machine needs to hear an announcement or join.
constexpr int kWaitMs = 60000;

bool within(int ms, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main() {
    const pid_t parent = ::getppid();
    varnel::settings::current().nickname = "Bee";
    // The game started ad hoc play: the record of a run, whose kernel is current.
    varnel::Kernel kernel;
    varnel::set_current_kernel(&kernel);
    varnel::adhoc_guest::adhoc_state(kernel).control_ready = true;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1280, 4000};
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key + 1;  // none is pressed
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ui::shown_rows() = &rows;

    std::vector<adhoc::FoundHost> hosts;
    if (!within(kWaitMs, [&] {
            frame();
            hosts = adhoc::Discovery::get().hosts();
            return !hosts.empty();
        })) {
        std::printf("peer: no host found\n");
        return 1;
    }
    press("###found " + std::to_string(hosts.front().instance));
    std::string joined;
    if (!within(kWaitMs, [&] {
            frame();
            joined = label_starting("Joined ");
            return !joined.empty();
        })) {
        std::printf("peer: never joined; %s\n", label_starting("Join ").c_str());
        return 2;
    }
    adhoc::Client::get().join("TEST");
    std::printf("peer button: %s\n", joined.c_str());
    std::fflush(stdout);
    // Stay in the group until the host has seen it: the test ends this program, and its end
    // ends it too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 0;  // it ended before the switch took
    for (;;) ::pause();
}
