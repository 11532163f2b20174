// "SysMemUserForUser", the power tick and volatile-memory lock of "sceSuspendForUser", and
// "sceDmac".

#include "hle/kernel/sysmem.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;

constexpr const char* kSysMem = "SysMemUserForUser";
constexpr const char* kSuspend = "sceSuspendForUser";
constexpr const char* kDmac = "sceDmac";
constexpr std::uint32_t kNameLimit = 32;
constexpr std::uint32_t kFormatLimit = 1024;

constexpr std::uint32_t kVolatileAddress = 0x08400000;
constexpr std::uint32_t kVolatileSize = 0x00400000;
constexpr std::uint32_t kVolatileLent = 0x802B0200;

constexpr std::uint32_t kTracedCopyLines = 400;

using Word = GuestPtr<std::uint32_t>;

// A word left out, or at a low address that is not mapped, receives nothing: only a pointer in
// kernel space is refused as illegal.
void store_if(Word word, std::uint32_t value) {
    if (word.mapped()) word.store(value);
}

// The run's volatile-memory lock, its count of traced copies and the observer of VRAM copies.
struct SysmemState : RunPart {
    bool volatile_locked = false;
    std::uint32_t compiled_sdk_version = 0;  // 0 until the program's start code sets it
    std::uint32_t traced_copies = 0;
    VramCopyObserver vram_observer = nullptr;
};

bool trace_fb_textures() {
    static const bool on = env("TRACE_FB_TEXTURES").has_value();
    return on;
}

bool in_video_memory(std::uint32_t address) { return (address & 0x1F000000) == 0x04000000; }

// A block larger than the largest free range is refused with the console's "failed to allocate
// a memory block" rather than the kernel's own "no memory".
constexpr std::uint32_t kFailedAllocation = 0x800200D9;

std::int32_t partition_answer(int result) {
    return static_cast<std::uint32_t>(result) == kernel_error::no_memory
               ? static_cast<std::int32_t>(kFailedAllocation)
               : result;
}

namespace partition_error {
constexpr std::uint32_t no_name = 0x80020001;
constexpr std::uint32_t unknown_block = 0x800200CB;
constexpr std::uint32_t illegal_partition = 0x800200D2;
constexpr std::uint32_t kernel_partition = 0x800200D6;
constexpr std::uint32_t illegal_alignment = 0x800200E4;
}  // namespace partition_error

constexpr std::uint32_t kAtAddress = 2;
constexpr std::uint32_t kLowAligned = 3;
constexpr std::uint32_t kHighAligned = 4;
// Alignments from here on cannot be met in the user partition.
constexpr std::uint32_t kAlignmentLimit = 0x1000000;

// The console's refusals of a partition allocation, in the order it checks: the name, the
// partition (2, 5 and 6 are the user's; 1, 3 and 4 the kernel's), the type, the address of an
// allocation at an address, the alignment of an aligned one, and the size.
std::optional<std::uint32_t> refuse_partition_request(std::uint32_t name, std::int32_t partition,
                                                      std::uint32_t type, std::uint32_t size,
                                                      std::uint32_t placement) {
    if (name == 0) return partition_error::no_name;
    if (partition == 1 || partition == 3 || partition == 4)
        return partition_error::kernel_partition;
    if (partition != 2 && partition != 5 && partition != 6)
        return partition_error::illegal_partition;
    if (type > kHighAligned) return kernel_error::illegal_memory_type;
    if (type == kAtAddress && placement == 0) return kFailedAllocation;
    if (type == kLowAligned || type == kHighAligned) {
        if (placement == 0 || (placement & (placement - 1)) != 0)
            return partition_error::illegal_alignment;
        if (placement >= kAlignmentLimit) return kFailedAllocation;
    }
    if (size == 0) return kFailedAllocation;
    return std::nullopt;
}

// A block's name; one at a low address that is not mapped reads as empty.
std::string block_name(GuestPtr<char> name) {
    return name.mapped() ? read_cstring(name.memory(), name.address(), kNameLimit) : std::string{};
}

