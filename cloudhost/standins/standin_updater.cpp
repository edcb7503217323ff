// standin-updater: what the local server offers as a firmware package. Started by the settings window
// in place of a firmware update program, it reports as that program does, with the registered message
// "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}" through the outside-message socket: progress 0 to 100 %
// (code 4), then "update finished" (1) and "update program closed" (5).
//
// PYR_STANDIN_UPDATER chooses another ending: "fail" reports a failed download (3, error code 5),
// "silent" ends without any result. PYR_STANDIN_RECORD names a file it adds "updater <pid>" to when it
// starts and "updater-end <pid>" to when it ends.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/single_instance.h"

namespace {

constexpr const char* kReport = "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}";

void Record(const char* what) {
    const char* file = std::getenv("PYR_STANDIN_RECORD");
    if (!file || !*file) return;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = std::string(what) + " " + std::to_string(::getpid()) + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

int main() {
    Record("updater");
    const char* mode = std::getenv("PYR_STANDIN_UPDATER");
    const std::string ending = mode ? mode : "";
    for (int percent = 0; percent <= 100; percent += 10) {
        PostOutsideMessage(kReport, 4, percent);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    int code = 0;
    if (ending == "fail") {
        PostOutsideMessage(kReport, 3, 5);
        PostOutsideMessage(kReport, 5, 0);
        code = 1;
    } else if (ending != "silent") {
        PostOutsideMessage(kReport, 1, 0);
        PostOutsideMessage(kReport, 5, 0);
    }
    Record("updater-end");
    return code;
}
