/*
 * Draws the menu's Network tab and connects the network screens to the interface. network_page
 * shows the LAN help, the Play together section and the settings; over a running game it adds live
 * status and troubleshooting, while before boot it adds only a hint and any discovery error. Edits
 * go straight into the current settings, and one helper then saves and applies them.
 * install_network_screens has to run before the tab can show anything, because its slot in
 * menu_pages starts empty.
 */
#include "ui/network/network_page.h"

#include <imgui.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/discovery.h"
#include "adhoc/guest_services.h"
#include "adhoc/hosting.h"
#include "adhoc/wire.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/network/adhoc_status.h"
#include "ui/network/labelled_rows.h"
#include "ui/network/network_overlay.h"
#include "ui/network/play_together.h"
#include "ui/network_overlay_switch.h"
#include "ui/settings_rows.h"
#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"

namespace varnel::ui::network {
namespace {

// Must match the place of Network in the menu's tab list and in menu_pages.
constexpr std::size_t kNetworkTab = 3;

std::string text(const char* id) { return host_text::get(id); }
const char* label(const char* id) { return host_text::cstr(id); }

RowOptions help(const char* id) {
    RowOptions options;
    options.help = text(id);
    return options;
}

// The row stays visible with its help text when disabled, so the user can still read what it does.
RowOptions disabled_unless(bool enabled, const char* help_id) {
    RowOptions options = help(help_id);
    options.disabled = !enabled;
    return options;
}

// Every settings change on this page ends here, so the saved file and the running client get the
// same values.
void saved_and_applied() {
    settings::save();
    adhoc_apply_settings(false);
}

std::string discovery_text(const adhoc::DiscoveryStatus& status) {
    std::string value;
    // Listening wins over an old error; the error is shown only when not listening, and the
    // general text only when there is no error either.
    if (status.listening)
        value = "Listening on UDP " + std::to_string(adhoc::discovery_port) + ", " +
                std::to_string(status.hosts_heard) + " hosts heard";
    else if (!status.listen_error.empty())
        value = status.listen_error;
    else
        value = text("launcher.network.not_listening");
    // Independent of listening, so the text can report a listen error and announcing together.
    if (status.announcing)
        value += "; announcing " + status.announce_note + ", " +
                 std::to_string(status.announcements_sent) + " sent, " +
                 std::to_string(status.queries_answered) + " queries answered";
    return value;
}

void settings_rows() {
    settings::Settings& s = settings::current();
    page_section(label("launcher.network.ad_hoc_play"));
    if (page_toggle(
            label("launcher.network.ad_hoc_play"), s.adhoc,
            setting_row_options("network.adhoc",
                                text("launcher.network.multiplayer_with_other_players_off")))) {
        // The toggle is given the value and only reports the press, so the flip happens here. The
        // text rows below get the setting itself to edit and need no assignment.
        s.adhoc = !s.adhoc;
        saved_and_applied();
    }
    if (text_row(
            "server", label("launcher.network.server"), s.server, 100, true, visible_ascii,
            setting_row_options("network.server", text("launcher.network.the_session_or_psp_ad"))))
        saved_and_applied();
    if (text_row("nickname", label("launcher.network.nickname"), s.nickname, 32, true,
                 printable_ascii,
                 setting_row_options("network.nickname",
                                     text("launcher.network.the_name_other_players_and"))))
        saved_and_applied();
}

void hosted_server_rows() {
    // One status for both rows, so their numbers belong to the same moment.
    const adhoc::ServerStatus st = adhoc_host_status();
    page_info(label("launcher.network.server"),
              "TCP " + std::to_string(st.port) + " and " + std::to_string(st.relay_port) + ", up " +
                  duration_text(static_cast<std::uint64_t>(st.uptime_ms)) + ", " +
                  players_text(st.players.size()) + ", " + std::to_string(st.groups) + " halls, " +
                  std::to_string(st.relay_links) + " relay connections, " +
                  std::to_string(st.streams) + " streams");
    page_info(label("launcher.network.relayed"), std::to_string(st.relayed_packets) + " packets (" +
                                                     byte_count_text(st.relayed_bytes) + "), " +
                                                     std::to_string(st.dropped_datagrams) +
                                                     " datagrams dropped");
}

// Success and failure both end in saved_log_message, as the saved path or as an error text, and
// the page shows whichever it holds.
void save_log() {
    std::filesystem::path folder;
    try {
        folder = install::user_data_directory() / "logs";
    } catch (const std::exception&) {
        // When the user data folder cannot be found, the log goes to "logs" relative to the
        // working directory rather than being given up.
        folder = "logs";
    }
    const std::filesystem::path saved = adhoc::Client::get().save_log(folder);
    // An empty path is how the client reports that nothing was written.
    if (!saved.empty()) {
        saved_log_message() = install::path_to_utf8(saved);
    } else {
        const std::string arguments[] = {install::path_to_utf8(folder)};
        saved_log_message() = host_text::format("launcher.network.could_not_write", arguments);
    }
    std::cout << "[adhoc] network log: " << saved_log_message() << std::endl;
}

// The snapshot taken at the top feeds the rows and also decides which buttons below are enabled,
// so the buttons match the state shown above them.
void status_rows() {
    adhoc::Client& client = adhoc::Client::get();
    const adhoc::Diagnostics d = client.diagnostics();
    page_section(label("launcher.network.status"));
    page_info(label("launcher.network.connection"), adhoc_status_line(d));
    if (adhoc_hosting()) hosted_server_rows();
    adhoc::Discovery& discovery = adhoc::Discovery::get();
    page_info(label("launcher.network.discovery"), discovery_text(discovery.status()));
    const std::vector<adhoc::FoundHost> hosts = discovery.hosts();
    // Every host row has the id "host", so the index pushed in the loop tells them apart. The
    // outer scope keeps host 0 from sharing its scope with member 0 or socket 0.
    ImGui::PushID("found hosts");
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const adhoc::FoundHost& h = hosts[i];
        ImGui::PushID(static_cast<int>(i));
        labelled_info("Host " + h.name,
                      h.join_address() + ", " + players_text(h.players) + ", " + h.product +
                          ", heard " + duration_text(static_cast<std::uint64_t>(h.age_ms)) + " ago",
                      "host");
        ImGui::PopID();
    }
    ImGui::PopID();
    if (!d.address.empty()) page_info(label("launcher.network.server_address"), d.address);
    const std::string& mac = settings::current().mac;
    // No address is stored until one has been made up, so an empty setting shows a text saying so
    // instead of a blank.
    std::string you = mac.empty() ? text("launcher.network.address_made_up_on_first") : mac;
    if (!d.name.empty()) you += "   " + d.name;
    page_info(label("launcher.network.you"), you);
    page_info(label("launcher.network.group"), adhoc_group_line(d));
    ImGui::PushID("members");
    for (std::size_t i = 0; i < d.peers.size(); ++i) {
        const adhoc::PeerSummary& p = d.peers[i];
        ImGui::PushID(static_cast<int>(i));
        // A member without a name gets the general player label, since an empty label would leave
        // the row anonymous.
        labelled_info(p.name.empty() ? text("launcher.network.player") : p.name,
                      adhoc::format_mac(p.mac) + "   " +
                          (p.heard_ms ? "heard " + duration_text(*p.heard_ms) + " ago"
                                      : text("launcher.network.not_heard_yet")),
                      "member");
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PushID("sockets");
    for (std::size_t i = 0; i < d.sockets.size(); ++i) {
        const adhoc::SocketSummary& s = d.sockets[i];
        std::string value = s.state;
        // The peer's address and port are added only when the socket has a peer; otherwise the
        // value is the state alone.
        if (s.has_peer)
            value += "   " + adhoc::format_mac(s.peer_mac) + " port " + std::to_string(s.peer_port);
        ImGui::PushID(static_cast<int>(i));
        labelled_info(s.kind + " " + std::to_string(s.port), value, "socket");
        ImGui::PopID();
    }
    ImGui::PopID();
    // Left out without open sockets, where it would only read "0 of 0 up".
    if (d.open_sockets != 0)
        page_info(
            label("launcher.network.relay_links"),
            std::to_string(d.linked_sockets) + " of " + std::to_string(d.open_sockets) + " up");
    page_info(label("launcher.network.per_second"), traffic_text(per_second(d)));
    page_info(label("launcher.network.since_start"), traffic_text(since_start(d)));
    page_info(label("launcher.network.problems"),
              std::to_string(d.dropped) + " datagrams dropped, " + std::to_string(d.timeouts) +
                  " calls timed out, " + std::to_string(d.reconnects) + " reconnections");

    page_section(label("launcher.network.troubleshooting"));
    // A reference to the shared switch: flipping a copy would not reach the overlay.
    bool& overlay = network_overlay_enabled();
    if (page_toggle(label("launcher.network.network_overlay"), overlay,
                    help("launcher.network.a_small_panel_over_the")))
        overlay = !overlay;
    const bool tracing = adhoc::Client::tracing();
    if (page_toggle(label("launcher.network.log_every_call_and_packet"), tracing,
                    help("launcher.network.the_same_as_prefix_trace")))
        adhoc::Client::set_tracing(!tracing);
    // Comes before the row that shows the message, so the result of a press appears in the same
    // frame.
    if (page_button(label("launcher.network.save_network_log"),
                    help("launcher.network.writes_the_recent_network_log"), ordinary_colour))
        save_log();
    if (!saved_log_message().empty())
        page_info(label("launcher.network.saved"), saved_log_message());
    // Enabled in every state but off, so a connection attempt that is still running can be
    // restarted too.
    if (page_button(label("launcher.network.reconnect_now"),
                    disabled_unless(d.state != adhoc::ServerState::off,
                                    "launcher.network.drop_the_server_connection_and"),
                    ordinary_colour))
        client.reconnect_now();
    // Needs a group or a pending join; a bare server connection does not enable it.
    if (page_button(label("launcher.network.disconnect"),
                    disabled_unless(d.group || d.joining, "launcher.network.leave_the_group_as_if"),
                    warning_colour))
        client.disconnect_now();
}

}  // namespace

// Returned by reference because save_log writes through it. The text outlives the page, so it is
// still there when the menu is opened again.
std::string& saved_log_message() {
    // Process-wide: where the user last saved the network log, shown until the next save.
    static std::string message;
    return message;
}

void network_page(MenuState& state) {
    page_section(label("launcher.network.lan_multiplayer"));
    page_info(label("launcher.network.host"), text("launcher.network.lan_host_help"));
    page_info(label("launcher.network.friends"), text("launcher.network.lan_join_help"));
    play_together_section();
    if (state.before_boot) {
        page_info(label("launcher.network.next_step"), text("launcher.network.lan_hall_help"));
        const adhoc::DiscoveryStatus discovery = adhoc::Discovery::get().status();
        // The status rows are not drawn before boot, so a listening problem would go unseen
        // without this row.
        if (!discovery.listen_error.empty())
            page_info(label("launcher.network.discovery"), discovery.listen_error);
    }
    settings_rows();
    if (!state.before_boot) status_rows();
    ImGui::Dummy({1, 0.5f * interface_frame().unit});
    if (page_button(label("launcher.network.restore_network_defaults"),
                    help("launcher.network.ad_hoc_play_off_and"), ordinary_colour)) {
        settings::Settings& s = settings::current();
        // A default-constructed Settings supplies the default values. Only the three settings
        // edited on this page are restored; the stored mac, for one, keeps its value.
        const settings::Settings defaults;
        restore_unless_overridden("network.adhoc", s.adhoc, defaults.adhoc);
        restore_unless_overridden("network.server", s.server, defaults.server);
        restore_unless_overridden("network.nickname", s.nickname, defaults.nickname);
        saved_and_applied();
    }
}

// Assigns a page, a drawing function and a session test into places the interface owns, so the
// menu shell can use them without including the network code. Running it again would only assign
// the same values.
void install_network_screens() {
    menu_pages()[kNetworkTab] = network_page;
    network_overlay_drawer() = draw_network_overlay;
    // The menu's pause rule follows "ui.menu_pause_multiplayer" while a session is going on.
    interface_host().adhoc_session_active = [] { return varnel::adhoc_session_active(); };
}

}  // namespace varnel::ui::network
