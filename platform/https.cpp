/*
 * Runs blocking HTTPS GETs through libcurl and takes addresses apart with curl's URL parser.
 * https_get sets up a handle of its own for each call, and curl then calls back with header lines,
 * body chunks and progress. The callbacks record in one Transfer what they saw and why they
 * stopped, because curl's result code alone cannot tell a refused chunk from a declined head.
 * After the transfer those flags and the code together choose the reported failure. The only state
 * shared between calls is curl's one-time set-up and the test overrides, which a mutex guards.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "platform/numbers.h"

namespace varnel::platform {
namespace {

std::mutex overrides_mutex;
HttpsTestOverrides overrides;

// Returns a copy, so a transfer keeps the settings it started with and does not hold the mutex
// while it runs.
HttpsTestOverrides current_overrides() {
    std::lock_guard lock(overrides_mutex);
    return overrides;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// On failure curl leaves the old list intact and the pointer still owns it. On success the
// returned head is usually the same pointer as before, so it must be released first: reset alone
// would free the list it had just taken.
bool append(ListPtr& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// A part that is absent gives an empty string, the same as one that is present but empty. The text
// is allocated by curl and must go back through curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

// What one transfer learns through the callbacks.
struct Transfer {
    // Borrowed from the caller; https_get does not return before the transfer ends, so it stays
    // valid throughout.
    const HttpsRequest* request = nullptr;
    std::string location;
    bool head_done = false;
    bool head_stopped = false;
    bool refused = false;
    bool cancelled = false;
    long status = 0;
};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// curl hands over one whole header line per call, without a terminating null, so the length must
// come from size * count. Returning any other number than that length would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (starts_with_nocase(line, "HTTP/")) {
        // A new response head (after a 1xx): forget what the last one said.
        transfer.location.clear();
        return line.size();
    }
    if (starts_with_nocase(line, "location:")) {
        // The 9 is the length of "location:", so "Location: /a\r\n" gives "/a". If the field is
        // repeated, the last one wins.
        transfer.location = std::string(trimmed(line.substr(9)));
    }
    return line.size();
}

// The head is complete once the body starts or the transfer ends; curl tells the status then.
bool finish_head(Transfer& transfer, CURL* easy) {
    // Later chunks come through here too; they get the remembered answer, so on_head is called at
    // most once per transfer.
    if (transfer.head_done) return !transfer.head_stopped;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.status = status;
    transfer.head_done = true;
    if (transfer.request->on_head && !transfer.request->on_head(status, transfer.location))
        transfer.head_stopped = true;
    return !transfer.head_stopped;
}

struct BodyContext {
    Transfer* transfer;
    CURL* easy;
};

// Returning fewer bytes than were offered makes curl stop with a write error. The head has to be
// settled first, since on_body may only see bytes of a response that on_head accepted.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& context = *static_cast<BodyContext*>(user);
    Transfer& transfer = *context.transfer;
    const HttpsRequest& request = *transfer.request;
    if (!finish_head(transfer, context.easy)) return 0;
    // Cancelling is looked at before every chunk, so nothing is written after it was asked.
    if (request.keep_going && !request.keep_going()) {
        transfer.cancelled = true;
        return 0;
    }
    std::size_t length = size * count;
    if (request.on_body && !request.on_body(std::string_view(data, length))) {
        transfer.refused = true;
        return 0;
    }
    return length;
}

// curl also calls this while no data arrives, so a cancel takes effect during connecting or a
// stall, when on_write is not running. A nonzero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.request->keep_going && !transfer.request->keep_going()) {
        transfer.cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::optional<UrlParts> split_url(const std::string& address) {
    global_init();
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    // No default scheme and no guessing: a relative or scheme-less address does not split.
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    parts.host = url_part(url.get(), CURLUPART_HOST, 0);
    std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.user = url_part(url.get(), CURLUPART_USER, 0);
    parts.password = url_part(url.get(), CURLUPART_PASSWORD, 0);
    parts.path = url_part(url.get(), CURLUPART_PATH, 0);
    parts.query = url_part(url.get(), CURLUPART_QUERY, 0);
    // curl checks the port before it hands it back: digits, at most 65535.
    const std::optional<std::uint64_t> number = parse_unsigned(port, {}, 65535);
    if (parts.host.empty() || !number) return std::nullopt;
    parts.port = static_cast<int>(*number);
    if (parts.path.empty()) parts.path.assign(1, '/');
    return parts;
}

HttpsResponse https_get(const HttpsRequest& request) {
    global_init();
    HttpsResponse response;
    HttpsTestOverrides test = current_overrides();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        response.failure = HttpsFailure::start;
        return response;
    }
    CURL* handle = easy.get();
    Transfer transfer;
    transfer.request = &request;
    BodyContext body{&transfer, handle};

    // curl keeps pointers to these lists instead of copying them, so both must outlive
    // curl_easy_perform.
    ListPtr headers;
    ListPtr connect_to;
    bool ok = true;
    // After the first failure nothing more is appended or set, and the single check of `ok` before
    // the transfer catches it.
    for (const std::string& line : request.headers) ok = ok && append(headers, line);
    for (const std::string& line : test.connect_to) ok = ok && append(connect_to, line);
    long connect_ms = test.timeout_ms > 0 ? test.timeout_ms : request.connect_timeout_ms;
    // The stall limit is later rounded up to seconds: 1500 ms becomes (1500 + 999) / 1000 = 2, and
    // 15000 ms stays 15.
    long stall_ms = test.timeout_ms > 0 ? test.timeout_ms : request.stall_timeout_ms;
    // The target is joined directly to the host, so it must bring its own leading slash:
    // "example.com" and "a/b" would make the host "example.coma".
    std::string address = "https://" + request.host + request.target;

    // curl_easy_setopt is variadic and reads its argument as the type the option expects. The
    // value is passed on with its own type, so numbers must already be long, hence the L suffixes.
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // This replaces only the store of trusted authorities; the peer and host name checks set above
    // still apply.
    if (!test.ca_file.empty()) set(CURLOPT_CAINFO, test.ca_file.c_str());
    if (connect_to) set(CURLOPT_CONNECT_TO, connect_to.get());
    if (!request.user_agent.empty()) set(CURLOPT_USERAGENT, request.user_agent.c_str());
    if (headers) set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    // curl measures stalls in whole seconds: round up so that a limit never gets shorter.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, (stall_ms + 999) / 1000);
    // Bodies arrive in chunks of up to 64 KiB, the size callers write and hash in.
    set(CURLOPT_BUFFERSIZE, 65536L);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, on_write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    if (!ok || test.refuse_options) {
        response.failure = HttpsFailure::request;
        return response;
    }

    // Blocks until the transfer ends, and the callbacks run on this thread inside the call.
    CURLcode code = curl_easy_perform(handle);
    // A response without a body never reaches the write callback: its head ends here.
    if (code == CURLE_OK && !transfer.head_done) finish_head(transfer, handle);
    // on_head was not asked about this response. curl still knows any status it received, and
    // gives 0 if there was none.
    if (!transfer.head_done) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        transfer.status = status;
    }
    response.status = transfer.status;
    response.location = transfer.location;
    // The order matters. A head that on_head declined also ends in a write error from curl, so its
    // flag is tested before the code to report no failure. The cancelled and refused flags
    // likewise go before the general case, which would otherwise call them interrupted.
    if (transfer.head_stopped || code == CURLE_OK) {
        response.failure = HttpsFailure::none;
    } else if (code == CURLE_URL_MALFORMAT) {
        response.failure = HttpsFailure::request;
    } else if (transfer.cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
        response.failure = HttpsFailure::cancelled;
    } else if (transfer.refused) {
        response.failure = HttpsFailure::refused;
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
        response.failure = HttpsFailure::unreadable;
    } else {
        response.failure =
            transfer.head_done ? HttpsFailure::interrupted : HttpsFailure::unreachable;
    }
    return response;
}

// Affects requests that start afterwards; those already running keep their copy.
void set_https_test_overrides(const HttpsTestOverrides& value) {
    std::lock_guard lock(overrides_mutex);
    overrides = value;
}

}  // namespace varnel::platform
