/*
 * Accepts connections on a Unix socket, gives each admitted one a thread, and passes its messages
 * to the dispatcher registered for their service number. AcceptLoop takes a connection, Admit
 * records it and starts its thread, and Serve reads messages until the stream ends, then tells the
 * dispatchers it used. The HID dispatcher pairs two connections for an opened interface: one
 * receives reports, the other attaches with a one-time token and sends writes. Dispatchers are
 * looked up without a lock, so registration has to be finished before Start.
 */
#include "emulator/host_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

namespace emu {

// Runs when the last shared_ptr goes. The lists here hold weak pointers, so it is the connection's
// own thread that keeps the descriptor open.
Connection::~Connection() { ::close(fd_); }

void Connection::Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

bool Connection::Send(const std::vector<std::uint8_t>& msg, bool dontWait) {
    std::unique_lock<std::timed_mutex> lock(sendMutex_, std::defer_lock);
    if (dontWait) {
        // The lock is waited for at most 100 ms, so one stuck send cannot hold up a caller that
        // asked not to wait.
        if (!lock.try_lock_for(std::chrono::milliseconds(100))) return false;
    } else {
        lock.lock();
    }
    if (wire::SendMessage(fd_, msg, dontWait)) return true;
    // Only a full queue in dontWait mode leaves the connection alive; another error, or any
    // failure of a waiting send, ends it.
    if (!dontWait || (errno != EAGAIN && errno != EWOULDBLOCK)) Shutdown();
    return false;
}

namespace {
// The host's threads go by this name, so that a process that runs a host inside it can tell them apart.
constexpr const char* kThreadName = "devhost";
}  // namespace

namespace {

// The HID service: one opened interface per connection, plus the writer connections attached to it.
class HidService : public ServiceDispatcher {
public:
    explicit HidService(DeviceHost& host) : host_(host), watchers_(std::make_shared<Watchers>()) {
        // The listener keeps the watcher list alive, so a host that outlives its server stays safe.
        host_.AddChangeListener([w = watchers_](const DeviceChange&) { w->Tell(); });
    }

    void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) override {
        switch (msg.Type()) {
        case wire::kHidEnumerate: {
            static_assert(DeviceHost::kMaxDevices * 4 <= 0xFFFF, "the reply counts its paths in 16 bits");
            auto paths = host_.EnumeratePaths();
            wire::Writer w(wire::kServiceHid, wire::kHidEnumerateReply);
            w.U16(static_cast<std::uint16_t>(paths.size()));
            for (const auto& p : paths) w.Str(p);
            conn->Send(w.Finish());
            break;
        }
        case wire::kHidOpen: Open(conn, msg); break;
        case wire::kHidAttachWriter: Attach(conn, msg); break;
        case wire::kHidWrite: Write(conn, msg); break;
        case wire::kHidWatch: {
            // Added before the acknowledgement goes out: in the other order a change between the
            // two steps would be missed.
            watchers_->Add(conn);
            wire::Writer w(wire::kServiceHid, wire::kHidChanged);
            conn->Send(w.Finish());  // the acknowledgement: changes from now on are told
            break;
        }
        default: conn->Shutdown(); break;
        }
    }

