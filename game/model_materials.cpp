// The material loader: one worker thread takes the newest job of each slot, restores every
// textured mesh's texture in a scratch guest memory, looks it up in the texture pack and scales
// the replacement for the CPU renderer. Jobs and results cross under the mutex; the latest ids
// and the published generation are atomics the worker checks to drop outdated work early.

#include "game/model_materials.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

#include "gpu/ge/draw_call.h"
#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_key.h"
#include "platform/byte_order.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::model {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kScratchBytes = 0x2000000;
// Half a second between two looks at the watched files' write times.
constexpr std::int64_t kPollNs = 500'000'000;

// While this is empty, now_ns uses the steady clock.
std::function<std::int64_t()>& clock_seam() {
    // Process-wide: the clock tests replace, the same for every run.
    static std::function<std::int64_t()> c;
    return c;
}

std::int64_t now_ns() {
    if (clock_seam()) return clock_seam()();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A path that cannot be read gives 0, so a watched file that appears or vanishes later counts as
// changed.
std::int64_t write_time(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

gpu::TextureDescription describe(const gpu::TextureState& s) {
    return {s.address,
            s.buffer_width,
            s.width,
            s.height,
            s.format,
            s.clut_address,
            s.clut_format,
            s.clut_mode,
            s.clut_loaded_bytes,
            s.clut_max_loaded_bytes};
}

}  // namespace

struct MaterialLoader::Impl {
    // Carries a copy of the settings from the time of the request, so the worker never touches the
    // fields kept for the main thread.
    struct Job {
        std::uint32_t slot = 0;
        std::uint64_t generation = 0;
        std::uint64_t request_id = 0;
        bool enabled = false;
        fs::path folder;
        std::shared_ptr<const Scene> scene;
    };

    explicit Impl(std::string id) : game_id(std::move(id)) {}

    // A path already watched keeps its recorded time; overwriting it could hide a change not yet
    // noticed by the poll.
    void watch(const fs::path& path) {
        if (watched.count(path) == 0) watched[path] = write_time(path);
    }
    void run(std::stop_token stop);
    // A job is outdated when the loader is stopping, when its slot has a newer request, or when
    // the settings or files have moved on to another generation.
    bool outdated(const Job& job, const std::stop_token& stop) const {
        return stop.stop_requested() ||
               latest[job.slot].load(std::memory_order_acquire) != job.request_id ||
               published.load(std::memory_order_acquire) != job.generation;
    }
    // False when the job became outdated on the way.
    bool apply_pack(const Job& job, MaterialResult& result, gpu::TexturePack& pack,
                    quorvex::GuestMemory& scratch, const std::stop_token& stop);

    std::string game_id;
    // Main thread only.
    bool enabled = false;
    fs::path folder;
    std::uint64_t generation = 1;
    std::map<fs::path, std::int64_t> watched;
    std::int64_t next_poll = 0;

    std::mutex mutex;
    std::condition_variable_any wake;
    // One place per slot, so a new request replaces a job the worker has not yet taken.
    std::array<std::optional<Job>, 3> jobs;
    std::array<std::optional<MaterialResult>, 3> results;
    std::array<std::atomic<std::uint64_t>, 3> latest{};
    // The worker's view of generation, which belongs to the main thread; both start at 1 and must
    // be raised together.
    std::atomic<std::uint64_t> published{1};
    // Declared last, so it is destroyed first, while the mutex and slots it uses still exist.
    std::jthread worker;
};

bool MaterialLoader::Impl::apply_pack(const Job& job, MaterialResult& result,
                                      gpu::TexturePack& pack, quorvex::GuestMemory& scratch,
                                      const std::stop_token& stop) {
    for (Mesh& mesh : result.meshes) {
        if (outdated(job, stop)) return false;
        gpu::TextureState state;
        // A mesh without a usable source keeps the texels it was captured with, as it does when
        // the pack has no match or decoding fails.
        if (!restore_texture_source(mesh, state, scratch)) continue;
        const std::shared_ptr<gpu::Replacement> found = pack.find(scratch, describe(state), 0);
        if (!found) continue;
        gpu::Replacement& r = *found;
        // Noted before decoding, so take also watches a file that failed to decode, and a later
        // change to it starts a new generation.
        result.sources.push_back(r.file);
        const gpu::DecodeState before = r.state.load(std::memory_order_acquire);
        // A replacement used up (or failed) before is decoded afresh.
        if (before == gpu::DecodeState::failed || before == gpu::DecodeState::consumed)
            r.state.store(gpu::DecodeState::idle, std::memory_order_release);
        pack.request(r, false);
        // Looks every 5 ms rather than blocking, so that a newer request or a stop can end the
        // wait.
        while (r.state.load(std::memory_order_acquire) == gpu::DecodeState::queued) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (outdated(job, stop)) return false;
        }
        if (r.state.load(std::memory_order_acquire) != gpu::DecodeState::decoded) continue;
        const std::uint32_t w = r.decoded_width, h = r.decoded_height;
        if (w >= 1 && w <= 8192 && h >= 1 && h <= 8192 &&
            r.texels.size() == std::size_t{w} * h * 4) {
            // Only ever shrinks, keeping the proportions: 4096 × 1024 gives s = 0.5 and 2048 ×
            // 512. The lower bound of 1 matters for thin images: 8192 × 1 would otherwise end up
            // with no rows.
            const double s = std::min({1.0, 2048.0 / w, 2048.0 / h});
            const std::uint32_t nw = std::max(1u, static_cast<std::uint32_t>(s * w));
            const std::uint32_t nh = std::max(1u, static_cast<std::uint32_t>(s * h));
            mesh.texels.assign(std::size_t{nw} * nh, 0);
            for (std::uint32_t row = 0; row < nh; ++row) {
                // Takes the nearest source row at or above the exact place, without blending: when
                // 1024 rows become 512, row 3 comes from row 6. Columns work the same way.
                const std::uint32_t from_row =
                    static_cast<std::uint32_t>(std::uint64_t{row} * h / nh);
                for (std::uint32_t column = 0; column < nw; ++column) {
                    const std::uint32_t from =
                        static_cast<std::uint32_t>(std::uint64_t{column} * w / nw);
                    const std::uint8_t* p =
                        r.texels.data() + (std::size_t{from_row} * w + from) * 4;
                    mesh.texels[std::size_t{row} * nw + column] = platform::load_le32(p);
                }
            }
            mesh.texture_width = nw;
            mesh.texture_height = nh;
            ++result.replaced;
        }
        // Comes after the copy, when r.texels is no longer needed. A later job that meets the
        // consumed state asks for a fresh decode.
        pack.consumed(r);
    }
    return !outdated(job, stop);
}

