// Thread-manager functions for variable-size pools, fixed-size pools and message pipes, and
// the module's tables that hold them. Guest memory for pools and pipe buffers comes from the
// kernel's memory blocks; a thread that has to wait waits through a host wait whose condition
// looks its object up again by uid each time it is evaluated.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_pipes.h"
#include "hle/kernel/kernel_pools.h"
#include "hle/kernel/threadman.h"
#include "hle/kernel/threadman_groups.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using kernel_pipes::MessagePipe;
using kernel_pools::FixedPool;
using quorvex::AllegrexContext;
using quorvex::GuestMemory;
using quorvex::hex32;

constexpr const char* kThreads = "ThreadManForUser";
constexpr std::uint32_t kNameLimit = 32;

namespace error {
constexpr std::uint32_t illegal_attributes = 0x80020191;
constexpr std::uint32_t unknown_vpl = 0x8002019C;
constexpr std::uint32_t unknown_fpl = 0x8002019D;
constexpr std::uint32_t unknown_pipe = 0x8002019E;
constexpr std::uint32_t illegal_address = 0x800200D3;
constexpr std::uint32_t cancelled = 0x800201A9;
constexpr std::uint32_t pipe_full = 0x800201B3;
constexpr std::uint32_t pipe_empty = 0x800201B4;
constexpr std::uint32_t deleted = 0x800201B5;
constexpr std::uint32_t illegal_memory_size = 0x800201B7;
}  // namespace error

constexpr std::uint32_t kFromTop = 0x4000;
constexpr std::uint32_t kPriorityWaiters = 0x100;

struct Fpl {
    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = 0;
    FixedPool pool;
    std::deque<std::int32_t> waiters;  // threads in the order they began to wait
};

struct Vpl {
    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = 0;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::map<std::uint32_t, std::uint32_t> allocations;  // start -> length, header included
    std::uint32_t waiting = 0;
    std::uint64_t generation = 0;
    std::deque<std::int32_t> waiters;
};

struct MsgPipe {
    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = -1;  // -1: no buffer
    MessagePipe pipe;
    std::deque<std::int32_t> waiters;
};

// The run's pools and pipes, by uid.
struct PoolTables : RunPart {
    std::map<std::int32_t, Fpl> fpls;
    std::map<std::int32_t, Vpl> vpls;
    std::map<std::int32_t, MsgPipe> msg_pipes;
};

template <typename Map>
typename Map::mapped_type* find(Map& records, std::int32_t uid) {
    const auto it = records.find(uid);
    return it != records.end() ? &it->second : nullptr;
}

std::uint32_t code(int result) { return static_cast<std::uint32_t>(result); }

void store_if(GuestMemory& memory, std::uint32_t address, std::uint32_t value) {
    if (address != 0) memory.store32(address, value);
}

std::optional<std::uint64_t> timeout_of(const GuestMemory& memory, std::uint32_t address) {
    if (address == 0) return std::nullopt;
    return memory.load32(address);
}

// A pipe answers a time-out of up to kPipeInstantTimeoutUs as one of 0.
std::optional<std::uint64_t> pipe_timeout_of(const GuestMemory& memory, std::uint32_t address) {
    const std::optional<std::uint64_t> timeout = timeout_of(memory, address);
    return timeout && *timeout <= kPipeInstantTimeoutUs ? std::optional<std::uint64_t>{0} : timeout;
}

// Whether a wait may block the caller. An interrupt handler cannot wait; it must not leave a
// ticket or a request behind that would hold up every later waiter. A time-out of 0 never
// blocks: it is one evaluation and one more with the time-out passed.
bool may_wait(Kernel& k, const std::optional<std::uint64_t>& timeout) {
    if (timeout && *timeout == 0) return true;
    return k.current_thread() != nullptr && !k.in_interrupt();
}

// The thread behind a uid when it still waits on the record `object`: a host wait tagged with
// the record's uid (uids are never shared between objects).
Thread* waiting_on(Kernel& k, std::int32_t thread_uid, std::int32_t object) {
    Thread* thread = k.find_thread(thread_uid);
    if (thread == nullptr || thread->status != ThreadStatus::waiting) return nullptr;
    if (thread->wait.kind != WaitKind::host || thread->wait.object != object) return nullptr;
    return thread;
}

