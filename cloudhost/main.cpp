// cloudhost --data FOLDER [--host ADDRESS] [--port N] [--public-url URL] [--port-file FILE] [--withhold PATH]
//           [--parent PID] [--statements per-request]
// Serves the cloud server's API from FOLDER on ADDRESS (127.0.0.1 unless told) and port N (0 or none:
// any free port). The chosen port is printed and, with --port-file, written to FILE once the server
// takes connections. SIGINT and SIGTERM end it. --public-url is the address the server's own URLs name
// (file paths in its answers, the links in its mails), "http://HOST:PORT" or "https://..."; without it,
// the address it listens on. --withhold keeps every request whose path starts with PATH unanswered until
// the server ends (for tests of a server that does not answer). --parent ends it once process PID, which
// started it, is gone: a test or benchmark that crashes leaves no server. --statements per-request
// prepares every database statement anew for each request on one connection (the earlier way, which
// the benchmark measures beside the kept statements).
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cloudhost/cloud_host.h"
#include "cloudhost/guarded_server.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: cloudhost --data FOLDER [--host ADDRESS] [--port N] [--public-url URL] [--port-file FILE] "
                 "[--withhold PATH] [--parent PID] [--statements per-request]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, host = "127.0.0.1", portFile, withhold, publicUrl;
    cloudhost::StatementMode statements = cloudhost::StatementMode::Kept;
    int port = 0;
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (a == "--data") data = v;
        else if (a == "--host") host = v;
        else if (a == "--port-file") portFile = v;
        else if (a == "--withhold") withhold = v;
        else if (a == "--public-url") {
            publicUrl = cloudhost::PublicUrlOf(v);
            if (publicUrl.empty()) {
                std::fprintf(stderr, "cloudhost: --public-url %s is not an http:// or https:// address\n", v.c_str());
                return 2;
            }
        } else if (a == "--statements") {
            if (v != "per-request") return Usage();
            statements = cloudhost::StatementMode::PerRequest;
        }
        else if (a == "--port") {
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || p < 0 || p > 65535) return Usage();
            port = static_cast<int>(p);
        } else if (a == "--parent") {
            char* end = nullptr;
            parent = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || parent <= 0) return Usage();
        } else return Usage();
    }
    if (data.empty()) return Usage();
    if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "cloudhost: %s is not a folder\n", data.c_str());
        return 1;
    }

    // The signals are taken by one thread, which stops the server.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (sodium_init() < 0) {
        std::fprintf(stderr, "cloudhost: libsodium cannot start\n");
        return 1;
    }
    cloudhost::GuardedServer server;
    std::atomic<bool> stopping{false};
    if (!withhold.empty())
        server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
            if (!req.path.starts_with(withhold)) return httplib::Server::HandlerResponse::Unhandled;
            while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        });
    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "cloudhost: cannot listen on %s port %d\n", host.c_str(), port);
        return 1;
    }
    // The routes come once the port is known: the default public address has it.
    if (publicUrl.empty()) publicUrl = cloudhost::ListeningUrl(host, bound);
    if (!cloudhost::CloudHost(data, publicUrl, statements).Register(server)) return 1;
    // A stop before the listening loop has started would be lost: it is repeated until the loop runs.
    // Static: the detached threads may still look at it while the process ends.
    static std::atomic<bool> ended{false};
    std::thread signals([&] {
        int sig = 0;
        sigwait(&set, &sig);
        stopping = true;
        while (!ended) {
            if (server.is_running()) {
                server.stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    signals.detach();
    if (parent > 0) {
        // An ended parent makes this process a child of another: the server ends as a SIGTERM would end it.
        std::thread watch([parent] {
            while (!ended) {
                if (::getppid() != static_cast<pid_t>(parent)) {
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        watch.detach();
    }

    std::printf("cloudhost: serving %s on http://%s:%d\n", data.c_str(), host.c_str(), bound);
    std::fflush(stdout);
    if (!portFile.empty()) {
        // Written whole under another name first, so a reader never sees half a number.
        std::string temp = portFile + ".tmp";
        {
            std::ofstream out(temp);
            out << bound << "\n";
        }
        std::filesystem::rename(temp, portFile);
    }
    bool ok = server.listen_after_bind();
    ended = true;
    return ok ? 0 : 1;
}
