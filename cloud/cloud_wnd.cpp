/*
 * Runs the cloud window's event side: clicks and system commands come in on the UI thread and
 * either act at once or start a worker on a numbered slot. A click first copies what its worker
 * needs out of the controls into members, and does so only while that slot is idle. Workers hand
 * control changes back as tasks in a locked queue, which the window's own message drains in short
 * passes. InitWindow has to record the UI thread's id before RunOnUi can tell the two sides apart.
 * The close paths stop the workers before the window goes.
 */
#include "cloud/cloud_wnd.h"

#include <chrono>
#include <cstring>

#include "app/program_values.h"
#include "cloud/cloud_server.h"
#include "cloud/cloud_share_list_item.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/log/log.h"
#include "platform/win/sync.h"

CCloudToken g_cloudToken;
std::atomic<bool> g_cloudPublicMode{true};
std::atomic<std::int32_t> g_cloudSortTarget{0};

DUI_BEGIN_MESSAGE_MAP(CCloudWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_VALUECHANGED, OnValueChanged)
DUI_END_MESSAGE_MAP()

SIZE GetWindowSize(HWND hWnd) {
    // Zeroed so that a call that fails without filling it gives a size of 0 by 0.
    RECT r{};
    ::GetWindowRect(hWnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void CloudDownloadProgress(double total, double done, void*) {
    // The doubles are cast because %lld takes a 64-bit integer; the fraction is dropped, so 1536.7
    // is logged as 1536.
    PYR_LOG_DEBUG("count:%lld,size:%lld", static_cast<long long>(total), static_cast<long long>(done));
}

CCloudWnd::CCloudWnd() = default;

// Workers reach the window through their slot's owner pointer, so they have to end before the
// members are destroyed. After an earlier close the call returns at once.
CCloudWnd::~CCloudWnd() { StopAllWorkers(); }

void CCloudWnd::InitWindow() {
    // RunOnUi compares against this id, so InitWindow must run on the thread that owns the
    // controls.
    m_uiThread = std::this_thread::get_id();
    closeButton = Find("closebtn");
    maxButton = Find("maxbtn");
    restoreButton = Find("restorebtn");
    minButton = Find("minbtn");
    menuButton = Find("menubtn");
    // OnWindowInit takes this selection as the kind to list, so a combo with items but no choice
    // gets its first one. An empty combo keeps its negative index.
    if (auto* kinds = static_cast<CComboUI*>(Find("Game_mode_share")); kinds && kinds->GetCurSel() < 0 && kinds->GetCount() > 0)
        kinds->SelectItem(0, false, false);
}

// For a tab change wParam is the new page and lParam the one left: going from 1 to 4 clears both
// password boxes, going from 4 to 1 clears nothing.
void CCloudWnd::Notify(TNotifyUI& msg) {
    // The registration form keeps no typed password once it is left.
    if (msg.sType == _T("tabselect") && msg.pSender == Pages() && msg.lParam == 1 && msg.wParam != 1)
        for (const char* edit : {"password_edit", "password_config_edit"})
            if (CControlUI* c = Find(edit)) c->SetText("");
    // The base dispatches through the message map, so without this call OnClick and the other
    // handlers would not run.
    WindowImplBase::Notify(msg);
}

CControlUI* CCloudWnd::CreateControl(LPCTSTR pstrClass) {
    // The skin names this row class, which the base does not build. The comparison is
    // case-sensitive, and a null name goes on to the base.
    if (pstrClass && std::strcmp(pstrClass, "CCloudShareListItemUI") == 0) return CCloudShareListItemUI::CreateControl();
    return WindowImplBase::CreateControl(pstrClass);
}

void CCloudWnd::OnWindowInit(TNotifyUI&) {
    // A repeated init notification must not prepare slots whose workers may be running.
    if (m_initialised) return;
    m_initialised = true;
    for (WorkerThreadSlot& slot : m_slots) slot.Prepare(this);
    int kind = 0;
    if (auto* combo = static_cast<CComboUI*>(Find("Game_mode_share"))) kind = combo->GetCurSel();
    RefreshLocalList(kind);
    // Slot 5 also serves the public upload, so an upload click does nothing until the startup
    // worker has ended.
    StartSlot(5, &CCloudWnd::StartupThread);
}

void CCloudWnd::OnValueChanged(TNotifyUI& msg) {
    if (msg.pSender) (void)msg.pSender->GetName();
}

std::string CCloudWnd::Host() const { return CloudServerHost(); }

// ---------------------------------------------------------------------------------------------
// Worker slots and the UI thread.

bool CCloudWnd::IsSlotBusy(int k) {
    WorkerThreadSlot& slot = m_slots[k];
    // A zero timeout only polls: a thread handle is signalled once its thread has ended. k is not
    // checked here, so callers must pass 0 to kSlotCount - 1.
    return slot.HasThread() && WaitForSingleObject(slot.ThreadHandle(), 0) != WAIT_OBJECT_0;
}

// A slot whose worker still runs keeps it: the click does nothing.
bool CCloudWnd::StartSlot(int k, WorkerProc proc) {
    // The range test stands before IsSlotBusy because that call indexes m_slots with k.
    if (m_stopped || k < 0 || k >= kSlotCount || IsSlotBusy(k)) return false;
    WorkerThreadSlot& slot = m_slots[k];
    // A finished worker still leaves its thread in the slot, so the slot is prepared again before
    // reuse, as is one without a record.
    if (slot.HasThread() || !slot.Record()) slot.Prepare(this);
    return slot.Start(proc) == TRUE;
}

void CCloudWnd::StopAllWorkers() {
    // The flag is set before the slots are stopped, so StartSlot refuses new work from then on.
    // The exchange lets one caller do the stopping; later calls return immediately.
    if (m_stopped.exchange(true)) return;
    StopWorkerSlots(m_slots, kSlotCount, 1000);
}

// On the UI thread the task runs before this returns and so overtakes tasks already queued; use
// PostToUi where queue order matters.
void CCloudWnd::RunOnUi(std::function<void()> task) {
    if (std::this_thread::get_id() == m_uiThread) {
        task();
        return;
    }
    PostToUi(std::move(task));
}

// The task is queued before the flag is tested, and the handler clears the flag before it reads
// the queue, so a task is not left without a message. Three quick calls queue three tasks but post
// one message.
void CCloudWnd::PostToUi(std::function<void()> task) {
    {
        std::lock_guard lock(m_tasksLock);
        m_tasks.push_back(std::move(task));
    }
    // One message in flight runs the queue: a message per task would let one pass of the event
    // loop run every one of them in a row.
    if (!m_taskMessagePosted.exchange(true)) ::PostMessage(m_hWnd, kUiTaskMessage, 0, 0);
}

void CCloudWnd::SetTextLater(const char* control, std::string text) {
    // The name is captured as a bare pointer, so it must outlive the task, as a string literal
    // does. The control is looked up when the task runs, and a missing one is skipped.
    RunOnUi([this, control, text = std::move(text)] {
        if (CControlUI* c = Find(control)) c->SetText(text.c_str());
    });
}

void CCloudWnd::SelectPageLater(int page) {
    RunOnUi([this, page] {
        if (CTabLayoutUI* tabs = Pages()) tabs->SelectItem(page);
    });
}

// A missing control reads the same as an empty one. It reads a control, so it belongs on the UI
// thread.
std::string CCloudWnd::ControlText(const char* name) {
    CControlUI* c = Find(name);
    return c ? std::string(c->GetText().GetData()) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Clicks and system commands.

void CCloudWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    if (msg.pSender == closeButton) {
        StopAllWorkers();
        Close(0);
        return;
    }
    if (msg.pSender == minButton) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return;
    }
    if (msg.pSender == maxButton) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        return;
    }
    if (msg.pSender == restoreButton) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        return;
    }
    // Names are compared in lower case, so each literal below must be lower case to match.
    CDuiString lower = msg.pSender->GetName();
    lower.MakeLower();
    const std::string name = lower.GetData();
    auto page = [this](int n) {
        if (CTabLayoutUI* tabs = Pages()) tabs->SelectItem(n);
    };
    if (name == "menubtn" || name == "homepage_btn") {
    } else if (name == "cloud_register_btn") {
        StartSlot(1, &CCloudWnd::RegisterPageThread);
    } else if (name == "cloud_load_btn") {
        // Tested before m_loginInput is written, since a running worker may still be reading it;
        // StartSlot's own test would come too late. The other branches that fill a job member do
        // the same.
        if (IsSlotBusy(2)) return;
        auto* save = static_cast<CCheckBoxUI*>(Find("save_cloud_information"));
        m_loginInput = {ControlText("cloud_id_edit"), ControlText("cloud_pw_edit"), save && save->GetCheck()};
        StartSlot(2, &CCloudWnd::LoginThread);
    } else if (name == "cloud_forget_password_btn") {
        if (IsSlotBusy(3)) return;
        m_forgottenEmail = ControlText("cloud_email_forget");
        StartSlot(3, &CCloudWnd::PasswordEmailThread);
    } else if (name == "cloud_ask_of_apply_btn") {
        if (IsSlotBusy(4)) return;
        auto* terms = static_cast<CCheckBoxUI*>(Find("term_check"));
        // Gives the selected item's user data, not its visible text; empty when the combo is
        // missing or nothing is selected.
        auto data = [this](const char* combo) {
            auto* c = static_cast<CComboUI*>(Find(combo));
            CControlUI* item = c && c->GetCurSel() >= 0 ? c->GetItemAt(c->GetCurSel()) : nullptr;
            return item ? std::string(item->GetUserData().GetData()) : std::string();
        };
        // The values follow the field order of RegisterInput, so a field moved there must be moved
        // here too.
        m_registerInput = {ControlText("id_edit"), ControlText("email_edit"), ControlText("password_edit"),
                           ControlText("password_config_edit"), terms && terms->GetCheck(), data("country_combo"),
                           data("language_combo")};
        StartSlot(4, &CCloudWnd::RegisterUserThread);
    } else if (name == "cloud_ask_of_back_btn") {
        page(m_mailSentFrom);
    } else if (name == "cloud_ask_of_resend_btn") {
        page(0);
    } else if (name == "cloud_edit_cancel_btn") {
        page(4);
    } else if (name == "cloud_edit_save_btn") {
        ResetPassword();
    } else if (name == "cloud_personal_share_id_name") {
        OpenAccountPage();
    } else if (name == "cloud_email_") {
        OpenWebmailPage();
    } else if (name == "gamemodeupload") {
        for (const char* n : {"upload_cloud", "upload_personal_cloud"})
            if (CControlUI* c = Find(n)) c->SetVisible(true);
    } else if (name == "upload_cloud" || name == "upload_personal_cloud") {
        const bool publicMode = name == "upload_cloud";
        // Each mode has its own slot and job, so a public and a personal upload can run side by
        // side: the personal one uses slot 6 and m_uploadJobs[1].
        const int slot = publicMode ? 5 : 6;
        if (IsSlotBusy(slot)) return;
        g_cloudPublicMode = publicMode;
        m_uploadJobs[slot - 5] = {publicMode, LocalKind(), CheckedLocalItems()};
        StartSlot(slot, &CCloudWnd::UploadThread);
    } else if (name == "select_all") {
        SelectAllLocal();
    } else if (name == "delete_slecte") {
        DeleteLocalItems();
    } else if (name == "cloud_personal_allselect") {
        SelectAllCloudRows(kPersonalListName);
    } else if (name == "cloud_personal_delete") {
        DeletePersonalProfiles();
    } else if (name == "cloud_public_allselect") {
        SelectAllCloudRows(kPublicListName);
    } else if (name == "cloud_personal_download" || name == "cloud_public_download") {
        // Both lists share slot 7, so a download from one blocks a download from the other.
        if (IsSlotBusy(7)) return;
        g_cloudPublicMode = name == "cloud_public_download";
        m_downloadJob = {g_cloudPublicMode, RowsNow(g_cloudPublicMode ? kPublicListName : kPersonalListName, true)};
        StartSlot(7, &CCloudWnd::DownloadThread);
    } else if (name == "share_cloud_list") {
        // Asks for category 4 alone, whereas the refresh button reloads categories 1 to 4.
        StartSlot(0, [](WorkerThreadRecord* record) -> DWORD {
            Owner(record)->ReloadCloudList(kPublicListName, {4});
            return 0;
        });
    } else if (name == "cloud_personal_rank" || name == "cloud_public_rank") {
        // Set before the menu opens, because the choice arrives later as WM_MENUCLICK and carries
        // only the item.
        g_cloudSortTarget = name == "cloud_personal_rank" ? 1 : 2;
        OpenSortMenu();
    } else if (name == "cloud_public_search") {
        if (CControlUI* search = Find("seach_list")) {
            // A hidden box is shown, an empty visible one is hidden, and one holding text stays.
            if (!search->IsVisible()) search->SetVisible(true);
            else if (search->GetText().IsEmpty()) search->SetVisible(false);
        }
    } else if (name == "cloud_personal_upload") {
        if (IsSlotBusy(9)) return;
        m_shareRows = RowsNow(kPersonalListName, true);
        StartSlot(9, &CCloudWnd::ShareThread);
    } else if (name == "backup_aoto") {
        // This worker loops until the window stops, so further clicks find the slot busy and do
        // nothing.
        StartSlot(10, &CCloudWnd::AutoBackupThread);
    } else if (name == "cloud_public_refresh") {
        StartSlot(11, &CCloudWnd::PublicRefreshThread);
    }
}