// Ends at once, with `result`, the wait of every thread that still waits on the record: a cancel
// or a delete wakes its waiters on the console, in the order they began to wait. The time-out
// word receives the time that was left, as for the kernel's own objects.
void end_waits(Kernel& k, std::deque<std::int32_t> waiters, std::int32_t object,
               std::uint32_t result) {
    for (const std::int32_t uid : waiters) {
        Thread* thread = waiting_on(k, uid, object);
        if (thread == nullptr) continue;
        thread->wait.poll = nullptr;
        k.wake(*thread, result);
    }
}

// Waits for record `uid` of `table` to serve a request: the wait ends with "deleted" once the
// record is gone, with "cancelled" once its cancel generation is no longer `generation`, and with
// 0 once `served(record)` is true. At the time-out `withdraw(record)` takes the request back, the
// time-out word becomes 0 and the wait ends with the time-out error. A caller that blocks is
// queued among the record's waiters, so that a cancel or a delete can end its wait at once.
template <typename Map, typename Generation, typename Served, typename Withdraw>
void wait_for_record(Kernel& k, AllegrexContext& context, GuestMemory& memory, Map& table,
                     std::int32_t uid, const std::optional<std::uint64_t>& timeout,
                     std::uint32_t timeout_address, std::uint64_t generation,
                     Generation generation_of, Served served, Withdraw withdraw) {
    const std::int32_t caller = k.current_uid();
    k.wait_host(context, timeout,
                [&memory, &table, uid, timeout_address, generation, generation_of, served,
                 withdraw](bool timed_out) -> std::optional<std::uint32_t> {
                    auto* record = find(table, uid);
                    if (record == nullptr) return error::deleted;
                    if (generation_of(*record) != generation) return error::cancelled;
                    if (served(*record)) return 0u;
                    if (!timed_out) return std::nullopt;
                    withdraw(*record);
                    store_if(memory, timeout_address, 0);
                    return kernel_error::wait_timeout;
                });
    Thread* thread = k.find_thread(caller);
    auto* record = find(table, uid);
    if (caller == 0 || thread == nullptr || record == nullptr) return;
    if (thread->status != ThreadStatus::waiting || thread->wait.kind != WaitKind::host) return;
    thread->wait.object = uid;
    thread->wait.timeout_address = timeout_address;
    std::erase_if(record->waiters,
                  [&k, uid](std::int32_t waiter) { return waiting_on(k, waiter, uid) == nullptr; });
    record->waiters.push_back(caller);
}

// The status record's name field: 32 bytes, zero-padded, no terminator for a 32-byte name.
void put_name(std::uint8_t* field, const std::string& name) {
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 32));
}

// --- variable-size pools -------------------------------------------------------------------

// The place first fit gives s bytes (header included), or nothing.
std::optional<std::uint32_t> first_fit(const Vpl& vpl, std::uint32_t s) {
    const std::uint64_t need = ((std::uint64_t{s} + 7) & ~std::uint64_t{7}) + 8;
    std::uint32_t cursor = vpl.base;
    for (const auto& [start, length] : vpl.allocations) {
        if (std::uint32_t{start - cursor} >= need) return cursor;
        cursor = start + length;
    }
    if (std::uint32_t{vpl.base + vpl.size - cursor} >= need) return cursor;
    return std::nullopt;
}

// Places s bytes and gives the guest's address (after the header).
std::optional<std::uint32_t> allocate_from(Vpl& vpl, std::uint32_t s) {
    const std::optional<std::uint32_t> place = first_fit(vpl, s);
    if (!place) return std::nullopt;
    const std::uint64_t need = ((std::uint64_t{s} + 7) & ~std::uint64_t{7}) + 8;
    vpl.allocations[*place] = static_cast<std::uint32_t>(need);
    return *place + 8;
}

std::uint32_t largest_allocatable(const Vpl& vpl) {
    std::uint32_t largest = 0;
    std::uint32_t cursor = vpl.base;
    for (const auto& [start, length] : vpl.allocations) {
        largest = std::max<std::uint32_t>(largest, start - cursor);
        cursor = start + length;
    }
    largest = std::max<std::uint32_t>(largest, vpl.base + vpl.size - cursor);
    return largest > 8 ? largest - 8 : 0;
}

