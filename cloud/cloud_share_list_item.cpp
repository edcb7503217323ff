/*
 * Shows one shared profile as a list row, with the skin's named child controls holding most of the
 * row's visible data. Setters and getters go through one cached lookup by name, so the texts and
 * the check mark live in the controls, while the grade is also kept as a number. Mouse events set
 * a hot flag that the background drawing reads. The cloud window reads rows back through the
 * getters to build its download, share and delete jobs, and uses the row's tag to trace a clicked
 * grade option to its list.
 */
#include "cloud/cloud_share_list_item.h"

#include <cstdlib>

namespace {
constexpr const char* kClassName = "CloudShareListItemUI";
constexpr const char* kGradeOptions[5] = {"grade_option_1", "grade_option_2", "grade_option_3", "grade_option_4",
                                          "grade_option_5"};
}  // namespace

CControlUI* CCloudShareListItemUI::CreateControl() { return new CCloudShareListItemUI; }

LPCTSTR CCloudShareListItemUI::GetClass() const { return kClassName; }

LPVOID CCloudShareListItemUI::GetInterface(LPCTSTR pstrName) { return CListContainerElementUI::GetInterface(pstrName); }

// Finds a child by name once and remembers the answer, including a null for a part that was not
// found. The row's children must therefore be in place before the first call, and must stay alive
// as long as the row uses them.
CControlUI* CCloudShareListItemUI::Part(const char* name) {
    auto it = m_parts.find(name);
    if (it != m_parts.end()) return it->second;
    CControlUI* c = FindSubControl(name);
    m_parts.emplace(name, c);
    return c;
}

bool CCloudShareListItemUI::Activate() {
    // Calls CControlUI directly, passing over the container element's own version; when it
    // refuses, no notification is sent.
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

// Enter, leave and context menu events end here and do not reach the base class; other events are
// passed on.
void CCloudShareListItemUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_MOUSEENTER) {
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    }
    if (event.Type == UIEVENT_MOUSELEAVE) {
        // Tests the flag and not IsEnabled, so a row disabled while the mouse was over it still
        // loses its highlight.
        if (m_uButtonState & UISTATE_HOT) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    }
    if (event.Type == UIEVENT_CONTEXTMENU) {
        if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CCloudShareListItemUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
    CListContainerElementUI::DrawItemBk(hDC, rcItem);
    // Drawn over the base background, and only for an unselected hot row, so the selection colour
    // stays visible.
    if (IsSelected() || !(m_uButtonState & UISTATE_HOT) || !m_pOwner) return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    if (!info || info->sHotImage.IsEmpty()) return;
    CRenderEngine::DrawRect(hDC, rcItem, 1, info->dwDisabledBkColor);
}

void CCloudShareListItemUI::SetShareIdVisible(bool visible) {
    // Hides the surrounding layout only: the id text stays in its control, so GetShareId works on
    // a row that doesn't show it.
    if (CControlUI* c = Part("shareIDlayout")) c->SetVisible(visible);
}

void CCloudShareListItemUI::SetShareId(const CDuiString& id) {
    if (CControlUI* c = Part("shareID")) c->SetText(id);
}

int CCloudShareListItemUI::GetShareId() {
    CControlUI* c = Part("shareID");
    // atoi stops at the first character that is not a digit, so "12ab" gives 12. The window's
    // grading and removal pass over ids below 1, which covers both 0 and -1.
    return c ? std::atoi(c->GetText().GetData()) : -1;
}

CDuiString CCloudShareListItemUI::GetShareIdText() {
    CControlUI* c = Part("shareID");
    return c ? c->GetText() : CDuiString();
}

void CCloudShareListItemUI::SetProfileName(const CDuiString& name) {
    // The check box's caption is the profile name, so one part carries both the name and the check
    // mark.
    if (CControlUI* c = Part("check_name_select")) c->SetText(name);
}

CDuiString CCloudShareListItemUI::GetProfileName() {
    CControlUI* c = Part("check_name_select");
    return c ? c->GetText() : CDuiString("NULL");
}

void CCloudShareListItemUI::SetChecked(bool checked) {
    // The cast is unchecked: the skin must use a check box under this name. The same holds for the
    // options and the slider in SetGrade.
    if (auto* c = static_cast<CCheckBoxUI*>(Part("check_name_select"))) c->SetCheck(checked, true);
}

bool CCloudShareListItemUI::IsChecked() {
    auto* c = static_cast<CCheckBoxUI*>(Part("check_name_select"));
    return c && c->GetCheck();
}

void CCloudShareListItemUI::SetShareName(const CDuiString& name) {
    if (CControlUI* c = Part("shareName")) c->SetText(name);
}

void CCloudShareListItemUI::SetShareTime(const CDuiString& time) {
    if (CControlUI* c = Part("sharetime")) c->SetText(time);
}

CDuiString CCloudShareListItemUI::GetShareTime() {
    CControlUI* c = Part("sharetime");
    return c ? c->GetText() : CDuiString("NULL");
}

void CCloudShareListItemUI::SetShareLanguage(const CDuiString& language) {
    if (CControlUI* c = Part("sharelanguage")) c->SetText(language);
}

// Stores n as given, without a range check; GetGrade corrects it later. With n = 3, options 1 to 3
// are selected and 4 and 5 are cleared.
void CCloudShareListItemUI::SetGrade(int n) {
    m_grade = n;
    for (int i = 1; i <= 5; ++i)
        if (auto* o = static_cast<COptionUI*>(Part(kGradeOptions[i - 1]))) o->Selected(i <= n, false);
    if (auto* s = static_cast<CSliderUI*>(Part("grade_slider"))) s->SetValue(n);
}

// Reading can change the controls, so call it on the UI thread. After SetGrade(7) it sets the row
// to 5 and returns 5.
int CCloudShareListItemUI::GetGrade() {
    if (m_grade < 1) SetGrade(1);
    else if (m_grade > 5) SetGrade(5);
    return m_grade;
}

void CCloudShareListItemUI::SetRowTag(const CDuiString& tag) {
    CControlUI* slider = Part("grade_slider");
    // Without the slider the options get no tag either, and the selection handler needs an
    // option's tag to find the list.
    if (!slider) return;
    slider->SetUserData(tag);
    for (const char* name : kGradeOptions)
        if (CControlUI* o = Part(name)) o->SetUserData(tag);
}
