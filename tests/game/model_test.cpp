// The model file, the CPU renderer, the capture of draws and the texture sources: files in a
// folder of the test's own, pictures checked pixel by pixel, draws in a real guest memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "game/model.h"
#include "gpu/ge/draw_call.h"
#include "gpu/ge/texture_decode.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace model = varnel::tq::model;
namespace fs = std::filesystem;
using model::Mesh;
using model::Scene;
using model::Vertex;

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// test opens the file for reading.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Colours are 0xAABBGGRR, so the default is opaque red. The normal is left as the type sets it.
Vertex vertex(float x, float y, float z, std::uint32_t colour = 0xFF0000FF, float u = 0,
              float v = 0) {
    Vertex out;
    out.x = x, out.y = y, out.z = z, out.u = u, out.v = v, out.colour = colour;
    return out;
}

// One textured triangle with a texture source.
Scene small_scene() {
    // Neighbouring fields mostly get different values, so that two of them written in the wrong
    // order would show up in the byte comparison.
    Mesh mesh;
    mesh.vertices = {vertex(0, 0, 0), vertex(1, 0, 0, 0xFF00FF00, 1, 0),
                     vertex(0, 1, 0.5f, 0x80FF0000, 0, 1)};
    mesh.vertices[0].nz = 1;
    mesh.texture_width = 2;
    mesh.texture_height = 1;
    mesh.wrap_u = 1;
    mesh.texture_function = 3;
    mesh.alpha_reference = 7;
    mesh.texels = {0x11223344, 0x55667788};
    mesh.texture_source = {0x08100000, 4, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mesh.source_bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    return Scene{{mesh}};
}

// The expected file bytes of `small_scene`, assembled field by field.
std::vector<std::uint8_t> small_scene_bytes() {
    std::vector<std::uint8_t> b;
    // Least significant byte first: 1 becomes 01 00 00 00.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // A float goes in as its bit pattern, so the comparison is exact and no rounding is involved.
    const auto f32 = [&](float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    b = {'T', 'Q', 'M', '2'};
    // The number of meshes. With the four letters before it, the first mesh starts at byte 8.
    u32(1);
    // The fixed mesh fields, 7 words or 28 bytes: 3 vertices, texture width 2 and height 1,
    // `wrap_u` 1, a 0, texture function 3, alpha reference 7.
    for (const std::uint32_t v : {3u, 2u, 1u, 1u, 0u, 3u, 7u}) u32(v);
    // These five words and the eleven zeros after them are the 16 words of `texture_source`.
    for (const std::uint32_t v : {0x08100000u, 4u, 2u, 1u, 3u}) u32(v);
    for (int i = 0; i < 11; ++i) u32(0);
    // The two byte counts, 8 source bytes and no palette. With the 16 words before them they make
    // the 72-byte block that the older format does not have.
    u32(8);
    u32(0);
    // Per vertex: position, normal, then u and v. The 1 in the sixth place of the first vertex is
    // its `nz`. With the colour that follows, a vertex takes 36 bytes.
    const float vertices[3][8] = {
        {0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0}, {0, 1, 0.5f, 0, 0, 0, 0, 1}};
    const std::uint32_t colours[3] = {0xFF0000FF, 0xFF00FF00, 0x80FF0000};
    for (int v = 0; v < 3; ++v) {
        for (const float f : vertices[v]) f32(f);
        u32(colours[v]);
    }
    // The texels come after all the vertices, and the source bytes end the file.
    u32(0x11223344);
    u32(0x55667788);
    for (std::uint8_t i = 1; i <= 8; ++i) b.push_back(i);
    return b;
}

class ModelFile : public ::testing::Test {
protected:
    skrq_test::TempFolder folder{"skrq-model"};
    // Built from `folder`, which therefore has to be declared before it.
    fs::path file = folder / "slot-1.tqm";
};

// Compares with bytes assembled by hand as well as reading back, since a writer and a reader that
// share the same mistake would still agree with each other.
TEST_F(ModelFile, RoundTripsTheExactBytes) {
    ASSERT_TRUE(model::write(file, small_scene()));
    EXPECT_EQ(read_file(file), small_scene_bytes());
    Scene back;
    ASSERT_TRUE(model::read(file, back));
    EXPECT_EQ(back, small_scene());
    // The file is first written under a ".tmp" name and then renamed; after success that name must
    // be gone.
    EXPECT_FALSE(fs::exists(folder / "slot-1.tqm.tmp"));
}

TEST_F(ModelFile, RefusesMalformedFiles) {
    const auto good = small_scene_bytes();
    // Takes the bytes by value and returns the changed copy, so `good` stays intact and a case
    // carries only its own damage.
    const auto set32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const auto setf = [&](std::vector<std::uint8_t> b, std::size_t at, float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return set32(std::move(b), at, v);
    };
    // Four letters and the mesh count come first, 8 bytes in all.
    constexpr std::size_t mesh = 8;                   // first mesh field
    // 8 + 28 + 72 = 108. From there, +4 is the first vertex's y, +12 its `nx` and +28 its v.
    constexpr std::size_t vertices = mesh + 28 + 72;  // first vertex
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    // One byte more than the limit. It begins with a valid file, so the start of the data gives no
    // cause for refusal.
    std::vector<std::uint8_t> huge(model::max_file_bytes + 1, 0);
    std::memcpy(huge.data(), good.data(), good.size());
    // Offsets from `mesh`: +0 vertex count, +4 and +8 texture size, +20 texture function, +24
    // alpha reference, +92 source byte count (28 + 16 words of 4 bytes), +96 palette byte count.
    // The 4 vertices are refused because vertices come in triangles, and the wrong magic reads
    // "TQM3".
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"one trailing byte", trailing},
        {"513 meshes", set32(good, 4, 513)},
        {"no meshes", set32(good, 4, 0)},
        {"4 vertices", set32(good, mesh, 4)},
        {"width 16 with height 0", set32(set32(good, mesh + 4, 16), mesh + 8, 0)},
        {"width 2049", set32(good, mesh + 4, 2049)},
        {"texture function 5", set32(good, mesh + 20, 5)},
        {"alpha reference 256", set32(good, mesh + 24, 256)},
        {"source bytes past the end", set32(good, mesh + 92, 9)},
        {"palette above 4096", set32(good, mesh + 96, 4097)},
        {"64 MiB + 1", huge},
        {"a NaN coordinate", setf(good, vertices + 4, std::numeric_limits<float>::quiet_NaN())},
        {"a 1e6 coordinate", setf(good, vertices, 1e6f)},
        {"an infinite normal", setf(good, vertices + 12, std::numeric_limits<float>::infinity())},
        {"a 1e6 texture coordinate", setf(good, vertices + 28, -1e6f)},
        {"wrong magic", set32(good, 0, 0x334D5154)},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        // Starts with a mesh in it, so an empty scene afterwards proves that a refused read clears
        // what the caller passed in.
        Scene scene = small_scene();
        EXPECT_FALSE(model::read(file, scene)) << c.name;
        EXPECT_TRUE(scene.meshes.empty()) << c.name;
    }
    Scene scene;
    EXPECT_FALSE(model::read(folder / "missing.tqm", scene));
}

