// "launcher.ini": single lines read and written from the file on every call.

#include "settings/launcher_ini.h"

#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include "tests/settings/support.h"

namespace varnel::tq::launcher_ini {
namespace {

namespace fs = std::filesystem;
using settings_test::read_file;

class LauncherIni : public settings_test::DataFolderTest {
protected:
    void write(std::string_view text) const { data.write("launcher.ini", text); }
};

TEST_F(LauncherIni, PathIsInTheDataFolder) { EXPECT_EQ(path(), data / "launcher.ini"); }

TEST_F(LauncherIni, Reads) {
    struct Case {
        const char* file;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"a=1\na=1\na=2\n", "a", "2"},         {"a=\n", "a", ""},
        {"ab=1\n", "a", std::nullopt},         {"a=x\r\n", "a", "x"},
        {"a= spaced \n", "a", " spaced "},     {" a=1\n", "a", std::nullopt},
        {"A=1\n", "a", std::nullopt},          {"a=b=c", "a", "b=c"},
        {"# a=1\nother\n", "a", std::nullopt},
    };
    for (const Case& c : cases) {
        write(c.file);
        EXPECT_EQ(get(c.key), c.value) << c.file;
    }
    fs::remove(data / "launcher.ini");
    EXPECT_EQ(get("a"), std::nullopt);
}

TEST_F(LauncherIni, SetKeepsOtherLinesAndPutsTheKeyLast) {
    write("a=1\n# note\na=1\nab=5\r\na=2\n");
    EXPECT_TRUE(set("a", "3"));
    EXPECT_EQ(read_file(data / "launcher.ini"), "# note\nab=5\na=3\n");
    EXPECT_EQ(get("a"), "3");
    EXPECT_FALSE(fs::exists(settings_test::own_part(data / "launcher.ini")));
}

TEST_F(LauncherIni, SetCreatesTheFileButNotTheFolder) {
    EXPECT_TRUE(set("update_dismissed", "1.2.0"));
    EXPECT_EQ(read_file(data / "launcher.ini"), "update_dismissed=1.2.0\n");
    ::setenv("SKRQ_DATA_DIR", (data / "missing").c_str(), 1);
    EXPECT_FALSE(set("a", "1"));
    EXPECT_FALSE(fs::exists(data / "missing"));
}

// A line end in a key or a value would write a second line, and so another key.
TEST_F(LauncherIni, LineEndsAreRefused) {
    write("keep=1\n");
    for (auto [key, value] :
         {std::pair{"a", "1\nupdate_dismissed=9"}, std::pair{"a", "1\r"}, std::pair{"a\nb", "1"}}) {
        EXPECT_FALSE(set(key, value)) << key << "=" << value;
    }
    EXPECT_EQ(read_file(data / "launcher.ini"), "keep=1\n");
    EXPECT_EQ(get("update_dismissed"), std::nullopt);
}

// A line longer than a reader takes is ignored with a short message and left out of a rewrite; a
// value that would make one is not written.
TEST_F(LauncherIni, OverLongLinesAreRefused) {
    const std::string huge(varnel::install::longest_ini_line,
                           'x');  // with "big=": one byte too long
    write("a= kept \nbig=" + huge + "\nb=2\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(get("a"), " kept ");
    EXPECT_EQ(get("big"), std::nullopt);
    EXPECT_EQ(get("b"), "2");
    const std::string message = testing::internal::GetCapturedStderr();
    const std::string line =
        "[settings] launcher.ini: line 2 is longer than 65536 bytes; it is ignored\n";
    EXPECT_EQ(message, line + line + line);  // one for each read of the file
    testing::internal::CaptureStderr();
    EXPECT_TRUE(set("b", "3"));
    EXPECT_FALSE(set("big", huge));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(data / "launcher.ini"), "a= kept \nb=3\n");
}

// The old file stays whole when the new one cannot be written.
TEST_F(LauncherIni, FailedWriteKeepsTheOldFile) {
    write("a=1\n");
    fs::create_directory(settings_test::own_part(data / "launcher.ini"));
    EXPECT_FALSE(set("a", "2"));
    EXPECT_EQ(read_file(data / "launcher.ini"), "a=1\n");
}

}  // namespace
}  // namespace varnel::tq::launcher_ini
