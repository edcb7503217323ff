// Dravik's message socket, from outside: each input is what a local program writes to the socket in
// one connection. The listener is the real one, reached by its socket only.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win/single_instance.h"
#include "platform/win/window.h"

namespace {

struct Sink : IWindowProc {
    LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};

std::string g_socket;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char arg0[] = "fuzz_message_socket";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
    char folder[] = "/tmp/pyr-fuzz-msg-XXXXXX";
    const char* made = mkdtemp(folder);
    if (!made) abort();
    static const std::string path = made;
    setenv("XDG_RUNTIME_DIR", made, 1);
    static Sink sink;
    if (!ListenForOutsideMessages(CreateWindowHandle(&sink))) abort();
    // After the listener, so that this runs while it still exists.
    std::atexit([] {
        ListenForOutsideMessages(nullptr);
        std::filesystem::remove_all(path);
    });
    g_socket = std::string(made) + "/PYR./msg-" + std::to_string(getpid()) + ".sock";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, g_socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();  // the listener is gone
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the listener has seen enough
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(s, SHUT_WR);
    // The listener is done with the message once it closes its end.
    char byte;
    pollfd p{s, POLLIN, 0};
    while (::poll(&p, 1, 5000) == 1 && ::recv(s, &byte, 1, 0) > 0) {
    }
    ::close(s);
    QCoreApplication::processEvents();  // what was posted to the window
    return 0;
}
