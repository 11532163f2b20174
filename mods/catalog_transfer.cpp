// The catalogue's transport: streamed downloads under a cap, the bounded index reader and the
// file digest with cancelling.

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "mods/catalog.h"
#include "mods/online_hosts.h"
#include "platform/https.h"
#include "platform/sha256.h"
#include "platform/utf8.h"

namespace varnel::tq::catalog {
namespace {

using Clock = std::chrono::steady_clock;

// unique_ptr skips the deleter for a null pointer, so a failed fopen needs no special care. The
// result of fclose is dropped, which is why download_to_file flushes and checks first.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The whole host must match; empty entries are passed over so that they cannot match an address
// without a host.
bool is_download_host(const std::string& host) {
    for (const std::string& allowed : online::download_hosts())
        if (!allowed.empty() && host == allowed) return true;
    return false;
}

// Five redirects are followed, which makes six requests at most; the sixth redirect throws.
constexpr int max_redirects = 5;
constexpr std::size_t max_location = 16384;

}  // namespace

// Each pass of the loop makes one request, and a redirect starts the next pass with the new
// address, so scheme, port, login and host are checked again on every hop. The destination is
// opened only at a 200 answer. A transfer that fails after that throws and leaves what was written
// there.
void download_to_file(std::string address, const std::filesystem::path& destination,
                      std::uint64_t cap, Progress& progress) {
    // Set once, so the 900 seconds cover all redirects together. It is tested as body data
    // arrives, and the steady clock is not moved by changes to the system time.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(900);
    for (int redirects = 0;;) {
        if (progress.cancel) fail("Download cancelled.");
        if (address.empty() || !platform::is_valid_utf8(address)) fail("Invalid download address.");
        std::optional<platform::UrlParts> parts = platform::split_url(address);
        if (!parts || parts->scheme != "https" || parts->port != 443 || !parts->user.empty() ||
            !parts->password.empty())
            fail("Only HTTPS downloads are supported.");
        if (!is_download_host(parts->host)) fail("The mod download redirected outside GitHub.");

        platform::HttpsRequest request;
        request.host = parts->host;
        request.target = parts->path + (parts->query.empty() ? "" : "?" + parts->query);
        request.user_agent = "Emberlight-Mods";
        request.connect_timeout_ms = 10000;
        request.stall_timeout_ms = 15000;

        FilePtr file;
        std::uint64_t received = 0;
        // A callback can only answer false, so it leaves its reason here. This is read before
        // response.failure, whose general message would hide the real cause.
        const char* sink_error = nullptr;
        request.on_head = [&](long status, const std::string&) {
            // Redirects and error pages stop here, before fopen could empty an existing
            // destination.
            if (status != 200) return false;
            file.reset(std::fopen(destination.c_str(), "wb"));
            if (!file) {
                sink_error = "Cannot write the mod download. Check free space and permissions.";
                return false;
            }
            return true;
        };
        request.on_body = [&](std::string_view chunk) {
            if (Clock::now() > deadline) {
                sink_error = "The mod download timed out.";
                return false;
            }
            // received never passes cap, so the subtraction cannot wrap. With cap 100 and received
            // 90, a chunk of 10 is written and one of 11 is refused before any of it reaches the
            // file.
            if (chunk.size() > cap - received) {
                sink_error = "The download exceeds its published size.";
                return false;
            }
            if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
                sink_error = "Cannot save the download. Check free space.";
                return false;
            }
            received += chunk.size();
            progress.done = static_cast<std::int64_t>(received);
            return true;
        };
        request.keep_going = [&] { return !progress.cancel.load(); };

        platform::HttpsResponse response = platform::https_get(request);
        if (sink_error) fail(sink_error);
        // fail does not return, so the cases without a break do not run into the next one.
        switch (response.failure) {
        case platform::HttpsFailure::none: break;
        case platform::HttpsFailure::start: fail("Cannot start the mod download connection.");
        case platform::HttpsFailure::request: fail("Cannot connect to GitHub.");
        case platform::HttpsFailure::unreachable:
            fail("GitHub could not be reached. Check your connection and try again.");
        case platform::HttpsFailure::unreadable: fail("GitHub returned an unreadable response.");
        case platform::HttpsFailure::cancelled: fail("Download cancelled.");
        case platform::HttpsFailure::interrupted:
        case platform::HttpsFailure::refused: fail("The download was interrupted. Please retry.");
        }
        long status = response.status;
        if (status >= 300 && status <= 399) {
            if (response.location.empty() || response.location.size() >= max_location)
                fail("GitHub returned an invalid redirect.");
            address = response.location;
            if (++redirects > max_redirects) fail("GitHub returned too many download redirects.");
            continue;
        }
        if (status == 404)
            fail("The mod index or ZIP is unavailable. The repository must be public.");
        if (status != 200)
            throw std::runtime_error("GitHub returned HTTP " + std::to_string(status) +
                                     ". Try again later.");
        // fflush with a null pointer would flush the other open streams and could report success,
        // so a 200 without an open file is caught first.
        if (!file) fail("Cannot write the mod download. Check free space and permissions.");
        // fwrite may only have filled the buffer; a full disk can show up first at this flush.
        if (std::fflush(file.get()) != 0) fail("Cannot finish saving the download.");
        if (progress.cancel) fail("Download cancelled.");
        return;
    }
}

// The size is found by seeking to the end and is checked against index_cap before memory is taken
// for it. An empty file gives an empty string, and a file that shrinks in between fails the length
// check.
std::string read_catalogue_file(const std::filesystem::path& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        fail("No cached mod catalogue is available.");
    long size = std::ftell(file.get());
    if (size < 0 || static_cast<std::uint64_t>(size) > index_cap)
        fail("No cached mod catalogue is available.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail("Cannot read cached catalogue.");
    return bytes;
}

// progress may be null, and then the run cannot be cancelled. Errors from the digest are caught
// and thrown again with a message that names the failed step.
std::string sha256_file_hex(const std::filesystem::path& path, Progress* progress) {
    std::unique_ptr<platform::Sha256Stream> digest;
    try {
        digest = std::make_unique<platform::Sha256Stream>();
    } catch (const std::runtime_error&) {
        fail("Cannot initialize download checksum verification.");
    }
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) fail("Cannot read the downloaded mod ZIP.");
    std::array<char, 65536> block;
    for (;;) {
        if (progress && progress->cancel) fail("Download cancelled.");
        std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) {
            try {
                digest->add(block.data(), got);
            } catch (const std::runtime_error&) {
                fail("Cannot verify the downloaded mod ZIP.");
            }
        }
        // A short block means the end or an error, told apart below. A file of exactly 65536 bytes
        // takes a second read, which returns 0.
        if (got < block.size()) break;
    }
    if (std::ferror(file.get()) || !std::feof(file.get()))
        fail("Cannot finish reading the downloaded mod ZIP.");
    try {
        return digest->finish();
    } catch (const std::runtime_error&) {
        fail("Cannot finish download checksum verification.");
    }
}

}  // namespace varnel::tq::catalog
