// The settings window itself: its controls and handlers, the status line, the language list, the
// file "updatetime.config" and the start and stop of its workers (cloud/update_workflow.cpp).
#include "cloud/set_wnd.h"

#include <cstdio>

#include "app/language.h"
#include "device_io/main_messages.h"
#include "cloud/update_folder.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

// Runs the settings window on its own thread: it fills the language list, shows the update status,
// turns clicks into requests and decides when the window may close. OnWindowInit reads the stored
// date, clears old packages and only then starts the three workers, whose messages
// HandleCustomMessage hands to OnWorkerRequest. The confirm button marks rows, raises the global
// flag and then sets the event that wakes the download thread. Closing by button, system menu or
// WM_CLOSE first asks IsBusy and then stops the workers.
DUI_BEGIN_MESSAGE_MAP(CSetWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
DUI_END_MESSAGE_MAP()

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 500;

// Local date without leading zeros: month 3, day 7 ends in "-3-7". The text is stored and shown as
// it is, so nothing here depends on a fixed width.
std::string Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d-%d", now.wYear, now.wMonth, now.wDay);
    return text;
}

}  // namespace

std::atomic<bool> g_updateDownloadRequested{false};
std::atomic<int> g_updaterState{-1};

CSetWnd::CSetWnd() {
    // Both events are auto-reset and start unset: a SetEvent releases one waiter, and one made
    // while nobody waits is kept for the next wait.
    installReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    downloadReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CSetWnd::~CSetWnd() {
    // The workers must be stopped before the handles are closed, because they wait on these
    // events.
    StopWorkerThreads();
    if (installReady) CloseHandle(installReady);
    if (downloadReady) CloseHandle(downloadReady);
}

void CSetWnd::InitWindow() {
    closeButton = FindControl("closebtn");
    maxButton = FindControl("maxbtn");
    restoreButton = FindControl("restorebtn");
    minButton = FindControl("minbtn");
    menuButton = FindControl("menubtn");
    laterButton = FindControl("laterbtn");
    // GetInterface gives null for a control of another kind, so a skin without the list or combo
    // leaves the pointer null, which Row and LoadLanguageList test for.
    if (CControlUI* c = FindControl("device_update_list_info")) updateList = static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST));
    if (CControlUI* c = FindControl("Language_combox_info")) languageCombo = static_cast<CComboUI*>(c->GetInterface(DUI_CTR_COMBO));
    // The constants are sizes at 96 DPI; at 144 the window becomes 1350 by 750.
    const CDPI& scale = *m_pm.GetDPIObj();
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, scale.Scale(kWidth), scale.Scale(kHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CControlUI* CSetWnd::CreateControl(LPCTSTR pstrClass) {
    // Only the update row is built here; null for any other class name means this window has no
    // control of its own for it.
    if (pstrClass && StrEqNoCase(pstrClass, CUpdateInfoListItemUI::kSkinClass)) return CUpdateInfoListItemUI::Create();
    return nullptr;
}

void CSetWnd::SetDPI(int newDpi) {
    if (newDpi == dpi) return;
    // The old value is taken from the paint manager before SetDPI overwrites it, as the resize
    // below needs the ratio of new to old.
    const int before = m_pm.GetDPIObj()->GetDPI();
    dpi = CDPI::NormalizeDPI(newDpi);
    m_pm.SetDPI(dpi);
    // The window grows or shrinks with its contents, as the device settings window does.
    if (m_hWnd && !::IsZoomed(m_hWnd) && before > 0 && before != dpi) {
        RECT r{};
        ::GetClientRect(m_hWnd, &r);
        // Multiplying before dividing keeps the integer ratio exact: a client width of 900 going
        // from 96 to 144 gives 900 * 144 / 96 = 1350, where 144 / 96 alone would round down to 1.
        ResizeClient((r.right - r.left) * dpi / before, (r.bottom - r.top) * dpi / before);
    }
}

void CSetWnd::SetOwnerAndLanguage(HWND owner, int language) {
    ownerWindow = owner;
    languageIndex = language;
}

void CSetWnd::SetDeviceList(const std::vector<DeviceModelInfo>& rows, int online) {
    deviceRows = rows;
    checkOnline = online;
}

void CSetWnd::SetLastAnswer(const CUpdateCheckResult& answer) {
    // The check worker and the window's thread can both reach lastResult, so it is copied in and
    // out under the lock and no reference to it is handed out.
    std::lock_guard<std::mutex> lock(mailLock);
    lastResult = answer;
}

CUpdateCheckResult CSetWnd::LastAnswer() {
    std::lock_guard<std::mutex> lock(mailLock);
    return lastResult;
}

CDuiString CSetWnd::GetDefaultDataPath() { return CDuiString(GetProgramFolder() + "DefaultData/"); }
CDuiString CSetWnd::GetUserDataPath() { return CDuiString(::GetUserDataFolder()); }
CDuiString CSetWnd::GetUpdateDownloadPath() { return CDuiString(PrivateUpdateFolder(::GetUserDataFolder())); }

void CSetWnd::OnWindowInit(TNotifyUI&) {
    LoadLanguageList();
    // Each slot is bound to this window before any thread is started on it.
    for (WorkerThreadSlot& w : workers) w.Prepare(this);
    // The name is appended without a separator, so the folder text has to end with one.
    const std::string path = std::string(GetUserDataPath()) + kUpdateTimeConfigName;
    Json::Value doc = CJsonFile::Load(path);
    const std::string stored = JsonString(JsonMember(doc, "updatelasttime"), "value");
    // A missing file, a missing member and an empty value all land here: today's date becomes the
    // first stored one. A value already present is kept as text and not parsed.
    if (stored.empty()) {
        lastUpdateText = Today();
        Json::Value fresh(Json::objectValue);
        fresh["updatelasttime"]["value"] = lastUpdateText;
        CJsonFile::Save(path, fresh);
    } else {
        lastUpdateText = stored;
    }
    // What an earlier pass downloaded has been installed or refused by now.
    RemoveOldPackages(std::string(GetUpdateDownloadPath()));
    // Started only after the clean-up above; a download running earlier could lose its fresh
    // package to it.
    workers[0].Start(&CSetWnd::UpdateCheckThread);
    workers[1].Start(&CSetWnd::DownloadThread);
    workers[2].Start(&CSetWnd::InstallThread);
}

void CSetWnd::LoadLanguageList() {
    if (!languageCombo) return;
    int selected = -1;
    // List position and language index can differ. If index 3 is refused by the combo, index 4
    // sits at position 3, so the user data carries the language index and the selection below uses
    // the position.
    for (const auto& [index, entry] : ListLanguages(std::string(GetDefaultDataPath()))) {
        auto* item = new CListLabelElementUI();
        item->SetResourceText(true);
        item->SetText((entry.text.empty() ? "menu_lan_" + entry.name : entry.text).c_str());
        // The list index is the language index, also where an element of the list was passed over.
        item->SetUserData(std::to_string(index).c_str());
        // A refused element is still owned here and must be deleted; after a successful Add it
        // belongs to the combo.
        if (!languageCombo->Add(item)) {
            delete item;
            continue;
        }
        if (index == languageIndex) selected = languageCombo->GetCount() - 1;
    }
    // The last argument suppresses the selection event, so filling the list does not reach
    // OnItemSelect and tell the owner of a language change nobody made.
    if (selected >= 0) languageCombo->SelectItem(selected, true, false);
}

// Status 0 shows the ring, 1 to 4 the image. A value outside 0 to 4 is stored but leaves the
// display unchanged.
void CSetWnd::ShowUpdateStatus(int status) {
    updateStatus = status;
    if (status < 0 || status > 4) return;
    if (CControlUI* ring = FindControl("update_status_ring")) ring->SetVisible(status == 0);
    if (CControlUI* image = FindControl("update_status_image")) image->SetVisible(status != 0);
    CControlUI* text = FindControl("Update_Status_text");
    static const char* const kTexts[4] = {"GetUpdateInfoText", "HaveUpdateInfoText", "NoUpdateInfoText", "ISUpdateINGText"};
    // Handled apart because kTexts ends at index 3 and this text is put together from a translated
    // prefix and the date, so it is set as plain text and not as a resource key.
    if (status == 4) {
        if (text) {
            const CDuiString prefix = CResourceManager::GetInstance()->GetText("UpdateIsLastText");
            text->SetResourceText(false);
            text->SetText((std::string(prefix.GetData()) + lastUpdateText).c_str());
        }
        // Sent even when the skin has no text control, so the owner's badge is cleared either way.
        if (ownerWindow) ::SendMessage(ownerWindow, UWM_CLEAR_UPDATE_BADGE_MSG, 0, 0);
        return;
    }
    if (!text) return;
    if (status != 0) text->SetResourceText(true);
    text->SetText(kTexts[status]);
}

// States 3, 4 and 5 hold the window open. State 6 does too, unless the row's application installer
// has been started; a row index beyond appStarted counts as not started.
bool CSetWnd::IsBusy() {
    for (int i = 0; i < rowCount; ++i) {
        CUpdateInfoListItemUI* row = Row(i);
        const int s = row ? row->GetState() : 0;
        if (s == 3 || s == 4 || s == 5) return true;
        if (s == 6 && !(i < static_cast<int>(appStarted.size()) && appStarted[i])) return true;
    }
    return false;
}

bool CSetWnd::CloseIfIdle() {
    // The test comes before the stop, so a refused close leaves the workers running.
    if (IsBusy()) return false;
    StopWorkerThreads();
    Close(0);
    return true;
}

void CSetWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    // Lower-casing lets the skin spell the names in any case; the literals compared below must
    // therefore be all lower case.
    name.MakeLower();
    if (name == "closebtn" || name == "laterbtn") {
        CloseIfIdle();
    } else if (name == "minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "maxbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == "restorebtn") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (name == "set_in_update_wnd_btn") {
        if (CControlUI* tip = FindControl("update_tishi_layout")) tip->SetVisible(false);
        const CDPI& scale = *m_pm.GetDPIObj();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, scale.Scale(kWidth), scale.Scale(kHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (name == "update_fw_and_ap") {
        if (auto* tab = static_cast<CTabLayoutUI*>(FindControl("get_update_tab_layout"))) tab->SelectItem(1);
    } else if (name == "update_ok_btn") {
        // The order matters: rows are marked first, then the flag is raised, then the event set,
        // so the woken download thread finds both the request and the rows ready.
        MarkRowsForDownload();
        if (CControlUI* b = FindControl("update_fw_and_ap")) b->SetEnabled(false);
        g_updateDownloadRequested = true;
        if (downloadReady) SetEvent(downloadReady);
        if (auto* tab = static_cast<CTabLayoutUI*>(FindControl("get_update_tab_layout"))) tab->SelectItem(0);
    }
    // "menubtn" and "homepage_btn" do nothing.
}

void CSetWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender || !StrEqNoCase(msg.pSender->GetName(), "check_name_select")) return;
    bool any = false;
    // Stops at the first checked row; the button is shown and enabled only while at least one row
    // is checked.
    for (int i = 0; i < rowCount && !any; ++i)
        if (CUpdateInfoListItemUI* row = Row(i)) any = row->IsChecked();
    if (CControlUI* b = FindControl("update_fw_and_ap")) {
        b->SetEnabled(any);
        b->SetVisible(any);
    }
}

