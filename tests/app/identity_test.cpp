// Digests, the game profile and its editions, the game's environment variables, the
// dispatch limit and the start with no function at all.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch_limit.h"
#include "app/empty_runtime.h"
#include "profile/editions.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "platform/sha256.h"
#include "runtime/base/error.h"
#include "tests/support/temp_folder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of no bytes at all. It also serves below as a well-formed digest that belongs to no
// edition.
constexpr const char* empty_digest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string text) {
    // The cast to unsigned char is required, since toupper is undefined for negative values.
    // Digits stay as they are, so the result differs from the input only if the digest has a
    // letter.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A view, not a copy: the text must outlive the span. A temporary string lives until the end of
// the full expression, which is long enough for a call that takes the span directly.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TempFolder : skrq_test::TempFolder {
    TempFolder() : skrq_test::TempFolder("skrq-app") {}
};

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(varnel::platform::sha256_bytes({}), empty_digest);
    EXPECT_EQ(varnel::platform::sha256_bytes(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This text has 56 bytes. With the padding byte and the 8-byte length it needs 65, one more
    // than a 64-byte block holds, so the padding spills into a second block.
    EXPECT_EQ(varnel::platform::sha256_bytes(
                  bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, FileDigestIsTheDigestOfItsBytes) {
    TempFolder folder;
    // Sizes around the reader's block size catch a lost or repeated block.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{200000}}) {
        std::string content(size, '\0');
        // Neighbouring bytes differ: the values start 0, 16, 32, so data shifted by a byte changes
        // the digest.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
        const fs::path file = folder.path() / ("f" + std::to_string(size));
        // The temporary stream closes at the end of the statement, so the whole content is on disk
        // before the file is digested.
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(varnel::platform::sha256_file(file),
                  varnel::platform::sha256_bytes(bytes_of(content)))
            << size;
    }
    // f0 was written by the first pass of the loop. An empty file is valid input, unlike the
    // folder in the next test.
    EXPECT_EQ(varnel::platform::sha256_file(folder.path() / "f0"), empty_digest);
}

TEST(Sha256, UnreadableFileIsAnError) {
    TempFolder folder;
    const fs::path missing = folder.path() / "missing.elf";
    try {
        varnel::platform::sha256_file(missing);
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file for SHA-256: " + missing.string());
    }
    // A folder opens but cannot be read: that must not pass as the digest of no bytes.
    EXPECT_THROW(varnel::platform::sha256_file(folder.path()), std::runtime_error);
}

TEST(Editions, FixtureEditionIsKnownOnlyInLowerCase) {
    const GameProfile& profile = game();
    // Skipping returns from the test, so front() below is not called on an empty list.
    if (profile.variants.empty()) GTEST_SKIP() << "this build declares no fixture edition";
    const ProfileVariant& fixture = profile.variants.front();
    const std::string digest = fixture.executable_sha256;
    // Compares addresses: the lookup must return the profile's own entry and not an equal copy.
    EXPECT_EQ(find_variant(digest), &fixture);
    EXPECT_EQ(find_variant_by_image_executable(fixture.image_executable_sha256), &fixture);
    EXPECT_TRUE(is_known_executable(digest));
    EXPECT_EQ(find_variant(upper(digest)), nullptr);
    EXPECT_FALSE(is_known_executable(upper(digest)));
    // A digest one character short and one with a trailing space show that the whole string has to
    // match, not just a prefix.
    EXPECT_EQ(find_variant(digest.substr(0, 63)), nullptr);
    EXPECT_EQ(find_variant(digest + " "), nullptr);
}

TEST(Editions, UnknownDigestsMatchNothing) {
    for (const char* digest : {empty_digest, "", "0"}) {
        EXPECT_EQ(find_variant(digest), nullptr);
        EXPECT_EQ(find_variant_by_image_executable(digest), nullptr);
        EXPECT_FALSE(is_known_executable(digest));
    }
}

// Empty hooks for the test below, which compares their addresses and does not call them.
void patch_a(quorvex::Runtime&, const quorvex::Elf32Image&) {}
void extra_hle_a(HleRegistrar&) {}

// The active edition is state shared by the whole process, so the test begins by clearing it.
TEST(Editions, ActiveEditionFallsBackToTheProfile) {
    const GameProfile& profile = game();
    set_active_variant(nullptr);
    // Comparing data() shows that the profile's own list is returned, not one with equal values.
    EXPECT_EQ(active_overlay_slots().data(), profile.overlay_slots.data());
    EXPECT_EQ(active_patch_loaded_image(), profile.patch_loaded_image);
    EXPECT_EQ(active_register_extra_hle(), profile.register_extra_hle);

    // An edition with nothing of its own: everything comes from the profile.
    const ProfileVariant bare{"bare", "Bare", nullptr, nullptr, nullptr, nullptr, {}};
    set_active_variant(&bare);
    EXPECT_EQ(active_variant(), &bare);
    EXPECT_EQ(active_overlay_slots().data(), profile.overlay_slots.data());
    EXPECT_EQ(active_overlay_slots().size(), profile.overlay_slots.size());
    EXPECT_EQ(active_patch_loaded_image(), profile.patch_loaded_image);
    EXPECT_EQ(active_register_extra_hle(), profile.register_extra_hle);

    // Values unlike the profile's, in static storage, so that the comparison by address below is
    // unambiguous.
    static constexpr std::uint32_t slots[] = {0x09000000, 0x09100000};
    const ProfileVariant own{"own", "Own", nullptr, nullptr, extra_hle_a, patch_a, slots};
    set_active_variant(&own);
    EXPECT_EQ(active_overlay_slots().data(), slots);
    EXPECT_EQ(active_overlay_slots().size(), 2u);
    EXPECT_EQ(active_patch_loaded_image(), &patch_a);
    EXPECT_EQ(active_register_extra_hle(), &extra_hle_a);
    // The active edition is held as a pointer to the local object above, so it must be cleared
    // before that object goes out of scope.
    set_active_variant(nullptr);
}

// Only the exact text "1" empties the list. Near misses such as "01", "1 " and "true" leave all
// six slots in place.
TEST(GameProfile, OverlaySlotSwitchValues) {
    const std::vector<std::uint32_t> six = {0x09A5F300, 0x09C19100, 0x09D1A280,
                                            0x09D63100, 0x09D65500, 0x09D65580};
    for (const char* value :
         {static_cast<const char*>(nullptr), "", "0", "10", "true", " 1", "1 ", "01"}) {
        const auto slots = overlay_slots_for(value);
        // Copied into a vector because a span has no comparison of its own.
        EXPECT_EQ(std::vector<std::uint32_t>(slots.begin(), slots.end()), six)
            << (value ? value : "(unset)");
    }
    EXPECT_TRUE(overlay_slots_for("1").empty());
}

// The switch is read once, at the first call of game(); each case runs in a fresh process.
TEST(GameProfileDeathTest, OverlaySlotSwitchIsReadOnceAtTheFirstCall) {
    // In this style the child starts the test program anew and runs only this test, so no earlier
    // test can already have called game() there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Changing the variable after the first call must have no effect: the child ends with 0 only
    // if the second call returns the same object with its list still empty. The changes to the
    // environment stay in the child.
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_DISABLE_OVERLAY_SLOTS", "1", 1);
            const GameProfile& first = game();
            ::setenv("SKRQ_DISABLE_OVERLAY_SLOTS", "0", 1);
            const bool same = &game() == &first && game().overlay_slots.empty();
            std::_Exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Reads another value through game() itself: "true" is not "1", so the six slots stay.
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_DISABLE_OVERLAY_SLOTS", "true", 1);
            std::_Exit(game().overlay_slots.size() == 6 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GameProfile, BuildConstants) {
    const GameProfile& p = game();
    EXPECT_STREQ(p.program_name, "Emberlight");
    EXPECT_STREQ(p.env_prefix, "SKRQ");
    EXPECT_EQ(p.load_address, 0x08804000u);
    EXPECT_EQ(p.ram_size, 0x02000000u);
    EXPECT_EQ(p.save_backup_count, 5u);
    // Fatal, because the lines below index the second folder.
    ASSERT_EQ(p.save_folders.size(), 2u);
    EXPECT_STREQ(p.save_folders[1].name, "QDKX58273DAT");
    EXPECT_EQ(p.save_folders[1].label_text_id, nullptr);
    EXPECT_EQ(p.vblanks_per_frame, 2u);
}

TEST(Environment, PrefixedVariables) {
    EXPECT_EQ(env_name("GAME_DIR"), "SKRQ_GAME_DIR");
    // The cast gives the list one element type, since a bare nullptr beside string literals would
    // not deduce as const char*.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "some value"}) {
        if (value) {
            ::setenv("SKRQ_APP_TEST_VALUE", value, 1);
        } else {
            ::unsetenv("SKRQ_APP_TEST_VALUE");
        }
        // A variable set to an empty text still counts as set, and env then returns an empty
        // string, not nothing.
        EXPECT_EQ(env_set("APP_TEST_VALUE"), value != nullptr);
        const std::optional<std::string> read = env("APP_TEST_VALUE");
        // Has to be fatal, as the value is dereferenced below.
        ASSERT_EQ(read.has_value(), value != nullptr);
        if (value) {
            EXPECT_EQ(*read, value);
        }
    }
    // Only the prefixed name counts.
    ::unsetenv("SKRQ_APP_TEST_VALUE");
    ::setenv("APP_TEST_VALUE", "x", 1);
    EXPECT_FALSE(env_set("APP_TEST_VALUE"));
    ::unsetenv("APP_TEST_VALUE");
}

// Numbers follow the C prefixes: 0x10 is 16 and 010 is octal 8, so 08 is refused for its digit.
// Unset and empty both give the default of 4000000000. The largest 64-bit value is accepted, and
// one more is refused in decimal and in hexadecimal.
TEST(DispatchLimit, Values) {
    struct Case {
        const char* value;
        std::uint64_t limit;  // 0: refused
    };
    const Case cases[] = {
        {nullptr, 4000000000ull},
        {"", 4000000000ull},
        {"1", 1},
        {"250000", 250000},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"18446744073709551615", 18446744073709551615ull},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615ull},
        {"0", 0},
        {"0x0", 0},
        {"00", 0},
        {"12x", 0},
        {"10 ", 0},
        {" 10", 0},
        {"-1", 0},
        {"0x", 0},
        {"08", 0},
        {"abc", 0},
        {"18446744073709551616", 0},
        {"0x10000000000000000", 0},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value ? c.value : "(unset)";
        // Zero can mark the refused rows because zero is itself a refused limit, so no valid
        // result is lost. The unset row has a limit and ends here, so the error text below always
        // shows a real value.
        if (c.limit != 0) {
            EXPECT_EQ(dispatch_limit(c.value), c.limit) << shown;
            continue;
        }
        try {
            dispatch_limit(c.value);
            // Not fatal, so the remaining rows still run after one is wrongly accepted.
            ADD_FAILURE() << "accepted " << shown;
        } catch (const quorvex::Error& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid QUORVEX_MAX_DISPATCHES value: " + shown);
        }
    }
}

