// Built twice: with one linked module (HLE_EXTENSION_SOLO) and with none. Without modules the
// installation step prints nothing and ignores NO_HLE_EXTENSIONS; with one, the ignored line
// counts it in the singular.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/system/hle_extension.h"
#include "hle/kernel/hle_registrar.h"
#include "profile/env.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

#if HLE_EXTENSION_SOLO
void register_solo(hle_extension::Registry& registry) {
    registry.add({.module = "sceSolo",
                  .nid = 0x10,
                  .handler = [](quorvex::Runtime&, quorvex::AllegrexContext&) {}});
}
const HleExtensionModule solo{0, "solo", "", "one module", register_solo};
VARNEL_HLE_EXTENSION(solo);
#endif

TEST(HleExtensionCount, NoHleExtensions) {
    quorvex::Runtime runtime(32u << 20);
    HleRegistrar registrar(runtime);
    setenv(env_name("NO_HLE_EXTENSIONS").c_str(), "", 1);
    ::testing::internal::CaptureStdout();
    const HleExtensionReport report = install_linked_hle_extensions(runtime, registrar);
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv(env_name("NO_HLE_EXTENSIONS").c_str());
    EXPECT_TRUE(report.bindings.empty());
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(report.modules.empty());
#if HLE_EXTENSION_SOLO
    EXPECT_EQ(out,
              "HLE extension: solo (one module)\n"
              "HLE extensions: 1 module linked, ignored (" +
                  env_name("NO_HLE_EXTENSIONS") + ")\n");
    EXPECT_TRUE(report.ignored);
    EXPECT_EQ(report.module_count, 1u);
    EXPECT_FALSE(registrar.bound("sceSolo", 0x10));
#else
    EXPECT_EQ(out, "");
    EXPECT_FALSE(report.ignored);
    EXPECT_EQ(report.module_count, 0u);
#endif
}

}  // namespace
}  // namespace varnel
