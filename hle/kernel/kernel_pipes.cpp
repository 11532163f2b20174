// Message-pipe queueing: the pump that moves bytes from the head sender through the buffer to
// the head receiver, collection, withdrawal, the non-waiting forms and cancel.

#include "hle/kernel/kernel_pipes.h"

#include <algorithm>

namespace varnel::kernel_pipes {
namespace {

void erase_ticket(std::deque<std::uint64_t>& queue, std::uint64_t ticket) {
    queue.erase(std::remove(queue.begin(), queue.end(), ticket), queue.end());
}

// a - b, or 0 when b is not below a: the buffer may hold more than the capacity after a large
// withdrawn receive, and room never wraps.
std::uint64_t less_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

MessagePipe::MessagePipe(std::uint32_t capacity) : buffer_capacity(capacity) {}

std::uint32_t MessagePipe::free_space() const noexcept {
    return static_cast<std::uint32_t>(less_or_zero(buffer_capacity, buffer.size()));
}

std::uint32_t MessagePipe::room() const noexcept {
    if (buffer_capacity != 0) return free_space();
    if (receivers.empty()) return 0;
    const Receive& head = receives.at(receivers.front());
    return static_cast<std::uint32_t>(less_or_zero(head.size - head.data.size(), buffer.size()));
}

void MessagePipe::pump() {
    for (bool progress = true; progress;) {
        progress = false;
        if (!receivers.empty()) {
            Receive& r = receives.at(receivers.front());
            const std::size_t n = std::min<std::size_t>(r.size - r.data.size(), buffer.size());
            if (n > 0) {
                r.data.insert(r.data.end(), buffer.begin(), buffer.begin() + n);
                buffer.erase(buffer.begin(), buffer.begin() + n);
                progress = true;
            }
            if (r.data.size() == r.size || (!r.wait_all && !r.data.empty())) {
                r.done = true;
                receivers.pop_front();
                progress = true;
            }
        }
        if (!senders.empty()) {
            Send& s = sends.at(senders.front());
            const std::size_t n = std::min<std::size_t>(room(), s.data.size() - s.offset);
            if (n > 0) {
                const auto from = s.data.begin() + s.offset;
                buffer.insert(buffer.end(), from, from + n);
                s.offset += static_cast<std::uint32_t>(n);
                progress = true;
            }
            if (s.offset == s.data.size() || (!s.wait_all && s.offset > 0)) {
                s.done = true;
                senders.pop_front();
                progress = true;
            }
        }
    }
}

std::uint64_t MessagePipe::send(std::vector<std::uint8_t> data, bool wait_all) {
    const std::uint64_t ticket = draw_ticket();
    sends.emplace(ticket, Send{std::move(data), 0, wait_all, false});
    senders.push_back(ticket);
    pump();
    return ticket;
}

std::uint64_t MessagePipe::receive(std::uint32_t size, bool wait_all) {
    const std::uint64_t ticket = draw_ticket();
    receives.emplace(ticket, Receive{size, {}, wait_all, false});
    receivers.push_back(ticket);
    pump();
    return ticket;
}

std::optional<std::uint32_t> MessagePipe::sent(std::uint64_t ticket) {
    pump();
    const auto it = sends.find(ticket);
    if (it == sends.end() || !it->second.done) return std::nullopt;
    const std::uint32_t moved = it->second.offset;
    sends.erase(it);
    return moved;
}

std::optional<std::vector<std::uint8_t>> MessagePipe::received(std::uint64_t ticket) {
    pump();
    const auto it = receives.find(ticket);
    if (it == receives.end() || !it->second.done) return std::nullopt;
    std::vector<std::uint8_t> data = std::move(it->second.data);
    receives.erase(it);
    return data;
}

std::uint32_t MessagePipe::withdraw(std::uint64_t ticket) {
    std::uint32_t moved = 0;
    if (const auto it = sends.find(ticket); it != sends.end()) {
        moved = it->second.offset;
        sends.erase(it);
        erase_ticket(senders, ticket);
    }
    if (const auto it = receives.find(ticket); it != receives.end()) {
        const std::vector<std::uint8_t>& data = it->second.data;
        moved = static_cast<std::uint32_t>(data.size());
        if (!it->second.done) buffer.insert(buffer.begin(), data.begin(), data.end());
        receives.erase(it);
        erase_ticket(receivers, ticket);
    }
    pump();
    return moved;
}

std::optional<std::uint32_t> MessagePipe::try_send(const std::vector<std::uint8_t>& data,
                                                   bool wait_all) {
    if (!senders.empty()) return std::nullopt;
    const std::uint64_t total = data.size();
    std::uint64_t r = room();
    if (buffer_capacity == 0) {
        std::uint64_t outstanding = 0;
        for (const std::uint64_t t : receivers) {
            const Receive& q = receives.at(t);
            outstanding += q.size - q.data.size();
        }
        r = less_or_zero(outstanding, buffer.size());
    }
    const std::uint64_t n = std::min(r, total);
    if ((n == 0 && total != 0) || (wait_all && n < total)) return std::nullopt;
    const std::uint64_t ticket =
        send(std::vector<std::uint8_t>(data.begin(), data.begin() + n), true);
    pump();
    const auto it = sends.find(ticket);
    if (it != sends.end() && it->second.done) {
        const std::uint32_t moved = it->second.offset;
        sends.erase(it);
        withdraw(ticket);
        return moved;
    }
    return withdraw(ticket);
}

std::optional<std::vector<std::uint8_t>> MessagePipe::try_receive(std::uint32_t size,
                                                                  bool wait_all) {
    if (!receivers.empty()) return std::nullopt;
    pump();
    std::uint64_t reachable = buffer.size();
    for (const std::uint64_t t : senders) {
        const Send& s = sends.at(t);
        reachable += s.data.size() - s.offset;
    }
    const std::uint64_t n = std::min<std::uint64_t>(reachable, size);
    if ((n == 0 && size != 0) || (wait_all && n < size)) return std::nullopt;
    const std::uint64_t ticket = receive(static_cast<std::uint32_t>(n), true);
    pump();
    const auto it = receives.find(ticket);
    if (it != receives.end() && it->second.done) {
        std::vector<std::uint8_t> data = std::move(it->second.data);
        receives.erase(it);
        return data;
    }
    withdraw(ticket);
    return std::nullopt;
}

std::uint32_t MessagePipe::cancel() {
    const auto n = static_cast<std::uint32_t>(senders.size() + receivers.size());
    for (const std::uint64_t t : senders) sends.erase(t);
    for (const std::uint64_t t : receivers) receives.erase(t);
    senders.clear();
    receivers.clear();
    ++generation;
    return n;
}

}  // namespace varnel::kernel_pipes
