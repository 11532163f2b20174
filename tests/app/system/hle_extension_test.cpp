// HLE extension modules linked into this program (hle_extension_fixtures/modules.cpp) applied
// over a real registrar and runtime: the printed module list, summary, skips and served
// imports, and what the bound functions do when the guest calls them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "app/system/hle_extension.h"
#include "hle/kernel/hle_registrar.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::Runtime;

// Each test gets its own guest system and a registrar that already holds two built-ins, so
// extensions have something to override, wrap or leave alone. A test installs the linked modules
// or applies its own, then reads the report or runs a bound function through call().
class HleExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment belongs to the whole process: a value inherited from the shell would
        // make the installation ignore the modules.
        unsetenv(env_name("NO_HLE_EXTENSIONS").c_str());
        // Names exist here for 0x2222 and 0x5555 but not for 0x1111 or 0x4444. Without a name a
        // NID is printed as a number, as sceLonely::0x00004444 is below.
        runtime.nids().add("sceBuiltin", 0x2222, "sceBuiltinClear");
        runtime.nids().add("sceNamed", 0x5555, "sceNamedFunction");
        // The two built-ins answer with different values, so v0 alone tells whether a built-in, an
        // override or a wrapper ran.
        registrar.bind("sceBuiltin", 0x1111,
                       [](Runtime&, AllegrexContext& c) { c.gpr[AllegrexContext::kV0] = 0xB111; });
        registrar.bind("sceBuiltin", 0x2222,
                       [](Runtime&, AllegrexContext& c) { c.gpr[AllegrexContext::kV0] = 0xB222; });
    }

    // The v0 a guest call of the bound function leaves.
    std::uint32_t call(const char* module, std::uint32_t nid, std::uint32_t a0 = 0) {
        AllegrexContext& c = runtime.cpu();
        c.gpr[AllegrexContext::kA0] = a0;
        // Preset to a value no test expects, so a handler that never writes v0 cannot pass for one
        // that answers 0.
        c.gpr[AllegrexContext::kV0] = 0xFFFFFFFF;
        // Looked up anew for every call, so the result comes from whatever is bound at that
        // moment.
        const quorvex::HleFunction f = registrar.bound_function(module, nid);
        EXPECT_TRUE(f) << module << " " << nid;
        // EXPECT_TRUE records a failure but carries on, so an empty function must still be kept
        // from being called.
        if (f) f(runtime, c);
        return c.gpr[AllegrexContext::kV0];
    }

    // Members are initialised in declaration order: runtime refers into system and the registrar
    // is built on runtime, so this order must stay.
    GuestSystem system{32u << 20};  // the functions answer through its kernel
    Runtime& runtime = system.runtime();
    HleRegistrar registrar{runtime};
};

