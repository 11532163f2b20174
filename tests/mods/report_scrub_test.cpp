// The report filters: the cases they exist for, and equality with the regular expressions they
// stand for over a generated corpus.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mods/report_scrub.h"
#include "tests/mods/scrub_reference.h"

namespace {

using varnel::tq::drop_line;
using varnel::tq::scrub_line;
using varnel::tq::scrub_settings;
using varnel::tq::scrub_text;

// The expected text is written by hand and checked against both the scanner and the reference, so
// a mistake shared by the two still shows. The rules have exact edges: 20 hex digits are replaced
// and 15 are kept, and a base64 run of 43 characters is replaced while one of 39 is kept. Lines
// that begin with a [texpack] or [texdump] tag, after an optional time, keep their hex; the tag
// must be in lower case, and a word before it ends the exception.
TEST(ReportScrub, LinesGetPlaceholders) {
    struct Case {
        std::string line;
        std::string scrubbed;
    };
    // The rules run one after another on the same text. In the first line the Bearer rule turns
    // "abc" into a placeholder, then the setting rule finds "auth" inside "Authorization" and
    // takes "Bearer" as its value, which gives two placeholders. A setting's name may contain the
    // word anywhere, as "monkey" contains "key", but must run up to the separator: in
    // "my.token-=x" the dash before the equals sign prevents a match.
    const std::vector<Case> cases = {
        {"Authorization: Bearer abc", "Authorization: <redacted> <redacted>"},
        {"header Bearer abc.def-ghi tail", "header Bearer <redacted> tail"},
        {"bearer\tXYZ", "bearer\t<redacted>"},
        {"xBearer abc", "xBearer abc"},
        {"Bearer   ", "Bearer   "},
        {"api_key: s3cr3t", "api_key: <redacted>"},
        {"\"password\" : \"hunter2\",", "\"password\" : \"<redacted>\","},
        {"session_id='abc';next", "session_id='<redacted>';next"},
        {"monkey=banana", "monkey=<redacted>"},
        {"TOKEN = value here", "TOKEN = <redacted> here"},
        {"my.token-=x", "my.token-=x"},
        {"key=\"\"", "key=\"\""},
        {"..secret.x=1,2", "..secret.x=<redacted>,2"},
        {"keyboard layout", "keyboard layout"},
        {"id 0123456789abcdef0123", "id <hex redacted>"},
        {"id 0123456789abcde", "id 0123456789abcde"},
        {"[texpack] loaded 01234567890123456789", "[texpack] loaded 01234567890123456789"},
        {"  [texdump] 0123456789abcdef01", "  [texdump] 0123456789abcdef01"},
        {"12:00:01.5 [texpack] 0123456789abcdef0123", "12:00:01.5 [texpack] 0123456789abcdef0123"},
        {"[2026-12-19T11:00:00] [texpack] 0123456789abcdef0123",
         "[2026-12-19T11:00:00] [texpack] 0123456789abcdef0123"},
        {"note [texpack] 0123456789abcdef0123", "note [texpack] <hex redacted>"},
        {"[TexPack] 0123456789abcdef0123", "[TexPack] <hex redacted>"},
        {"blob aGVsbG8gdGhlcmUsIGdlbmVyYWwga2Vub2JpISEhIS4= end", "blob <redacted> end"},
        {"short aGVsbG8gdGhlcmUsIGdlbmVyYWwga2Vub2JpIS4",
         "short aGVsbG8gdGhlcmUsIGdlbmVyYWwga2Vub2JpIS4"},
        {"C:\\Users\\Bob\\AppData", "C:\\Users\\<user>\\AppData"},
        {"open /home/alice/.local/share", "open /home/<user>/.local/share"},
        {"path=\"/HOME/Alice\"", "path=\"/HOME/<user>\""},
        {"d:/users/x y", "d:/users/<user> y"},
        {"/home/", "/home/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scrub_line(c.line), c.scrubbed) << c.line;
        // A failure marked as reference means that the expression disagrees with the table, not
        // the scanner.
        EXPECT_EQ(skrq_test::reference_scrub_line(c.line), c.scrubbed) << "reference: " << c.line;
    }
}

// A line is dropped whole when it contains "savedata" in any letter case or an unbroken run of at
// least 32 hex digits.
TEST(ReportScrub, DropsSaveDataAndLongHexLines) {
    // The fifth line has 62 hex digits, but the "g" splits them into two runs of 31, so it is
    // kept.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"loading SaveData/UCUS0001", true},
        {"SAVEDATA", true},
        {"save data", false},
        {std::string(32, 'a'), true},
        {std::string(31, 'a') + "g" + std::string(31, 'b'), false},
        {"hash " + std::string(40, 'F') + " end", true},
    };
    for (const auto& [line, dropped] : cases) {
        EXPECT_EQ(drop_line(line), dropped) << line;
        EXPECT_EQ(skrq_test::reference_drop_line(line), dropped) << line;
    }
}

// Lines built from the pieces the expressions react to, so that every rule meets its edges.
std::vector<std::string> generated_lines(std::size_t count, unsigned seed) {
    // The space and the equals sign are listed twice and so are drawn twice as often. No piece
    // contains a newline, so a generated line stays one line. Joining pieces reaches the length
    // limits: one "0123456789abcdef" meets the 16-digit rule, two in a row meet the 32-digit drop
    // rule, and four of the 12-character base64 pieces pass 40.
    static const std::vector<std::string> pieces = {"Bearer",     "bearer",
                                                    "BEARER",     " ",
                                                    " ",          "\t",
                                                    "\r",         "key",
                                                    "Token",      "secret",
                                                    "passwd",     "auth",
                                                    "cookie",     "session",
                                                    "=",          ":",
                                                    "\"",         "'",
                                                    ",",          ";",
                                                    ".",          "-",
                                                    "_",          "x",
                                                    "Z9",         "0123456789abcdef",
                                                    "deadBEEF",   "0",
                                                    "[texpack]",  "[texdump]",
                                                    "[",          "]",
                                                    "T",          "12:00",
                                                    "2026-01-02", "/",
                                                    "\\",         "home",
                                                    "Users",      "C:",
                                                    "c",          "QUJDREVGR0hJ",
                                                    "+",          "=",
                                                    "==",         "\xC3\xA9",
                                                    "savedata",   "{",
                                                    "}"};
    // The standard fixes this generator's output for a given seed, and the remainders below avoid
    // the library's own distributions, so a failing line comes back on the next run.
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < count; ++n) {
        std::string line;
        // From 0 to 23 pieces, so empty lines are part of the corpus.
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
        lines.push_back(std::move(line));
    }
    return lines;
}

