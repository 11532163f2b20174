// The per-user local application-data folder and the launcher's log folder under it.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// An absent value removes the variable, which is a different state from setting it to an empty
// text; an existing value is overwritten.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEST(Paths, LocalApplicationData) {
    struct Case {
        std::optional<std::string> data_home, home;
        std::string expected;
    };
    // With neither variable present there is no folder to name, and the log folder is empty too,
    // not "/Emberlight/logs" at the root.
    for (const Case& c :
         {Case{"/x/data", "/home/u", "/x/data"}, Case{"", "/home/u", "/home/u/.local/share"},
          Case{std::nullopt, "/home/u", "/home/u/.local/share"},
          Case{std::nullopt, std::nullopt, ""}, Case{"", "", ""}}) {
        // Both variables are written for each case, so nothing carries over from the case before
        // or from the user's environment.
        set_or_unset("XDG_DATA_HOME", c.data_home);
        set_or_unset("HOME", c.home);
        EXPECT_EQ(varnel::platform::local_app_data_directory().string(), c.expected);
        EXPECT_EQ(varnel::platform::launcher_log_directory().string(),
                  c.expected.empty() ? "" : c.expected + "/Emberlight/logs");
    }
}

}  // namespace
