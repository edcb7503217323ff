#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/injector/injector_api.h"

// After gtest: X.h defines None and KeyPress as macros.
#include <X11/Xlib.h>
#include <fcntl.h>

extern char** environ;

namespace {

std::vector<std::string> Names(bool inpulsar) {
    std::vector<std::string> n;
#define NAME(name, params, args) n.push_back(#name);
    if (inpulsar) {
        PYR_INPULSAR_ENTRY_POINTS(NAME)
    } else {
        PYR_WEXORBIT_ENTRY_POINTS(NAME)
    }
#undef NAME
    return n;
}

template <class F>
F Entry(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

TEST(InjectorLibraryTest, LibrariesExportEveryEntryPointByName) {
    struct Case {
        const char* path;
        bool inpulsar;
        std::size_t count;
    } cases[] = {{PYR_INPULSAR_PATH, true, 37}, {PYR_WEXORBIT_PATH, false, 2}};
    for (auto& c : cases) {
        void* lib = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto names = Names(c.inpulsar);
        EXPECT_EQ(names.size(), c.count);
        for (auto& n : names) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << c.path << " lacks " << n;
        // Nothing of the implementation leaks out as an export.
        EXPECT_EQ(dlsym(lib, "_ZN8injector14CurrentBackendEv"), nullptr);
        dlclose(lib);
    }
}

TEST(InjectorLibraryTest, InitFailsWhereNothingCanInject) {
    unsetenv("DISPLAY");
    unsetenv("PYR_DEVICE_HOST");
    void* lib = dlopen(PYR_INPULSAR_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(Entry<int (*)()>(lib, "Init")(), 0);
    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "KeyDown")(0x41, 1), 0);
    EXPECT_EQ(Entry<int (*)(int)>(lib, "LeftDown")(1), 0);
    void* wex = dlopen(PYR_WEXORBIT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wex, nullptr);
    EXPECT_EQ(Entry<int (*)(int)>(wex, "UniFunc")(0x201), 0);
}

TEST(InjectorLibraryTest, UnderTheDeviceHostNothingReachesTheDesktop) {
    setenv("PYR_DEVICE_HOST", "/nonexistent/socket", 1);
    setenv("DISPLAY", ":0", 1);
    void* lib = dlopen(PYR_INPULSAR_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(Entry<int (*)()>(lib, "Init")(), 0);
    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "KeyDown")(0x41, 1), 0);
}

// A private X server on a display number of its own choosing.
class Xvfb {
public:
    Xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0",
                                         "640x480x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (m_pid > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~Xvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST(InjectorLibraryTest, XTestInjectsKeysButtonsAndMotion) {
    Xvfb server;  // ends after the library has let its connection go
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    // The library chooses its backend once per display: it is asked only once the server takes clients
    // (on a loaded machine a new server named its display before its first client got in); -noreset keeps
    // the probe's leaving from resetting the server under the next client.
    bool accepting = false;
    for (int i = 0; i < 200 && !accepting; ++i) {
        if (::Display* probe = XOpenDisplay(server.Display().c_str())) {
            XCloseDisplay(probe);
            accepting = true;
        } else {
            usleep(100 * 1000);
        }
    }
    ASSERT_TRUE(accepting) << "the X server " << server.Display() << " takes no client";
    unsetenv("PYR_DEVICE_HOST");
    setenv("DISPLAY", server.Display().c_str(), 1);
    void* lib = dlopen(PYR_INPULSAR_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    // The library stays loaded when another case holds it; without a display it lets its connection go,
    // so that a server ending before the library does not end the process.
    struct Release {
        void* lib;
        ~Release() {
            unsetenv("DISPLAY");
            Entry<int (*)()>(lib, "Init")();
            dlclose(lib);
        }
    } release{lib};
    ASSERT_EQ(Entry<int (*)()>(lib, "Init")(), 1);

    ::Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(d, nullptr);
    auto keyDown = [&](KeyCode k) {
        char keys[32];
        XQueryKeymap(d, keys);
        return (keys[k / 8] >> (k % 8)) & 1;
    };
    auto pointer = [&](int* x, int* y) {
        ::Window root, child;
        int wx, wy;
        unsigned mask;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask);
        return mask;
    };
    const KeyCode a = XKeysymToKeycode(d, 'a');

    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "MoveTo")(100, 50), 1);
    int x = 0, y = 0;
    pointer(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "KeyDown")(0x41, 1), 1);
    EXPECT_TRUE(keyDown(a));
    EXPECT_EQ(Entry<int (*)()>(lib, "BackInKbClearStatus")(), 1);
    EXPECT_FALSE(keyDown(a));

    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "KbdWinMakeCodeSingle")(0x1E, 0), 1);  // A by make code
    EXPECT_TRUE(keyDown(38));
    EXPECT_EQ(Entry<int (*)(int, int)>(lib, "KbdWinMakeCodeSingle")(0x1E, 1), 1);
    EXPECT_FALSE(keyDown(38));

    EXPECT_EQ(Entry<int (*)(int)>(lib, "LeftDown")(1), 1);
    EXPECT_TRUE(pointer(&x, &y) & Button1Mask);
    EXPECT_EQ(Entry<int (*)(int)>(lib, "LeftUp")(1), 1);
    EXPECT_FALSE(pointer(&x, &y) & Button1Mask);
    XCloseDisplay(d);
}

}  // namespace
