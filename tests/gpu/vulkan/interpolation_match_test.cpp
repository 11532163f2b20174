// Frame interpolation's matching on hand-built frames (pairing, camera estimate, re-pairing,
// motion guard, cuts) and the matrix blends the replay uses.

#include "gpu/vulkan/interpolation_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gpu/ge/draw_call.h"

namespace varnel::gpu::interpolation {
namespace {

// Runs the matcher and the matrix helpers on small frames built from a few numbers and compares
// the results with values that can be worked out by hand. The builders turn DrawSpecs into draw
// calls, summarize them in order and mark the eligible ones, so a position in a spec list is also
// the index used in the match entries. match_cases lists frame pairs with their expected outcome,
// and one loop feeds each case to a new Matcher, because a match can depend on the one before it.
// The later tests take counters, eligibility, forgotten motion, motion decomposition and blends
// one at a time.
constexpr std::uint32_t shown = 0x04000000;
constexpr float pi = 3.14159265f;
const float nan = std::numeric_limits<float>::quiet_NaN();

// Elements 12 to 14 hold the translation, so matrices are stored column by column. multiply(a, b)
// applies b first: multiply(translation(x, 0, 0), turn_y(d)) turns a mesh about its own origin and
// then moves it.
Matrix translation(float x, float y, float z) {
    Matrix m = identity_matrix;
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// A positive angle takes +z towards +x: 90 degrees takes (1, 2, -5) to (-5, 2, -1).
Matrix turn_y(float degrees) {
    const float a = degrees * pi / 180;
    Matrix m = identity_matrix;
    m[0] = std::cos(a), m[2] = -std::sin(a), m[8] = std::sin(a), m[10] = std::cos(a);
    return m;
}

Matrix turn_x(float degrees) {
    const float a = degrees * pi / 180;
    Matrix m = identity_matrix;
    m[5] = std::cos(a), m[6] = std::sin(a), m[9] = -std::sin(a), m[10] = std::cos(a);
    return m;
}

Matrix scaled(float s) {
    Matrix m = identity_matrix;
    m[0] = m[5] = m[10] = s;
    return m;
}

// With element 11 at -1 and element 15 at 0, w becomes -z. The draws need this: frame() leaves
// flat draws out, so with an identity projection none of them would be eligible.
Matrix perspective() {
    Matrix m = identity_matrix;
    m[11] = -1, m[15] = 0;
    return m;
}

Matrix filled(float v) {
    Matrix m;
    m.fill(v);
    return m;
}

// Cases fill this by position, as in {key, world, view}, so the order of the fields matters.
struct DrawSpec {
    std::uint32_t key = 0;  // becomes the vertex address
    Matrix world = identity_matrix;
    Matrix view = identity_matrix;
    std::uint32_t framebuffer = shown;
};

// Everything but the address, the target and the world and view matrices is the same for every
// spec. Two specs with one key are therefore the same mesh to the matcher and differ only in where
// they are drawn.
DrawCall draw_call(const DrawSpec& spec) {
    DrawCall d;
    d.prim = PrimitiveType::triangles;
    d.vertex_address = 0x08800000 + spec.key * 0x100;
    d.vertex_type = 0x11c;
    d.count = 36;
    d.target.address = spec.framebuffer;
    std::copy(spec.world.begin(), spec.world.end(), d.world);
    std::copy(spec.view.begin(), spec.view.end(), d.view);
    const Matrix p = perspective();
    std::copy(p.begin(), p.end(), d.projection);
    return d;
}

std::vector<DrawSummary> frame(const std::vector<DrawSpec>& specs) {
    std::vector<DrawSummary> out;
    for (const auto& spec : specs) out.push_back(summarize(draw_call(spec)));
    // Eligibility is marked on the finished list, with flat draws excluded; a draw into another
    // framebuffer stays in the list and keeps its index, but is not eligible.
    mark_eligible(out, shown, false);
    return out;
}

// Draws with their own keys, standing still in the world, seen through one view.
std::vector<DrawSpec> scene(std::uint32_t first_key, int count, const Matrix& view) {
    std::vector<DrawSpec> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first_key + static_cast<std::uint32_t>(i),
                       translation(static_cast<float>(i) * 7 - 10, 3, -60), view});
    return out;
}

std::vector<DrawSpec> operator+(std::vector<DrawSpec> a, const std::vector<DrawSpec>& b) {
    // The draws of b follow those of a, so their indices start at a.size(); the expected entries
    // rely on this.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A mesh drawn several times with one key, each at its own place along x; `spin` turns each
// copy about its own origin, which moves no eye position but sets its pairs' camera candidates
// apart from the still scene's.
std::vector<DrawSpec> copies(std::uint32_t key, const std::vector<float>& xs, float spin = 0) {
    std::vector<DrawSpec> out;
    for (const float x : xs) out.push_back({key, multiply(translation(x, 0, -40), turn_y(spin))});
    return out;
}

struct Pair {
    std::vector<DrawSpec> older, newer;
};

// The world matrices are equal in both frames, so each pair gives the same camera candidate,
// newer_view itself: translation(150, 0, 0) is measured as 150 units and 0 degrees.
Pair camera_pair(const Matrix& newer_view, int draws = 4) {
    return {scene(0, draws, identity_matrix), scene(0, draws, newer_view)};
}

CutThresholds no_guard() {
    CutThresholds t;
    // Zero turns the guard off; it does not mean that any motion at all is rejected.
    t.own_motion_units = 0;
    return t;
}

// What a case expects of the last matching; unset options are not checked.
struct Expected {
    // Null expects a matching that is not cut.
    const char* cut = nullptr;
    std::uint32_t matched = 0;
    // Indexed by older draw, each entry holding the index of its newer partner; -1 stands for no
    // partner and -2 for a pair the motion guard rejected.
    std::optional<std::vector<std::int32_t>> matches = std::nullopt;  // a prefix of the entries
    std::optional<float> units = std::nullopt;
    std::optional<float> degrees = std::nullopt;
    // Expected true where a motion over the base limit passes because the match before it moved in
    // a similar way.
    bool continued = false;
    // Rejected pairs still count in matched: the case with one rejection among four pairs expects
    // 4 matched.
    std::uint32_t rejected = 0;
    std::optional<bool> has_camera = std::nullopt;
};

struct MatchCase {
    const char* name;
    std::vector<Pair> pairs;  // matched in turn by one matcher
    Expected expected;
    CutThresholds thresholds = {};
};

std::vector<float> positions(int n, float first, float step) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(first + step * static_cast<float>(i));
    return out;
}

std::vector<std::int32_t> counting(int n, std::int32_t first, std::int32_t step) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(first + step * i);
    return out;
}