TEST_F(ModelFile, ReadsTheOlderFormatAndWritesItBackAsTheNewOne) {
    // The same mesh without texture source blocks.
    auto bytes = small_scene_bytes();
    bytes[3] = '1';
    // The source block starts after the 8-byte header and the 28 bytes of mesh fields; the 72
    // bytes erased there are its 16 words and the two byte counts.
    const std::size_t source = 8 + 28;
    bytes.erase(bytes.begin() + source, bytes.begin() + source + 72);
    // The 8 source bytes at the very end have to go too, or they would count as trailing data.
    bytes.resize(bytes.size() - 8);
    write_file(file, bytes);
    Scene scene;
    ASSERT_TRUE(model::read(file, scene));
    // What an older file cannot carry reads as zero words and no bytes; everything else must
    // survive.
    Scene expected = small_scene();
    expected.meshes[0].texture_source.fill(0);
    expected.meshes[0].source_bytes.clear();
    EXPECT_EQ(scene, expected);
    ASSERT_TRUE(model::write(file, scene));
    const auto written = read_file(file);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "TQM2");
    Scene again;
    ASSERT_TRUE(model::read(file, again));
    EXPECT_EQ(again, expected);
}

// Three ways to fail: nothing to write, one mesh more than the 512 allowed, and a target that
// cannot be replaced.
TEST_F(ModelFile, AFailedWriteLeavesNothing) {
    EXPECT_FALSE(model::write(file, Scene{}));
    Scene too_many;
    too_many.meshes.assign(513, small_scene().meshes[0]);
    EXPECT_FALSE(model::write(file, too_many));
    // A folder in the file's place: the rename fails.
    fs::create_directories(file);
    EXPECT_FALSE(model::write(file, small_scene()));
    // The temporary file must be removed even when the failure comes as late as the rename.
    EXPECT_FALSE(fs::exists(folder / "slot-1.tqm.tmp"));
    EXPECT_FALSE(fs::exists(folder / "other.tqm"));
}

