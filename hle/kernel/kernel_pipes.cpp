// Message-pipe queueing: the pump that moves bytes from the buffer and the head sender to the
// head receiver and from the head sender into the buffer, taking requests, the non-waiting forms
// and cancel.

#include "hle/kernel/kernel_pipes.h"

#include <algorithm>

namespace varnel::kernel_pipes {

// With a capacity of 0, free_space() stays 0 and bytes pass only straight from a sender to a
// receiver.
MessagePipe::MessagePipe(std::uint32_t capacity, PipeOrder order)
    : buffer_capacity(capacity), order(order) {}

// The request must already be in the table, since its priority is looked up there. Smaller numbers
// go first and equal ones keep their arrival order: a new 32 joining 16, 32, 48 lands just before
// 48.
void MessagePipe::enqueue(std::deque<std::uint64_t>& queue, bool by_priority,
                          std::uint64_t ticket) {
    if (!by_priority) return queue.push_back(ticket);
    const std::uint32_t priority = requests.at(ticket).priority;
    const auto behind = std::find_if(queue.begin(), queue.end(), [this, priority](auto t) {
        return requests.at(t).priority > priority;
    });
    queue.insert(behind, ticket);
}

std::uint32_t MessagePipe::free_space() const noexcept {
    return buffer.size() < buffer_capacity
               ? buffer_capacity - static_cast<std::uint32_t>(buffer.size())
               : 0;
}

// The request must be the head of the queue, because the front is what gets popped. With 30 of 100
// bytes moved, it ends if it does not wait for all and stays otherwise; a size of 0 ends at once.
// The finished request stays in the table until take().
bool MessagePipe::finish(std::deque<std::uint64_t>& queue, Request& request) {
    if (request.moved != request.size && (request.wait_all || request.moved == 0)) return false;
    request.done = true;
    queue.pop_front();
    return true;
}

std::uint64_t MessagePipe::outstanding(const std::deque<std::uint64_t>& queue) const {
    std::uint64_t total = 0;
    for (const std::uint64_t ticket : queue) {
        const Request& r = requests.at(ticket);
        total += r.size - r.moved;
    }
    return total;
}

// Repeats until a round changes nothing, as each finished head may let the next one move.
// Finishing only pops tickets, so references into the request table stay valid during a round.
void MessagePipe::pump() {
    for (bool progress = true; progress;) {
        progress = false;
        if (!receivers.empty()) {
            Request& r = requests.at(receivers.front());
            // Buffered bytes are older than those of waiting senders and must go first. With 4
            // bytes buffered, a sender of 6 and a receiver waiting for all 10, the first round
            // moves the 4 and the second the 6.
            if (!buffer.empty()) {
                const std::size_t n = std::min<std::size_t>(r.size - r.moved, buffer.size());
                r.data.insert(r.data.end(), buffer.begin(), buffer.begin() + n);
                buffer.erase(buffer.begin(), buffer.begin() + n);
                r.moved += static_cast<std::uint32_t>(n);
                progress = n > 0;
            } else if (!senders.empty()) {
                Request& s = requests.at(senders.front());
                // The smaller remainder completes at least one of the two requests, so one of the
                // finish() calls reports progress.
                const std::uint32_t n = std::min(r.size - r.moved, s.size - s.moved);
                const auto from = s.data.begin() + s.moved;
                r.data.insert(r.data.end(), from, from + n);
                r.moved += n;
                s.moved += n;
                progress |= finish(senders, s);
            }
            progress |= finish(receivers, r);
        }
        // A waiting receiver takes a sender's bytes straight; only then may they fill the buffer.
        if (receivers.empty() && !senders.empty()) {
            Request& s = requests.at(senders.front());
            const std::uint32_t left = s.size - s.moved;
            const std::uint32_t room = free_space();
            // Waiting for all, a sender puts the rest of its message in whole or not at all.
            const std::uint32_t n = s.wait_all && left > room ? 0 : std::min(left, room);
            if (n > 0) {
                const auto from = s.data.begin() + s.moved;
                buffer.insert(buffer.end(), from, from + n);
                s.moved += n;
                progress = true;
            }
            progress |= finish(senders, s);
        }
    }
}

// The request may already be done on return, or may wait; done() tells which. Its entry stays
// until take() or, while it still waits, cancel() removes it.
std::uint64_t MessagePipe::send(std::vector<std::uint8_t> data, bool wait_all,
                                std::uint32_t priority) {
    const std::uint64_t ticket = next_ticket++;
    // Read before the data is moved into the request.
    const auto size = static_cast<std::uint32_t>(data.size());
    requests.emplace(ticket, Request{size, std::move(data), 0, wait_all, false, priority});
    enqueue(senders, order.senders_by_priority, ticket);
    pump();
    return ticket;
}

std::uint64_t MessagePipe::receive(std::uint32_t size, bool wait_all, std::uint32_t priority) {
    const std::uint64_t ticket = next_ticket++;
    requests.emplace(ticket, Request{size, {}, 0, wait_all, false, priority});
    enqueue(receivers, order.receivers_by_priority, ticket);
    pump();
    return ticket;
}

// False for a waiting ticket and equally for one that was taken, cancelled or never issued.
bool MessagePipe::done(std::uint64_t ticket) const {
    const auto it = requests.find(ticket);
    return it != requests.end() && it->second.done;
}

// Also withdraws a request that is still waiting; the bytes it has moved so far are counted in the
// result. An unknown ticket gives an empty request.
MessagePipe::Request MessagePipe::take(std::uint64_t ticket) {
    const auto it = requests.find(ticket);
    if (it == requests.end()) return {};
    Request request = std::move(it->second);
    requests.erase(it);
    // The ticket must leave both queues before the pump runs, as the pump looks up each head in
    // the table. Removing a blocked head can let those behind it proceed, hence the pump.
    std::erase(senders, ticket);
    std::erase(receivers, ticket);
    pump();
    return request;
}

std::optional<std::uint32_t> MessagePipe::try_send(const std::vector<std::uint8_t>& data,
                                                   bool wait_all) {
    // A waiting sender makes this refuse, so a non-waiting send cannot overtake it.
    if (!senders.empty()) return std::nullopt;
    const std::uint64_t total = data.size();
    // Receivers lacking 10 bytes and 4 free in the buffer make room for 14. Of 20 bytes, 14 are
    // sent, or none if all are required.
    const std::uint64_t room = outstanding(receivers) + free_space();
    if (wait_all ? total > room : total != 0 && room == 0) return std::nullopt;
    const auto n = static_cast<std::ptrdiff_t>(std::min(total, room));
    // The data was cut to what fits, so the request completes inside send() and can be taken at
    // once.
    return take(send(std::vector<std::uint8_t>(data.begin(), data.begin() + n), true)).moved;
}

std::optional<std::vector<std::uint8_t>> MessagePipe::try_receive(std::uint32_t size,
                                                                  bool wait_all) {
    if (!receivers.empty()) return std::nullopt;
    // What waiting senders still hold counts too, as the pump moves it once the buffer is drained.
    // An empty result for size 0 differs from no result, which means the call would have to wait.
    const std::uint64_t reachable = buffer.size() + outstanding(senders);
    if (wait_all ? size > reachable : size != 0 && reachable == 0) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, reachable));
    return take(receive(n, true)).data;
}

// Drops only waiting requests. Finished ones have left the queues and can still be taken, and
// buffered bytes stay.
std::uint32_t MessagePipe::cancel() {
    const auto n = static_cast<std::uint32_t>(senders.size() + receivers.size());
    for (const std::uint64_t t : senders) requests.erase(t);
    for (const std::uint64_t t : receivers) requests.erase(t);
    senders.clear();
    receivers.clear();
    // Changes on each cancel, even when nobody was waiting, whereas done() alone cannot tell a
    // cancelled ticket from a waiting one.
    ++generation;
    return n;
}

}  // namespace varnel::kernel_pipes
