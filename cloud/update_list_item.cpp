/*
 * Draws and updates one row of the update list. Sub-controls are found by name on first use and
 * their pointers kept; a setter whose control is not in the skin does nothing to the display.
 * SetState turns a state number into a line of kLooks and applies it through the single setters. A
 * caller that wants something different for a state therefore calls those setters after SetState,
 * not before.
 */
#include "cloud/update_list_item.h"

#include <cstdio>
#include <new>

namespace {

struct StateLook {
    const char* textId;
    bool progress;
    bool done;
    bool checkEnabled;
    DWORD text;
    DWORD selected;
    DWORD disabled;
};

constexpr DWORD kWhite = 0xFFFFFFFF, kGrey = 0xFF666666, kBlue = 0xFF0099FF, kDarkBlue = 0xFF0078C8;

// Indexed by the row's state, so the order must follow the State enum. State 4, for example, shows
// "DownloadIngText" and the progress controls, hides the done mark and locks the check box.
constexpr StateLook kLooks[9] = {
    {"LessUpdateText", false, false, false, kWhite, kWhite, kGrey},
    {"NeedUpdateText", false, false, true, kBlue, kBlue, kDarkBlue},
    {"NeedUpdateText", false, false, true, kBlue, kBlue, kDarkBlue},
    {"DownloadWaitText", false, false, false, kBlue, kBlue, kDarkBlue},
    {"DownloadIngText", true, false, false, kBlue, kBlue, kDarkBlue},
    {"DownloadOkText", false, true, false, kBlue, kBlue, kDarkBlue},
    {"UpdateIngText", true, false, false, kBlue, kBlue, kDarkBlue},
    {"UpdateOkText", false, false, false, kWhite, kWhite, kGrey},
    {"UpdateFailText", false, false, true, kBlue, kBlue, kDarkBlue},
};

}  // namespace

CControlUI* CUpdateInfoListItemUI::Create() { return new (std::nothrow) CUpdateInfoListItemUI(); }

// Only a hit is kept: a name that is not found is searched for again on each call. A kept pointer
// is not renewed, so the sub-control must stay in place while the row is used.
CControlUI* CUpdateInfoListItemUI::Sub(CControlUI*& cache, const char* name) {
    if (!cache) cache = FindSubControl(name);
    return cache;
}

COptionUI* CUpdateInfoListItemUI::Check() {
    CControlUI* c = Sub(checkName, "check_name_select");
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

// The notification goes out only when the base class accepts the activation.
bool CUpdateInfoListItemUI::Activate() {
    if (!CContainerUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

// Mouse enter and leave end here and do not reach the base class; a context menu event does when
// the row has no menu or no manager.
void CUpdateInfoListItemUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        // The flag is tested rather than IsEnabled(), so a row disabled under the mouse still
        // loses its highlight.
        if (m_uButtonState & UISTATE_HOT) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_CONTEXTMENU:
        if (IsContextMenuUsed() && m_pManager) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return;
        }
        break;
    default: break;
    }
    CListContainerElementUI::DoEvent(event);
}

void CUpdateInfoListItemUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
    CListContainerElementUI::DrawItemBk(hDC, rcItem);
    COptionUI* check = Check();
    // The hover frame is drawn over the base background, and a checked row goes without it.
    if (check && check->IsSelected()) return;
    TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    // The hot image only switches the frame on; the colour comes from dwDisabledBkColor.
    if ((m_uButtonState & UISTATE_HOT) && info && !info->sHotImage.IsEmpty())
        CRenderEngine::DrawRect(hDC, rcItem, 1, info->dwDisabledBkColor);
}

