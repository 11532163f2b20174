/*
 * Takes window captures from a queue and turns them into files on one worker thread. The queue and
 * the busy and stop flags are shared under the mutex, which is released while a job is being
 * written so that adding never waits for the encoder. Destruction sets the stop flag, wakes the
 * worker and joins it once the queue has drained.
 */
#include "gpu/vulkan/capture_writer.h"

#include <iostream>
#include <utility>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/png_file.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/screenshots.h"

namespace varnel::gpu {
namespace {

// The match is case-sensitive and needs at least one character before the extension; other paths
// are written as BMP.
bool ends_with_png(const std::string& path) {
    return path.size() >= 5 && path.compare(path.size() - 4, 4, ".png") == 0;
}

}  // namespace

CaptureWriter::~CaptureWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CaptureWriter::add(Job job) {
    // Noted before the job is queued, so that the worker's matching false cannot come first.
    note_capture_writing(job.path, true);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

void CaptureWriter::finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last job leaves it before it is written, and busy_ covers
    // that time.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void CaptureWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Queued captures are written even when asked to stop: the files were promised.
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        write(job);
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

// Frees the job's buffer, memory and fence on failure as well, and takes back the writing note, so
// a failed capture leaves nothing pending.
void CaptureWriter::write(Job& job) {
    const VkDevice device = job.device;
    // A lost device never signals the copy; its pixels are not worth writing then.
    bool ok =
        !job.copied || vkWaitForFences(device, 1, &job.copied, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    const std::uint32_t w = job.extent.width, h = job.extent.height;
    void* mapped = nullptr;
    if (ok && job.read_back.memory && w > 0 && h > 0) {
        const VkResult r = job.map_memory ? job.map_memory(device, job.read_back.memory, &mapped)
                                          : vkMapMemory(device, job.read_back.memory, 0,
                                                        VK_WHOLE_SIZE, 0, &mapped);
        if (r != VK_SUCCESS) mapped = nullptr;
    }
    // Without pixels to read nothing is written.
    ok = false;
    if (mapped) {
        const auto* pixels = static_cast<const std::uint32_t*>(mapped);
        ok = ends_with_png(job.path) ? write_png(job.path, pixels, w, h, job.bgr)
                                     : write_bmp(job.path, pixels, w, h, job.bgr);
        vkUnmapMemory(device, job.read_back.memory);
    }
    // One write per line: the main thread prints meanwhile.
    if (ok) {
        std::cout << ("[render] window " + std::to_string(w) + "x" + std::to_string(h) + " -> " +
                      job.path + "\n")
                  << std::flush;
        note_saved_screenshot(job.path);
    } else {
        std::cout << ("[render] cannot write " + job.path + "\n") << std::flush;
    }
    note_capture_writing(job.path, false);
    if (job.read_back.buffer) vkDestroyBuffer(device, job.read_back.buffer, nullptr);
    if (job.read_back.memory) vkFreeMemory(device, job.read_back.memory, nullptr);
    if (job.copied) vkDestroyFence(device, job.copied, nullptr);
    job.read_back = {};
    job.copied = VK_NULL_HANDLE;
}

}  // namespace varnel::gpu
