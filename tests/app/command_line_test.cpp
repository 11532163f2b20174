// The command line: every argument form, the usage errors in the order they settle, and the
// exact usage text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "expected_usage.h"

namespace varnel {
namespace {

// A flat copy of the parser's result for the tables below to compare. When error is set, the other
// fields keep their defaults, because the exception leaves before anything is copied.
struct Parsed {
    std::optional<std::string> game_dir;
    bool play = false;
    bool install = false;
    std::optional<std::string> image;
    bool in_place = false;
    std::optional<std::string> error;  // the UsageError's message when parsing fails
};

// Takes the arguments by value so that it can put the program name in front, where argv[0]
// belongs: {"--play", "games/one"} is parsed with a count of 3.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "SkyreachNative");
    Parsed parsed;
    try {
        const Options o = parse_options(static_cast<int>(args.size()), args.data());
        if (o.game_dir) parsed.game_dir = o.game_dir->string();
        if (o.image) parsed.image = o.image->string();
        parsed.play = o.play;
        parsed.install = o.install;
        parsed.in_place = o.in_place;
    } catch (const UsageError& error) {
        // A request for help also arrives here, with an empty message, so error then holds "" and
        // not nothing.
        parsed.error = error.what();
    }
    return parsed;
}

TEST(CommandLine, AcceptedForms) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> game_dir;
        bool play, install;
        std::optional<std::string> image;
        bool in_place;
    };
    // The position relative to --install decides what a plain argument means: after it the
    // argument is the image, before it or without it the game folder. --in-place may come before
    // --install, so that pair can only be judged once all arguments are read.
    const Case cases[] = {
        {{}, std::nullopt, false, false, std::nullopt, false},
        {{"games/one"}, "games/one", false, false, std::nullopt, false},
        {{"--play", "games/one"}, "games/one", true, false, std::nullopt, false},
        {{"games/one", "--play", "--play"}, "games/one", true, false, std::nullopt, false},
        {{"--install"}, std::nullopt, false, true, std::nullopt, false},
        {{"--install", "disc.iso"}, std::nullopt, false, true, "disc.iso", false},
        {{"--install", "disc.iso", "--in-place"}, std::nullopt, false, true, "disc.iso", true},
        {{"--in-place", "--install", "disc.iso"}, std::nullopt, false, true, "disc.iso", true},
        {{"--install", "--install", "d.iso"}, std::nullopt, false, true, "d.iso", false},
        // An empty argument is positional: the game folder is then the current folder.
        {{""}, "", false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // The check for an empty list matters because front() on an empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        ASSERT_FALSE(p.error) << *p.error;
        EXPECT_EQ(p.game_dir, c.game_dir);
        EXPECT_EQ(p.play, c.play);
        EXPECT_EQ(p.install, c.install);
        EXPECT_EQ(p.image, c.image);
        EXPECT_EQ(p.in_place, c.in_place);
    }
}

TEST(CommandLine, UsageErrorsAndHelp) {
    struct Case {
        std::vector<const char*> args;
        std::string message;  // empty: help was asked for
    };
    // Errors found while reading the arguments win over errors about their combination. In
    // "--install a.iso b.iso --help" the reading stops at b.iso, so the help option is never
    // reached.
    const Case cases[] = {
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"--help", "--bogus", "a", "b"}, ""},  // nothing after the help option is looked at
        {{"dir", "-h"}, ""},
        {{"-"}, "unknown option -"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--HELP"}, "unknown option --HELP"},
        {{"--play", "--adhoc-server"}, "unknown option --adhoc-server"},
        {{"one", "two"}, "unexpected argument two"},
        {{"--install", "a.iso", "b.iso"}, "unexpected argument b.iso"},
        {{"--install", "a.iso", "b.iso", "--help"}, "unexpected argument b.iso"},
        {{"--in-place"}, "--in-place needs --install image.iso"},
        {{"--install", "--in-place"}, "--in-place needs --install image.iso"},
        {{"dir", "--install"}, "--install does not take a game_dir"},
        // The image check comes before the game-folder check.
        {{"dir", "--install", "--in-place"}, "--in-place needs --install image.iso"},
        {{"dir", "--install", "a.iso"}, "--install does not take a game_dir"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // Must be fatal, since the next line dereferences error. Each row needs at least one
        // argument, because front() is called here without a check.
        ASSERT_TRUE(p.error) << "accepted: " << c.args.front();
        EXPECT_EQ(*p.error, c.message) << c.args.front();
    }
}

TEST(CommandLine, UsageTextIsExactUnderTheNameStarted) {
    EXPECT_EQ(usage_text("SkyreachNative"), testing_support::expected_usage("SkyreachNative"));
    EXPECT_EQ(invoked_name("/opt/game/SkyreachNative"), "SkyreachNative");
    // With no usable name from the system, null or empty, the program's own name stands in.
    EXPECT_EQ(invoked_name(nullptr), "Emberlight");
    EXPECT_EQ(invoked_name(""), "Emberlight");
}

}  // namespace
}  // namespace varnel