    // Takes back what the connection held. The handle is copied out and closed after mutex_ is
    // released, so that host_ is not called with the lock held.
    void Disconnected(const std::shared_ptr<Connection>& conn) override {
        std::uint64_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = readers_.find(conn.get());
            if (it != readers_.end()) {
                handle = it->second;
                readers_.erase(it);
            }
            // A writer that leaves does not close the interface, because the handle belongs to the
            // reader. Its token is already spent, so no other writer can take its place.
            writers_.erase(conn.get());
            for (auto t = tokens_.begin(); t != tokens_.end();) {
                // Unused tokens go with their reader; otherwise a late Attach could be given a
                // handle that is closed.
                t = t->second.reader.lock() == conn ? tokens_.erase(t) : std::next(t);
            }
        }
        if (handle) host_.Close(handle);
    }

private:
    // Connections told of every plug and unplug, so that a client's list of paths stays current
    // without asking again.
    struct Watchers {
        std::mutex mutex;
        std::vector<std::weak_ptr<Connection>> list;
        void Add(const std::shared_ptr<Connection>& c) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(c);
        }
        // Collects the live connections under the lock and drops the expired ones, then sends with
        // the lock released, since each send may wait and would hold up Add.
        void Tell() {
            std::vector<std::shared_ptr<Connection>> live;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto it = list.begin(); it != list.end();) {
                    if (auto c = it->lock()) {
                        live.push_back(std::move(c));
                        ++it;
                    } else {
                        it = list.erase(it);
                    }
                }
            }
            wire::Writer w(wire::kServiceHid, wire::kHidChanged);
            const auto& msg = w.Finish();
            for (auto& c : live) c->Send(msg, true);
        }
    };

    // Links an opened interface to its connections: reports go to the reader, and the end of the
    // interface ends both. The references are weak, so a sink that is still held does not keep a
    // socket open.
    class Sink : public ReportSink {
    public:
        explicit Sink(std::weak_ptr<Connection> reader) : reader_(std::move(reader)) {}
        void SetWriter(std::weak_ptr<Connection> w) {
            std::lock_guard<std::mutex> lock(mutex_);
            writer_ = std::move(w);
            // Closed may run between the spending of the token and this call. It then found no
            // writer to end, so the writer is ended here; whichever of the two takes mutex_ second
            // does it.
            if (closed_) Kill(writer_);
        }
        void Deliver(const std::uint8_t* report, std::size_t length) override {
            // Needs no lock, as reader_ is set in the constructor and not changed afterwards.
            auto c = reader_.lock();
            if (!c) return;
            wire::Writer w(wire::kServiceHid, wire::kHidInput);
            w.Blob(report, length);
            c->Send(w.Finish(), true);  // a reader that does not keep up loses reports, as on a real bus
        }
        void Closed() override {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            Kill(reader_);
            Kill(writer_);
        }

    private:
        static void Kill(const std::weak_ptr<Connection>& weak) {
            if (auto c = weak.lock()) {
                wire::Writer w(wire::kServiceHid, wire::kHidClosed);
                // The notice goes first, because nothing can be sent after Shutdown.
                c->Send(w.Finish(), true);
                c->Shutdown();
            }
        }
        std::mutex mutex_;
        std::weak_ptr<Connection> reader_;
        std::weak_ptr<Connection> writer_;
        bool closed_ = false;
    };

    // The right to become the writer of an opened interface. Open creates it, and Attach spends it
    // or Disconnected drops it. It carries the sink so that Attach can add the writer to the one
    // the host already uses.
    struct Token {
        std::uint64_t handle;
        std::weak_ptr<Connection> reader;
        std::shared_ptr<Sink> sink;
    };

    // Opens an interface with conn as its reader. A refusal is the single byte 0; success is 1,
    // the device's numbers, the descriptor and the token for a writer. The fields have to be read
    // in the order in which the client wrote them.
    void Open(const std::shared_ptr<Connection>& conn, wire::Reader& msg) {
        std::string path = msg.Str();
        bool read = msg.U8() != 0;
        bool write = msg.U8() != 0;
        bool exclusive = msg.U8() != 0;
        wire::Writer w(wire::kServiceHid, wire::kHidOpenReply);
        bool busy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A connection has one role, reader or writer. The check still holds after the lock is
            // released, since only the connection's own thread changes its entries and it handles
            // one message at a time.
            busy = readers_.count(conn.get()) || writers_.count(conn.get());
        }
        if (!msg.Ok() || busy) {
            w.U8(0);
            conn->Send(w.Finish());
            return;
        }
        auto sink = std::make_shared<Sink>(conn);
        OpenResult r = host_.Open(path, read, write, exclusive, sink);
        if (!r.ok) {
            w.U8(0);
            conn->Send(w.Finish());
            return;
        }
        std::uint64_t token;
        {
            // Recorded before the reply is sent, so that a second connection can use the token as
            // soon as the client has it.
            std::lock_guard<std::mutex> lock(mutex_);
            readers_[conn.get()] = r.handle;
            token = (static_cast<std::uint64_t>(::getpid()) << 40) ^ (r.handle * 0x9E3779B97F4A7C15ull) ^ nextSalt_++;
            tokens_[token] = Token{r.handle, conn, sink};
        }
        w.U8(1).U16(r.vid).U16(r.pid).U16(r.version).U16(static_cast<std::uint16_t>(r.collectionIndex));
        w.Blob(r.descriptor).U64(token);
        conn->Send(w.Finish());
    }

    // Makes conn the writer of the interface that the token stands for. It has to be a different
    // connection from the reader, which already has a role.
    void Attach(const std::shared_ptr<Connection>& conn, wire::Reader& msg) {
        std::uint64_t token = msg.U64();
        std::shared_ptr<Sink> sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = tokens_.find(token);
            // Lookup and erase happen under one lock, so when two connections bring the same
            // token, the first gets the sink and the second is answered with 0.
            if (msg.Ok() && it != tokens_.end() && !readers_.count(conn.get()) && !writers_.count(conn.get())) {
                writers_[conn.get()] = it->second.handle;
                sink = it->second.sink;
                tokens_.erase(it);  // one writer per interface
            }
        }
        wire::Writer w(wire::kServiceHid, wire::kHidOpenReply);
        w.U8(sink ? 1 : 0);
        conn->Send(w.Finish());
        // Comes after the reply: SetWriter may send the closed notice and shut conn down, and the
        // client should see the answer to its request first.
        if (sink) sink->SetWriter(conn);
    }

    // Passes a report to the host and answers through done with the client's own sequence number,
    // which tells the client which write has ended.
    void Write(const std::shared_ptr<Connection>& conn, wire::Reader& msg) {
        std::uint32_t seq = msg.U32();
        std::vector<std::uint8_t> report = msg.Blob();
        std::uint64_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = writers_.find(conn.get());
            if (it != writers_.end()) handle = it->second;
        }
        // A weak reference, so that a pending write does not keep the socket of an ended
        // connection open.
        std::weak_ptr<Connection> weak = conn;
        auto done = [weak, seq](bool ok) {
            if (auto c = weak.lock()) {
                wire::Writer w(wire::kServiceHid, wire::kHidWriteDone);
                w.U32(seq).U8(ok ? 1 : 0);
                c->Send(w.Finish(), true);
            }
        };
        // Handle 0 means that conn is not attached as a writer. The client still gets an answer, a
        // failed one.
        if (!msg.Ok() || handle == 0) {
            done(false);
            return;
        }
        host_.Write(handle, std::move(report), done);
    }

    DeviceHost& host_;
    std::shared_ptr<Watchers> watchers_;
    std::mutex mutex_;
    // The keys are plain addresses. Disconnected removes them while Serve still holds the
    // connection, so a new connection at a reused address cannot find an old entry.
    std::map<Connection*, std::uint64_t> readers_;
    std::map<Connection*, std::uint64_t> writers_;
    std::map<std::uint64_t, Token> tokens_;
    std::uint64_t nextSalt_ = 1;
};

