/*
 * Recognises key-quest rows from the registers and guest memory at the moment the game draws their
 * text, and turns them into stars over the picture. The hook side appends markers to a store that
 * belongs to the running game; the drawing side takes them and empties it, so a row has to be
 * captured again before its star is drawn again. The switch is process-wide and outlives a run,
 * while a mutex guards the store. Independently of the switch, an environment variable turns on a
 * trace of the texts that reach the hook.
 */
#include "game/hooks/key_quests.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <set>
#include <string>

#include "game/hooks/game_run.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::key_quests {
namespace {

using C = quorvex::AllegrexContext;

constexpr std::uint32_t kSiteA = 0x08891474;
constexpr std::uint32_t kSiteB = 0x088915B0;
constexpr std::uint32_t kRowSite = 0x0889198C;
constexpr std::uint32_t kSiteD = 0x08891A28;
// A MIPS call returns past its delay slot, so this is the call's address plus 8.
constexpr std::uint32_t kRowReturn = 0x09A8CE84;  // after the quest list's call at 0x09A8CE7C

// The second word is the quest list's own call: the low 26 bits of 0x0E224663 are 0x02224663, and
// four times that is 0x0889198C, the hooked routine. With another overlay at that address the word
// differs and the row is ignored.
constexpr std::array<CodeWord, 2> row_words = {{
    {kRowSite, 0x27BDFFE0, "addiu sp, sp, -0x20"},
    {0x09A8CE7C, 0x0E224663, "jal 0x0889198C"},
}};

// The game's key-quest table: 18 list pointers into a pool of u16 quest numbers.
constexpr std::uint32_t kLists = 0x089B2010;
constexpr std::uint32_t kListCount = 18;
constexpr std::uint32_t kPoolStart = 0x089B1EA0;
constexpr std::uint32_t kPoolEnd = 0x089B1F74;  // one past the pool
// Includes the terminating zero, so a list holds at most 15 quest numbers.
constexpr std::uint32_t kListEntries = 16;

constexpr std::uint32_t kTextLow = 0x08800000;
// A text of 200 bytes that starts here ends at 0x09FFFFC6, still inside RAM.
constexpr std::uint32_t kTextHigh = 0x09FFFEFF;
constexpr std::size_t kTraceKeys = 2000;
constexpr std::int64_t kShownFor = 100'000'000;

// In ImGui's default packing the low byte is red: red FF, green D1, blue 53, opaque.
constexpr ImU32 kStarFill = 0xFF53D1FF;
constexpr ImU32 kStarOutline = 0xFF0C2337;

// Follows the overlay the user turned on, which stays on from one run to the next.
std::atomic<bool>& enabled_switch() {
    // Process-wide: a mirror of the overlay's activation, the user's choice for every run.
    static std::atomic<bool> on{false};
    return on;
}

struct Feature {
    std::mutex mutex;
    Snapshot store;
    // Overlay-clock time of the last accepted row; 0 means that this run has had none.
    std::int64_t last_capture = 0;
};

Feature& feature() { return run_part<Feature>(); }

std::int64_t now() { return overlay_now_ns(); }

bool quest_number(std::uint32_t q) {
    return (q >= 1000 && q <= 3999) || (q >= 10000 && q <= 11999);
}

// Sign-extends the low half of a register: 0x0000FFFF becomes -1, which record_row then refuses as
// a coordinate.
std::int32_t low_signed(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Up to 200 bytes of guest text, non-printing bytes as '.'; empty outside the text range.
std::string guest_text(const quorvex::AotFastView& view, std::uint32_t address) {
    std::string text;
    if (address < kTextLow || address > kTextHigh) return text;
    for (std::uint32_t i = 0; i < 200 && address + i < kMainRamEnd; ++i) {
        const std::uint8_t byte = view.aot_load8(address + i);
        if (byte == 0) break;
        text += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
    }
    return text;
}

struct Trace {
    bool on = std::getenv("SKRQ_KEY_QUEST_TRACE") != nullptr;
    std::set<std::string> printed;
};

Trace& trace() {
    // Process-wide: what the trace printed once, not state of a run.
    static Trace t;
    return t;
}

void trace_call(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                std::uint32_t site) {
    Trace& t = trace();
    if (!t.on) return;
    const auto& r = context.gpr;
    const bool t1_first = site == kRowSite || site == kSiteD;
    // The registers with the text pointers depend on the routine: a3 and t0 at kSiteA, t0 and t1
    // at kSiteB, and t1 for both texts at the other two.
    const std::uint32_t first_at = t1_first ? r[C::kT1] : site == kSiteB ? r[C::kT0] : r[C::kA3];
    const std::uint32_t second_at = site == kSiteA ? r[C::kT0] : r[C::kT1];
    const std::string first = guest_text(view, first_at);
    const std::string second = guest_text(view, second_at);
    if (first.empty() || t.printed.size() > kTraceKeys) return;
    // The key leaves out the position, so a text that moves over the screen is still printed once.
    if (!t.printed.insert(std::to_string(r[C::kRa]) + first + second).second) return;
    std::printf(
        "[key-trace] point=%08X ra=%08X obj=%08X xy=%d,%d fmt=%08X:%s arg=%08X:%s "
        "s=%08X,%08X,%08X,%08X,%08X,%08X\n",
        site, r[C::kRa], r[C::kA0], static_cast<std::int32_t>(r[C::kA1]),
        static_cast<std::int32_t>(r[C::kA2]), r[C::kA3], first.c_str(), r[C::kT0], second.c_str(),
        r[C::kS0], r[C::kS0 + 1], r[C::kS0 + 2], r[C::kS0 + 3], r[C::kS0 + 4], r[C::kS0 + 5]);
    std::fflush(stdout);
}

void record_row(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                std::uint32_t site) {
    const auto& r = context.gpr;
    // The return address singles out the quest list's call. For another caller of the same
    // routine, s4 need not point at a quest record.
    if (!enabled_switch().load() || site != kRowSite || r[C::kRa] != kRowReturn) return;
    Feature& f = feature();
    if (!code_matches(view, row_words)) return;
    const std::uint32_t record = r[C::kS4];
    const std::uint32_t text = r[C::kT1];
    if ((record & 3u) != 0 || record < 0x08800000 || record > 0x09FFFF00) return;
    if (text < kTextLow || text > kTextHigh || view.aot_load8(text) == 0) return;
    const std::uint16_t quest = view.aot_load16(record + 24);
    const std::int32_t x = low_signed(r[C::kA1]);
    const std::int32_t y = low_signed(r[C::kA2]);
    // These bounds keep the star's centre on the screen: x = 12 puts it at 3, and y = 265 puts it
    // at 271, the last line.
    if (x < 12 || x > 479 || y < 0 || y > 265 || !quest_number(quest)) return;
    if (!is_key(view, quest)) return;
    const Marker marker{static_cast<float>(x - 9), static_cast<float>(y + 6), quest};
    const std::lock_guard lock(f.mutex);
    // Tested again under the lock because set_enabled stores the switch before it takes the lock
    // to empty the store. A marker is thus either refused here or removed there.
    if (!enabled_switch().load()) return;
    Snapshot& s = f.store;
    const auto end = s.markers.begin() + static_cast<std::ptrdiff_t>(s.count);
    const bool known = std::any_of(s.markers.begin(), end, [&](const Marker& m) {
        return m.x == marker.x && m.y == marker.y;
    });
    // A row drawn twice at one place keeps one marker, and rows beyond the array's 24 are dropped.
    // Both cases still renew the capture time.
    if (!known && s.count < s.markers.size()) s.markers[s.count++] = marker;
    f.last_capture = now();
}

void activate(const std::filesystem::path&) {
    set_enabled(true);
    std::printf("[key-quests] enabled\n");
    std::fflush(stdout);
}
void deactivate() { set_enabled(false); }

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "key-quests";
    p.hooks = {"key_quests"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    return p;
}

}  // namespace

// Answers true only after the whole table has proved well formed, which is why the loops go on
// after a match. A bad pointer, an implausible number or a list without its zero makes the answer
// false for whatever quest was asked.
bool is_key(const quorvex::AotFastView& view, std::uint32_t quest) {
    if (!quest_number(quest)) return false;
    bool found = false;
    for (std::uint32_t list = 0; list < kListCount; ++list) {
        const std::uint32_t pointer = view.aot_load32(kLists + 4 * list);
        if ((pointer & 1u) != 0 || pointer < kPoolStart || pointer >= kPoolEnd) return false;
        bool ended = false;
        for (std::uint32_t i = 0; i < kListEntries; ++i) {
            const std::uint32_t at = pointer + 2 * i;
            // A list may start near the pool's end: from 0x089B1F72 one entry can be read, and if
            // that is not the zero, the next address is 0x089B1F74 and the table is rejected.
            if (at >= kPoolEnd) return false;
            const std::uint16_t entry = view.aot_load16(at);
            if (entry == 0) {
                ended = true;
                break;
            }
            if (!quest_number(entry)) return false;
            found |= entry == quest;
        }
        if (!ended) return false;
    }
    return found;
}

void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
             std::uint32_t site) {
    record_row(context, view, site);
    trace_call(context, view, site);
}

