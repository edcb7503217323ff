#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "daemon/watchdog.h"
#include "platform/win/internal/runtime_dir.h"
#include "platform/win/single_instance.h"

DravikLock CheckDravikLock() {
    switch (QueryNamedMutex(kDravikMutexName)) {
    case NamedMutexState::Held: return DravikLock::Held;
    case NamedMutexState::Free: return DravikLock::Free;
    default: return DravikLock::Error;
    }
}

namespace {

// Whether process pid has the file st describes open.
bool HasOpen(pid_t pid, const struct stat& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (::stat((folder + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == file.st_dev &&
            st.st_ino == file.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

WatchedInstance::WatchedInstance() {
    const pid_t parent = ::getppid();
    if (parent <= 1) return;
    const std::string folder = pyr_win::RuntimeFolder();
    struct stat lock {};
    // Dravik's lock name is plain, so its lock file carries it unchanged.
    if (folder.empty() || ::stat((folder + "mutex-" + kDravikMutexName + ".lock").c_str(), &lock) != 0) return;
    if (!HasOpen(parent, lock)) return;
    m_pid = parent;
    m_fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));  // close-on-exec
    // Opened after the parent had already ended: the descriptor may name a newer process.
    if (m_fd >= 0 && ::getppid() != parent) {
        ::close(m_fd);
        m_fd = -1;
    }
}

WatchedInstance::~WatchedInstance() {
    if (m_fd >= 0) ::close(m_fd);
}

bool WatchedInstance::Ended() const { return Watched() && ::getppid() != m_pid; }
