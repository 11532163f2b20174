#pragma once
// The state of a guest message pipe: a byte buffer of fixed capacity and the send and receive
// requests waiting on it, served in arrival order. Plain state: it knows nothing of guest
// threads, memory or the clock. Requests that may wait are named by tickets; a cancel raises
// the generation, which tells every waiter of that moment that its wait ended.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace varnel::kernel_pipes {

class MessagePipe {
public:
    struct Send {
        std::vector<std::uint8_t> data;  // the whole message
        std::uint32_t offset = 0;        // bytes already moved into the buffer
        bool wait_all = false;
        bool done = false;
    };
    struct Receive {
        std::uint32_t size = 0;          // bytes asked for
        std::vector<std::uint8_t> data;  // bytes received so far
        bool wait_all = false;
        bool done = false;
    };

    // Capacity 0: no buffer of its own; bytes pass only towards a receiver already waiting.
    explicit MessagePipe(std::uint32_t capacity = 0);
    MessagePipe(MessagePipe&&) noexcept = default;
    MessagePipe& operator=(MessagePipe&&) noexcept = default;
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;

    // Queue a request behind every earlier one, move what can move, and name it.
    std::uint64_t send(std::vector<std::uint8_t> data, bool wait_all);
    std::uint64_t receive(std::uint32_t size, bool wait_all);
    // A finished request's result, collected (removed); nothing while it is unfinished.
    std::optional<std::uint32_t> sent(std::uint64_t ticket);
    std::optional<std::vector<std::uint8_t>> received(std::uint64_t ticket);
    // All at once or nothing, never overtaking a waiting request; no request is left behind.
    std::optional<std::uint32_t> try_send(const std::vector<std::uint8_t>& data, bool wait_all);
    std::optional<std::vector<std::uint8_t>> try_receive(std::uint32_t size, bool wait_all);
    // Takes a request back; the bytes it had moved. An unfinished receive's bytes go back to
    // the front of the buffer, so that the next receiver reads them first.
    std::uint32_t withdraw(std::uint64_t ticket);
    // Drops every queued request (a partial receive's bytes are lost) and raises the
    // generation; how many were queued.
    std::uint32_t cancel();
    void clear() { buffer.clear(); }

    std::uint32_t capacity() const noexcept { return buffer_capacity; }
    std::uint32_t available() const noexcept { return static_cast<std::uint32_t>(buffer.size()); }
    // 0 while a withdrawn receive larger than the capacity has overfilled the buffer.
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
    // Bytes the head sender may put into the buffer now.
    std::uint32_t room() const noexcept;
    std::uint64_t draw_ticket() noexcept { return next_ticket++; }

    std::uint32_t buffer_capacity = 0;
    std::deque<std::uint8_t> buffer;
    std::uint64_t next_ticket = 1;
    std::uint64_t generation = 0;
    std::deque<std::uint64_t> senders;
    std::deque<std::uint64_t> receivers;
    std::map<std::uint64_t, Send> sends;
    std::map<std::uint64_t, Receive> receives;
};

}  // namespace varnel::kernel_pipes