// The switch changes even when no game runs, so the next run starts with the user's choice.
void set_enabled(bool on) {
    enabled_switch().store(on);
    Feature* const run = run_part_if_running<Feature>();
    if (run == nullptr) return;
    Feature& f = *run;
    const std::lock_guard lock(f.mutex);
    f.store.count = 0;
}

Snapshot take_markers() {
    Feature* const run = run_part_if_running<Feature>();
    if (run == nullptr) return {};
    Feature& f = *run;
    const std::lock_guard lock(f.mutex);
    Snapshot taken;
    if (enabled_switch().load() && f.last_capture != 0 && now() - f.last_capture < kShownFor)
        taken = f.store;
    // Emptied also when the markers were too old or the switch is off, so they cannot reappear
    // beside those of a later list.
    f.store.count = 0;
    return taken;
}

// Leaves the store as it is, unlike take_markers, so asking before drawing loses no marker.
bool visible() {
    Feature* const run = run_part_if_running<Feature>();
    if (run == nullptr) return {};
    Feature& f = *run;
    const std::lock_guard lock(f.mutex);
    return enabled_switch().load() && f.store.count != 0 && f.last_capture != 0 &&
           now() - f.last_capture < kShownFor;
}

void draw() {
    const Snapshot taken = take_markers();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Both axes scale on their own: at 1920 x 1088 each factor is 4, the star's outer radius
    // becomes 18 pixels and the outline 2.6.
    const float sx = viewport->Size.x / 480.0f;
    const float sy = viewport->Size.y / 272.0f;
    const float thickness = std::max(sy * 0.65f, 0.75f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->PushClipRect(viewport->Pos,
                       {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y});
    for (std::uint64_t m = 0; m < taken.count; ++m) {
        const Marker& marker = taken.markers[m];
        std::array<ImVec2, 10> points;
        for (int i = 0; i < 10; ++i) {
            // Even points are the tips and odd ones the notches. Point 0 lies at -90 degrees,
            // which is straight up because y grows downwards.
            const float radius = i % 2 == 0 ? 4.5f : 2.0f;
            const float angle = static_cast<float>((36.0 * i - 90.0) * std::numbers::pi / 180.0);
            points[i] = {viewport->Pos.x + (marker.x + std::cos(angle) * radius) * sx,
                         viewport->Pos.y + (marker.y + std::sin(angle) * radius) * sy};
        }
        // This ImGui has no concave fill: a fan from the centre, which sees every point.
        const ImVec2 centre{viewport->Pos.x + marker.x * sx, viewport->Pos.y + marker.y * sy};
        for (int i = 0; i < 10; ++i)
            list->AddTriangleFilled(centre, points[i], points[(i + 1) % 10], kStarFill);
        list->AddPolyline(points.data(), static_cast<int>(points.size()), kStarOutline,
                          ImDrawFlags_Closed, thickness);
    }
    list->PopClipRect();
}

bool register_renderer() { return register_feature_once<build_provider>(); }

}  // namespace varnel::tq::key_quests