std::uint32_t sceKernelCreateVpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                 std::uint32_t name, std::uint32_t /*partition*/,
                                 std::uint32_t attributes, std::uint32_t size) {
    if (size == 0 || size > 0x7FFFFFFFu) return kernel_error::illegal_size;
    std::string text = read_cstring(memory, name, kNameLimit);
    const int block =
        k.allocate_block("vpl:" + text, (attributes & kFromTop) != 0 ? 1 : 0, size, 0);
    if (block < 0) return code(block);
    const std::uint32_t base = k.find_block(block)->address;
    const std::int32_t uid = k.allocate_uid();
    if (trace_sync()) {
        log_sync("[kernel] vpl " + text + " size=" + hex32(size) + " at " + hex32(base) +
                 " uid=" + std::to_string(uid));
    }
    tables.vpls[uid] = Vpl{std::move(text), attributes, block, base, size, {}, 0, 0, {}};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteVpl(PoolTables& tables, Kernel& k, std::int32_t uid) {
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    k.free_block(vpl->block);
    std::deque<std::int32_t> waiters = std::move(vpl->waiters);
    tables.vpls.erase(uid);
    end_waits(k, std::move(waiters), uid, error::deleted);
    return 0;
}

// A request the pool could not hold even empty: the size with its header past the pool's size.
bool never_fits(const Vpl& vpl, std::uint32_t size) {
    return ((std::uint64_t{size} + 7) & ~std::uint64_t{7}) + 8 > vpl.size;
}

void sceKernelAllocateVpl(PoolTables& tables, Kernel& k, AllegrexContext& context,
                          GuestMemory& memory, std::int32_t uid, std::uint32_t size,
                          std::uint32_t result_address, std::uint32_t timeout_address) {
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return k.finish(context, error::unknown_vpl);
    if (size == 0) return k.finish(context, kernel_error::illegal_size);
    // Waiting would never end: the console refuses at once.
    if (never_fits(*vpl, size)) return k.finish(context, error::illegal_memory_size);
    if (const auto address = allocate_from(*vpl, size)) {
        store_if(memory, result_address, *address);
        return k.finish(context, 0);
    }
    const std::optional<std::uint64_t> timeout = timeout_of(memory, timeout_address);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    ++vpl->waiting;
    wait_for_record(
        k, context, memory, tables.vpls, uid, timeout, timeout_address, vpl->generation,
        [](const Vpl& vpl) { return vpl.generation; },
        [&memory, size, result_address](Vpl& vpl) {
            const auto address = allocate_from(vpl, size);
            if (!address) return false;
            store_if(memory, result_address, *address);
            --vpl.waiting;
            return true;
        },
        [](Vpl& vpl) { --vpl.waiting; });
}

std::uint32_t sceKernelTryAllocateVpl(PoolTables& tables, GuestMemory& memory, std::int32_t uid,
                                      std::uint32_t size, std::uint32_t result_address) {
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    if (size == 0) return kernel_error::illegal_size;
    if (never_fits(*vpl, size)) return error::illegal_memory_size;
    const auto address = allocate_from(*vpl, size);
    if (!address) return kernel_error::no_memory;
    store_if(memory, result_address, *address);
    return 0;
}

std::uint32_t sceKernelFreeVpl(PoolTables& tables, std::int32_t uid, std::uint32_t address) {
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    return vpl->allocations.erase(address - 8) == 1 ? 0 : kernel_error::unknown_block;
}

std::uint32_t sceKernelCancelVpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                 std::int32_t uid, std::uint32_t count_address) {
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    const std::uint32_t n = vpl->waiting;
    vpl->waiting = 0;
    ++vpl->generation;
    store_if(memory, count_address, n);
    end_waits(k, std::move(vpl->waiters), uid, error::cancelled);
    vpl->waiters.clear();
    return 0;
}

std::uint32_t sceKernelReferVplStatus(PoolTables& tables, GuestMemory& memory, std::int32_t uid,
                                      std::uint32_t address) {
    const Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    if (memory.load32(address) == 0) return 0;
    std::array<std::uint8_t, 32> name{};
    put_name(name.data(), vpl->name);
    for (std::uint32_t i = 0; i < 32; ++i) memory.store8(address + 4 + i, name[i]);
    memory.store32(address + 36, vpl->attr);
    memory.store32(address + 40, vpl->size);
    memory.store32(address + 44, largest_allocatable(*vpl));
    memory.store32(address + 48, vpl->waiting);
    return 0;
}

