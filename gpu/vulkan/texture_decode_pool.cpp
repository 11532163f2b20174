// The decode workers: each takes the oldest queued job, decodes it outside the lock and wakes
// whoever waits for finished jobs.
#include "gpu/vulkan/texture_decode_pool.h"
#include "platform/numbers.h"

#include <algorithm>
#include <climits>

namespace varnel::gpu {
namespace {

// Takes texture decoding off the thread that asks for it: push queues a shared job and wakes one
// worker, and wait helps drain the queue until its own job is done. The queue, stop and the jobs'
// flags share one mutex, which run_decode_job gives up only to decode and to notify. Workers test
// stop between jobs, so a decode already running ends before the destructor's join returns.
void decode_worker(DecodePool& pool) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    while (!pool.stop) {
        if (pool.queue.empty()) {
            pool.work.wait(lock);
            continue;
        }
        std::shared_ptr<DecodeJob> job = std::move(pool.queue.front());
        pool.queue.pop_front();
        run_decode_job(pool, lock, std::move(job));
    }
}

}  // namespace

void run_decode_job(DecodePool& pool, std::unique_lock<std::mutex>& lock,
                    std::shared_ptr<DecodeJob> job) {
    lock.unlock();
    const bool ok = decode_snapshot(job->snapshot, job->texels);
    lock.lock();
    job->ok = ok;
    // Set under the mutex, so a waiter that saw false is already asleep on finished and gets the
    // wake-up.
    job->done = true;
    lock.unlock();
    pool.finished.notify_all();
    lock.lock();
    job.reset();
}

DecodePool::DecodePool(std::uint32_t worker_count) {
    for (std::uint32_t i = 0; i < worker_count; ++i)
        workers.emplace_back([this] { decode_worker(*this); });
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Also under the mutex: a worker between its test of stop and its wait cannot miss the
        // notification.
        stop = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
    queue.clear();
}

void DecodePool::push(std::shared_ptr<DecodeJob> job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(job));
    }
    work.notify_one();
}

void DecodePool::wait(const std::shared_ptr<DecodeJob>& job) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!job->done) {
        if (!queue.empty()) {
            // The oldest job may not be the awaited one, but helping lets wait return even when
            // the pool has no workers.
            std::shared_ptr<DecodeJob> next = std::move(queue.front());
            queue.pop_front();
            run_decode_job(*this, lock, std::move(next));
        } else {
            finished.wait(lock);
        }
    }
}

std::uint32_t decode_worker_count(std::uint32_t hardware_threads) {
    // 16 threads give 8, capped to 3; 4 give 2; 0 or 1 give 0, raised to 1.
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(hardware_threads / 2, 3));
}

std::uint32_t texture_cache_limit(const std::optional<std::string>& setting) {
    if (!setting) return 1024;
    const std::optional<std::uint64_t> value = platform::parse_unsigned(*setting, {}, 1024);
    if (!value || *value < 1) return 1024;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace varnel::gpu
