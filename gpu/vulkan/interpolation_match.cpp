/*
 * Pairs the draws of an older frame with those of a newer one, estimates the camera's motion
 * between them and decides whether the two may be blended. Draws are first summarized and marked
 * eligible; match then files the newer ones in a hash table by key and lets the older ones take
 * partners in listing order. A median over those pairs gives the camera motion, which serves to
 * re-pair draws sharing a key, to refuse pairs that moved on their own and to decide the cut. The
 * last motion carries over to the next match and widens its limits, unless forget_motion drops it.
 */
#include "gpu/vulkan/interpolation_match.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gpu/ge/draw_call.h"

namespace varnel::gpu::interpolation {

namespace {

// These two only decide where a key lands in the table. A probe compares whole keys, so which
// draws pair does not depend on them.
constexpr std::uint64_t hash_basis = 0x14650fb0739d0383ull;
constexpr std::uint64_t hash_prime = 0x100000001b3ull;
// Re-pairing by distance is only worth it, and only bounded, for keys drawn a few times.
constexpr std::size_t repair_limit = 64;

// The reasons a cut can carry. The literals have static storage, so the pointers outlive the
// matcher; a null pointer means no cut.
const char* const cut_nothing = "nothing to blend";
const char* const cut_few = "few draws match";
const char* const cut_turned = "camera turned";
const char* const cut_moved = "camera moved";

Matrix copy_matrix(const float (&m)[16]) {
    Matrix out;
    std::copy(std::begin(m), std::end(m), out.begin());
    return out;
}

Vec3 eye_of(const DrawSummary& s) { return s.complete ? s.eye : Matcher::eye_translation_of(s); }

// |eye(newer) - camera (eye(older), 1)|: how far a pair moved beyond what the camera explains.
float own_motion(const Matrix& camera, const Vec3& p, const Vec3& c) {
    float sum = 0;
    for (int r = 0; r < 3; ++r) {
        // The matrix is column-major with its translation in elements 12 to 14. If the camera only
        // shifts z by 5, an older eye of (1, 2, 3) is predicted at (1, 2, 8), and a newer eye of
        // (1, 2, 10) gives a distance of 2.
        const float predicted =
            camera[r] * p[0] + camera[4 + r] * p[1] + camera[8 + r] * p[2] + camera[12 + r];
        const float d = c[r] - predicted;
        sum += d * d;
    }
    return std::sqrt(sum);
}

float clamp_limit(float x, float base, float ceiling) {
    // std::clamp requires an upper bound no lower than the lower one, so a ceiling set below the
    // base yields the base.
    return std::clamp(x, base, std::max(base, ceiling));
}

}  // namespace

namespace {

// Compares the same six fields that key_of copies and KeyHash mixes; the three have to change
// together, since equal keys must also hash alike for a probe to find them.
bool same_key(const Matcher::Key& key, const DrawSummary& s) {
    return key.vertex_address == s.vertex_address && key.index_address == s.index_address &&
           key.vertex_type == s.vertex_type && key.texture_address == s.texture_address &&
           key.vertex_count == s.vertex_count && key.primitive == s.primitive;
}

}  // namespace

struct Matcher::Impl {
    struct Candidate {
        float degrees = 0;
        Matrix motion = {};
    };
    struct Pair {
        float distance = 0;
        std::uint32_t order = 0;  // listing order, which breaks ties
        // A byte is enough because repair_shared skips lists longer than repair_limit, which makes
        // 63 the highest position. A limit above 256 would need a wider type.
        std::uint8_t older = 0;   // positions in the slot's lists
        std::uint8_t newer = 0;
    };