class ControlService : public ServiceDispatcher {
public:
    ControlService(DeviceHost& host, const std::vector<HostServer::CommandHandler>& extra) : host_(host), extra_(extra) {}
    void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) override {
        if (msg.Type() != wire::kControlRequest) {
            conn->Shutdown();
            return;
        }
        // The count has 16 bits, so a request can make this allocate at most 65535 strings.
        // Whether they were really there is checked by msg.Ok() after the reading.
        std::vector<std::string> args(msg.U16());
        for (auto& a : args) a = msg.Str();
        bool ok = false;
        std::string text = msg.Ok() ? Execute(args, &ok) : "malformed request";
        wire::Writer w(wire::kServiceControl, wire::kControlReply);
        w.U8(ok ? 1 : 0).Str(text);
        conn->Send(w.Finish());
    }
    void Disconnected(const std::shared_ptr<Connection>&) override {}

private:
    // The first handler that returns a text decides, even when it leaves ok false; one that
    // returns nullopt passes the request on. ok starts as false, so success has to be set.
    std::string Execute(const std::vector<std::string>& args, bool* ok) {
        for (const auto& handler : extra_) {
            if (auto text = handler(args, ok)) return *text;
        }
        return ExecuteCommand(host_, args, ok);
    }

    DeviceHost& host_;
    // A reference to the server's own list, so handlers added after the constructor has made this
    // service are still found.
    const std::vector<HostServer::CommandHandler>& extra_;
};

