// The catalogue's transport against a local HTTPS server: redirects, refused addresses, status
// codes, the size cap, cancelling, trust and time-outs, and the bounded index reader.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "mods/catalog.h"
#include "platform/sha256.h"
#include "tests/mods/web_fixture.h"

namespace {

using namespace varnel::tq::catalog;
using web_test::fs::path;
namespace fs = std::filesystem;

// Runs downloads against a local server shared by the whole suite and compares the error text, the
// file left behind and the server's access log, which shows whether a request was sent at all.
// Each test first trusts the server's own authority again and gets a fresh folder, where downloads
// go to out.part. These routes feed the redirect cases: r1 to r5 form a chain of five hops ending
// at file.bin, s1 puts a sixth in front, and the routes starting with "to-" lead to addresses that
// must be refused.
const char* const locations = R"(
    location = /r1 { return 302 https://web.test/r2; }
    location = /r2 { return 301 https://raw.test/r3; }
    location = /r3 { return 307 https://assets.test/r4; }
    location = /r4 { return 302 https://storage.test/r5; }
    location = /r5 { return 302 https://web.test/file.bin; }
    location = /s1 { return 302 https://web.test/r1; }
    location = /to-http { return 302 http://web.test/file.bin; }
    location = /to-8443 { return 302 https://web.test:8443/file.bin; }
    location = /to-user { return 302 https://u:p@web.test/file.bin; }
    location = /to-relative { return 302 /file.bin; }
    location = /to-outside { return 302 https://other.test/file.bin; }
    location = /forbidden { return 403; }
    location /slow/ { limit_rate 64k; }
)";

// Byte i is (i * 131 + 7) mod 256, so the data runs 7, 138, 13 and so on, repeating after 256
// bytes. It depends on position alone, which lets a test rebuild the expected contents from the
// size.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

class TransferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        web_test::use_test_hosts();
        server_ = new web_test::WebServer;
        // A fatal assertion leaves this function at once, so the files are written only when the
        // server has started.
        ASSERT_TRUE(server_->start(locations));
        web_test::write_file(server_->root() / "file.bin", pattern(1000));
        web_test::write_file(server_->root() / "big.bin", pattern(10 << 20));
        web_test::write_file(server_->root() / "slow" / "big.bin", pattern(10 << 20));
    }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override {
        // Repeated for each test because one of them switches to another authority and does not
        // switch back.
        server_->trust(server_->folder() / "ca.pem");
        work_ = web_test::make_temp_folder("skrq-transfer");
    }
    void TearDown() override { fs::remove_all(work_); }

    // The exception's text, or "" when the download succeeded.
    std::string run(const std::string& address, std::uint64_t cap, Progress& progress) {
        try {
            download_to_file(address, work_ / "out.part", cap, progress);
            return "";
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }

    static web_test::WebServer* server_;
    fs::path work_;
};

web_test::WebServer* TransferTest::server_ = nullptr;

TEST_F(TransferTest, AddressesRedirectsStatusesAndTheCap) {
    const std::string https_only = "Only HTTPS downloads are supported.";
    const std::string outside = "The mod download redirected outside GitHub.";
    struct Case {
        std::string address;
        std::uint64_t cap;
        std::string error;
        bool reaches_server;
        std::int64_t size;  // the file left behind; -1: none
    };
    // Five redirects are followed, and s1 needs six. The rules on scheme, port, user part and host
    // hold for the first address and for redirect targets alike; a target must also be absolute. A
    // bad first address may send nothing, whereas a bad target is met after a request was already
    // made. A cap equal to the 1000 bytes of the file passes, and 999 fails.
    const Case cases[] = {
        {"https://web.test/r1", 1000, "", true, 1000},  // five hops over all download hosts
        {"https://web.test/s1", 1000, "GitHub returned too many download redirects.", true, -1},
        {"http://web.test/file.bin", 1000, https_only, false, -1},
        {"https://web.test:8443/file.bin", 1000, https_only, false, -1},
        {"https://u:p@web.test/file.bin", 1000, https_only, false, -1},
        {"https://web.test:443/file.bin", 1000, "", true, 1000},
        {"https://web.test/to-http", 1000, https_only, true, -1},
        {"https://web.test/to-8443", 1000, https_only, true, -1},
        {"https://web.test/to-user", 1000, https_only, true, -1},
        {"https://web.test/to-relative", 1000, https_only, true, -1},
        {"https://WEB.test/file.bin", 1000, outside, false, -1},
        {"https://other.test/file.bin", 1000, outside, false, -1},
        {"https://web.test/to-outside", 1000, outside, true, -1},
        {"https://web.test/forbidden", 1000, "GitHub returned HTTP 403. Try again later.", true,
         -1},
        {"https://web.test/missing.bin", 1000,
         "The mod index or ZIP is unavailable. The repository must be public.", true, -1},
        {"https://web.test/file.bin", 1000, "", true, 1000},
        {"https://web.test/file.bin", 999, "The download exceeds its published size.", true, 0},
        {"", 1000, "Invalid download address.", false, -1},
        {"https://web.test/\xC3(", 1000, "Invalid download address.", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " cap " + std::to_string(c.cap));
        // A file kept from the previous case would spoil the check that none was created, and old
        // log lines the check that nothing was sent.
        fs::remove(work_ / "out.part");
        server_->clear_access_log();
        Progress progress;
        EXPECT_EQ(run(c.address, c.cap, progress), c.error);
        if (!c.reaches_server) {
            EXPECT_EQ(server_->access_log(), "");
        }
        if (c.size < 0) {
            EXPECT_FALSE(fs::exists(work_ / "out.part"));
        } else if (c.error.empty()) {
            EXPECT_EQ(web_test::read_file(work_ / "out.part"), pattern(1000));
            // The record is new for each case, so done must equal the size of this one download.
            EXPECT_EQ(progress.done.load(), c.size);
        }
    }
}

TEST_F(TransferTest, OneByteOverTheCapStopsBeforeTheBodyHasArrived) {
    Progress progress;
    const std::uint64_t cap = 65536;
    EXPECT_EQ(run("https://web.test/big.bin", cap, progress),
              "The download exceeds its published size.");
    // The cap is 64 KiB and the file 10 MiB. What was written before the refusal may stay on disk,
    // but neither the file nor the progress count may go past the cap.
    std::uintmax_t kept = fs::file_size(work_ / "out.part");
    EXPECT_LE(kept, cap);
    EXPECT_LT(kept, 10u << 20);
    EXPECT_LE(progress.done.load(), static_cast<std::int64_t>(cap));
}

TEST_F(TransferTest, CancelFromAnotherThreadLeavesThePartialFile) {
    Progress progress;
    // The download blocks the calling thread, so the flag has to be set from another one. Waiting
    // for done to leave zero makes sure that the partial file has some content.
    std::thread canceller([&] {
        // Once the first bytes have arrived (bounded: the slow body takes minutes).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (progress.done == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress.cancel = true;
    });
    // The cap of 20 MiB lies above the 10 MiB file, so the size limit cannot end this download. At
    // 64 KiB a second the body needs about 160 seconds, well beyond the canceller's deadline.
    std::string error = run("https://web.test/slow/big.bin", 20 << 20, progress);
    // Joined before the first assertion that can leave the test, because destroying a thread that
    // is still joinable terminates the program.
    canceller.join();
    EXPECT_EQ(error, "Download cancelled.");
    ASSERT_TRUE(fs::exists(work_ / "out.part"));
    EXPECT_GT(fs::file_size(work_ / "out.part"), 0u);
    EXPECT_LT(fs::file_size(work_ / "out.part"), 10u << 20);
    // A record cancelled before the call never reaches the network.
    server_->clear_access_log();
    // The same record is passed again with cancel still set from the thread above.
    EXPECT_EQ(run("https://web.test/file.bin", 1000, progress), "Download cancelled.");
    EXPECT_EQ(server_->access_log(), "");
}

TEST_F(TransferTest, UntrustedAndSilentServersAreUnreachable) {
    const std::string unreachable =
        "GitHub could not be reached. Check your connection and try again.";
    // With another authority trusted, the connection must fail, and with the same message as a
    // server that cannot be reached.
    server_->trust(server_->folder() / "other-ca.pem");
    Progress progress;
    EXPECT_EQ(run("https://web.test/file.bin", 1000, progress), unreachable);

    // A listener that never answers: connecting works, the TLS handshake never ends.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one at bind; getsockname reads it back for
    // the override below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept. The system completes connections from the backlog by itself, so the
    // client connects and then waits for a reply that never comes.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    varnel::platform::HttpsTestOverrides overrides;
    // The right authority is trusted here, so the failure comes from the silence and not from the
    // certificate. Connections to web.test on port 443 are sent to the listener's port, and the
    // time-out keeps the wait to about a second.
    overrides.ca_file = (server_->folder() / "ca.pem").string();
    overrides.connect_to = {"web.test:443:127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
    overrides.timeout_ms = 1000;
    varnel::platform::set_https_test_overrides(overrides);
    EXPECT_EQ(run("https://web.test/file.bin", 1000, progress), unreachable);
    ::close(silent);
}

TEST_F(TransferTest, ARequestTheClientCannotMakeCannotConnect) {
    varnel::platform::HttpsTestOverrides overrides;
    overrides.ca_file = (server_->folder() / "ca.pem").string();
    // A request that cannot be set up has its own message, different from that of an unreachable
    // server, and must leave an empty log and no out.part.
    overrides.refuse_options = true;
    varnel::platform::set_https_test_overrides(overrides);
    server_->clear_access_log();
    Progress progress;
    EXPECT_EQ(run("https://web.test/file.bin", 1000, progress), "Cannot connect to GitHub.");
    EXPECT_EQ(server_->access_log(), "");
    EXPECT_FALSE(fs::exists(work_ / "out.part"));
}

TEST_F(TransferTest, CatalogueReaderAndFileDigest) {
    struct Case {
        std::size_t size;
        std::string error;
    };
    // Exactly 2 MiB, 2097152 bytes, is accepted and one byte more is refused. An empty file is
    // read as empty text and is no error.
    for (const Case& c :
         {Case{0, ""}, Case{2097152, ""}, Case{2097153, "No cached mod catalogue is available."}}) {
        SCOPED_TRACE(c.size);
        web_test::write_file(work_ / "index.json", pattern(c.size));
        try {
            EXPECT_EQ(read_catalogue_file(work_ / "index.json"), pattern(c.size));
            // Reached only when the read succeeded, so a case that lists an error fails here.
            EXPECT_EQ(c.error, "");
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
    EXPECT_THROW(read_catalogue_file(work_ / "absent.json"), std::runtime_error);

    // The SHA-256 digest of no bytes at all.
    const std::string empty_digest =
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    web_test::write_file(work_ / "empty", "");
    EXPECT_EQ(sha256_file_hex(work_ / "empty", nullptr), empty_digest);
    // Several blocks and a short last one give the digest of the whole.
    std::string bytes = pattern(3 * 65536 + 17);
    web_test::write_file(work_ / "blocks", bytes);
    EXPECT_EQ(sha256_file_hex(work_ / "blocks", nullptr),
              varnel::platform::sha256_bytes(
                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    Progress cancelled;
    // A flag set before the call must stop the hashing, with the same text as a cancelled
    // download. The calls above pass nullptr and so have no record to cancel.
    cancelled.cancel = true;
    try {
        sha256_file_hex(work_ / "blocks", &cancelled);
        // Reached only when no exception came, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Download cancelled.");
    }
    try {
        sha256_file_hex(work_ / "absent", nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot read the downloaded mod ZIP.");
    }
}

}  // namespace
