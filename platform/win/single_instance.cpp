/*
 * Gives named mutexes and messages between processes of one user through files in a private
 * runtime folder. A mutex is a kernel lock on a lock file, so it ends with its descriptor even
 * when the process dies, and the file's presence alone means nothing. A receiving process runs one
 * thread that listens on a socket named after its process id. A sender walks the folder, connects
 * to the sockets it finds and writes one frame to each, which the thread there checks and posts to
 * its window. Both halves check the folder's type, owner and mode before they use it.
 */
#include "platform/win/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/internal/objects.h"
#include "platform/win/internal/runtime_dir.h"

using namespace pyr_win;

namespace {

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Opening a symbolic link with O_NOFOLLOW fails with ELOOP, so a link in place of a lock file
    // counts as denied access.
    case ELOOP: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_BAD_PATHNAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

// Checks that `path` is a folder of ours alone, creating it when asked.
bool PrivateFolder(const std::string& path, bool create) {
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the folder test below even when it
    // points to a folder. An existing folder passes mkdir whoever made it, and these checks
    // decide.
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    // Under /tmp another user may have taken the name first, hence the owner test. For the mode,
    // 0755 & 077 is 055 and refused, while 0700 & 077 is 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::string FolderPath() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, and processes would not meet there.
    // The fallback carries the user id, so users do not share a name.
    if (base && base[0] == '/') return std::string(base) + "/PYR.";
    return "/tmp/PYR.-" + std::to_string(::geteuid());
}

// Lock-file name for a mutex name: safe characters kept, others %-escaped, so no name can
// leave the folder and different names never share a file.
bool LockFileName(const char* name, std::string* out) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string file = "mutex-";
    static const char hex[] = "0123456789ABCDEF";
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '_' || c == '-')
            file += static_cast<char>(c);
        else {
            // The percent sign is escaped too, which keeps the mapping one to one. "A b" gives
            // mutex-A%20b.lock: the blank is 0x20, with high half 2 and low half 0.
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    file += ".lock";
    // Stays under the usual 255-byte limit for a file name; an escaped byte counts as three.
    if (file.size() > 250) {
        SetLastError(ERROR_BAD_LENGTH);
        return false;
    }
    *out = file;
    return true;
}

// fd carries the lock, or is -1 in a handle that merely refers to a mutex held through another
// descriptor.
struct MutexObject : KernelObject {
    explicit MutexObject(int f) : fd(f) {}
    ~MutexObject() override {
        if (fd >= 0) ::close(fd);  // the kernel drops the lock with the descriptor
    }
    int fd;
};

struct flock WholeFileWriteLock() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 means to the end of the file however long it is, so even an empty lock file is
    // covered.
    fl.l_len = 0;
    fl.l_pid = 0;  // must be 0 for open-file-description locks
    return fl;
}

bool IsOutsideName(const std::string& name) {
    for (const char* allowed : kOutsideMessageNames)
        if (name == allowed) return true;
    return false;
}

// Wire frame of an outside message: header, then the name's bytes.
struct Frame {
    char magic[4];
    std::uint8_t version;
    std::uint8_t nameLength;
    std::uint16_t reserved;
    std::uint64_t wParam;
    std::int64_t lParam;
};
// Both ends copy the raw bytes of the struct, so its layout is the protocol: 4 + 1 + 1 + 2 + 8 + 8
// = 24, without padding.
static_assert(sizeof(Frame) == 24);
constexpr char kMagic[4] = {'P', 'Y', 'R', 'M'};

bool SocketAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The comparison leaves room for the terminating zero, which the copy below includes.
    if (path.size() >= sizeof addr->sun_path) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Owns the socket, the stop event and the thread that waits on both. Start and Stop take turns
// through m_mutex. The thread must never take that mutex, because Stop holds it while joining; it
// reads the window through an atomic instead.
class Listener {
public:
    ~Listener() { Stop(); }

