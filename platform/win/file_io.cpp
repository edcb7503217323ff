#include "platform/win/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/log/log.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr const char* kTempSuffix = ".tmp";
constexpr std::size_t kTempHexDigits = 8;

// A lock on the whole file that lasts while its open file description does, whichever process holds it.
bool LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Opens a new file beside path with the given mode (less the umask), "<path>.<pid>.<8 hex>.tmp", locked
// while it is written so that a clean-up at another start leaves it alone.
int CreateTempBeside(const std::string& path, mode_t mode, std::string& tempPath) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%ld.%0*llx%s", static_cast<long>(::getpid()),
                      static_cast<int>(kTempHexDigits), static_cast<unsigned long long>(random() & 0xFFFFFFFFull),
                      kTempSuffix);
        tempPath = path + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) LockWhole(fd, F_WRLCK);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The process id in a name of CreateTempBeside's naming; 0 for any other name.
pid_t TempFileOwner(const std::string& name) {
    const std::size_t suffix = std::char_traits<char>::length(kTempSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) return 0;
    const std::string stem = name.substr(0, name.size() - suffix);
    const std::size_t hexDot = stem.rfind('.');
    if (hexDot == std::string::npos || stem.size() - hexDot - 1 != kTempHexDigits) return 0;
    for (std::size_t i = hexDot + 1; i < stem.size(); ++i)
        if (!((stem[i] >= '0' && stem[i] <= '9') || (stem[i] >= 'a' && stem[i] <= 'f'))) return 0;
    const std::size_t pidDot = hexDot == 0 ? std::string::npos : stem.rfind('.', hexDot - 1);
    // The file's own name comes first: at least one character.
    if (pidDot == std::string::npos || pidDot == 0) return 0;
    const std::string digits = stem.substr(pidDot + 1, hexDot - pidDot - 1);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// The folder path resolves to, without its links; empty when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    ::free(real);
    return out;
}

// Whether the file a link leads to lies in the link's own folder or below it.
bool StaysInFolderOf(const std::string& link, const std::string& target) {
    const std::string base = RealFolder(FolderOf(link));
    const std::string folder = RealFolder(FolderOf(target));
    if (base.empty() || folder.empty()) return false;
    const std::string prefix = base.back() == '/' ? base : base + "/";
    return folder == base || folder.rfind(prefix, 0) == 0;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    // Opened without blocking: a FIFO (or a device) in a file's place would otherwise hold the open, and
    // with it the whole start, until something writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing : FileReadResult::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return FileReadResult::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        PYR_LOG_WARNING("%s is not a regular file: not read", path.c_str());
        return FileReadResult::Unreadable;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileReadResult::TooLarge;
    }
    // A regular file: the reads may block as any file read does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The size may change while reading: the bound holds regardless.
    std::vector<char> buffer(16384);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
                ::close(fd);
                bytes.clear();
                return FileReadResult::TooLarge;
            }
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            bytes.clear();
            return FileReadResult::Unreadable;
        }
    }
    ::close(fd);
    return FileReadResult::Ok;
}

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (n <= 0) return current;
        std::string next(target.data(), static_cast<std::size_t>(n));
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    return current;  // a loop: the rename then fails on it, as opening it would
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, const FileReplaceOptions& options) {
    if (path.empty()) return false;
    std::string target = FollowLinks(path);
    // A link out of the file's folder is not written through: whatever it leads to is not ours to change.
    // The link is replaced by the file itself.
    if (target != path && !StaysInFolderOf(path, target)) {
        PYR_LOG_WARNING("%s links out of its folder: written as a file of its own in place of the link", path.c_str());
        target = path;
    }

    std::string tempPath;
    const int fd = CreateTempBeside(target, options.keepMode ? options.mode : 0600, tempPath);
    if (fd < 0) return false;

    bool ok = true;
    struct stat st {};
    if (options.keepMode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    else if (!options.keepMode)
        ok = ::fchmod(fd, options.mode) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (ok && options.beforeReplace) ok = options.beforeReplace(tempPath);
    if (ok) ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    // Closed only now: the lock holds until the temporary file has its final name (or is gone). The
    // bytes are synced already, so closing cannot lose them.
    if (!ok) ::unlink(tempPath.c_str());
    ::close(fd);
    if (!ok) return false;

    const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& folder) {
    std::vector<std::string> removed;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return removed;
    DIR* list = ::fdopendir(dir);
    if (!list) {
        ::close(dir);
        return removed;
    }
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        const pid_t owner = TempFileOwner(name);
        // A process that lives (or that is not ours to ask about) may still be writing it.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        // Held: a save of another process (maybe one whose ids we do not see) writes it now.
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockWhole(fd, F_RDLCK) &&
                           ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
        if (stale && ::unlinkat(dir, name.c_str(), 0) == 0) {
            const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
            PYR_LOG_WARNING("removed %s: a save of process %ld that ended before it was done", path.c_str(),
                            static_cast<long>(owner));
            removed.push_back(path);
        }
        ::close(fd);
    }
    ::closedir(list);
    return removed;
}
