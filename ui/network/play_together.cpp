/*
 * Draws the section anew each frame from live state: the host's status from the ad hoc hosting
 * functions, the found sessions from the discovery service and the recent addresses from the
 * settings. A click acts through calls such as adhoc_host_start, adhoc_host_stop and adhoc_join,
 * and the rows pick up the result when they next ask. Only the copied address, the typed address
 * and a short-lived list of local addresses are kept here between frames. Labels are looked up by
 * text id.
 */
#include "ui/network/play_together.h"

#include <SDL_clipboard.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/discovery.h"
#include "adhoc/hosting.h"
#include "adhoc/wire.h"
#include "platform/numbers.h"
#include "settings/settings.h"
#include "ui/network/adhoc_status.h"
#include "ui/network/labelled_rows.h"
#include "ui/settings_rows.h"
#include "uibase/text/host_text.h"

namespace varnel::ui::network {
namespace {

std::string text(const char* id) { return host_text::get(id); }

RowOptions help(const char* id) {
    RowOptions options;
    options.help = text(id);
    return options;
}

// The client is on line with the server it was started with, as joined: the resolved address
// in the snapshot always carries a port, a found host's join address only off the default one.
bool joined(const std::string& address) {
    // While this program hosts, no address counts as joined, whatever its own client is connected
    // to.
    if (adhoc_hosting()) return false;
    const adhoc::Diagnostics d = adhoc::Client::get().diagnostics();
    // The comparison is of exact text, so the same server written another way, for example with
    // its port added, does not count as joined.
    return d.state == adhoc::ServerState::online && d.server == address;
}

// Asking the system for its interfaces costs about a third of a page frame: once a second is
// enough for a list that changes when a cable or a VPN does.
const std::vector<adhoc::LocalAddress>& cached_local_addresses() {
    static std::vector<adhoc::LocalAddress> addresses;
    static std::optional<std::chrono::steady_clock::time_point> taken;
    const auto now = std::chrono::steady_clock::now();
    // The empty optional makes the first call fill the list at once. A list taken at 10.0 s is
    // still returned at 10.9 s and is read again from 11.0 s on.
    if (!taken || now - *taken >= std::chrono::seconds(1)) {
        addresses = adhoc::local_addresses();
        taken = now;
    }
    return addresses;
}

// Gives a text id, not the text itself: callers pass it through text().
const char* join_label(const std::string& address) {
    return joined(address) ? "launcher.network.joined" : "launcher.network.join";
}

// Works on one snapshot of the server's status, so the player count and the player rows agree
// within a frame.
void hosting_block() {
    const adhoc::ServerStatus status = adhoc_host_status();
    const std::string suffix = status.port == adhoc::default_matchmaking_port
                                   ? std::string()
                                   : ":" + std::to_string(status.port);
    const std::string connected[] = {players_text(status.players.size())};
    page_info(host_text::cstr("launcher.network.hosting"),
              host_text::format("launcher.network.hosting_connected", connected));
    const std::vector<adhoc::LocalAddress> addresses = cached_local_addresses();
    if (addresses.empty())
        page_info(host_text::cstr("launcher.network.your_addresses"),
                  text("launcher.network.no_network_is_connected"));
    const RowOptions copy_help = help("launcher.network.copies_this_address_players_on");
    for (const adhoc::LocalAddress& a : addresses) {
        const std::string shown =
            a.address + suffix + "   " + a.kind + " (" + a.interface_name + ")";
        if (labelled_button(shown, "address " + a.address, copy_help, ordinary_colour)) {
            // Only the address and port are copied; the kind and interface name on the button
            // would not work as an address to join. The row after the loop then shows the new
            // value in this same frame.
            copied_address() = a.address + suffix;
            SDL_SetClipboardText(copied_address().c_str());
        }
    }
    if (!copied_address().empty())
        page_info(host_text::cstr("launcher.network.copied"), copied_address());
    ImGui::PushID("hosted players");
    for (std::size_t i = 0; i < status.players.size(); ++i) {
        const adhoc::ServerPlayer& player = status.players[i];
        // The index as ImGui id keeps the rows of two players with the same name apart.
        ImGui::PushID(static_cast<int>(i));
        labelled_info(player.name,
                      player.address + "   " + hall_text(player.group ? &*player.group : nullptr),
                      "player");
        ImGui::PopID();
    }
    ImGui::PopID();
    if (labelled_button(text("launcher.network.stop_hosting"), "hosting",
                        help("launcher.network.stops_the_server_everyone_in"), warning_colour)) {
        // The hosted block is still drawn to its end in this frame; the choice between it and the
        // host button is made again in the next one.
        adhoc_host_stop();
        copied_address().clear();
    }
}

// Drawn only while nothing is hosted. The error row stays for as long as adhoc_host_error()
// returns a text.
void host_button() {
    copied_address().clear();  // hosting stopped, whichever way
    if (labelled_button(text("launcher.network.host_a_session"), "hosting",
                        help("launcher.network.runs_a_server_in_this"), ordinary_colour))
        adhoc_host_start();  // a failure shows in the row below
    const std::string error = adhoc_host_error();
    if (!error.empty()) page_info(host_text::cstr("launcher.network.cannot_host"), error);
}

void join_block() {
    page_section(host_text::cstr("launcher.network.join_a_session"));
    adhoc::Discovery& discovery = adhoc::Discovery::get();
    discovery.start_listening();
    // A copy, so the loop over it below stays valid even if a click changes the list in the
    // settings.
    const std::vector<std::string> recent = settings::current().recent;
    discovery.query(recent);
    const std::vector<adhoc::FoundHost> hosts = discovery.hosts();
    std::vector<std::string> host_addresses;
    const RowOptions found_help = help("launcher.network.a_session_hosted_on_this");
    for (const adhoc::FoundHost& host : hosts) {
        const std::string address = host.join_address();
        host_addresses.push_back(address);
        const std::string shown = text(join_label(address)) + " " + host.name + "   " + address +
                                  ", " + players_text(host.players);
        if (labelled_button(shown, "found " + std::to_string(host.instance), found_help,
                            ordinary_colour))
            adhoc_join(address);
    }
    if (hosts.empty())
        page_info(host_text::cstr("launcher.network.on_this_network"),
                  text("launcher.network.looking_for_hosted_sessions"));
    const RowOptions address_help = help("launcher.network.the_hosts_address_for_a");
    std::string& typed = join_address_text();
    if (text_row("join_address", host_text::cstr("launcher.network.address"), typed, 100, true,
                 address_character, address_help) &&
        !typed.empty()) {
        // `typed` refers to the stored field text, so it is copied before the field is emptied;
        // joining with `typed` after the clear would pass an empty address.
        const std::string address = typed;
        typed.clear();
        adhoc_join(address);
    }
    const RowOptions recent_help = help("launcher.network.a_session_you_joined_before");
    for (const std::string& entry : recent) {
        bool found = false;
        for (const std::string& address : host_addresses) found = found || address == entry;
        if (found) continue;
        const std::string shown =
            text(join_label(entry)) + " " + entry + "   " + text("launcher.network.recent");
        if (labelled_button(shown, "recent " + entry, recent_help, ordinary_colour))
            adhoc_join(entry);
    }
}

}  // namespace

// A null pointer means the player has no group. A name that does not have the hall form is
// returned unchanged.
std::string hall_text(const std::string* group) {
    if (group == nullptr) return text("launcher.network.not_in_a_hall");
    const std::string& name = *group;
    const std::size_t n = hall_prefix.size();
    // The name must be the five-character prefix and exactly three more: "HALL_004" goes on,
    // "HALL_04" is returned as it is.
    if (name.size() != n + 3 || name.compare(0, n, hall_prefix) != 0) return name;
    const std::optional<std::uint64_t> number =
        platform::parse_unsigned(std::string_view(name).substr(n));
    if (!number) return name;
    char buffer[32];
    // Halls are counted from 0 in the name and from 1 on screen: "004" parses to 4 and shows "Hall
    // 05". Three digits give at most "Hall 1000", which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "Hall %02d", static_cast<int>(*number) + 1);
    return buffer;
}

std::string& copied_address() {
    // Process-wide: the address the user copied, shown until hosting stops.
    static std::string address;
    return address;
}

std::string& join_address_text() {
    // Process-wide: what the user typed to join, kept while the page comes and goes.
    static std::string typed;
    return typed;
}

// Joining is offered while hosting too. Hosting is asked once per frame, so a click on the host or
// stop button changes the block from the next frame.
void play_together_section() {
    page_section(host_text::cstr("launcher.network.play_together"));
    if (adhoc_hosting())
        hosting_block();
    else
        host_button();
    join_block();
}

}  // namespace varnel::ui::network
