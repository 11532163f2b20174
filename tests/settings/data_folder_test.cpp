// The data folder, the "settings.ini" reader and writer, and the setup's installation record.

#include "settings/data_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/settings/support.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;
using settings_test::read_file;

// Writes and reads "settings.ini" in a temporary data folder and compares whole files, so that
// header, order and quoting are all pinned down. The low-level reader and writer come first,
// including what they refuse and what a failed write leaves behind. On top of them come the lookup
// of the data folder, the setup's disc image setting and the search for an installation. The last
// test lets several threads save to the same folder, which works only if the writers exclude each
// other around their shared temporary file.
class DataFolder : public settings_test::DataFolderTest {};

// The writer puts these two lines at the top of the file, and the reader skips them as comments.
const std::string header =
    "# Written by Emberlight: the installer and the in-game menu (Esc, or L3+R3 on a gamepad).\n"
    "# disc_image: the disc image to play from; a relative path is inside this directory.\n";

TEST_F(DataFolder, ReaderRules) {
    struct Case {
        const char* text;
        SettingsMap expected;
    };
    // A line is split at its first equals sign, so "a=b=c" gives "b=c", and blanks around key and
    // value are dropped. A line without a key is skipped, but an empty value is kept. "#" starts a
    // comment only as the first character after blanks. Of two equal keys the later wins, upper
    // and lower case differ, and the last line needs no line break.
    const Case cases[] = {
        {"  key  =  value  \n", {{"key", "value"}}},
        {"\tkey\t=\tvalue\t\r\n", {{"key", "value"}}},
        {"=value\n", {}},
        {"  = value\n", {}},
        {"a=b=c\n", {{"a", "b=c"}}},
        {"   # a=1\n#b=2\n", {}},
        {"a#=1\n", {{"a#", "1"}}},
        {"no equals here\n\n\n", {}},
        {"a=\n", {{"a", ""}}},
        {"a=1\nb=2\na=3", {{"a", "3"}, {"b", "2"}}},
        {"Key=1\nkey=2\n", {{"Key", "1"}, {"key", "2"}}},
        {"a=\"quoted\"\n", {{"a", "\"quoted\""}}},
        {"name=J\xC3\xB6rg \xE2\x9C\x93 \xF0\x9F\x8E\xAE\n",
         {{"name", "J\xC3\xB6rg \xE2\x9C\x93 \xF0\x9F\x8E\xAE"}}},
    };
    for (const Case& c : cases) {
        write_settings(c.text);
        EXPECT_EQ(read_settings_file(data.path()), c.expected) << c.text;
    }
    fs::remove(settings_file());
    // A missing file, like a missing folder, reads as no settings and is not an error.
    EXPECT_TRUE(read_settings_file(data.path()).empty());
    EXPECT_TRUE(read_settings_file(data / "missing").empty());
}

TEST_F(DataFolder, WriterHeaderOrderAndNoTemporaryLeft) {
    const fs::path folder = data / "new" / "deeper";
    // Both folder levels are missing and get created. The entries are given out of order and come
    // out sorted by key.
    write_settings_file(
        folder, {{"input.aim_speed", "90.00"}, {"disc_image", "disc.iso"}, {"audio.mute", "0"}});
    EXPECT_EQ(read_file(folder / "settings.ini"),
              header + "audio.mute=0\ndisc_image=disc.iso\ninput.aim_speed=90.00\n");
    // The text goes to a temporary name first and is then moved over the real one, so that name
    // must be free again.
    EXPECT_FALSE(fs::exists(settings_test::own_part(folder / "settings.ini")));
}

// No key or value can add a line of its own to the file.
TEST_F(DataFolder, WriterKeepsEveryEntryOnItsLine) {
    // A value is cut at its first line break: "2\r\nd=3" is stored as 2. A key containing one
    // loses its whole entry, since a shortened key would set something else.
    write_settings_file(data.path(), {{"a", "1\nvideo.fullscreen=1"},
                                      {"b\nvideo.fullscreen", "1"},
                                      {"c", "2\r\nd=3"},
                                      {"e", "fine"}});
    EXPECT_EQ(read_file(settings_file()), header + "a=1\nc=2\ne=fine\n");
    EXPECT_EQ(read_settings_file(data.path()),
              (SettingsMap{{"a", "1"}, {"c", "2"}, {"e", "fine"}}));
}

