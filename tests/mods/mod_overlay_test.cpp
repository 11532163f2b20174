// The overlay-provider registry: refusals, the order of callbacks, the two passes, and a frame's
// walk that allocates nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "mods/mod_overlay.h"

namespace {

// Atomic because the replaced operator new serves every thread of the program. Its constant
// initialization comes before any dynamic one, so allocations made by other globals at start-up
// find it ready.
std::atomic<long> allocations{0};

}  // namespace

// The replacements below pair malloc with free themselves; GCC takes the free in the
// replaced delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Counts every allocation of the test program; the sized delete forwards to the plain one.
void* operator new(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

namespace mo = varnel::tq::mod_overlay;

// The callbacks are plain functions with no state of their own, so they log here, and a test reads
// back both which ones ran and in what order.
std::vector<std::string> calls;
bool answer_visible = true;

void on_activate(const std::filesystem::path& folder) { calls.push_back("on:" + folder.string()); }
void on_deactivate() { calls.push_back("off"); }
bool on_visible() { return answer_visible; }
void on_draw() { calls.push_back("draw"); }
void on_settings() { calls.push_back("settings"); }

// Each drawn provider logs its own name, so the order of the walk shows.
template <int N>
void named_draw() {
    calls.push_back("draw" + std::to_string(N));
}

// Written from inside the callback, since the state at that moment can't be seen after deactivate
// returns.
std::string seen_active_in_deactivate;
void check_active_in_deactivate() {
    seen_active_in_deactivate = mo::is_active("reg-self") ? "active" : "inactive";
}

// Gives a provider that is complete enough to be accepted. draw_settings stays unset, so
// has_settings is false unless a test fills it in.
mo::Provider make(std::string id, bool interactive = false) {
    mo::Provider p;
    p.id = std::move(id);
    p.hooks = {"hook_a", "hook_b"};
    p.activate = on_activate;
    p.deactivate = on_deactivate;
    p.visible = on_visible;
    p.draw = on_draw;
    p.interactive = interactive;
    return p;
}

class Registry : public ::testing::Test {
protected:
    // Resets only the log and the visible answer. Registered providers stay for the whole process,
    // so each test uses ids of its own and switches off what it switched on. One left active would
    // answer visible in the pass test, which expects none at its start.
    void SetUp() override {
        calls.clear();
        answer_visible = true;
    }
};

TEST_F(Registry, RefusesIncompleteProvidersAndKeepsTheFirstOfAnId) {
    struct Case {
        const char* what;
        void (*spoil)(mo::Provider&);
    };
    const Case cases[] = {
        {"empty id", [](mo::Provider& p) { p.id.clear(); }},
        {"no activate", [](mo::Provider& p) { p.activate = nullptr; }},
        {"no deactivate", [](mo::Provider& p) { p.deactivate = nullptr; }},
        {"no visible", [](mo::Provider& p) { p.visible = nullptr; }},
        {"no draw", [](mo::Provider& p) { p.draw = nullptr; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        mo::Provider p = make("reg-refused-" + std::to_string(n++));
        // Copied first, because one case clears the id and the move below gives up the provider.
        const std::string id = p.id;
        c.spoil(p);
        EXPECT_FALSE(mo::register_provider(std::move(p))) << c.what;
        EXPECT_FALSE(mo::supports(id)) << c.what;
    }

    mo::Provider settingsless = make("reg-first");
    EXPECT_TRUE(mo::register_provider(std::move(settingsless)));
    // Active before the second registration, to show that a refused provider neither replaces the
    // first nor switches it off. None of the second one's hooks or settings may show afterwards.
    mo::activate("reg-first", "one");
    mo::Provider second = make("reg-first");
    second.hooks = {"other"};
    second.draw_settings = on_settings;
    EXPECT_FALSE(mo::register_provider(std::move(second)));
    EXPECT_TRUE(mo::is_active("reg-first"));
    EXPECT_FALSE(mo::has_hook("reg-first", "other"));
    EXPECT_TRUE(mo::has_hook("reg-first", "hook_a"));
    EXPECT_FALSE(mo::has_settings("reg-first"));
    mo::deactivate("reg-first");
}

TEST_F(Registry, QueriesByIdAndHook) {
    mo::Provider p = make("reg-query");
    p.draw_settings = on_settings;
    ASSERT_TRUE(mo::register_provider(std::move(p)));
    struct Case {
        const char* id;
        const char* hook;
        bool expected;
    };
    // overlay_draw holds for a registered provider although make doesn't list it. Ids and hooks
    // are compared with their letter case, so HOOK_B and REG-QUERY find nothing.
    const Case cases[] = {
        {"reg-query", "overlay_draw", true}, {"reg-missing", "overlay_draw", false},
        {"reg-query", "hook_b", true},       {"reg-query", "HOOK_B", false},
        {"reg-missing", "hook_a", false},    {"REG-QUERY", "hook_a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mo::has_hook(c.id, c.hook), c.expected) << c.id << " " << c.hook;

    EXPECT_TRUE(mo::has_settings("reg-query"));
    mo::draw_settings("reg-query");
    // Unknown ids are ignored without a call, so the log keeps the single entry from reg-query.
    mo::draw_settings("reg-missing");
    mo::draw_settings("reg-first-or-none");
    EXPECT_EQ(calls, std::vector<std::string>{"settings"});
    EXPECT_FALSE(mo::is_active("reg-missing"));
    mo::activate("reg-missing", "x");
    mo::deactivate("reg-missing");
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Registry, ActivateTwiceSwitchesFoldersAndDeactivateSeesItselfOff) {
    ASSERT_TRUE(mo::register_provider(make("reg-switch")));
    // Registered but not active: the callback must not run.
    mo::deactivate("reg-switch");
    EXPECT_TRUE(calls.empty());
    mo::activate("reg-switch", "a");
    // Activating an active provider first switches it off, then on with the new folder, which
    // gives the "off" between "on:a" and "on:b".
    mo::activate("reg-switch", "b");
    mo::deactivate("reg-switch");
    EXPECT_EQ(calls, (std::vector<std::string>{"on:a", "off", "on:b", "off"}));
    EXPECT_FALSE(mo::is_active("reg-switch"));

    mo::Provider self = make("reg-self");
    self.deactivate = check_active_in_deactivate;
    ASSERT_TRUE(mo::register_provider(std::move(self)));
    mo::activate("reg-self", "");
    mo::deactivate("reg-self");
    // The provider is marked inactive before its callback runs. The string starts out empty, so
    // this also proves that the callback was called.
    EXPECT_EQ(seen_active_in_deactivate, "inactive");
}

TEST_F(Registry, PassesDrawActiveVisibleProvidersInIdOrderWithoutAllocating) {
    mo::Provider z = make("reg-pass-z");
    z.draw = named_draw<3>;
    mo::Provider a = make("reg-pass-a");
    a.draw = named_draw<1>;
    mo::Provider m = make("reg-pass-m", true);
    m.draw = named_draw<2>;
    // Registered in the order z, m, a, so a walk in registration order would fail the checks
    // below.
    ASSERT_TRUE(mo::register_provider(std::move(z)));
    ASSERT_TRUE(mo::register_provider(std::move(m)));
    ASSERT_TRUE(mo::register_provider(std::move(a)));

    // Inactive providers are never asked, whatever their callback would answer.
    EXPECT_FALSE(mo::visible(false));
    EXPECT_FALSE(mo::visible(true));

    mo::activate("reg-pass-z", "");
    mo::activate("reg-pass-a", "");
    mo::activate("reg-pass-m", "");
    calls.clear();
    // The activations have logged their own entries, so the log is cleared first. Reserving room
    // keeps push_back from growing the vector, which would be counted as an allocation of the
    // walk; the short draw names fit in a string's internal buffer on the common libraries.
    calls.reserve(16);

    const long before = allocations.load();
    const bool over_game = mo::visible(false);
    const bool interactive = mo::visible(true);
    mo::draw(false);
    // Read before any check, because the expected vectors below allocate themselves. The two
    // visible answers are kept in variables for the same reason.
    const long after_over_game = allocations.load();
    EXPECT_EQ(after_over_game, before);
    EXPECT_TRUE(over_game);
    EXPECT_TRUE(interactive);
    // The pass over the game leaves out the interactive reg-pass-m, so draw2 is absent here and
    // comes alone in the other pass.
    EXPECT_EQ(calls, (std::vector<std::string>{"draw1", "draw3"}));

    calls.clear();
    mo::draw(true);
    EXPECT_EQ(calls, std::vector<std::string>{"draw2"});

    // The providers are still active; their own answer alone now keeps them from being drawn.
    answer_visible = false;
    calls.clear();
    EXPECT_FALSE(mo::visible(false));
    mo::draw(false);
    EXPECT_TRUE(calls.empty());

    for (const char* id : {"reg-pass-z", "reg-pass-a", "reg-pass-m"}) mo::deactivate(id);
}

}  // namespace
