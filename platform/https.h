#pragma once
// Our small HTTPS client: one GET at a time over libcurl, verified against the system's CA store,
// with no automatic redirects (callers check every target themselves) and the body handed to a
// sink as it arrives. Safe from any thread; each call has its own connection.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

// An absolute address taken apart by the URL parser. A relative address does not split.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // as written
    int port = 0;        // the scheme's default when none is written
    std::string user;
    std::string password;
    std::string path;   // "/" at least
    std::string query;  // without the "?"
};

std::optional<UrlParts> split_url(const std::string& address);

enum class HttpsFailure {
    none,
    start,        // the client could not be set up
    request,      // the request could not be made: an option refused, a malformed address
    unreachable,  // name, connection, TLS or time-out before the status line was read
    unreadable,   // the server's answer was not an HTTP response
    interrupted,  // the body broke off after the status was known
    refused,      // the body sink refused a chunk
    cancelled,    // `keep_going` answered false
};

struct HttpsRequest {
    std::string host;
    std::string target = "/";  // path and query
    std::string user_agent;
    std::vector<std::string> headers;  // whole lines without the line end
    long connect_timeout_ms = 10000;   // resolving, connecting and the TLS handshake
    long stall_timeout_ms = 15000;     // no byte received for this long ends the transfer
    // Called once the final response head is in: the status and the raw Location header (empty
    // when there is none). False ends the transfer without reading the body; that is no failure.
    std::function<bool(long status, const std::string& location)> on_head;
    // Body bytes of a response whose head was accepted. False ends it as `refused`.
    std::function<bool(std::string_view chunk)> on_body;
    // Asked while the transfer runs; false ends it as `cancelled`.
    std::function<bool()> keep_going;
};

struct HttpsResponse {
    HttpsFailure failure = HttpsFailure::none;
    long status = 0;  // 0 when no response head was read
    std::string location;
};

HttpsResponse https_get(const HttpsRequest& request);

// Test seam: a CA bundle in place of the system's store, host:port mappings in curl's
// "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" form, and time-outs that replace every request's.
// Never set by the program itself.
struct HttpsTestOverrides {
    std::string ca_file;
    std::vector<std::string> connect_to;
    long timeout_ms = 0;          // 0: the request's own
    bool refuse_options = false;  // the client refuses the request's options (as out of memory)
};
void set_https_test_overrides(const HttpsTestOverrides& overrides);

}  // namespace varnel::platform
