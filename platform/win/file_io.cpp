#include "platform/win/file_io.h"

#include <fcntl.h>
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

// Opens a new file beside path with the given mode (less the umask).
int CreateTempBeside(const std::string& path, mode_t mode, std::string& tempPath) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%ld.%08llx.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
        tempPath = path + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing : FileReadResult::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return FileReadResult::Unreadable;
    }
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileReadResult::TooLarge;
    }
    // The size may change while reading (or not be known, for a pipe): the bound holds regardless.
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
    ok = (::close(fd) == 0) && ok;
    if (ok && options.beforeReplace) ok = options.beforeReplace(tempPath);
    if (ok) ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }

    const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
