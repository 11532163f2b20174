#pragma once
// A write-only stdio stream of our own: what its buffering lets out goes to a function instead of
// a file, while the stream still names a descriptor for fileno() and isatty().

#include <cstddef>
#include <cstdio>

namespace varnel::platform {

// Takes all `size` bytes; false on an error.
using StreamWriter = bool (*)(void* context, const char* data, std::size_t size);

// A stream whose output goes to `writer`, and whose fileno() is `descriptor`; nullptr on
// failure.
std::FILE* open_writer_stream(StreamWriter writer, void* context, int descriptor);

}  // namespace varnel::platform