LRESULT CCloudWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Windows uses the low four bits of wParam internally, so they are masked off: 0xF063 still
    // compares equal to SC_CLOSE, 0xF060.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        StopAllWorkers();
        Close(0);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT CCloudWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    StopAllWorkers();
    return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT CCloudWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (uMsg == kUiTaskMessage) m_taskMessagePosted = false;  // tasks queued from now on post again
    if (uMsg == kUiTaskMessage && !m_runningTasks) {
        // A few milliseconds of tasks at a time: the rest waits behind the window's other messages.
        // A task that lets messages through (building a row can) does not run the next one inside it.
        m_runningTasks = true;
        // The deadline is looked at only between tasks: a task of 20 ms runs to its end and the
        // next waits for a new message.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(6);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_tasksLock);
                if (m_tasks.empty()) break;
                if (std::chrono::steady_clock::now() >= end) {
                    // Set by hand along with the post, so that PostToUi sees a message on its way
                    // and adds none.
                    m_taskMessagePosted = true;
                    ::PostMessage(m_hWnd, kUiTaskMessage, 0, 0);
                    break;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs with the lock released, because a task may call PostToUi, which takes the same
            // non-recursive mutex.
            task();
        }
        m_runningTasks = false;
    } else if (uMsg == WM_MENUCLICK && wParam) {
        // The command belongs to the menu; only its name is needed.
        const auto* cmd = reinterpret_cast<const TMenuCmd*>(wParam);
        // Copied before DeletePtr is given the command, after which cmd must not be used.
        CDuiString item = cmd->szName;
        m_pm.DeletePtr(reinterpret_cast<void*>(wParam));
        SortCloudList(item);
    }
    // Also left unhandled for the two messages dealt with above, so the window's normal processing
    // goes on.
    bHandled = FALSE;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The two workers of the window itself.

// The rows shown stay until the whole new list is there; a refresh that fails says so.
DWORD CCloudWnd::PublicRefreshThread(WorkerThreadRecord* record) {
    Owner(record)->ReloadCloudList(kPublicListName);
    return 0;
}

// Every 500 s until the window closes; the wait ends at the stop event.
DWORD CCloudWnd::AutoBackupThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    for (;;) {
        // 100 waits of 5 s make up the 500 s. The first backup comes after a full round, and the
        // time a backup takes adds to the interval.
        for (int i = 0; i < 100; ++i)
            if (SleepOrStop(5000)) return 0;
        self->BackupProfiles();
    }
}