// --- fixed-size pools ----------------------------------------------------------------------

std::uint32_t sceKernelCreateFpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                 std::uint32_t name, std::uint32_t partition,
                                 std::uint32_t attributes, std::uint32_t block_size,
                                 std::uint32_t count, std::uint32_t option) {
    std::string text = read_cstring(memory, name, kNameLimit);
    const std::uint32_t alignment =
        option != 0 && memory.load32(option) > 7 ? memory.load32(option + 4) : 0;
    if (trace_sync()) {
        log_sync("[kernel] CreateFpl \"" + text + "\" partition=" + std::to_string(partition) +
                 " attr=" + hex32(attributes) + " block=" + hex32(block_size) +
                 " count=" + std::to_string(count) + " option=" + hex32(option) +
                 " align=" + std::to_string(alignment));
    }
    if ((attributes & ~(kPriorityWaiters | kFromTop)) != 0) return error::illegal_attributes;
    const auto layout = kernel_pools::fixed_pool_layout(block_size, count, alignment);
    if (!layout) {
        return block_size != 0 && count != 0 ? kernel_error::illegal_size
                                             : error::illegal_memory_size;
    }
    if ((attributes & kPriorityWaiters) != 0) {
        log_once("fpl-priority",
                 "[kernel] an Fpl asks for waiters by priority; they are served in order");
    }
    const bool top = (attributes & kFromTop) != 0;
    const bool aligned = layout->alignment >= 5;
    const std::uint32_t type = aligned ? (top ? 4 : 3) : (top ? 1 : 0);
    const int block =
        k.allocate_block("fpl:" + text, type, layout->total_size, aligned ? layout->alignment : 0);
    if (block < 0) return kernel_error::no_memory;
    const std::uint32_t address = k.find_block(block)->address;
    const std::int32_t uid = k.allocate_uid();
    if (trace_sync()) {
        log_sync("[kernel] fpl " + text + " uid=" + std::to_string(uid) + " at " + hex32(address) +
                 " bytes=" + hex32(layout->total_size));
    }
    tables.fpls[uid] =
        Fpl{std::move(text), attributes, block, FixedPool(address, block_size, count, *layout), {}};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteFpl(PoolTables& tables, Kernel& k, std::int32_t uid) {
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    k.free_block(fpl->block);
    std::deque<std::int32_t> waiters = std::move(fpl->waiters);
    tables.fpls.erase(uid);
    end_waits(k, std::move(waiters), uid, error::deleted);
    return 0;
}

void sceKernelAllocateFpl(PoolTables& tables, Kernel& k, AllegrexContext& context,
                          GuestMemory& memory, std::int32_t uid, std::uint32_t result_address,
                          std::uint32_t timeout_address) {
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return k.finish(context, error::unknown_fpl);
    // Nobody overtakes the line, even when a block is free.
    if (fpl->pool.waiting() == 0) {
        if (const auto address = fpl->pool.allocate()) {
            store_if(memory, result_address, *address);
            if (trace_sync())
                log_sync("[kernel] AllocateFpl " + std::to_string(uid) + " -> " + hex32(*address));
            return k.finish(context, 0);
        }
    }
    const std::optional<std::uint64_t> timeout = timeout_of(memory, timeout_address);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    const std::uint64_t ticket = fpl->pool.enqueue();
    const std::uint64_t generation = fpl->pool.cancel_generation();
    if (trace_sync()) log_sync("[kernel] AllocateFpl " + std::to_string(uid) + " waits");
    wait_for_record(
        k, context, memory, tables.fpls, uid, timeout, timeout_address, generation,
        [](const Fpl& fpl) { return fpl.pool.cancel_generation(); },
        [&memory, ticket, result_address](Fpl& fpl) {
            if (!fpl.pool.first_in_line(ticket)) return false;
            const auto address = fpl.pool.allocate();
            if (!address) return false;
            fpl.pool.leave(ticket);
            store_if(memory, result_address, *address);
            return true;
        },
        [ticket](Fpl& fpl) { fpl.pool.leave(ticket); });
}

std::uint32_t sceKernelTryAllocateFpl(PoolTables& tables, GuestMemory& memory, std::int32_t uid,
                                      std::uint32_t result_address) {
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    if (fpl->pool.waiting() != 0) return kernel_error::no_memory;
    const auto address = fpl->pool.allocate();
    if (!address) return kernel_error::no_memory;
    store_if(memory, result_address, *address);
    return 0;
}

std::uint32_t sceKernelFreeFpl(PoolTables& tables, std::int32_t uid, std::uint32_t address) {
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    // An address where no block of the pool starts is an illegal address on the console; a
    // block that is not in use is an unknown one.
    if (!fpl->pool.is_block(address)) return error::illegal_address;
    return fpl->pool.free(address) ? 0 : kernel_error::unknown_block;
}

std::uint32_t sceKernelCancelFpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                 std::int32_t uid, std::uint32_t count_address) {
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    store_if(memory, count_address, fpl->pool.cancel_waiters());
    end_waits(k, std::move(fpl->waiters), uid, error::cancelled);
    fpl->waiters.clear();
    return 0;
}

