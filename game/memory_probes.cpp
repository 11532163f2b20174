/*
 * Searches guest RAM for values named in environment variables and writes other values into the
 * places found or listed. Once a frame camera_frame runs the three pokes, which need no camera,
 * then takes a camera reading and, if it is valid, hands it to the step finder and the camera
 * searches. They share one process-wide State, filled from the environment on first use and kept
 * between frames, so found places last until the next scan and step candidates are narrowed frame
 * by frame. Reads here go through a raw pointer to the RAM block, writes through GuestMemory.
 */
#include "game/memory_probes.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game/camera_search.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/renderer_attachment.h"
#include "platform/float_numbers.h"
#include "platform/log_once.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel::probe {

namespace {

constexpr std::uint32_t kRamBase = 0x08000000;
// Counted in calls of a finder, so a finder scans on its calls 0, 900, 1800 and so on, and works
// from the stored places in between.
constexpr std::uint64_t kScanEvery = 900;
constexpr std::size_t kIntPlacesShown = 24;
// Unlike kIntPlacesShown, which cuts a long list short, this is a strict limit for showing the
// list at all: 24 candidates are printed with their addresses, 25 only as a count.
constexpr std::size_t kStepPlacesShown = 25;
constexpr float kTurning = 1.5f;

// "Set": present and not empty; `present` also counts an empty value.
std::optional<std::string> variable(std::string_view suffix, bool present = false) {
    std::optional<std::string> value = env(suffix);
    if (!value || (!present && value->empty())) return std::nullopt;
    return value;
}

// As strtoll and strtoull read in base 0: C notation, the number the text starts with.
constexpr platform::NumberSyntax like_strtoll{.base = platform::NumberBase::c_notation,
                                              .leading_space = true,
                                              .plus_sign = true,
                                              .minus_sign = true,
                                              .trailing_text = true,
                                              .saturate = true};
constexpr platform::NumberSyntax like_strtoull{.base = platform::NumberBase::c_notation,
                                               .leading_space = true,
                                               .plus_sign = true,
                                               .trailing_text = true,
                                               .minus_wraps = true,
                                               .saturate = true};

std::optional<float> parse_float(const std::string& text) {
    const std::optional<platform::FloatPrefix> number =
        platform::parse_float_prefix(text.c_str(), platform::like_strtof);
    if (!number) return std::nullopt;
    return number->value;
}
// The text need only begin with a number: "0x10" gives 16, "010" gives 8 and "12abc" gives 12. A
// number beyond the range of long long becomes the nearest limit.
std::optional<long long> parse_integer(const std::string& text) {
    return platform::parse_signed(text, like_strtoll, LLONG_MIN, LLONG_MAX);
}

// A default stream prints six significant digits, so 0.1f shows as 0.1. Floats that differ only
// further down look the same in the log, although the finder compares all their bits.
std::string number_text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string address_text(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", address);
    return text;
}

struct Poke {
    std::uint32_t address;
    float value;
};

// Progress of one value finder: `frames` counts calls and decides when to scan, `scans` numbers
// the printed lines, and `places` holds guest addresses from the latest scan for the pokes to use.
struct Finder {
    std::uint64_t frames = 0;
    std::uint64_t scans = 0;
    std::vector<std::uint32_t> places;
};

// `last` is the half-word seen at the previous check, so a candidate is judged by its change since
// then and not since the search began.
struct StepCandidate {
    std::uint32_t address;
    std::int16_t last;
};

struct State {
    bool read = false;
    std::optional<std::string> poke_float, find_float, poke_found, find_int32, poke_int32;
    std::optional<std::string> which, find_step, find_camera_out;
    bool int16_wide = false;
    bool find_camera = false;

    bool pokes_parsed = false;
    std::vector<Poke> pokes;
    Finder floats, integers;

    // The step search goes through three stages: no snapshot yet, snapshot taken on one turning
    // frame, then started, when the candidates replace the snapshot as the thing compared with.
    std::vector<std::uint8_t> step_snapshot;
    bool step_snapshot_taken = false;
    bool step_started = false;
    std::vector<StepCandidate> step_candidates;
    std::uint64_t turning_frames = 0;

    BasisSearch basis;
    AngleSearch yaw{"yaw"};
    AngleSearch pitch{"pitch"};
    // Empty until the first valid reading, which therefore counts as no pitch change instead of a
    // jump from zero.
    std::optional<float> previous_pitch;

