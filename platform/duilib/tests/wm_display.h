// A private X server with openbox as its window manager, for tests of what a window manager makes of
// our windows, and what such tests ask of X beside the program's own connection: a window's transient
// parent, the manager's stacking order and active window, a click through XTest, the manager's close
// and a destruction by another client (what `xdotool windowclose` does).
//
// Qt connects to one display per process: the first Get() starts the server and the manager and points
// DISPLAY and QT_QPA_PLATFORM at them, before the test makes its QApplication. Both end with the test
// process (they are told to at their start), never before it: Qt ends a process whose X server goes.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wmtest {

// An X window id.
using XWindow = unsigned long;

// False when ms passed first; the Qt loop runs meanwhile (a modal run's nested loop included).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class WmDisplay {
public:
    static WmDisplay& Get();
    // Empty when the display runs; otherwise why not.
    const std::string& Unavailable() const { return m_why; }

    XWindow TransientFor(XWindow w) const;
    // The managed windows, bottom first.
    std::vector<XWindow> Stacking() const;
    XWindow Active() const;
    bool Managed(XWindow w) const { return Position(w) >= 0; }
    // a is above b in the manager's stacking (both managed).
    bool IsAbove(XWindow a, XWindow b) const {
        const int pa = Position(a), pb = Position(b);
        return pa >= 0 && pb >= 0 && pa > pb;
    }
    // Where the window is on the screen now, as the X server has it: x, y, width, height.
    std::vector<int> Geometry(XWindow w) const;
    // A press and release of the left button at a point of the screen.
    void Click(int x, int y) const;
    // The manager's close: it sends the window WM_DELETE_WINDOW.
    void CloseByWindowManager(XWindow w) const;
    // Another client destroys the window.
    void Destroy(XWindow w) const;

private:
    WmDisplay();
    int Position(XWindow w) const;
    std::vector<XWindow> RootWindows(const char* property) const;

    void* m_x = nullptr;  // the Display
    std::string m_why;
};

}  // namespace wmtest
