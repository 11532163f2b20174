#pragma once
// Background texture decoding: jobs that hold a copy of a texture's guest bytes, and the pool of
// worker threads that decode them while the main thread records the frame.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/ge/texture_decode.h"

namespace varnel::gpu {

// The texels are written by the one decoder that took the job; `ok` and `done` are read and
// written under the pool's mutex only.
struct DecodeJob {
    TextureSnapshot snapshot;
    std::vector<std::uint32_t> texels;
    bool ok = false;
    bool done = false;
};

struct DecodePool {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::shared_ptr<DecodeJob>> queue;
    std::vector<std::thread> workers;
    bool stop = false;

    explicit DecodePool(std::uint32_t worker_count);
    // Stops and joins the workers; queued jobs are dropped.
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void push(std::shared_ptr<DecodeJob> job);
    // Waits until the job is done, decoding queued jobs on the calling thread meanwhile.
    void wait(const std::shared_ptr<DecodeJob>& job);
};

// Decodes a taken job and marks it done; `lock` holds the pool mutex on entry and on return.
void run_decode_job(DecodePool& pool, std::unique_lock<std::mutex>& lock,
                    std::shared_ptr<DecodeJob> job);

// max(1, min(threads / 2, 3)).
std::uint32_t decode_worker_count(std::uint32_t hardware_threads);
// The setting's value when it is 1..1024, else 1024.
std::uint32_t texture_cache_limit(const std::optional<std::string>& setting);

}  // namespace varnel::gpu
