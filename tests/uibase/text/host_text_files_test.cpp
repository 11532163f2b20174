// Text files read over the built-in table: the line syntax, precedence across files, the
// once-a-second reload rule, provider failures and the language setting.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// Writes small text files to a private directory, hands their paths to host_text through a
// provider, and checks the texts that come back. The provider, clock, language and loaded table
// belong to the process, not to the fixture, so TearDown has to put them back. Time comes from
// clock_, which moves only when a test advances it, so the one-second rule is tested without
// waiting. Tests that use neither files nor the clock cover locale detection, formatting and
// pointer lifetime.
class HostTextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs in parallel from sharing a directory.
        dir_ = fs::temp_directory_path() /
               ("host_text_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The callback holds `this`, so it must be removed before the fixture is destroyed.
        host_text::set_clock([this] { return clock_.load(); });
    }

    void TearDown() override {
        // Back to the built-in texts for whatever runs next in this process.
        host_text::set_provider([] { return std::vector<fs::path>{}; });
        // Runs while the empty provider is installed, because this reload is what drops the file
        // texts from the table.
        host_text::reload();
        host_text::set_provider(nullptr);
        host_text::set_clock(nullptr);
        fs::remove_all(dir_);
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the path is returned. Binary mode keeps "\r" and "\n" as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    void provide(std::vector<fs::path> paths) {
        // Captures its own copy of the list, since the provider is called after this function has
        // returned.
        host_text::set_provider([paths] { return paths; });
    }

    fs::path dir_;
    // In nanoseconds. Atomic because reader threads can ask for the time while the test advances
    // it.
    std::atomic<std::int64_t> clock_{1'000'000'000'000};
};

TEST_F(HostTextFiles, LineSyntax) {
    struct Case {
        const char* line;  // written as "dialog.title.error<line>"
        const char* text;
    };
    const Case cases[] = {
        {"=Fehler", "Fehler"},
        {" = Fehler ", " Fehler "},  // unquoted: blanks after "=" belong to the text
        {"=  \"  in quotes \"  ", "  in quotes "},
        {"=\"", "\""},
        {"=\"\"", ""},
        {"=a\\nb", "a\nb"},
        {"=a\\\\nb", "a\\nb"},
        {"=a\\tb\\", "a\\tb\\"},
        {"=a # not a comment", "a # not a comment"},
        {"=x=y", "x=y"},
        {"=crlf\r", "crlf"},
    };
    for (const Case& c : cases) {
        provide({write("one.txt", std::string("dialog.title.error") + c.line + "\n")});
        // The clock stands still and every case rewrites the same path, so the read is forced
        // instead of left to the timed check.
        host_text::reload();
        EXPECT_EQ(host_text::get("dialog.title.error"), c.text) << c.line;
    }
}

TEST_F(HostTextFiles, ReportsBadLinesAndCountsTheRest) {
    const fs::path path = write("de.txt",
                                "\xEF\xBB\xBF"
                                "dialog.title.load=Laden\n"
                                "# dialog.title.save=Comment\n"
                                "no equals here\n"
                                "=orphan\n"
                                "\xEF\xBB\xBF"
                                "dialog.title.save=BOM on line five\n"
                                "   \t\n"
                                "Dialog.title.delete=case matters\n"
                                "dialog.title.delete=Erst\n"
                                "dialog.title.delete=Löschen");
    provide({path});
    ::testing::internal::CaptureStderr();
    host_text::reload();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string p = path.string();
    EXPECT_NE(log.find("[host_text] " + p + ":3: no '=', line ignored\n"), std::string::npos);
    EXPECT_NE(log.find("[host_text] " + p + ":4: unknown id '' ignored\n"), std::string::npos);
    EXPECT_NE(log.find("[host_text] " + p +
                       ":5: unknown id '\xEF\xBB\xBF"
                       "dialog.title.save' "
                       "ignored\n"),
              std::string::npos);
    EXPECT_NE(log.find(":7: unknown id 'Dialog.title.delete' ignored\n"), std::string::npos);
    EXPECT_NE(log.find("[host_text] 3 strings from " + p + "\n"), std::string::npos) << log;
    EXPECT_EQ(host_text::get("dialog.title.load"), "Laden");
    EXPECT_EQ(host_text::get("dialog.title.save"), "Save");
    EXPECT_EQ(host_text::get("dialog.title.delete"), "Löschen");
}

