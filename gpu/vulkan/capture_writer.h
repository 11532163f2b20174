#pragma once
// The window captures' writer: one worker thread that waits for each capture's copy to finish on
// the GPU, then encodes the file, prints its line and frees the read-back, so that the present
// which copied the window never waits for the copy nor for the encoder.

#include <vulkan/vulkan.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class CaptureWriter {
public:
    using MapMemory = std::function<VkResult(VkDevice, VkDeviceMemory, void**)>;

    // One window copy on its way to a file. The job owns the read-back and the fence, which
    // signals once the copy is done.
    struct Job {
        VkDevice device = VK_NULL_HANDLE;
        std::string path;
        StagingBuffer read_back;
        Extent extent;
        bool bgr = false;
        VkFence copied = VK_NULL_HANDLE;
        MapMemory map_memory;  // empty: vkMapMemory
    };

    CaptureWriter() = default;
    // Writes what is queued, then stops the worker.
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Queues a job, starting the worker on the first one.
    void add(Job job);
    // Returns once every job queued so far is written (or failed) and its objects are freed.
    void finish();

private:
    void run();
    void write(Job& job);

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace varnel::gpu