TEST_F(HleExtensions, LinkedModulesArePrintedAppliedAndSummarised) {
    ASSERT_EQ(linked_hle_extensions().size(), 2u);
    ::testing::internal::CaptureStdout();
    const HleExtensionReport report = install_linked_hle_extensions(runtime, registrar);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "HLE extension: alpha 1.2 (fills gaps)\n"
              "HLE extension: beta (wraps what is there)\n"
              "HLE extensions: 4 functions (1 overriding built-ins, 1 not used) from alpha\n"
              "HLE extensions: 3 functions (2 overriding built-ins, 1 not used) from beta\n"
              "[hle-extension] sceBuiltin::sceBuiltinClear is alpha's, overriding the built-in\n"
              "[hle-extension] sceLonely::0x00004444 is alpha's, passing what it does not handle "
              "to nothing (a logging stub's behaviour)\n"
              "[hle-extension] sceShared::sharedCall is beta's, passing what it does not handle "
              "to alpha\n"
              "[hle-extension] sceBuiltin::sceBuiltinDraw is beta's, passing what it does not "
              "handle to the built-in\n"
              "[hle-extension] sceBuiltin::sceBuiltinDraw from alpha not used: implemented by "
              "the program; not marked as an override\n"
              "[hle-extension] sceShared::sharedCall from beta not used: already provided by "
              "alpha\n");
    EXPECT_FALSE(report.ignored);
    EXPECT_EQ(report.module_count, 2u);
    // Four functions bound from alpha and three from beta. The two skipped ones, one from each
    // module, are counted separately.
    ASSERT_EQ(report.bindings.size(), 7u);
    ASSERT_EQ(report.skipped.size(), 2u);

    // The last binding of a (module, NID) is the one that serves it.
    const HleExtensionBinding* shared = report.find("sceShared", 0x3333);
    // An ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->extension, "beta");
    EXPECT_TRUE(shared->overrides);
    EXPECT_EQ(shared->wraps, "alpha");
    // The library is known but the NID is not: both must match.
    EXPECT_EQ(report.find("sceShared", 0x3334), nullptr);

    // Eight imports give six served lines: sceShared 0x3333 is imported twice but listed once, and
    // nothing serves sceOther. sceUtility comes first here and last in the output, which is
    // ordered by library.
    const std::vector<quorvex::PspImport> imports = {
        {"sceUtility", 0xA0000001, 0x08804000}, {"sceBuiltin", 0x1111, 0x08804008},
        {"sceBuiltin", 0x2222, 0x08804010},     {"sceShared", 0x3333, 0x08804018},
        {"sceShared", 0x3333, 0x08804020},      {"sceLonely", 0x4444, 0x08804028},
        {"sceNamed", 0x5555, 0x08804030},       {"sceOther", 0x9999, 0x08804038},
    };
    std::ostringstream served;
    print_hle_extension_imports(served, report, imports);
    EXPECT_EQ(served.str(),
              "Imports served by HLE extensions: 6\n"
              "    sceBuiltin::sceBuiltinClear  alpha (overrides the built-in)\n"
              "    sceBuiltin::sceBuiltinDraw  beta (wraps the built-in)\n"
              "    sceLonely::0x00004444  alpha (wraps nothing (a logging stub's behaviour))\n"
              "    sceNamed::sceNamedFunction  beta (fills in)\n"
              "    sceShared::sharedCall  beta (wraps alpha)\n"
              "    sceUtility::sceUtilityAlphaOne  alpha (fills in)\n");
}