// --- rendering ----------------------------------------------------------------------------------

constexpr std::uint32_t kSide = 10;

// Rows lie one after the other from the top. This holds only for pictures `kSide` wide, with x and
// y from 0 to 9; there is no range check.
std::uint32_t at(const std::vector<std::uint32_t>& picture, int x, int y) {
    return picture[std::size_t(y) * kSide + std::size_t(x)];
}

// The lower-left half triangle of a unit square (in a 10 × 10 picture at yaw 0: screen corners
// (0.5, 9.5), (9.5, 9.5), (0.5, 0.5)).
Mesh half_square(std::uint32_t colour, float z = 0, float u = 0, float v = 0) {
    // The three corners share one u and v, so the texture coordinate is the same at every pixel
    // and a test knows exactly which texel is sampled.
    Mesh mesh;
    mesh.vertices = {vertex(0, 0, z, colour, u, v), vertex(1, 0, z, colour, u, v),
                     vertex(0, 1, z, colour, u, v)};
    return mesh;
}

// Counts the pixels that are not 0, the value of the untouched background.
std::size_t drawn(const std::vector<std::uint32_t>& picture) {
    std::size_t n = 0;
    for (const std::uint32_t p : picture) n += p != 0;
    return n;
}

TEST(ModelRender, EmptyOrBlankPictures) {
    const Scene triangle{{half_square(0xFF0000FF)}};
    // A yaw that is not a number, a side of 0 and a side above 1024 give an empty vector and not a
    // blank picture; 1024 itself is still accepted.
    EXPECT_TRUE(model::render(triangle, kSide, kSide, std::nanf("")).empty());
    EXPECT_TRUE(model::render(triangle, 0, kSide, 0).empty());
    EXPECT_TRUE(model::render(triangle, kSide, 1025, 0).empty());
    EXPECT_EQ(model::render(triangle, 1024, 1, 0).size(), 1024u);

    Mesh flat;
    // All three corners have y = 2, so the triangle is seen edge-on and covers no pixel.
    flat.vertices = {vertex(0, 2, 0), vertex(1, 2, 0), vertex(0, 2, 1)};
    Mesh invalid = half_square(0xFF0000FF);
    // A single infinite normal is enough to keep the mesh from being drawn, even though its
    // positions are fine.
    invalid.vertices[1].nx = std::numeric_limits<float>::infinity();
    for (const Scene& scene : {Scene{}, Scene{{flat}}, Scene{{invalid}}}) {
        const auto picture = model::render(scene, kSide, kSide, 0);
        // A scene with nothing to draw still gives a picture of full size, which tells it apart
        // from the refused calls above.
        ASSERT_EQ(picture.size(), kSide * kSide);
        EXPECT_EQ(drawn(picture), 0u);
    }
}