    // Open-addressed, with a power of two as its size, which the mask in home relies on. A slot is
    // free while its newer_first is negative.
    std::vector<Slot> slots;
    // Linked lists threaded through draw indices: entry i names the next draw with the same key,
    // and -1 ends the list. The slot holds both ends.
    std::vector<std::int32_t> newer_chain;
    std::vector<std::int32_t> older_chain;
    std::vector<std::uint8_t> shared;
    Matching matching;
    // True when the last match ended without a cut; last_turn and last_move are read only then.
    bool continuing = false;
    float last_turn = 0;
    float last_move = 0;
    // Scratch kept between calls so that matching allocates only when frames grow.
    std::vector<Candidate> candidates;
    std::vector<Pair> pairs;
    std::vector<std::int32_t> slot_older;
    std::vector<std::int32_t> slot_newer;
    std::vector<std::uint8_t> newer_free;
    std::vector<std::uint32_t> shared_slots;  // slots whose key the newer frame draws repeatedly
    // The eligible draws' eyes, gathered while their summaries are in cache: the motion checks
    // then read these instead of the large summaries again.
    std::vector<Vec3> older_eyes;
    std::vector<Vec3> newer_eyes;

    // The slots the last match filled, so that the next one empties only those.
    std::vector<std::uint32_t> used_slots;

    std::size_t home(std::uint64_t hash) const {
        // The low bits of a word-wise FNV-1a hash depend only on the low bits of the key words,
        // and guest addresses share their low bits; the high half folded in spreads the probes
        // without changing which draws pair.
        return static_cast<std::size_t>(hash ^ (hash >> 32)) & (slots.size() - 1);
    }
    // Linear probing, which ends because at least a quarter of the slots stay free: the size
    // follows the newer draw count, and older draws are only looked up.
    std::size_t probe(const DrawSummary& s, std::uint64_t hash) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = home(hash);
        while (slots[i].newer_first >= 0 && !same_key(slots[i].key, s)) i = (i + 1) & mask;
        return i;
    }
    // The table's memory is fetched ahead of the probes: the draws' keys land all over it.
    void prefetch(const std::vector<DrawSummary>& list, std::size_t i) const {
        if (i < list.size() && list[i].complete) __builtin_prefetch(&slots[home(list[i].hash)]);
    }
    void reset_slots(std::size_t size);

    void estimate_camera(const std::vector<DrawSummary>& older,
                         const std::vector<DrawSummary>& newer);
    void repair_shared();
    void guard_motion(float own_motion_units);
    void decide_cut(const CutThresholds& thresholds);
};

DrawSummary summarize(const DrawCall& draw) {
    DrawSummary s;
    s.vertex_address = draw.vertex_address;
    s.index_address = draw.index_address;
    s.vertex_type = draw.vertex_type;
    // A disabled texture counts as address 0, so untextured draws are not told apart by an address
    // they still carry.
    s.texture_address = draw.texture.enabled ? draw.texture.address : 0;
    s.vertex_count = draw.count;
    s.primitive = static_cast<std::uint8_t>(draw.prim);
    s.framebuffer = draw.target.address;
    s.world = copy_matrix(draw.world);
    s.view = copy_matrix(draw.view);
    s.projection = copy_matrix(draw.projection);
    s.spatial = !draw.through && !draw.clear_mode;
    // Element 11 feeds eye-space z into clip w. It is zero in an orthographic projection, so such
    // draws count as flat.
    s.perspective = s.spatial && std::fabs(s.projection[11]) >= 1e-6f;
    // Bits 9 and 10 of the vertex type give the skinning weights' format.
    s.skinned = (draw.vertex_type & 0x600u) != 0;
    // The hash reads the key fields and the eye reads both matrices, so these steps follow the
    // copies above. Setting complete lets match use the stored values, so a later change to a key
    // field or matrix would leave them stale.
    s.hash = Matcher::hash_of(s);
    s.eye = Matcher::eye_translation_of(s);
    s.complete = true;
    return s;
}

void mark_eligible(std::vector<DrawSummary>& summaries, std::uint32_t framebuffer,
                   bool include_flat) {
    // Through-mode and clear draws are neither spatial nor perspective, so they stay out whatever
    // include_flat says.
    for (auto& s : summaries)
        s.eligible = (s.perspective || (include_flat && s.spatial)) && s.framebuffer == framebuffer;
}

std::size_t Matcher::KeyHash::operator()(const Key& key) const noexcept {
    const std::uint64_t values[] = {key.vertex_address,  key.index_address, key.vertex_type,
                                    key.texture_address, key.vertex_count,  key.primitive};
    std::uint64_t h = hash_basis;
    for (const std::uint64_t v : values) h = (h ^ v) * hash_prime;
    return static_cast<std::size_t>(h);
}

