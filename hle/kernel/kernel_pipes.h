#pragma once
// The state of a guest message pipe: a byte buffer of fixed capacity and the send and receive
// requests waiting on it, each kind served in arrival order or, if the pipe says so, the most
// urgent thread first (its priority, smaller first; arrival order among equals). Plain state: it
// knows nothing of guest threads, memory or the clock. Requests that may wait are named by tickets;
// a cancel raises the generation, which tells every waiter of that moment that its wait ended.
//
// How bytes move, as on the console: the head receiver takes the buffer's bytes first, then bytes
// straight from the head sender; a sender puts what is left of its message into the buffer, all
// of it or (waiting for all) none. A request that waits for all of its bytes keeps the part it
// has moved while it waits; one that waits for any is done once it moved a byte.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace varnel::kernel_pipes {

// How each kind of request waits in a pipe's line.
struct PipeOrder {
    bool receivers_by_priority = false;
    bool senders_by_priority = false;
};

class MessagePipe {
public:
    struct Request {
        std::uint32_t size = 0;          // bytes to send or to receive
        std::vector<std::uint8_t> data;  // a send's whole message; the bytes a receive has got
        std::uint32_t moved = 0;         // bytes moved so far
        bool wait_all = false;
        bool done = false;
        std::uint32_t priority = 0;  // the requesting thread's
    };

    // Capacity 0: no buffer of its own; bytes pass only from thread to thread.
    explicit MessagePipe(std::uint32_t capacity = 0, PipeOrder order = {});
    MessagePipe(MessagePipe&&) noexcept = default;
    MessagePipe& operator=(MessagePipe&&) noexcept = default;
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;

    // Queue a request in the line of its kind, move what can move, and name it.
    std::uint64_t send(std::vector<std::uint8_t> data, bool wait_all, std::uint32_t priority = 0);
    std::uint64_t receive(std::uint32_t size, bool wait_all, std::uint32_t priority = 0);
    // Whether the request is finished; false for a ticket that names none.
    bool done(std::uint64_t ticket) const;
    // Removes the request, finished or not, and gives it: the bytes it moved (and a receive's
    // bytes) have left the pipe. An empty request for a ticket that names none.
    Request take(std::uint64_t ticket);
    // All that is asked at once (waiting for all) or as much as can move (waiting for any), never
    // overtaking a waiting request of the same kind; nothing when it would have to wait.
    std::optional<std::uint32_t> try_send(const std::vector<std::uint8_t>& data, bool wait_all);
    std::optional<std::vector<std::uint8_t>> try_receive(std::uint32_t size, bool wait_all);
    // Drops every queued request and raises the generation; how many were queued.
    std::uint32_t cancel();
    void clear() { buffer.clear(); }

    std::uint32_t capacity() const noexcept { return buffer_capacity; }
    std::uint32_t available() const noexcept { return static_cast<std::uint32_t>(buffer.size()); }
    std::uint32_t free_space() const noexcept;
    std::uint32_t waiting_senders() const noexcept {
        return static_cast<std::uint32_t>(senders.size());
    }
    std::uint32_t waiting_receivers() const noexcept {
        return static_cast<std::uint32_t>(receivers.size());
    }
    std::uint64_t cancel_generation() const noexcept { return generation; }

private:
    void pump();
    // Marks a head request done and takes it out of its queue once it has moved enough.
    static bool finish(std::deque<std::uint64_t>& queue, Request& request);
    // Puts a new request in its line: last, or by priority behind those as urgent.
    void enqueue(std::deque<std::uint64_t>& queue, bool by_priority, std::uint64_t ticket);
    // The bytes the queued requests of one kind still have to move.
    std::uint64_t outstanding(const std::deque<std::uint64_t>& queue) const;

    std::uint32_t buffer_capacity = 0;
    PipeOrder order;
    std::deque<std::uint8_t> buffer;
    std::uint64_t next_ticket = 1;
    std::uint64_t generation = 0;
    std::deque<std::uint64_t> senders;
    std::deque<std::uint64_t> receivers;
    std::map<std::uint64_t, Request> requests;
};

}  // namespace varnel::kernel_pipes