TEST(ModelRender, FillsTheTriangleAndShades) {
    const auto picture = model::render(Scene{{half_square(0xFF0000FF)}}, kSide, kSide, 0);
    // The vertices have no normal here, and the colour comes out unshaded at its full value.
    EXPECT_EQ(at(picture, 1, 8), 0xFF0000FFu);
    EXPECT_EQ(at(picture, 8, 1), 0u);
    // Clear of the edges: every pixel below the diagonal is drawn, none above it.
    for (int y = 0; y < int(kSide); ++y)
        for (int x = 0; x < int(kSide); ++x) {
            // The diagonal, the left column and the bottom row are left out, because whether a
            // pixel on an edge is filled depends on rounding.
            if (x >= 1 && x < y && y <= 8) {
                EXPECT_EQ(at(picture, x, y), 0xFF0000FFu) << x << y;
            }
            if (x > y) {
                EXPECT_EQ(at(picture, x, y), 0u) << x << y;
            }
        }

    // A normal facing the viewer: shade 0.35 × 0.79 + 0.65; alpha is kept.
    Mesh lit = half_square(0x80C8C8C8);
    // The normal has length 2, yet the shade expected is that of a unit normal, so it has to be
    // normalised first.
    for (Vertex& v : lit.vertices) v.nz = 2;
    // 0.35 × 0.79 + 0.65 = 0.9265, and 200 × 0.9265 = 185.3, which is stored as 185 or 0xB9.
    EXPECT_EQ(at(model::render(Scene{{lit}}, kSide, kSide, 0), 1, 8), 0x80B9B9B9u);
    // Turned half a turn, the normal faces away: shade 0.65.
    EXPECT_EQ(at(model::render(Scene{{lit}}, kSide, kSide, std::acos(-1.0f)), 8, 8), 0x80828282u);
}

TEST(ModelRender, TheLargerDepthWins) {
    // Green has z = 1 and red z = 0. Both drawing orders are tried, so the result must come from
    // the depth and not from which mesh was drawn last.
    const Mesh red = half_square(0xFF0000FF, 0), green = half_square(0xFF00FF00, 1);
    for (const Scene& scene : {Scene{{red, green}}, Scene{{green, red}}})
        EXPECT_EQ(at(model::render(scene, kSide, kSide, 0), 2, 7), 0xFF00FF00u);
}

TEST(ModelRender, TexturesAndAlpha) {
    // Texels: opaque blue-ish A, half-transparent B; the coordinate 1.25 repeats to 0.25 (A) and
    // clamps to 1 (B).
    const std::uint32_t a = 0xFF30C864, b = 0x64C83064;
    // Draws one textured triangle and returns a pixel well inside it. The texture is 2 × 1, so u
    // below 0.5 gives `a` and u above it gives `b`.
    const auto textured = [&](std::uint32_t wrap, std::uint32_t function, std::uint32_t colour,
                              std::uint32_t reference) {
        Mesh mesh = half_square(colour, 0, 1.25f, 0.5f);
        mesh.texture_width = 2;
        mesh.texture_height = 1;
        mesh.texels = {a, b};
        mesh.wrap_u = wrap;
        mesh.texture_function = function;
        mesh.alpha_reference = reference;
        return at(model::render(Scene{{mesh}}, kSide, kSide, 0), 1, 8);
    };
    // Replace ignores the vertex colour, alpha included. Modulate takes red 100 × 128 / 255 = 50
    // (0x32). `b` has alpha 0x64 = 100: reference 100 rejects it and 99 lets it through, so alpha
    // must be strictly above the reference. An accepted half-transparent texel is stored as it is,
    // not blended.
    const struct {
        const char* name;
        std::uint32_t wrap, function, colour, reference, expected;
    } cases[] = {
        {"repeat, replace", 0, 3, 0x80808080, 0, a},
        {"clamp, replace", 1, 3, 0x80808080, 0, b},
        {"repeat, modulate", 0, 0, 0xFF808080, 0, 0xFF186432},  // texel × 128 / 255
        {"clamp, alpha at the reference", 1, 3, 0xFFFFFFFF, 100, 0},
        {"clamp, alpha above the reference", 1, 3, 0xFFFFFFFF, 99, b},
        {"alpha 0 without a reference", 0, 0, 0x00FFFFFF, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textured(c.wrap, c.function, c.colour, c.reference), c.expected) << c.name;

    // Alpha 0 never replaces what is there.
    Mesh behind = half_square(0xFF0000FF, 0), front = half_square(0x0000FF00, 1);
    // The front mesh has the larger depth and would win, but its pixels are skipped for their
    // alpha of 0, so the red behind stays.
    EXPECT_EQ(at(model::render(Scene{{behind, front}}, kSide, kSide, 0), 2, 7), 0xFF0000FFu);
}

// --- capture ------------------------------------------------------------------------------------

using varnel::gpu::DrawCall;
using varnel::gpu::PrimitiveType;

void identity(float* m) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Builds a draw whose vertex i is at (i, i²). The x value names the vertex, so a captured mesh
// shows which vertices went where, and points on a parabola are never three in a line, so no
// triangle collapses.
DrawCall draw3d(PrimitiveType prim, std::uint32_t count) {
    DrawCall d;
    d.prim = prim;
    identity(d.world);
    identity(d.view);
    d.has_vertex_color = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        varnel::gpu::Vertex v;
        v.x = static_cast<float>(i);
        v.y = static_cast<float>(i * i);
        // The index is also stored in the colour, starting from the red byte, so vertex 1 is
        // 0xFF000001.
        v.color = 0xFF000000u | i;
        d.vertices.push_back(v);
    }
    return d;
}