Matcher::Key Matcher::key_of(const DrawSummary& s) {
    return Key{s.vertex_address,  s.index_address, s.vertex_type,
               s.texture_address, s.vertex_count,  s.primitive};
}

std::uint64_t Matcher::hash_of(const DrawSummary& summary) { return KeyHash{}(key_of(summary)); }

// The view matrix times the world matrix's translation column, which is where the object's own
// origin lies in eye space.
Vec3 Matcher::eye_translation_of(const DrawSummary& s) {
    const Matrix& v = s.view;
    const Matrix& w = s.world;
    Vec3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = v[r] * w[12] + v[4 + r] * w[13] + v[8 + r] * w[14] + v[12 + r] * w[15];
    return out;
}

Matcher::Matcher() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because deleting it needs the full type. A moved-from
// Matcher holds no Impl and must be assigned to before it matches again.
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

void Matcher::forget_motion() { impl_->continuing = false; }

// The result belongs to the matcher and is overwritten by the next call. Each older draw has one
// entry in matches: a newer index, -1 for no partner, or -2 for a pair refused by guard_motion.
const Matching& Matcher::match(const std::vector<DrawSummary>& older,
                               const std::vector<DrawSummary>& newer,
                               const CutThresholds& thresholds) {
    Impl& m = *impl_;
    Matching& out = m.matching;
    out.matches.assign(older.size(), -1);
    out.rejected = out.rejected_shared = 0;
    out.kept_distance = out.rejected_distance = 0;
    out.eligible_older = out.eligible_newer = out.matched = 0;
    out.has_camera = false;
    out.camera_degrees = out.camera_units = 0;
    out.camera = identity_matrix;
    out.cut = nullptr;
    out.continued = false;

    // At most three quarters full (every newer draw counts, eligible or not, which spares a
    // pass over them): short probes in a table small enough to stay in cache.
    std::size_t size = 64;
    while (size * 3 < 4 * newer.size()) size *= 2;
    // By the loop above, 48 newer draws still fit 64 slots, while 49 need 128.
    m.reset_slots(size);
    m.newer_chain.assign(newer.size(), -1);
    m.older_chain.assign(older.size(), -1);
    m.shared.assign(older.size(), 0);
    m.shared_slots.clear();
    // Entries of ineligible draws keep whatever they held. Nothing reads them, because the chains
    // and matches name eligible draws only.
    m.newer_eyes.resize(newer.size());
    m.older_eyes.resize(older.size());

    constexpr std::size_t ahead = 8;
    const auto hash = [](const DrawSummary& s) { return s.complete ? s.hash : hash_of(s); };
    for (std::size_t i = 0; i < newer.size(); ++i) {
        m.prefetch(newer, i + ahead);
        if (!newer[i].eligible) continue;
        ++out.eligible_newer;
        m.newer_eyes[i] = eye_of(newer[i]);
        const std::size_t at = m.probe(newer[i], hash(newer[i]));
        Slot& slot = m.slots[at];
        const auto index = static_cast<std::int32_t>(i);
        if (slot.newer_first < 0) {
            slot.key = key_of(newer[i]);
            slot.newer_first = slot.newer_next = index;
            m.used_slots.push_back(static_cast<std::uint32_t>(at));
        } else {
            // First and last are equal only while the slot holds one draw, so the slot is listed
            // once, when its second draw arrives.
            if (slot.newer_first == slot.newer_last)
                m.shared_slots.push_back(static_cast<std::uint32_t>(at));
            m.newer_chain[slot.newer_last] = index;
        }
        slot.newer_last = index;
    }
    for (std::size_t j = 0; j < older.size(); ++j) {
        m.prefetch(older, j + ahead);
        if (!older[j].eligible) continue;
        ++out.eligible_older;
        m.older_eyes[j] = eye_of(older[j]);
        Slot& slot = m.slots[m.probe(older[j], hash(older[j]))];
        if (slot.newer_first < 0) continue;
        const auto index = static_cast<std::int32_t>(j);
        if (slot.older_first < 0)
            slot.older_first = index;
        else
            m.older_chain[slot.older_last] = index;
        slot.older_last = index;
        // newer_next is a cursor: the n-th older draw of a key takes the n-th newer one. Surplus
        // older draws stay at -1 but are already chained, so repair_shared can still give them a
        // partner.
        if (slot.newer_next >= 0) {
            out.matches[j] = slot.newer_next;
            m.shared[j] = slot.newer_first != slot.newer_last;
            slot.newer_next = m.newer_chain[slot.newer_next];
            ++out.matched;
        }
    }

    // The camera comes first because both later steps measure against it. The guard follows the
    // re-pairing, which rewrites entries and would wipe its -2 marks.
    m.estimate_camera(older, newer);
    if (out.has_camera) {
        m.repair_shared();
        if (thresholds.own_motion_units > 0) m.guard_motion(thresholds.own_motion_units);
    }
    m.decide_cut(thresholds);
    return out;
}

