/*
 * Replaces the quest camera's turning with free yaw and elevation, steers aiming with the right
 * stick and picks a monster to face. prepare inspects guest memory and sets the flags that decide
 * whether input is taken; triggers collects presses under them. yaw then consumes turn and
 * presses, writes the yaw to the guest and keeps an elevation, from which geometry recomputes
 * height and distance on the guest stack. game_camera_aim is a separate path that returns steps
 * and stores nothing in guest memory. State learnt from the game belongs to the run; the switch
 * and the controls are process-wide.
 */
#include "game/hooks/modern_camera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "game/hooks/camera_math.h"
#include "game/hooks/game_run.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_names.h"
#include "input/camera_turn.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel::tq::modern_camera {

namespace {

using C = quorvex::AllegrexContext;

constexpr std::uint32_t kYawSite = 0x08887614;
constexpr std::uint32_t kGeometrySite = 0x08887834;
// The first two words are the instructions at the hooked addresses and show what the registers
// hold. s4 is the camera plus 336, so 0x80(s4) is offset 464, kYaw; 0x200(s3) is offset 512, the
// player's kPosition. yaw and geometry check s4 against the camera they find, and geometry checks
// s3 as well.
constexpr std::array<CodeWord, 3> camera_code = {{
    {kYawSite, 0x86820080, "lh v0, 0x80(s4)"},
    {kGeometrySite, 0xC6600200, "lwc1 $f0, 0x200(s3)"},
    layout::quest_scene_entry,
}};
constexpr std::uint32_t kOverlayMarker = layout::quest_scene_entry.address;
constexpr std::uint32_t kOverlayMarkerWord = layout::quest_scene_entry.word;

// The constants ending in Last are the highest pointers in_range accepts, chosen so that the
// fields read behind them stay inside RAM. For an actor, 0x09FFFBE0 plus 1054 plus the two bytes
// of kMaxHealth ends exactly at 0x0A000000.
constexpr std::uint32_t kGameStateLast = 0x09FFFBD0;
// Tighter than kGameStateLast because aiming reads an option byte at state + 0x6ADE2; from this
// pointer that is 0x09FFFFFF, the last byte of RAM.
constexpr std::uint32_t kGameStateLastForAim = 0x09F9521D;
constexpr std::uint32_t kGameMode = 46;
constexpr std::uint32_t kCameraPointer = 0x089CBD04;
constexpr std::uint32_t kCameraLast = 0x09FFF500;
constexpr std::uint32_t kPlayerLast = 0x09FFF900;
constexpr std::uint32_t kTableLast = 0x09FFFF40;
constexpr std::uint32_t kStackLast = 0x09FFFE30;
constexpr std::uint32_t kEnemyListPointer = 0x09C122B0;
constexpr std::uint32_t kEnemyListLast = 0x09FFED8C;
constexpr std::uint32_t kActorLast = 0x09FFFBE0;

// Quest camera fields.
constexpr std::uint32_t kPresetIndex = 20;
constexpr std::uint32_t kReady = 321;
constexpr std::uint32_t kRegisterBase = 336;
constexpr std::uint32_t kFocus = 420;
constexpr std::uint32_t kPresetTable = 444;
constexpr std::uint32_t kCurrentPreset = 448;
constexpr std::uint32_t kYaw = 464;
constexpr std::uint32_t kYawCopy = 466;
constexpr std::uint32_t kFlags = 468;
constexpr std::uint32_t kBusyA = 2401;
constexpr std::uint32_t kBusyB = 2701;
constexpr std::uint32_t kPlayer = 2692;
// Player and actor fields.
constexpr std::uint32_t kPosition = 512;
constexpr std::uint32_t kArea = 666;
constexpr std::uint32_t kCameraState = 668;
constexpr std::uint32_t kSpecies = 488;
constexpr std::uint32_t kHealth = layout::actor_health;
constexpr std::uint32_t kMaxHealth = 1054;
constexpr std::uint32_t kEnemySlots = 4640;
constexpr std::uint32_t kNativeHeight = 340;
constexpr std::uint32_t kNativeDistance = 344;
// Aim fields and options of the game.
constexpr std::uint32_t kAimPitch = 1662;
constexpr std::uint32_t kStance = 1556;
constexpr std::uint32_t kAimOption = 0x6ADE2;
constexpr std::uint32_t kBowgunAimOption = 0x6ADDF;

// The two masks share bit 0x100, which holds back both yaw and elevation; the remaining bits hold
// back one of the two.
constexpr std::uint16_t kNativeElevationFlags = 0x150;
constexpr std::uint16_t kKeepYawFlags = 0x1A0;
// A whole turn is 65536 units, so 90 degrees are 16384 and 16-bit arithmetic wraps exactly at the
// full circle.
constexpr float kYawUnitsPerDegree = 182.04445f;
constexpr float kYawUnitsPerRadian = 10430.378f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kPitchStepsPerDegree = 5.3542485f;
constexpr float kBlendSeconds = 0.2f;
constexpr std::uint64_t kTargetLifeNs = 500'000'000;
constexpr std::uint64_t kAimPauseNs = 100'000'000;

// The starting values equal the fallbacks in set_controls; a changed default belongs in both
// places.
struct AtomicControls {
    std::atomic<float> horizontal_sensitivity{1.0f}, vertical_sensitivity{1.0f}, smoothing{0.0f};
    std::atomic<bool> invert_horizontal{false}, invert_vertical{false}, targeting{true};
    std::atomic<float> response_curve{1.8f}, pitch_min{-20.0f}, pitch_max{70.0f};
    std::atomic<bool> aim_enabled{true};
    std::atomic<float> aim_sensitivity{1.0f}, aim_curve{2.0f}, aim_smoothing{30.0f},
        aim_deadzone{0.12f};
    std::atomic<bool> aim_invert_horizontal{false}, aim_invert_vertical{false};
};

// The camera's switch follows the camera the user turned on, which stays on from one run to the
// next; the clock is the tests'.
struct Switches {
    std::atomic<bool> enabled{false};
    std::atomic<std::uint64_t (*)()> clock{nullptr};
};

Switches& switches() {
    // Process-wide: a mirror of the camera's activation and the clock tests replace.
    static Switches s;
    return s;
}

// What the camera learnt of this run's game: the quest camera found, its seeds and blend, the
// guest memory it steers, the aim and the target it picked.
struct Camera {
    // active lets yaw and geometry alter the camera, intake_live lets triggers record presses,
    // stick_route admits the aiming path, and was_aiming makes the first yaw call after aiming
    // start afresh.
    std::atomic<bool> active{false}, targeting_available{false}, intake_live{false},
        stick_route{false}, was_aiming{false};
    std::atomic<std::uint64_t> last_seen{0};
    // Bit 0 is the left trigger and bit 1 the right in both words. trigger_state starts with both
    // held, so a trigger already down at the start of a run is not taken for a press.
    std::atomic<std::uint32_t> trigger_state{3}, pending{0};

