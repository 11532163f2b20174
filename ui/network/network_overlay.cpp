/*
 * Builds the overlay's text as a list of lines and draws that list in a small window that takes no
 * input. Each frame takes one client snapshot, so the lines agree with each other, and adds the
 * player count while hosting.
 */
#include "ui/network/network_overlay.h"

#include <imgui.h>

#include "adhoc/hosting.h"
#include "ui/interface_frame.h"
#include "ui/network/adhoc_status.h"

namespace varnel::ui::network {

std::vector<std::string> network_overlay_lines(const adhoc::Diagnostics& d,
                                               std::optional<std::size_t> hosted_players) {
    std::vector<std::string> lines;
    lines.push_back(adhoc_status_line(d));
    // Tests whether a count is present, not its value, so a hosted session with 0 players still
    // gets its line.
    if (hosted_players) lines.push_back("Hosting: " + players_text(*hosted_players));
    lines.push_back("Group: " + adhoc_group_line(d));
    // A member not heard from yet has no time and shows "-".
    for (const adhoc::PeerSummary& peer : d.peers)
        lines.push_back("  " + peer.name + "  " +
                        (peer.heard_ms ? duration_text(*peer.heard_ms) : std::string("-")));
    std::size_t streams = 0;
    // A stream is any socket of a kind other than PDP, and it counts only once established: one
    // PDP socket, one established stream and one still connecting give 1.
    for (const adhoc::SocketSummary& socket : d.sockets)
        if (socket.kind != "PDP" && socket.state == "established") ++streams;
    lines.push_back("Links " + std::to_string(d.linked_sockets) + "/" +
                    std::to_string(d.open_sockets) + ", streams " + std::to_string(streams));
    lines.push_back("/s " + traffic_text(per_second(d)));
    if (d.dropped != 0 || d.timeouts != 0)
        lines.push_back("Dropped " + std::to_string(d.dropped) + ", timeouts " +
                        std::to_string(d.timeouts));
    return lines;
}

void draw_network_overlay() {
    const adhoc::Diagnostics snapshot = adhoc::Client::get().diagnostics();
    std::optional<std::size_t> hosted;
    if (adhoc_hosting()) hosted = adhoc_host_status().players.size();
    const float u = interface_frame().unit;
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot {1, 0} makes this the window's top right corner. On a 1920 wide display with u at
    // 20 it sits at (1910, 10), and longer lines grow the window to the left.
    ImGui::SetNextWindowPos({io.DisplaySize.x - 0.5f * u, 0.5f * u}, ImGuiCond_Always, {1, 0});
    ImGui::SetNextWindowBgAlpha(0.7f);
    // Begin reads the padding, so it is pushed before and popped after the window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.5f * u, 0.3f * u});
    // Without mouse input, navigation and focus, the panel cannot take control from the game or
    // the menu.
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##network", nullptr, flags)) {
        ImGui::SetWindowFontScale(0.75f);
        // Names come from other players: drawn as they are, never as a format.
        for (const std::string& line : network_overlay_lines(snapshot, hosted))
            ImGui::TextUnformatted(line.data(), line.data() + line.size());
    }
    // Due even when Begin returns false, unlike EndPopup.
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace varnel::ui::network
