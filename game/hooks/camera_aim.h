#pragma once
// Ranged aiming: two hooks in the quest overlay, after the game has updated a bow's or a
// bowgun's aim, add one step of an aim provider to the aim's yaw and pitch. A route whose code
// words differ is switched off until `reset`, so another build is never written to.

#include <cstdint>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::camera_aim {

enum class AimRoute : std::uint32_t { bow = 0, bowgun = 1 };

struct AimStep {
    std::int32_t yaw = 0;    // yaw units, 65536 a turn
    std::int32_t pitch = 0;  // pitch steps
};

using Provider = AimStep (*)(std::uint32_t aim_object, AimRoute route, float dt);

void bow(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void bowgun(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void apply_aim(const quorvex::AotFastView& view, AimRoute route, std::uint32_t aim_object);

bool aiming();
bool armed();
bool recent(std::uint64_t since, std::uint64_t now);
std::int8_t clamp_pitch(std::int32_t pitch, std::int32_t step);
void reset();
void set_enabled(bool on);
void set_provider(Provider provider);
// A monotonic millisecond count plus one, never 0.
std::uint64_t aim_clock();
// For tests: the clock the hooks read; null restores the monotonic one.
void set_aim_clock(std::uint64_t (*clock)());

}  // namespace varnel::tq::camera_aim
