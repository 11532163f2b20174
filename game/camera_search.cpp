/*
 * Searches guest RAM for the words behind the game's camera by comparing memory with how far the
 * camera turned in each frame. BasisSearch::update scans once for words equal to a rotation number
 * and from then on only thins that list. AngleSearch::update waits for two fast frames in a row,
 * copies RAM on the first, lets collect build candidates from the difference on the second and
 * hands later frames to narrow, which may send it back to waiting. Both forgive an occasional
 * miss, and each search sets its write watch at most once.
 */
#include "game/camera_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "runtime/memory/memory.h"

namespace varnel::probe {

namespace {

constexpr std::uint32_t kRamBase = 0x08000000;
constexpr int kElements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
constexpr std::size_t kCollectLimit = 400000;
constexpr std::size_t kStandingLimit = 20000;
constexpr std::uint32_t kAttempts = 200;
constexpr std::uint32_t kCooldown = 180;

const char* kind_name(WordKind kind) {
    return kind == WordKind::float32 ? "float" : kind == WordKind::int32 ? "int32" : "int16";
}
std::uint32_t step_of(WordKind kind) { return kind == WordKind::int16 ? 2 : 4; }

std::string hex(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", address);
    return text;
}

std::string num(double value, int digits = 6) {
    std::ostringstream out;
    out.precision(digits);
    out << value;
    return out.str();
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Copies the bytes out, so the offset need not be aligned. A float that is infinite or not a
// number reads as 0, which keeps the differences in collect finite and stops a NaN from counting
// as changed against itself.
double read_at(const std::uint8_t* bytes, WordKind kind, std::uint32_t offset) {
    if (kind == WordKind::int16) {
        std::int16_t h;
        std::memcpy(&h, bytes + offset, 2);
        return h;
    }
    std::uint32_t w;
    std::memcpy(&w, bytes + offset, 4);
    if (kind == WordKind::int32) return static_cast<std::int32_t>(w);
    const float f = std::bit_cast<float>(w);
    return std::isfinite(f) ? f : 0.0;
}

// The tolerance is relative: an element of 0.5 accepts words within 0.000005 of it. Elements under
// 0.05 match nothing, since a zero element would otherwise claim each zero word in RAM.
bool matches_camera_number(float element, std::uint32_t word) {
    const float f = std::bit_cast<float>(word);
    const float magnitude = std::fabs(element);
    return magnitude >= 0.05f && std::isfinite(f) && std::fabs(f - element) <= magnitude * 0.00001f;
}

}  // namespace

double RamBlock::read(WordKind kind, std::uint32_t offset) const {
    return read_at(bytes, kind, offset);
}

void BasisSearch::update(const RamBlock& ram, quorvex::GuestMemory& memory, const float (&view)[16],
                         float yaw_change) {
    if (!announced) {
        announced = true;
        say("[find-camera] watching " + std::to_string(ram.size >> 20) + " MiB of guest RAM from " +
            hex(kRamBase) + ", as float, int32 and int16");
    }
    // A camera at rest cannot tell its words from constants, so frames outside 0.3 to 40 degrees
    // neither count nor cost an entry a miss.
    const float d = std::fabs(yaw_change);
    if (d < 0.3f || d > 40.0f) return;
    const auto element_of = [&](std::uint32_t word) {
        for (int k = 0; k < 9; ++k)
            if (matches_camera_number(view[kElements[k]], word)) return k;
        return -1;
    };
    const auto word_at = [&](std::uint32_t offset) {
        std::uint32_t w;
        std::memcpy(&w, ram.bytes + offset, 4);
        return w;
    };
    // Only this first turning frame scans the whole block, at 4-byte steps; a word that does not
    // match now is never added later.
    if (!started) {
        started = true;
        for (std::uint32_t off = 0; off + 4 <= ram.size; off += 4)
            if (const int k = element_of(word_at(off)); k >= 0)
                entries.push_back({off, static_cast<std::uint8_t>(k), 0});
        say("[find-camera] basis: " + std::to_string(entries.size()) +
            " words hold one of the camera's own numbers");
        frames = 1;
        return;
    }
    const std::size_t before = entries.size();
    // A miss adds one and a match takes one back, and the entry goes at 4. After three misses and
    // a match it stands at 2, so it survives one more miss but not two.
    std::erase_if(entries, [&](Entry& e) {
        if (matches_camera_number(view[kElements[e.element]], word_at(e.offset))) {
            if (e.misses > 0) --e.misses;
            return false;
        }
        return ++e.misses >= 4;
    });
    ++frames;
    if (entries.size() == before) return;
    say("[find-camera] basis after " + std::to_string(frames) +
        " frames: " + std::to_string(entries.size()) + " left");
    if (entries.size() <= 64)
        for (const Entry& e : entries)
            say("[find-camera]   basis entry " + std::to_string(e.element) + " at " +
                hex(kRamBase + e.offset));
    // Erasing keeps the scan order, so the first entry has the lowest address. This search does
    // not move the watch afterwards, even if that entry is dropped.
    if (!watch_set && !entries.empty() && entries.size() <= 6) {
        watch_set = true;
        say("[find-camera] basis: watching guest writes to " + hex(kRamBase + entries[0].offset));
        memory.set_write_watch(kRamBase + entries[0].offset, 4);
    }
}

// Compares the snapshot, taken when the turn was x0 degrees, with RAM now, after a turn of x; the
// snapshot must be at least as large as ram. A word going from 100 to 464 over 2 degrees becomes
// an angle at 182 per degree. One holding 364 after 2 degrees and 546 after 3 becomes a rate at
// 182, and is listed as an angle as well.
void AngleSearch::collect(const RamBlock& ram, float x) {
    for (WordKind kind : {WordKind::float32, WordKind::int32, WordKind::int16}) {
        const bool integer = kind != WordKind::float32;
        const std::size_t first = candidates.size();
        const std::uint32_t step = step_of(kind);
        bool dropped = false;
        for (std::uint32_t off = 0; off + step <= ram.size && !dropped; off += step) {
            const double g = read_at(ram.bytes, kind, off);
            const double h = read_at(snapshot.data(), kind, off);
            if (g != h) {
                const double m = (g - h) / x;
                // Integers need at least 3 units per degree, because rounding would swamp a
                // smaller factor.
                if (std::isfinite(m) && std::fabs(m) >= 0.001 && std::fabs(m) <= 1e6 &&
                    (!integer || std::fabs(m) >= 3))
                    candidates.push_back({off, kind, false, m, g, 0});
            }
            if (g != 0 && h != 0) {
                const double t = g / x;
                if (std::isfinite(t) && std::fabs(t) >= 0.001 && std::fabs(t) <= 1e6 &&
                    (!integer || std::fabs(t) >= 3) && std::fabs(t - h / x0) <= 0.05 * std::fabs(t))
                    candidates.push_back({off, kind, true, t, g, 0});
            }
            if (candidates.size() - first >= kCollectLimit) {
                candidates.resize(first);
                say("[find-camera] " + name + ": too many " + kind_name(kind) +
                    " words matched to mean anything; that kind is dropped for this attempt");
                dropped = true;
            }
        }
    }
}

void AngleSearch::narrow(const RamBlock& ram, quorvex::GuestMemory& memory, float x) {
    const std::size_t before = candidates.size();
    const float d = std::fabs(x);
    std::erase_if(candidates, [&](Candidate& c) {
        const double v = ram.read(c.kind, c.offset);
        // Under 1.5 degrees the expected change is too small to judge, but the value is still
        // stored so that the next comparison starts from this frame.
        if (d < 1.5f) {
            c.value = v;
            return false;
        }
        const double e = x * c.factor;
        // With 182 per degree and a turn of 2 degrees an integer should change by 364, give or
        // take 1.5 + 10.92 = 12.42.
        const double tolerance =
            (c.kind == WordKind::float32 ? 0.00001 : 1.5) + 0.03 * std::fabs(e);
        // A rate word may have been written a frame ahead of the camera, so the value stored last
        // time may fit this turn instead of the present one.
        const bool pass = c.rate
                              ? std::fabs(v - e) <= tolerance || std::fabs(c.value - e) <= tolerance
                              : std::fabs(v - c.value - e) <= tolerance;
        if (pass) {
            if (c.misses > 0) --c.misses;
        } else if (++c.misses >= 3) {
            return true;
        }
        c.value = v;
        return false;
    });
    ++moving_frames;
    // A list still this long is cleared, which leads into the restart below while attempts remain.
    if (moving_frames >= 4 && candidates.size() > kStandingLimit) {
        say("[find-camera] " + name + ": " + std::to_string(candidates.size()) +
            " still standing after " + std::to_string(moving_frames) +
            " frames, so that movement could not tell them apart; starting over");
        candidates.clear();
    }
    if (!watch_set && !candidates.empty() && candidates.size() <= 6) {
        watch_set = true;
        const Candidate& c = candidates.front();
        say("[find-camera] " + name + ": watching guest writes to " + hex(kRamBase + c.offset) +
            " (" + kind_name(c.kind) + " " + (c.rate ? "rate" : "angle") + ")");
        memory.set_write_watch(kRamBase + c.offset, c.kind == WordKind::int16 ? 2 : 4);
    }
    if (candidates.size() != before) {
        say("[find-camera] " + name + " after " + std::to_string(moving_frames) +
            " moving frames (" + num(x) + " deg): " + std::to_string(candidates.size()) + " left");
        if (candidates.size() <= 64)
            for (const Candidate& c : candidates)
                say("[find-camera]   " + name + " " + kind_name(c.kind) + " " +
                    (c.rate ? "rate" : "angle") + " at " + hex(kRamBase + c.offset) +
                    " value=" + num(c.value, 8) + " per-degree=" + num(c.factor, 8));
    }
    // Goes back to waiting for a fast turn. Once the attempts are used up, searching stays true
    // with an empty list and nothing more is collected.
    if (candidates.empty() && attempt < kAttempts) {
        searching = false;
        snapshot = {};
        has_snapshot = false;
        cooldown = kCooldown;
        ++attempt;
        say("[find-camera] " + name + ": that one said nothing; waiting for another");
    }
}

void AngleSearch::update(const RamBlock& ram, quorvex::GuestMemory& memory, float x) {
    if (cooldown > 0) {
        --cooldown;
        return;
    }
    const float d = std::fabs(x);
    const bool qualifies = searching ? d >= 0.3f && d <= 40.0f : d >= 1.5f && d <= 40.0f;
    if (!qualifies) {
        // The snapshot is of use only on the very next call, since collect divides the difference
        // by a single frame's turn.
        if (!searching) {
            snapshot = {};
            has_snapshot = false;
        }
        return;
    }
    if (searching) return narrow(ram, memory, x);
    if (!has_snapshot) {
        snapshot.assign(ram.bytes, ram.bytes + ram.size);
        has_snapshot = true;
        x0 = x;
        return;
    }
    collect(ram, x);
    searching = true;
    moving_frames = 1;
    snapshot = {};
    has_snapshot = false;
    say("[find-camera] " + name + " attempt " + std::to_string(attempt) + " (" + num(x) +
        " deg): " + std::to_string(candidates.size()) + " candidates");
}

void AngleSearch::write(std::ostream& out) const {
    out << "# " << name << ": " << candidates.size() << " words still tracking, after "
        << moving_frames << " moving frames\n";
    for (const Candidate& c : candidates)
        out << name << ' ' << kind_name(c.kind) << ' ' << (c.rate ? "rate" : "angle") << ' '
            << hex(kRamBase + c.offset) << " value=" << num(c.value, 10)
            << " per_degree=" << num(c.factor, 10) << '\n';
}

}  // namespace varnel::probe