    // What the elevation was seeded from. Another camera, table or area makes yaw seed again,
    // while a new preset index matters only together with the game's flags.
    std::uint32_t seed_camera = 0, seed_table = 0, seed_area = 0, seed_preset = 0;
    bool seeded = false, presets_valid = false;
    std::uint16_t yaw = 0;

    // In degrees. While follow_native is set, geometry keeps the game's own height and distance
    // although an elevation is known.
    float elevation = 0;
    bool elevation_set = false, follow_native = true;

    // remainder is the part of a yaw unit not yet written to the guest; frame_time is the duration
    // of the last turn, which yaw leaves for geometry's blend.
    float remainder = 0, yaw_velocity = 0, elevation_velocity = 0, frame_time = 0;

    // A blend_time equal to kBlendSeconds means that no blend is running.
    float blend_time = kBlendSeconds, last_height = 0, last_distance = 0, start_height = 0,
          start_distance = 0;
    unsigned last_class = 0;
    bool blend_initialised = false;

    // Kept by prepare because game_camera_aim is called without a view; until the first prepare,
    // view_valid makes it return an empty step.
    quorvex::AotFastView view{};
    bool view_valid = false;

    // Aim provider.
    std::uint32_t aim_object = 0, aim_route = 0;
    std::uint64_t aim_last = 0;
    float aim_h_velocity = 0, aim_v_velocity = 0, aim_yaw_fraction = 0, aim_pitch_fraction = 0;
    std::atomic<float> aim_speed{90.0f}, stick_dead_zone{0.15f};
    std::atomic<bool> invert_x{false}, invert_y{false};

