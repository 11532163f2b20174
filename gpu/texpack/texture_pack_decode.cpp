// Background decoding: the request queue with urgent requests first, the loader threads under
// the decode budget, the decoding of one image onto its canvas, and giving texels back.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "gpu/texpack/mip_chain.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/texpack/texture_pack_state.h"

namespace fs = std::filesystem;

namespace varnel::gpu {
namespace {

// The whole file, or nothing when it is missing, unreadable or empty.
std::vector<std::uint8_t> read_whole_file(const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    if (file.empty()) return bytes;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return bytes;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) bytes.clear();
    } catch (...) {
        bytes.clear();
    }
    return bytes;
}

// The canvas width for one axis: an image made for the hashed area of a larger texture is
// placed at the same scale on a canvas covering the whole texture.
std::uint32_t canvas_size(std::uint32_t image, std::uint32_t texture, std::uint32_t hashed) {
    std::uint32_t out = image;
    if (hashed != 0 && hashed < texture) {
        // A 1024-wide image made for the hashed 256 of a 512-wide texture gives 512 * 1024 / 256 =
        // 2048. The product is taken in 64 bits because it can exceed 32.
        out = static_cast<std::uint32_t>(std::uint64_t(texture) * image / hashed);
    }
    return std::min(out, max_replacement_size);
}

void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void TexturePack::start_loaders() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown, which the clamp turns into one loader; 4 to
    // 7 threads also give one, 8 or more give two.
    const unsigned count = std::clamp(hardware / 4, 1u, 2u);
    Impl& pack = *impl_;
    try {
        for (unsigned i = 0; i < count; ++i) pack.loaders.emplace_back([this] { loader_main(); });
    } catch (...) {
        // Loaders already started must be joined before the exception goes on, since destroying a
        // joinable thread terminates the program.
        stop_loaders();
        throw;
    }
}

void TexturePack::stop_loaders() {
    Impl& pack = *impl_;
    {
        std::lock_guard lock(pack.queue_mutex);
        // Changed under the mutex so that a loader between testing its condition and falling
        // asleep cannot miss the wake-up.
        pack.stopping = true;
        pack.queue.clear();
    }
    pack.work_cv.notify_all();
    // A loader may be sleeping on either condition, so both are notified. One in the middle of a
    // decode finishes that image first.
    pack.budget_cv.notify_all();
    for (std::thread& loader : pack.loaders) {
        if (loader.joinable()) loader.join();
    }
    pack.loaders.clear();
}

void TexturePack::request(Replacement& replacement, bool urgent) {
    Impl& pack = *impl_;
    const DecodeState state = replacement.state.load(std::memory_order_acquire);
    if (state == DecodeState::idle) {
        // Stored before the push: a loader may take the entry at once, and a later store would
        // overwrite its result. Decoded, consumed and failed replacements match neither branch, so
        // a failed one is not retried.
        replacement.state.store(DecodeState::queued, std::memory_order_release);
        {
            std::lock_guard lock(pack.queue_mutex);
            if (urgent) {
                pack.queue.push_front(&replacement);
            } else {
                pack.queue.push_back(&replacement);
            }
        }
        pack.work_cv.notify_one();
    } else if (state == DecodeState::queued && urgent) {
        std::lock_guard lock(pack.queue_mutex);
        // The state stays queued while a loader decodes, so the entry may already have left the
        // queue. Urgent requests go to the very front, so of A, B and C asked for in turn, C is
        // decoded first.
        const auto found = std::find(pack.queue.begin(), pack.queue.end(), &replacement);
        if (found != pack.queue.end() && found != pack.queue.begin()) {
            pack.queue.erase(found);
            pack.queue.push_front(&replacement);
        }
    }
}

bool TexturePack::wait_decoded(const Replacement& replacement,
                               std::chrono::steady_clock::time_point deadline) {
    Impl& pack = *impl_;
    auto not_queued = [&] {
        return replacement.state.load(std::memory_order_acquire) != DecodeState::queued;
    };
    std::unique_lock lock(pack.queue_mutex);
    // True means no longer queued, which includes failed; the caller has to look at the state to
    // tell.
    const bool done = pack.decoded_cv.wait_until(lock, deadline, not_queued);
    if (!done && texture_pack_trace()) {
        write_line(stdout, "[texpack-warmup] decode timeout, pending-MiB=" +
                               std::to_string(pack.decoded_bytes / 1048576) +
                               " queued=" + std::to_string(pack.queue.size()) + "\n");
    }
    return done;
}

void TexturePack::release_texels(Replacement& replacement) {
    Impl& pack = *impl_;
    const std::uint64_t released = replacement.texels.size() + replacement.mips.size();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(replacement.texels);
    std::vector<std::uint8_t>().swap(replacement.mips);
    {
        std::lock_guard lock(pack.queue_mutex);
        // Clamped so that the unsigned counter cannot wrap below zero.
        pack.decoded_bytes -= std::min(pack.decoded_bytes, released);
    }
    pack.budget_cv.notify_all();
}

