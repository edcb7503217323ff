/*
 * Runs one dialog in two roles: a question with a set of rows to tick, or the activation and start
 * pages of the smart eyes settings. SetMode has to come before the window-init message, because
 * OnWindowInit picks the role, the rows and the page from what it finds then. The question role
 * writes no settings and just closes with 1 or 0. The settings role reads brenx_special_gm.config
 * on opening and loads it afresh before each save, so the write builds on the file's present
 * content. If that load finds the file unusable, the user is told and the dialog closes with 0.
 */
#include "gamemode/smart_eyes_wnd.h"

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "app/msg_wnd.h"
#include "devset/dialog_dpi.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"

DUI_BEGIN_MESSAGE_MAP(CSmartEyesWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
DUI_END_MESSAGE_MAP()

namespace {

// Null in gives null out, so a FindControl result can be passed without a check; a control that is
// not an option also ends as null.
COptionUI* AsOption(CControlUI* c) { return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr; }

// The settings object, made an object when the file had none (or no file was there).
Json::Value& SmartEyesInfo(Json::Value& document) {
    // Anything that is not an object is replaced, since members can be added by name only to an
    // object or null. The returned reference points into document and is lost when document is
    // loaded again.
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    Json::Value& info = document["SmartEyesInfo"];
    if (!info.isObject()) info = Json::Value(Json::objectValue);
    return info;
}

}  // namespace

// Buttons absent from the layout stay null, and OnClick compares them with a sender already known
// not to be null, so they match nothing. Row controls are numbered from 1 but stored from 0.
void CSmartEyesWnd::InitWindow() {
    closeButton = m_pm.FindControl("closebtn");
    maxButton = m_pm.FindControl("maxbtn");
    restoreButton = m_pm.FindControl("restorebtn");
    minButton = m_pm.FindControl("minbtn");
    menuButton = m_pm.FindControl("menubtn");
    for (int n = 0; n < kRowCount; ++n)
        rowChecks[static_cast<std::size_t>(n)] = AsOption(m_pm.FindControl(("Start_function_check_" + std::to_string(n + 1)).c_str()));
}

void CSmartEyesWnd::SetMode(int newMode, int newDpi, std::uint16_t newRowMask) {
    mode = newMode;
    rowMask = newRowMask;
    if (newDpi != dpi) dialogs::SetDpi(*this, m_pm, dpi, newDpi);
}

// Rows count from 1. A row missing from the mask reports false whatever its check box holds, so a
// hidden row cannot count as agreed. The state is read from the control itself, which must still
// exist.
bool CSmartEyesWnd::IsRowTicked(int row) const {
    if (row < 1 || row > kRowCount || !(rowMask & (1u << (row - 1)))) return false;
    const COptionUI* check = rowChecks[static_cast<std::size_t>(row - 1)];
    return check && check->IsSelected();
}

// The const_cast is there because FindControl is not const. Fewer items in the layout than
// kSenseCount gives null, which SaveStartSettings stores as off.
COptionUI* CSmartEyesWnd::SenseItem(int i) const {
    auto* layout = dynamic_cast<CContainerUI*>(const_cast<CPaintManagerUI&>(m_pm).FindControl("smart_eye_sense_layout"));
    return layout && i < layout->GetCount() ? AsOption(layout->GetItemAt(i)) : nullptr;
}

bool CSmartEyesWnd::LoadSettings() {
    if (settingsPath.empty()) settingsPath = GetUserDataFolder() + "brenx_special_gm.config";
    document = CJsonFile::Load(settingsPath);
    return !document.isNull();
}

void CSmartEyesWnd::OnWindowInit(TNotifyUI&) {
    if (mode == kFunctionMode) {
        if (CControlUI* c = m_pm.FindControl("activate_layout")) c->SetVisible(false);
        if (CControlUI* c = m_pm.FindControl("function_layout")) c->SetVisible(true);
        if (CControlUI* c = m_pm.FindControl("smart_eyes_tishi")) c->SetText(question.c_str());
        // Rows 4 and 5 share textD, and rows 2 and 6 share textB. A higher kRowCount needs more
        // entries here, as the missing ones would be null and are dereferenced below.
        const std::string* texts[kRowCount] = {&textA, &textB, &textC, &textD, &textD, &textB};
        for (int n = 1; n <= kRowCount; ++n) {
            // Bit n - 1 stands for row n, as in IsRowTicked: mask 0x5 shows rows 1 and 3.
            if (!(rowMask & (1u << (n - 1)))) continue;
            if (CControlUI* c = m_pm.FindControl(("smart_function_layout_" + std::to_string(n)).c_str())) c->SetVisible(true);
            if (CControlUI* c = m_pm.FindControl(("smart_function_tishi_" + std::to_string(n)).c_str()))
                c->SetText(texts[n - 1]->c_str());
        }
        // Resized before centring, since the centred position depends on the window's size.
        ResizeClient(m_pm.GetDPIObj()->Scale(600), m_pm.GetDPIObj()->Scale(440));
        CenterWindow();
        return;
    }
    LoadSettings();
    const Json::Value& info = JsonObject(document, "SmartEyesInfo");
    activated = JsonBool(info, "ActivateSmartEyes") ? 1 : 0;
    started = JsonBool(info, "StarteSmartEyes") ? 1 : 0;
    const Json::Value& sense = JsonArray(info, "SmartEyesSense");
    // Limits the read to the flags there is room for; a shorter list leaves the remaining flags as
    // they were.
    const int read = std::min<int>(static_cast<int>(sense.size()), kSenseCount);
    for (int i = 0; i < read; ++i)
        senseFlags[static_cast<std::size_t>(i)] = JsonBool(sense[static_cast<Json::ArrayIndex>(i)], "SenseFlags");
    // Until activation the window stays on the activation page, at its own size and place.
    if (!activated) return;
    if (CControlUI* c = m_pm.FindControl("activate_smartEyes_layout")) c->SetVisible(false);
    if (CControlUI* c = m_pm.FindControl("start_smartEyes_layout")) c->SetVisible(true);
    ResizeClient(m_pm.GetDPIObj()->Scale(600), m_pm.GetDPIObj()->Scale(400));
    RECT owner{}, own{};
    ::GetWindowRect(::GetParent(m_hWnd), &owner);
    ::GetWindowRect(m_hWnd, &own);
    // Measured after the resize, as the position depends on it. With the owner's right edge at
    // 1500 and a width of 600, x is 870, which leaves 30 pixels between the two right edges.
    const int width = own.right - own.left;
    ::SetWindowPos(m_hWnd, nullptr, owner.right - (width + 30), owner.top + 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (COptionUI* check = AsOption(m_pm.FindControl("Start_smartEyes_check"))) check->Selected(started != 0, true);
    if (CControlUI* layout = m_pm.FindControl("smart_eye_sense_layout")) layout->SetEnabled(started != 0);
    for (int i = 0; i < read; ++i)
        if (COptionUI* item = SenseItem(i)) item->Selected(senseFlags[static_cast<std::size_t>(i)], true);
}

// Unlike LoadSettings, this tells an unusable file from a missing one. An unusable file returns
// false so that it is not overwritten; an empty result is filled from the factory copy, so the
// save also carries the mode list that the main window reads from the same file.
bool CSmartEyesWnd::LoadForWriting() {
    if (settingsPath.empty()) settingsPath = GetUserDataFolder() + "brenx_special_gm.config";
    JsonFileState state = JsonFileState::Missing;
    document = CJsonFile::Load(settingsPath, state);
    if (IsUnusable(state)) return false;
    if (document.isNull()) {
        if (factoryPath.empty()) factoryPath = GetProgramFolder() + "DefaultData/brenx_special_gm.config";
        document = CJsonFile::Load(factoryPath);
    }
    return true;
}

// The message box comes before Close because it uses this window as its parent.
void CSmartEyesWnd::Refuse() {
    PYR_LOG_WARNING("Razov Iriz: %s cannot be read; the settings were not saved", settingsPath.c_str());
    ShowMessageBox(m_hWnd, nullptr, "smart_eyes_file_refused", dpi, true, 0);
    Close(0);
}

bool CSmartEyesWnd::SaveActivateFlag(bool on) {
    if (!LoadForWriting()) return false;
    activated = on ? 1 : 0;
    SmartEyesInfo(document)["ActivateSmartEyes"] = on;
    // The user ticked that they want the recommendations: they start with the activation, and the start
    // page the next opening shows has its switch on, as chosen.
    if (on) {
        started = 1;
        SmartEyesInfo(document)["StarteSmartEyes"] = true;
    }
    CJsonFile::Save(settingsPath, document);
    return true;
}

// Returns false only when the file could not be loaded for writing; OnClick then calls Refuse.
bool CSmartEyesWnd::SaveStartSettings(bool on) {
    if (!LoadForWriting()) return false;
    started = on ? 1 : 0;
    Json::Value& info = SmartEyesInfo(document);
    info["StarteSmartEyes"] = on;
    Json::Value& sense = info["SmartEyesSense"];
    if (!sense.isArray()) sense = Json::Value(Json::arrayValue);
    for (int i = 0; i < kSenseCount; ++i) {
        const COptionUI* item = SenseItem(i);
        senseFlags[static_cast<std::size_t>(i)] = item && item->IsSelected();
        // Indexing past the end grows the array with null entries, which the next line turns into
        // objects. Existing entries keep their other members, and those beyond kSenseCount are
        // left alone.
        Json::Value& entry = sense[static_cast<Json::ArrayIndex>(i)];
        if (!entry.isObject()) entry = Json::Value(Json::objectValue);
        entry["SenseFlags"] = senseFlags[static_cast<std::size_t>(i)];
    }
    CJsonFile::Save(settingsPath, document);
    return true;
}

// Only enables or greys out the controls that depend on a check box; nothing is stored until the
// page's button is clicked.
void CSmartEyesWnd::OnSelectChanged(TNotifyUI& msg) {
    COptionUI* check = AsOption(msg.pSender);
    if (!check) return;
    const CDuiString name = check->GetName();
    if (StrEqNoCase(name, "activate_smartEyes_check")) {
        if (CControlUI* b = m_pm.FindControl("activate_smartEyes_btn")) b->SetEnabled(check->IsSelected());
    } else if (StrEqNoCase(name, "Start_smartEyes_check")) {
        if (CControlUI* l = m_pm.FindControl("smart_eye_sense_layout")) l->SetEnabled(check->IsSelected());
    }
}

void CSmartEyesWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    if (sender == closeButton) return Close(0);
    if (sender == minButton) return void(SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0));
    if (sender == maxButton) return void(SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0));
    if (sender == restoreButton) return void(SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0));
    if (sender == menuButton) return;
    const CDuiString name = sender->GetName();
    if (StrEqNoCase(name, "activate_smartEyes_btn")) {
        // The result of 1 tells the caller that the choice was made; the start page appears on the
        // next opening, when OnWindowInit finds the flag.
        if (SaveActivateFlag(true)) Close(1);
        else Refuse();
    } else if (StrEqNoCase(name, "Start_smartEyes_btn")) {
        // Reads the check box rather than started, which still holds the value from opening until
        // the save updates it.
        const COptionUI* check = AsOption(m_pm.FindControl("Start_smartEyes_check"));
        if (SaveStartSettings(check && check->IsSelected())) Close(1);
        else Refuse();
    } else if (StrEqNoCase(name, "agree_function_btn")) {
        Close(1);
    } else if (StrEqNoCase(name, "function_closebtn") || StrEqNoCase(name, "canlce_function_btn")) {
        Close(0);
    }
}

LRESULT CSmartEyesWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Closing from the system menu gives the same result, 0, as the close button, and the base
    // class does not see the command.
    if (wParam == SC_CLOSE) {
        Close(0);
        bHandled = TRUE;
        return 0;
    }
    // The state is taken on both sides of the base call, so the two buttons are swapped only when
    // the window really changed between maximized and normal.
    const BOOL wasZoomed = ::IsZoomed(m_hWnd);
    const LRESULT r = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    const BOOL zoomed = ::IsZoomed(m_hWnd);
    if (zoomed != wasZoomed && maxButton && restoreButton) {
        maxButton->SetVisible(!zoomed);
        restoreButton->SetVisible(zoomed != 0);
    }
    return r;
}

LRESULT CSmartEyesWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    // Left unhandled even after a DPI change, so the message still goes on to the normal
    // processing.
    bHandled = FALSE;
    return 0;
}
