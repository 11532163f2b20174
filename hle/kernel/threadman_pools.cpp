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
#include <string_view>
#include <type_traits>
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
using kernel_pools::LineOrder;
using kernel_pools::PoolRequest;
using kernel_pools::VariablePool;
using kernel_pools::WaitLine;
using quorvex::AllegrexContext;
using quorvex::GuestMemory;
using quorvex::hex32;

using threadman::kThreads;

namespace error {
constexpr std::uint32_t no_name = 0x80020001;
constexpr std::uint32_t no_name_or_memory = 0x80020190;
constexpr std::uint32_t kernel_partition = 0x800200D1;
constexpr std::uint32_t illegal_partition = 0x800200D2;
constexpr std::uint32_t illegal_attributes = 0x80020191;
constexpr std::uint32_t unknown_vpl = 0x8002019C;
constexpr std::uint32_t unknown_fpl = 0x8002019D;
constexpr std::uint32_t unknown_pipe = 0x8002019E;
constexpr std::uint32_t cancelled = 0x800201A9;
constexpr std::uint32_t pipe_full = 0x800201B3;
constexpr std::uint32_t pipe_empty = 0x800201B4;
constexpr std::uint32_t deleted = 0x800201B5;
constexpr std::uint32_t illegal_memory_size = 0x800201B7;
}  // namespace error

constexpr std::uint32_t kFromTop = 0x4000;
constexpr std::uint32_t kPriorityWaiters = 0x100;
constexpr std::uint32_t kSmallestFirst = 0x200;  // a variable-size pool's
// The attribute bits each create call lets through; any other bit is refused.
constexpr std::uint32_t kFplAttributes = 0x41FF;
constexpr std::uint32_t kVplAttributes = 0x43FF;
constexpr std::uint32_t kPipeAttributes = 0x51FF;
// A fixed-size pool this large is refused as a size, not merely as more than is free.
constexpr std::uint64_t kFplSizeLimit = 0x40000000;

using Word = GuestPtr<std::uint32_t>;

// Where a fixed-size pool's alignment comes from: the option record's second word (its size
// word is not looked at).
struct FplOption {
    std::uint32_t size;
    std::uint32_t alignment;
};

// The pool kinds below share one body for each of their functions; each kind says what it
// refuses, how it hands out a block and what its status record holds.

struct Fpl {
    static constexpr std::uint32_t kUnknown = error::unknown_fpl;
    static constexpr std::uint32_t kRecordSize = 56;
    // The name allocations are traced under (TRACE_SYNC); the variable-size pools trace none.
    static constexpr std::string_view kAllocateTrace = "AllocateFpl";

    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = 0;
    FixedPool pool;
    WaitLine line;
    std::deque<std::int32_t> waiters;  // threads in the order they began to wait

    static LineOrder order_of(std::uint32_t attributes) {
        return (attributes & kPriorityWaiters) != 0 ? LineOrder::priority : LineOrder::arrival;
    }
    // Every request is one block: none is refused for its size.
    std::optional<std::uint32_t> refuse(std::uint32_t) const { return std::nullopt; }
    std::optional<std::uint32_t> take(GuestMemory&, std::uint32_t) { return pool.allocate(); }
    void describe(threadman::StatusRecord& record, const GuestMemory&) const {
        record.put(40, pool.block_size());
        record.put(44, pool.count());
        record.put(48, pool.free_count());
        record.put(52, line.waiting());
    }
};

struct Vpl {
    static constexpr std::uint32_t kUnknown = error::unknown_vpl;
    static constexpr std::uint32_t kRecordSize = 52;
    static constexpr std::string_view kAllocateTrace{};

    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = 0;
    VariablePool pool;
    WaitLine line;
    std::deque<std::int32_t> waiters;

    static LineOrder order_of(std::uint32_t attributes) {
        if ((attributes & kPriorityWaiters) != 0) return LineOrder::priority;
        if ((attributes & kSmallestFirst) != 0) return LineOrder::size;
        return LineOrder::arrival;
    }
    // A request for nothing, or for more than the pool could hold even empty (a wait for it
    // would never end), is refused as too large.
    std::optional<std::uint32_t> refuse(std::uint32_t size) const {
        if (size == 0 || VariablePool::footprint(size) > pool.pool_size())
            return error::illegal_memory_size;
        return std::nullopt;
    }
    std::optional<std::uint32_t> take(GuestMemory& memory, std::uint32_t size) {
        return pool.allocate(memory, size);
    }
    void describe(threadman::StatusRecord& record, const GuestMemory& memory) const {
        record.put(40, pool.pool_size());
        record.put(44, pool.free_size(memory));
        record.put(48, line.waiting());
    }
};