TEST_F(HleExtensions, BoundFunctionsAnswerTheGuest) {
    ::testing::internal::CaptureStdout();
    install_linked_hle_extensions(runtime, registrar);
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(call("sceUtility", 0xA0000001), 0xA001u);
    EXPECT_EQ(call("sceBuiltin", 0x2222), 0xA222u);    // overridden
    // The built-in leaves 0xB111 and the wrapper's answer is one higher, which shows that both
    // ran.
    EXPECT_EQ(call("sceBuiltin", 0x1111), 0xB112u);    // the built-in, then beta's wrapper
    // a0 picks the path through beta's wrapper: 1 is answered by beta itself, 0 goes on to alpha's
    // function, bound earlier.
    EXPECT_EQ(call("sceShared", 0x3333, 1), 0xBE7Au);  // beta's own case
    EXPECT_EQ(call("sceShared", 0x3333, 0), 0xA1FAu);  // passed on to alpha
    EXPECT_EQ(call("sceNamed", 0x5555), 0xB555u);
    // SetUp gave this NID no name, so it was the installation that added it.
    EXPECT_EQ(runtime.nids().resolve("sceBuiltin", 0x1111), "sceBuiltinDraw");

    // Passed on with nothing behind it: said once, answered with 0.
    ::testing::internal::CaptureStderr();
    // Called twice on purpose: both calls answer 0, but the captured text holds the message once.
    EXPECT_EQ(call("sceLonely", 0x4444), 0u);
    EXPECT_EQ(call("sceLonely", 0x4444), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[hle-extension] sceLonely::0x00004444 passed on with nothing behind it\n");
}

TEST_F(HleExtensions, IgnoredWithNoHleExtensions) {
    setenv(env_name("NO_HLE_EXTENSIONS").c_str(), "", 1);
    ::testing::internal::CaptureStdout();
    const HleExtensionReport report = install_linked_hle_extensions(runtime, registrar);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Cleared before the first check, since there is no TearDown to keep the setting from reaching
    // later tests in this process.
    unsetenv(env_name("NO_HLE_EXTENSIONS").c_str());
    // The modules are still listed when ignored; the summary line replaces the per-module counts
    // and bindings.
    EXPECT_EQ(out,
              "HLE extension: alpha 1.2 (fills gaps)\n"
              "HLE extension: beta (wraps what is there)\n"
              "HLE extensions: 2 modules linked, ignored (" +
                  env_name("NO_HLE_EXTENSIONS") + ")\n");
    EXPECT_TRUE(report.ignored);
    EXPECT_EQ(report.module_count, 2u);
    EXPECT_TRUE(report.bindings.empty());
    EXPECT_FALSE(registrar.bound("sceUtility", 0xA0000001));
    // The built-in still answers 0xB222, not alpha's 0xA222.
    EXPECT_EQ(call("sceBuiltin", 0x2222), 0xB222u);
}

// Modules that are not linked, applied directly.
void add_then_fail_on_library(hle_extension::Registry& registry) {
    // A valid function goes in before the failing one, so the test can see what becomes of it
    // after the error.
    registry.add({.module = "sceFirst", .nid = 1, .handler = [](Runtime&, AllegrexContext&) {}});
    registry.add({.module = "", .nid = 2, .handler = [](Runtime&, AllegrexContext&) {}});
}
void add_without_handler(hle_extension::Registry& registry) {
    // The handler is left at its default. The error identifies the function by library and NID,
    // not by the name given here.
    registry.add({.module = "sceX", .nid = 0x42, .name = "sceXNothing"});
}

TEST_F(HleExtensions, FunctionsWithoutLibraryOrHandlerEndTheStart) {
    const HleExtensionModule no_library{0, "broken", nullptr, "", add_then_fail_on_library};
    const HleExtensionModule no_handler{0, "empty", nullptr, "", add_without_handler};
    const struct {
        const HleExtensionModule* module;
        const char* message;
    } cases[] = {
        {&no_library, "HLE extension broken added a function without a library"},
        {&no_handler, "HLE extension empty added sceX 0x00000042 without a handler"},
    };
    for (const auto& c : cases) {
        // Each module is applied in a list of its own, because the first error would otherwise
        // keep the second module from being reached.
        const HleExtensionModule* list[] = {c.module};
        try {
            apply_hle_extensions(runtime, list, HleExtensionTarget::over(registrar));
            // ADD_FAILURE does not return, unlike FAIL, so the remaining case still runs.
            ADD_FAILURE() << c.message;
        } catch (const quorvex::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // What was bound before the failure stays bound.
    EXPECT_TRUE(registrar.bound("sceFirst", 1));
}

TEST(HleExtensionCalls, AtMostEightArguments) {
    const std::vector<std::uint32_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // Exactly at the limit: all eight values come back in order and no slot is left over.
    const auto [registers, count] = guest_call_arguments(eight);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::vector<std::uint32_t>(registers.begin(), registers.end()), eight);

    const std::vector<std::uint32_t> two = {9, 10};
    const auto [padded, n] = guest_call_arguments(two);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(padded[1], 10u);
    // The count says how many values were given; the slot after them reads 0 rather than being
    // left undefined.
    EXPECT_EQ(padded[2], 0u);

    // One past the limit is refused with an error instead of being cut down to eight.
    const std::vector<std::uint32_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    try {
        guest_call_arguments(nine);
        ADD_FAILURE() << "nine arguments accepted";
    } catch (const quorvex::Error& e) {
        EXPECT_STREQ(e.what(), "A call into the game takes at most 8 arguments, not 9");
    }
}

}  // namespace
}  // namespace varnel
