#include "mods/game_log_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varnel::tq::game_log {

// Left uninitialised on purpose: untouched pages cost nothing.
LineRing::LineRing(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

bool LineRing::append(std::string_view head, std::string_view tail) {
    const std::size_t length = head.size() + tail.size();
    if (length == 0) return true;
    std::size_t at = end_;
    if (!wrapped_) {
        if (capacity_ - end_ < length) {
            // Starting again from 0 needs room before the oldest byte; strictly more, so that
            // the newest byte never meets the oldest.
            if (begin_ <= length) return false;
            wrap_ = end_;
            wrapped_ = true;
            at = 0;
        }
    } else if (begin_ - end_ <= length) {
        return false;
    }
    std::memcpy(data_.get() + at, head.data(), head.size());
    std::memcpy(data_.get() + at + head.size(), tail.data(), tail.size());
    end_ = at + length;
    size_ += length;
    return true;
}

std::array<std::string_view, 2> LineRing::queued() const {
    if (!wrapped_) return {std::string_view(data_.get() + begin_, end_ - begin_), {}};
    return {std::string_view(data_.get() + begin_, wrap_ - begin_),
            std::string_view(data_.get(), end_)};
}

void LineRing::release(std::size_t count) {
    count = std::min(count, size_);
    size_ -= count;
    if (wrapped_ && count >= wrap_ - begin_) {
        count -= wrap_ - begin_;
        begin_ = 0;
        wrap_ = 0;
        wrapped_ = false;
    }
    begin_ += count;
    if (!wrapped_ && begin_ == end_) begin_ = end_ = 0;
}

std::span<char> LineRing::unprovided_ahead(std::size_t size) {
    const std::size_t stop = std::min(wrapped_ ? begin_ : capacity_, end_ + size);
    const std::size_t from = std::max(end_, provided_);
    if (from >= stop) return {};
    provided_ = stop;
    return {data_.get() + from, stop - from};
}

void provide_pages(std::span<char> bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
    // A system without the request faults the pages in on first write, as it would anyway.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

}  // namespace varnel::tq::game_log
