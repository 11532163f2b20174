/*
 * Fetches over HTTPS through a single redirect loop that hands body chunks to a sink. One sink
 * appends to a string, the other writes to a file under a byte limit, and a sink that returns
 * false refuses the rest. Addresses, whether given by a caller or by a redirect, pass the same
 * split and size checks before a request is made. The digest helper stands apart and works on
 * bytes already in memory.
 */
#include "mods/update_transport.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/https.h"
#include "platform/sha256.h"

namespace varnel::tq {
namespace {

constexpr int max_depth = 5;
constexpr std::size_t max_location = 8192;

struct Target {
    std::string host;
    std::string path;
};

// A redirect target or a starting address: host and path (with its query) within the sizes
// the request allows; nothing for a relative or malformed address.
std::optional<Target> split_target(const std::string& address) {
    std::optional<platform::UrlParts> parts = platform::split_url(address);
    if (!parts || parts->host.size() > 512 || parts->path.size() > 3584 ||
        parts->query.size() > 2048)
        return std::nullopt;
    // The query is rejoined to the path, so "/a" with "b=1" becomes "/a?b=1".
    Target target{parts->host, parts->path};
    if (!parts->query.empty()) target.path += "?" + parts->query;
    return target;
}

using Sink = std::function<bool(std::string_view)>;

bool get_into(std::string host, std::string target, const Sink& sink, int depth) {
    for (;; ++depth) {
        // Depth 0 to 5 allows six requests, so five redirects. A caller that starts at 3 leaves
        // room for two.
        if (depth > max_depth) return false;
        platform::HttpsRequest request;
        request.host = host;
        request.target = target;
        request.user_agent = "Emberlight-Updater";
        request.headers = {"Accept: application/vnd.github+json, application/octet-stream"};
        request.connect_timeout_ms = 10000;
        request.stall_timeout_ms = 60000;
        // Only a 200 is accepted for its body, which keeps a redirect's or an error's page out of
        // the sink.
        request.on_head = [](long status, const std::string&) { return status == 200; };
        request.on_body = sink;
        platform::HttpsResponse response = platform::https_get(request);
        if (response.failure != platform::HttpsFailure::none) return false;
        if (response.status >= 300 && response.status <= 399) {
            if (response.location.empty() || response.location.size() >= max_location) return false;
            std::optional<Target> next = split_target(response.location);
            if (!next) return false;
            host = next->host;
            target = next->path;
            continue;
        }
        return response.status == 200;
    }
}

struct FileCloser {
    // The result of fclose is lost here, so update_get_file() flushes and tests before closing.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool update_get(const std::string& host, const std::string& target, std::string& body, int depth) {
    return get_into(
        host, target,
        [&](std::string_view chunk) {
            // Appends without clearing: earlier content stays, and a failed request may leave part
            // of a body behind.
            body.append(chunk);
            return true;
        },
        depth);
}

bool update_get_url(const std::string& address, std::string& body) {
    std::optional<Target> target = split_target(address);
    return target && update_get(target->host, target->path, body, 0);
}

bool update_get_file(const std::string& address, const std::filesystem::path& destination,
                     std::uint64_t cap) {
    std::optional<Target> target = split_target(address);
    if (!target) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(destination.c_str(), "wb"));
    if (!file) return false;
    std::uint64_t received = 0;
    bool ok = get_into(
        target->host, target->path,
        [&](std::string_view chunk) {
            // `received` never exceeds `cap`, so the subtraction cannot wrap as a sum could. With
            // a cap of 100 and 90 received, a chunk of 20 is refused whole.
            if (chunk.size() > cap - received) return false;
            received += chunk.size();
            return std::fwrite(chunk.data(), 1, chunk.size(), file.get()) == chunk.size();
        },
        0);
    ok = ok && std::fflush(file.get()) == 0;
    // The file is closed before a failed download is removed.
    file.reset();
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return ok;
}

std::string sha256_hex(const std::string& bytes) {
    try {
        return platform::sha256_bytes(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace varnel::tq