// A thread's request waiting on a pipe, and where its results go.
struct PipeRequest {
    std::uint64_t ticket = 0;
    bool receive = false;
    std::uint32_t buffer = 0;          // a receive's guest buffer
    std::uint32_t result_address = 0;  // the byte count
};

struct MsgPipe {
    std::string name;
    std::uint32_t attr = 0;
    std::int32_t block = -1;  // -1: no buffer
    MessagePipe pipe;
    std::deque<std::int32_t> waiters;
    std::map<std::int32_t, PipeRequest> requests;  // by thread
};

// The run's pools and pipes, by uid.
struct PoolTables : RunPart {
    std::map<std::int32_t, Fpl> fpls;
    std::map<std::int32_t, Vpl> vpls;
    std::map<std::int32_t, MsgPipe> msg_pipes;
    // The thread whose request is being queued: it is not waiting yet, but its request stands.
    std::int32_t joining = 0;

    template <typename Pool>
    std::map<std::int32_t, Pool>& table() {
        if constexpr (std::is_same_v<Pool, Fpl>)
            return fpls;
        else
            return vpls;
    }
};

template <typename Map>
typename Map::mapped_type* find(Map& records, std::int32_t uid) {
    const auto it = records.find(uid);
    return it != records.end() ? &it->second : nullptr;
}

// The partition a pool or a pipe is made in: 2 and 6 (and 5) are the user's; 1, 3, 4, 8 and 9
// the kernel's; every other number is none.
std::optional<std::uint32_t> refuse_partition(std::int32_t partition) {
    switch (partition) {
    case 2:
    case 5:
    case 6: return std::nullopt;
    case 1:
    case 3:
    case 4:
    case 8:
    case 9: return error::kernel_partition;
    default: return error::illegal_partition;
    }
}

void store_if(GuestMemory& memory, std::uint32_t address, std::uint32_t value) {
    if (address != 0) memory.store32(address, value);
}
// A word left out, or at a low address that is not mapped, receives nothing.
void store_if(Word word, std::uint32_t value) {
    if (word.mapped()) word.store(value);
}

std::optional<std::uint64_t> timeout_of(Word timeout) {
    if (!timeout.mapped()) return std::nullopt;
    return timeout.load();
}

// Whether a pointer argument is one the kernel refuses as an illegal address: in kernel space, or
// running into it. A low pointer that is merely unmapped is no such address; the call goes on.
template <typename... Pointers>
bool in_kernel_space(const Pointers&... pointers) {
    return (pointers.kernel_space() || ...);
}