// Reads the captured order back: with the draws of `draw3d` under identity matrices, x is the
// index of the vertex.
std::vector<float> xs(const Mesh& mesh) {
    std::vector<float> out;
    for (const Vertex& v : mesh.vertices) out.push_back(v.x);
    return out;
}

// The captured scene is shared by the whole program, not owned by the fixture, so it is cleared on
// both sides of a test.
class ModelCapture : public ::testing::Test {
protected:
    void SetUp() override { varnel::tq::clear_model_capture(); }
    void TearDown() override { varnel::tq::clear_model_capture(); }
    // Refers to the live captured scene; a reference taken into it should not be used after the
    // next clear.
    const Scene& scene() const { return varnel::tq::capture_scene(); }
    void capture(const DrawCall& d) { varnel::tq::capture_model_draw(d, guest.memory); }
    skrq_test::GuestFixture guest;
};

TEST_F(ModelCapture, TriangleOrderOfEachPrimitive) {
    const struct {
        PrimitiveType prim;
        // Empty means that the vertices are used in their own order.
        std::vector<std::uint16_t> indices;
        // Every primitive is unrolled into plain triangles: n strip or fan vertices give n - 2 of
        // them, so 6 give 4. Strip triangles keep their running order (1, 2, 3 after 0, 1, 2) with
        // no swap on the odd ones.
        std::vector<float> expected;
    } cases[] = {
        {PrimitiveType::triangles, {}, {0, 1, 2, 3, 4, 5}},
        {PrimitiveType::triangle_strip, {}, {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5}},
        {PrimitiveType::triangle_fan, {}, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}},
        // An index past the vertices drops its own triangle only.
        {PrimitiveType::triangles, {0, 1, 2, 0, 1, 9, 5, 4, 3}, {0, 1, 2, 5, 4, 3}},
        {PrimitiveType::triangle_fan, {5, 1, 2, 3}, {5, 1, 2, 5, 2, 3}},
    };
    for (const auto& c : cases) {
        // Without this the next draw would be merged into the mesh of the case before.
        varnel::tq::clear_model_capture();
        DrawCall d = draw3d(c.prim, 6);
        d.indices = c.indices;
        capture(d);
        ASSERT_EQ(scene().meshes.size(), 1u);
        EXPECT_EQ(xs(scene().meshes[0]), c.expected) << int(c.prim);
    }
}

TEST_F(ModelCapture, IgnoredDraws) {
    // Six copies of a draw that would be captured, each then given one reason to be ignored, so no
    // reason can hide behind another.
    std::vector<DrawCall> draws(6, draw3d(PrimitiveType::triangles, 3));
    draws[0].through = true;
    draws[1].clear_mode = true;
    draws[2].vertices.clear();
    draws[3].prim = PrimitiveType::sprites;
    draws[4].texture.enabled = true;
    // One more than the largest texture side of 2048.
    draws[4].texture.width = 2049;
    draws[4].texture.height = 8;
    // All three indices are past the vertices, so no triangle is left, and a draw without
    // triangles must not leave an empty mesh behind.
    draws[5].indices = {7, 8, 9};
    for (const DrawCall& d : draws) capture(d);
    EXPECT_TRUE(scene().meshes.empty());
}

