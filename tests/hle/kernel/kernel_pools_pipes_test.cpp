// Fixed-size pool bookkeeping and message-pipe queueing as plain state: the edge cases one by
// one, then random sends, receives, withdraws and cancels checked against a model of the byte
// stream after every step.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "hle/kernel/kernel_pipes.h"
#include "hle/kernel/kernel_pools.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using kernel_pipes::MessagePipe;
using kernel_pools::fixed_pool_layout;
using kernel_pools::FixedPool;
using kernel_pools::LineOrder;
using kernel_pools::PoolRequest;
using kernel_pools::VariablePool;
using kernel_pools::WaitLine;
using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t n, std::uint8_t first = 0) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(FixedPoolLayout, RoundsTheStrideAndRefusesWhatCannotBeLaidOut) {
    struct Case {
        std::uint32_t block_size, count, alignment;
        std::optional<std::array<std::uint32_t, 3>> layout;
    };
    const Case cases[] = {
        {5, 3, 0, std::array<std::uint32_t, 3>{4, 8, 24}},
        {16, 4, 16, std::array<std::uint32_t, 3>{16, 16, 64}},
        {17, 2, 32, std::array<std::uint32_t, 3>{32, 32, 64}},
        {16, 4, 3, std::nullopt},             // no power of two
        {0x10000, 0x10000, 4, std::nullopt},  // 2^32 bytes
        {0xFFFFFFFF, 1, 8, std::nullopt},     // the stride alone passes 32 bits
        {4, 0, 4, std::nullopt},
        {0, 4, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto layout = fixed_pool_layout(c.block_size, c.count, c.alignment);
        ASSERT_EQ(layout.has_value(), c.layout.has_value()) << c.block_size << " " << c.count;
        if (!layout) continue;
        EXPECT_EQ(layout->alignment, (*c.layout)[0]);
        EXPECT_EQ(layout->stride, (*c.layout)[1]);
        EXPECT_EQ(layout->total_size, (*c.layout)[2]);
    }
}

TEST(FixedPool, AllocatesLowestFirstAndRefusesFreesThatNameNoBlockInUse) {
    constexpr std::uint32_t a = 0x08900000;
    FixedPool pool(a, 5, 3, *fixed_pool_layout(5, 3, 0));
    EXPECT_EQ(pool.allocate(), a);
    EXPECT_EQ(pool.allocate(), a + 8);
    EXPECT_EQ(pool.allocate(), a + 16);
    EXPECT_EQ(pool.allocate(), std::nullopt);
    EXPECT_EQ(pool.free_count(), 0u);
    EXPECT_TRUE(pool.free(a + 8));
    EXPECT_EQ(pool.allocate(), a + 8);

    for (const std::uint32_t refused : {a + 4, a + 24, a - 8, 0u})
        EXPECT_FALSE(pool.free(refused)) << refused;
    EXPECT_TRUE(pool.free(a + 16));
    EXPECT_FALSE(pool.free(a + 16));  // twice
    EXPECT_EQ(pool.free_count(), 1u);
    EXPECT_EQ(pool.count(), 3u);

    FixedPool empty;
    EXPECT_FALSE(empty.free(0));
    EXPECT_EQ(empty.allocate(), std::nullopt);
}

TEST(WaitLine, KeepsArrivalOrderAndCancelRaisesTheGeneration) {
    WaitLine line;
    const std::uint64_t first = line.enqueue(PoolRequest{});
    const std::uint64_t middle = line.enqueue(PoolRequest{});
    const std::uint64_t last = line.enqueue(PoolRequest{});
    EXPECT_LT(first, middle);
    EXPECT_TRUE(line.first(first));
    line.leave(middle);
    line.leave(middle);  // absent now: nothing changes
    EXPECT_FALSE(line.first(last));
    line.leave(first);
    EXPECT_TRUE(line.first(last));
    EXPECT_EQ(line.waiting(), 1u);

    line.enqueue(PoolRequest{});
    EXPECT_EQ(line.cancel(), 2u);
    EXPECT_EQ(line.waiting(), 0u);
    EXPECT_EQ(line.cancels, 1u);
    EXPECT_EQ(line.cancel(), 0u);
    EXPECT_EQ(line.cancels, 2u);
    EXPECT_GT(line.enqueue(PoolRequest{}), last);  // tickets are never used twice
}

// Ordered lines put a newcomer before the first request it comes before, and behind those it
// only equals; an arrival-ordered line always puts it last.
TEST(WaitLine, PlacesNewcomersByPriorityOrBySize) {
    struct Case {
        LineOrder order;
        std::uint32_t size;
        std::uint32_t priority;
        std::size_t position;
    };
    // Arriving: (0x800, priority 0x18), then (0x700, 0x17), then (0x700, 0x20).
    const Case cases[] = {
        {LineOrder::arrival, 0x10, 0x08, 3},  {LineOrder::priority, 0x10, 0x16, 0},
        {LineOrder::priority, 0x10, 0x17, 1}, {LineOrder::priority, 0x10, 0x19, 2},
        {LineOrder::priority, 0x10, 0x30, 3}, {LineOrder::size, 0x600, 0x30, 0},
        {LineOrder::size, 0x700, 0x08, 2},    {LineOrder::size, 0x900, 0x08, 3},
    };
    for (const Case& c : cases) {
        WaitLine line{c.order, {}, 1, 0};
        for (const auto& [size, priority] :
             {std::pair{0x800u, 0x18u}, std::pair{0x700u, 0x17u}, std::pair{0x700u, 0x20u}})
            line.enqueue(PoolRequest{0, 0, size, priority, 0});
        EXPECT_EQ(line.position(c.size, c.priority), c.position)
            << "order " << static_cast<int>(c.order) << " size " << c.size << " priority "
            << c.priority;
        const std::uint64_t ticket = line.enqueue(PoolRequest{0, 0, c.size, c.priority, 0});
        EXPECT_EQ(line.requests[c.position].ticket, ticket);
    }
}

// A pool of 0x100 at C: blocks are cut from the top, and freeing them in any order merges them
// back into the one free block the pool began with, the rover on the node before it.
TEST(VariablePool, CutsFromTheTopAndMergesFreedBlocksWithBothNeighbours) {
    quorvex::GuestMemory memory(32u << 20);
    constexpr std::uint32_t c = 0x08100000;
    const VariablePool pool(memory, c, 0x100);
    EXPECT_EQ(pool.pool_size(), 0xE0u);
    const auto a = pool.allocate(memory, 0x10);
    const auto b = pool.allocate(memory, 0x20);
    const auto d = pool.allocate(memory, 0x30);
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(*a, c + 0xE8);
    EXPECT_EQ(*b, *a - 0x28);
    EXPECT_EQ(*d, *b - 0x38);
    EXPECT_EQ(pool.free_size(memory), 0xE0u - 0x18 - 0x28 - 0x38);
    const struct {
        std::uint32_t address;
        bool freed;
    } frees[] = {
        {*b + 4, false},                  // inside a block
        {c + 0x10, false},                // the control block
        {c + 0x200, false},               // past the pool
        {*a, true},         {*a, false},  // twice
        {*d, true},         {*b, true},   // the middle one last: merged on both sides
    };
    for (const auto& f : frees) EXPECT_EQ(pool.free(memory, f.address), f.freed) << f.address;
    EXPECT_EQ(pool.free_size(memory), 0xE0u);
    EXPECT_EQ(memory.load32(c + 0xF8), c + 0x18);  // the sentinel's next: the one free block
    EXPECT_EQ(memory.load32(c + 0x18), c + 0xF8);
    EXPECT_EQ(memory.load32(c + 0x1C), 0xE0u / 8);
    EXPECT_EQ(memory.load32(c + 0x14), c + 0xF8);      // rover: the node before it
    EXPECT_EQ(pool.allocate(memory, 0xD8), c + 0x20);  // all of it
    EXPECT_EQ(memory.load32(c + 0xF8), c + 0xF8);  // nothing free: the sentinel points to itself
    EXPECT_EQ(pool.allocate(memory, 1), std::nullopt);
}

// A finished request's result, collected; nothing while it is unfinished.
std::optional<std::uint32_t> sent(MessagePipe& pipe, std::uint64_t ticket) {
    if (!pipe.done(ticket)) return std::nullopt;
    return pipe.take(ticket).moved;
}
std::optional<Bytes> received(MessagePipe& pipe, std::uint64_t ticket) {
    if (!pipe.done(ticket)) return std::nullopt;
    return pipe.take(ticket).data;
}
// Takes a request back, finished or not: the bytes it had moved.
std::uint32_t withdraw(MessagePipe& pipe, std::uint64_t ticket) { return pipe.take(ticket).moved; }

TEST(MessagePipe, EdgeCases) {
    {  // a wait-all send past the free space puts none of it in the buffer; a receive of all
       // of it takes it straight from the sender and completes at once
        MessagePipe pipe(16);
        const std::uint64_t send = pipe.send(counting(20), true);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(sent(pipe, send), std::nullopt);
        EXPECT_EQ(pipe.waiting_senders(), 1u);
        const std::uint64_t receive = pipe.receive(20, true);
        EXPECT_EQ(pipe.waiting_receivers(), 0u);
        EXPECT_EQ(received(pipe, receive), counting(20));
        EXPECT_EQ(sent(pipe, send), 20u);
        EXPECT_EQ(sent(pipe, send), std::nullopt);  // collected once
        EXPECT_EQ(pipe.available(), 0u);
    }
    {  // a partial send is done after what fits
        MessagePipe pipe(16);
        const std::uint64_t send = pipe.send(counting(20), false);
        EXPECT_EQ(pipe.waiting_senders(), 0u);
        EXPECT_EQ(sent(pipe, send), 16u);
        EXPECT_EQ(pipe.free_space(), 0u);
    }
    {  // capacity 0: bytes pass only towards a receiver already waiting
        MessagePipe pipe(0);
        EXPECT_EQ(pipe.try_send(counting(8), true), std::nullopt);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(pipe.waiting_senders(), 0u);
        const std::uint64_t receive = pipe.receive(8, true);
        EXPECT_EQ(pipe.try_send(counting(8), true), 8u);
        EXPECT_EQ(received(pipe, receive), counting(8));
        EXPECT_EQ(pipe.available(), 0u);
    }
    {  // zero bytes
        MessagePipe pipe(4);
        const std::uint64_t receive = pipe.receive(0, true);
        EXPECT_EQ(received(pipe, receive), Bytes{});
        EXPECT_EQ(pipe.try_receive(0, true), Bytes{});
        EXPECT_EQ(pipe.try_send({}, true), 0u);
    }
    {  // non-waiting receive: all or nothing with wait-all, what there is without
        MessagePipe pipe(16);
        EXPECT_EQ(pipe.try_send(counting(6), true), 6u);
        EXPECT_EQ(pipe.try_receive(10, true), std::nullopt);
        EXPECT_EQ(pipe.available(), 6u);
        EXPECT_EQ(pipe.try_receive(10, false), counting(6));
        EXPECT_EQ(pipe.try_receive(1, false), std::nullopt);
    }
    {  // a non-waiting send never overtakes a waiting one, though it would fit
        MessagePipe pipe(4);
        pipe.send(counting(8), true);
        EXPECT_EQ(pipe.try_send(counting(1), false), std::nullopt);
        EXPECT_EQ(pipe.available(), 0u);
    }
    {  // a withdrawn wait-all receive keeps the bytes it took: they have left the pipe
        MessagePipe pipe(16);
        EXPECT_EQ(pipe.try_send(counting(4), true), 4u);
        const std::uint64_t receive = pipe.receive(10, true);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(pipe.take(receive).data, counting(4));
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(pipe.try_send(counting(3, 100), true), 3u);
        EXPECT_EQ(pipe.try_receive(3, true), (Bytes{100, 101, 102}));
        EXPECT_EQ(withdraw(pipe, receive), 0u);  // names nothing any more
    }
    {  // a waiting sender's message goes to the receive straight, and its rest into the
       // buffer once it fits: buffer 0x100 holding 0x80, a 0x100-byte sender waiting
        MessagePipe pipe(0x100);
        EXPECT_EQ(pipe.try_send(counting(0x80), true), 0x80u);
        const std::uint64_t send = pipe.send(counting(0x100, 0x80), true);
        EXPECT_EQ(pipe.available(), 0x80u);
        EXPECT_EQ(pipe.try_receive(0x100, true)->size(), 0x100u);
        EXPECT_EQ(sent(pipe, send), 0x100u);
        EXPECT_EQ(pipe.available(), 0x80u);
    }
    {  // cancel drops a partial receive's bytes; a done send is still collected
        MessagePipe pipe(16);
        const std::uint64_t send = pipe.send(counting(10), true);
        const std::uint64_t first = pipe.receive(30, true);
        const std::uint64_t second = pipe.receive(5, true);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(pipe.cancel(), 2u);
        EXPECT_EQ(pipe.cancel_generation(), 1u);
        EXPECT_EQ(pipe.waiting_receivers(), 0u);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(received(pipe, first), std::nullopt);
        EXPECT_EQ(received(pipe, second), std::nullopt);
        EXPECT_EQ(sent(pipe, send), 10u);
    }
    {  // a wait-all receive larger than the capacity takes the bytes straight from the
       // sender; withdrawn part-way it keeps them, and the buffer's room is whole
        MessagePipe pipe(4);
        const std::uint64_t send = pipe.send(counting(10), true);
        const std::uint64_t receive = pipe.receive(12, true);
        EXPECT_EQ(sent(pipe, send), 10u);
        EXPECT_EQ(withdraw(pipe, receive), 10u);
        EXPECT_EQ(pipe.available(), 0u);
        EXPECT_EQ(pipe.free_space(), 4u);
        const std::uint64_t partial = pipe.send(counting(6), false);
        EXPECT_EQ(sent(pipe, partial), 4u);  // as much as fits
        EXPECT_EQ(pipe.try_send(counting(1), false), std::nullopt);
    }
}

// Receivers 0x33, 0x32, 0x32 and 0x31 line up, then four one-byte messages come: the line says
// who gets which. Senders the same way, into a full one-byte buffer emptied byte by byte.
TEST(MessagePipe, LinesByPriorityOrArrival) {
    const std::uint32_t priorities[] = {0x33, 0x32, 0x32, 0x31};
    struct Case {
        kernel_pipes::PipeOrder order;
        std::vector<std::size_t> receivers;  // which request gets message 0, 1, 2, 3
        std::vector<std::size_t> senders;    // whose byte comes out first, second, ...
    };
    const Case cases[] = {
        {{false, false}, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {{true, false}, {3, 1, 2, 0}, {0, 1, 2, 3}},
        {{false, true}, {0, 1, 2, 3}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        MessagePipe receiving(4, c.order);
        std::vector<std::uint64_t> tickets;
        for (const std::uint32_t p : priorities) tickets.push_back(receiving.receive(1, true, p));
        for (std::uint8_t n = 0; n < 4; ++n) {
            ASSERT_EQ(receiving.try_send({n}, true), 1u);
            EXPECT_EQ(received(receiving, tickets[c.receivers[n]]), Bytes{n});
        }
        MessagePipe sending(1, c.order);
        ASSERT_EQ(sending.try_send({0xFF}, true), 1u);
        for (std::size_t i = 0; i < 4; ++i)
            sending.send({static_cast<std::uint8_t>(i)}, true, priorities[i]);
        EXPECT_EQ(sending.try_receive(1, true), Bytes{0xFF});
        for (const std::size_t who : c.senders)
            EXPECT_EQ(sending.try_receive(1, true), Bytes{static_cast<std::uint8_t>(who)});
    }
}

// Random traffic on one pipe. Every byte sent is unique (its value counts up), so the bytes
// that come out, in the order the receives were issued, must rise strictly: nothing is
// duplicated, reordered or invented. Without a cancel every byte that left a sender comes out,
// and no result is larger than its request or short of it when it had to move everything.
class PipeModel {
public:
    explicit PipeModel(std::uint32_t capacity) : pipe(capacity), capacity(capacity) {}

    void send(std::uint32_t size, bool wait_all) {
        sends[pipe.send(next_bytes(size), wait_all)] = {size, wait_all};
    }
    void try_send(std::uint32_t size, bool wait_all) {
        const Bytes data = next_bytes(size);
        if (const auto n = pipe.try_send(data, wait_all)) {
            check_send_result(*n, size, wait_all);
            moved += *n;
        }
        // Unsent values are simply never seen: the stream may have gaps.
    }
    void receive(std::uint32_t size, bool wait_all) {
        const std::uint64_t ticket = pipe.receive(size, wait_all);
        receives[ticket] = {size, wait_all, order.size()};
        order.emplace_back();
    }
    void try_receive(std::uint32_t size, bool wait_all) {
        if (const auto data = pipe.try_receive(size, wait_all)) {
            check_receive_result(*data, size, wait_all);
            order.push_back(*data);
        }
    }
    void collect_all() {
        for (auto it = sends.begin(); it != sends.end();) {
            if (const auto n = sent(pipe, it->first)) {
                check_send_result(*n, it->second.size, it->second.wait_all);
                moved += *n;
                it = sends.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = receives.begin(); it != receives.end();) {
            if (const auto data = received(pipe, it->first)) {
                check_receive_result(*data, it->second.size, it->second.wait_all);
                order[it->second.slot] = *data;
                it = receives.erase(it);
            } else {
                ++it;
            }
        }
    }
    void withdraw_one(std::mt19937& random) {
        // Done requests are collected first: withdrawing a done receive would drop its bytes.
        collect_all();
        const bool send = !sends.empty() && (receives.empty() || random() % 2 == 0);
        if (send) {
            auto it = std::next(sends.begin(), random() % sends.size());
            moved += withdraw(pipe, it->first);
            sends.erase(it);
        } else if (!receives.empty()) {
            auto it = std::next(receives.begin(), random() % receives.size());
            order[it->second.slot] = pipe.take(it->first).data;  // its bytes leave with it
            receives.erase(it);
        }
    }
    void cancel() {
        // Done requests stay collectable through a cancel; what is left is all queued.
        collect_all();
        const std::uint32_t queued = pipe.waiting_senders() + pipe.waiting_receivers();
        EXPECT_EQ(queued, sends.size() + receives.size());
        const std::uint64_t generation = pipe.cancel_generation();
        const std::uint32_t buffered = pipe.available();
        EXPECT_EQ(pipe.cancel(), queued);
        EXPECT_EQ(pipe.cancel_generation(), generation + 1);
        EXPECT_EQ(pipe.waiting_senders() + pipe.waiting_receivers(), 0u);
        // Cancelled requests are gone: nothing to collect, and withdrawing one gives nothing
        // back to the buffer.
        for (const auto& [ticket, info] : sends) EXPECT_EQ(sent(pipe, ticket), std::nullopt);
        for (const auto& [ticket, info] : receives) {
            EXPECT_EQ(received(pipe, ticket), std::nullopt);
            EXPECT_EQ(withdraw(pipe, ticket), 0u);
        }
        EXPECT_EQ(pipe.available(), buffered);
        cancelled = true;
        sends.clear();
        receives.clear();
    }

    void check_invariants() const {
        EXPECT_LE(pipe.waiting_senders(), sends.size());
        EXPECT_LE(pipe.waiting_receivers(), receives.size());
        if (pipe.available() <= capacity)
            EXPECT_EQ(pipe.free_space(), capacity - pipe.available());
        else
            EXPECT_EQ(pipe.free_space(), 0u);
    }

    // Withdraws what is left, drains the buffer, and checks the stream.
    void finish() {
        collect_all();
        while (!sends.empty() || !receives.empty()) {
            std::mt19937 fixed(1);
            withdraw_one(fixed);
        }
        if (const auto rest = pipe.try_receive(pipe.available(), true)) order.push_back(*rest);
        EXPECT_EQ(pipe.available(), 0u);
        Bytes stream;
        for (const Bytes& piece : order) stream.insert(stream.end(), piece.begin(), piece.end());
        for (std::size_t i = 1; i < stream.size(); ++i)
            ASSERT_LT(stream[i - 1], stream[i]) << "at " << i;
        // A cancel drops partial receives and forgets how far partial sends had got.
        if (!cancelled) {
            EXPECT_EQ(stream.size(), moved);
        }
    }

    bool room_for(std::uint32_t size) const { return next_value + size < 256; }

private:
    struct SendInfo {
        std::uint32_t size = 0;
        bool wait_all = false;
    };
    struct ReceiveInfo {
        std::uint32_t size = 0;
        bool wait_all = false;
        std::size_t slot = 0;
    };

    Bytes next_bytes(std::uint32_t size) {
        Bytes bytes = counting(size, static_cast<std::uint8_t>(next_value));
        next_value += size;
        return bytes;
    }
    static void check_send_result(std::uint32_t n, std::uint32_t size, bool wait_all) {
        EXPECT_LE(n, size);
        if (wait_all) {
            EXPECT_EQ(n, size);
        }
        if (size != 0) {
            EXPECT_GT(n, 0u);
        }
    }
    static void check_receive_result(const Bytes& data, std::uint32_t size, bool wait_all) {
        EXPECT_LE(data.size(), size);
        if (wait_all) {
            EXPECT_EQ(data.size(), size);
        }
        if (size != 0) {
            EXPECT_FALSE(data.empty());
        }
    }

    MessagePipe pipe;
    std::uint32_t capacity;
    std::uint32_t next_value = 0;
    std::uint64_t moved = 0;  // bytes that left senders, as their results tell
    bool cancelled = false;
    std::map<std::uint64_t, SendInfo> sends;
    std::map<std::uint64_t, ReceiveInfo> receives;
    std::vector<Bytes> order;  // the bytes of each receive, in the order they were issued
};

TEST(MessagePipe, RandomTrafficKeepsTheByteStreamWhole) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        const std::uint32_t capacity = random() % 3 == 0 ? 0 : random() % 12;
        PipeModel model(capacity);
        for (int step = 0; step < 40; ++step) {
            const std::uint32_t size = random() % 10;
            const bool wait_all = random() % 2 == 0;
            switch (random() % 9) {
            case 0:
            case 1:
                if (model.room_for(size)) model.send(size, wait_all);
                break;
            case 2:
                if (model.room_for(size)) model.try_send(size, wait_all);
                break;
            case 3:
            case 4: model.receive(size, wait_all); break;
            case 5: model.try_receive(size, wait_all); break;
            case 6: model.withdraw_one(random); break;
            case 7: model.collect_all(); break;
            case 8:
                if (random() % 4 == 0) model.cancel();
                break;
            }
            model.check_invariants();
            if (::testing::Test::HasFailure()) FAIL() << "seed " << seed << " step " << step;
        }
        model.finish();
        if (::testing::Test::HasFailure()) FAIL() << "seed " << seed;
    }
}

}  // namespace
}  // namespace varnel
