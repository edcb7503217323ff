// A second process for the tests:
//   hold-mutex NAME        holds the named mutex until killed
//   send NAME WPARAM LPARAM posts an outside message by name
//   sleep MS                 sleeps, then exits with 3
//   exit CODE                exits with the code
//   check-stdio              exits 0 when fds 0-2 are /dev/null
//   count-fds                exits with the number of open descriptors above 2
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win/single_instance.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "hold-mutex") == 0) {
        if (!CreateMutex(nullptr, TRUE, argv[2]) || GetLastError() != ERROR_SUCCESS) return 2;
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (argc >= 5 && std::strcmp(argv[1], "send") == 0)
        return PostOutsideMessage(argv[2], std::strtoull(argv[3], nullptr, 0), std::strtoll(argv[4], nullptr, 0)) >= 0
                   ? 0
                   : 1;
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 3;
    }
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "check-stdio") == 0) {
        struct stat null {};
        if (stat("/dev/null", &null) != 0) return 1;
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat st {};
            if (fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev) return 10 + fd;
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "count-fds") == 0) {
        DIR* d = opendir("/proc/self/fd");
        if (!d) return 99;
        int count = 0;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != dirfd(d)) ++count;
        closedir(d);
        return count;
    }
    return 100;
}