    CameraSource camera;
};

State& state() {
    // Process-wide: diagnostics set up from the environment once.
    static State s;
    return s;
}

// The environment is read on the first call only; a variable changed later has no effect until
// reset_probes clears `read`.
State& settings() {
    State& s = state();
    if (s.read) return s;
    s.read = true;
    s.poke_float = variable("POKE_FLOAT");
    s.find_float = variable("FIND_FLOAT");
    s.poke_found = variable("POKE_FOUND");
    s.find_int32 = variable("FIND_INT32");
    // Only presence counts for this switch and for FIND_CAMERA: an empty value or "0" turns them
    // on too.
    s.int16_wide = variable("FIND_INT16_WIDE", true).has_value();
    s.poke_int32 = variable("POKE_INT32");
    s.which = variable("POKE_WHICH");
    s.find_step = variable("FIND_STEP");
    s.find_camera = variable("FIND_CAMERA", true).has_value();
    s.find_camera_out = variable("FIND_CAMERA_OUT");
    return s;
}

// The whole RAM block from 0x08000000, or null when it cannot be had.
const std::uint8_t* ram(quorvex::Runtime& runtime) {
    const quorvex::GuestMemory& memory = runtime.memory();
    return memory.raw_pointer(kRamBase, memory.size());
}

// Takes an offset from the start of the block, not a guest address, and the caller must keep
// offset + 4 within the block. The memcpy avoids alignment and aliasing trouble on the host.
std::uint32_t word_at(const std::uint8_t* block, std::uint32_t offset) {
    std::uint32_t w;
    std::memcpy(&w, block + offset, 4);
    return w;
}
std::int16_t half_at(const std::uint8_t* block, std::uint32_t offset) {
    std::int16_t h;
    std::memcpy(&h, block + offset, 2);
    return h;
}

// Pairs whose four bytes are not guest memory are dropped here: a store there would throw
// inside the flip and end the run.
std::vector<Poke> parse_poke_list(const std::string& text, const quorvex::GuestMemory& memory) {
    std::vector<Poke> pokes;
    const char* at = text.c_str();
    // Reads pairs such as "0x8804000:1.5,0x8804010:2": address, colon, float, optional comma. The
    // first malformed pair ends the reading, and the pairs before it are kept.
    while (*at != '\0') {
        const std::optional<platform::NumberPrefix> number =
            platform::parse_unsigned_prefix(at, like_strtoull);
        if (!number || at[number->length] != ':') break;
        const unsigned long long address = number->value;
        at += number->length + 1;
        const std::optional<platform::FloatPrefix> read =
            platform::parse_float_prefix(at, platform::like_strtof);
        if (!read) break;
        at += read->length;
        const float value = read->value;
        const auto guest = static_cast<std::uint32_t>(address);
        // The full 64-bit number is tested first, because the cast drops the high bits:
        // 0x108804000 would otherwise turn into 0x08804000 and pass the memory check.
        if (address > 0xFFFFFFFFull || !memory.contains(guest, 4)) {
            log_once(
                "poke-outside-" + std::to_string(address),
                "[poke] " + address_text(guest) + " is not guest memory; that pair is left out");
        } else {
            pokes.push_back({guest, value});
            std::printf("[poke] %s <- %s every frame\n", address_text(guest).c_str(),
                        number_text(value).c_str());
            std::fflush(stdout);
        }
        if (*at == ',') ++at;
    }
    return pokes;
}

// `step` is both the stride and the number of bytes `match` may read at an offset. The loop bound
// keeps the last read inside the block: with size 8 and step 4 it tests offsets 0 and 4. Earlier
// results are discarded.
template <typename Match>
void scan(const std::uint8_t* block, std::uint32_t size, std::uint32_t step, Match match,
          std::vector<std::uint32_t>& places) {
    places.clear();
    for (std::uint32_t off = 0; off + step <= size; off += step)
        if (match(block, off)) places.push_back(kRamBase + off);
}

}  // namespace

std::vector<std::uint32_t> chosen_places(const std::vector<std::uint32_t>& places,
                                         std::string_view what) {
    // With no match or a single one there is nothing to choose, so SKRQ_POKE_WHICH is not looked
    // at.
    if (places.size() < 2) return places;
    const std::string w(what);
    const std::string count = std::to_string(places.size());
    const std::string name = env_name("POKE_WHICH");
    const std::optional<std::string>& which = settings().which;
    if (!which) {
        log_once("poke-which-" + w,
                 "[poke] " + w + " matches " + count + " places; set " + name +
                     " to an index (0-based) to write one of them, or to 'all' to write every "
                     "one, which will also write whatever else holds that value");
        return {};
    }
    if (*which == "all") {
        log_once("poke-all-" + w, "[poke] writing all " + count + " places that match " + w +
                                      "; anything else holding that value is being overwritten "
                                      "too");
        return places;
    }
    // The index is a position in the latest scan's list, so it may mean another address after a
    // rescan. With three places, "1" picks the second, while "3" writes nothing. "-1" wraps to a
    // huge number and is refused as well.
    const std::optional<platform::NumberPrefix> index =
        platform::parse_unsigned_prefix(*which, like_strtoull);
    if (index && index->value < places.size()) return {places[index->value]};
    log_once("poke-range-" + w,
             "[poke] " + name + "=" + *which + " is past the " + count + " places that match " + w);
    return {};
}

