// The texture-dump setting in "launcher.ini" and the environment it becomes at start, in
// process and through programs started with the start-up object linked in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "mods/texture_dump.h"
#include "tests/app/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::testing_support::ChildOptions;
using varnel::testing_support::ChildResult;
using varnel::testing_support::run_child;

// A file that cannot be opened gives an empty string, so a missing file shows up as a text
// mismatch and not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the data folder at a fresh folder and restores the dump variables afterwards.
class TextureDumpTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of one test, to clear what the case before left in the
    // environment.
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data_.path().c_str(), 1);
        for (const char* name : {"SKRQ_TEXTURE_DUMP", "SKRQ_TEXTURE_PACK"}) ::unsetenv(name);
    }
    // The environment belongs to the whole process, so a variable left set here would reach the
    // next test.
    void TearDown() override {
        for (const char* name : {"SKRQ_DATA_DIR", "SKRQ_TEXTURE_DUMP", "SKRQ_TEXTURE_PACK"})
            ::unsetenv(name);
    }
    fs::path ini() const { return data_ / "launcher.ini"; }

    // gtest builds a new fixture for each test, so each starts with its own folder. It is a member
    // because SetUp already needs its path.
    skrq_test::TempFolder data_{"skrq-texdump"};
};

TEST_F(TextureDumpTest, ReadsOnlyTheExactLinesAndTheLastWins) {
    struct Case {
        const char* text;
        bool on;
    };
    // Spaces around the key or the value and another letter case make a line count as nothing.
    // "texture_dump=yes" is no exact line either, so the "texture_dump=1" before it still holds.
    // Carriage returns and a missing final newline do no harm.
    const Case cases[] = {
        {"", false},
        {"texture_dump=1\n", true},
        {"texture_dump=1\r\n", true},
        {"texture_dump=1\nother=2\ntexture_dump=0\n", false},
        {"texture_dump=0\ntexture_dump=1", true},
        {"texture_dump = 1\n", false},
        {"texture_dump= 1\n", false},
        {" texture_dump=1\n", false},
        {"texture_dump=1\ntexture_dump=yes\n", true},
        {"TEXTURE_DUMP=1\n", false},
    };
    // Checked before the loop, because the first case creates the file.
    EXPECT_FALSE(varnel::tq::texture_dump_setting()) << "missing file";
    for (const Case& c : cases) {
        data_.write("launcher.ini", c.text);
        EXPECT_EQ(varnel::tq::texture_dump_setting(), c.on) << c.text;
    }
}