// A pipe answers a time-out of up to kPipeInstantTimeoutUs as one of 0.
std::optional<std::uint64_t> pipe_timeout_of(Word address) {
    const std::optional<std::uint64_t> timeout = timeout_of(address);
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

// Whether a thread's request on the record `object` outlived its wait: the thread was released,
// terminated or deleted. Such a request is dropped before the record is next looked at.
bool left_wait(Kernel& k, const PoolTables& tables, std::int32_t thread, std::int32_t object) {
    return thread != tables.joining && waiting_on(k, thread, object) == nullptr;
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
// A served waiter's time-out word receives the time that was left.
template <typename Map, typename Generation, typename Served, typename Withdraw>
void wait_for_record(Kernel& k, PoolTables& tables, AllegrexContext& context, Map& table,
                     std::int32_t uid, const std::optional<std::uint64_t>& timeout,
                     Word timeout_word, std::uint64_t generation, Generation generation_of,
                     Served served, Withdraw withdraw) {
    const std::int32_t caller = k.current_uid();
    const std::uint64_t deadline = k.now_us() + timeout.value_or(0);
    tables.joining = caller;
    k.wait_host(context, timeout,
                [&k, &table, uid, timeout_word, deadline, generation, generation_of, served,
                 withdraw](bool timed_out) -> std::optional<std::uint32_t> {
                    auto* record = find(table, uid);
                    if (record == nullptr) return error::deleted;
                    if (generation_of(*record) != generation) return error::cancelled;
                    if (served(*record)) {
                        const std::uint64_t now = k.now_us();
                        store_if(timeout_word,
                                 static_cast<std::uint32_t>(deadline > now ? deadline - now : 0));
                        return 0u;
                    }
                    if (!timed_out) return std::nullopt;
                    withdraw(*record);
                    store_if(timeout_word, 0);
                    return kernel_error::wait_timeout;
                });
    Thread* thread = k.find_thread(caller);
    auto* record = find(table, uid);
    if (caller != 0 && thread != nullptr && record != nullptr &&
        thread->status == ThreadStatus::waiting && thread->wait.kind == WaitKind::host) {
        thread->wait.object = uid;
        if (timeout_word.mapped()) thread->wait.timeout_address = timeout_word.address();
        std::erase_if(record->waiters, [&k, uid](std::int32_t waiter) {
            return waiting_on(k, waiter, uid) == nullptr;
        });
        record->waiters.push_back(caller);
    }
    tables.joining = 0;
}

// --- the pools' shared bodies --------------------------------------------------------------

// Drops the requests of threads that left their wait without taking them back.
template <typename Pool>
void prune(Kernel& k, const PoolTables& tables, Pool& pool, std::int32_t uid) {
    std::erase_if(pool.line.requests, [&](const PoolRequest& request) {
        return left_wait(k, tables, request.thread, uid);
    });
}

// Hands what is free to the line from its head, inside the call that freed it: each request that
// fits gets its block and its thread is ready with 0 (and its time that was left) before the call
// returns; the first that does not fit holds up those behind it.
template <typename Pool>
void serve_line(Kernel& k, PoolTables& tables, GuestMemory& memory, Pool& pool, std::int32_t uid) {
    prune(k, tables, pool, uid);
    while (!pool.line.requests.empty()) {
        const PoolRequest request = pool.line.requests.front();
        Thread* thread = waiting_on(k, request.thread, uid);
        if (thread == nullptr) return;
        const auto address = pool.take(memory, request.size);
        if (!address) return;
        pool.line.requests.pop_front();
        std::erase(pool.waiters, request.thread);
        store_if(Word(memory, request.result), *address);
        thread->wait.poll = nullptr;
        k.wake(*thread, 0);
    }
}

template <typename Pool>
std::uint32_t delete_pool(PoolTables& tables, Kernel& k, std::int32_t uid) {
    auto& table = tables.table<Pool>();
    Pool* pool = find(table, uid);
    if (pool == nullptr) return Pool::kUnknown;
    k.free_block(pool->block);
    std::deque<std::int32_t> waiters = std::move(pool->waiters);
    table.erase(uid);
    end_waits(k, std::move(waiters), uid, error::deleted);
    return 0;
}

// The pool, pruned, that a request of `size` may be put to; or the answer that refuses it.
template <typename Pool>
Pool* pool_for_request(PoolTables& tables, Kernel& k, std::int32_t uid, std::uint32_t size,
                       std::uint32_t& refused) {
    Pool* pool = find(tables.table<Pool>(), uid);
    if (pool == nullptr) {
        refused = Pool::kUnknown;
        return nullptr;
    }
    if (const auto answer = pool->refuse(size)) {
        refused = *answer;
        return nullptr;
    }
    prune(k, tables, *pool, uid);
    return pool;
}

template <typename Pool>
void allocate(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
              std::int32_t uid, std::uint32_t size, Word result, Word timeout_word) {
    if (in_kernel_space(result, timeout_word)) return k.finish(context, threadman::kIllegalAddress);
    std::uint32_t refused = 0;
    Pool* pool = pool_for_request<Pool>(tables, k, uid, size, refused);
    if (pool == nullptr) return k.finish(context, refused);
    // A newcomer that would stand at the head of the line is served at once when it fits; one
    // behind others waits, even when it would fit.
    const Thread* caller = k.find_thread(k.current_uid());
    const std::uint32_t priority = caller != nullptr ? caller->priority : 0;
    if (pool->line.position(size, priority) == 0) {
        if (const auto address = pool->take(memory, size)) {
            store_if(result, *address);
            if (!Pool::kAllocateTrace.empty() && trace_sync()) {
                log_sync(k, "[kernel] " + std::string(Pool::kAllocateTrace) + " " +
                                std::to_string(uid) + " -> " + hex32(*address));
            }
            return k.finish(context, 0);
        }
    }
    const std::optional<std::uint64_t> timeout = timeout_of(timeout_word);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    const std::uint64_t ticket =
        pool->line.enqueue(PoolRequest{0, k.current_uid(), size, priority, result.address()});
    if (!Pool::kAllocateTrace.empty() && trace_sync())
        log_sync(k, "[kernel] " + std::string(Pool::kAllocateTrace) + " " + std::to_string(uid) +
                        " waits");
    wait_for_record(
        k, tables, context, tables.table<Pool>(), uid, timeout, timeout_word, pool->line.cancels,
        [](const Pool& pool) { return pool.line.cancels; },
        [&k, &tables, &memory, uid, size, result, ticket](Pool& pool) {
            prune(k, tables, pool, uid);
            if (!pool.line.first(ticket)) return false;
            const auto address = pool.take(memory, size);
            if (!address) return false;
            pool.line.leave(ticket);
            store_if(result, *address);
            return true;
        },
        [ticket](Pool& pool) { pool.line.leave(ticket); });
}

template <typename Pool>
std::uint32_t try_allocate(PoolTables& tables, Kernel& k, GuestMemory& memory, std::int32_t uid,
                           std::uint32_t size, Word result) {
    if (in_kernel_space(result)) return threadman::kIllegalAddress;
    std::uint32_t refused = 0;
    Pool* pool = pool_for_request<Pool>(tables, k, uid, size, refused);
    if (pool == nullptr) return refused;
    // Not held back by waiting threads: what fits now is taken.
    const auto address = pool->take(memory, size);
    if (!address) return kernel_error::no_memory;
    store_if(result, *address);
    return 0;
}

template <typename Pool>
std::uint32_t cancel_pool(PoolTables& tables, Kernel& k, std::int32_t uid, Word count) {
    if (in_kernel_space(count)) return threadman::kIllegalAddress;
    Pool* pool = find(tables.table<Pool>(), uid);
    if (pool == nullptr) return Pool::kUnknown;
    prune(k, tables, *pool, uid);
    store_if(count, pool->line.cancel());
    end_waits(k, std::move(pool->waiters), uid, error::cancelled);
    pool->waiters.clear();
    return 0;
}

template <typename Pool>
std::uint32_t refer_pool(PoolTables& tables, Kernel& k, GuestMemory& memory, std::int32_t uid,
                         Word status) {
    if (reaches_kernel_space(status.address(), Pool::kRecordSize))
        return threadman::kIllegalAddress;
    Pool* pool = find(tables.table<Pool>(), uid);
    if (pool == nullptr) return Pool::kUnknown;
    // A record at a low address that is not mapped receives nothing.
    if (!status.mapped()) return 0;
    prune(k, tables, *pool, uid);
    threadman::StatusRecord record(Pool::kRecordSize, pool->name);
    record.put(36, pool->attr);
    pool->describe(record, memory);
    return record.write(status);
}

// --- variable-size pools -------------------------------------------------------------------

std::uint32_t sceKernelCreateVpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                 GuestPtr<char> name, std::int32_t partition,
                                 std::uint32_t attributes, std::uint32_t size,
                                 GuestPtr<std::uint32_t> option) {
    if (name.null()) return error::no_name;
    std::optional<std::string> text = threadman::read_name(name);
    if (!text || option.kernel_space()) return threadman::kIllegalAddress;
    if (const auto refused = refuse_partition(partition)) return *refused;
    if ((attributes & ~kVplAttributes) != 0) return error::illegal_attributes;
    if (size == 0) return error::illegal_memory_size;
    const int block = k.allocate_block("vpl:" + *text, (attributes & kFromTop) != 0 ? 1 : 0,
                                       VariablePool::block_bytes(size), 0);
    if (block < 0) return kernel_error::no_memory;
    const std::uint32_t base = k.find_block(block)->address;
    const std::int32_t uid = k.allocate_uid();
    if (trace_sync()) {
        log_sync(k, "[kernel] vpl " + *text + " size=" + hex32(size) + " at " + hex32(base) +
                        " uid=" + std::to_string(uid));
    }
    tables.vpls[uid] = Vpl{std::move(*text),
                           attributes,
                           block,
                           VariablePool(memory, base, size),
                           WaitLine{Vpl::order_of(attributes), {}, 1, 0},
                           {}};
    return static_cast<std::uint32_t>(uid);
}

constexpr auto sceKernelDeleteVpl = &delete_pool<Vpl>;

void sceKernelAllocateVpl(PoolTables& tables, Kernel& k, AllegrexContext& context,
                          GuestMemory& memory, std::int32_t uid, std::uint32_t size, Word result,
                          Word timeout) {
    allocate<Vpl>(tables, k, context, memory, uid, size, result, timeout);
}

std::uint32_t sceKernelTryAllocateVpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                      std::int32_t uid, std::uint32_t size, Word result) {
    return try_allocate<Vpl>(tables, k, memory, uid, size, result);
}

