// The main window's side of the skin choice: it receives the skin popup's broadcasts and starts with the
// background that was chosen last.
#include "app/main_wnd.h"

#include <unistd.h>

#include <cstdio>

#include "app/skin_frame.h"
#include "platform/log/log.h"

int CMainWnd::Receive(SkinChangedParam param) {
    CControlUI* root = m_pm.FindControl(_T("root"));
    if (!root) return 1;
    if (param.isColor) {
        root->SetBkColor(param.color);
        root->SetBkImage(_T(""));
    } else {
        root->SetBkColor(0);
        root->SetBkImage(param.image.IsEmpty() ? CDuiString() : SkinImageString(param.image));
    }
    return 1;
}

void CMainWnd::BindSkinReceiver() {
    GetSkinChangeSubject().AddReceiver(this);
    SkinChangedParam stored;
    if (!ReadSkinChoice(GetUserDataFolder().str(), stored)) return;
    // A picture of the user's own that has gone since leaves the skin's own background.
    if (!stored.isColor && stored.image.GetData()[0] == '/' && access(stored.image.GetData(), R_OK) != 0) {
        PYR_LOG_WARNING("skin: the chosen background %s cannot be read: the default one is shown",
                        stored.image.GetData());
        return;
    }
    Receive(stored);
}

void CMainWnd::OpenSkinFrame() {
    // The popup deletes itself when it closes.
    new CSkinFrame(GetHWND(), captionButtons[4]);
}