void MaterialLoader::Impl::run(std::stop_token stop) {
    quorvex::GuestMemory scratch(kScratchBytes);
    std::unique_ptr<gpu::TexturePack> pack;
    // The pack stays open between jobs of one generation. pack_tried also remembers a failed
    // opening, which is not repeated until the generation changes.
    std::uint64_t pack_generation = 0;
    bool pack_tried = false;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            // The wait ends with false if a stop arrives while no job is pending. A stop also wins
            // over jobs still waiting.
            const bool have = wake.wait(lock, stop, [&] {
                return std::any_of(jobs.begin(), jobs.end(),
                                   [](const auto& j) { return j.has_value(); });
            });
            if (!have || stop.stop_requested()) return;
            // The lowest slot goes first, and the lock is released before the slow work begins.
            for (auto& pending : jobs)
                if (pending) {
                    job = std::move(*pending);
                    pending.reset();
                    break;
                }
        }
        if (outdated(job, stop)) continue;
        MaterialResult result;
        result.generation = job.generation;
        result.request_id = job.request_id;
        // The scene is shared and const, so replacements go into a copy. With the pack disabled,
        // this copy is delivered unchanged.
        result.meshes = job.scene->meshes;
        if (job.enabled) {
            if (!pack_tried || job.generation != pack_generation) {
                pack.reset();
                std::string error;
                pack = gpu::TexturePack::open(job.folder, game_id, error);
                pack_generation = job.generation;
                pack_tried = true;
            }
            if (pack && !apply_pack(job, result, *pack, scratch, stop)) continue;
        }
        if (outdated(job, stop)) continue;
        std::lock_guard lock(mutex);
        // A newer request can slip in between the last check and the lock, which is why take
        // compares the ids again.
        results[job.slot] = std::move(result);
    }
}

