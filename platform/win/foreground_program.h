// The program in front: which executable owns the active window of the X display.
//
// The watcher keeps its own xcb connection and listens for changes of _NET_ACTIVE_WINDOW on the root
// window; nothing wakes it while the focus stays. The window's process comes from the X-Resource
// extension (the server's own record of the client's pid), else from _NET_WM_PID; its program from
// /proc. X11 and XWayland windows are seen; a native Wayland window is not.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>

namespace foreground {

// The program a process runs: /proc/PID/exe with " (deleted)" dropped; for Wine's loader the .exe it
// runs, as /proc/PID/maps lists it. Empty when the process cannot be read. procRoot is for tests.
std::string ProgramOfProcess(pid_t pid, const std::string& procRoot = "/proc");

struct WatchTiming {
    int reconnectMs = 2000;  // a lost or refused X connection is tried again this often
};

// Runs until stopFd becomes readable: reports the program of every new active window (and of the one
// in front when the connection is made) to onProgram, on the calling thread. A window whose program
// cannot be read reports nothing. display nullptr takes $DISPLAY; with none set the watcher logs once
// and only waits for the stop. Returns 0.
int WatchForegroundProgram(int stopFd, const char* display, const std::function<void(const std::string&)>& onProgram,
                           const WatchTiming& timing = {});

// One-slot mailbox from the watcher thread to the UI thread: the latest program wins.
class ProgramMailbox {
public:
    // True when the slot was empty (the reader must be woken); false when a waiting value was replaced.
    bool Put(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        const bool wake = !m_full;
        m_full = true;
        return wake;
    }
    // The waiting value, if any; the slot is empty afterwards.
    bool Take(std::string* path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_full) return false;
        *path = std::move(m_path);
        m_full = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::string m_path;
    bool m_full = false;
};

}  // namespace foreground
