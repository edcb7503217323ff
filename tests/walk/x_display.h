// The walks' X server: a private Xvfb with openbox on it, started once per process, and the rig's own
// connection to it for input (XTest), queries and screenshots. Inside the rig only; walks use walk.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace walk {

using XWindow = unsigned long;

// A program started for the rig that ends with this process, even when the process is killed.
class Child {
public:
    Child() = default;
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Output goes to logPath; keepFd (when >= 0) stays open in the child as the same number.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
               int keepFd = -1);
    void Stop();
    bool Running() const;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class XDisplay {
public:
    // The process's server, started on first use at the walk binary's screen size. It ends with the
    // process, after every connection to it has closed: the program's own (its desktop settings, its key
    // injection) close theirs as the process ends, and a server gone before them would end it with an error.
    static XDisplay& Get();

    // Empty when the server and its window manager run; else why they do not.
    const std::string& Failure() const { return failure_; }
    const std::string& Name() const { return name_; }  // ":N"
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Input. Every call flushes; Sync waits until the server has handled everything sent.
    void Move(int x, int y);
    void Button(int button, bool down);
    void Key(unsigned keycode, bool down);
    unsigned KeycodeOf(const std::string& keysymName);  // 0 when the keymap has none
    // The keycode and whether Shift is needed for one character; 0 when it cannot be typed.
    unsigned KeycodeOfChar(char c, bool* shift);
    void Sync();
    // A client message to a window of the program, which its event filter sees after all input sent before.
    void SendMark(XWindow window, unsigned long atom, long serial);
    unsigned long InternAtom(const char* name);

    // Queries.
    void Translate(XWindow window, int x, int y, int* rootX, int* rootY);
    XWindow DeepestAt(int rootX, int rootY);
    bool IsInside(XWindow window, XWindow ancestor);  // window is ancestor or lies inside it
    XWindow TransientFor(XWindow window);
    std::vector<XWindow> Stacking();  // managed clients, bottom to top
    bool Mapped(XWindow window);
    std::string NameOf(XWindow window);  // _NET_WM_NAME, else WM_NAME, else its class
    XWindow Active();
    void WmClose(XWindow window);  // as a pager or the window's close button asks the window manager
    void WmActivate(XWindow window);  // as a task bar or alt-tab asks the window manager
    void Destroy(XWindow window);  // as another program destroys it (xdotool windowclose)
    bool Screenshot(const std::string& pngPath);

private:
    XDisplay();
    ~XDisplay() = delete;
    bool StartServer();
    bool StartWindowManager();
    bool AwaitWindowsManaged(std::chrono::steady_clock::time_point end);
    std::string WindowManagerName();
    void AskWindowManager(XWindow window, const char* message, long first, long second);
    XWindow WindowProperty(XWindow window, const char* property);
    std::string TextProperty(XWindow window, const char* property);

    std::mutex mutex_;
    std::string failure_, name_, folder_;
    int width_ = 1920, height_ = 1080;
    Child server_, manager_;
    Display* dpy_ = nullptr;
};

}  // namespace walk
