/*
 * Builds a stdio stream on glibc's fopencookie, with a small heap record as the cookie. Flushed
 * output reaches the writer through that record, which fclose frees through the close callback.
 */
#include "platform/stdio_streams.h"

#include <stdio.h>

namespace varnel::platform {
namespace {

struct Target {
    StreamWriter writer;
    void* context;
};

ssize_t write_target(void* cookie, const char* data, std::size_t size) {
    const Target& target = *static_cast<Target*>(cookie);
    return target.writer(target.context, data, size) ? static_cast<ssize_t>(size) : -1;
}

// Frees the record only; `context` stays the caller's and must outlive the stream.
int close_target(void* cookie) {
    delete static_cast<Target*>(cookie);
    return 0;
}

}  // namespace

std::FILE* open_writer_stream(StreamWriter writer, void* context, int descriptor) {
    auto* target = new Target{writer, context};
    const cookie_io_functions_t functions{nullptr, write_target, nullptr, close_target};
    std::FILE* stream = ::fopencookie(target, "w", functions);
    if (stream == nullptr) {
        // With no stream, the close callback will never run, so the record is freed here.
        delete target;
        return nullptr;
    }
    // The C library's own field: a stream made this way names no descriptor otherwise.
    stream->_fileno = descriptor;
    return stream;
}

}  // namespace varnel::platform
