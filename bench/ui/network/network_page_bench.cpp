// One Network page frame over the game while this program hosts 16 players and hears 8 hosts,
// against an empty frame, on a headless Dear ImGui context inside a network namespace of the
// benchmark's own (hosting announces on the local network). The two calls the page makes every
// frame that reach the system, this machine's addresses and the discovery query, are measured
// alone too. Counters: medians in microseconds, and ratios that are the medians of the ratios
// within each repetition.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adhoc/discovery.h"
#include "adhoc/hosting.h"
#include "bench/paired_ratio.h"
#include "bench/ui/interface_bench_support.h"
#include "settings/settings.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/adhoc/test_peer.h"
#include "ui/interface_frame.h"
#include "ui/menu_shell.h"
#include "ui/network/network_page.h"

namespace {

namespace adhoc = varnel::adhoc;
namespace ui = varnel::ui;

using ui::bench::page_frame;

void network_page_frame(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("skrq-network-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("SKRQ_DATA_DIR", folder.c_str(), 1);
    if (const std::string why = discovery_test::enter_private_network(); !why.empty()) {
        state.SkipWithError(("no private network: " + why).c_str());
        return;
    }
    if (const std::string why = discovery_test::add_local_link("nb", "10.9.0.1/24", "10.9.0.2/24");
        !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    varnel::settings::current().host_port = 28000;
    if (!varnel::adhoc_host_start()) {
        state.SkipWithError(varnel::adhoc_host_error().c_str());
        return;
    }
    std::vector<std::unique_ptr<adhoc_test::Player>> players;
    for (int i = 0; i < 16; ++i) {
        players.push_back(std::make_unique<adhoc_test::Player>(28000, adhoc_test::mac_of(100 + i),
                                                               "Player " + std::to_string(i)));
        players.back()->join("HALL_00" + std::to_string(i % 4), 0);
    }
    adhoc::Discovery::get().start_listening();
    std::vector<std::unique_ptr<adhoc::Discovery>> hosts;
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(std::make_unique<adhoc::Discovery>());
        hosts.back()->start_announcing(static_cast<std::uint16_t>(30000 + i), [i] {
            adhoc::Announcement a;
            a.name = "Host " + std::to_string(i);
            a.product = "ULUS10000";
            a.players = 2;
            return a;
        });
    }
    // The page is measured with everyone in place: the wait is for that, however long it takes
    // on a busy machine (its bound only ends a broken run).
    if (!discovery_test::eventually([] {
            return adhoc::Discovery::get().hosts().size() >= 8 &&
                   varnel::adhoc_host_status().players.size() >= 16;
        })) {
        state.SkipWithError("the hosts and players did not all arrive");
        hosts.clear();
        players.clear();
        varnel::adhoc_host_stop();
        std::filesystem::remove_all(folder);
        return;
    }

    ui::bench::create_headless_context();
    ui::interface_frame().unit = 37;
    ui::MenuState menu;
    // Each repetition: an empty frame, a page frame, then the two calls, each share the median
    // of its time over the page frame's beside it.
    double empty = 0, page = 0, addresses = 0, query = 0;
    double page_ratio = 0, addresses_share = 0, query_share = 0;
    const auto timed = [](const std::function<void()>& work) {
        const double start = ui::bench::cpu_us();
        work();
        return ui::bench::cpu_us() - start;
    };
    for (auto _ : state) {
        const std::vector<std::string> recent = varnel::settings::current().recent;
        std::vector<double> empties, pages, address_times, queries;
        quorvex::bench::PairedRatios of_empty, address_shares, query_shares;
        for (int i = 0; i < 301; ++i) {
            empties.push_back(timed([] { page_frame([] {}); }));
            pages.push_back(timed([&] { page_frame([&] { ui::network::network_page(menu); }); }));
            address_times.push_back(
                timed([] { benchmark::DoNotOptimize(adhoc::local_addresses()); }));
            queries.push_back(timed([&] { adhoc::Discovery::get().query(recent); }));
            of_empty.add(pages.back(), empties.back());
            address_shares.add(address_times.back(), pages.back());
            query_shares.add(queries.back(), pages.back());
        }
        empty = ui::bench::median(empties);
        page = ui::bench::median(pages);
        addresses = ui::bench::median(address_times);
        query = ui::bench::median(queries);
        page_ratio = of_empty.median();
        addresses_share = address_shares.median();
        query_share = query_shares.median();
    }
    state.counters["empty_us"] = empty;
    state.counters["network_page_us"] = page;
    state.counters["network_page_ratio"] = page_ratio;
    state.counters["local_addresses_us"] = addresses;
    state.counters["local_addresses_share"] = addresses_share;
    state.counters["query_us"] = query;
    state.counters["query_share"] = query_share;
    state.counters["found_hosts"] = static_cast<double>(adhoc::Discovery::get().hosts().size());
    state.counters["hosted_players"] =
        static_cast<double>(varnel::adhoc_host_status().players.size());
    ImGui::DestroyContext();
    hosts.clear();
    players.clear();
    varnel::adhoc_host_stop();
    std::filesystem::remove_all(folder);
}
BENCHMARK(network_page_frame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