TEST_F(HostTextFiles, LaterFilesWinAndRemovingOneRestoresTheTextsBelow) {
    const fs::path low = write("low.txt", "dialog.title.load=Low load\ndialog.title.save=Low\n");
    const fs::path high = write("high.txt", "dialog.title.save=High\n");
    const fs::path gone = dir_ / "missing.txt";
    // Listed from lowest to highest precedence, with the absent file in the middle to show that
    // the files after it are still read.
    provide({low, gone, high});
    ::testing::internal::CaptureStderr();
    // No reload() and no clock step: a new provider is asked at the next get().
    EXPECT_EQ(host_text::get("dialog.title.save"), "High");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("missing.txt"), std::string::npos) << "an absent file is skipped silently";
    // Precedence works per id, so a text that the higher file lacks still comes from the lower
    // one.
    EXPECT_EQ(host_text::get("dialog.title.load"), "Low load");

    provide({low});
    EXPECT_EQ(host_text::get("dialog.title.save"), "Low");
    provide({});
    EXPECT_EQ(host_text::get("dialog.title.save"), "Save");
}

TEST_F(HostTextFiles, AChangedFileIsSeenOnceTheSecondHasPassed) {
    const fs::path path = write("t.txt", "dialog.title.save=First\n");
    provide({path});
    EXPECT_EQ(host_text::get("dialog.title.save"), "First");

    write("t.txt", "dialog.title.save=Second\n");
    // Two writes in quick succession can get the same file time, so it is moved on explicitly to
    // make the change visible.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    clock_ += 999'999'999;
    EXPECT_EQ(host_text::get("dialog.title.save"), "First") << "checked at most once a second";
    // Brings the total to exactly 1'000'000'000 ns, which already counts as a full second.
    clock_ += 1;
    EXPECT_EQ(host_text::get("dialog.title.save"), "Second");

    // Same list and times: the file is not read again.
    const auto kept = fs::last_write_time(path);
    write("t.txt", "dialog.title.save=Third\n");
    // Puts the old time back, so the new content, though of another length, is not noticed.
    fs::last_write_time(path, kept);
    clock_ += 2'000'000'000;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_text::get("dialog.title.save"), "Second");
    // A file that is read reports its string count, so the empty log confirms that it was not
    // opened again.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostTextFiles, AThrowingProviderKeepsTheTable) {
    const fs::path path = write("t.txt", "dialog.title.save=Kept\n");
    provide({path});
    EXPECT_EQ(host_text::get("dialog.title.save"), "Kept");
    int calls = 0;
    // Counts before it throws, so failed calls are included in `calls`.
    host_text::set_provider([&calls]() -> std::vector<fs::path> {
        ++calls;
        throw std::runtime_error("mods folder unreadable");
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_text::get("dialog.title.save"), "Kept");
    EXPECT_EQ(host_text::get("dialog.title.save"), "Kept");
    // Two get() calls give one message: a failure also starts the one-second wait, so a broken
    // provider does not fill the log.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[host_text] could not list text mods: mods folder unreadable\n");
    EXPECT_EQ(calls, 1) << "asked again only after the next second";
    clock_ += 1'000'000'000;
    ::testing::internal::CaptureStderr();
    host_text::get("dialog.title.save");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 2);
}

TEST_F(HostTextFiles, LanguageSettingReloadsOnlyOnChange) {
    int calls = 0;
    // The provider calls back into host_text while it is being asked, so the language functions
    // have to work from inside it.
    host_text::set_provider([&calls] {
        ++calls;
        host_text::set_effective_language(host_text::language_setting() == "auto"
                                              ? host_text::system_language()
                                              : host_text::language_setting());
        return std::vector<fs::path>{};
    });
    host_text::get("dialog.title.save");
    EXPECT_EQ(calls, 1);
    ::testing::internal::CaptureStderr();
    host_text::set_language("pt-BR");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[host_text] language setting: pt-BR\n");
    // Changing the setting asks the provider at once, without a get() or a clock step. Setting the
    // same value again does nothing and prints nothing.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(host_text::effective_language(), "pt-BR");
    ::testing::internal::CaptureStderr();
    host_text::set_language("pt-BR");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, 2);
    ::testing::internal::CaptureStderr();
    host_text::set_language("auto");
    ::testing::internal::GetCapturedStderr();
    // Comes after the return to "auto", because that reload runs the provider, which sets the
    // effective language again.
    host_text::set_effective_language("");
}

