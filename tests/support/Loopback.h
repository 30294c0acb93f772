#pragma once
// Loopback HTTP(S) servers for tests: a certificate authority made for the run by the openssl
// tool, servers started on free ports of 127.0.0.1, and a bound port where nothing listens.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace loopback {

inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Certificates of the run: a CA, a server certificate it signs for 127.0.0.1 and localhost, and
// one it signs for another name only.
struct Pki {
    std::filesystem::path dir;
    bool ok = false;
    std::filesystem::path ca() const { return dir / "ca.pem"; }
    std::string cert(const std::string& name) const { return (dir / (name + ".pem")).string(); }
    std::string key(const std::string& name) const { return (dir / (name + ".key")).string(); }

    void make() {
        char tmpl[] = "/tmp/solar-pki-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        const std::string d = dir.string();
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        ok = run("openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
                 "/ca.pem -days 2 -subj /CN=SolarTestCA -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign") &&
             leaf("server", "subjectAltName=IP:127.0.0.1,DNS:localhost") &&
             leaf("other", "subjectAltName=DNS:other.invalid");
    }
    bool leaf(const std::string& name, const std::string& san) {
        const std::string d = dir.string();
        {
            FILE* f = std::fopen((d + "/" + name + ".ext").c_str(), "w");
            if (!f) return false;
            std::fprintf(f, "%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n", san.c_str());
            std::fclose(f);
        }
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/" + name +
                   ".key -out " + d + "/" + name + ".csr -subj /CN=" + name) &&
               run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 2 -out " + d + "/" + name + ".pem -extfile " + d + "/" + name +
                   ".ext");
    }
    void remove() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

struct RunningServer {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> listenEnded{false};
    int port = -1;

    bool start(std::unique_ptr<httplib::Server> s, const std::function<void(httplib::Server&)>& install) {
        server = std::move(s);
        if (!server->is_valid()) return false;
        install(*server);
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) return false;
        thread = std::thread([this] {
            server->listen_after_bind();
            listenEnded = true;
        });
        // The server's stop() does nothing until its listen loop has begun; a stop before that
        // would leave the loop running and the join in stop() waiting forever (a short test under
        // load gets there first). So the loop must be running, or already over, before any test.
        while (!server->is_running() && !listenEnded) std::this_thread::yield();
        return true;
    }
    void stop() {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }
};

// A port on 127.0.0.1 with nothing listening. The socket stays bound while the object lives, so
// no other process (tests run in parallel) can start a server on the port meanwhile, and it never
// listens, so connections to it are refused.
class ClosedPort {
public:
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

}  // namespace loopback