void Matcher::Impl::reset_slots(std::size_t size) {
    // used_slots holds positions in the old table, so it can guide the clearing only while the
    // size is unchanged.
    if (slots.size() != size) {
        slots.assign(size, Slot{});
    } else {
        for (const std::uint32_t at : used_slots) slots[at] = Slot{};
    }
    used_slots.clear();
}

void Matcher::Impl::estimate_camera(const std::vector<DrawSummary>& older,
                                    const std::vector<DrawSummary>& newer) {
    Matching& out = matching;
    // Limits the matrix work to at most 511 samples: 1000 matches give a step of 3 and 334
    // samples, while 511 matches give a step of 1.
    const std::uint32_t step = std::max<std::uint32_t>(1, out.matched / 256);
    candidates.clear();
    std::uint32_t position = 0;
    for (std::size_t j = 0; j < older.size(); ++j) {
        const std::int32_t partner = out.matches[j];
        if (partner < 0) continue;
        if (position++ % step != 0) continue;
        const Matrix a = multiply(older[j].view, older[j].world);
        Matrix a_inverse;
        if (!affine_inverse(a, a_inverse)) continue;
        const DrawSummary& n = newer[static_cast<std::size_t>(partner)];
        // Maps the older eye space to the newer one. For an object that stood still the world
        // matrices cancel, leaving the camera's motion alone.
        const Matrix d = multiply(multiply(n.view, n.world), a_inverse);
        const float degrees = rotation_angle_degrees(d, identity_matrix);
        // A NaN angle has no place in the order the median needs.
        if (std::isnan(degrees)) continue;
        candidates.push_back({degrees, d});
    }
    if (candidates.empty()) return;
    // With the median angle, a minority of moving objects cannot set the result. Turn and shift
    // come from the same draw, so they belong together.
    const auto middle = candidates.begin() + static_cast<std::ptrdiff_t>(candidates.size() / 2);
    std::nth_element(candidates.begin(), middle, candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.degrees < y.degrees; });
    out.has_camera = true;
    out.camera_degrees = middle->degrees;
    out.camera = middle->motion;
    out.camera_units = std::sqrt(out.camera[12] * out.camera[12] + out.camera[13] * out.camera[13] +
                                 out.camera[14] * out.camera[14]);
}