// `placement` is the address of an allocation at an address, else its alignment: a number.
std::int32_t sceKernelAllocPartitionMemory(Kernel& k, std::int32_t partition, GuestPtr<char> name,
                                           std::uint32_t type, std::uint32_t size,
                                           std::uint32_t placement) {
    if (const auto refused =
            refuse_partition_request(name.address(), partition, type, size, placement))
        return static_cast<std::int32_t>(*refused);
    if (reaches_kernel_space(name.address(), 1))
        return static_cast<std::int32_t>(kernel_error::illegal_address);
    return partition_answer(k.allocate_block(block_name(name), type, size, placement));
}

std::uint32_t sceKernelFreePartitionMemory(Kernel& k, std::int32_t uid) {
    return k.free_block(uid) == 0 ? 0 : partition_error::unknown_block;
}

std::uint32_t sceKernelFreeMemoryBlock(Kernel& k, std::int32_t uid) {
    return static_cast<std::uint32_t>(k.free_block(uid));
}

std::uint32_t sceKernelGetBlockHeadAddr(Kernel& k, std::int32_t uid) {
    const MemoryBlock* block = k.find_block(uid);
    return block != nullptr ? block->address : 0;
}

std::int32_t sceKernelAllocMemoryBlock(Kernel& k, GuestPtr<char> name, std::uint32_t type,
                                       std::uint32_t size) {
    // Only the lowest-first and highest-first placements exist for this call.
    if (reaches_kernel_space(name.address(), 1))
        return static_cast<std::int32_t>(kernel_error::illegal_address);
    if (type > 1) return static_cast<std::int32_t>(kernel_error::illegal_memory_type);
    return partition_answer(k.allocate_block(block_name(name), type, size, 0));
}

std::uint32_t sceKernelGetMemoryBlockAddr(Kernel& k, std::int32_t uid, Word address) {
    if (address.kernel_space()) return kernel_error::illegal_address;
    const MemoryBlock* block = k.find_block(uid);
    if (block == nullptr) return kernel_error::unknown_block;
    store_if(address, block->address);
    return 0;
}

std::uint32_t sceKernelMaxFreeMemSize(Kernel& k) { return k.largest_free_memory(); }
std::uint32_t sceKernelTotalFreeMemSize(Kernel& k) { return k.free_memory(); }

std::uint32_t answer_zero() { return 0; }

// NULL is as illegal as an address outside memory.
std::uint32_t sceKernelPrintf(GuestMemory& memory, AllegrexContext& context,
                              GuestPtr<char> format) {
    if (!format.mapped()) return kernel_error::illegal_address;
    const std::string text =
        format_guest_text(memory, context, read_cstring(memory, format.address(), kFormatLimit));
    std::cerr << "[guest] " << text << std::flush;
    return 0;
}

// Takes the lock when it is free, storing the area's address and size.
std::optional<std::uint32_t> take_volatile_lock(SysmemState& s, Word address_out, Word size_out) {
    if (s.volatile_locked) return std::nullopt;
    s.volatile_locked = true;
    store_if(address_out, kVolatileAddress);
    store_if(size_out, kVolatileSize);
    return 0u;
}

void sceKernelVolatileMemLock(Kernel& k, SysmemState& s, AllegrexContext& context, std::uint32_t,
                              Word address_out, Word size_out) {
    if (address_out.kernel_space() || size_out.kernel_space())
        return k.finish(context, kernel_error::illegal_address);
    // Waiters are not queued: whichever poll runs first after an unlock takes the area.
    k.wait_host(context, std::nullopt, [&s, address_out, size_out](bool) {
        return take_volatile_lock(s, address_out, size_out);
    });
}

std::uint32_t sceKernelVolatileMemTryLock(SysmemState& s, std::uint32_t, Word address_out,
                                          Word size_out) {
    if (address_out.kernel_space() || size_out.kernel_space()) return kernel_error::illegal_address;
    return take_volatile_lock(s, address_out, size_out).value_or(kVolatileLent);
}

std::uint32_t sceKernelVolatileMemUnlock(SysmemState& s) {
    s.volatile_locked = false;
    return 0;
}

