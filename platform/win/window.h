// Window handles and window messages on the Qt event loop.
//
// A QCoreApplication (or QApplication) must exist before a message loop runs. Each window
// belongs to the thread that created it; its messages and timers are handled on that thread
// while the thread runs RunMessageLoop, a modal loop or any Qt event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win/types.h"

// Show commands of ShowWindow and of programs that are started.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

struct PyrWindowHandle;
using HWND = PyrWindowHandle*;

class IWindowProc {
public:
    virtual ~IWindowProc() = default;
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The handle is bound to the calling thread. No message is sent on creation or destruction:
// the window's owner delivers WM_CREATE / WM_DESTROY itself if it wants them.
HWND CreateWindowHandle(IWindowProc* proc);
// Drops queued messages and timers and releases pending cross-thread senders with 0. After it
// returns the procedure is not called again (except by a call already running on its thread).
void DestroyWindowHandle(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// Queues the message for the window's thread; FALSE with ERROR_INVALID_WINDOW_HANDLE when gone.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with the process that sent it: the outside-message socket gives the peer's id, and a
// window that passes such a message on keeps it.
BOOL PostMessageFromProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderProcessId);
// The process that sent the message the calling thread is handling: the outside sender for one the
// socket delivered, this process's own id for every other message (and outside any handler).
DWORD GetMessageSenderProcessId();
// Same thread: calls the procedure directly. Another thread: blocks until the window's thread
// has handled it, handling meanwhile messages sent to the caller's own windows. Returns 0 when
// the window is or goes away, its thread has left its message loop for good, or the calling
// worker's stop event is set.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers WM_TIMER (wParam = id, lParam = timerProc) every ms milliseconds on the window's
// thread. Callable from any thread; arming an id again replaces it. Returns id, or 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc = nullptr);
// As SetTimer, with how many ms later it may fire to share a wake with other timers: the default for
// its period, or never later than due (for a reply the user waits on).
inline constexpr ULONG TIMERV_DEFAULT_COALESCING = 0;
inline constexpr ULONG TIMERV_NO_COALESCING = 0xFFFFFFFF;
UINT_PTR SetCoalescableTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc, ULONG toleranceDelay);
// FALSE when the window or the timer does not exist. A WM_TIMER already being handled may finish.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// One id per name (ASCII case ignored), from 0xC000; 0 for an empty name. Ids are this
// process's own: other processes reach us by name (see single_instance.h).
UINT RegisterWindowMessage(const char* name);

// Ends the calling thread's message loop (and the modal loops inside it) with exitCode once the
// messages posted before it have been handled.
void PostQuitMessage(int exitCode);
// Runs the calling thread's message loop; returns PostQuitMessage's code (-1 without a
// QCoreApplication).
int RunMessageLoop();
// For tests that run no outer loop: takes the calling thread's pending quit as RunMessageLoop would,
// so that a later window's modal loops run again.
void TakeQuitForTesting();

// For tests, inside a WM_TIMER handler: which wake of the calling thread's timer descriptor is
// delivering it (counted from 1) and the CLOCK_MONOTONIC time (ns) that wake was set for. 0/0 outside
// a delivery.
struct TimerWakeForTesting {
    std::uint64_t wake = 0;
    std::int64_t armedFor = 0;
};
TimerWakeForTesting CurrentTimerWakeForTesting();

// Nested loop for a modal window: runs until done() is true (checked after every message and
// whenever the loop goes idle), owner (when given) is destroyed, or the thread quits. Returns 0
// when done() ended it, -1 otherwise; a quit stays pending for the outer loop.
int RunModalLoop(HWND owner, const std::function<bool()>& done);

// The same with an explicit end: Run() returns the code given to End(), or -1 when the loop
// ended otherwise. End() may be called before Run() and from any thread.
class CModalLoop {
public:
    explicit CModalLoop(HWND owner = nullptr) : m_owner(owner) {}
    CModalLoop(const CModalLoop&) = delete;
    CModalLoop& operator=(const CModalLoop&) = delete;

    int Run();
    void End(int code);

private:
    HWND m_owner;
    std::mutex m_mutex;
    bool m_ended = false;
    int m_code = -1;
    std::shared_ptr<void> m_thread;  // the thread running Run(), to wake it from elsewhere
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_DPICHANGED = 0x02E0;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_ACTIVATE's low word of wParam.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_POWERBROADCAST's wParam.
inline constexpr WPARAM PBT_APMSUSPEND = 0x0004;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;

// WM_DEVICECHANGE's wParam.
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// WM_SETICON's wParam.
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Coordinates packed in a mouse message's lParam (signed 16-bit each).
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(static_cast<WORD>(lp & 0xFFFF)); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(static_cast<WORD>((lp >> 16) & 0xFFFF)); }
constexpr LPARAM MAKELPARAM(int lo, int hi) { return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))); }
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))); }
