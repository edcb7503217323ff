// Hollifer: watches Dravik's lock and, once Dravik has ended, restores the filter-driver mouse and
// exits. It has no window here; SIGTERM (or SIGINT, SIGHUP) ends it without the restore, as its
// window's destroy command does. Started by Dravik, it also notices at once when that Dravik ends,
// and leaves the restore to a newer Dravik's daemon when one already runs.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "daemon/restore.h"
#include "daemon/watchdog.h"
#include "platform/win/sync.h"

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before any thread starts, so only the descriptor below sees them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (signals < 0 || !stop || !done) return 0;

    std::thread watchdog([&] {
        WatchedInstance dravik;
        bool endReported = false;
        WatchdogHooks hooks;
        hooks.check = CheckDravikLock;
        hooks.restore = [](const std::function<bool()>& mayWrite) { return RestoreDeviceDefaults(mayWrite); };
        hooks.wait = [&](DWORD ms) {
            const bool pollInstance = dravik.Descriptor() >= 0 && !endReported;
            pollfd waits[2] = {{GetEventFd(stop), POLLIN, 0}, {dravik.Descriptor(), POLLIN, 0}};
            int n = 0;
            do n = poll(waits, pollInstance ? 2 : 1, static_cast<int>(ms));
            while (n < 0 && errno == EINTR);
            if (waits[0].revents & POLLIN) return WatchWake::Stop;
            if (!endReported && ((pollInstance && (waits[1].revents & POLLIN)) || dravik.Ended())) {
                endReported = true;
                return WatchWake::InstanceEnded;
            }
            return WatchWake::Period;
        };
        RunWatchdog(hooks);
        SetEvent(done);
    });

    pollfd fds[2] = {{signals, POLLIN, 0}, {GetEventFd(done), POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[0].revents & POLLIN) || (fds[1].revents & POLLIN)) break;
    }
    SetEvent(stop);  // a restore in progress still completes
    watchdog.join();
    close(signals);
    return 0;
}