void CSetWnd::OnItemSelect(TNotifyUI& msg) {
    if (!languageCombo || msg.pSender != languageCombo || !ownerWindow) return;
    CControlUI* item = languageCombo->GetItemAt(languageCombo->GetCurSel());
    if (!item) return;
    const std::string index = item->GetUserData().GetData();
    // Digits only and at most four of them, so std::stoi can neither throw nor overflow: the
    // largest value is 9999.
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos || index.size() > 4) return;
    languageIndex = std::stoi(index);
    ::SendMessage(ownerWindow, UWM_LANGUAGE_CHANGED_MSG, static_cast<WPARAM>(languageIndex), 0);
}

LRESULT CSetWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == SC_CLOSE) {
        CloseIfIdle();
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT CSetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = FALSE;
    // The first test keeps an unset message number of 0 from matching WM_NULL, which is also 0.
    if (updateToolMessage && uMsg == updateToolMessage) {
        bHandled = TRUE;
        return OnUpdateToolMessage(wParam, lParam);
    }
    if (uMsg == WM_CLOSE) {
        // A busy row holds the window, with its workers still at work.
        if (IsBusy()) {
            bHandled = TRUE;
            return 0;
        }
        // bHandled stays FALSE here, so the normal closing goes on once the workers have been
        // stopped.
        StopWorkerThreads();
        return 0;
    }
    if (uMsg == WM_DPICHANGED) {
        m_pm.SetDPI(LOWORD(wParam));
        m_pm.ResetDPIAssets();
        if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
        return 0;
    }
    if (uMsg == UWM_LANGUAGE_CHANGED_MSG) {
        // Only status 4 holds text assembled in the old language, so it is rebuilt; this also
        // sends the badge message to the owner again.
        if (updateStatus == 4) ShowUpdateStatus(4);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kFillTimerId) {
        ApplyPendingFills();
        bHandled = TRUE;
        return 0;
    }
    // Tested after the specific messages, so one of those lying in this range still gets its own
    // handling.
    if (uMsg >= WM_APP && uMsg < WM_APP + 0x100) {
        bHandled = TRUE;
        return OnWorkerRequest(uMsg, wParam, lParam);
    }
    return 0;
}

