#pragma once
#include "platform/duilib/UIBase.h"

namespace DuiLib {

// What a menu click reports to the menu's owner window (message WM_MENUCLICK, wParam points to it).
struct TMenuCmd {
    CDuiString szName;
    CDuiString szUserData;
    CDuiString szText;
    BOOL bChecked = FALSE;
};

// WM_USER + 121
constexpr UINT WM_MENUCLICK = 0x0479;

}  // namespace DuiLib
