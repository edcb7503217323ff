// Tests of the program in front: stub programs that show a window, copied under the names a test needs,
// and a window manager that says which window is active.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace pyrtest {

// A copy of the stub at path (its own /proc/PID/exe).
inline bool InstallStub(const std::string& stub, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The copy resets ec, so a folder that could not be made shows up here as a failed copy. A
    // file already at path is overwritten, which lets a test install the same name again.
    return std::filesystem::copy_file(stub, path, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

// The constructor starts the program and blocks until it has printed one line, its window id in
// decimal. The destructor ends the program by closing its stdin. Window() stays 0 when the pipes,
// the start or the id failed, so check it before use.
class StubProgram {
public:
    StubProgram(const std::string& program, const std::string& display, std::vector<std::string> extra = {}) {
        int in[2], out[2];
        // Close-on-exec matters for in[1]: a child that inherited the write end of its own stdin
        // would never see that input end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {program, display};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers go into the strings of args, so args must be complete by now and must not
        // change before the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors made by dup2 do not carry close-on-exec, so the child keeps 0 and 1 while
        // the pipe ends they came from close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // With the parent's copy of the write end gone, the read below returns 0 if the child
        // exits without printing, instead of blocking.
        close(out[1]);
        in_ = in[1];
        std::string line;
        char ch;
        while (pid_ > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        if (!line.empty()) window_ = static_cast<std::uint32_t>(std::stoul(line));
    }
    ~StubProgram() {
        // This must come before waitpid, because the stub runs until its stdin ends and the wait
        // would otherwise hang.
        if (in_ >= 0) close(in_);  // the stub (or its orphaned child) ends at the end of its stdin
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    StubProgram(const StubProgram&) = delete;
    StubProgram& operator=(const StubProgram&) = delete;

    std::uint32_t Window() const { return window_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::uint32_t window_ = 0;
};

// Sets _NET_ACTIVE_WINDOW on the root, as a window manager does.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        // xcb_connect returns an object even on failure, so the destructor can disconnect it.
        // Returning here leaves active_ unset and Ok() false.
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const char* name = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        if (r) active_ = r->atom;
        free(r);
    }
    ~WindowManager() { xcb_disconnect(c_); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Ok() const { return active_ != XCB_ATOM_NONE; }
    void Activate(std::uint32_t window) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &window);
        // Waiting for this reply is a round trip: the server handles requests in order, so the
        // property is set when Activate returns.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t active_ = XCB_ATOM_NONE;
};

inline int OpenDescriptors() {
    int n = 0;
    // The iterator's own descriptor is counted too, so compare two results instead of taking one
    // as exact.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// What each open descriptor names, for a report of the ones that stayed.
inline std::set<std::string> DescriptorTargets() {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        names.insert(e.path().filename().string() + " -> " + (ec ? std::string("?") : target.string()));
    }
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert("thread " + e.path().filename().string() + " " + name);
    }
    return names;
}

}  // namespace pyrtest