// `address` is a block the pool handed out, given back as a number.
std::uint32_t sceKernelFreeVpl(PoolTables& tables, Kernel& k, GuestMemory& memory, std::int32_t uid,
                               std::uint32_t address) {
    // The address is looked at before the pool; one that is no block in use of it is unknown.
    if (reaches_kernel_space(address, 1)) return threadman::kIllegalAddress;
    Vpl* vpl = find(tables.vpls, uid);
    if (vpl == nullptr) return error::unknown_vpl;
    if (!vpl->pool.free(memory, address)) return kernel_error::unknown_block;
    serve_line(k, tables, memory, *vpl, uid);
    return 0;
}

std::uint32_t sceKernelCancelVpl(PoolTables& tables, Kernel& k, std::int32_t uid, Word count) {
    return cancel_pool<Vpl>(tables, k, uid, count);
}

constexpr auto sceKernelReferVplStatus = &refer_pool<Vpl>;

// --- fixed-size pools ----------------------------------------------------------------------

std::uint32_t sceKernelCreateFpl(PoolTables& tables, Kernel& k, GuestPtr<char> name,
                                 std::int32_t partition, std::uint32_t attributes,
                                 std::uint32_t block_size, std::uint32_t count,
                                 GuestPtr<FplOption> option) {
    if (name.null()) return error::no_name_or_memory;
    std::optional<std::string> name_text = threadman::read_name(name);
    if (!name_text) return threadman::kIllegalAddress;
    std::string text = std::move(*name_text);
    if (option.kernel_space()) return threadman::kIllegalAddress;
    // An option record in no memory at all is as good as none.
    const std::uint32_t alignment = option.mapped() ? option.load().alignment : 0;
    if (trace_sync()) {
        log_sync(k, "[kernel] CreateFpl \"" + text + "\" partition=" + std::to_string(partition) +
                        " attr=" + hex32(attributes) + " block=" + hex32(block_size) +
                        " count=" + std::to_string(count) + " option=" + hex32(option.address()) +
                        " align=" + std::to_string(alignment));
    }
    if (const auto refused = refuse_partition(partition)) return *refused;
    if ((attributes & ~kFplAttributes) != 0) return error::illegal_attributes;
    if (block_size == 0 || count == 0 ||
        std::uint64_t{block_size} * std::uint64_t{count} >= kFplSizeLimit)
        return error::illegal_memory_size;
    const auto layout = kernel_pools::fixed_pool_layout(block_size, count, alignment);
    if (!layout) return kernel_error::illegal_size;
    const bool top = (attributes & kFromTop) != 0;
    const bool aligned = layout->alignment >= 5;
    const std::uint32_t type = aligned ? (top ? 4 : 3) : (top ? 1 : 0);
    const int block =
        k.allocate_block("fpl:" + text, type, layout->total_size, aligned ? layout->alignment : 0);
    if (block < 0) return kernel_error::no_memory;
    const std::uint32_t address = k.find_block(block)->address;
    const std::int32_t uid = k.allocate_uid();
    if (trace_sync()) {
        log_sync(k, "[kernel] fpl " + text + " uid=" + std::to_string(uid) + " at " +
                        hex32(address) + " bytes=" + hex32(layout->total_size));
    }
    tables.fpls[uid] = Fpl{std::move(text),
                           attributes,
                           block,
                           FixedPool(address, block_size, count, *layout),
                           WaitLine{Fpl::order_of(attributes), {}, 1, 0},
                           {}};
    return static_cast<std::uint32_t>(uid);
}