// 600 pairs, each its own key: the even ones move 10 units, the odd ones 20 and spin.
Pair uneven_moves() {
    Pair p;
    for (std::uint32_t k = 0; k < 600; ++k) {
        // Eyes and world share one space here because the views are identity, so a whole scene
        // moving 10 units looks the same as the camera moving 10 units.
        const float x = static_cast<float>(k % 20) * 5;
        const float moved = k % 2 == 0 ? 10.0f : 20.0f;
        p.older.push_back({k, translation(x, 0, -80)});
        // The odd ones also spin, so that they would be the median were they sampled.
        const float spin = k % 2 == 0 ? 0.0f : 5.0f;
        p.newer.push_back({k, multiply(translation(x + moved, 0, -80), turn_y(spin))});
    }
    return p;
}

// Shared copies reversed between frames (older k at x = k, newer k at 63 - k) beside a still
// scene that outnumbers them, so that the camera stands still.
Pair reversed_copies(int n) {
    const auto xs = positions(n, 0, 1);
    // For n = 64 the copies sit at indices 70 to 133, and older index 70 (x = 0) finds its place
    // at newer index 133. The 70 still draws must stay more than n, or the median camera could
    // come from the spinning copies.
    return {scene(100, 70, identity_matrix) + copies(7, xs),
            scene(100, 70, identity_matrix) + copies(7, positions(n, n - 1.0f, -1), 10)};
}

Pair elsewhere_newer() {
    auto elsewhere = scene(0, 4, identity_matrix);
    // The same keys and places as the older frame, so the other framebuffer is the one thing that
    // keeps these draws from pairing.
    for (auto& d : elsewhere) d.framebuffer = shown + 0x88000;
    return {scene(0, 4, identity_matrix), elsewhere};
}

