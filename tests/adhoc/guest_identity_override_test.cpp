// An unreadable "network.mac" from the environment: a fresh MAC every start, and the file keeps
// its own value.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "adhoc/guest_state.h"
#include "adhoc/wire.h"
#include "settings/settings.h"

namespace {

// The environment must already set SKRQ_ADHOC_MAC to "zz" when this runs; the test only checks
// that, it does not set it.
TEST(AdhocIdentityOverrideTest, UnreadableOverrideGivesANewMacEachStartAndIsNeverSaved) {
    const char* folder = std::getenv("SKRQ_DATA_DIR");
    ASSERT_NE(folder, nullptr);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = std::filesystem::path(folder) / "settings.ini";
    { std::ofstream(file) << "network.mac=02:00:00:00:00:09\n"; }
    const auto text = [&file] {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    // Taken after the write above, so the last check compares the whole file, not just the one
    // key.
    const std::string before = text();

    EXPECT_EQ(varnel::settings::overridden_by("network.mac"), "SKRQ_ADHOC_MAC");
    EXPECT_EQ(varnel::settings::current().mac, "zz");
    std::set<std::string> seen;
    for (int start = 0; start < 5; ++start) {
        // Dropping the settled MAC makes each pass act as a new process start.
        varnel::adhoc_guest::forget_local_mac();
        const varnel::adhoc::Mac mac = varnel::adhoc_guest::local_mac();
        // Bit 0 clear means unicast and bit 1 set means locally administered: 0x02 and 0x06 pass,
        // 0x03 does not.
        EXPECT_EQ(mac[0] & 3, 2);
        seen.insert(varnel::adhoc::format_mac(mac));
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(varnel::settings::current().mac, "zz");
    EXPECT_EQ(text(), before);
}

}  // namespace