    BOOL Start(HWND window) {
        std::lock_guard lock(m_mutex);
        m_window.store(window);
        // With a thread already there, a second Start only directs messages to the new window.
        if (m_thread.joinable()) return TRUE;
        std::string dir = RuntimeFolder();
        if (dir.empty()) return FALSE;
        std::string path = dir + "msg-" + std::to_string(::getpid()) + ".sock";
        sockaddr_un addr;
        if (!SocketAddress(path, &addr)) return FALSE;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        ::unlink(path.c_str());  // left by an earlier process with our pid
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
            SetLastError(ErrorFromErrno(errno));
            ::close(fd);
            return FALSE;
        }
        ::chmod(path.c_str(), 0600);
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stop < 0) {
            SetLastError(ErrorFromErrno(errno));
            ::close(fd);
            ::unlink(path.c_str());
            return FALSE;
        }
        // The thread reads m_listen and m_stop without a lock, so they must be set before it
        // starts.
        m_listen = fd;
        m_path = path;
        m_thread = std::thread([this] { Run(); });
        return TRUE;
    }

    void Stop() {
        std::lock_guard lock(m_mutex);
        m_window.store(nullptr);
        if (!m_thread.joinable()) return;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(m_stop, &one, sizeof one);
        // The join has to come before the descriptors are closed, or the thread could poll a
        // number that has since been reused.
        m_thread.join();
        ::close(m_listen);
        ::close(m_stop);
        ::unlink(m_path.c_str());
        m_listen = m_stop = -1;
    }