Pair elsewhere_older() {
    auto elsewhere = scene(0, 1, identity_matrix);
    elsewhere[0].framebuffer = shown + 0x88000;
    // The draw at index 0 has the same key as the one at index 1. Were it eligible, it would take
    // newer draw 0 and the entries would not start with -1, 0.
    return {elsewhere + scene(0, 4, identity_matrix), scene(0, 4, identity_matrix)};
}

Pair partly_matched(int matched) {
    // Keys from 500 on have no older counterpart. The cases with 49 and 50 shared keys of 100 put
    // the limit at half, with exactly half still blended.
    return {scene(0, 100, identity_matrix),
            scene(0, matched, identity_matrix) + scene(500, 100 - matched, identity_matrix)};
}

// Copies of one key at the given places, beside a still scene of three draws that sets the
// camera (the newer copies spin, so their camera candidates lie apart from the scene's).
Pair shared_key(const std::vector<float>& older, const std::vector<float>& newer) {
    // The copies come first, so their entries lead the expected matches and the still scene's
    // follow.
    return {copies(7, older) + scene(10, 3, identity_matrix),
            copies(7, newer, 90) + scene(10, 3, identity_matrix)};
}

Pair moved_on_its_own(float units) {
    Pair p = camera_pair(identity_matrix);
    // The turn is about the mesh's own origin, so the guard sees a motion of exactly `units`,
    // while the pair's camera candidate moves away from the three still ones.
    p.newer[2].world = multiply(translation(units, 0, 0), multiply(p.newer[2].world, turn_y(20)));
    return p;
}

Pair singular_beside_moved() {
    // Were the zero-scaled pairs candidates, their 180 degrees would be the median.
    return {{{0, scaled(0)}, {1, scaled(0)}, {2, translation(0, 0, -9)}},
            {{0, scaled(0)}, {1, scaled(0)}, {2, translation(0, 0, -9), translation(50, 0, 0)}}};
}

// Defined ahead of match_cases, which copies it while being built: globals in one file are
// initialized in the order of their definitions.
const Pair only_singular = {{{0, scaled(0)}, {1, scaled(0)}}, {{0, scaled(0)}, {1, scaled(0)}}};

Pair nan_views() {
    Pair p = {scene(0, 5, identity_matrix), scene(0, 5, identity_matrix)};
    // The angles left without the two NaN ones are 4, 10 and 20, whose median is 10.
    p.newer[0].view = p.newer[3].view = filled(nan);
    p.newer[1].view = turn_y(10);
    p.newer[2].view = turn_y(4);
    p.newer[4].view = turn_y(20);
    return p;
}

Pair nan_distances() {
    // Older 0 takes newer 2 and older 2 takes newer 1, both at distance 0. Newer 0 has only NaN
    // distances, so it goes to what is left, older 1, and that pair is not rejected.
    Pair p = shared_key({0, 40, 80}, {0, 80, 0});
    p.newer[0].view = filled(nan);
    return p;
}

Pair nan_distances_large() {
    Pair p = {copies(7, positions(64, 0, 1)), copies(7, positions(64, 0, 1))};
    // Each even copy has a partner at distance 0, which must win over its neighbours at distance
    // 1. The odd ones have only NaN distances and keep their order. A plain less-than gives no
    // consistent order once NaN is among the values, and 64 copies give a sort many of them.
    for (std::size_t k = 1; k < 64; k += 2) p.newer[k].view = filled(nan);
    return p;
}

std::vector<std::int32_t> still_then_reversed() {
    // The 70 still draws map to themselves, then older 70 to 133 map to newer 133 down to 70.
    auto m = counting(70, 0, 1);
    const auto tail = counting(64, 133, -1);
    m.insert(m.end(), tail.begin(), tail.end());
    return m;
}

using Pairs = std::vector<Pair>;
using Entries = std::vector<std::int32_t>;