TEST_F(ModelCapture, TransformsAndColours) {
    DrawCall d = draw3d(PrimitiveType::triangles, 3);
    d.world[12] = 10;  // translate x by 10
    d.view[5] = 2;     // scale y by 2
    d.vertices[1].nx = 1;
    d.texture.scale_u = 2;
    d.texture.offset_u = 0.5f;
    d.vertices[2].u = 1;
    capture(d);
    const Mesh& mesh = scene().meshes.at(0);
    // Vertex 2 starts at (2, 4): x becomes 2 + 10 = 12 and y becomes 4 × 2 = 8.
    EXPECT_FLOAT_EQ(mesh.vertices[2].x, 12.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[2].y, 8.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].nx, 1.0f);  // normals take no translation
    // Scale first, then offset: 1 × 2 + 0.5 = 2.5.
    EXPECT_FLOAT_EQ(mesh.vertices[2].u, 2.5f);
    EXPECT_EQ(mesh.vertices[1].colour, 0xFF000001u);

    // Captures one lit draw and returns its first colour. `update` has one bit per material colour
    // taken from the vertex: 1 for ambient, 2 for diffuse.
    const auto lit_colour = [&](bool vertex_colours, std::uint32_t update) {
        varnel::tq::clear_model_capture();
        DrawCall l = draw3d(PrimitiveType::triangles, 3);
        for (auto& v : l.vertices) v.color = 0xFF000064;  // red 100
        l.has_vertex_color = vertex_colours;
        l.lighting = true;
        l.material_ambient = 0xFF003200;          // green 50
        l.lights.material_diffuse = 0xFF00C800;   // green 200
        l.lights.material_emissive = 0xFFFA0A0A;  // 10, 10, 250
        l.lights.material_update = update;
        capture(l);
        return scene().meshes.at(0).vertices[0].colour;
    };
    // Per channel min(255, 0.35 ambient + 0.65 diffuse + emissive), alpha 255.
    EXPECT_EQ(lit_colour(true, 1), 0xFFFA8C2Du);   // ambient from the vertex: red 35 + 10
    // Red is 0.65 × 100 + 10 = 75 (0x4B). Green is 0.35 × 50 + 10 = 27.5, and the fraction is
    // dropped to give 27 (0x1B).
    EXPECT_EQ(lit_colour(true, 2), 0xFFFA1B4Bu);   // diffuse from the vertex: red 65 + 10
    // Both bits are set, but the draw has no vertex colours, so they have no effect. Green is 17.5
    // + 130 + 10 = 157.5, stored as 157 (0x9D).
    EXPECT_EQ(lit_colour(false, 3), 0xFFFA9D0Au);  // no vertex colours: the materials
    // Without lighting and vertex colours: the material ambient colour.
    varnel::tq::clear_model_capture();
    DrawCall plain = draw3d(PrimitiveType::triangles, 3);
    plain.has_vertex_color = false;
    plain.material_ambient = 0x80112233;
    capture(plain);
    // The material's alpha of 0x80 is kept here, whereas the lit colours above always come out
    // opaque.
    EXPECT_EQ(scene().meshes.at(0).vertices[0].colour, 0x80112233u);
}