constexpr auto sceKernelDeleteFpl = &delete_pool<Fpl>;

void sceKernelAllocateFpl(PoolTables& tables, Kernel& k, AllegrexContext& context,
                          GuestMemory& memory, std::int32_t uid, Word result, Word timeout) {
    allocate<Fpl>(tables, k, context, memory, uid, 0, result, timeout);
}

std::uint32_t sceKernelTryAllocateFpl(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                      std::int32_t uid, Word result) {
    return try_allocate<Fpl>(tables, k, memory, uid, 0, result);
}

// `address` is a block the pool handed out, given back as a number.
std::uint32_t sceKernelFreeFpl(PoolTables& tables, Kernel& k, GuestMemory& memory, std::int32_t uid,
                               std::uint32_t address) {
    // As for a variable-size pool: an address in kernel space first; any other that is no block
    // in use of this pool, mapped or not, is an unknown block.
    if (reaches_kernel_space(address, 1)) return threadman::kIllegalAddress;
    Fpl* fpl = find(tables.fpls, uid);
    if (fpl == nullptr) return error::unknown_fpl;
    if (!fpl->pool.free(address)) return kernel_error::unknown_block;
    serve_line(k, tables, memory, *fpl, uid);
    return 0;
}

std::uint32_t sceKernelCancelFpl(PoolTables& tables, Kernel& k, std::int32_t uid, Word count) {
    return cancel_pool<Fpl>(tables, k, uid, count);
}

