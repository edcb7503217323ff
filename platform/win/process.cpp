/*
 * Starts, watches and kills child processes behind Windows-style handles. The starters all end in
 * Spawn, which launches the child and leaves a detached thread waiting for it; that thread records
 * the exit code and signals the object. The thread and the handle share the ProcessObject, so
 * closing the handle neither stops the child nor leaves a zombie. The handle functions look the
 * object up again and read its atomics, which makes them usable while the thread is still waiting.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/win/folders.h"
#include "platform/win/internal/objects.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

extern char** environ;

using namespace pyr_win;

namespace {

// Manual reset and unsignalled at first: once the child has ended, the object stays signalled for
// every later wait. exitCode reads STILL_ACTIVE until then.
struct ProcessObject : WaitableObject {
    explicit ProcessObject(pid_t p) : WaitableObject(true, false), pid(p) {}
    const pid_t pid;
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<bool> ended{false};
};

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace

namespace {

// exec is what the child runs, argv0 what it is told it is; search: exec has no "/" and is looked up
// through PATH.
HANDLE Spawn(const std::string& exec, const std::string& argv0, const std::vector<std::string>& args, bool search,
             DWORD* processId) {
    // Holds pointers into argv0 and args, which outlive the spawn call; the casts only satisfy its
    // signature. The list must end with a null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child gets /dev/null for input, output and errors, so nothing it prints is seen. Keeping
    // 0 to 2 occupied also stops a file it opens later from landing on one of them. The actions
    // run in the order added.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Nothing else crosses, not even descriptors we inherited without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling and mask, in a session of its own so it
    // outlives us and no terminal's hang-up reaches it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = search ? posix_spawnp(&pid, exec.c_str(), &actions, &attr, argv.data(), environ)
                    : posix_spawn(&pid, exec.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number and does not report through errno, so rc is what gets
    // translated.
    if (rc != 0) {
        SetLastError(ErrorFromErrno(rc));
        return nullptr;
    }

    // The thread captures its own shared pointer, so the object lives until the child has been
    // reaped, even if the handle is closed at once.
    auto object = std::make_shared<ProcessObject>(pid);
    // Reaped as soon as it ends, whether or not anyone keeps the handle.
    std::thread([object] {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(object->pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        DWORD code = 0;
        if (r == object->pid) {
            // A normal exit keeps its status, so exit 3 gives 3; death by a signal adds 128, so
            // SIGKILL (9) gives 137.
            if (WIFEXITED(status))
                code = static_cast<DWORD>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                code = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        // The order matters: the code is stored before the object is signalled, so whoever wakes
        // from a wait reads the final code and not STILL_ACTIVE.
        object->exitCode.store(code);
        object->ended.store(true);
        SignalObject(*object);
    }).detach();
    if (processId) *processId = static_cast<DWORD>(pid);
    return InsertObject(object);
}

}  // namespace

HANDLE SpawnProcess(const std::string& path, const std::vector<std::string>& args, DWORD* processId) {
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A name without a slash, such as "xdg-open", is looked up through PATH; "/usr/bin/tool" or
    // "./tool" is run as given.
    return Spawn(path, path, args, path.find('/') == std::string::npos, processId);
}

HANDLE SpawnProcessImage(int imageFd, const std::string& name, const std::vector<std::string>& args,
                         DWORD* processId) {
    // imageFd stays the caller's: it is not closed here, and it must remain open until the call
    // returns.
    if (imageFd < 0 || name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The child closes every descriptor above 2 before it runs the image, so it opens our descriptor
    // through our own process's entry; posix_spawn returns only after that exec.
    const std::string exec = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(imageFd);
    return Spawn(exec, name, args, false, processId);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    // A handle of another kind, such as an event, fails the cast and is reported as invalid. For a
    // running child the call succeeds and gives STILL_ACTIVE.
    auto p = LookupAs<ProcessObject>(process);
    if (!p || !exitCode) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = p->exitCode.load();
    return TRUE;
}

DWORD GetProcessId(HANDLE process) {
    auto p = LookupAs<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(p->pid);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// The second argument has no effect on the exit code: a child killed here reports 128 + 9 = 137.
// The call does not wait for the end; wait on the handle for that.
BOOL TerminateProcess(HANDLE process, UINT) {
    auto p = LookupAs<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (p->ended.load()) return TRUE;  // the pid may be someone else's by now
    // ESRCH means the process is already gone, which is what the caller wanted, so it counts as
    // success.
    if (::kill(p->pid, SIGKILL) != 0 && errno != ESRCH) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL StartProgramFromProgramFolder(const char* fileName) {
    // Only a plain file name passes, so the joined path cannot name something outside the program
    // folder by way of "/" or "..".
    if (!fileName || !*fileName || std::strchr(fileName, '/') || std::strcmp(fileName, ".") == 0 ||
        std::strcmp(fileName, "..") == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string folder = GetProgramFolder();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = folder + fileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    HANDLE h = SpawnProcess(path, {});
    if (!h) return FALSE;
    // Gives up only the handle; the program runs on and is still reaped by its thread.
    CloseHandle(h);
    return TRUE;
}

BOOL ShellOpen(const std::string& target) {
    // xdg-open takes a leading "-" as an option; nothing we open starts with one.
    if (target.empty() || target[0] == '-' || target.find('\n') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Success means that xdg-open was started, not that it could open the target; its exit code is
    // not looked at.
    HANDLE h = SpawnProcess("xdg-open", {target});
    if (!h) return FALSE;
    CloseHandle(h);
    return TRUE;
}

// Returns 42 when something was started, else the error code itself.
INT_PTR ShellExecute(HWND, const char* operation, const char* file, const char* parameters, const char*,
                     int) {
    constexpr INT_PTR kDone = 42;
    if (!file || !*file || (operation && *operation && std::strcmp(operation, "open") != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    std::string target(file);
    struct stat st {};
    // Runs a file directly only if its path is absolute and it is a regular file with at least one
    // execute bit; the rest, folders and documents included, goes to ShellOpen.
    bool isProgram = target[0] == '/' && ::stat(file, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
    if (isProgram) {
        if (parameters && *parameters) {  // would need a command line parser: not offered
            SetLastError(ERROR_NOT_SUPPORTED);
            return ERROR_NOT_SUPPORTED;
        }
        HANDLE h = SpawnProcess(target, {});
        if (!h) return static_cast<INT_PTR>(GetLastError());
        CloseHandle(h);
        return kDone;
    }
    // A missing absolute path is caught here, because a failure inside xdg-open would not reach
    // the caller. Web addresses and relative names skip this check.
    if (target[0] == '/' && ::stat(file, &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return ShellOpen(target) ? kDone : static_cast<INT_PTR>(GetLastError());
}