bool PrepareFolder(const std::string& path, std::string* error) {
    auto slash = path.rfind('/');
    // "host.sock" gives ".", "/host.sock" gives "/", and "/run/x/host.sock" gives "/run/x". Only
    // this last folder is created; its parent has to exist.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        // The second lstat fills st for the new folder, so that it passes through the same checks
        // as an old one.
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0 || ::lstat(dir.c_str(), &st) != 0) {
            *error = "cannot create the socket folder " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    // lstat does not follow links, so a symbolic link fails the directory test. Any group or other
    // bit is refused: 0750 & 077 leaves 050.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *error = "the socket folder " + dir + " must be a directory of this user with mode 0700";
        return false;
    }
    return true;
}

}  // namespace

HostServer::HostServer(DeviceHost& host, std::string socketPath) : host_(host), path_(std::move(socketPath)) {
    services_[wire::kServiceControl] = std::make_unique<ControlService>(host_, commands_);
    services_[wire::kServiceHid] = std::make_unique<HidService>(host_);
}

// Stop runs before the members are destroyed, since the threads use them.
HostServer::~HostServer() { Stop(); }

// A dispatcher given for a number already in use replaces the earlier one.
void HostServer::AddService(std::uint16_t service, std::unique_ptr<ServiceDispatcher> dispatcher) {
    services_[service] = std::move(dispatcher);
}

void HostServer::AddCommands(CommandHandler handler) {
    commands_.push_back(std::move(handler));
}

bool HostServer::Start(std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (running_) return true;
    sockaddr_un addr{};
    // The path needs room for its ending zero: with the 108 bytes of sun_path on Linux, 107
    // characters fit.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
        *error = "socket path is empty or too long";
        return false;
    }
    if (!PrepareFolder(path_, error)) return false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path_ + " exists and is not a socket";
            return false;
        }
        // A socket file stays behind when its process ends without removing it. If a connect
        // succeeds, another host is serving and Start refuses; otherwise the file is unlinked,
        // because bind fails on an existing path.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live) {
            *error = "a device host already serves on " + path_;
            return false;
        }
        ::unlink(path_.c_str());
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // The order matters: bind creates the file, chmod limits it to this user, and only then does
    // listen let clients connect.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path_.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        *error = "cannot serve on " + path_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Stop writes to this descriptor to wake the poll in AcceptLoop. A failure is thrown so that
    // it shares the cleanup of a thread that cannot start.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    try {
        if (stopFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    } catch (const std::system_error& e) {
        *error = "cannot serve on " + path_ + ": " + e.what();
        ::close(listenFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        listenFd_ = stopFd_ = -1;
        ::unlink(path_.c_str());
        return false;
    }
    running_ = true;
    return true;
}

void HostServer::Stop() {
    // The exchange lets one caller through; a second call, or one without a successful Start, does
    // nothing.
    if (!running_.exchange(false)) return;
    std::uint64_t one = 1;
    (void)::write(stopFd_, &one, sizeof one);
    // Joined before the list is taken, so no client can be admitted after the swap and be left
    // without a join.
    acceptThread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
    ::unlink(path_.c_str());
    std::list<Client> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping a list keeps its entries in place, so the pointers held by Serve stay valid.
        // The joins below run without mutex_, which each Serve needs to set done.
        clients.swap(clients_);
    }
    // All connections are shut down before the first join, so the threads end side by side instead
    // of one after another.
    for (auto& c : clients) {
        if (auto conn = c.conn.lock()) conn->Shutdown();
    }
    for (auto& c : clients) c.thread.join();
}

