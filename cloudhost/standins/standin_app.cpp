// standin-app: what the local server offers as the application's installer. It only records that it
// was started: PYR_STANDIN_RECORD names a file it adds "app <pid>" to.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
    const char* file = std::getenv("PYR_STANDIN_RECORD");
    if (!file || !*file) return 0;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const std::string line = "app " + std::to_string(::getpid()) + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    return 0;
}