TEST_F(TextureDumpTest, WritingKeepsOtherLinesInOrderAndPutsTheSettingLast) {
    struct Case {
        const char* before;  // nullptr: no file
        bool on;
        const char* after;
    };
    // In the second case both old settings go, wherever they stood, and a, b and c keep their
    // order before the one new line. "texture_dump = 1" stays in the third, as it does not begin
    // with "texture_dump=", while "a=1" loses its carriage return. In the fourth the bare
    // "texture_dump=" is dropped and "z=9" gains the newline it lacked.
    const Case cases[] = {
        {nullptr, true, "texture_dump=1\n"},
        {"a=1\ntexture_dump=1\nb=2\ntexture_dump=0\nc=3\n", true,
         "a=1\nb=2\nc=3\ntexture_dump=1\n"},
        {"a=1\r\ntexture_dump = 1\n", false, "a=1\ntexture_dump = 1\ntexture_dump=0\n"},
        {"texture_dump=\nz=9", false, "z=9\ntexture_dump=0\n"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // The file from the case before must go, or the nullptr case would not start without one.
        // The error code keeps a failed removal from throwing.
        fs::remove(ini(), ignored);
        if (c.before != nullptr) data_.write("launcher.ini", c.before);
        ASSERT_TRUE(varnel::tq::set_texture_dump_setting(c.on));
        EXPECT_EQ(read_file(ini()), c.after) << (c.before ? c.before : "(none)");
        EXPECT_EQ(varnel::tq::texture_dump_setting(), c.on);
        // A successful write leaves no temporary file beside the real one.
        EXPECT_FALSE(fs::exists(data_ / "launcher.ini.tmp"));
    }
}

TEST_F(TextureDumpTest, WriteFailsWithoutTouchingWhatItCannotRead) {
    // Something that exists but cannot be read as lines stays as it is.
    fs::create_directory(ini());
    // The file inside shows whether the folder's contents outlive the failed write.
    data_.write("launcher.ini/keep", "x");
    EXPECT_FALSE(varnel::tq::set_texture_dump_setting(true));
    EXPECT_EQ(read_file(ini() / "keep"), "x");
    // A folder in the file's place reads as off, like a missing file.
    EXPECT_FALSE(varnel::tq::texture_dump_setting());

    // The data folder is not created.
    ::setenv("SKRQ_DATA_DIR", (data_ / "missing").c_str(), 1);
    EXPECT_FALSE(varnel::tq::set_texture_dump_setting(true));
    EXPECT_FALSE(fs::exists(data_ / "missing"));
}

TEST_F(TextureDumpTest, AppliesTheSettingAsTheEnvironment) {
    struct Case {
        const char* setting;
        std::optional<std::string> dump_before;
        std::optional<std::string> pack_before;
        bool on;
        std::optional<std::string> dump_after;  // "<folder>": the data folder's TextureDump
        std::optional<std::string> pack_after;
    };
    // An empty dump variable counts as unset and is replaced by the folder, but an empty pack
    // variable counts as set and stays empty. A value that is already there wins over the default
    // in both, so "/elsewhere/dump" and "packs" come through unchanged.
    const Case cases[] = {
        {"texture_dump=0\n", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
        {"texture_dump=1\n", std::nullopt, std::nullopt, true, "<folder>", "0"},
        {"texture_dump=1\n", "", std::nullopt, true, "<folder>", "0"},
        {"texture_dump=1\n", "/elsewhere/dump", std::nullopt, true, "/elsewhere/dump", "0"},
        {"texture_dump=1\n", std::nullopt, "", true, "<folder>", ""},
        {"texture_dump=1\n", std::nullopt, "packs", true, "<folder>", "packs"},
    };
    const std::string folder = (data_ / "TextureDump").string();
    for (const Case& c : cases) {
        // apply_texture_dump changes the real environment, so both variables are cleared before
        // this case sets its own. Without this, the second case's folder and "0" would look like
        // values given by the user in the third.
        SetUp();
        std::error_code ignored;
        // A folder made by an earlier case would break the "/elsewhere/dump" case, which expects
        // that none is created.
        fs::remove_all(data_ / "TextureDump", ignored);
        data_.write("launcher.ini", c.setting);
        if (c.dump_before) ::setenv("SKRQ_TEXTURE_DUMP", c.dump_before->c_str(), 1);
        if (c.pack_before) ::setenv("SKRQ_TEXTURE_PACK", c.pack_before->c_str(), 1);
        ::testing::internal::CaptureStdout();
        const bool on = varnel::tq::apply_texture_dump();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(on, c.on) << c.setting;
        // Keeps unset apart from empty, which the cases treat differently.
        auto value = [](const char* name) -> std::optional<std::string> {
            const char* text = std::getenv(name);
            if (text == nullptr) return std::nullopt;
            return std::string(text);
        };
        // The real path is known only at run time, so the table holds a marker that is swapped
        // here. An empty optional never equals the marker and passes through as unset.
        const std::optional<std::string> dump =
            c.dump_after == "<folder>" ? std::optional<std::string>(folder) : c.dump_after;
        EXPECT_EQ(value("SKRQ_TEXTURE_DUMP"), dump);
        EXPECT_EQ(value("SKRQ_TEXTURE_PACK"), c.pack_after);
        if (c.on) {
            // Each case that is on has a dump_after, so dump holds a value here. The wording is
            // the same even where the pack variable kept its own value.
            EXPECT_EQ(out, "[texdump] on: dumping to " + *dump + "; texture mod skipped\n");
            // Only the folder of its own choosing is created.
            EXPECT_EQ(fs::is_directory(folder), c.dump_after == "<folder>");
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// The child must start without either texture variable: one inherited from the shell that runs the
// tests would take the place of the defaults expected below.
ChildOptions child_options(const fs::path& data) {
    ChildOptions options;
    options.environment["SKRQ_DATA_DIR"] = data.string();
    options.environment["SKRQ_GAME_LOG"] = "0";
    options.environment["SKRQ_TEXTURE_DUMP"] = std::nullopt;
    options.environment["SKRQ_TEXTURE_PACK"] = std::nullopt;
    return options;
}

TEST(TextureDumpStart, AFreshProgramDumpsIntoTheDataFolderWithPacksOff) {
    skrq_test::TempFolder data("skrq-texdump-run");
    data.write("launcher.ini", "texture_dump=1\n");
    const std::string folder = (data / "TextureDump").string();

    // The message is searched for and not compared whole, because the program may print other text
    // of its own.
    const ChildResult program = run_child(SKRQ_PROGRAM, {"--help"}, child_options(data.path()));
    EXPECT_EQ(program.exit_code, 0) << program.err;
    EXPECT_NE(program.out.find("[texdump] on: dumping to " + folder + "; texture mod skipped\n"),
              std::string::npos)
        << program.out;
    EXPECT_TRUE(fs::is_directory(folder));

    // The first run has already made the folder, so this one also shows that an existing folder is
    // accepted. Here the whole output is compared: the start-up message must come before the two
    // lines that main prints, which proves the variables were set before main.
    const ChildResult child = run_child(TEXTURE_DUMP_CHILD, {}, child_options(data.path()));
    EXPECT_EQ(child.out, "[texdump] on: dumping to " + folder +
                             "; texture mod skipped\nSKRQ_TEXTURE_DUMP=" + folder +
                             "\nSKRQ_TEXTURE_PACK=0\n");
}

TEST(TextureDumpStart, AFileInTheFolderPlaceLeavesDumpingOff) {
    skrq_test::TempFolder data("skrq-texdump-run");
    data.write("launcher.ini", "texture_dump=1\n");
    // A plain file under that name makes it impossible to create the folder.
    data.write("TextureDump", "not a folder");
    const ChildResult child = run_child(TEXTURE_DUMP_CHILD, {}, child_options(data.path()));
    EXPECT_EQ(child.exit_code, 0);
    // rfind from position 0 matches only at the start, so the text must begin with this message.
    // What follows the colon, the reason, is left open.
    EXPECT_EQ(
        child.err.rfind("[texdump] cannot create " + (data / "TextureDump").string() + ": ", 0), 0u)
        << child.err;
    // The pack variable is not set to "0" either: when dumping cannot start, the environment stays
    // as it was. The exit code of 0 shows that the program still runs on.
    EXPECT_EQ(child.out, "SKRQ_TEXTURE_DUMP unset\nSKRQ_TEXTURE_PACK unset\n");
}

}  // namespace