std::uint32_t sceKernelReferFplStatus(PoolTables& tables, GuestMemory& memory, std::int32_t uid,
                                      std::uint32_t address) {
    const Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    const std::uint32_t size = memory.load32(address);
    const FixedPool& pool = fpl->pool;
    if (size > 4) {
        std::array<std::uint8_t, 32> name{};
        put_name(name.data(), fpl->name);
        const std::uint32_t end = std::min<std::uint32_t>(size, 36);
        for (std::uint32_t i = 4; i < end; ++i) memory.store8(address + i, name[i - 4]);
    }
    const std::array<std::uint32_t, 5> fields = {fpl->attr, pool.block_size(), pool.count(),
                                                 pool.free_count(), pool.waiting()};
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
        const std::uint32_t offset = 36 + 4 * i;
        if (size > offset + 3) memory.store32(address + offset, fields[i]);
    }
    return 0;
}

// --- message pipes -------------------------------------------------------------------------

std::uint32_t sceKernelCreateMsgPipe(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                     std::uint32_t name, std::uint32_t /*partition*/,
                                     std::uint32_t attributes, std::uint32_t size) {
    std::string text = read_cstring(memory, name, kNameLimit);
    int block = -1;
    if (size != 0) {
        block = k.allocate_block("MsgPipe", (attributes & kFromTop) != 0 ? 1 : 0, size, 0);
        if (block < 0) return kernel_error::no_memory;
    }
    if (trace_sync()) {
        log_sync("[kernel] CreateMsgPipe \"" + text + "\" size=" + std::to_string(size) +
                 " attr=" + hex32(attributes));
    }
    const std::int32_t uid = k.allocate_uid();
    tables.msg_pipes[uid] = MsgPipe{std::move(text), attributes, block, MessagePipe(size), {}};
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t sceKernelDeleteMsgPipe(PoolTables& tables, Kernel& k, std::int32_t uid) {
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    if (pipe->block >= 0) k.free_block(pipe->block);
    std::deque<std::int32_t> waiters = std::move(pipe->waiters);
    tables.msg_pipes.erase(uid);
    end_waits(k, std::move(waiters), uid, error::deleted);
    return 0;
}

// The guest's message as bytes; nothing when its range is not mapped. The size is the guest's
// own word, so a range that does not exist must not become a message of that many bytes.
std::optional<std::vector<std::uint8_t>> message_bytes(const GuestMemory& memory,
                                                       std::uint32_t address, std::uint32_t size) {
    if (size == 0) return std::vector<std::uint8_t>{};
    if (!memory.contains(address, size)) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    memory.copy_out(address, data);
    return data;
}

void write_bytes(GuestMemory& memory, std::uint32_t address,
                 const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        memory.store8(address + static_cast<std::uint32_t>(i), data[i]);
}

std::uint64_t pipe_generation(const MsgPipe& pipe) { return pipe.pipe.cancel_generation(); }

// The six arguments of a transfer (a0-a3, t0, t1): the pipe, the buffer, its size, the wait
// mode (0: all of it), where the count goes and the timeout.
struct PipeTransfer {
    std::int32_t uid;
    std::uint32_t buffer;
    std::uint32_t size;
    std::uint32_t wait_mode;
    std::uint32_t result_address;
    std::uint32_t timeout_address;
};

void send_msg_pipe(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
                   const PipeTransfer& call, bool waiting) {
    const std::int32_t uid = call.uid;
    const std::uint32_t size = call.size;
    const bool wait_all = call.wait_mode == 0;
    const std::uint32_t result_address = call.result_address;
    const std::uint32_t timeout_address = call.timeout_address;
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return k.finish(context, error::unknown_pipe);
    std::optional<std::vector<std::uint8_t>> message = message_bytes(memory, call.buffer, size);
    if (!message) return k.finish(context, error::illegal_address);
    if (!waiting) {
        const std::optional<std::uint32_t> n = pipe->pipe.try_send(*message, wait_all);
        if (!n) return k.finish(context, error::pipe_full);
        store_if(memory, result_address, *n);
        return k.finish(context, 0);
    }
    const std::optional<std::uint64_t> timeout = pipe_timeout_of(memory, timeout_address);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    const std::uint64_t ticket = pipe->pipe.send(std::move(*message), wait_all);
    wait_for_record(
        k, context, memory, tables.msg_pipes, uid, timeout, timeout_address,
        pipe->pipe.cancel_generation(), pipe_generation,
        [&memory, ticket, result_address](MsgPipe& pipe) {
            const auto n = pipe.pipe.sent(ticket);
            if (!n) return false;
            store_if(memory, result_address, *n);
            return true;
        },
        [&memory, ticket, result_address](MsgPipe& pipe) {
            store_if(memory, result_address, pipe.pipe.withdraw(ticket));
        });
}

void receive_msg_pipe(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
                      const PipeTransfer& call, bool waiting) {
    const std::int32_t uid = call.uid;
    const std::uint32_t buffer = call.buffer;
    const std::uint32_t size = call.size;
    const bool wait_all = call.wait_mode == 0;
    const std::uint32_t result_address = call.result_address;
    const std::uint32_t timeout_address = call.timeout_address;
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return k.finish(context, error::unknown_pipe);
    if (!waiting) {
        const auto data = pipe->pipe.try_receive(size, wait_all);
        if (!data) return k.finish(context, error::pipe_empty);
        write_bytes(memory, buffer, *data);
        store_if(memory, result_address, static_cast<std::uint32_t>(data->size()));
        return k.finish(context, 0);
    }
    const std::optional<std::uint64_t> timeout = pipe_timeout_of(memory, timeout_address);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    const std::uint64_t ticket = pipe->pipe.receive(size, wait_all);
    wait_for_record(
        k, context, memory, tables.msg_pipes, uid, timeout, timeout_address,
        pipe->pipe.cancel_generation(), pipe_generation,
        [&memory, ticket, buffer, result_address](MsgPipe& pipe) {
            const auto data = pipe.pipe.received(ticket);
            if (!data) return false;
            write_bytes(memory, buffer, *data);
            store_if(memory, result_address, static_cast<std::uint32_t>(data->size()));
            return true;
        },
        [&memory, ticket, result_address](MsgPipe& pipe) {
            pipe.pipe.withdraw(ticket);
            store_if(memory, result_address, 0);
        });
}

// A transfer of the pipe functions, taken whole from their six arguments.
template <void (*Transfer)(PoolTables&, Kernel&, AllegrexContext&, GuestMemory&,
                           const PipeTransfer&, bool),
          bool Waiting>
void pipe_transfer(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
                   std::int32_t uid, std::uint32_t buffer, std::uint32_t size,
                   std::uint32_t wait_mode, std::uint32_t result_address,
                   std::uint32_t timeout_address) {
    Transfer(tables, k, context, memory,
             PipeTransfer{uid, buffer, size, wait_mode, result_address, timeout_address}, Waiting);
}
constexpr auto sceKernelSendMsgPipe = &pipe_transfer<&send_msg_pipe, true>;
constexpr auto sceKernelTrySendMsgPipe = &pipe_transfer<&send_msg_pipe, false>;
constexpr auto sceKernelReceiveMsgPipe = &pipe_transfer<&receive_msg_pipe, true>;
constexpr auto sceKernelTryReceiveMsgPipe = &pipe_transfer<&receive_msg_pipe, false>;

std::uint32_t sceKernelCancelMsgPipe(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                     std::int32_t uid, std::uint32_t senders_address,
                                     std::uint32_t receivers_address) {
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    log_once("mpp-cancel", "[kernel] sceKernelCancelMsgPipe (UNVERIFIED: no game traced yet)");
    const std::uint32_t senders = pipe->pipe.waiting_senders();
    const std::uint32_t receivers = pipe->pipe.waiting_receivers();
    pipe->pipe.cancel();
    pipe->pipe.clear();
    store_if(memory, senders_address, senders);
    store_if(memory, receivers_address, receivers);
    end_waits(k, std::move(pipe->waiters), uid, error::cancelled);
    pipe->waiters.clear();
    return 0;
}

std::uint32_t sceKernelReferMsgPipeStatus(PoolTables& tables, GuestMemory& memory, std::int32_t uid,
                                          std::uint32_t address) {
    const MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    log_once("mpp-refer", "[kernel] sceKernelReferMsgPipeStatus (UNVERIFIED: no game traced yet)");
    if (address == 0 || memory.load32(address) < 56) return 0;
    std::array<std::uint8_t, 32> name{};
    put_name(name.data(), pipe->name);
    for (std::uint32_t i = 0; i < 32; ++i) memory.store8(address + 4 + i, name[i]);
    const MessagePipe& p = pipe->pipe;
    memory.store32(address + 36, pipe->attr);
    memory.store32(address + 40, p.capacity());
    memory.store32(address + 44, p.free_space());
    memory.store32(address + 48, p.waiting_senders());
    memory.store32(address + 52, p.waiting_receivers());
    return 0;
}

}  // namespace

