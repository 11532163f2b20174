// Replacement lookup in real packs: the seven forms, kept and absent textures with their trace
// lines (this executable runs with SKRQ_TRACE_TEXTURE_PACK=1), shared replacements and filters.

#include <gtest/gtest.h>

#include "runtime/memory/memory.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using texpack_test::key_text;
using texpack_test::TempFolder;
using varnel::gpu::HashedSize;
using varnel::gpu::Replacement;
using varnel::gpu::ReplacementFilter;
using varnel::gpu::TextureDescription;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackKey;

// Looks textures up in packs whose textures.ini is written by each test. key_of computes a
// texture's key from the same guest memory that the lookup reads, line turns it into the text of
// an ini entry, pack_with writes and opens the pack, and find returns the replacement together
// with the trace it printed. Because entries are built from computed keys, no hash value is
// written into the tests. No image is decoded here, so the names in the entries need no files
// behind them.
class TexturePackFind : public testing::Test {
protected:
    TexturePackFind() : memory(0x2000000) {
        // The fixed seed gives the same bytes, and so the same keys, on each run.
        std::mt19937 random(99);
        std::vector<std::uint8_t> bytes(0x10000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        memory.copy_in(0x08100000, bytes);
        // The second address receives the upper half of the bytes, so the two textures differ in
        // data as well as in address. Even at four bytes a texel a 64x32 texture takes 0x2000
        // bytes, which fits in this 0x8000 byte block.
        memory.copy_in(0x08300000, std::span(bytes).subspan(0x8000));
    }

    static TextureDescription texture_at(std::uint32_t address) {
        TextureDescription t;
        t.address = address;
        t.buffer_width = 64;
        t.width = 64;
        t.height = 32;
        t.format = 3;
        return t;
    }

    TexturePackKey key_of(const TextureDescription& t, bool ignore_address = false) {
        varnel::gpu::TexturePackOptions options;
        // The other options keep their defaults. These have to agree with the hash = xxh64 that
        // the packs set, or entries written from this key would not be found.
        options.ignore_address = ignore_address;
        TexturePackKey key;
        HashedSize hashed;
        // The 0 is the same argument that find passes, so both arrive at one key. EXPECT is used
        // because gtest's fatal assertions cannot stand in a function that returns a value.
        EXPECT_TRUE(varnel::gpu::compute_texture_pack_key(memory, t, 0, options, key, hashed));
        return key;
    }

    std::unique_ptr<TexturePack> pack_with(const std::string& ini) {
        // Writes the same file name each time, so a test that tries several settings opens a new
        // pack for each.
        folder.write("textures.ini", ini);
        std::string error;
        auto pack = TexturePack::open(folder.path(), "QDKX58273", error);
        EXPECT_NE(pack, nullptr) << error;
        return pack;
    }

    // The replacement and the trace output of one lookup.
    std::pair<std::shared_ptr<Replacement>, std::string> find(TexturePack& pack,
                                                              const TextureDescription& t) {
        // The capture covers a single lookup, so anything printed while the pack was opened stays
        // out of the trace.
        testing::internal::CaptureStdout();
        auto found = pack.find(memory, t, 0);
        return {found, testing::internal::GetCapturedStdout()};
    }

    static std::string line(const TexturePackKey& key) {
        // The same text serves as the left side of [hashes] and [filtering] entries and as the key
        // in the expected trace.
        return key_text(key.texture_word, key.data_hash);
    }

    quorvex::GuestMemory memory;
    TempFolder folder;
    const TextureDescription texture = texture_at(0x08100000);
};

TEST_F(TexturePackFind, SevenFormsWithAndWithoutIgnoredAddresses) {
    const auto forms = varnel::gpu::texture_pack_key_forms(key_of(texture), false);
    ASSERT_EQ(forms.count, 7u);
    // Under ignoreaddress an entry written with an address part never matches.
    const bool matches_without_address[7] = {false, true, false, true, false, false, true};
    for (std::size_t i = 0; i < forms.count; ++i) {
        SCOPED_TRACE("form " + std::to_string(i + 1));
        for (const bool ignore : {false, true}) {
            const auto pack = pack_with(std::string("[options]\nhash = xxh64\nignoreaddress = ") +
                                        (ignore ? "true" : "false") + "\n[hashes]\n" +
                                        line(forms.keys[i]) + " = hit.png\n");
            const auto [found, trace] = find(*pack, texture);
            // With addresses in use all seven forms must hit. Under ignoreaddress forms 2, 4 and 7
            // do, at indices 1, 3 and 6.
            const bool want = ignore ? matches_without_address[i] : true;
            EXPECT_EQ(found != nullptr, want) << "ignoreaddress " << ignore;
            EXPECT_EQ(trace.ends_with(want ? " -> hit.png\n" : " (not in the pack)\n"), true)
                << trace;
        }
    }
}

TEST_F(TexturePackFind, FirstFormPresentDecides) {
    const auto forms = varnel::gpu::texture_pack_key_forms(key_of(texture), false);
    // Each round drops one more form from the front. With first = 2 the pack holds f3.png to
    // f7.png and f3.png must win, which fixes the order in which the forms are tried.
    for (std::size_t first = 0; first < forms.count; ++first) {
        std::string ini = "[options]\nhash = xxh64\n[hashes]\n";
        for (std::size_t i = first; i < forms.count; ++i) {
            ini += line(forms.keys[i]) + " = f" + std::to_string(i + 1) + ".png\n";
        }
        const auto pack = pack_with(ini);
        const auto [found, trace] = find(*pack, texture);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, "f" + std::to_string(first + 1) + ".png");
    }
}