// Draws with the same material state go into one mesh; a difference in the state opens another,
// until a cap is reached.
TEST_F(ModelCapture, MergesByKeyWithinTheCaps) {
    const DrawCall d = draw3d(PrimitiveType::triangles, 3);
    capture(d);
    capture(d);
    DrawCall tested = d;
    tested.alpha_test.enabled = true;
    tested.alpha_test.reference = 40;
    capture(tested);
    DrawCall untested = d;
    untested.alpha_test.reference = 40;  // no alpha test: reference 0, the first key
    capture(untested);
    ASSERT_EQ(scene().meshes.size(), 2u);
    // Three draws of 3 vertices share the first key: the two plain ones and the one whose alpha
    // test is off.
    EXPECT_EQ(scene().meshes[0].vertices.size(), 9u);
    EXPECT_EQ(scene().meshes[1].alpha_reference, 40u);

    // At most 200000 vertices per mesh: a draw that would pass it is dropped.
    varnel::tq::clear_model_capture();
    // The largest multiple of 3 below the cap. Another triangle would make 200001, so the whole
    // draw is dropped and not cut to fit.
    DrawCall big = draw3d(PrimitiveType::triangles, 199998);
    capture(big);
    capture(d);
    EXPECT_EQ(scene().meshes.at(0).vertices.size(), 199998u);

    // At most 512 meshes.
    varnel::tq::clear_model_capture();
    for (std::uint32_t n = 0; n < 513; ++n) {
        DrawCall k = d;
        // A different `wrap_u` each time gives each draw its own key, so nothing merges and the
        // 513th finds no room.
        k.texture.wrap_u = n;
        capture(k);
    }
    EXPECT_EQ(scene().meshes.size(), 512u);
}

