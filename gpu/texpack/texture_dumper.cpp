// The texture dumper: key and hashed-area copy on the renderer's thread, PNG encoding and file
// writes on a writer thread of its own.

#include "gpu/texpack/texture_dumper.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gpu/texpack/png_codec.h"
#include "platform/file_ops.h"

namespace fs = std::filesystem;

namespace varnel::gpu {
namespace {

constexpr std::string_view header =
    "[options]\nversion = 1\nhash = xxh64\nignoreAddress = true\n\n[hashes]\n";

// Owns its pixels, so the writer never touches renderer memory, which may change once dump has
// returned.
struct Job {
    fs::path file;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as existing and is not replaced.
bool exists_any_kind(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// The mutex guards jobs, seen and stopping. folder is set before the writer starts and does not
// change afterwards.
struct TextureDumper::Impl {
    fs::path folder;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::unordered_set<std::string> seen;
    bool stopping = false;
    std::thread writer;
};

TextureDumper::TextureDumper(const fs::path& folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path ini = folder / "textures.ini";
    // An existing textures.ini is kept, so entries added to it survive later runs.
    if (!exists_any_kind(ini)) {
        platform::replace_file(
            ini, {reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
    }
    // Started last, because writer_main uses impl_ as soon as it runs.
    impl_->writer = std::thread([this] { writer_main(); });
}

TextureDumper::~TextureDumper() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex: otherwise the writer could test its condition, miss the
        // notification and sleep on, and the join below would never return.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->writer.joinable()) impl_->writer.join();
}

void TextureDumper::dump(const quorvex::GuestMemory& memory, const TextureDescription& texture,
                         std::uint16_t max_rows, const TexturePackOptions& options,
                         const std::uint8_t* texels) {
    if (texels == nullptr) return;
    TexturePackKey key;
    HashedSize hashed;
    if (!compute_texture_pack_key(memory, texture, max_rows, options, key, hashed)) return;
    std::string name = format_texture_pack_key(key);
    // The hashed area never reaches outside the texture; keep the copy inside it regardless.
    const std::uint32_t width = std::min<std::uint32_t>(hashed.width, texture.width);
    const std::uint32_t height = std::min<std::uint32_t>(hashed.height, texture.height);
    if (width == 0 || height == 0) return;

    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        // The name is recorded before the queue bound is tested, so a texture dropped for a full
        // queue is not queued again in this run.
        if (!d.seen.insert(name).second) return;
        // With 256 jobs waiting one more is still accepted, which makes 257 the most the queue
        // holds.
        if (d.jobs.size() > queue_bound) return;
        Job job;
        job.file = d.folder / (name + ".png");
        job.width = width;
        job.height = height;
        job.pixels.resize(std::size_t(width) * height * 4);
        const std::size_t row_bytes = std::size_t(width) * 4;
        // Source rows are texture.width texels apart while the copy is packed tightly. For a 512
        // wide texture with a hashed width of 480, each step moves 2048 bytes in the source and
        // copies 1920.
        for (std::uint32_t y = 0; y < height; ++y) {
            std::copy_n(texels + std::size_t(y) * texture.width * 4, row_bytes,
                        job.pixels.data() + y * row_bytes);
        }
        d.jobs.push_back(std::move(job));
    }
    d.wake.notify_one();
}

void TextureDumper::writer_main() {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    for (;;) {
        d.wake.wait(lock, [&] { return d.stopping || !d.jobs.empty(); });
        // An empty queue after the wait means stopping is set. While jobs remain the loop goes on,
        // so the destructor's join waits until all of them are handled.
        if (d.jobs.empty()) return;
        Job job = std::move(d.jobs.front());
        d.jobs.pop_front();
        // Encoding and file access run without the lock, so dump on the renderer's thread does not
        // wait for them.
        lock.unlock();
        // A file left by an earlier run, or edited since, is kept.
        if (!exists_any_kind(job.file)) {
            const std::vector<std::uint8_t> png =
                encode_png(job.pixels.data(), job.width, job.height);
            // Written under a temporary name: a failed write leaves no file that would block
            // this texture from being dumped in a later run.
            if (!png.empty()) platform::replace_file(job.file, png);
        }
        // The wait at the top of the loop needs the lock held again.
        lock.lock();
    }
}

}  // namespace varnel::gpu
