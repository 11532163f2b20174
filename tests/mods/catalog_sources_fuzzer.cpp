// The saved index list over arbitrary bytes: never more than 32 sources, the built-in one first,
// no index twice.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "mods/catalog.h"
#include "mods/online_hosts.h"

// Writes each input to a list file, loads it as the saved sources and traps if the result breaks
// the list's rules. The hosts and the path are set once, and the process id in the name keeps
// parallel runs from overwriting each other's file. A load error is no failure here, so its text
// goes unread.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path list = [] {
        varnel::tq::online::Endpoints hosts;
        hosts.web_host = "web.test";
        hosts.raw_host = "raw.test";
        varnel::tq::online::set_endpoints(hosts);
        return std::filesystem::temp_directory_path() /
               ("skrq-sources-fuzz-" + std::to_string(getpid()) + ".txt");
    }();
    {
        // The inner block closes the stream, so the bytes are in the file before load_sources
        // reads it.
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    auto sources = varnel::tq::catalog::load_sources(list, error);
    std::set<std::string> seen;
    if (sources.empty() || sources.size() > 32 ||
        sources.front().name != "Emberlight Official Mod Page")
        __builtin_trap();
    for (const auto& source : sources)
        if (!seen.insert(source.index_url).second) __builtin_trap();
    std::filesystem::remove(list);
    return 0;
}