void HostServer::AcceptLoop() {
    ::pthread_setname_np(::pthread_self(), kThreadName);
    // A failed accept (out of descriptors or memory) leaves the connection pending, so the socket stays
    // readable: pause, longer each time, instead of trying again at once.
    constexpr int kFirstPauseMs = 10;
    constexpr int kLongestPauseMs = 500;
    int pauseMs = 0;
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // During a pause only stopFd_ is polled, so Stop still gets through at once while the
        // pending connection does not cut the pause short.
        const int n = pauseMs ? ::poll(fds, 1, pauseMs) : ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (!pauseMs && !(fds[1].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors do not point to a shortage, so the loop goes back to polling without a
            // pause.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) {
                pauseMs = 0;
                continue;
            }
            // Repeated failures wait 10, 20, 40, 80, 160, 320 and then 500 ms, as 640 is cut to
            // the limit.
            pauseMs = pauseMs ? std::min(2 * pauseMs, kLongestPauseMs) : kFirstPauseMs;
            continue;
        }
        pauseMs = 0;
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel supplies the peer's user id. The match is exact, so even root is turned away
        // from another user's host.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);  // only this user's programs may drive the devices
            continue;
        }
        Admit(fd);
    }
}

namespace {

void Refuse(Connection& conn, const std::string& why) {
    wire::Writer w(wire::kServiceControl, wire::kControlReply);
    w.U8(0).Str(why);
    conn.Send(w.Finish(), true);  // a fresh connection's queue is empty
}

}  // namespace

// conn owns fd from the first line, so the early returns close it too.
void HostServer::Admit(int fd) {
    auto conn = std::make_shared<Connection>(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Forget threads whose connection has ended.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->done) {
            // done is set as the last step of Serve, so this join is short even with mutex_ held.
            // Clearing first keeps ended clients from counting towards the bound.
            it->thread.join();
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    if (clients_.size() >= maxConnections_) {
        Refuse(*conn, "the device host serves at most " + std::to_string(maxConnections_) +
                          " connections at once; end another client first");
        return;
    }
    // The entry comes before the thread, which needs its address. mutex_ is held until the thread
    // is stored, so done cannot be set on an entry with nothing to join.
    Client& client = clients_.emplace_back();
    client.conn = conn;
    std::function<void()> serve = [this, conn, self = &client] { Serve(conn, self); };
    try {
        client.thread = starter_ ? starter_(std::move(serve)) : std::thread(std::move(serve));
    } catch (const std::system_error& e) {
        // An entry without a thread must not stay, since Stop joins each one. conn is still held
        // here and can carry the refusal.
        clients_.pop_back();
        Refuse(*conn, std::string("the device host cannot serve another connection now: ") + e.what());
    }
}

void HostServer::Serve(const std::shared_ptr<Connection>& conn, Client* self) {
    ::pthread_setname_np(::pthread_self(), kThreadName);
    std::vector<std::uint8_t> buf;
    std::vector<ServiceDispatcher*> used;
    while (wire::ReceiveMessage(conn->Fd(), buf, wire::kMaxRequest)) {
        wire::Reader msg(buf);
        auto it = services_.find(msg.Service());
        if (it == services_.end()) break;
        // Each dispatcher is noted once, so Disconnected reaches just those that were given a
        // message, one time each.
        if (std::find(used.begin(), used.end(), it->second.get()) == used.end()) used.push_back(it->second.get());
        it->second->Handle(conn, msg);
    }
    for (auto* s : used) s->Disconnected(conn);
    std::lock_guard<std::mutex> lock(mutex_);
    // The last use of self: once mutex_ is released, Admit may join this thread and erase the
    // entry.
    self->done = true;
}

}  // namespace emu
