#pragma once
// Streams that hand every write to a function: a stdio stream, and a C++ stream buffer that
// prints through a stdio stream.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <streambuf>

namespace varnel::tq::game_log {

// Takes all `size` bytes; false on an error.
using StreamWriter = bool (*)(void* context, const char* data, std::size_t size);

// A write-only stdio stream whose output, as its buffering lets it out, goes to `writer`;
// nullptr on failure.
std::FILE* open_writer_stream(StreamWriter writer, void* context);

// A stream buffer without a buffer of its own: every write is a stdio call on `stream`, so that
// output through it and through the stdio functions keeps its order.
std::unique_ptr<std::streambuf> stdio_stream_buffer(std::FILE* stream);

}  // namespace varnel::tq::game_log