// Stops at the first difference and prints the line, which can then be added to the tables above.
TEST(ReportScrub, ScannersEqualTheExpressions) {
    for (const std::string& line : generated_lines(4000, 20261219)) {
        ASSERT_EQ(scrub_line(line), skrq_test::reference_scrub_line(line)) << line;
        ASSERT_EQ(drop_line(line), skrq_test::reference_drop_line(line)) << line;
    }
}

TEST(ReportScrub, TextsKeepTheirLinesAndRepairJson) {
    struct Case {
        std::string text;
        bool json;
        std::string scrubbed;
    };
    // A missing final newline is added, and a carriage return inside the text stays. With the JSON
    // flag, a comma that has only white space or a byte order mark between it and a closing
    // bracket is removed, as happens when the last member was a dropped line. Without the flag it
    // stays, and so does a comma that no bracket follows.
    const std::vector<Case> cases = {
        {"", false, ""},
        {"\n", false, "\n"},
        {"a\r\nb", false, "a\r\nb\n"},
        {"keep\nSaveData here\nlast", false, "keep\nlast\n"},
        {"{\n  \"a\": 1,\n  \"savedata\": 2\n}\n", true, "{\n  \"a\": 1\n}\n"},
        {"{\n  \"a\": 1,\n  \"savedata\": 2\n}\n", false, "{\n  \"a\": 1,\n}\n"},
        {"[1, \t\r\n\xEF\xBB\xBF \t]", true, "[1 \t\r\n\xEF\xBB\xBF \t]\n"},
        {"[1,\n2]", true, "[1,\n2]\n"},
        {"x,\n", true, "x,\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(scrub_text(c.text, c.json), c.scrubbed) << c.text;
    for (const std::string& line : generated_lines(300, 7)) {
        // The text has no final newline, and its second line differs from the first by an "x" at
        // the end, which changes what the last rule meets at the line's edge.
        const std::string text = line + "\n" + line + "x";
        ASSERT_EQ(scrub_text(text, false), skrq_test::reference_scrub_text(text)) << text;
    }
}

// A key counts only when it stands at the start of the line and directly before the equals sign.
// So "network.server = x", the commented line and "input.name" without a value pass unchanged.
TEST(ReportScrub, SettingsRedactTheirPersonalKeys) {
    const std::string settings =
        "disc_image=/home/alice/game.iso\r\n"
        "network.nickname=\n"
        "network.server = x\n"
        "network.server=10.1.2.3\n"
        "# disc_image=kept as a comment\n"
        "audio.volume=5\r\n"
        "savedata.path=x\n"
        "ui.last_folder=C:\\Users\\Bob\n"
        "input.name\n"
        "video.texture_pack_folder==\n"
        "network.password=abc\n";
    // An empty value gets its own placeholder, so a reader can still tell that nothing was set. In
    // "video.texture_pack_folder==" the value is the second equals sign. The savedata line is gone
    // and carriage returns are removed.
    EXPECT_EQ(scrub_settings(settings),
              "disc_image=<redacted>\n"
              "network.nickname=<redacted, empty>\n"
              "network.server = x\n"
              "network.server=<redacted>\n"
              "# disc_image=kept as a comment\n"
              "audio.volume=5\n"
              "ui.last_folder=<redacted>\n"
              "input.name\n"
              "video.texture_pack_folder=<redacted>\n"
              "network.password=<redacted>\n");
}

// Home folders that the "Users"/"home" rule does not cover lose their whole path; a path that
// only begins with the same letters keeps them.
TEST(ReportScrub, TheUsersHomeFolderWherePathsCannotShowIt) {
    struct Case {
        std::string home;
        std::string text;
        std::string redacted;
    };
    // A match must end where the folder's name ends: a slash, backslash, quote, space, colon,
    // semicolon or the end of the text. A letter, dash, dot or underscore continues the name, so
    // "/root-2" stays. A slash at the end of the home folder is ignored, and an empty home or "/"
    // redacts nothing.
    const std::vector<Case> cases = {
        {"/root", "config /root/.local/share/x", "config <home>/.local/share/x"},
        {"/root/", "at /root\n", "at <home>\n"},
        {"/var/lib/player", "\"/var/lib/player\" and /var/lib/player/a /var/lib/player",
         "\"<home>\" and <home>/a <home>"},
        {"/root", "/rootfs/a /root-2 /root.old /root_x", "/rootfs/a /root-2 /root.old /root_x"},
        {"/srv/p", "/srv/p:/srv/p;/srv/p /srv/p", "<home>:<home>;<home> <home>"},
        {"C:\\Games\\Ann", "log C:\\Games\\Ann\\x", "log <home>\\x"},
        {"", "/root/a", "/root/a"},
        {"/", "/root/a", "/root/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varnel::tq::redact_home(c.text, c.home), c.redacted) << c.home << " " << c.text;
}

}  // namespace
