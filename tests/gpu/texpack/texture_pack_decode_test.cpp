// Background decoding through real loader threads: PNG kinds and failure reasons, the canvas of
// a hashed area, the request queue, waiting, giving texels back and the decode budget.

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <memory>
#include <thread>

#include "gpu/texpack/png_codec.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using texpack_test::eventually;
using texpack_test::png_fixture;
using texpack_test::TempFolder;
using varnel::gpu::DecodeState;
using varnel::gpu::Replacement;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackTesting;

using Texel = std::array<std::uint8_t, 4>;

// Exercises a pack's background decoding from the test thread while its loader threads do the
// work. A test takes a replacement by file name, requests it, blocks in wait_decoded and then
// reads its state, texels and mips. The queue and the count of decoded bytes are shared with the
// loaders, so cases that need the queue to stand still first raise the count to the budget, and
// lower it again when decoding should go on. The last case checks the PNG codec alone, as a round
// trip with no pack.
Texel texel_at(const Replacement& r, std::uint32_t x, std::uint32_t y) {
    // Texels lie row by row, four bytes each: (500, 300) in a 1024 wide image starts at (300 *
    // 1024 + 500) * 4 = 1230800. Widening y first keeps the whole sum in size_t.
    const std::size_t at = (std::size_t(y) * r.decoded_width + x) * 4;
    return {r.texels[at], r.texels[at + 1], r.texels[at + 2], r.texels[at + 3]};
}

class TexturePackDecode : public testing::Test {
protected:
    void SetUp() override {
        // The one hash entry names a.png, which is not in the folder. The cases reach their images
        // by name through TexturePackTesting, so no lookup by key is involved.
        folder.write("textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n");
        for (const char* name : {"rgb16.png", "palette.png", "grey_alpha.png", "big.png",
                                 "huge_header.png", "photo.png", "wide.png"}) {
            fs::copy_file(png_fixture(name), folder / name);
        }
        fs::create_directories(folder / "images");
        // The nested copy gives the letter case test a path whose folder and file name can both
        // differ in case.
        fs::copy_file(png_fixture("wide.png"), folder / "images/wide.png");
        std::string error;
        pack = TexturePack::open(folder.path(), "QDKX58273", error);
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs with a null
        // pack.
        ASSERT_NE(pack, nullptr) << error;
    }

    // With the hashed size left at zero the cases expect the PNG's own size, whatever width and
    // height say: palette.png stays 3x1 although 16x16 is passed. A nonzero hashed size brings in
    // the canvas.
    std::shared_ptr<Replacement> image(const std::string& name, std::uint32_t width = 16,
                                       std::uint32_t height = 16, std::uint32_t hashed_width = 0,
                                       std::uint32_t hashed_height = 0) {
        return TexturePackTesting::replacement(*pack, name, width, height, hashed_width,
                                               hashed_height);
    }

    // Requests the image and waits until it leaves the queue.
    void decode_now(Replacement& r) {
        pack->request(r, false);
        // True means that the image has left the queue, which a failed decode does as well, so
        // callers check the state themselves. The assertion ends this helper but not the calling
        // test.
        ASSERT_TRUE(pack->wait_decoded(r, texpack_test::decode_deadline()));
    }

    // Declared before the pack so that it is destroyed after it: the loaders are gone before the
    // folder is.
    TempFolder folder;
    std::unique_ptr<TexturePack> pack;
};

TEST_F(TexturePackDecode, PngKindsBecomeEightBitRgba) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::vector<Texel> texels;  // row by row
    };
    const Case cases[] = {
        // 16-bit channels keep their high bytes; no alpha channel means opaque.
        {"rgb16.png",
         2,
         2,
         {{0x12, 0x34, 0x56, 255},
          {0x13, 0x34, 0x56, 255},
          {0x12, 0x35, 0x56, 255},
          {0x13, 0x35, 0x56, 255}}},
        {"palette.png", 3, 1, {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}},
        {"grey_alpha.png", 2, 1, {{10, 10, 10, 20}, {200, 200, 200, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = image(c.name);
        decode_now(*r);
        ASSERT_EQ(r->state, DecodeState::decoded);
        ASSERT_EQ(r->decoded_width, c.width);
        ASSERT_EQ(r->decoded_height, c.height);
        for (std::uint32_t i = 0; i < c.texels.size(); ++i) {
            // Turns the list index into a position: for the 2x2 image, index 3 is x = 1, y = 1.
            EXPECT_EQ(texel_at(*r, i % c.width, i / c.width), c.texels[i]) << "texel " << i;
        }
    }
}

TEST_F(TexturePackDecode, UnusableImagesFailWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"big.png", "too large"},
        {"huge_header.png", "too large"},
        {"photo.png", "unknown image type"},
        {"nowhere/missing.png", "missing or unreadable"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        auto r = image(name);
        // The reason is printed during the decode, so the capture has to begin before the request
        // and end after the wait.
        testing::internal::CaptureStderr();
        decode_now(*r);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r->state, DecodeState::failed);
        EXPECT_TRUE(r->texels.empty());
        EXPECT_EQ(err, std::string("[texpack] cannot use ") + name + ": " + reason + "\n");
        // A failed image is never decoded again.
        pack->request(*r, true);
        // An urgent request is used here to show that urgency does not override the failed state.
        EXPECT_EQ(r->state, DecodeState::failed);
    }
    // Four failed decodes must leave nothing counted, or failures would eat up the budget.
    EXPECT_EQ(TexturePackTesting::decoded_bytes(*pack), 0u);
}