MaterialLoader::MaterialLoader(std::string game_id)
    : impl_(std::make_unique<Impl>(std::move(game_id))) {
    // Started only once Impl is fully built, since the worker uses its members at once.
    impl_->worker = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->run(stop); });
}

MaterialLoader::~MaterialLoader() {
    if (!impl_) return;
    // The worker is stopped and joined here, before Impl is freed.
    impl_->worker.request_stop();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->wake.notify_all();
    }
    if (impl_->worker.joinable()) impl_->worker.join();
}

// Meant to be called repeatedly from the main thread. A changed setting or watched file raises the
// generation, which makes earlier jobs and results void; the caller has to request its scenes
// again when the returned number changes.
std::uint64_t MaterialLoader::configure(bool enabled, const fs::path& folder) {
    Impl& m = *impl_;
    bool changed = false;
    if (enabled != m.enabled || folder != m.folder) {
        m.enabled = enabled;
        m.folder = folder;
        m.watched.clear();
        m.watch(folder);
        // Watched even if it does not exist yet, so that creating it is noticed.
        m.watch(folder / "textures.ini");
        changed = true;
    }
    const std::int64_t now = now_ns();
    if (now >= m.next_poll) {
        for (auto& [path, time] : m.watched) {
            const std::int64_t current = write_time(path);
            if (current != time) {
                time = current;
                changed = true;
            }
        }
        m.next_poll = now + kPollNs;
    }
    if (changed) {
        std::error_code ec;
        // A folder that cannot be listed sets ec and ends the loop. Extensions are compared in
        // lower case, so "A.INI" is watched too.
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::string extension = it->path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension == ".ini") m.watch(it->path());
        }
        ++m.generation;
        m.published.store(m.generation, std::memory_order_release);
    }
    return m.generation;
}

void MaterialLoader::request(std::uint32_t slot, std::uint64_t request_id,
                             std::shared_ptr<const Scene> scene) {
    if (slot > 2 || !scene) return;
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    // Set under the same lock as the job: if the worker could take the job before its id was
    // stored, it would drop it as outdated.
    m.latest[slot].store(request_id, std::memory_order_release);
    m.jobs[slot] = Impl::Job{slot, m.generation, request_id, m.enabled, m.folder, std::move(scene)};
    m.results[slot].reset();
    m.wake.notify_all();
}

// Empties the slot even when the result does not match, so an outdated result is handed out by no
// later call.
std::optional<MaterialResult> MaterialLoader::take(std::uint32_t slot, std::uint64_t request_id) {
    if (slot > 2) return {};
    Impl& m = *impl_;
    std::optional<MaterialResult> result;
    {
        std::lock_guard lock(m.mutex);
        result = std::move(m.results[slot]);
        m.results[slot].reset();
    }
    if (!result || result->request_id != request_id || result->generation != m.generation)
        return {};
    // From here on, a change to a replacement image makes configure start a new generation.
    for (const fs::path& source : result->sources) m.watch(source);
    return result;
}

// An empty function brings back the steady clock.
void set_material_clock(std::function<std::int64_t()> clock) { clock_seam() = std::move(clock); }

}  // namespace varnel::tq::model
