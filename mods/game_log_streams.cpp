/*
 * Unbuffered adapter that turns stream buffer calls into stdio calls on one borrowed `FILE*`,
 * which must outlive it.
 */
#include "mods/game_log_streams.h"

namespace varnel::tq::game_log {
namespace {

class StdioStreamBuffer : public std::streambuf {
public:
    explicit StdioStreamBuffer(std::FILE* stream) : stream_(stream) {}

protected:
    // With no put area set, each single character lands here; an end-of-file argument carries no
    // character and only flushes.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return std::fflush(stream_) == 0 ? traits_type::not_eof(c) : traits_type::eof();
        return std::putc(c, stream_) == EOF ? traits_type::eof() : c;
    }
    // A short `fwrite` count goes back unchanged, which makes an `ostream` set its bad bit.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        return static_cast<std::streamsize>(
            std::fwrite(data, 1, static_cast<std::size_t>(size), stream_));
    }
    int sync() override { return std::fflush(stream_) == 0 ? 0 : -1; }

private:
    std::FILE* stream_;
};

}  // namespace

std::unique_ptr<std::streambuf> stdio_stream_buffer(std::FILE* stream) {
    return std::make_unique<StdioStreamBuffer>(stream);
}

}  // namespace varnel::tq::game_log