void poke_floats(quorvex::Runtime& runtime) {
    State& s = settings();
    if (!s.poke_float) return;
    quorvex::GuestMemory& memory = runtime.memory();
    // A separate flag, because a list that yields no pairs must not be parsed again on each frame.
    if (!s.pokes_parsed) {
        s.pokes_parsed = true;
        s.pokes = parse_poke_list(*s.poke_float, memory);
    }
    for (const Poke& p : s.pokes) {
        std::uint32_t bits;
        std::memcpy(&bits, &p.value, 4);
        memory.store32(p.address, bits);
    }
}

void find_and_poke_copies(quorvex::Runtime& runtime) {
    State& s = settings();
    if (!s.find_float) return;
    const std::optional<float> wanted = parse_float(*s.find_float);
    if (!wanted) return;
    quorvex::GuestMemory& memory = runtime.memory();
    // The counter advances even if RAM cannot be had, so a missed scan is next tried 900 calls
    // later and the old places stay in use.
    if (s.floats.frames++ % kScanEvery == 0) {
        if (const std::uint8_t* block = ram(runtime)) {
            std::uint32_t bits;
            // Comparing bit patterns finds exact copies only: 0.0 does not match -0.0, and a value
            // that differs in its last bit is passed over.
            std::memcpy(&bits, &*wanted, 4);
            scan(
                block, memory.size(), 4,
                [bits](const std::uint8_t* b, std::uint32_t off) {
                    return word_at(b, off) == bits;
                },
                s.floats.places);
            std::string line = "[find-float] scan " + std::to_string(s.floats.scans++) + ": " +
                               number_text(*wanted) + " appears at " +
                               std::to_string(s.floats.places.size()) + " places";
            for (std::uint32_t a : s.floats.places) line += " " + address_text(a);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    if (!s.poke_found || s.floats.places.empty()) return;
    const std::optional<float> value = parse_float(*s.poke_found);
    if (!value) return;
    std::uint32_t bits;
    std::memcpy(&bits, &*value, 4);
    // Runs on each frame, not just after a scan, so a value the game writes back is replaced again
    // on the next frame.
    for (std::uint32_t a : chosen_places(s.floats.places, "that float")) memory.store32(a, bits);
}

void find_and_poke_int32(quorvex::Runtime& runtime) {
    State& s = settings();
    if (!s.find_int32) return;
    const std::optional<long long> wanted = parse_integer(*s.find_int32);
    if (!wanted) return;
    quorvex::GuestMemory& memory = runtime.memory();
    if (s.integers.frames++ % kScanEvery == 0) {
        if (const std::uint8_t* block = ram(runtime)) {
            if (s.int16_wide) {
                // Compared as signed and without narrowing: -1 finds the half-word 0xFFFF, but
                // 65535 finds nothing, as it lies outside the half-word range.
                const auto half = static_cast<std::int64_t>(*wanted);
                scan(
                    block, memory.size(), 2,
                    [half](const std::uint8_t* b, std::uint32_t off) {
                        return half_at(b, off) == half;
                    },
                    s.integers.places);
            } else {
                // Keeps the low 32 bits, so -1 and 4294967295 both search for 0xFFFFFFFF.
                const auto word = static_cast<std::uint32_t>(*wanted);
                scan(
                    block, memory.size(), 4,
                    [word](const std::uint8_t* b, std::uint32_t off) {
                        return word_at(b, off) == word;
                    },
                    s.integers.places);
            }
            std::string line = "[find-int32] scan " + std::to_string(s.integers.scans++) + ": " +
                               std::to_string(*wanted) + " at " +
                               std::to_string(s.integers.places.size()) + " places";
            for (std::size_t i = 0; i < s.integers.places.size() && i < kIntPlacesShown; ++i)
                line += " " + address_text(s.integers.places[i]);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    if (!s.poke_int32 || s.integers.places.empty()) return;
    const std::optional<long long> value = parse_integer(*s.poke_int32);
    if (!value) return;
    for (std::uint32_t a : chosen_places(s.integers.places, "that whole number")) {
        // The store must be as wide as the scan. A 32-bit store at a place found as a half-word
        // would also overwrite the half-word after it.
        if (s.int16_wide)
            memory.store16(a, static_cast<std::uint16_t>(*value));
        else
            memory.store32(a, static_cast<std::uint32_t>(*value));
    }
}

// Starts from the half-words that moved by the step between two turning frames, then drops those
// that later change by any other amount. It needs the camera's yaw change and is called only for
// valid readings.
void find_step_field(quorvex::Runtime& runtime, float yaw_change) {
    State& s = settings();
    if (!s.find_step) return;
    const std::optional<long long> step = parse_integer(*s.find_step);
    if (!step) return;
    const std::uint8_t* block = ram(runtime);
    if (block == nullptr) return;
    const std::uint32_t size = runtime.memory().size();
    const bool turning = std::abs(yaw_change) >= kTurning;
    const auto moved = [&](std::int16_t now, std::int16_t before) {
        // Subtracting as unsigned and cutting to 16 bits lets a wrapping angle count as a small
        // move: from 32767 to -32768 gives 1. Either direction is accepted below.
        const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(now) -
                                                 static_cast<std::uint16_t>(before));
        return d == *step || d == -*step;
    };
    const auto print = [&](std::string line) {
        if (s.step_candidates.size() < kStepPlacesShown)
            for (const StepCandidate& c : s.step_candidates) line += " " + address_text(c.address);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    if (!s.step_started) {
        if (!turning) return;
        if (!s.step_snapshot_taken) {
            // The block is live guest memory, so an own copy is needed to compare with. Still
            // frames before the search starts neither take nor renew it.
            s.step_snapshot.assign(block, block + size);
            s.step_snapshot_taken = true;
            return;
        }
        for (std::uint32_t off = 0; off + 2 <= size; off += 2) {
            const std::int16_t now = half_at(block, off);
            if (moved(now, half_at(s.step_snapshot.data(), off)))
                s.step_candidates.push_back({kRamBase + off, now});
        }
        s.step_snapshot = {};
        s.step_started = true;
        s.turning_frames = 1;
        print("[find-step] " + std::to_string(s.step_candidates.size()) +
              " fields moved by exactly " + std::to_string(*step));
        return;
    }
    const std::size_t before = s.step_candidates.size();
    std::erase_if(s.step_candidates, [&](StepCandidate& c) {
        const std::int16_t now = half_at(block, c.address - kRamBase);
        // An unchanged field stays, since this also runs while the camera is still. With step 182
        // and last value 1000, the values 1000, 1182 and 818 stay and 1100 is dropped for good.
        const bool keep = now == c.last || moved(now, c.last);
        c.last = now;
        return !keep;
    });
    // Prints only when the list has shrunk, which keeps the log quiet while the candidates hold.
    if (s.step_candidates.size() == before) return;
    ++s.turning_frames;
    print("[find-step] " + std::to_string(s.step_candidates.size()) + " left after " +
          std::to_string(s.turning_frames) + " turning frames");
}

void camera_frame(quorvex::Runtime& runtime, std::uint32_t) {
    // The pokes come before the camera check, so they work without a valid reading, and the
    // searches below already see the values written in this frame.
    poke_floats(runtime);
    find_and_poke_int32(runtime);
    find_and_poke_copies(runtime);
    State& s = settings();
    gpu::CameraReading reading;
    // A source set by set_camera_source takes precedence over the attached renderer, even when its
    // reading is not valid.
    if (s.camera) {
        reading = s.camera();
    } else if (const gpu::VulkanRenderer* r = gpu::attached_renderer();
               r != nullptr && r->available()) {
        reading = r->camera();
    }
    if (!reading.valid) return;
    find_step_field(runtime, reading.yaw_change);
    if (!s.find_camera) return;
    const std::uint8_t* block = ram(runtime);
    if (block == nullptr) return;
    quorvex::GuestMemory& memory = runtime.memory();
    const RamBlock whole{block, memory.size()};
    s.basis.update(whole, memory, reading.view, reading.yaw_change);
    s.yaw.update(whole, memory, reading.yaw_change);
    // The reading gives yaw as a change but pitch as a position, so the change is worked out here:
    // 10 followed by 12.5 gives 2.5. Frames without a valid reading leave the previous pitch as it
    // was.
    const float pitch_change = s.previous_pitch ? reading.pitch - *s.previous_pitch : 0.0f;
    s.previous_pitch = reading.pitch;
    s.pitch.update(whole, memory, pitch_change);
    // Writes when either count is a multiple of 200, zero included: 400 and 37 write the file, 201
    // and 37 do not.
    if (!s.find_camera_out || (s.yaw.moving() % 200 != 0 && s.pitch.moving() % 200 != 0)) return;
    // Each write replaces the file, so it holds only the latest results, yaw first and then pitch.
    // If it cannot be opened, the frame simply ends.
    std::ofstream out(*s.find_camera_out, std::ios::trunc);
    if (!out) return;
    s.yaw.write(out);
    s.pitch.write(out);
}

// Uses state() and not settings(), so that setting a source does not read the environment.
void set_camera_source(CameraSource source) { state().camera = std::move(source); }

void reset_probes() {
    // The source is carried across the reset, since assigning a new State would drop it and later
    // frames would turn to the renderer.
    CameraSource camera = std::move(state().camera);
    state() = State{};
    state().camera = std::move(camera);
}

}  // namespace varnel::probe