void TexturePack::consumed(Replacement& replacement) {
    release_texels(replacement);
    replacement.state.store(DecodeState::consumed, std::memory_order_release);
}

void TexturePack::discard_decoded(Replacement& replacement) {
    if (replacement.resident != nullptr) return;
    if (replacement.state.load(std::memory_order_acquire) != DecodeState::decoded) return;
    release_texels(replacement);
    // Idle again, so a later request decodes the image anew. It comes after the release because
    // from here on a loader may be given this replacement and write its texels.
    replacement.state.store(DecodeState::idle, std::memory_order_release);
}

void TexturePack::loader_main() {
    Impl& pack = *impl_;
    std::unique_lock lock(pack.queue_mutex);
    for (;;) {
        pack.work_cv.wait(lock, [&] { return pack.stopping || !pack.queue.empty(); });
        // The next image's size is not known yet, so the budget is a threshold for starting: each
        // loader can take the total past it by the image it is working on.
        pack.budget_cv.wait(lock,
                            [&] { return pack.stopping || pack.decoded_bytes < decode_budget; });
        if (pack.stopping) return;
        // The budget wait gives up the mutex, so another loader may have emptied the queue
        // meanwhile. Picking the entry after that wait also lets a late urgent request go first.
        if (pack.queue.empty()) continue;
        Replacement* next = pack.queue.front();
        pack.queue.pop_front();
        // decode() takes queue_mutex itself, so it must not be held here.
        lock.unlock();
        decode(*next);
        // Retaking the mutex after decode() has stored the new state keeps wait_decoded from
        // missing the notification between its test and its sleep.
        lock.lock();
        pack.decoded_cv.notify_all();
    }
}

void TexturePack::decode(Replacement& r) {
    Impl& pack = *impl_;
    std::string reason;
    try {
        std::vector<std::uint8_t> bytes = read_whole_file(r.file);
        if (bytes.empty()) {
            fs::path other;
            {
                std::lock_guard lock(pack.file_index_mutex);
                // Second try by name, when the stored path is empty or gives no bytes. The index
                // lock covers the lookup, not the file read.
                other = resolve(r.name);
            }
            bytes = read_whole_file(other);
        }
        DecodedImage image;
        if (bytes.empty()) {
            reason = "missing or unreadable";
        } else if (decode_png(bytes, image, reason)) {
            // Frees the compressed file before the canvas and mips are allocated, to keep the peak
            // memory down.
            std::vector<std::uint8_t>().swap(bytes);
            const std::uint32_t out_w = canvas_size(image.width, r.width, r.hashed_width);
            const std::uint32_t out_h = canvas_size(image.height, r.height, r.hashed_height);
            std::vector<std::uint8_t> canvas(std::size_t(out_w) * out_h * 4, 0);
            // The canvas can be larger than the image, leaving the rest zero, or smaller once
            // capped, in which case the image is cropped, not scaled.
            const std::uint32_t rows = std::min(out_h, image.height);
            const std::size_t row_bytes = std::size_t(std::min(out_w, image.width)) * 4;
            for (std::uint32_t y = 0; y < rows; ++y) {
                std::copy_n(image.rgba.data() + std::size_t(y) * image.width * 4, row_bytes,
                            canvas.data() + std::size_t(y) * out_w * 4);
            }
            // Built here, off the main thread, so that the upload only copies.
            std::vector<std::uint8_t> mips = build_mip_chain(canvas.data(), out_w, out_h);
            r.decoded_width = out_w;
            r.decoded_height = out_h;
            {
                std::lock_guard lock(pack.queue_mutex);
                // Counted before the state turns decoded. Otherwise a consumer could release the
                // texels first, the clamped subtraction would lose bytes, and the counter would
                // stay too high.
                pack.decoded_bytes += canvas.size() + mips.size();
            }
            r.texels = std::move(canvas);
            r.mips = std::move(mips);
            if (texture_pack_trace()) {
                write_line(stdout, "[texpack] decoded " + r.name + " " + std::to_string(out_w) +
                                       "x" + std::to_string(out_h) + "\n");
            }
            // The release store pairs with the acquire loads elsewhere: a thread that sees decoded
            // also sees the sizes, texels and mips written above.
            r.state.store(DecodeState::decoded, std::memory_order_release);
            return;
        }
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A failure never leaves the loader: the replacement keeps the game's own texture.
    write_line(stderr, "[texpack] cannot use " + r.name + ": " + reason + "\n");
    r.state.store(DecodeState::failed, std::memory_order_release);
}

}  // namespace varnel::gpu