TEST(HostTextLanguage, SystemLanguageFromTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
    };
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides, so en_US in LC_ALL beats
    // pt_BR in both others. Anything starting with "pt" in either case gives pt-BR, even pt_PT;
    // the rest, including the too short "p", gives "en".
    const Case cases[] = {
        {"", "", "pt_PT.UTF-8", "pt-BR"},
        {"", "", "de_DE", "en"},
        {"", "", "PT_br", "pt-BR"},
        {"", "", "", "en"},
        {"", "pt_BR", "de_DE", "pt-BR"},
        {"en_US.UTF-8", "pt_BR", "pt_BR", "en"},
        {"", "", "p", "en"},
    };
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.all, 1);
        ::setenv("LC_MESSAGES", c.messages, 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(host_text::system_language(), c.language) << c.all << c.messages << c.lang;
    }
    ::setenv("LANG", "de_DE", 1);
    host_text::set_effective_language("");
    EXPECT_EQ(host_text::language_setting(), "auto");
    // With no effective language set, the system's is used. The last case left LC_ALL and
    // LC_MESSAGES empty, so LANG decides, and de_DE gives "en".
    EXPECT_EQ(host_text::effective_language(), "en");
}

TEST(HostTextFormat, PassesRunInArgumentOrder) {
    // The launcher's progress text is "{0} of {1}": an argument holding "{1}" is replaced by the
    // next pass.
    const std::vector<std::string> arguments{"{1}", "2"};
    // Pass 0 turns "{0} of {1}" into "{1} of {1}", and pass 1 then replaces both.
    EXPECT_EQ(host_text::format("launcher.mods.progress", arguments), "2 of 2");
    const std::vector<std::string> growing{"{0}{0}"};
    // Text put in by a pass is not searched again in that pass; otherwise an argument containing
    // its own placeholder would never stop growing.
    EXPECT_EQ(host_text::format("save.slot.size_kb", growing), "{0}{0} KB");
    // Blanks outside a pair of quotes are dropped; without quotes they belong to the text.
    EXPECT_EQ(host_text::value_text("  \"a b\"  "), "a b");
    EXPECT_EQ(host_text::value_text(" a "), " a ");
}

TEST(HostTextCstr, PointersStayValid) {
    const char* first = host_text::cstr("dialog.title.save");
    const char* unknown = host_text::cstr("no.such.id");
    EXPECT_STREQ(first, "Save");
    EXPECT_STREQ(unknown, "no.such.id");
    // Compares the pointers, not the texts: a second call must hand out the same storage, so
    // callers can keep the result.
    EXPECT_EQ(host_text::cstr("dialog.title.save"), first);
}

TEST_F(HostTextFiles, ReadersDuringReloads) {
    const fs::path path = write("t.txt", "dialog.title.save=Guardar\n");
    provide({path});
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&stop] {
            while (!stop) {
                const std::string text = host_text::get("dialog.title.save");
                // During a reload a reader may see the file's text or the built-in one; an empty
                // or half-written string ends the process.
                if (text != "Guardar" && text != "Save") std::abort();
                host_text::cstr("dialog.title.load");
                const std::vector<std::string> arguments{"1", "2"};
                host_text::format("launcher.mods.progress", arguments);
            }
        });
    }
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i) {
        host_text::reload();
        // Half a second per round, so the timed check also comes due in the readers while this
        // thread forces reloads.
        clock_ += 500'000'000;
    }
    // Set before the joins, which would otherwise never return. The threads must have ended before
    // `stop` and the fixture's clock go away.
    stop = true;
    for (std::thread& reader : readers) reader.join();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_text::get("dialog.title.save"), "Guardar");
}

}  // namespace
}  // namespace varnel::ui