constexpr auto sceKernelReferFplStatus = &refer_pool<Fpl>;

// --- message pipes -------------------------------------------------------------------------

namespace pipe_error {
constexpr std::uint32_t illegal_mode = 0x80020195;
constexpr std::uint32_t too_large = 0x800201BC;
}  // namespace pipe_error

// Receivers wait by priority with this; senders with kPriorityWaiters.
constexpr std::uint32_t kPipePriorityReceivers = 0x1000;
constexpr std::uint32_t kPipeRecordSize = 56;

std::uint32_t sceKernelCreateMsgPipe(PoolTables& tables, Kernel& k, GuestPtr<char> name,
                                     std::int32_t partition, std::uint32_t attributes,
                                     std::uint32_t size) {
    if (name.null()) return error::no_name_or_memory;
    std::optional<std::string> text = threadman::read_name(name);
    if (!text) return threadman::kIllegalAddress;
    if (const auto refused = refuse_partition(partition)) return *refused;
    if ((attributes & ~kPipeAttributes) != 0) return error::illegal_attributes;
    int block = -1;
    if (size != 0) {
        block = k.allocate_block("MsgPipe", (attributes & kFromTop) != 0 ? 1 : 0, size, 0);
        if (block < 0) return kernel_error::no_memory;
    }
    if (trace_sync()) {
        log_sync(k, "[kernel] CreateMsgPipe \"" + *text + "\" size=" + std::to_string(size) +
                        " attr=" + hex32(attributes));
    }
    const std::int32_t uid = k.allocate_uid();
    const kernel_pipes::PipeOrder order{(attributes & kPipePriorityReceivers) != 0,
                                        (attributes & kPriorityWaiters) != 0};
    tables.msg_pipes[uid] =
        MsgPipe{std::move(*text), attributes, block, MessagePipe(size, order), {}, {}};
    return static_cast<std::uint32_t>(uid);
}

void write_bytes(GuestMemory& memory, std::uint32_t address,
                 const std::vector<std::uint8_t>& data) {
    if (!data.empty()) memory.copy_in(address, data);
}

// Drops the requests of threads that left their wait without taking them back.
void prune(Kernel& k, const PoolTables& tables, MsgPipe& pipe, std::int32_t uid) {
    for (auto it = pipe.requests.begin(); it != pipe.requests.end();) {
        if (!left_wait(k, tables, it->first, uid)) {
            ++it;
            continue;
        }
        pipe.pipe.take(it->second.ticket);
        it = pipe.requests.erase(it);
    }
}

// Takes a thread's request out of the pipe and hands it what it moved: the byte count, and a
// receive's bytes, which have left the pipe.
void settle(GuestMemory& memory, MsgPipe& pipe, std::int32_t thread) {
    const auto it = pipe.requests.find(thread);
    if (it == pipe.requests.end()) return;
    const PipeRequest request = it->second;
    pipe.requests.erase(it);
    const MessagePipe::Request taken = pipe.pipe.take(request.ticket);
    if (request.receive) write_bytes(memory, request.buffer, taken.data);
    store_if(memory, request.result_address, taken.moved);
}

// Ends every wait on the pipe with `result`: each waiter first gets what it had moved.
void end_pipe_waits(Kernel& k, PoolTables& tables, GuestMemory& memory, MsgPipe& pipe,
                    std::int32_t uid, std::uint32_t result) {
    prune(k, tables, pipe, uid);
    for (const std::int32_t waiter : pipe.waiters) settle(memory, pipe, waiter);
    std::deque<std::int32_t> waiters = std::move(pipe.waiters);
    pipe.waiters.clear();
    end_waits(k, std::move(waiters), uid, result);
}

std::uint32_t sceKernelDeleteMsgPipe(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                     std::int32_t uid) {
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    if (pipe->block >= 0) k.free_block(pipe->block);
    end_pipe_waits(k, tables, memory, *pipe, uid, error::deleted);
    tables.msg_pipes.erase(uid);
    return 0;
}