void Matcher::Impl::repair_shared() {
    Matching& out = matching;
    // Walks a chain into `list`, stopping once it is longer than the re-pairing limit.
    const auto collect = [](std::int32_t first, const std::vector<std::int32_t>& chain,
                            std::vector<std::int32_t>& list) {
        list.clear();
        for (std::int32_t i = first; i >= 0 && list.size() <= repair_limit; i = chain[i])
            list.push_back(i);
    };
    // Numbers before NaN, then by listing order: a strict weak order even for NaN distances.
    const auto closer = [](const Pair& x, const Pair& y) {
        const bool x_nan = std::isnan(x.distance), y_nan = std::isnan(y.distance);
        if (x_nan != y_nan) return y_nan;
        if (!x_nan && x.distance != y.distance) return x.distance < y.distance;
        return x.order < y.order;
    };
    // Only slots with more than one newer draw take part, in table order.
    std::sort(shared_slots.begin(), shared_slots.end());
    for (const std::uint32_t at : shared_slots) {
        const Slot& slot = slots[at];
        if (slot.older_first < 0) continue;
        collect(slot.older_first, older_chain, slot_older);
        collect(slot.newer_first, newer_chain, slot_newer);
        if (slot_older.size() < 2 || slot_older.size() > repair_limit ||
            slot_newer.size() > repair_limit)
            continue;
        pairs.clear();
        for (std::size_t p = 0; p < slot_older.size(); ++p)
            for (std::size_t c = 0; c < slot_newer.size(); ++c) {
                const float distance =
                    own_motion(out.camera, older_eyes[slot_older[p]], newer_eyes[slot_newer[c]]);
                pairs.push_back({distance, static_cast<std::uint32_t>(pairs.size()),
                                 static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(c)});
            }
        std::sort(pairs.begin(), pairs.end(), closer);
        // An entry of -1 means still free in the loop below, so the listing-order partners have to
        // go first.
        for (const std::int32_t p : slot_older) out.matches[p] = -1;
        newer_free.assign(slot_newer.size(), 1);
        const std::size_t wanted = std::min(slot_older.size(), slot_newer.size());
        std::size_t made = 0;
        // Takes the closest free pair each time. With a still camera, older draws at x 0 and 10
        // and newer ones listed at 10.5 and 0.5, both pairs of distance 0.5 win over the listing
        // order's 10.5 and 9.5. As many pairs are made as before, so matched stays correct.
        for (const Pair& pair : pairs) {
            if (made == wanted) break;
            std::int32_t& entry = out.matches[slot_older[pair.older]];
            if (entry != -1 || !newer_free[pair.newer]) continue;
            entry = slot_newer[pair.newer];
            newer_free[pair.newer] = 0;
            ++made;
        }
    }
}

void Matcher::Impl::guard_motion(float own_motion_units) {
    Matching& out = matching;
    for (std::size_t j = 0; j < out.matches.size(); ++j) {
        const std::int32_t partner = out.matches[j];
        if (partner < 0) continue;
        const float e =
            own_motion(out.camera, older_eyes[j], newer_eyes[static_cast<std::size_t>(partner)]);
        if (e > own_motion_units) {
            // Differs from -1 so that a refused pair can be told from a draw without a partner.
            // matched still counts it, so refusals do not push decide_cut towards too few draws.
            out.matches[j] = -2;
            ++out.rejected;
            if (shared[j]) ++out.rejected_shared;
            out.rejected_distance = std::max(out.rejected_distance, e);
        } else {
            out.kept_distance = std::max(out.kept_distance, e);
        }
    }
}

void Matcher::Impl::decide_cut(const CutThresholds& th) {
    Matching& out = matching;
    float turn_limit = th.turn_degrees;
    float move_limit = th.move_units;
    if (continuing) {
        // A camera already in motion may go on moving. With a base of 5, factor 1.5, slack 2 and
        // ceiling 20, a last turn of 10 allows 17, one of 1 allows 5 and one of 15 allows 20.
        turn_limit = clamp_limit(th.follow_factor * last_turn + th.turn_slack, th.turn_degrees,
                                 th.turn_ceiling);
        move_limit = clamp_limit(th.follow_factor * last_move + th.move_slack, th.move_units,
                                 th.move_ceiling);
    }
    // Measured against the larger frame: with few_draws at 0.5 and 100 older and 80 newer draws,
    // 49 matches are a cut and 50 are not.
    const auto most_eligible = static_cast<float>(std::max(out.eligible_older, out.eligible_newer));
    if (out.eligible_newer == 0 || out.matched == 0)
        out.cut = cut_nothing;
    else if (most_eligible * th.few_draws > static_cast<float>(out.matched))
        out.cut = cut_few;
    else if (out.has_camera && out.camera_degrees > turn_limit)
        out.cut = cut_turned;
    else if (out.has_camera && out.camera_units > move_limit)
        out.cut = cut_moved;
    // Marks a motion beyond the base limits that passed only because the previous match had
    // widened them.
    out.continued = !out.cut && out.has_camera &&
                    (out.camera_degrees > th.turn_degrees || out.camera_units > th.move_units);
    continuing = !out.cut;
    last_turn = out.camera_degrees;
    last_move = out.camera_units;
}

}  // namespace varnel::gpu::interpolation