// Neighbouring cases bracket a limit from both sides: 49 and 50 matched, 64 and 65 copies, camera
// moves of 150 and 250. In cases with two pairs only the second result is checked; the first sets
// up the matcher's memory. An uncut move of 150 raises the limit so that 250 passes and 290 does
// not, while a cut or a pair without a camera raises nothing, so a turn of 40 degrees is cut
// again. Designated fields must follow the order in Expected.
const std::vector<MatchCase> match_cases = {
    {"two empty frames", {{}}, {.cut = "nothing to blend"}},
    {"no eligible newer draw", {elsewhere_newer()}, {.cut = "nothing to blend"}},
    {"an older draw into another framebuffer takes no partner",
     {elsewhere_older()},
     {.matched = 4, .matches = Entries{-1, 0, 1, 2, 3}}},
    {"49 of 100 matched", {partly_matched(49)}, {.cut = "few draws match", .matched = 49}},
    {"50 of 100 matched", {partly_matched(50)}, {.matched = 50}},
    {"a key thrice older, twice newer pairs in order",
     {{copies(7, {0, 0, 0}), copies(7, {0, 0})}},
     {.matched = 2, .matches = Entries{0, 1, -1}}},
    {"crossed distances are re-paired",
     {shared_key({0, 50}, {50, 0})},
     {.matched = 5, .matches = Entries{1, 0, 2, 3, 4}, .units = 0, .degrees = 0}},
    {"a key once older, twice newer keeps its first partner",
     {shared_key({40}, {0, 40})},
     {.matched = 4, .matches = Entries{0, 2, 3, 4}, .units = 0, .degrees = 0}},
    {"a key drawn 64 times is re-paired",
     {reversed_copies(64)},
     {.matched = 134, .matches = still_then_reversed()}},
    {"a key drawn 65 times keeps its order",
     {reversed_copies(65)},
     {.matched = 135, .matches = counting(135, 0, 1), .units = 0, .degrees = 0}},
    {"camera moves 150",
     {camera_pair(translation(150, 0, 0))},
     {.matched = 4, .units = 150, .degrees = 0}},
    {"camera moves 250",
     {camera_pair(translation(0, 0, 250))},
     {.cut = "camera moved", .matched = 4, .units = 250}},
    {"camera moves 250 after 150",
     Pairs{camera_pair(translation(150, 0, 0)), camera_pair(translation(250, 0, 0))},
     {.matched = 4, .units = 250, .degrees = 0, .continued = true}},
    {"camera moves 290 after 150, beyond 285",
     Pairs{camera_pair(translation(150, 0, 0)), camera_pair(translation(290, 0, 0))},
     {.cut = "camera moved", .matched = 4}},
    {"camera turns 40 after 30",
     Pairs{camera_pair(turn_y(30)), camera_pair(turn_y(40))},
     {.matched = 4, .units = 0, .degrees = 40, .continued = true}},
    {"camera turns 40 after a cut",
     Pairs{camera_pair(turn_y(40)), camera_pair(turn_y(40))},
     {.cut = "camera turned", .matched = 4, .degrees = 40}},
    {"camera turns 40 after a pair without a camera",
     Pairs{only_singular, camera_pair(turn_y(40))},
     {.cut = "camera turned", .matched = 4}},
    {"own motion of 121 is rejected",
     {moved_on_its_own(121)},
     {.matched = 4, .matches = Entries{0, 1, -2, 3}, .units = 0, .degrees = 0, .rejected = 1}},
    {"own motion of 121 is kept without the guard",
     {moved_on_its_own(121)},
     {.matched = 4, .matches = Entries{0, 1, 2, 3}, .units = 0, .degrees = 0},
     no_guard()},
    {"a singular model-view gives no candidate",
     {singular_beside_moved()},
     {.matched = 3, .units = 50, .degrees = 0}},
    {"only singular model-views: blended without a camera",
     {only_singular},
     {.matched = 2, .has_camera = false}},
    {"600 pairs: every second one sampled",
     {uneven_moves()},
     {.matched = 600, .units = 10, .degrees = 0}},
    {"NaN angles are left out of the median",
     {nan_views()},
     {.matched = 5, .degrees = 10},
     no_guard()},
    {"NaN distances sort last",
     {nan_distances()},
     {.matched = 6, .matches = Entries{2, 0, 1, 3, 4, 5}, .units = 0, .degrees = 0}},
    {"NaN distances in a large shared key",
     {nan_distances_large()},
     {.matched = 64, .matches = counting(64, 0, 1), .units = 0, .degrees = 0}},
};

