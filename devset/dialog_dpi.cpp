/*
 * Applies a DPI to a window's paint manager and fits the window to it, by scaling the client area
 * or by taking the rectangle Windows proposes.
 */
#include "devset/dialog_dpi.h"

namespace dialogs {

void SetDpi(CWindowWnd& window, CPaintManagerUI& pm, int& current, int requested) {
    if (requested == current) return;
    // Read before SetDPI replaces it, as the base of the scaling below.
    const int before = pm.GetDPIObj()->GetDPI();
    current = CDPI::NormalizeDPI(requested);
    pm.SetDPI(current);
    HWND hwnd = window.GetHWND();
    if (hwnd && !::IsZoomed(hwnd) && before > 0 && before != current) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        // From 96 to 144, a width of 800 becomes 800 * 144 / 96 = 1200.
        window.ResizeClient((r.right - r.left) * current / before, (r.bottom - r.top) * current / before);
    }
}

void FollowDpiChange(CPaintManagerUI& pm, HWND window, WPARAM wParam, LPARAM lParam) {
    pm.SetDPI(LOWORD(wParam));
    pm.ResetDPIAssets();
    if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
        ::SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    if (CControlUI* root = pm.GetRoot()) root->NeedUpdate();
}

}  // namespace dialogs
