// Stands in for Dravik: holds its lock until killed and, given a program, starts it as Dravik
// starts Hollifer. Prints "held <pid of that program>" once it holds the lock.
#include <unistd.h>

#include <cstdio>

#include "daemon/watchdog.h"
#include "platform/win/process.h"
#include "platform/win/single_instance.h"
#include "platform/win/sync.h"

int main(int argc, char** argv) {
    HANDLE lock = CreateMutex(nullptr, TRUE, kDravikMutexName);
    if (!lock || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
    DWORD daemon = 0;
    if (argc > 1) {
        HANDLE h = SpawnProcess(argv[1], {}, &daemon);
        if (!h) return 3;
        CloseHandle(h);
    }
    std::printf("held %lu\n", static_cast<unsigned long>(daemon));
    std::fflush(stdout);
    for (;;) pause();
}