// Blanks at either end of a value survive a write and a read; every other value is written as it
// stands, as older files hold it.
TEST_F(DataFolder, ValuesKeepTheirBlanks) {
    struct Case {
        std::string value;
        std::string line;  // as the file holds it
    };
    // Quotes are added when a blank at either end would be stripped on reading. They are also
    // added when the value already looks like such a quoted one: written bare, the value \" x \"
    // would be read back without its quotes. \"quoted\" has no blank next to its quotes, so the
    // reader leaves it alone and it needs no extra pair.
    const Case cases[] = {
        {"My Pack ", "\"My Pack \""},
        {" lead", "\" lead\""},
        {"\tboth\t", "\"\tboth\t\""},
        {"  ", "\"  \""},
        {"in side", "in side"},
        {"\"quoted\"", "\"quoted\""},
        {"\" x \"", "\"\" x \"\""},
        {"\"\" y \"\"", "\"\"\" y \"\"\""},
        {"\"", "\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        write_settings_file(data.path(), {{"k", c.value}});
        EXPECT_EQ(read_file(settings_file()), header + "k=" + c.line + "\n") << c.value;
        // Checked apart from the line itself: the quoting is right only if the reader undoes
        // exactly what the writer added.
        EXPECT_EQ(read_settings_file(data.path()), (SettingsMap{{"k", c.value}})) << c.value;
    }
}

// A line longer than a reader takes is refused whole with a short message, and the lines around
// it still count; the writer never writes one.
TEST_F(DataFolder, OverLongLinesAreRefused) {
    // One byte more than the limit in the value alone, so the line is too long whatever its key.
    const std::string huge(longest_ini_line + 1, 'x');
    write_settings("a=1\ntexture=" + huge + "\nb=2\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_settings_file(data.path()), (SettingsMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[settings] settings.ini: line 2 is longer than 65536 bytes; it is ignored\n");

    // Two bytes for "k=" and 65534 for the value make exactly 65536, which is still accepted.
    const std::string longest(longest_ini_line - 2, 'y');  // "k=" and the value: just fits
    write_settings("k=" + longest + "\n");
    EXPECT_EQ(read_settings_file(data.path()), (SettingsMap{{"k", longest}}));

    testing::internal::CaptureStderr();
    // The key and its equals sign count too: 8 bytes for "texture=" and 65537 for the value give
    // the 65545 in the message.
    write_settings_file(data.path(), {{"a", "1"}, {"texture", huge}});
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message,
              "[settings] not writing texture: the line would be 65545 bytes, more than "
              "65536\n");
    // Only the entry that is too long is left out; the rest of the file is still written.
    EXPECT_EQ(read_file(settings_file()), header + "a=1\n");
}