// The installed kernel always registers its entry points, so the program itself never reaches
// an empty runtime: the step is checked on its own.
TEST(EmptyRuntime, OnlyTheInterpreterLetsARunWithoutFunctionsGoOn) {
    struct Case {
        std::size_t functions;
        bool interpreter;
        std::optional<int> exit_code;
        const char* output;
    };
    // No exit code means that the start goes on. With no functions a message is printed either
    // way, and the interpreter decides whether the run continues or ends with 3. With one function
    // or more nothing is printed, even with the interpreter off.
    const Case cases[] = {
        {0, true, std::nullopt, "No recompiled code is linked; running under the interpreter.\n"},
        {0, false, 3,
         "No recompiled code is linked, and the interpreter is off (QUORVEX_NO_INTERPRETER). "
         "Generate the corpus and rebuild.\n"},
        {1, false, std::nullopt, ""},
        {5, true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so that a row expecting no output is not compared with the
        // text of an earlier one.
        std::ostringstream out;
        EXPECT_EQ(empty_runtime_exit(c.functions, c.interpreter, out), c.exit_code)
            << c.functions << " " << c.interpreter;
        EXPECT_EQ(out.str(), c.output) << c.functions << " " << c.interpreter;
    }
}

}  // namespace
}  // namespace varnel