TEST_F(TexturePackFind, TraceEndings) {
    const TexturePackKey key = key_of(texture);
    // The address is printed in hex without leading zeros, so 0x08100000 appears as 0x8100000.
    const std::string prefix = "[texpack] 0x8100000 64x32 fmt=3 key " + line(key);
    {
        const auto pack =
            pack_with("[options]\nhash = xxh64\n[hashes]\n" + line(key) + " = sub/a.png\n");
        const auto [found, trace] = find(*pack, texture);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(trace, prefix + " -> sub/a.png\n");
    }
    {
        // An empty name keeps the game's texture, also against a later wildcard form.
        const auto pack = pack_with("[options]\nhash = xxh64\n[hashes]\n" + line(key) + " =\n" +
                                    line({0, key.data_hash}) + " = any.png\n");
        const auto [found, trace] = find(*pack, texture);
        // A kept texture and an absent one both return null; the trace ending is what tells them
        // apart. The search has to stop at the empty name, or any.png would be found under the
        // wildcard form.
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(trace, prefix + " (kept by the pack)\n");
    }
    {
        const auto pack = pack_with("[options]\nhash = xxh64\n[hashes]\n1 = a.png\n");
        const auto [found, trace] = find(*pack, texture);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(trace, prefix + " (not in the pack)\n");

        TextureDescription alias = texture;
        // Differs from the texture's address by the high bit 0x40000000 and the low bits 0xC, so
        // an address that was masked or aligned before printing would show.
        alias.address = 0x4810000C;
        // The 22 characters end with the first digit of the width, which leaves the key out of the
        // comparison.
        EXPECT_EQ(find(*pack, alias).second.substr(0, 22), "[texpack] 0x4810000c 6")
            << "the address as the guest set it";

        TextureDescription no_key = texture;
        // No key can be computed for this format, so the lookup ends before anything is printed.
        no_key.format = 11;
        const auto [none, silent] = find(*pack, no_key);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(silent, "") << "a texture without a key has no trace line";
    }
}

TEST_F(TexturePackFind, OneReplacementPerImageName) {
    const TextureDescription other = texture_at(0x08300000);
    const TexturePackKey first_key = key_of(texture);
    const TexturePackKey other_key = key_of(other);
    // With equal keys both lookups would use one entry, and the shared replacement would prove
    // nothing.
    ASSERT_NE(line(first_key), line(other_key));
    const auto pack = pack_with("[options]\nhash = xxh64\n[hashes]\n" + line(first_key) +
                                " = same.png\n" + line(other_key) + " = same.png\n");
    const auto [a, trace_a] = find(*pack, texture);
    const auto [b, trace_b] = find(*pack, other);
    ASSERT_NE(a, nullptr);
    // Compares the pointers: both lookups must give the same object, not two with equal contents.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->name, "same.png");
    EXPECT_EQ(a->file, folder / "same.png");
    EXPECT_EQ(a->width, 64u);
    EXPECT_EQ(a->height, 32u);
    EXPECT_EQ(a->hashed_width, 64u);
    EXPECT_EQ(a->hashed_height, 32u);
    // A lookup alone does not start decoding; the image stays idle until it is requested.
    EXPECT_EQ(a->state.load(), varnel::gpu::DecodeState::idle);
    EXPECT_FALSE(fs::exists(a->file)) << "a missing image is still returned; decoding reports it";
}

TEST_F(TexturePackFind, FiltersFollowTheKeyThatFoundTheImage) {
    const TextureDescription other = texture_at(0x08300000);
    const TexturePackKey own = key_of(texture);
    const TexturePackKey plain = key_of(other);
    // Both keys name one image, so both lookups share one replacement and either can change its
    // filter.
    const std::string hashes = "[options]\nhash = xxh64\n[hashes]\n" + line(own) + " = a.png\n" +
                               line(plain) + " = a.png\n";
    {
        const auto pack =
            pack_with(hashes + "[filtering]\n" + line(own) + " = nearest\n0 = linear\n");
        const auto [a, t1] = find(*pack, texture);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->filter, ReplacementFilter::nearest) << "an own entry wins over the default";
        const auto [b, t2] = find(*pack, other);
        // The second lookup returns the same object, so the filter seen through a changes from
        // nearest to linear. The filter belongs to the latest lookup that found one.
        EXPECT_EQ(b, a);
        EXPECT_EQ(a->filter, ReplacementFilter::linear) << "the default of the all-zero key";
    }
    {
        // The zero texture word makes this filter match by data hash alone, so it applies to the
        // first texture and not to the second, whose data differs.
        const auto pack =
            pack_with(hashes + "[filtering]\n" + line({0, own.data_hash}) + " = nearest\n");
        const auto [a, t1] = find(*pack, texture);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->filter, ReplacementFilter::nearest)
            << "filters are found under the wildcard forms";
        // Called for its effect on the shared replacement, so the result is dropped.
        find(*pack, other);
        EXPECT_EQ(a->filter, ReplacementFilter::nearest)
            << "no filter found: the replacement keeps its own";
    }
    {
        const auto pack = pack_with(hashes);
        // Without a [filtering] section the replacement keeps its initial filter.
        EXPECT_EQ(find(*pack, texture).first->filter, ReplacementFilter::automatic);
    }
}

}  // namespace
