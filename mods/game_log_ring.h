#pragma once
// The queue between the threads that print and the log file's thread: a ring of bytes taken
// once, whose pages the system provides only as it first fills, so that queueing lines never
// allocates or moves what is already queued. One thread at a time appends (the callers of
// `append` serialise among themselves) while one other thread takes lines out (`queued`,
// `release`, `unprovided_ahead`); neither ever waits for the other.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace varnel::tq::game_log {

class LineRing {
public:
    explicit LineRing(std::size_t capacity);

    // Queues `head` followed by `tail` in one piece; false, and nothing queued, when they do
    // not fit. The appending side.
    bool append(std::string_view head, std::string_view tail);
    // The queued bytes. Either side.
    std::size_t size() const;
    // What is queued, oldest first, in at most two pieces that each hold whole appends. The
    // bytes stay where they are until `release`, while appends go on. The taking side, as
    // the two below.
    std::array<std::string_view, 2> queued() const;
    // Gives back the `count` oldest bytes.
    void release(std::size_t count);
    // The free bytes among the `size` where the next appends go that no earlier call returned;
    // the pages under them, once provided, stay for good.
    std::span<char> unprovided_ahead(std::size_t size);

private:
    // Positions count every byte ever queued, and the unused ends of the ring's turns that
    // appends skipped (an append never straddles the ring's end); a position's byte is at
    // position % capacity. Between the oldest and the newest byte lies at most one skipped end.
    struct View {
        std::uint64_t oldest;
        std::uint64_t newest;  // one past
        std::uint64_t skip;    // where the skipped end begins; it runs to the turn's end
        bool skipping;         // the skipped end lies between the two
    };
    View view() const;
    std::uint64_t turn_end(std::uint64_t position) const;

    std::unique_ptr<char[]> data_;
    std::uint64_t capacity_;
    std::atomic<std::uint64_t> newest_{0};  // written by the appending side
    // Written by the appending side, before `newest_`; none yet at first.
    std::atomic<std::uint64_t> skip_{UINT64_MAX};
    std::atomic<std::uint64_t> oldest_{0};  // written by the taking side
    std::size_t provided_ = 0;              // where `unprovided_ahead` stopped
};

// Has the system provide the pages under `bytes` now rather than when an append first writes
// there. Their content stays as it is, so appends may go on meanwhile.
void provide_pages(std::span<char> bytes);

}  // namespace varnel::tq::game_log