TEST(InterpolationMatch, EdgeCases) {
    for (const MatchCase& c : match_cases) {
        SCOPED_TRACE(c.name);
        const Expected& e = c.expected;
        // One matcher per case, so that no camera motion carries over from the case before.
        Matcher matcher;
        const Matching* result = nullptr;
        for (const Pair& p : c.pairs) {
            const auto older = frame(p.older);
            const auto newer = frame(p.newer);
            // The frames end with this loop body but the result is read after it, so the checks
            // may use only what Matching holds itself.
            result = &matcher.match(older, newer, c.thresholds);
        }
        // Catches a case with an empty pair list. A failing ASSERT leaves the whole test, so the
        // cases after it do not run; the EXPECTs let them go on.
        ASSERT_NE(result, nullptr);
        const Matching& m = *result;
        // Compared as strings, since EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_EQ(m.cut ? std::string(m.cut) : "", e.cut ? std::string(e.cut) : "");
        EXPECT_EQ(m.matched, e.matched);
        if (e.matches) {
            // Without this, taking the prefix below could read past the end of a short result.
            ASSERT_GE(m.matches.size(), e.matches->size());
            const Entries head(m.matches.begin(), m.matches.begin() + e.matches->size());
            EXPECT_EQ(head, *e.matches);
        }
        // With has_camera unset, a case that gives units or degrees, even 0, requires a camera;
        // one that gives neither compares the value with itself and passes.
        EXPECT_EQ(m.has_camera, e.has_camera.value_or(m.has_camera || e.units || e.degrees));
        if (e.units) {
            EXPECT_NEAR(m.camera_units, *e.units, 1e-3);
        }
        if (e.degrees) {
            EXPECT_NEAR(m.camera_degrees, *e.degrees, 0.05);
        }
        EXPECT_EQ(m.continued, e.continued);
        EXPECT_EQ(m.rejected, e.rejected);
    }
}

TEST(InterpolationMatch, GuardDistancesAndSharedRejections) {
    Matcher matcher;
    // Two copies of one key; the second newer copy also jumps 300 units on its own.
    const Pair p = shared_key({0, 10}, {0, 310});
    // The copies pair at distance 0 (0 to 0) and 300 (10 to 310); the camera stands still, so 300
    // is all own motion.
    const auto older = frame(p.older);
    const auto newer = frame(p.newer);
    const Matching& m = matcher.match(older, newer, {});
    EXPECT_EQ(m.rejected, 1u);
    // Counts the rejections among keys drawn more than once, which here is the only one.
    EXPECT_EQ(m.rejected_shared, 1u);
    EXPECT_NEAR(m.rejected_distance, 300, 1e-3);
    EXPECT_NEAR(m.kept_distance, 0, 1e-3);
    // Two copies and three still draws; the rejected pair stays eligible.
    EXPECT_EQ(m.eligible_older, 5u);
    EXPECT_EQ(m.eligible_newer, 5u);
}