void CUpdateInfoListItemUI::SetState(int newState) {
    // Applying the same look again would set the progress back to 0 and replace a status text set
    // since, such as the reason for a refusal.
    if (newState == state) return;
    state = newState;
    // Guards the table index. State 9, say, is returned by GetState while the row keeps its
    // previous look.
    if (newState < 0 || newState > 8) return;
    const StateLook& look = kLooks[newState];
    SetStatusText(look.textId);
    ShowProgress(look.progress);
    ShowDone(look.done);
    SetCheckEnabled(look.checkEnabled);
    SetNameColor(look.text);
    SetNameSelectedColor(look.selected);
    SetNameDisabledColor(look.disabled);
}

void CUpdateInfoListItemUI::SetName(LPCTSTR text) {
    if (CControlUI* c = Sub(checkName, "check_name_select")) c->SetText(text);
}

void CUpdateInfoListItemUI::SetOldVersionText(LPCTSTR text) {
    if (CControlUI* c = Sub(oldVersion, "OldRev")) c->SetText(text);
}

void CUpdateInfoListItemUI::SetNewVersionText(LPCTSTR text) {
    CControlUI* c = Sub(newVersion, "updateRev");
    if (!c) return;
    // Null counts as empty, and a later non-empty text makes the control visible again.
    const bool empty = !text || !*text;
    c->SetText(empty ? "" : text);
    c->SetVisible(!empty);
}

LPCTSTR CUpdateInfoListItemUI::GetNewVersionText() {
    CControlUI* c = Sub(newVersion, "updateRev");
    if (!c) return nullptr;
    // A copy of the row's own, valid until the next call.
    newVersionCopy = c->GetText();
    return newVersionCopy.GetData();
}

void CUpdateInfoListItemUI::SetStatusText(LPCTSTR textId) {
    if (CControlUI* c = Sub(statusText, "update_status_text")) {
        // The text given is a resource id, so the control must look it up instead of showing the
        // id itself.
        c->SetResourceText(true);
        c->SetText(textId);
    }
}

void CUpdateInfoListItemUI::ShowProgress(bool show) {
    if (CControlUI* c = Sub(progressMark, "update_status_ing")) c->SetVisible(show);
    if (CControlUI* c = Sub(progressValue, "update_progress_value")) c->SetVisible(show);
    // Reset on showing and on hiding alike, so that installing (state 6) does not begin with the
    // figure the download ended on.
    SetProgress(0);
}

void CUpdateInfoListItemUI::ShowDone(bool show) {
    if (CControlUI* c = Sub(doneMark, "update_status_ok")) c->SetVisible(show);
}

void CUpdateInfoListItemUI::SetProgress(int percent) {
    // Kept even when the skin has no control for it, so GetProgress still answers. The range is
    // not limited here; 37 is shown as "37%".
    progress = percent;
    if (CControlUI* c = Sub(progressValue, "update_progress_value")) {
        char text[24];
        std::snprintf(text, sizeof text, "%d%s", percent, "%");
        c->SetText(text);
    }
}

bool CUpdateInfoListItemUI::IsChecked() {
    COptionUI* c = Check();
    // A row without a check box counts as unchecked, so the workflow passes it over for download
    // and install.
    return c && c->IsSelected();
}

void CUpdateInfoListItemUI::SetChecked(bool checked) {
    if (COptionUI* c = Check()) c->Selected(checked, true);
}

void CUpdateInfoListItemUI::SetCheckEnabled(bool enabled) {
    // Locks the check box alone; the row itself stays enabled and keeps its hover highlight.
    if (COptionUI* c = Check()) c->SetEnabled(enabled);
}

void CUpdateInfoListItemUI::SetNameColor(DWORD argb) {
    if (COptionUI* c = Check()) c->SetTextColor(argb);
}

void CUpdateInfoListItemUI::SetNameDisabledColor(DWORD argb) {
    if (COptionUI* c = Check()) c->SetDisabledTextColor(argb);
}

void CUpdateInfoListItemUI::SetNameSelectedColor(DWORD argb) {
    if (COptionUI* c = Check()) c->SetSelectedTextColor(argb);
}
