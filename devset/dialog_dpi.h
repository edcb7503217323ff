// The DPI of the editor windows and dialogs: set by their opener, and followed when the window moves to a
// monitor of another DPI.
#pragma once

#include "platform/duilib/UIlib.h"

namespace dialogs {

// 48, 72, 96, 120, 144, 168 or 192 (any other value counts as 96) into current and the paint manager; the
// value already set changes nothing. A window that is not maximised grows or shrinks with it, as a window
// of the Windows library does.
void SetDpi(CWindowWnd& window, CPaintManagerUI& pm, int& current, int requested);

// WM_DPICHANGED: the DPI in the low word of wParam, the window moved and sized to the rectangle in lParam.
void FollowDpiChange(CPaintManagerUI& pm, HWND window, WPARAM wParam, LPARAM lParam);

}  // namespace dialogs
