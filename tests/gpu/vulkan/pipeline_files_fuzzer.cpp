// Both readers of the pipeline files on outside bytes; an accepted keys file must survive a
// write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gpu/vulkan/pipeline_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    varnel::gpu::CacheIdentity id;
    (void)varnel::gpu::check_pipeline_cache(bytes, id);
    if (auto keys = varnel::gpu::parse_pipeline_keys(bytes)) {
        auto again = varnel::gpu::parse_pipeline_keys(varnel::gpu::serialize_pipeline_keys(*keys));
        if (!again || *again != *keys) std::abort();
    }
    return 0;
}
