// The main window's side of the skin choice: it receives the skin popup's broadcasts and starts with the
// background that was chosen last.
#include "app/main_wnd.h"
#include "app/skin_frame.h"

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
    if (ReadSkinChoice(GetUserDataFolder().str(), stored)) Receive(stored);
}

void CMainWnd::OpenSkinFrame() {
    // The popup deletes itself when it closes.
    new CSkinFrame(GetHWND(), captionButtons[4]);
}