void trace_vram_copy(SysmemState& s, std::uint32_t destination, std::uint32_t source,
                     std::uint32_t count) {
    if (s.traced_copies++ < kTracedCopyLines) {
        std::printf("[fbtex] sceDmacMemcpy 0x%x -> 0x%x (%u bytes)\n", source, destination, count);
        std::fflush(stdout);
    }
    if (in_video_memory(source) && s.vram_observer != nullptr)
        s.vram_observer(destination, source, count);
}

std::uint32_t sceDmacMemcpy(SysmemState& s, GuestMemory& memory, GuestPtr<std::uint8_t> to,
                            GuestPtr<std::uint8_t> from, std::uint32_t count) {
    const std::uint32_t destination = to.address();
    const std::uint32_t source = from.address();
    if (count != 0 && (!memory.contains(source, count) || !memory.contains(destination, count)))
        return kernel_error::illegal_address;
    if (trace_fb_textures() && (in_video_memory(source) || in_video_memory(destination)))
        trace_vram_copy(s, destination, source, count);
    // A destination that starts inside the source is copied from the top down, so that no
    // byte is overwritten before it is read.
    const bool forward = destination < source || destination >= source + count;
    if (forward) {
        for (std::uint32_t i = 0; i < count; ++i)
            memory.store8(destination + i, memory.load8(source + i));
    } else {
        for (std::uint32_t i = count; i-- > 0;)
            memory.store8(destination + i, memory.load8(source + i));
    }
    return 0;
}

}  // namespace

void set_vram_copy_observer(Kernel& kernel, VramCopyObserver observer) {
    kernel.parts().get<SysmemState>().vram_observer = observer;
}

std::uint32_t sceKernelSetCompiledSdkVersion(SysmemState& s, std::uint32_t version) {
    s.compiled_sdk_version = version;
    return 0;
}

std::uint32_t compiled_sdk_version(const Kernel& kernel) noexcept {
    const SysmemState* const s = kernel.parts().find<SysmemState>();
    return s != nullptr ? s->compiled_sdk_version : 0;
}

bool volatile_memory_locked(const Kernel& kernel) noexcept {
    const SysmemState* const s = kernel.parts().find<SysmemState>();
    return s != nullptr && s->volatile_locked;
}

void register_sysmem(HleRegistrar& r) {
    r.add<&sceKernelAllocPartitionMemory>(kSysMem, "sceKernelAllocPartitionMemory");
    r.add<&sceKernelFreePartitionMemory>(kSysMem, "sceKernelFreePartitionMemory");
    r.add<&sceKernelGetBlockHeadAddr>(kSysMem, "sceKernelGetBlockHeadAddr");
    r.add<&sceKernelAllocMemoryBlock>(kSysMem, "sceKernelAllocMemoryBlock");
    r.add<&sceKernelGetMemoryBlockAddr>(kSysMem, "sceKernelGetMemoryBlockAddr");
    r.add<&sceKernelFreeMemoryBlock>(kSysMem, "sceKernelFreeMemoryBlock");
    r.add<&sceKernelMaxFreeMemSize>(kSysMem, "sceKernelMaxFreeMemSize");
    r.add<&sceKernelTotalFreeMemSize>(kSysMem, "sceKernelTotalFreeMemSize");
    // Some answers depend on the SDK the program was built with; the compiler's version does
    // not matter.
    r.add<&answer_zero>(kSysMem, "sceKernelSetCompilerVersion");
    for (const char* name :
         {"sceKernelSetCompiledSdkVersion603_605", "sceKernelSetCompiledSdkVersion",
          "sceKernelSetCompiledSdkVersion500_505", "sceKernelSetCompiledSdkVersion370"}) {
        r.add<&sceKernelSetCompiledSdkVersion>(kSysMem, name);
    }
    r.add<&sceKernelPrintf>(kSysMem, "sceKernelPrintf");

    r.add<&answer_zero>(kSuspend, "sceKernelPowerTick");
    r.add<&sceKernelVolatileMemLock>(kSuspend, "sceKernelVolatileMemLock");
    r.add<&sceKernelVolatileMemTryLock>(kSuspend, "sceKernelVolatileMemTryLock");
    r.add<&sceKernelVolatileMemUnlock>(kSuspend, "sceKernelVolatileMemUnlock");

    r.add<&sceDmacMemcpy>(kDmac, "sceDmacMemcpy");
}

}  // namespace varnel
