#pragma once
// A local HTTPS server for the download tests: nginx on a loopback port with a certificate of a
// test CA made by `openssl req`, reached as web.test, raw.test, assets.test, storage.test and
// api.test on port 443 through the client's test-only connect-to mapping. Every wait is for the
// event itself, bounded by a generous deadline.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/online_hosts.h"
#include "platform/https.h"

namespace web_test {

namespace fs = std::filesystem;

inline const std::vector<std::string> test_hosts{"web.test",     "raw.test", "assets.test",
                                                 "storage.test", "api.test", "other.test"};

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline fs::path make_temp_folder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// A port nobody listens on right now (the kernel's choice for a socket bound to port 0).
inline int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool port_open(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

// The test CA and the server's certificate for all test hosts, made once per folder.
inline bool make_certificates(const fs::path& folder) {
    write_file(folder / "ext.cnf",
               "subjectAltName=DNS:web.test,DNS:raw.test,DNS:assets.test,DNS:storage.test,"
               "DNS:api.test,DNS:other.test\n");
    const std::string dir = folder.string();
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string script =
        "cd '" + dir + "' && " +  //
        "openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 3 -subj '/CN=Test CA'" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
        " >/dev/null 2>&1 && " + "openssl req -x509 " + ec +
        " -keyout other-ca.key -out other-ca.pem -days 3" +
        " -subj '/CN=Other CA' >/dev/null 2>&1 && " + "openssl req " + ec +
        " -keyout server.key -out server.csr -subj '/CN=web.test'" + " >/dev/null 2>&1 && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
        " -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    return std::system(script.c_str()) == 0;
}

class WebServer {
public:
    // `locations`: nginx location blocks added to the one server; `root` is served otherwise.
    // The port is free when it is chosen but may be taken before nginx binds it: then nginx
    // gives up and the server starts again on another one.
    bool start(const std::string& locations) {
        folder_ = make_temp_folder("skrq-web");
        if (folder_.empty() || !make_certificates(folder_)) return false;
        fs::create_directories(root());
        fs::create_directories(folder_ / "tmp");
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (launch(locations)) {
                trust(folder_ / "ca.pem");
                return true;
            }
            stop();
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::kill(pid_, SIGCONT);  // a paused server takes the signal too
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // While paused the server accepts connections (the kernel does) but answers nothing: a
    // request started then is certainly still under way until `resume`.
    void pause() const {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    void resume() const {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }

    ~WebServer() {
        stop();
        varnel::platform::set_https_test_overrides({});
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    // Maps every test host's port 443 to the server and trusts the given CA.
    void trust(const fs::path& ca, long timeout_ms = 0) {
        varnel::platform::HttpsTestOverrides overrides;
        overrides.ca_file = ca.string();
        for (const std::string& host : test_hosts)
            overrides.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
        overrides.timeout_ms = timeout_ms;
        varnel::platform::set_https_test_overrides(overrides);
    }

    fs::path root() const { return folder_ / "www"; }
    fs::path folder() const { return folder_; }
    int port() const { return port_; }

    std::string access_log() const { return read_file(folder_ / "access.log"); }
    // Empties the log once every request answered so far is in it: nginx writes a request's line
    // just after sending its answer, so a client can hold the answer while the line is still to
    // come, and it would land after the truncation. The one worker handles its events in turn,
    // so once a request made now is logged, every earlier one is too. The mark request goes
    // around the program's client, whose test settings may point elsewhere.
    void clear_access_log() const {
        const std::string mark = "/.logged-" + std::to_string(++marks_);
        const std::string request =
            "printf 'GET " + mark + " HTTP/1.0\\r\\nHost: web.test\\r\\n\\r\\n'";
        const std::string command =
            request +
            " | timeout 30 openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(port_) +
            " -servername web.test >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (access_log().find(mark + " ") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // nginx keeps the file open; truncating in place keeps it writing to the same file.
        std::ofstream(folder_ / "access.log", std::ios::trunc);
    }
    std::size_t requests() const {
        std::string log = access_log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

private:
    // Starts nginx on a fresh port and waits until it listens there: nginx writes its pid file
    // once its socket is bound and listening. False when it exited (the port was taken).
    bool launch(const std::string& locations) {
        port_ = free_port();
        const std::string dir = folder_.string();
        std::error_code ignored;
        fs::remove(folder_ / "nginx.pid", ignored);
        std::string config =
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log " +
            dir + "/error.log;\npid " + dir +
            "/nginx.pid;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  access_log " +
            dir +
            "/access.log;\n"
            "  client_body_temp_path " +
            dir +
            "/tmp;\n"
            "  proxy_temp_path " +
            dir +
            "/tmp;\n"
            "  fastcgi_temp_path " +
            dir +
            "/tmp;\n"
            "  uwsgi_temp_path " +
            dir +
            "/tmp;\n"
            "  scgi_temp_path " +
            dir +
            "/tmp;\n"
            "  default_type application/octet-stream;\n"
            "  server {\n"
            "    listen 127.0.0.1:" +
            std::to_string(port_) +
            " ssl;\n"
            "    server_name _;\n"
            "    ssl_certificate " +
            dir +
            "/server.pem;\n"
            "    ssl_certificate_key " +
            dir +
            "/server.key;\n"
            "    absolute_redirect off;\n"
            "    root " +
            dir + "/www;\n" + locations + "  }\n}\n";
        write_file(folder_ / "nginx.conf", config);
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the test program, however that ends, and keeps quiet.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c",
                  (dir + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        const std::string pid_text = std::to_string(pid_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string written = read_file(folder_ / "nginx.pid");
            while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
                written.pop_back();
            if (written == pid_text) return port_open(port_);
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
    mutable unsigned marks_ = 0;  // the mark requests of clear_access_log so far
};

// The program's hosts pointed at the test hosts.
inline void use_test_hosts() {
    varnel::tq::online::Endpoints hosts;
    hosts.web_host = "web.test";
    hosts.raw_host = "raw.test";
    hosts.asset_host = "assets.test";
    hosts.storage_host = "storage.test";
    hosts.api_host = "api.test";
    hosts.release_owner = "o";
    hosts.release_repository = "r";
    hosts.catalogue_owner = "official";
    hosts.catalogue_repository = "mods";
    hosts.community_link = "https://web.test/community";
    varnel::tq::online::set_endpoints(hosts);
}

}  // namespace web_test
