// Serves a DeviceHost on a Unix socket. Each message goes to the dispatcher of its service; the HID
// service and the control service are built in, and later services register their own dispatcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/device_host.h"
#include "wire/wire.h"

namespace emu {

// One client connection. Sending is safe from any thread; one message is sent at a time.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection();
    // A send that fails ends the connection, so that the client never waits for an answer that was lost.
    // With dontWait the message is dropped when the client's queue is full, or when another send on this
    // connection has been stuck for a while: a client that does not keep up loses reports, as on a real bus.
    // A send merely in progress is waited for (an answer that was on its way must not cost the next one).
    bool Send(const std::vector<std::uint8_t>& msg, bool dontWait = false);
    void Shutdown();  // ends the connection; its reader thread then sees the end of the stream
    int Fd() const { return fd_; }

private:
    int fd_;
    std::timed_mutex sendMutex_;
};

class ServiceDispatcher {
public:
    virtual ~ServiceDispatcher() = default;
    virtual void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) = 0;
    virtual void Disconnected(const std::shared_ptr<Connection>& conn) = 0;
};

class HostServer {
public:
    HostServer(DeviceHost& host, std::string socketPath);
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Creates the socket's folder (0700) when missing; refuses a folder that other users can enter.
    bool Start(std::string* error);
    void Stop();
    const std::string& SocketPath() const { return path_; }

    // Before Start.
    void AddService(std::uint16_t service, std::unique_ptr<ServiceDispatcher> dispatcher);
    // Before Start: control requests of a later service, tried before the built-in ones.
    using CommandHandler = std::function<std::optional<std::string>(const std::vector<std::string>& args, bool* ok)>;
    void AddCommands(CommandHandler handler);

    // Before Start: how many connections are served at once. Each has a thread; a connection beyond
    // the bound, or one whose thread cannot start, is answered with a control reply saying why and closed.
    static constexpr std::size_t kDefaultMaxConnections = 256;
    void SetMaxConnections(std::size_t n) { maxConnections_ = n; }
    // Before Start: how a connection's thread is started (tests make it fail).
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void SetThreadStarter(ThreadStarter starter) { starter_ = std::move(starter); }

private:
    struct Client {
        std::weak_ptr<Connection> conn;
        std::thread thread;
        bool done = false;  // under mutex_
    };

    void AcceptLoop();
    void Admit(int fd);
    void Serve(const std::shared_ptr<Connection>& conn, Client* self);

    DeviceHost& host_;
    std::string path_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::thread acceptThread_;
    std::map<std::uint16_t, std::unique_ptr<ServiceDispatcher>> services_;
    std::vector<CommandHandler> commands_;
    std::size_t maxConnections_ = kDefaultMaxConnections;
    ThreadStarter starter_;
    std::mutex mutex_;
    std::list<Client> clients_;  // a client's entry stays put while its thread runs
    std::atomic<bool> running_{false};
};

}  // namespace emu