// The guest's message as bytes; nothing when its range is not mapped.
std::optional<std::vector<std::uint8_t>> message_bytes(const GuestMemory& memory,
                                                       std::uint32_t address, std::uint32_t size) {
    if (size == 0) return std::vector<std::uint8_t>{};
    if (!memory.contains(address, size)) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    memory.copy_out(address, data);
    return data;
}

std::uint64_t pipe_generation(const MsgPipe& pipe) { return pipe.pipe.cancel_generation(); }

// The six arguments of a transfer (a0-a3, t0, t1): the pipe, the buffer, its size, the wait
// mode (0: all of it, 1: as much as there is), where the count goes and the timeout.
struct PipeTransfer {
    std::int32_t uid;
    GuestPtr<std::uint8_t> buffer;
    std::uint32_t size;
    std::uint32_t wait_mode;
    Word result;
    Word timeout;
};

// The checks every transfer makes before a byte moves, in the console's order, after the
// binder's of the count and time-out words; none of them writes the count or the time-out.
std::optional<std::uint32_t> refuse_transfer(const GuestMemory& memory, const MsgPipe* pipe,
                                             const PipeTransfer& call) {
    if (pipe == nullptr) return error::unknown_pipe;
    if ((call.size & 0x80000000u) != 0) return threadman::kIllegalAddress;
    if (call.wait_mode > 1) return pipe_error::illegal_mode;
    const std::uint32_t capacity = pipe->pipe.capacity();
    if (capacity != 0 && call.size > capacity) return pipe_error::too_large;
    if (call.size != 0 && !memory.contains(call.buffer.address(), call.size))
        return threadman::kIllegalAddress;
    return std::nullopt;
}

void transfer(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
              const PipeTransfer& call, bool receive, bool waiting) {
    const std::int32_t uid = call.uid;
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (const auto refused = refuse_transfer(memory, pipe, call))
        return k.finish(context, *refused);
    prune(k, tables, *pipe, uid);
    const bool wait_all = call.wait_mode == 0;
    if (!waiting) {
        std::optional<std::uint32_t> moved;
        if (receive) {
            if (const auto data = pipe->pipe.try_receive(call.size, wait_all)) {
                write_bytes(memory, call.buffer.address(), *data);
                moved = static_cast<std::uint32_t>(data->size());
            }
        } else {
            moved = pipe->pipe.try_send(*message_bytes(memory, call.buffer.address(), call.size),
                                        wait_all);
        }
        // Moving what it can, a refused transfer still says it moved nothing.
        if (!moved && !wait_all) store_if(call.result, 0);
        if (!moved) return k.finish(context, receive ? error::pipe_empty : error::pipe_full);
        store_if(call.result, *moved);
        // The waiters this transfer served wake inside it.
        k.answer_host_waits(pipe->waiters, uid);
        return k.finish(context, 0);
    }
    const std::optional<std::uint64_t> timeout = pipe_timeout_of(call.timeout);
    if (!may_wait(k, timeout)) return k.finish(context, kernel_error::cannot_wait);
    const std::int32_t caller = k.current_uid();
    if (pipe->requests.contains(caller)) settle(memory, *pipe, caller);
    const std::uint32_t priority = k.current_thread() != nullptr ? k.current_thread()->priority : 0;
    const std::uint64_t ticket =
        receive ? pipe->pipe.receive(call.size, wait_all, priority)
                : pipe->pipe.send(*message_bytes(memory, call.buffer.address(), call.size),
                                  wait_all, priority);
    pipe->requests[caller] =
        PipeRequest{ticket, receive, call.buffer.address(), call.result.address()};
    // The waiters this request served wake inside the call, before the caller waits or ends.
    tables.joining = caller;
    k.answer_host_waits(pipe->waiters, uid);
    tables.joining = 0;
    const auto collect = [&memory, caller](MsgPipe& pipe) { settle(memory, pipe, caller); };
    wait_for_record(
        k, tables, context, tables.msg_pipes, uid, timeout, call.timeout,
        pipe->pipe.cancel_generation(), pipe_generation,
        [&k, &tables, &memory, uid, ticket, caller](MsgPipe& pipe) {
            prune(k, tables, pipe, uid);
            if (!pipe.pipe.done(ticket)) return false;
            settle(memory, pipe, caller);
            return true;
        },
        collect);
}