TEST_F(TexturePackDecode, AFileDifferingInLetterCaseIsFound) {
    auto r = image("Images/Wide.PNG");
    decode_now(*r);
    EXPECT_EQ(r->state, DecodeState::decoded);
    EXPECT_EQ(r->decoded_width, 960u);
}

TEST_F(TexturePackDecode, AnImageOfTheHashedAreaIsPlacedOnAWholeTextureCanvas) {
    // The image is 960x544, twice the hashed 480x272. The same factor applied to the 512x512
    // texture gives the 1024x1024 canvas.
    auto r = image("wide.png", 512, 512, 480, 272);
    decode_now(*r);
    ASSERT_EQ(r->state, DecodeState::decoded);
    ASSERT_EQ(r->decoded_width, 1024u);
    ASSERT_EQ(r->decoded_height, 1024u);
    ASSERT_EQ(r->texels.size(), 1024u * 1024u * 4u);
    EXPECT_EQ(texel_at(*r, 0, 0), (Texel{0, 0, 255, 255}));
    EXPECT_EQ(texel_at(*r, 500, 300), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texel_at(*r, 959, 543), (Texel{0, 255, 0, 255}));
    // These points lie just right of the image, just below it, in the far corner and right of its
    // last row. All must be transparent black, which catches an image that is stretched or placed
    // one texel off.
    for (const auto& [x, y] : {std::pair{960u, 0u}, {0u, 544u}, {1023u, 1023u}, {960u, 543u}}) {
        EXPECT_EQ(texel_at(*r, x, y), (Texel{0, 0, 0, 0})) << x << "," << y;
    }
    // The loader built the mip chain as well; the budget counts it.
    ASSERT_EQ(r->mips.size(), (1024u * 1024u - 1) / 3 * 4);
    // The chain runs from 512x512 down to 1x1: (1048576 - 1) / 3 = 349525 texels, or 1398100
    // bytes. With the 4194304 bytes of the canvas the count must be 5592404.
    EXPECT_EQ(TexturePackTesting::decoded_bytes(*pack), r->texels.size() + r->mips.size());
}

TEST_F(TexturePackDecode, RequestsQueueOnceWithUrgentOnesFirst) {
    // With the budget spent the loaders leave the queue alone.
    TexturePackTesting::add_decoded_bytes(*pack, TexturePack::decode_budget);
    auto a = image("rgb16.png");
    auto b = image("palette.png");
    auto c = image("grey_alpha.png");
    pack->request(*a, false);
    pack->request(*b, false);
    pack->request(*c, false);
    using Queue = std::vector<const Replacement*>;
    EXPECT_EQ(TexturePackTesting::queue(*pack), (Queue{a.get(), b.get(), c.get()}));
    pack->request(*b, false);
    EXPECT_EQ(TexturePackTesting::queue(*pack), (Queue{a.get(), b.get(), c.get()}));
    // An urgent request for an image already queued moves it to the front instead of adding it
    // twice.
    pack->request(*c, true);
    EXPECT_EQ(TexturePackTesting::queue(*pack), (Queue{c.get(), a.get(), b.get()}));
    auto d = image("wide.png");
    // The latest urgent request goes ahead of earlier urgent ones, so d comes before c.
    pack->request(*d, true);
    EXPECT_EQ(TexturePackTesting::queue(*pack), (Queue{d.get(), c.get(), a.get(), b.get()}));

    for (const DecodeState state :
         {DecodeState::decoded, DecodeState::failed, DecodeState::consumed}) {
        auto e = image("big.png");
        // The state is set by hand without any decode, so the state alone has to make request
        // ignore the image.
        e->state = state;
        pack->request(*e, true);
        EXPECT_EQ(e->state, state);
        EXPECT_EQ(TexturePackTesting::queue(*pack).size(), 4u);
        e->state = DecodeState::idle;
    }

    // A past deadline answers at once while the image waits.
    EXPECT_FALSE(pack->wait_decoded(*a, std::chrono::steady_clock::now() - 1s));
    // Takes the same amount off again so that the loaders can work through the four images. The
    // cast comes before the minus to make the negation signed.
    TexturePackTesting::add_decoded_bytes(*pack, -std::int64_t(TexturePack::decode_budget));
    for (const auto& r : {a, b, c, d}) {
        EXPECT_TRUE(pack->wait_decoded(*r, texpack_test::decode_deadline()));
        EXPECT_EQ(r->state, DecodeState::decoded);
    }
}

