#pragma once
// A C++ stream buffer that prints through a stdio stream.

#include <cstdio>
#include <memory>
#include <streambuf>

namespace varnel::tq::game_log {

// A stream buffer without a buffer of its own: every write is a stdio call on `stream`, so that
// output through it and through the stdio functions keeps its order.
std::unique_ptr<std::streambuf> stdio_stream_buffer(std::FILE* stream);

}  // namespace varnel::tq::game_log
