// Which main-window handler each notification type reaches: the one routing table of the window.
#pragma once

#include <cstddef>
#include <span>

#include "platform/duilib/UIlib.h"

class CMainWnd;

struct NotifyRoute {
    const char* type;                                // compared exactly, case included
    void (CMainWnd::*withMessage)(TNotifyUI&);       // gets the whole notification, or
    void (CMainWnd::*withSender)(CControlUI*);       // only its sender; neither: nothing is done
    void (CMainWnd::*withNothing)();
};

// In the order the types are tested; the first match wins.
std::span<const NotifyRoute> MainWindowNotifyRoutes();
// The route of a type, nullptr when no row names it.
const NotifyRoute* FindNotifyRoute(const char* type);