private:
    using Clock = std::chrono::steady_clock;

    // A connection being read: the whole message must arrive by its deadline.
    struct Incoming {
        int fd;
        Clock::time_point deadline;
        std::string bytes;
        pid_t sender;
    };

    // Connections are read side by side, so a slow or idle client holds up no other for longer than
    // its deadline. While kMaxOpen are open, further ones wait in the backlog.
    static constexpr std::size_t kMaxOpen = 32;
    static constexpr auto kDeadline = std::chrono::seconds(1);
    // A failed accept (out of descriptors) leaves the connection pending: pause, longer each time.
    static constexpr auto kFirstPause = std::chrono::milliseconds(10);
    static constexpr auto kLongestPause = std::chrono::milliseconds(500);

    void Run() {
        std::vector<Incoming> open;
        Clock::duration pause{};
        Clock::time_point pausedUntil{};
        std::vector<pollfd> fds;
        for (;;) {
            auto now = Clock::now();
            for (auto it = open.begin(); it != open.end();) {
                if (it->deadline <= now) {
                    ::close(it->fd);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            // While full or pausing, the listener must leave the poll set: a pending connection
            // keeps it readable, and poll would return at once over and over.
            const bool accepting = open.size() < kMaxOpen && pausedUntil <= now;
            Clock::time_point wake = Clock::time_point::max();
            for (const auto& in : open) wake = std::min(wake, in.deadline);
            if (open.size() < kMaxOpen && pausedUntil > now) wake = std::min(wake, pausedUntil);
            // poll ignores a negative descriptor. Slot 0 is the stop event, slot 1 the listener,
            // and open[i] sits at fds[i + 2].
            fds.assign({{m_stop, POLLIN, 0}, {accepting ? m_listen : -1, POLLIN, 0}});
            for (const auto& in : open) fds.push_back({in.fd, POLLIN, 0});
            int timeout = -1;
            if (wake != Clock::time_point::max()) {
                // The cast cuts off fractions: 3.7 ms left gives 3, and without the added 1 poll
                // would wake too early and then spin with a timeout of 0.
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
                timeout = static_cast<int>(std::max<long long>(ms, 0));
            }
            int r = ::poll(fds.data(), fds.size(), timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (fds[0].revents & POLLIN)) break;
            // Runs backwards, so erasing entry i leaves the lower indexes in step with fds. New
            // connections are appended only after this loop for the same reason.
            for (std::size_t i = open.size(); i-- > 0;) {
                if (!fds[i + 2].revents) continue;
                if (!Read(open[i])) {
                    ::close(open[i].fd);
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if (!(fds[1].revents & POLLIN)) continue;
            // The accepted socket must be non-blocking, because Read calls recv until nothing is
            // left; a blocking call would hold up the other connections and the stop event.
            int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) {
                if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                    // Gives 10, 20, 40, 80, 160, 320 and then 500 ms; the next accept that works
                    // resets it.
                    pause = pause == Clock::duration{} ? Clock::duration(kFirstPause)
                                                       : std::min<Clock::duration>(2 * pause, kLongestPause);
                    pausedUntil = Clock::now() + pause;
                }
                continue;
            }
            pause = {};
            ucred peer{};
            socklen_t len = sizeof peer;
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
                ::close(c);
                continue;
            }
            // The deadline counts from here and is not extended by arriving data, so a client that
            // trickles bytes cannot keep its place.
            open.push_back({c, Clock::now() + kDeadline, {}, peer.pid});
        }
        for (const auto& in : open) ::close(in.fd);
    }

    // Takes what has arrived; false once the connection is done with (delivered, refused or broken).
    bool Read(Incoming& in) {
        for (;;) {
            // First only the header is wanted, then the header plus the name length it states.
            // recv is never asked for more, so bytes cannot grow past want: with a 9-byte name it
            // stops at 24, then at 33.
            std::size_t want = sizeof(Frame);
            if (in.bytes.size() >= sizeof(Frame)) {
                Frame f;
                std::memcpy(&f, in.bytes.data(), sizeof f);
                if (std::memcmp(f.magic, kMagic, 4) != 0 || f.version != 1 || f.nameLength == 0) return false;
                want += f.nameLength;
                if (in.bytes.size() == want) {
                    Deliver(f, in.bytes.substr(sizeof f), in.sender);
                    return false;
                }
            }
            // nameLength is a single byte, so a name has at most 255 bytes and the buffer fits
            // whatever is still wanted.
            char buffer[sizeof(Frame) + 255];
            ssize_t n = ::recv(in.fd, buffer, want - in.bytes.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            // Zero means that the sender closed before its message was complete.
            if (n <= 0) return false;
            in.bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The sender's process id goes with the message (the kernel's word for the peer, not the frame's).
    void Deliver(const Frame& f, const std::string& name, pid_t sender) {
        if (!IsOutsideName(name)) return;
        HWND window = m_window.load();
        // The frame carries the name and the number is looked up here, so sender and receiver need
        // not agree on numbers. After Stop the window is null and the message is dropped.
        UINT id = RegisterWindowMessage(name.c_str());
        if (window && id)
            PostMessageFromProcess(window, id, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam),
                                   static_cast<DWORD>(sender));
    }

    std::mutex m_mutex;
    std::atomic<HWND> m_window{nullptr};
    std::thread m_thread;
    int m_listen = -1;
    int m_stop = -1;
    std::string m_path;
};

// Created on first use; at normal exit its destructor stops the thread and removes the socket
// file.
Listener& TheListener() {
    static Listener listener;
    return listener;
}

}  // namespace

std::string pyr_win::RuntimeFolder() {
    std::string path = FolderPath();
    if (!PrivateFolder(path, true)) return {};
    return path + "/";
}

// A handle comes back whether or not the lock was won, so the caller must check GetLastError,
// which is set after InsertObject for that reason. The lock file is left in place: if it were
// deleted, two processes could each lock a different file under one name.
HANDLE CreateMutex(const void*, BOOL, const char* name) {
    std::string file;
    if (!LockFileName(name, &file)) return nullptr;
    std::string dir = RuntimeFolder();
    if (dir.empty()) return nullptr;
    // A write lock needs a descriptor open for writing. Without O_CLOEXEC a started program would
    // inherit the descriptor and keep the lock alive after this process ends.
    int fd = ::open((dir + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    struct flock fl = WholeFileWriteLock();
    // The lock belongs to this open file, not to the process, so a second CreateMutex of the same
    // name within one process conflicts as well.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
        HANDLE h = InsertObject(std::make_shared<MutexObject>(fd));
        SetLastError(ERROR_SUCCESS);
        return h;
    }
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    if (e == EAGAIN || e == EACCES) {
        HANDLE h = InsertObject(std::make_shared<MutexObject>(-1));
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    SetLastError(ErrorFromErrno(e));
    return nullptr;
}

NamedMutexState QueryNamedMutex(const char* name) {
    std::string file;
    if (!LockFileName(name, &file)) return NamedMutexState::Error;
    std::string folder = FolderPath();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return NamedMutexState::Free;  // nobody made one
    if (!PrivateFolder(folder, false)) return NamedMutexState::Error;
    // F_OFD_GETLK asks without placing a lock, so read-only access is enough, and without O_CREAT
    // a query leaves no file behind.
    int fd = ::open((folder + "/" + file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return NamedMutexState::Free;
        SetLastError(ErrorFromErrno(errno));
        return NamedMutexState::Error;
    }
    struct flock fl = WholeFileWriteLock();
    int r = ::fcntl(fd, F_OFD_GETLK, &fl);
    int e = errno;
    ::close(fd);
    if (r != 0) {
        SetLastError(ErrorFromErrno(e));
        return NamedMutexState::Error;
    }
    // The kernel writes F_UNLCK when the lock could be had, else it describes the conflicting
    // lock. The answer holds for that moment only.
    return fl.l_type == F_UNLCK ? NamedMutexState::Free : NamedMutexState::Held;
}

HANDLE OpenMutex(DWORD, BOOL, const char* name) {
    switch (QueryNamedMutex(name)) {
    // This handle has no lock of its own, so it does not keep the mutex held once the owner lets
    // go.
    case NamedMutexState::Held: return InsertObject(std::make_shared<MutexObject>(-1));
    case NamedMutexState::Free: SetLastError(ERROR_FILE_NOT_FOUND); return nullptr;
    case NamedMutexState::Error: break;
    }
    return nullptr;
}

BOOL ListenForOutsideMessages(HWND window) {
    if (!window) {
        TheListener().Stop();
        return TRUE;
    }
    return TheListener().Start(window);
}

// Returns the number of sockets that took the whole frame, which does not prove that a window got
// it, or -1 on error. A missing folder means that nobody listens and gives 0. A caller that
// listens reaches itself too.
int PostOutsideMessage(const char* name, WPARAM wParam, LPARAM lParam) {
    if (!name || !IsOutsideName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::string folder = FolderPath();
    if (!PrivateFolder(folder, false)) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(ErrorFromErrno(errno));
        return -1;
    }
    Frame f{};
    std::memcpy(f.magic, kMagic, 4);
    f.version = 1;
    f.nameLength = static_cast<std::uint8_t>(std::strlen(name));
    f.wParam = wParam;
    f.lParam = lParam;
    std::string packet(reinterpret_cast<const char*>(&f), sizeof f);
    packet += name;

    int reached = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string entry = e->d_name;
        // Prefix and ending make 9 characters. The length is tested before size() - 5 is used,
        // which would wrap for an entry named just "msg-" and make compare throw.
        if (entry.rfind("msg-", 0) != 0 || entry.size() < 9 || entry.compare(entry.size() - 5, 5, ".sock") != 0)
            continue;
        std::string path = folder + "/" + entry;
        sockaddr_un addr;
        if (!SocketAddress(path, &addr)) continue;
        // Non-blocking, so a receiver with a full backlog is skipped instead of holding up the
        // sender.
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) continue;
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Other failures, such as EAGAIN from a full backlog, can come from a live process, so
            // its socket file must stay.
            if (errno == ECONNREFUSED) ::unlink(path.c_str());  // its process has ended
            ::close(s);
            continue;
        }
        // MSG_NOSIGNAL turns a receiver that has just closed into an error; otherwise SIGPIPE
        // could end this process.
        if (::send(s, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size())) ++reached;
        ::close(s);
    }
    ::closedir(dir);
    return reached;
}

long BroadcastSystemMessage(DWORD, DWORD*, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string name = RegisteredMessageName(msg);
    if (name.empty() || !IsOutsideName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // private messages stay inside the process
        return -1;
    }
    // The result 1 says that the sending went through without an error, even when no process was
    // reached.
    return PostOutsideMessage(name.c_str(), wParam, lParam) < 0 ? -1 : 1;
}