    std::uint32_t selected_actor = 0, selected_species = 0;
    std::mutex target_mutex;
    Target published;
};

AtomicControls& options() {
    // Process-wide: the user's controls, as process-wide as the settings.
    static AtomicControls c;
    return c;
}

Camera& cam() { return run_part<Camera>(); }
// The interface's calls may come when no game runs.
Camera* cam_if_running() { return run_part_if_running<Camera>(); }

std::uint64_t now_ns() {
    if (auto clock = switches().clock.load(std::memory_order_relaxed)) return clock();
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }
bool env_one(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}
// The variable is looked up on the first call and the answer is kept, so setting it later has no
// effect.
bool camera_trace() {
    static const bool on = env_set("SKRQ_MODERN_CAMERA_TRACE");
    return on;
}
bool target_trace() {
    static const bool on = env_set("SKRQ_TARGET_CAMERA_TRACE");
    return on;
}
bool target_preview() {
    static const bool on = env_one("SKRQ_TARGET_CAMERA_PREVIEW");
    return on;
}

// The upper limit is inclusive and is itself a pointer, unlike the distance from the start of RAM
// that pointer_ok takes.
bool in_range(std::uint32_t pointer, std::uint32_t last) {
    return (pointer & 3u) == 0 && pointer >= kMainRamStart && pointer <= last;
}

float load_f32(const quorvex::AotFastView& view, std::uint32_t address) {
    const std::uint32_t bits = view.aot_load32(address);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
void store_f32(const quorvex::AotFastView& view, std::uint32_t address, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    view.aot_store32(address, bits);
}

// A looser test than find_quest_camera: it does not look at the camera, so it stays true in a
// quest while the camera is busy or not ready.
bool quest_running(const quorvex::AotFastView& view) {
    if (view.aot_load32(kOverlayMarker) != kOverlayMarkerWord) return false;
    const std::uint32_t state = view.aot_load32(layout::player_state_pointer);
    if (!in_range(state, kGameStateLast)) return false;
    const std::uint8_t mode = view.aot_load8(state + kGameMode);
    return mode == 2 || mode == 3;
}

void drop_input(Camera& c) {
    camera::discard();
    c.pending.store(0);
}

void clear_published(Camera& c) {
    std::lock_guard lock(c.target_mutex);
    c.published = Target{};
}

void clear_aim_state(Camera& c) {
    c.aim_object = 0;
    c.aim_route = 0;
    c.aim_last = 0;
    c.aim_h_velocity = c.aim_v_velocity = 0;
    c.aim_yaw_fraction = c.aim_pitch_fraction = 0;
}

// Leaves a finished blend, not a fresh one: the next geometry call takes the game's values as its
// starting point and does not ease towards them.
void clear_blend(Camera& c) {
    c.blend_time = kBlendSeconds;
    c.blend_initialised = false;
    c.follow_native = true;
}

// The finite test has to come first, because std::clamp would hand a NaN straight back.
float clamp_or(float value, float low, float high, float fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// The turn with its right-stick part replaced by the curved stick.
float curved_turn(float total, float stick, float full_turn, float power) {
    // With total 5, stick 2 and full_turn 4, the curve receives 0.5, its result is multiplied by 4
    // again, and the remaining 3 are added uncurved. Without a positive full_turn there is nothing
    // to divide by and the total passes unchanged.
    if (full_turn > 0) return math::curve(stick / full_turn, power) * full_turn + (total - stick);
    return total;
}

// Converts the turn of one frame into a rate, which travel combines with the velocity kept between
// calls. When no time has passed the value goes through unsmoothed, and a result that is not
// finite counts as no turn.
float smooth(float value, float& velocity, float dt, float tau) {
    if (!std::isfinite(value)) return 0;
    if (dt > 0) value = math::travel(velocity, value / dt, dt, tau);
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

void set_clock(std::uint64_t (*clock)()) { switches().clock.store(clock); }

// Fills out in the order of the camera's preset index: entry 0 lies at table + 160, entries 1 to 4
// at 32, 64, 96 and 128. After false, out may be partly filled and must not be used.
bool read_presets(const quorvex::AotFastView& view, std::uint32_t table,
                  std::array<Preset, 5>& out) {
    for (std::uint32_t k = 0; k < 5; ++k) {
        const std::uint32_t entry = table + (k == 0 ? 160 : 32 * k);
        Preset p;
        p.height = load_f32(view, entry + 4);
        p.distance = load_f32(view, entry + 8);
        p.focus = load_f32(view, entry + 16);
        if (!std::isfinite(p.height) || !std::isfinite(p.distance) || !std::isfinite(p.focus) ||
            std::fabs(p.height) > 2000 || std::fabs(p.focus) > 2000 || p.distance < 1 ||
            p.distance > 3000)
            return false;
        // Height 200, focus 100 and distance 100 give atan2(100, 100), which is 45 degrees.
        p.elevation = std::atan2(p.height - p.focus, p.distance) * kRadiansToDegrees;
        out[k] = p;
    }
    return true;
}

// Returns the guest address of the camera, or 0 as soon as one test fails. The code words come
// first, since the fixed addresses mean something only with the expected code loaded, and pointers
// are range-checked before they are followed. yaw and geometry call it afresh and do not rely on
// what prepare found.
std::uint32_t find_quest_camera(const quorvex::AotFastView& view) {
    if (!switches().enabled.load()) return 0;
    if (!code_matches(view, camera_code)) return 0;
    const std::uint32_t state = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t camera = view.aot_load32(kCameraPointer);
    if (!in_range(state, kGameStateLast) || !in_range(camera, kCameraLast)) return 0;
    const std::uint8_t mode = view.aot_load8(state + kGameMode);
    if (mode != 2 && mode != 3) return 0;
    if (view.aot_load8(camera + kBusyB) != 0 || view.aot_load8(camera + kBusyA) != 0 ||
        view.aot_load8(camera + kReady) != 1)
        return 0;
    if (!in_range(view.aot_load32(camera + kPlayer), kPlayerLast)) return 0;
    const std::uint32_t table = view.aot_load32(camera + kPresetTable);
    // yaw indexes its array of five presets with this byte without a further check, so the limit
    // of 4 has to hold here.
    if (!in_range(table, kTableLast) || view.aot_load8(camera + kPresetIndex) > 4) return 0;
    const std::uint32_t current = view.aot_load32(camera + kCurrentPreset);
    // The current preset must be an entry of this table, at a multiple of 32 from 0 to 160; table
    // + 48 is refused. The first comparison keeps the unsigned subtraction from wrapping.
    if (current < table || current - table > 160 || (current - table) % 32 != 0) return 0;
    return camera;
}

// The switch is stored even without a run, so a later game finds it. In a running game, turning it
// on or off begins afresh: the flags stay down until the next prepare, and both triggers count as
// held.
void set_enabled(bool on) {
    switches().enabled.store(on);
    Camera* const run = cam_if_running();
    if (run == nullptr) return;
    Camera& c = *run;
    c.active.store(false);
    c.targeting_available.store(false);
    c.intake_live.store(false);
    c.trigger_state.store(3);
    c.last_seen.store(0);
    reset_state();
}

bool enabled() { return switches().enabled.load(); }

// Gives yaw and game_camera_aim a plain copy, so a control changed meanwhile does not alter the
// values in the middle of their calculation.
Controls controls() {
    const AtomicControls& o = options();
    Controls c;
    c.horizontal_sensitivity = o.horizontal_sensitivity;
    c.vertical_sensitivity = o.vertical_sensitivity;
    c.smoothing = o.smoothing;
    c.invert_horizontal = o.invert_horizontal;
    c.invert_vertical = o.invert_vertical;
    c.targeting = o.targeting;
    c.response_curve = o.response_curve;
    c.pitch_min = o.pitch_min;
    c.pitch_max = o.pitch_max;
    c.aim_enabled = o.aim_enabled;
    c.aim_sensitivity = o.aim_sensitivity;
    c.aim_curve = o.aim_curve;
    c.aim_smoothing = o.aim_smoothing;
    c.aim_deadzone = o.aim_deadzone;
    c.aim_invert_horizontal = o.aim_invert_horizontal;
    c.aim_invert_vertical = o.aim_invert_vertical;
    return c;
}

void set_controls(const Controls& c) {
    AtomicControls& o = options();
    o.horizontal_sensitivity = clamp_or(c.horizontal_sensitivity, 0.25f, 2.0f, 1.0f);
    o.vertical_sensitivity = clamp_or(c.vertical_sensitivity, 0.25f, 2.0f, 1.0f);
    o.smoothing = clamp_or(c.smoothing, 0.0f, 100.0f, 0.0f);
    o.invert_horizontal = c.invert_horizontal;
    o.invert_vertical = c.invert_vertical;
    o.targeting = c.targeting;
    o.response_curve = clamp_or(c.response_curve, 1.0f, 3.0f, 1.8f);
    // The two ranges cannot cross: the lower limit is at most 0 and the upper at least 30.
    // std::clamp in yaw needs that order.
    o.pitch_min = clamp_or(c.pitch_min, -45.0f, 0.0f, -20.0f);
    o.pitch_max = clamp_or(c.pitch_max, 30.0f, 85.0f, 70.0f);
    o.aim_enabled = c.aim_enabled;
    o.aim_sensitivity = clamp_or(c.aim_sensitivity, 0.25f, 2.0f, 1.0f);
    o.aim_curve = clamp_or(c.aim_curve, 1.0f, 3.0f, 2.0f);
    o.aim_smoothing = clamp_or(c.aim_smoothing, 0.0f, 100.0f, 30.0f);
    o.aim_deadzone = clamp_or(c.aim_deadzone, 0.05f, 0.4f, 0.12f);
    o.aim_invert_horizontal = c.aim_invert_horizontal;
    o.aim_invert_vertical = c.aim_invert_vertical;
    Camera* const m = cam_if_running();
    // Withdraws a waiting press and the published target at once, without waiting for the next
    // prepare.
    if (!c.targeting && m != nullptr) {
        m->targeting_available.store(false);
        m->pending.store(0);
        clear_published(*m);
    }
}

void configure_aim_input(float aim_speed, float dead_zone, bool invert_x, bool invert_y) {
    Camera& c = cam();
    c.aim_speed = std::isfinite(aim_speed) ? std::clamp(aim_speed, 0.0f, 1000.0f) : 90.0f;
    // The limit of 0.99 keeps 1 - dead above zero for the division in game_camera_aim.
    c.stick_dead_zone = std::isfinite(dead_zone) ? std::clamp(dead_zone, 0.0f, 0.99f) : 0.15f;
    c.invert_x = invert_x;
    c.invert_y = invert_y;
}

// Forgets what was learnt from the game's camera, but leaves active, last_seen and trigger_state
// to the callers, which set them to suit their own case.
void reset_state() {
    Camera* const run = cam_if_running();
    if (run == nullptr) return;
    Camera& c = *run;
    c.seed_camera = c.seed_table = c.seed_area = c.seed_preset = 0;
    c.seeded = c.presets_valid = false;
    c.elevation = 0;
    c.elevation_set = false;
    c.remainder = c.yaw_velocity = c.elevation_velocity = c.frame_time = 0;
    clear_blend(c);
    clear_aim_state(c);
    c.was_aiming.store(false);
    drop_input(c);
    c.selected_actor = c.selected_species = 0;
    clear_published(c);
}

void frame(quorvex::Runtime& runtime) {
    const settings::Settings& s = settings::current();
    // A negative right_dead_zone stands for the common dead_zone.
    configure_aim_input(s.aim_speed, s.right_dead_zone < 0 ? s.dead_zone : s.right_dead_zone,
                        s.invert_camera_x, s.invert_camera_y);
    prepare(runtime.memory().aot_fast_view(),
            s.analog_camera && s.right_stick != settings::RightStick::off);
}

// Sorts a frame into three cases. When the full test finds the camera, the state is kept. When the
// pointer is merely plausible, or was so within the grace period, seeds and elevation survive but
// input and velocities are dropped. Otherwise the learnt state is reset.
void prepare(const quorvex::AotFastView& view, bool wish) {
    Camera& c = cam();
    c.view = view;
    c.view_valid = true;
    const bool aim = camera_aim::aiming();
    if (aim) c.was_aiming.store(true);
    const bool in_quest = switches().enabled.load() && quest_running(view);
    c.stick_route.store(wish && in_quest);
    c.targeting_available.store(options().targeting.load() && in_quest);
    const bool found = wish && find_quest_camera(view) != 0;
    c.intake_live.store(found && !aim);
    const bool plausible = in_quest && in_range(view.aot_load32(kCameraPointer), kCameraLast);
    const std::uint64_t now = now_ns();
    // Has to come before the grace test below, which measures from this time.
    if (found || plausible) c.last_seen.store(now);
    const bool active =
        wish && in_quest && (plausible || math::within_grace(now, c.last_seen.load()));
    c.active.store(active);
    if (found) return;
    drop_input(c);
    c.yaw_velocity = c.elevation_velocity = 0;
    if (active) {
        // Hides the target during the interruption; selected_actor is kept, so the same monster
        // can be picked again afterwards.
        clear_published(c);
        return;
    }
    c.last_seen.store(0);
    reset_state();
}

// Aiming counts through stick_route as well, because active may be down while the aiming path
// still takes the stick.
bool driving() {
    const Camera* const c = cam_if_running();
    return switches().enabled.load() && c != nullptr &&
           (c->active.load() || (c->stick_route.load() && camera_aim::aiming()));
}

float degrees_per_second() {
    const settings::Settings& s = settings::current();
    if (camera_aim::aiming()) return options().aim_sensitivity.load() * s.aim_speed;
    return s.camera_speed;
}

// Returns 3, both trigger bits, while targeting is available, whether or not something was
// pressed, and 0 otherwise.
unsigned triggers(bool left, bool right, bool live) {
    Camera* const run = cam_if_running();
    if (run == nullptr) return 0;
    Camera& c = *run;
    if (!live) {
        // Counted as held, a trigger that is still down when input comes alive again makes no
        // press until it has been released.
        c.trigger_state.store(3);
        c.pending.store(0);
        return 0;
    }
    const std::uint32_t mask = (right ? 2u : 0u) | (left ? 1u : 0u);
    // Updated before the tests below, so the held state stays current while targeting is
    // unavailable.
    const std::uint32_t previous = c.trigger_state.exchange(mask);
    if (!switches().enabled.load() || !c.targeting_available.load() || !options().targeting.load())
        return 0;
    // Keeps newly pressed bits: with left held before and both down now, 3 & ~1 is 2, a press of
    // the right trigger. Presses gather here until yaw takes them.
    if (c.intake_live.load()) c.pending.fetch_or(mask & ~previous);
    return 3;
}

// Works in a fixed order: step aside while aiming, find the camera, seed again if it changed, take
// the input, then either snap to the target or turn by the input. The elevation it leaves is what
// geometry uses.
void yaw(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    Camera& c = cam();
    const bool aim = camera_aim::aiming();
    if (!switches().enabled.load() || !(c.active.load() || (c.stick_route.load() && aim))) return;
    // Input that arrives during aiming is dropped here, so that it does not swing the camera once
    // aiming ends.
    if (aim) {
        c.was_aiming.store(true);
        c.yaw_velocity = c.elevation_velocity = c.remainder = 0;
        drop_input(c);
        return;
    }
    // The first call after aiming. With elevation_set cleared, the preset's elevation is adopted
    // below, and geometry starts again from the game's values.
    if (c.was_aiming.exchange(false)) {
        c.blend_initialised = false;
        c.follow_native = true;
        c.elevation_set = false;
        drop_input(c);
    }
    const std::uint32_t camera = find_quest_camera(view);
    // s4 has to lie in the camera that was found; otherwise the hooked code is working on
    // something else and the input is dropped.
    if (camera == 0 || context.gpr[C::kS4] != camera + kRegisterBase) {
        drop_input(c);
        return;
    }
    const std::uint32_t table = view.aot_load32(camera + kPresetTable);
    std::array<Preset, 5> presets{};
    const bool valid = read_presets(view, table, presets);
    const std::uint32_t index = view.aot_load8(camera + kPresetIndex);
    const std::uint16_t flags = view.aot_load16(camera + kFlags);
    const std::uint32_t player = view.aot_load32(camera + kPlayer);
    const std::uint16_t area = view.aot_load16(player + kArea);

    if (!c.seeded || c.seed_camera != camera || c.seed_table != table || c.seed_area != area) {
        c.selected_actor = c.selected_species = 0;
        c.elevation = 0;
        c.elevation_set = false;
        c.remainder = c.yaw_velocity = c.elevation_velocity = c.frame_time = 0;
        clear_blend(c);
        c.seed_camera = camera;
        c.seed_table = table;
        c.seed_area = area;
        c.seed_preset = index;
        c.yaw = view.aot_load16(camera + kYaw);
        c.seeded = true;
        c.presets_valid = valid;
        if (valid) {
            c.elevation = presets[index].elevation;
            c.elevation_set = true;
        }
        // Turns gathered before this camera was seeded do not belong to it.
        camera::discard();
    }
    const Controls o = controls();
    // A new preset brings its own elevation only while one of the kNativeElevationFlags bits is
    // set; without them the player's elevation survives the change. seed_preset is updated after
    // this comparison, since it holds the previous index.
    if (valid &&
        (!c.elevation_set || (index != c.seed_preset && (flags & kNativeElevationFlags) != 0))) {
        c.elevation = presets[index].elevation;
        c.elevation_set = true;
        c.follow_native = true;
    }
    c.seed_preset = index;
    c.yaw = view.aot_load16(camera + kYaw);

    // Taken before the state test below, so input from a state in which the camera does not turn
    // is used up and not applied later.
    const camera::Turn turn = camera::take();
    c.frame_time = turn.seconds;
    const std::uint32_t presses = c.pending.exchange(0);

    const std::uint8_t camera_state = view.aot_load8(player + kCameraState);
    if (camera_state != 0 && camera_state != 3) {
        c.yaw_velocity = c.elevation_velocity = 0;
        return;
    }
    Candidate chosen;
    // Runs without a press too, because it renews the published target, which target() withholds
    // once it is 500 ms old. A press of the right trigger moves on to the next candidate.
    if (o.targeting) chosen = select_target(view, player, area, (presses & 2u) != 0);

    if ((presses & 1u) != 0 && chosen.actor != 0) {
        const float px = load_f32(view, player + kPosition);
        const float py = load_f32(view, player + kPosition + 4);
        const float pz = load_f32(view, player + kPosition + 8);
        const float d = std::hypot(chosen.x - px, chosen.z - pz);
        // Written as a negation so that a NaN distance is refused as well. With the target at the
        // player's own spot there is no direction to turn to.
        if (!(d > 0.01f)) return;
        // The yaw points from the target towards the player. A target 100 units towards -x gives
        // atan2(100, 0), which is 16384 units; one towards +x gives -16384, which the cast below
        // wraps to 49152.
        const long units =
            std::lroundf(std::atan2(px - chosen.x, pz - chosen.z) * kYawUnitsPerRadian);
        const auto snapped = static_cast<std::uint16_t>(units);
        view.aot_store16(camera + kYaw, snapped);
        view.aot_store16(camera + kYawCopy, snapped);
        c.yaw = snapped;
        if (valid) {
            // Measures from a point 100 units above the target's position to the focus height
            // above the player: 100 units of difference at distance 100 give 45 degrees.
            const float e =
                std::atan2(py + presets[index].focus - (chosen.y + 100.0f), d) * kRadiansToDegrees;
            if (std::isfinite(e)) {
                c.elevation = std::clamp(e, o.pitch_min, o.pitch_max);
                c.elevation_set = true;
                c.follow_native = false;
            }
        }
        // Leftover fractions and velocities would pull the camera off the target in the next
        // calls. The turn taken in this call is dropped as well.
        c.remainder = c.yaw_velocity = c.elevation_velocity = 0;
        if (target_trace()) {
            std::printf("[target-camera] snap=%08X yaw=%u elevation=%.3f\n", chosen.actor,
                        static_cast<unsigned>(snapped), c.elevation);
            std::fflush(stdout);
        }
        return;
    }

    const float t = turn.seconds;
    // The setting of 0 to 100 becomes a tau of 0 to 0.15.
    const float tau = o.smoothing * 0.0015f;
    float h = curved_turn(turn.x, turn.stick_x, turn.full_turn, o.response_curve) *
              o.horizontal_sensitivity * (o.invert_horizontal ? -1.0f : 1.0f);
    h = smooth(h, c.yaw_velocity, t, tau);
    float v = curved_turn(turn.y, turn.stick_y, turn.full_turn, o.response_curve) * 0.5f *
              o.vertical_sensitivity * (o.invert_vertical ? -1.0f : 1.0f);
    v = smooth(v, c.elevation_velocity, t, tau);

    // The saved fraction goes too, so nothing is applied late when the flags clear. A velocity
    // that is not finite is reset here, or it would spoil the calls that follow.
    if ((flags & kKeepYawFlags) != 0 || !std::isfinite(c.yaw_velocity)) {
        c.remainder = 0;
        c.yaw_velocity = 0;
    } else {
        // Guest yaw is whole units, so the fraction is carried on. A turn of 0.01 degrees is about
        // 1.82 units: the first call writes -1 and keeps -0.82, the second reaches -2.64, writes
        // -2 and keeps -0.64.
        const float l = c.remainder - h * kYawUnitsPerDegree;
        // The limit of a full turn also keeps the value within what the cast to std::int32_t can
        // hold.
        const float n = std::trunc(std::clamp(l, -65536.0f, 65536.0f));
        c.remainder = l - n;
        if (n != 0) {
            const auto step = static_cast<std::int32_t>(n);
            const auto yaw_now = static_cast<std::uint16_t>(view.aot_load16(camera + kYaw) +
                                                            static_cast<std::uint32_t>(step));
            view.aot_store16(camera + kYaw, yaw_now);
            // The copy receives the same step and not the same value, so a difference between the
            // two fields is preserved; a snap, in contrast, makes them equal.
            view.aot_store16(camera + kYawCopy,
                             static_cast<std::uint16_t>(view.aot_load16(camera + kYawCopy) +
                                                        static_cast<std::uint32_t>(step)));
            c.yaw = yaw_now;
        }
    }
    if (valid) {
        if ((flags & kNativeElevationFlags) != 0 || !std::isfinite(c.elevation_velocity)) {
            c.elevation_velocity = 0;
            c.elevation = presets[index].elevation;
            c.follow_native = true;
        } else if (v != 0) {
            // Vertical input is what ends follow_native here, so a purely horizontal turn leaves
            // the game's own height and distance in place.
            c.elevation = math::pitch_step(c.elevation, v, o.pitch_min, o.pitch_max);
            c.follow_native = false;
        }
    }
    if (camera_trace() && (turn.x != 0 || turn.y != 0)) {
        std::printf("[modern-camera] area=%u yaw=%u elevation=%.3f request=%.3f,%.3f\n",
                    static_cast<unsigned>(area),
                    static_cast<unsigned>(view.aot_load16(camera + kYaw)), c.elevation, turn.x,
                    turn.y);
        std::fflush(stdout);
    }
}

// Replaces the height and distance the game has on its stack, and the camera's focus. It needs the
// seed and elevation that yaw left, and gives up without storing anything if the camera, the
// player register or a value read does not fit.
void geometry(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    Camera& c = cam();
    if (camera_aim::aiming() || !switches().enabled.load() || !c.active.load() || !c.seeded ||
        !c.elevation_set)
        return;
    const std::uint32_t camera = find_quest_camera(view);
    if (camera == 0 || camera != c.seed_camera || context.gpr[C::kS4] != camera + kRegisterBase)
        return;
    const std::uint32_t sp = context.gpr[C::kSp];
    if (!in_range(sp, kStackLast)) return;
    const std::uint32_t player = view.aot_load32(camera + kPlayer);
    if (player != context.gpr[C::kS3]) return;

    const std::uint32_t current = view.aot_load32(camera + kCurrentPreset);
    const float d = load_f32(view, current + 8);
    const float f0 = load_f32(view, current + 16);
    const float py = load_f32(view, player + kPosition + 4);
    const float native_h = load_f32(view, sp + kNativeHeight);
    const float native_d = load_f32(view, sp + kNativeDistance);
    const float focus_rel = load_f32(view, camera + kFocus) - py;
    if (!std::isfinite(d) || !std::isfinite(f0) || !std::isfinite(py) || !std::isfinite(native_h) ||
        !std::isfinite(native_d) || !std::isfinite(focus_rel) || d < 1 || d > 3000)
        return;
    const std::uint16_t flags = view.aot_load16(camera + kFlags);
    const unsigned state = view.aot_load8(player + kCameraState);
    const unsigned framing = math::framing(state, native_h, focus_rel);
    // The focus is handled relative to the player's height, which is added back before the store.
    // Framing 2 keeps the game's own focus, 1 uses 30 units, and the rest use the preset's.
    float focus = framing == 2 ? focus_rel : (framing == 1 ? 30.0f : f0);
    float height = native_h, distance = native_d;
    if (framing != 2 && !c.follow_native && (flags & kNativeElevationFlags) == 0) {
        const math::Framing g = math::geometry(c.elevation, d, focus);
        height = g.height;
        distance = g.distance;
    }
    // The first call records the game's values, so a later change of framing has something to
    // blend from.
    if (!c.blend_initialised) {
        c.start_height = c.last_height = native_h;
        c.start_distance = c.last_distance = native_d;
        c.last_class = framing;
        c.blend_initialised = true;
    } else if (framing != c.last_class) {
        // Starts from the values used last, so the picture does not jump when the framing changes,
        // even in the middle of another blend.
        c.start_height = c.last_height;
        c.start_distance = c.last_distance;
        c.blend_time = 0;
        c.last_class = framing;
        if (camera_trace()) {
            std::printf(
                "[modern-camera] state=%u framing=%u native-height=%.3f native-focus=%.3f\n", state,
                framing, native_h, focus_rel);
            std::fflush(stdout);
        }
    }
    if (c.blend_time < kBlendSeconds && (flags & kNativeElevationFlags) == 0) {
        c.blend_time = std::min(c.blend_time + c.frame_time, kBlendSeconds);
        const float u = c.blend_time / kBlendSeconds;
        // A smoothstep, flat at both ends. After 0.05 of the 0.2 seconds u is 0.25 and w is
        // 0.15625, so a height going from 200 to 300 stands at about 215.6.
        const float w = u * u * (3 - 2 * u);
        height = c.start_height + (height - c.start_height) * w;
        distance = c.start_distance + (distance - c.start_distance) * w;
    }
    c.last_height = height;
    c.last_distance = distance;
    // This test and the one on focus come before the first store, so the guest receives the three
    // values together or none.
    if (!std::isfinite(height) || !std::isfinite(distance)) return;
    focus += py;
    if (!std::isfinite(focus)) return;
    store_f32(view, sp + kNativeHeight, height);
    store_f32(view, sp + kNativeDistance, distance);
    store_f32(view, camera + kFocus, focus);
}

// Collects living, named monsters in the player's area, sorts them by distance and keeps the
// earlier pick while it is still among them; otherwise the nearest is taken. The result is
// remembered for the next call and published for target().
Candidate select_target(const quorvex::AotFastView& view, std::uint32_t player, std::uint16_t area,
                        bool cycle) {
    Camera& c = cam();
    std::array<Candidate, 20> list{};
    std::size_t count = 0;
    const std::uint32_t enemies = view.aot_load32(kEnemyListPointer);
    const float px = load_f32(view, player + kPosition);
    const float py = load_f32(view, player + kPosition + 4);
    const float pz = load_f32(view, player + kPosition + 8);
    const bool position_ok = std::isfinite(px) && std::isfinite(py) && std::isfinite(pz);
    if (in_range(enemies, kEnemyListLast) && position_ok) {
        for (std::uint32_t k = 0; k < 20; ++k) {
            const std::uint32_t actor = view.aot_load32(enemies + kEnemySlots + 4 * k);
            if (!in_range(actor, kActorLast) || actor == player) continue;
            if (view.aot_load32(actor) == 0 || view.aot_load16(actor + kArea) != area) continue;
            const std::uint32_t species = view.aot_load8(actor + kSpecies);
            if (monster_hp::display_name(species) == nullptr) continue;
            // Read as signed, so a raw 0xFFFF is -1 and is skipped like a health of zero.
            const auto health = static_cast<std::int16_t>(view.aot_load16(actor + kHealth));
            const std::uint16_t maximum = view.aot_load16(actor + kMaxHealth);
            if (health <= 0 || static_cast<std::int16_t>(maximum) <= 0 ||
                maximum < static_cast<std::uint16_t>(health))
                continue;
            bool taken = false;
            // An actor listed in two slots must count once, or cycling could land on the same
            // monster again.
            for (std::size_t i = 0; i < count; ++i) taken |= list[i].actor == actor;
            if (taken) continue;
            const float x = load_f32(view, actor + kPosition);
            const float y = load_f32(view, actor + kPosition + 4);
            const float z = load_f32(view, actor + kPosition + 8);
            const auto bad = [](float v) { return !std::isfinite(v) || std::fabs(v) > 1e7f; };
            if (bad(x) || bad(y) || bad(z)) continue;
            // In double, because coordinates of up to 1e7 have squares of up to 1e14, more than a
            // float's 24 bits hold exactly.
            const double dx = double{x} - px, dy = double{y} - py, dz = double{z} - pz;
            list[count++] = {actor, species, x, y, z, dx * dx + dy * dy + dz * dz};
        }
    }
    if (target_preview() && position_ok) {
        // The preview replaces the real candidates with two made-up ones at distances of 1000 and
        // 2000, whose squares are the last values given.
        list[0] = {1, 1, px + 1000.0f, py, pz, 1'000'000.0};
        list[1] = {2, 11, px, py, pz - 2000.0f, 4'000'000.0};
        count = 2;
    }
    std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Candidate& a, const Candidate& b) {
                  // The address decides between equal distances, so the order does not depend on
                  // the slots.
                  return a.distance2 != b.distance2 ? a.distance2 < b.distance2 : a.actor < b.actor;
              });
    Candidate chosen;
    if (count > 0) {
        std::size_t pick = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The species is compared too, so a different monster at a reused address does not
            // inherit the selection.
            if (list[i].actor == c.selected_actor && list[i].species == c.selected_species) {
                // Cycling wraps round: from index 2 of 3 candidates, (2 + 1) % 3 leads back to the
                // nearest. If the former pick is gone, the press yields the nearest as well.
                pick = cycle && count > 1 ? (i + 1) % count : i;
                break;
            }
        }
        chosen = list[pick];
    }
    if (target_trace() && (chosen.actor != c.selected_actor || cycle)) {
        std::printf("[target-camera] selected=%08X species=%u area=%u candidates=%u cycle=%u\n",
                    chosen.actor, chosen.species, static_cast<unsigned>(area),
                    static_cast<unsigned>(count), cycle ? 1u : 0u);
        std::fflush(stdout);
    }
    c.selected_actor = chosen.actor;
    c.selected_species = chosen.species;
    std::lock_guard lock(c.target_mutex);
    // Published even without a candidate, so the former target does not linger.
    c.published = {chosen.actor, chosen.species, area, chosen.y, now_ns()};
    return chosen;
}

Target target() {
    if (!options().targeting.load()) return {};
    Camera* const run = cam_if_running();
    if (run == nullptr) return {};
    Camera& c = *run;
    std::lock_guard lock(c.target_mutex);
    const std::uint64_t now = now_ns();
    // A time ahead of the clock is refused first, as the unsigned subtraction would wrap. An age
    // of 499,999,999 ns still passes; 500,000,000 does not.
    if (now < c.published.time || now - c.published.time > kTargetLifeNs - 1) return {};
    return c.published;
}

// Turns the right stick into whole yaw and pitch steps for the player object a, which must be the
// one the camera holds. A refused call clears the aiming state, so no fraction or velocity reaches
// the next aim.
camera_aim::AimStep game_camera_aim(std::uint32_t a, camera_aim::AimRoute route, float dt) {
    Camera& c = cam();
    const Controls o = controls();
    const auto r = static_cast<std::uint32_t>(route);
    if (!switches().enabled.load() || !o.aim_enabled || !c.stick_route.load() || !c.view_valid ||
        r >= 2 || !std::isfinite(dt) || !(dt > 0)) {
        clear_aim_state(c);
        return {};
    }
    const quorvex::AotFastView& view = c.view;
    const std::uint32_t state = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t camera = view.aot_load32(kCameraPointer);
    if (!in_range(state, kGameStateLastForAim) || !in_range(camera, kCameraLast) ||
        !in_range(a, kPlayerLast) || view.aot_load32(camera + kPlayer) != a) {
        clear_aim_state(c);
        return {};
    }
    const std::uint8_t mode = view.aot_load8(state + kGameMode);
    if (mode != 2 && mode != 3) {
        clear_aim_state(c);
        return {};
    }
    const std::uint64_t now = now_ns();
    // Another object or route, a clock that went back or a pause of 100 ms or more counts as a new
    // aim and starts from rest.
    if (a != c.aim_object || r != c.aim_route || now < c.aim_last ||
        now - c.aim_last > kAimPauseNs - 1) {
        c.aim_h_velocity = c.aim_v_velocity = 0;
        c.aim_yaw_fraction = c.aim_pitch_fraction = 0;
    }
    c.aim_object = a;
    c.aim_route = r;
    c.aim_last = now;
    const camera::Rate stick = camera::rate(camera::Source::right_stick);
    float x = stick.x, y = stick.y;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        clear_aim_state(c);
        return {};
    }
    if (c.invert_x.load()) x = -x;
    if (c.invert_y.load()) y = -y;
    const float m = std::hypot(x, y);
    const float dead = c.stick_dead_zone.load();
    // Expresses the aim dead zone on the scale left after the stick's own: 0.4 over 0.2 gives
    // 0.25. A deflection of 0.625 then becomes 0.375 / 0.75 = 0.5. With 0.12 over 0.15 the result
    // would be negative and is taken as 0.
    const float z = std::max((o.aim_deadzone - dead) / (1 - dead), 0.0f);
    // Since z is not negative, this also catches a centred stick, for which the division by m
    // would fail.
    if (m <= z) {
        x = y = 0;
    } else {
        const float scale = std::min((m - z) / (1 - z), 1.0f) / m;
        x *= scale;
        y *= scale;
    }
    // Route 1 reads kBowgunAimOption while bit 0x1000 of the stance is clear; in other cases
    // kAimOption applies.
    const std::uint32_t option_address = r == 1 && (view.aot_load32(a + kStance) & 0x1000u) == 0
                                             ? state + kBowgunAimOption
                                             : state + kAimOption;
    const std::uint8_t option = view.aot_load8(option_address);
    const float hs = (o.aim_invert_horizontal ? -1.0f : 1.0f) * (option == 2 ? -1.0f : 1.0f);
    // The user's inversion multiplies the sign from the game's option, so the two cancel when both
    // are set. Option 1 changes the vertical sign alone, option 2 both signs.
    const float vs =
        (o.aim_invert_vertical ? -1.0f : 1.0f) * (option == 1 || option == 2 ? 1.0f : -1.0f);
    const float speed = o.aim_sensitivity * c.aim_speed.load();
    // Caps a long frame at 0.1 seconds, so a stall does not become one large jump.
    const float t = std::min(dt, 0.1f);
    const float tau = o.aim_smoothing * 0.0015f;
    const float yaw_degrees =
        math::travel(c.aim_h_velocity, speed * math::curve(x, o.aim_curve) * hs, t, tau);
    const float pitch_degrees =
        math::travel(c.aim_v_velocity, speed * math::curve(y, o.aim_curve) * vs, t, tau);