namespace threadman {

void register_vpls(HleRegistrar& r) {
    r.add<&sceKernelCreateVpl>(kThreads, "sceKernelCreateVpl");
    r.add<&sceKernelDeleteVpl>(kThreads, "sceKernelDeleteVpl");
    r.add<&sceKernelAllocateVpl>(kThreads, "sceKernelAllocateVpl");
    r.add<&sceKernelAllocateVpl>(kThreads, "sceKernelAllocateVplCB");
    r.add<&sceKernelTryAllocateVpl>(kThreads, "sceKernelTryAllocateVpl");
    r.add<&sceKernelFreeVpl>(kThreads, "sceKernelFreeVpl");
    r.add<&sceKernelCancelVpl>(kThreads, "sceKernelCancelVpl");
    r.add<&sceKernelReferVplStatus>(kThreads, "sceKernelReferVplStatus");
}

void register_fpls(HleRegistrar& r) {
    r.add<&sceKernelCreateFpl>(kThreads, "sceKernelCreateFpl");
    r.add<&sceKernelDeleteFpl>(kThreads, "sceKernelDeleteFpl");
    r.add<&sceKernelAllocateFpl>(kThreads, "sceKernelAllocateFpl");
    r.add<&sceKernelAllocateFpl>(kThreads, "sceKernelAllocateFplCB");
    r.add<&sceKernelTryAllocateFpl>(kThreads, "sceKernelTryAllocateFpl");
    r.add<&sceKernelFreeFpl>(kThreads, "sceKernelFreeFpl");
    r.add<&sceKernelCancelFpl>(kThreads, "sceKernelCancelFpl");
    r.add<&sceKernelReferFplStatus>(kThreads, "sceKernelReferFplStatus");
}

void register_msg_pipes(HleRegistrar& r) {
    r.add<&sceKernelCreateMsgPipe>(kThreads, "sceKernelCreateMsgPipe");
    r.add<&sceKernelDeleteMsgPipe>(kThreads, "sceKernelDeleteMsgPipe");
    r.add<sceKernelSendMsgPipe>(kThreads, "sceKernelSendMsgPipe");
    r.add<sceKernelSendMsgPipe>(kThreads, "sceKernelSendMsgPipeCB");
    r.add<sceKernelTrySendMsgPipe>(kThreads, "sceKernelTrySendMsgPipe");
    r.add<sceKernelReceiveMsgPipe>(kThreads, "sceKernelReceiveMsgPipe");
    r.add<sceKernelReceiveMsgPipe>(kThreads, "sceKernelReceiveMsgPipeCB");
    r.add<sceKernelTryReceiveMsgPipe>(kThreads, "sceKernelTryReceiveMsgPipe");
    r.add<&sceKernelCancelMsgPipe>(kThreads, "sceKernelCancelMsgPipe");
    r.add<&sceKernelReferMsgPipeStatus>(kThreads, "sceKernelReferMsgPipeStatus");
}

}  // namespace threadman
}  // namespace varnel