TEST(InterpolationMatch, EligibilityAndSummaries) {
    struct Row {
        const char* name;
        std::function<void(DrawCall&)> change;
        bool include_flat;
        bool eligible;
    };
    // The rows for through mode, clear mode and the other framebuffer allow flat draws, so
    // including flat draws must not let them in. The last two rows differ in that flag alone.
    const Row rows[] = {
        {"perspective", [](DrawCall&) {}, false, true},
        {"through mode", [](DrawCall& d) { d.through = true; }, true, false},
        {"clear mode", [](DrawCall& d) { d.clear_mode = true; }, true, false},
        {"other framebuffer", [](DrawCall& d) { d.target.address = shown + 0x88000; }, true, false},
        {"orthographic", [](DrawCall& d) { d.projection[11] = 0; }, false, false},
        {"orthographic, flat included", [](DrawCall& d) { d.projection[11] = 0; }, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DrawCall d = draw_call({3, translation(1, 2, -5), translation(0, 0, -10)});
        row.change(d);
        std::vector<DrawSummary> s = {summarize(d)};
        mark_eligible(s, shown, row.include_flat);
        EXPECT_EQ(s[0].eligible, row.eligible);
    }

    DrawCall d = draw_call({3, translation(1, 2, -5), turn_y(90)});
    d.texture.address = 0x09000000;
    // The added bit is what makes the summary skinned.
    d.vertex_type = 0x11c | 0x200;
    DrawSummary s = summarize(d);
    EXPECT_TRUE(s.complete);
    EXPECT_TRUE(s.skinned);
    EXPECT_EQ(s.texture_address, 0u);  // texturing is off
    // The world origin (1, 2, -5) turned 90 degrees about the vertical.
    EXPECT_NEAR(s.eye[0], -5, 1e-5);
    EXPECT_NEAR(s.eye[1], 2, 1e-5);
    EXPECT_NEAR(s.eye[2], -1, 1e-5);
    // The address was set all along but is reported only with texturing on, and the hash changes
    // with it.
    d.texture.enabled = true;
    EXPECT_EQ(summarize(d).texture_address, 0x09000000u);
    EXPECT_NE(summarize(d).hash, s.hash);

    // A summary without its hash and eye filled in pairs with a complete one.
    DrawSummary bare = s;
    bare.complete = false;
    bare.hash = 0;
    bare.eye = {};
    std::vector<DrawSummary> older = {bare}, newer = {s};
    mark_eligible(older, shown, false);
    mark_eligible(newer, shown, false);
    Matcher matcher;
    const Matching& m = matcher.match(older, newer, {});
    EXPECT_EQ(m.matches, std::vector<std::int32_t>{0});
    EXPECT_EQ(m.rejected, 0u);
}

TEST(InterpolationMatch, ForgetMotionRestoresBaseLimits) {
    Matcher matcher;
    const Pair first = camera_pair(translation(150, 0, 0));
    const Pair second = camera_pair(translation(250, 0, 0));
    matcher.match(frame(first.older), frame(first.newer), {});
    // Without this call the 150 units before would let the 250 pass as a continued motion, as in
    // the match cases.
    matcher.forget_motion();
    const Matching& m = matcher.match(frame(second.older), frame(second.newer), {});
    ASSERT_NE(m.cut, nullptr);
    EXPECT_EQ(std::string(m.cut), "camera moved");
}

// A tolerance of 0 asks for equal elements.
void expect_matrix_near(const Matrix& a, const Matrix& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(InterpolationMatrices, ScrewMotion) {
    const Matrix about_ten = [] {
        // A turn about the vertical line through x = 10. It takes the origin to (10, 0, 10), and
        // half of it must take the origin to (2.93, 0, 7.07) on the arc, where halving the
        // translation would give (5, 0, 5).
        return multiply(translation(10, 0, 0), multiply(turn_y(90), translation(-10, 0, 0)));
    }();
    // The rise of 8 runs along the turning axis, so it stays apart from the turn and is halved to
    // 4.
    const Matrix about_ten_rising = multiply(translation(0, 8, 0), about_ten);
    struct Row {
        const char* name;
        Matrix m;
        float t;
        Matrix expected;
    };
    const Row rows[] = {
        {"translation at 0.5", translation(4, -2, 6), 0.5f, translation(2, -1, 3)},
        {"90 degrees about x = 10 at 0.5", about_ten, 0.5f,
         multiply(translation(10, 0, 0), multiply(turn_y(45), translation(-10, 0, 0)))},
        {"90 degrees about x = 10 at 1", about_ten, 1, about_ten},
        {"90 degrees about x = 10 at 0", about_ten, 0, identity_matrix},
        {"150 degrees about -x at 0.5", turn_x(-150), 0.5f, turn_x(-75)},
        {"turn and slide at 0.5", about_ten_rising, 0.5f,
         multiply(translation(10, 4, 0), multiply(turn_y(45), translation(-10, 0, 0)))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RigidMotion r = rigid_motion(row.m);
        ASSERT_TRUE(r.valid);
        expect_matrix_near(rigid_at(r, row.t), row.expected);
        // The inverse undoes the whole motion, not the part reached at t.
        expect_matrix_near(multiply(r.inverse, row.m), identity_matrix);
    }

    const RigidMotion moved = rigid_motion(translation(4, -2, 6));
    // Without a turn the angle is exactly 0 and the slide holds the full translation.
    EXPECT_EQ(moved.angle, 0);
    EXPECT_EQ(moved.slide, (Vec3{4, -2, 6}));
    const RigidMotion turned = rigid_motion(about_ten);
    EXPECT_NEAR(turned.angle, pi / 2, 1e-5);
    // The sign of the axis is left open here; the rows above already check the sense of the turn.
    EXPECT_NEAR(std::fabs(turned.axis[1]), 1, 1e-6);
    // Any point along the axis would serve as pivot, so its height is not checked.
    EXPECT_NEAR(turned.pivot[0], 10, 1e-4);
    EXPECT_NEAR(turned.pivot[2], 0, 1e-4);

    EXPECT_FALSE(rigid_motion(scaled(0)).valid);
    // A default motion is taken as no motion at all, exactly identity at any t tried here.
    expect_matrix_near(rigid_at(RigidMotion{}, 0.5f), identity_matrix, 0);
}

TEST(InterpolationMatrices, Blends) {
    const RigidMotion camera = rigid_motion(multiply(translation(3, 0, -7), turn_y(25)));
    const Matrix older = multiply(translation(1, 2, -30), turn_y(10));
    const Matrix newer = multiply(translation(-4, 2, -26), multiply(turn_y(70), scaled(2)));
    // 1.7 lies past the newer frame, so the blend has to hold when extrapolating too.
    for (const float t : {0.0f, 0.3f, 1.0f, 1.7f}) {
        SCOPED_TRACE(t);
        // A model-view equal in both frames must come back bit for bit, whatever the camera did,
        // or a draw fixed to the eye would shake.
        EXPECT_EQ(blend_eye(older, older, camera, t), older);
        EXPECT_EQ(blend_eye(older, older, RigidMotion{}, t), older);
    }
    expect_matrix_near(blend_eye(older, newer, camera, 0), older);
    expect_matrix_near(blend_eye(older, newer, camera, 1), newer);
    expect_matrix_near(blend_eye(older, newer, RigidMotion{}, 1), newer);

    // Half-way between a turn of 0 and of 90 degrees keeps unit columns; half-way to scale 2
    // gives 1.5.
    const Matrix half = blend_affine(identity_matrix, turn_y(90), 0.5f);
    // A plain average would give 0.5 and -0.5 in the first column, a length of 0.71 instead of 1.
    expect_matrix_near(half, turn_y(45));
    EXPECT_NEAR(blend_affine(identity_matrix, scaled(2), 0.5f)[5], 1.5f, 1e-6);
    EXPECT_EQ(blend_linear(translation(0, 0, 0), translation(8, 0, 0), 0.25f)[12], 2);

    struct Offset {
        float a, b, t, limit, expected;
        bool scroll;
    };
    // An offset is blended only if it changes by less than the limit, in either direction;
    // otherwise it stays at the older value. A change of 0.1 with a limit of 0.1 is already a
    // jump, while 0.5 to 0.25 under a limit of 0.5 gives 0.375.
    const Offset offsets[] = {
        {0, 0.25f, 0.5f, 0.1f, 0, false},
        {0, 0.05f, 0.5f, 0.1f, 0.025f, true},
        {0.5f, 0.25f, 0.5f, 0.5f, 0.375f, true},
        {0, 0.1f, 0.5f, 0.1f, 0, false},
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.b);
        EXPECT_FLOAT_EQ(blend_offset(o.a, o.b, o.t, o.limit), o.expected);
        EXPECT_EQ(scrolls(o.a, o.b, o.limit), o.scroll);
    }
}

TEST(InterpolationMatrices, InverseAndAngles) {
    const Matrix m = multiply(translation(5, -3, 9), multiply(turn_y(33), scaled(3)));
    Matrix inverse = filled(7);
    ASSERT_TRUE(affine_inverse(m, inverse));
    expect_matrix_near(multiply(m, inverse), identity_matrix);
    // The fill shows that a failed inversion leaves its output as it was.
    Matrix untouched = filled(7);
    EXPECT_FALSE(affine_inverse(scaled(0), untouched));
    EXPECT_EQ(untouched, filled(7));

    EXPECT_NEAR(rotation_angle_degrees(m, identity_matrix), 33, 1e-3);  // scale does not turn
    // A singular matrix has no rotation to compare and counts as the largest turn, 180 degrees.
    EXPECT_EQ(rotation_angle_degrees(scaled(0), identity_matrix), 180);
    EXPECT_TRUE(is_orthographic(identity_matrix));
    EXPECT_FALSE(is_orthographic(perspective()));
}

}  // namespace
}  // namespace varnel::gpu::interpolation
