// The game profile and its editions, and the game's environment variables.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "profile/editions.h"
#include "profile/env.h"
#include "profile/game_profile.h"

namespace varnel {
namespace {

// Lower case and of full length, so a miss comes from the lookup and not from the digest's form.
constexpr const char* empty_digest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The cast to unsigned char comes first because toupper is undefined for negative values other
// than EOF.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(Editions, FixtureEditionIsKnownOnlyInLowerCase) {
    const GameProfile& profile = game();
    // front() on an empty list would be undefined, so the test stops here in a build without
    // editions.
    if (profile.variants.empty()) GTEST_SKIP() << "this build declares no fixture edition";
    const ProfileVariant& fixture = profile.variants.front();
    const std::string digest = fixture.executable_sha256;
    // Addresses are compared: the lookup returns the profile's own entry, not a copy.
    EXPECT_EQ(find_variant(digest), &fixture);
    EXPECT_EQ(find_variant_by_image_executable(fixture.image_executable_sha256), &fixture);
    EXPECT_TRUE(is_known_executable(digest));
    // This needs a fixture digest with at least one letter in it, since upper() leaves digits
    // unchanged.
    EXPECT_EQ(find_variant(upper(digest)), nullptr);
    EXPECT_FALSE(is_known_executable(upper(digest)));
    // The whole text must match; neither a digest one character short nor one with a blank behind
    // it is accepted.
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

// The bodies are empty because the test compares only the addresses of these functions and does
// not call them.
void patch_a(quorvex::Runtime&, const quorvex::Elf32Image&) {}
void extra_hle_a(HleRegistrar&) {}

TEST(Editions, ActiveEditionFallsBackToTheProfile) {
    const GameProfile& profile = game();
    // The active edition is state shared by the whole process, so the test sets it before its
    // first check instead of relying on what ran earlier.
    set_active_variant(nullptr);
    EXPECT_EQ(active_overlay_slots().data(), profile.overlay_slots.data());
    EXPECT_EQ(active_patch_loaded_image(), profile.patch_loaded_image);
    EXPECT_EQ(active_register_extra_hle(), profile.register_extra_hle);

    // An edition with nothing of its own: everything comes from the profile.
    const ProfileVariant bare{"bare", "Bare", nullptr, nullptr, nullptr, nullptr, {}};
    set_active_variant(&bare);
    EXPECT_EQ(active_variant(), &bare);
    // Equal data pointers show that the profile's own slot array is handed out.
    EXPECT_EQ(active_overlay_slots().data(), profile.overlay_slots.data());
    EXPECT_EQ(active_overlay_slots().size(), profile.overlay_slots.size());
    EXPECT_EQ(active_patch_loaded_image(), profile.patch_loaded_image);
    EXPECT_EQ(active_register_extra_hle(), profile.register_extra_hle);

    static constexpr std::uint32_t slots[] = {0x09000000, 0x09100000};
    // Each accessor must now prefer the edition's own entry, so none of the three values may come
    // from the profile.
    const ProfileVariant own{"own", "Own", nullptr, nullptr, extra_hle_a, patch_a, slots};
    set_active_variant(&own);
    EXPECT_EQ(active_overlay_slots().data(), slots);
    EXPECT_EQ(active_overlay_slots().size(), 2u);
    EXPECT_EQ(active_patch_loaded_image(), &patch_a);
    EXPECT_EQ(active_register_extra_hle(), &extra_hle_a);
    // The active edition is kept as a pointer, and both editions here are locals; without this
    // reset it would dangle once the test returns.
    set_active_variant(nullptr);
}

TEST(GameProfile, OverlaySlotSwitchValues) {
    const std::vector<std::uint32_t> six = {0x09A5F300, 0x09C19100, 0x09D1A280,
                                            0x09D63100, 0x09D65500, 0x09D65580};
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce. Only the exact text "1" turns the slots off, so blanks, "01" and "true" leave all
    // six in place.
    for (const char* value :
         {static_cast<const char*>(nullptr), "", "0", "10", "true", " 1", "1 ", "01"}) {
        const auto slots = overlay_slots_for(value);
        EXPECT_EQ(std::vector<std::uint32_t>(slots.begin(), slots.end()), six)
            << (value ? value : "(unset)");
    }
    EXPECT_TRUE(overlay_slots_for("1").empty());
}

// The switch is read once, at the first call of game(); each case runs in a fresh process.
TEST(GameProfileDeathTest, OverlaySlotSwitchIsReadOnceAtTheFirstCall) {
    // In this style the child process starts the test program anew and runs only this test, so
    // game() has not been called there. A plain fork could inherit a profile that was already
    // built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if the second call returns the same object
    // and the slots are still off after the variable changed.
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_DISABLE_OVERLAY_SLOTS", "1", 1);
            const GameProfile& first = game();
            ::setenv("SKRQ_DISABLE_OVERLAY_SLOTS", "0", 1);
            const bool same = &game() == &first && game().overlay_slots.empty();
            std::_Exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Needs a second child, because the first call in a process settles the switch for good.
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
    // Must hold before index 1 is used below, so it ends the test on failure.
    ASSERT_EQ(p.save_folders.size(), 2u);
    EXPECT_STREQ(p.save_folders[1].name, "QDKX58273DAT");
    EXPECT_EQ(p.save_folders[1].label_text_id, nullptr);
    EXPECT_EQ(p.vblanks_per_frame, 2u);
}

TEST(Environment, PrefixedVariables) {
    EXPECT_EQ(env_name("GAME_DIR"), "SKRQ_GAME_DIR");
    // The null entry stands for an unset variable.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "some value"}) {
        if (value) {
            ::setenv("SKRQ_APP_TEST_VALUE", value, 1);
        } else {
            ::unsetenv("SKRQ_APP_TEST_VALUE");
        }
        // Presence alone counts, so a variable holding "0" is still set.
        EXPECT_EQ(env_set("APP_TEST_VALUE"), value != nullptr);
        const std::optional<std::string> read = env("APP_TEST_VALUE");
        // Ends the test on a mismatch, so the dereference below always has a value.
        ASSERT_EQ(read.has_value(), value != nullptr);
        if (value) {
            EXPECT_EQ(*read, value);
        }
    }
    // Only the prefixed name counts.
    ::unsetenv("SKRQ_APP_TEST_VALUE");
    ::setenv("APP_TEST_VALUE", "x", 1);
    // The prefixed variable was removed just before, so a true result could only come from the
    // plain name.
    EXPECT_FALSE(env_set("APP_TEST_VALUE"));
    ::unsetenv("APP_TEST_VALUE");
}

}  // namespace
}  // namespace varnel
