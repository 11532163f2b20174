#pragma once
// The H.264 decoder of the movie services: one access unit in, at most one 4:2:0 picture out,
// in the same call (one thread, low delay, nothing held back for reordering).

#include <cstdint>
#include <memory>
#include <span>

#include "movie/picture.h"

namespace varnel::movie {

class AvcDecoder {
public:
    AvcDecoder();
    ~AvcDecoder();
    AvcDecoder(AvcDecoder&&) noexcept;
    AvcDecoder& operator=(AvcDecoder&&) noexcept;
    AvcDecoder(const AvcDecoder&) = delete;
    AvcDecoder& operator=(const AvcDecoder&) = delete;

    // The codec library offers an H.264 decoder.
    static bool available();

    // Closes whatever is open and opens a fresh decoder; false when none can be opened.
    bool open();
    void close();
    bool is_open() const;

    // Sends one access unit and takes at most one picture; true when `picture` was filled.
    // Refused while draining.
    bool decode(std::span<const std::uint8_t> unit, Picture& picture);
    // After the last unit: takes the next buffered picture.
    bool drain(Picture& picture);
    // Drops everything buffered and leaves draining mode; the decoder stays open.
    void reset();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::movie