TEST_F(ModelCapture, TexturedMeshesKeepTexelsAndSource) {
    DrawCall d = draw3d(PrimitiveType::triangles, 3);
    d.texture.enabled = true;
    d.texture.address = 0x08200000;
    d.texture.buffer_width = 4;
    d.texture.width = 2;
    d.texture.height = 2;
    d.texture.format = 3;
    // Rows are 4 texels apart in memory but only 2 are used, so the second row starts at element
    // 4. The zeros between are padding and must not show up in the mesh's texels.
    const std::uint32_t texels[8] = {0x11111111, 0x22222222, 0, 0, 0x33333333, 0x44444444};
    guest.put_bytes(0x08200000, std::span(reinterpret_cast<const std::uint8_t*>(texels), 32));
    capture(d);
    const Mesh& mesh = scene().meshes.at(0);
    EXPECT_EQ(mesh.texels,
              (std::vector<std::uint32_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
    EXPECT_EQ(mesh.texture_source[0], 0x08200000u);
    // The source bytes keep the padding, unlike the texels, because they are a plain copy of guest
    // memory.
    EXPECT_EQ(mesh.source_bytes.size(), 32u);  // 32 bits × (2 rows × stride 4) / 8
}

// --- texture sources ----------------------------------------------------------------------------

// A CLUT8 texture of 16 × 4 with a 1024-byte palette in guest memory.
varnel::gpu::TextureState clut_texture(skrq_test::GuestFixture& g) {
    varnel::gpu::TextureState t;
    t.enabled = true;
    t.address = 0x08300000;
    t.buffer_width = 16;
    t.width = 16;
    t.height = 4;
    t.format = 5;
    t.clut_address = 0x08310000;
    t.clut_format = 3;
    t.clut_mask = 255;
    t.clut_loaded_bytes = 1024;
    t.clut_max_loaded_bytes = 1024;
    t.function = 2;
    t.wrap_u = 1;
    // 16 × 4 texels of one byte each make 64 indices; the largest is 63 × 3 = 189, so none wraps
    // around.
    for (std::uint32_t i = 0; i < 64; ++i) g.put8(t.address + i, static_cast<std::uint8_t>(i * 3));
    // 256 entries of 4 bytes fill the 1024 bytes. The colours all differ, so decoding with a wrong
    // index would be noticed.
    for (std::uint32_t i = 0; i < 256; ++i)
        g.put32(t.clut_address + 4 * i, 0xFF000000u | i * 0x10203);
    return t;
}

// Saves a texture into a mesh, restores it into another memory and checks that both copies have
// the same key and decode to the same picture.
TEST(TextureSource, RestoredTextureHasTheOriginalKeyAndTexels) {
    skrq_test::GuestFixture guest;
    const auto original = clut_texture(guest);
    Mesh mesh;
    model::retain_texture_source(mesh, original, guest.memory);
    ASSERT_EQ(mesh.source_bytes.size(), 64u);
    ASSERT_EQ(mesh.palette_bytes.size(), 1024u);

    // A new memory that holds none of the texture, so whatever is decoded from it must have come
    // out of the mesh.
    quorvex::GuestMemory scratch(skrq_test::GuestFixture::kRamSize);
    varnel::gpu::TextureState restored;
    ASSERT_TRUE(model::restore_texture_source(mesh, restored, scratch));
    EXPECT_EQ(varnel::gpu::texture_key(scratch, restored),
              varnel::gpu::texture_key(guest.memory, original));
    std::vector<std::uint32_t> a, b;
    ASSERT_TRUE(varnel::gpu::decode_texture(guest.memory, original, a));
    ASSERT_TRUE(varnel::gpu::decode_texture(scratch, restored, b));
    EXPECT_EQ(a, b);
}

TEST(TextureSource, NothingIsKeptOutsideGuestMemory) {
    skrq_test::GuestFixture guest;
    auto t = clut_texture(guest);
    // The texture itself is still inside memory; only the second half of the 1024-byte palette is
    // not. That is enough for nothing at all to be kept, not even the description words.
    t.clut_address = 0x0A000000 - 512;  // the palette runs off the end of RAM
    Mesh mesh;
    model::retain_texture_source(mesh, t, guest.memory);
    EXPECT_TRUE(mesh.source_bytes.empty());
    EXPECT_EQ(mesh.texture_source, (std::array<std::uint32_t, 16>{}));
    t = clut_texture(guest);
    // The second reason to keep nothing: the texture is valid in memory but switched off.
    t.enabled = false;
    model::retain_texture_source(mesh, t, guest.memory);
    EXPECT_TRUE(mesh.source_bytes.empty());
}

// Each case spoils one thing in a mesh that would otherwise restore, so a bound that is not
// checked shows up under its own name.
TEST(TextureSource, EveryBoundRefusesTheRestore) {
    skrq_test::GuestFixture guest;
    Mesh good;
    model::retain_texture_source(good, clut_texture(guest), guest.memory);
    // Works on a copy, so `good` stays valid for the cases after it.
    const auto with_word = [&](std::size_t word, std::uint32_t value) {
        Mesh m = good;
        m.texture_source[word] = value;
        return m;
    };
    Mesh short_source = good;
    // One byte fewer than the 64 that the size and format words call for.
    short_source.source_bytes.pop_back();
    Mesh no_source = good;
    no_source.source_bytes.clear();
    Mesh short_palette = good;
    short_palette.palette_bytes.pop_back();
    Mesh long_palette = good;
    // One byte past the 4096 allowed for a palette.
    long_palette.palette_bytes.resize(4097);
    // The two address cases start inside memory but end outside: 0x09FFFFF0 plus 64 bytes runs 48
    // past the end, and 0x09FFFE00 plus 1024 runs 512 past it. In the last case the word says 512
    // bytes while 1024 are stored.
    const struct {
        const char* name;
        Mesh mesh;
    } cases[] = {
        {"width 0", with_word(2, 0)},
        {"width 2049", with_word(2, 2049)},
        {"height 0", with_word(3, 0)},
        {"height 2049", with_word(3, 2049)},
        {"format 11", with_word(4, 11)},
        {"swizzle 2", with_word(5, 2)},
        {"palette format 4", with_word(7, 4)},
        {"shift 32", with_word(8, 32)},
        {"mask 256", with_word(9, 256)},
        {"start 32", with_word(10, 32)},
        {"word 12 past 4096", with_word(12, 4097)},
        {"byte count past 4096", with_word(13, 4097)},
        {"source off the scratch memory", with_word(0, 0x09FFFFF0)},
        {"palette off the scratch memory", with_word(6, 0x09FFFE00)},
        {"source length", short_source},
        {"no source", no_source},
        {"palette length", short_palette},
        {"palette too long", long_palette},
        {"palette count differs", with_word(13, 512)},
    };
    for (const auto& c : cases) {
        // A new memory for each case, so nothing an earlier restore may have written can affect
        // the next.
        quorvex::GuestMemory scratch(skrq_test::GuestFixture::kRamSize);
        varnel::gpu::TextureState t;
        EXPECT_FALSE(model::restore_texture_source(c.mesh, t, scratch)) << c.name;
    }
}

}  // namespace