    // Fractions carry over as in yaw: 0.25 degrees are about 1.34 steps, so 1 is returned and 0.34
    // kept.
    const float p = pitch_degrees * kPitchStepsPerDegree + c.aim_pitch_fraction;
    const float n = std::trunc(p);
    c.aim_pitch_fraction = p - n;
    const float w = yaw_degrees * kYawUnitsPerDegree + c.aim_yaw_fraction;
    const float yaw_units = std::trunc(w);
    c.aim_yaw_fraction = w - yaw_units;
    if (!std::isfinite(n) || !std::isfinite(yaw_units)) {
        clear_aim_state(c);
        return {};
    }
    camera_aim::AimStep step;
    step.yaw = static_cast<std::int32_t>(yaw_units);
    const std::int32_t pitch = static_cast<std::int8_t>(view.aot_load8(a + kAimPitch));
    const std::int32_t q = static_cast<std::int32_t>(n) + pitch;
    const std::int32_t clamped = std::clamp(q, -100, 100);
    // At the limit the saved fraction and velocity are cleared, so that pushing the stick the
    // other way takes effect at once.
    if (q != clamped) {
        c.aim_pitch_fraction = 0;
        c.aim_v_velocity = 0;
    }
    // Returns what is left up to the limit: from pitch 98 with 5 steps wanted, 103 is clamped to
    // 100 and the step is 2.
    step.pitch = clamped - pitch;
    return step;
}

}  // namespace varnel::tq::modern_camera
