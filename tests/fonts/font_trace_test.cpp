// The font library's trace lines; the switch is read once per process, so this executable runs
// with SKRQ_TRACE_FONT set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_service.h"
#include "fonts/font_settings.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/nid_registry.h"
#include "tests/fonts/font_test_support.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using u32 = std::uint32_t;

// Sets up the font service like a running game would see it and returns the standard error text of
// single calls, which the test compares with the expected trace lines.
class FontTrace : public testing::KernelTest {
protected:
    FontTrace() {
        fonts::reset_font_engine(fonts::FontSources{{fonts::testing::kDejaVu}, {}});
        boot();
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar = std::make_unique<HleRegistrar>(runtime);
        ::testing::internal::CaptureStdout();
        // Anything printed on standard output while registering is captured and dropped.
        register_font(*registrar);
        ::testing::internal::GetCapturedStdout();
    }

    // Loads the arguments into consecutive registers from kA0 and captures standard error around
    // the call alone, so the string holds that call's output.
    std::string traced(u32 nid, std::initializer_list<u32> args) {
        AllegrexContext& context = cpu();
        unsigned i = AllegrexContext::kA0;
        for (const u32 arg : args) context.gpr[i++] = arg;
        // A fixed return address makes the ra= part of the trace lines predictable.
        context.gpr[AllegrexContext::kRa] = 0x08804444;
        ::testing::internal::CaptureStderr();
        runtime.invoke_import("sceLibFont", nid, context);
        return ::testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<HleRegistrar> registrar;
};

TEST_F(FontTrace, CallsAreTracedInTheirFormats) {
    EXPECT_EQ(traced(0xA834319D, {0xF0F000, 0, 1, 0}),
              "[font] Open lib=00F0F000 index=0 mode=1 ra=08804444\n");
    EXPECT_EQ(traced(0x3AEA8CB6, {0xF0F100}), "[font] Close font=00F0F100\n");
    // The information address is 0, and the line is traced all the same, unlike the character call
    // further down.
    EXPECT_EQ(traced(0x0DA7535E, {0xF0F100, 0}),
              "[font] GetFontInfo font=00F0F100 info=00000000 max=20x20 ascender=15 ra=08804444\n");
    const fonts::GlyphMetrics space = fonts::metrics(' ');
    char expected[128];
    // The advance comes from the engine, so the expected line follows the installed font and is
    // not tied to one number.
    std::snprintf(expected, sizeof expected,
                  "[font] GetCharInfo code=0020 w=0 h=0 left=0 top=0 adv=%.2f ra=08804444\n",
                  static_cast<double>(space.advance));
    EXPECT_EQ(traced(0xDCC80C2F, {0xF0F100, ' ', 0x08A00000}), expected);
    // Without an information address nothing is traced.
    EXPECT_EQ(traced(0xDCC80C2F, {0xF0F100, ' ', 0}), "");
    ::testing::internal::CaptureStdout();
    const std::string missing = traced(0xDCC80C2F, {0xF0F100, 0x10FFFF, 0x08A00000});
    ::testing::internal::GetCapturedStdout();
    // Compares the tail of the line, leaving the fields before it open.
    EXPECT_NE(missing.find(" missing ra=08804444\n"), std::string::npos) << missing;
}

}  // namespace
}  // namespace varnel