// A transfer of the pipe functions, taken whole from their six arguments. The count word and a
// waiting form's time-out word are refused first when they lie outside guest memory; the
// non-waiting forms have no time-out argument, so theirs is never looked at.
template <bool Receive, bool Waiting>
void pipe_transfer(PoolTables& tables, Kernel& k, AllegrexContext& context, GuestMemory& memory,
                   std::int32_t uid, GuestPtr<std::uint8_t> buffer, std::uint32_t size,
                   std::uint32_t wait_mode, CheckedPtr<std::uint32_t> result,
                   std::conditional_t<Waiting, CheckedPtr<std::uint32_t>, Word> timeout) {
    transfer(tables, k, context, memory,
             PipeTransfer{uid, buffer, size, wait_mode, result, timeout}, Receive, Waiting);
}
constexpr auto sceKernelSendMsgPipe = &pipe_transfer<false, true>;
constexpr auto sceKernelTrySendMsgPipe = &pipe_transfer<false, false>;
constexpr auto sceKernelReceiveMsgPipe = &pipe_transfer<true, true>;
constexpr auto sceKernelTryReceiveMsgPipe = &pipe_transfer<true, false>;

std::uint32_t sceKernelCancelMsgPipe(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                     std::int32_t uid, CheckedPtr<std::uint32_t> senders_word,
                                     CheckedPtr<std::uint32_t> receivers_word) {
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    log_once("mpp-cancel", "[kernel] sceKernelCancelMsgPipe (UNVERIFIED: no game traced yet)");
    prune(k, tables, *pipe, uid);
    const std::uint32_t senders = pipe->pipe.waiting_senders();
    const std::uint32_t receivers = pipe->pipe.waiting_receivers();
    end_pipe_waits(k, tables, memory, *pipe, uid, error::cancelled);
    pipe->pipe.cancel();
    pipe->pipe.clear();
    store_if(senders_word, senders);
    store_if(receivers_word, receivers);
    return 0;
}

std::uint32_t sceKernelReferMsgPipeStatus(PoolTables& tables, Kernel& k, GuestMemory& memory,
                                          std::int32_t uid, Word status) {
    MsgPipe* pipe = find(tables.msg_pipes, uid);
    if (pipe == nullptr) return error::unknown_pipe;
    log_once("mpp-refer", "[kernel] sceKernelReferMsgPipeStatus (UNVERIFIED: no game traced yet)");
    prune(k, tables, *pipe, uid);
    const MessagePipe& p = pipe->pipe;
    threadman::StatusRecord record(kPipeRecordSize, pipe->name);
    record.put(36, pipe->attr);
    record.put(40, p.capacity());
    record.put(44, p.free_space());
    record.put(48, p.waiting_senders());
    record.put(52, p.waiting_receivers());
    return record.write(status);
}

}  // namespace

namespace threadman {

void register_vpls(HleRegistrar& r) {
    r.add<&sceKernelCreateVpl>(kThreads, "sceKernelCreateVpl");
    r.add<sceKernelDeleteVpl>(kThreads, "sceKernelDeleteVpl");
    r.add<&sceKernelAllocateVpl>(kThreads, "sceKernelAllocateVpl");
    r.add<&sceKernelAllocateVpl>(kThreads, "sceKernelAllocateVplCB");
    r.add<&sceKernelTryAllocateVpl>(kThreads, "sceKernelTryAllocateVpl");
    r.add<&sceKernelFreeVpl>(kThreads, "sceKernelFreeVpl");
    r.add<&sceKernelCancelVpl>(kThreads, "sceKernelCancelVpl");
    r.add<sceKernelReferVplStatus>(kThreads, "sceKernelReferVplStatus");
}

void register_fpls(HleRegistrar& r) {
    r.add<&sceKernelCreateFpl>(kThreads, "sceKernelCreateFpl");
    r.add<sceKernelDeleteFpl>(kThreads, "sceKernelDeleteFpl");
    r.add<&sceKernelAllocateFpl>(kThreads, "sceKernelAllocateFpl");
    r.add<&sceKernelAllocateFpl>(kThreads, "sceKernelAllocateFplCB");
    r.add<&sceKernelTryAllocateFpl>(kThreads, "sceKernelTryAllocateFpl");
    r.add<&sceKernelFreeFpl>(kThreads, "sceKernelFreeFpl");
    r.add<&sceKernelCancelFpl>(kThreads, "sceKernelCancelFpl");
    r.add<sceKernelReferFplStatus>(kThreads, "sceKernelReferFplStatus");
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
