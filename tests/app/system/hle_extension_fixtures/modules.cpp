// Two extension modules linked into the HLE extension test, covering every way a function is
// bound, skipped or wrapped. The test binds the built-ins sceBuiltin 0x1111 and 0x2222 first.

#include "app/system/hle_extension.h"

namespace {

using quorvex::AllegrexContext;
using quorvex::Runtime;
using varnel::bind_hle;
using varnel::hle_extension::finish;

using Answer = std::uint32_t;

void register_alpha(varnel::hle_extension::Registry& registry) {
    // Nothing bound: fills in.
    registry.add({.module = "sceUtility",
                  .nid = 0xA0000001,
                  .name = "sceUtilityAlphaOne",
                  .handler = bind_hle([]() -> Answer { return 0xA001; })});
    // A built-in without the override flag: not used (its name still reaches the NID registry).
    registry.add({.module = "sceBuiltin",
                  .nid = 0x1111,
                  .name = "sceBuiltinDraw",
                  .handler = bind_hle([]() -> Answer { return 0xBAD; })});
    // A built-in with the flag: overrides, under the NID registry's name.
    registry.add({.module = "sceBuiltin",
                  .nid = 0x2222,
                  .handler = bind_hle([]() -> Answer { return 0xA222; }),
                  .override_builtin = 1});
    registry.add({.module = "sceShared",
                  .nid = 0x3333,
                  .name = "sharedCall",
                  .handler = bind_hle([]() -> Answer { return 0xA1FA; })});
    // A wrapper with nothing behind it and no name anywhere: hex32 of the NID.
    registry.add({.module = "sceLonely",
                  .nid = 0x4444,
                  .wrapper = [](Runtime& r, AllegrexContext& c, const quorvex::HleFunction& next) {
                      next(r, c);
                  }});
}

void register_beta(varnel::hle_extension::Registry& registry) {
    // alpha provided it first.
    registry.add({.module = "sceShared",
                  .nid = 0x3333,
                  .name = "sharedCall",
                  .handler = bind_hle([]() -> Answer { return 0xBAD; })});
    // Wraps alpha's handler: a0 == 1 is its own.
    registry.add({.module = "sceShared",
                  .nid = 0x3333,
                  .wrapper = [](Runtime& r, AllegrexContext& c, const quorvex::HleFunction& next) {
                      const auto [selector] = varnel::read_hle_arguments<std::uint32_t>(r, c);
                      if (selector == 1)
                          finish(c, 0xBE7A);
                      else
                          next(r, c);
                  }});
    // Wraps the built-in, named by what alpha's unused function left in the NID registry.
    registry.add({.module = "sceBuiltin",
                  .nid = 0x1111,
                  .wrapper = [](Runtime& r, AllegrexContext& c, const quorvex::HleFunction& next) {
                      next(r, c);
                      c.gpr[AllegrexContext::kV0] += 1;
                  }});
    // No name given: the NID registry's.
    registry.add({.module = "sceNamed", .nid = 0x5555, .handler = bind_hle([]() -> Answer {
                                                           return 0xB555;
                                                       })});
}

const varnel::HleExtensionModule alpha{0, "alpha", "1.2", "fills gaps", register_alpha};
const varnel::HleExtensionModule beta{0, "beta", nullptr, "wraps what is there", register_beta};

}  // namespace

VARNEL_HLE_EXTENSION(alpha);
VARNEL_HLE_EXTENSION(beta);
