// Stands in for Dravik: holds its lock until killed. Prints "held" once it holds it.
#include <unistd.h>

#include <cstdio>

#include "daemon/watchdog.h"
#include "platform/win/single_instance.h"

int main() {
    HANDLE lock = CreateMutex(nullptr, TRUE, kDravikMutexName);
    if (!lock || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) pause();
}