// A reader takes a file holding bytes that are no UTF-8 text for no settings file: the writer
// leaves such an entry out, and the setup refuses an image path it could not record.
TEST_F(DataFolder, TheWriterWritesNoBytesItsReaderRefuses) {
    testing::internal::CaptureStderr();
    // Three entries fail: a lone byte F6 in a value, FF as a key, and the byte 01, which is valid
    // UTF-8 but a control byte. The messages follow the sorted keys, not the order given here.
    write_settings_file(data.path(),
                        {{"a", "1"}, {"name", "J\xF6rg"}, {"\xFF", "2"}, {"b", "\x01"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[settings] not writing b: it is not UTF-8 text without control bytes\n"
              "[settings] not writing name: it is not UTF-8 text without control bytes\n"
              "[settings] not writing \xFF: it is not UTF-8 text without control bytes\n");
    EXPECT_EQ(read_file(settings_file()), header + "a=1\n");
    // Starts as missing, so the check below passes only if the reader really sets it.
    SettingsFileState state = SettingsFileState::missing;
    EXPECT_EQ(read_settings_file(data.path(), state), (SettingsMap{{"a", "1"}}));
    EXPECT_EQ(state, SettingsFileState::read);

    // The setup throws where the plain writer would just leave the entry out: otherwise the chosen
    // image would be lost with no failure for the caller to see.
    EXPECT_THROW(save_settings(data.path(), UserSettings{"/games/Spi\xE9l.iso"}),
                 std::runtime_error);
    EXPECT_EQ(read_file(settings_file()), header + "a=1\n");
}

TEST_F(DataFolder, WriteFailuresLeaveTheOldFile) {
    write_settings("old=1\n");
    // The temporary name is taken by a folder: the stream cannot be opened.
    fs::create_directory(settings_test::own_part(data / "settings.ini"));
    try {
        // The writer fails on its temporary file before it touches the real one, so the old
        // settings survive. The message names the temporary path, the one that could not be
        // opened.
        write_settings_file(data.path(), {{"new", "2"}});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write " + settings_test::own_part(data / "settings.ini").string());
    }
    EXPECT_EQ(read_file(settings_file()), "old=1\n");

    // The data folder is a regular file: it cannot be created.
    const fs::path file = data.write("plain", "bytes");
    try {
        write_settings_file(file, {{"new", "2"}});
        // filesystem_error is itself a runtime_error; catching the narrower type gives access to
        // the path and the error code.
        FAIL() << "no exception";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), file);
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
    EXPECT_EQ(read_file(file), "bytes");
}

TEST_F(DataFolder, UserDataDirectory) {
    // The fixture has already pointed SKRQ_DATA_DIR at its own folder.
    EXPECT_EQ(user_data_directory(), data.path());
    ::setenv("SKRQ_DATA_DIR", (data / "not-made").c_str(), 1);
    EXPECT_EQ(user_data_directory(), data / "not-made");
    EXPECT_FALSE(fs::exists(data / "not-made"));  // an override folder is not created here

    // Empty or unset: the preference folder inside XDG_DATA_HOME.
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is changed.
    const std::string saved = old_xdg != nullptr ? old_xdg : "";
    skrq_test::TempFolder xdg("skrq-xdg");
    ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    // An empty variable must behave like an unset one.
    for (bool unset : {false, true}) {
        if (unset)
            ::unsetenv("SKRQ_DATA_DIR");
        else
            ::setenv("SKRQ_DATA_DIR", "", 1);
        const fs::path folder = user_data_directory();
        // Both sides are normalised, and the empty last part gives the expected path its trailing
        // separator.
        EXPECT_EQ(folder.lexically_normal(),
                  (xdg / "Skyreach" / "Skyreach" / "").lexically_normal());
        // The default folder is created by the lookup, unlike the override folder above.
        EXPECT_TRUE(fs::is_directory(folder));
    }
    if (old_xdg != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DataFolder, NoDataFolderAtAll) {
    const settings_test::ScopedNoHome no_home;
    try {
        user_data_directory();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // Only the beginning is compared, so the reason that follows may vary.
        EXPECT_TRUE(
            std::string(error.what()).starts_with("Cannot determine the user data directory: "))
            << error.what();
    }
}

TEST_F(DataFolder, PathsPassTextThrough) {
    const std::string text = "Spi\xC3\xA9l/disc \xE2\x80\x94 1.iso";
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
}

TEST_F(DataFolder, SetupSettingsKeepOtherKeys) {
    EXPECT_EQ(load_settings(data.path()).disc_image, fs::path("disc.iso"));
    // An empty disc_image counts as not set, so the default name is used as with no file at all.
    write_settings("audio.volume=40\nunknown=kept\ndisc_image=\n");
    EXPECT_EQ(load_settings(data.path()).disc_image, fs::path("disc.iso"));
    // Saving reads the file first and changes just its own key, so the volume and even the unknown
    // key survive, now sorted.
    save_settings(data.path(), UserSettings{"/media/games/own.iso"});
    EXPECT_EQ(read_file(settings_file()),
              header + "audio.volume=40\ndisc_image=/media/games/own.iso\nunknown=kept\n");
    EXPECT_EQ(load_settings(data.path()).disc_image, fs::path("/media/games/own.iso"));
}

TEST_F(DataFolder, FindInstallation) {
    EXPECT_EQ(find_installation(data.path()), std::nullopt);

    data.write("EBOOT.ELF", "elf");
    std::optional<Installation> found = find_installation(data.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->executable, data / "EBOOT.ELF");
    // Only the executable has been written. The image path is worked out from the settings and
    // reported without the file having to exist.
    EXPECT_EQ(found->disc_image, data / "disc.iso");
    EXPECT_TRUE(found->image_is_copy);

    write_settings("disc_image=/srv/images/game.iso\n");
    found = find_installation(data.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->disc_image, fs::path("/srv/images/game.iso"));
    // An absolute path outside the data folder is the user's own image, not a copy made for the
    // installation.
    EXPECT_FALSE(found->image_is_copy);

    write_settings("disc_image=images/game.iso\n");
    found = find_installation(data.path());
    ASSERT_TRUE(found);
    // A relative path is taken from the data folder, and an image there counts as the copy.
    EXPECT_EQ(found->disc_image, data / "images/game.iso");
    EXPECT_TRUE(found->image_is_copy);

    skrq_test::TempFolder other("skrq-settings");
    // A folder of the right name is no executable, so nothing is found.
    fs::create_directory(other / "EBOOT.ELF");
    EXPECT_EQ(find_installation(other.path()), std::nullopt);
    fs::remove(other / "EBOOT.ELF");
    fs::create_symlink(data / "EBOOT.ELF", other / "EBOOT.ELF");  // links are followed
    EXPECT_TRUE(find_installation(other.path()));
}

// Writers in one process take turns: none sees another's temporary file vanish under it.
TEST_F(DataFolder, ConcurrentWritersTakeTurns) {
    std::atomic<int> failures = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference, which holds because the threads are joined
        // before those locals go away.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                try {
                    save_settings(data.path(), UserSettings{"image" + std::to_string(t) + ".iso"});
                } catch (const std::exception&) {
                    // An exception leaving a thread function would end the whole process, so it is
                    // counted here and reported after the join.
                    ++failures;
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(fs::exists(settings_test::own_part(data / "settings.ini")));
    // All 200 saves set the same key. Whichever thread came last, exactly one whole entry must
    // remain.
    EXPECT_EQ(read_settings_file(data.path()).size(), 1u);
}

}  // namespace
}  // namespace varnel::install
