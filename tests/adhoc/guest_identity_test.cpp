// The player's network identity: the MAC settled from "network.mac" or made and saved, and the
// player name with its fallbacks, also read from another thread while the main thread changes
// it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "adhoc/wire.h"
#include "own_data_folder.h"
#include "settings/settings.h"

namespace {

namespace adhoc = varnel::adhoc;
using varnel::adhoc_guest::forget_local_mac;
using varnel::adhoc_guest::local_mac;

std::string settings_file_text() {
    std::ifstream in(varnel::settings::store().directory() / "settings.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool generated_shape(const adhoc::Mac& mac) { return (mac[0] & 3) == 2 && mac[1] != 0; }

TEST(AdhocIdentityTest, ReadableMacIsKeptAndOthersAreReplacedAndSaved) {
    std::filesystem::create_directories(varnel::settings::store().directory());
    varnel::settings::Settings& user = varnel::settings::current();
    user.mac = "02:11:22:33:44:55";
    forget_local_mac();
    EXPECT_EQ(adhoc::format_mac(local_mac()), "02:11:22:33:44:55");
    user.mac = " 0x2:11:22:33:44:55 trailing";  // blanks, a 0x prefix and text after the sixth
    forget_local_mac();
    EXPECT_EQ(adhoc::format_mac(local_mac()), "02:11:22:33:44:55");

    for (const char* bad : {"03:11:22:33:44:55", "02:11:22:33:44", "02:11:22:33:44:100", "zz"}) {
        user.mac = bad;
        forget_local_mac();
        const adhoc::Mac mac = local_mac();
        EXPECT_TRUE(generated_shape(mac)) << bad << " -> " << adhoc::format_mac(mac);
        EXPECT_EQ(user.mac, adhoc::format_mac(mac)) << bad;
        EXPECT_NE(settings_file_text().find("network.mac=" + adhoc::format_mac(mac)),
                  std::string::npos)
            << bad;
        EXPECT_EQ(&local_mac(), &local_mac());  // settled for the process
        EXPECT_EQ(local_mac(), mac);
    }
}

TEST(AdhocIdentityTest, GeneratedMacsKeepTheirShape) {
    varnel::settings::current().mac = "";
    for (int i = 0; i < 200; ++i) {
        forget_local_mac();
        ASSERT_TRUE(generated_shape(local_mac())) << adhoc::format_mac(local_mac());
    }
}

TEST(AdhocIdentityTest, NameFallsBackAndIsCutTo127Bytes) {
    varnel::settings::Settings& user = varnel::settings::current();
    user.nickname = "";
    user.name = "";
    EXPECT_FALSE(varnel::adhoc_player_name().empty());  // the display name
    user.name = "Prompted";
    EXPECT_EQ(varnel::adhoc_player_name(), "Prompted");
    user.nickname = std::string(200, 'n');
    EXPECT_EQ(varnel::adhoc_player_name(), std::string(127, 'n'));
}

// Run under ThreadSanitizer: the other thread reads the copy under its lock, never the store.
TEST(AdhocIdentityTest, NameReadOnAnotherThreadWhileTheMainThreadChangesIt) {
    varnel::settings::Settings& user = varnel::settings::current();
    user.nickname = "first";
    varnel::adhoc_player_name();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            const std::string name = varnel::adhoc_player_name();
            EXPECT_TRUE(name.rfind("first", 0) == 0 || name.rfind("name", 0) == 0) << name;
            ++reads;
        }
    });
    for (int i = 0; i < 2000 || reads < 10; ++i) {
        user.nickname = "name" + std::to_string(i);
        varnel::adhoc_player_name();
    }
    done = true;
    reader.join();
}

}  // namespace
