#pragma once
// The queue between the threads that print and the log file's thread: a ring of bytes taken
// once, whose pages the system provides only as it first fills, so that queueing lines never
// allocates or moves what is already queued. Not locked: the caller serialises calls.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace varnel::tq::game_log {

class LineRing {
public:
    explicit LineRing(std::size_t capacity);

    // Queues `head` followed by `tail` in one piece; false, and nothing queued, when they do
    // not fit.
    bool append(std::string_view head, std::string_view tail);
    std::size_t size() const { return size_; }
    // What is queued, oldest first, in at most two pieces that each hold whole appends. The
    // bytes stay where they are until `release`, while appends go on.
    std::array<std::string_view, 2> queued() const;
    // Gives back the `count` oldest bytes.
    void release(std::size_t count);
    // The free bytes among the `size` where the next appends go that no earlier call returned;
    // the pages under them, once provided, stay for good.
    std::span<char> unprovided_ahead(std::size_t size);

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_;
    std::size_t begin_ = 0;  // the oldest queued byte
    std::size_t end_ = 0;    // one past the newest
    std::size_t wrap_ = 0;   // once `end_` has started again from 0: where the older bytes stop
    bool wrapped_ = false;
    std::size_t size_ = 0;
    std::size_t provided_ = 0;  // where `unprovided_ahead` stopped
};

// Has the system provide the pages under `bytes` now rather than when an append first writes
// there. Their content stays as it is, so appends may go on meanwhile.
void provide_pages(std::span<char> bytes);

}  // namespace varnel::tq::game_log