TEST_F(TexturePackDecode, WaitingOnAnImageOutOfTheQueueAnswersAtOnce) {
    auto idle = image("rgb16.png");
    auto failed = image("photo.png");
    failed->state = DecodeState::failed;
    // With the deadline already past, true can only mean that the image is not queued; there is no
    // time in which a loader could have changed the answer.
    const auto past = std::chrono::steady_clock::now() - 1s;
    EXPECT_TRUE(pack->wait_decoded(*idle, past));
    EXPECT_TRUE(pack->wait_decoded(*failed, past));
}

TEST_F(TexturePackDecode, TexelsAreGivenBackOnlyFromADecodedImageNotResident) {
    auto r = image("rgb16.png");
    decode_now(*r);
    // Kept now because giving the texels back empties both vectors. For this 2x2 image it is 16
    // bytes of texels plus 4 for the single 1x1 mip, 20 in all.
    const std::uint64_t size = r->texels.size() + r->mips.size();
    ASSERT_EQ(r->texels.size(), 16u);
    ASSERT_EQ(r->mips.size(), 4u);
    ASSERT_EQ(TexturePackTesting::decoded_bytes(*pack), size);

    int slot = 0;
    // Any address that is not null marks the image as resident, and discard_decoded must then
    // leave it alone. The pointer is cleared again before the real discard.
    r->resident = &slot;
    pack->discard_decoded(*r);
    EXPECT_EQ(r->state, DecodeState::decoded);
    EXPECT_EQ(TexturePackTesting::decoded_bytes(*pack), size);
    r->resident = nullptr;

    pack->discard_decoded(*r);
    EXPECT_EQ(r->state, DecodeState::idle);
    EXPECT_TRUE(r->texels.empty());
    // The allocation itself must be gone. A plain clear() would keep the memory while the budget
    // counts it as free.
    EXPECT_EQ(r->texels.capacity(), 0u);
    EXPECT_EQ(TexturePackTesting::decoded_bytes(*pack), 0u);
    pack->discard_decoded(*r);  // idle: nothing
    EXPECT_EQ(r->state, DecodeState::idle);

    // An idle image can be decoded again after a discard. Consuming it also frees the texels and
    // the budget, but ends in a state that a later discard does not turn back to idle.
    decode_now(*r);
    pack->consumed(*r);
    EXPECT_EQ(r->state, DecodeState::consumed);
    EXPECT_TRUE(r->texels.empty());
    EXPECT_EQ(TexturePackTesting::decoded_bytes(*pack), 0u);
    pack->discard_decoded(*r);
    EXPECT_EQ(r->state, DecodeState::consumed);
}

TEST_F(TexturePackDecode, PastTheBudgetRequestsWaitUntilBytesAreGivenBack) {
    auto first = image("rgb16.png");
    decode_now(*first);
    // The first image already counts 20 bytes, 16 of texels and 4 of mips. Adding the budget less
    // 16 puts the count 4 above the budget, and discarding the image later brings it to 16 below.
    TexturePackTesting::add_decoded_bytes(
        *pack, std::int64_t(TexturePack::decode_budget - first->texels.size()));
    auto waiting = image("palette.png");
    pack->request(*waiting, false);
    // This wait is meant to run out. The 100 ms give a loader that ignores the budget time to take
    // the image and fail the case.
    EXPECT_FALSE(pack->wait_decoded(*waiting, std::chrono::steady_clock::now() + 100ms));
    EXPECT_EQ(waiting->state, DecodeState::queued);
    pack->discard_decoded(*first);  // just below the budget again
    EXPECT_TRUE(pack->wait_decoded(*waiting, texpack_test::decode_deadline()));
    EXPECT_EQ(waiting->state, DecodeState::decoded);
}

TEST_F(TexturePackDecode, DestroyingThePackJoinsLoadersHeldByTheBudget) {
    // Spending the budget first keeps the request in the queue, so destruction meets loaders that
    // are waiting with work still pending.
    TexturePackTesting::add_decoded_bytes(*pack, TexturePack::decode_budget);
    auto r = image("wide.png");
    pack->request(*r, false);
    // The destruction runs on a thread of its own, so that a loader it never wakes fails the
    // case at the deadline instead of hanging it.
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    // The pack moves into the thread, which leaves the fixture's pointer null and nothing for
    // teardown to destroy. The promise is shared because the detached thread may outlive this test
    // body if the deadline passes.
    std::thread([held = std::move(pack), destroyed]() mutable {
        held.reset();
        destroyed->set_value();
    }).detach();
    EXPECT_EQ(done.wait_until(texpack_test::decode_deadline()), std::future_status::ready);
}

TEST(PngCodec, EncodedImagesDecodeToTheSameTexels) {
    // Unequal sides make a swap of width and height show up.
    std::vector<std::uint8_t> rgba(7 * 5 * 4);
    // 37 is odd, so the 140 bytes all differ modulo 256 (i = 7 gives 259, stored as 3). A moved or
    // swapped channel, alpha included, cannot go unnoticed.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
    const auto png = varnel::gpu::encode_png(rgba.data(), 7, 5);
    varnel::gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(varnel::gpu::decode_png(png, image, reason)) << reason;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.rgba, rgba);
    // A zero width gives an empty result rather than a PNG without pixels.
    EXPECT_TRUE(varnel::gpu::encode_png(rgba.data(), 0, 5).empty());
}

}  // namespace
