/*
 * Sends the main window's notifications to their handlers through one fixed table. Notify looks
 * the type up with FindNotifyRoute, calls the handler of the row with the whole message, its
 * sender or nothing, and then passes the message on to WindowImplBase. A type without a row
 * reaches the base class alone.
 */
#include "app/notify_routes.h"

#include <cstring>

#include "app/main_wnd.h"

namespace {

using W = CMainWnd;
// Each of these four helpers fills at most one handler pointer and leaves the others null, so a
// row can never call two handlers.
constexpr NotifyRoute M(const char* t, void (W::*f)(TNotifyUI&)) { return {t, f, nullptr, nullptr}; }
constexpr NotifyRoute S(const char* t, void (W::*f)(CControlUI*)) { return {t, nullptr, f, nullptr}; }
constexpr NotifyRoute N(const char* t, void (W::*f)()) { return {t, nullptr, nullptr, f}; }
constexpr NotifyRoute None(const char* t) { return {t, nullptr, nullptr, nullptr}; }

// Several types may share a handler: "itemclick" and "textchanged" both reach
// OnColorChangedNotify, whose body is empty.
const NotifyRoute kRoutes[] = {
    N("windowinit", &W::OnWindowInit),
    S("windowsize", &W::OnWindowSizeNotify),
    S("colorchanged", &W::OnColorChangedNotify),
    M("dbclick", &W::OnDbClickNotify),
    M("click", &W::OnClickNotify),
    None("mouseleave"),
    None("mouseenter"),
    S("selectchanged", &W::OnSelectChangedNotify),
    S("valuechanged", &W::OnValueChangedNotify),
    S("movevaluechanged", &W::OnMoveValueChangedNotify),
    S("itemselect", &W::OnItemSelectNotify),
    S("itemclick", &W::OnColorChangedNotify),
    S("textchanged", &W::OnColorChangedNotify),
    S("click_wpremove", &W::OnGameModeRemove),
    S("click_wpadd", &W::OnGameModeAdd),
    S("click_wpedit", &W::OnGameModeEdit),
    S("click_wpselect", &W::OnGameModeSelect),
    S("killfocus", &W::OnKillFocusNotify),
    S("return", &W::OnEditReturnNotify),
    S("tabselect", &W::OnTabSelectNotify),
    M("click_select_end", &W::OnSelectEndNotify),
};

}  // namespace

std::span<const NotifyRoute> MainWindowNotifyRoutes() { return kRoutes; }

const NotifyRoute* FindNotifyRoute(const char* type) {
    // std::strcmp must not be given a null pointer.
    if (!type) return nullptr;
    for (const NotifyRoute& r : kRoutes)
        if (std::strcmp(r.type, type) == 0) return &r;
    return nullptr;
}

void CMainWnd::Notify(TNotifyUI& msg) {
    if (const NotifyRoute* r = FindNotifyRoute(msg.sType.GetData())) {
        // A row made by None passes all three tests without a call, as "mouseenter" does.
        if (r->withMessage) (this->*(r->withMessage))(msg);
        else if (r->withSender) (this->*(r->withSender))(msg.pSender);
        else if (r->withNothing) (this->*(r->withNothing))();
    }
    WindowImplBase::Notify(msg);
}

// The handlers of the device pages live in pages/; these take no action of their own, but a refit that
// a display change asked for, once the root has its new size.
void CMainWnd::OnWindowSizeNotify(CControlUI* sender) {
    if (!sender || sender->GetName() != "root" || !displayChanged) return;
    // Cleared before the refit, so that a size notification raised by the refit itself does not
    // start another.
    displayChanged = 0;
    FitWindowToMonitor();
}
void CMainWnd::OnColorChangedNotify(CControlUI*) {}
void CMainWnd::OnItemSelectNotify(CControlUI*) {}
