#include "mods/game_log_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace varnel::tq::game_log {

namespace {

// The queued bytes of a view: the oldest turn's part, then the next turn's.
struct Pieces {
    std::uint64_t first_begin, first_end, second_begin, second_end;
    std::uint64_t size() const { return (first_end - first_begin) + (second_end - second_begin); }
};

}  // namespace

// Left uninitialised on purpose: untouched pages cost nothing.
LineRing::LineRing(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

std::uint64_t LineRing::turn_end(std::uint64_t position) const {
    return (position / capacity_ + 1) * capacity_;
}

LineRing::View LineRing::view() const {
    View v{};
    // The newest position first: the skipped end written before it is then seen with it.
    v.newest = newest_.load(std::memory_order_acquire);
    v.skip = skip_.load(std::memory_order_acquire);
    v.oldest = oldest_.load(std::memory_order_acquire);
    // A later skipped end lies at or past `newest`, an earlier one before `oldest`.
    v.skipping = v.oldest <= v.skip && v.skip < v.newest;
    return v;
}

namespace {

template <typename TurnEnd>
Pieces pieces_of(std::uint64_t oldest, std::uint64_t newest, std::uint64_t skip, bool skipping,
                 TurnEnd turn_end) {
    if (skipping && oldest < skip) return {oldest, skip, turn_end(skip), newest};
    const std::uint64_t begin = skipping ? turn_end(skip) : oldest;
    const std::uint64_t end = turn_end(begin);
    if (newest <= end) return {begin, newest, newest, newest};
    // The newest appends ended exactly at the turn's end and went on from its beginning.
    return {begin, end, end, newest};
}

}  // namespace

bool LineRing::append(std::string_view head, std::string_view tail) {
    const std::uint64_t length = head.size() + tail.size();
    if (length == 0) return true;
    if (length > capacity_) return false;
    const View v = view();
    const auto turn_end_of = [this](std::uint64_t p) { return turn_end(p); };
    const Pieces queued = pieces_of(v.oldest, v.newest, v.skip, v.skipping, turn_end_of);
    std::uint64_t at = v.newest;
    std::uint64_t first = queued.first_begin;
    if (queued.size() == 0) {
        // An empty ring starts again from its beginning.
        if (at % capacity_ != 0) at = turn_end(at);
        first = at;
    } else if (at % capacity_ + length > capacity_) {
        at = turn_end(at);  // no append straddles the end
    }
    // Room up to the end of the oldest byte's turn, or in the next turn short of the oldest
    // byte: strictly, so that the newest byte never meets the oldest.
    const std::uint64_t end = at + length;
    if (end > turn_end(first) && end >= first + capacity_) return false;
    char* to = data_.get() + at % capacity_;
    std::memcpy(to, head.data(), head.size());
    std::memcpy(to + head.size(), tail.data(), tail.size());
    if (at != v.newest) skip_.store(v.newest, std::memory_order_release);
    newest_.store(end, std::memory_order_release);
    return true;
}

std::size_t LineRing::size() const {
    const View v = view();
    return pieces_of(v.oldest, v.newest, v.skip, v.skipping,
                     [this](std::uint64_t p) { return turn_end(p); })
        .size();
}

std::array<std::string_view, 2> LineRing::queued() const {
    const View v = view();
    const Pieces p = pieces_of(v.oldest, v.newest, v.skip, v.skipping,
                               [this](std::uint64_t at) { return turn_end(at); });
    const auto piece = [this](std::uint64_t begin, std::uint64_t end) {
        return std::string_view(data_.get() + begin % capacity_, end - begin);
    };
    if (p.first_begin == p.first_end) return {piece(p.second_begin, p.second_end), {}};
    return {piece(p.first_begin, p.first_end), piece(p.second_begin, p.second_end)};
}

void LineRing::release(std::size_t count) {
    const View v = view();
    const Pieces p = pieces_of(v.oldest, v.newest, v.skip, v.skipping,
                               [this](std::uint64_t at) { return turn_end(at); });
    const std::uint64_t first = p.first_end - p.first_begin;
    std::uint64_t to = 0;
    if (count < first)
        to = p.first_begin + count;
    else
        to = std::min(p.second_begin + (count - first), p.second_end);
    oldest_.store(to, std::memory_order_release);
}

std::span<char> LineRing::unprovided_ahead(std::size_t size) {
    const View v = view();
    const Pieces p = pieces_of(v.oldest, v.newest, v.skip, v.skipping,
                               [this](std::uint64_t at) { return turn_end(at); });
    // Where the next appends go, and how far they may reach in the ring.
    std::uint64_t start = 0, bound = capacity_;
    if (p.size() != 0) {
        start = v.newest % capacity_;
        if (v.newest >= turn_end(p.first_begin)) bound = p.first_begin % capacity_;
    }
    const std::uint64_t stop = std::min<std::uint64_t>(bound, start + size);
    const std::uint64_t from = std::max<std::uint64_t>(start, provided_);
    if (from >= stop) return {};
    provided_ = static_cast<std::size_t>(stop);
    return {data_.get() + from, static_cast<std::size_t>(stop - from)};
}

void provide_pages(std::span<char> bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
    // A system without the request faults the pages in on first write, as it would anyway.
    // In steps: each holds the process's memory map, and a thread that changes the map (a
    // thread starting, an allocator growing) waits for it, and a print's page fault behind that.
    constexpr std::uintptr_t step = 64 * 1024;
    for (std::uintptr_t at = first; at < last; at += step)
        ::madvise(reinterpret_cast<void*>(at), std::min(step, last - at), MADV_POPULATE_WRITE);
}

}  // namespace varnel::tq::game_log