void CSetWnd::StopWorkerThreads() {
    // All are signalled before the first wait, so they wind down side by side and the waits do not
    // add up.
    for (WorkerThreadSlot& w : workers) w.SignalStop();
    // Every wait of the workers includes their stop event, so each ends well within this.
    for (WorkerThreadSlot& w : workers)
        if (w.HasThread()) w.Wait(500);
    for (WorkerThreadSlot& w : workers) w.Close();
}

bool CSetWnd::WorkersRunning() const {
    // A zero timeout only polls: WAIT_TIMEOUT means the thread has not ended yet.
    for (const WorkerThreadSlot& w : workers)
        if (w.HasThread() && WaitForSingleObject(w.ThreadHandle(), 0) == WAIT_TIMEOUT) return true;
    return false;
}

CUpdateInfoListItemUI* CSetWnd::Row(int index) {
    if (!updateList || index < 0 || index >= updateList->GetCount()) return nullptr;
    CControlUI* c = updateList->GetItemAt(index);
    // The class name is checked before the cast, so a foreign element in the list gives null. The
    // list keeps ownership of the row.
    return c && StrEqNoCase(c->GetClass(), CUpdateInfoListItemUI::kSkinClass) ? static_cast<CUpdateInfoListItemUI*>(c)
                                                                              : nullptr;
}

const CUpdateCheckResult* CSetWnd::Record(int index) const {
    // The pointer goes into the vector and is valid only until updateRecords next grows or is
    // refilled.
    return index >= 0 && index < static_cast<int>(updateRecords.size()) ? &updateRecords[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

SignatureVerdict CSetWnd::PackageRefusal(int index) const {
    // An index without an entry also gives Valid, so this answer alone does not prove that the row
    // exists.
    return index >= 0 && index < static_cast<int>(refusals.size()) ? refusals[static_cast<std::size_t>(index)]
                                                                   : SignatureVerdict::Valid;
}
