/*
 * Shows the stored calibrations as list rows and turns clicks, typing and result messages into
 * changes of those rows. A row's check box carries its entry as JSON text in its user data, which
 * selecting, the duplicate checks and saving read back. A finished calibration arrives as a
 * message, waits in two members and reaches a row only through the save button. Saving loads the
 * profile file again and rebuilds "CorrectInfo" from the rows, so the document given to SetProfile
 * serves only to fill the list. SetProfile therefore has to run before the window initialises.
 */
#include "devset/brenx_mouse_correct_wnd.h"

#include <algorithm>

#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "device_io/profile_data.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "device_io/text_utils.h"
#include "devset/dialog_dpi.h"
#include "devset/lighting_values.h"
#include "platform/log/log.h"

using lighting::AsList;
using lighting::AsOption;
using lighting::ParseRowJson;
using lighting::RowCheck;
using lighting::RowJson;

namespace {
// The check box and the button of a row share the number after these prefixes, which is how a
// click on correct_name_btn_3 finds correct_name_check_3.
constexpr const char* kCheckPrefix = "correct_name_check_";
constexpr const char* kButtonPrefix = "correct_name_btn_";
// Filling the list and saving it must use the same element of "Device", or a save would put the
// rows into another device's data.
constexpr Json::ArrayIndex kMouseElement = 1;

// The stored result of an entry, as the mouse takes it.
int ResultByte(const Json::Value& entry, const char* key) { return std::clamp(JsonInt(entry, key), 0, 255); }

// The number is split off before the prefix is compared, so callers may use it only when this
// returns true.
bool RowNumber(CControlUI* check, const char* prefix, int& number) {
    std::string p;
    return check && SplitIndexedName(check->GetName().str(), p, number) && StrEqNoCase(p.c_str(), prefix);
}
}  // namespace

DUI_BEGIN_MESSAGE_MAP(CBrenxMoueseCorrectWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_TEXTCHANGED, OnTextChanged)
DUI_END_MESSAGE_MAP()

void CBrenxMoueseCorrectWnd::InitWindow() {
    // OnClick recognises these buttons by pointer and the others by name, so the lookups must be
    // done before the first click.
    closeButton = Find("closebtn");
    maxButton = Find("maxbtn");
    restoreButton = Find("restorebtn");
    minButton = Find("minbtn");
    menuButton = Find("menubtn");
}

// FindControl is not a const method; the cast lets const methods such as NextRowNumber look
// controls up.
CControlUI* CBrenxMoueseCorrectWnd::Find(LPCTSTR name) const { return const_cast<CPaintManagerUI&>(m_pm).FindControl(name); }

// The document is copied, and the path is kept for the later saves; with an empty path
// SaveCalibrations returns without writing.
void CBrenxMoueseCorrectWnd::SetProfile(const Json::Value& document, CDuiString path, int requested) {
    profile = document;
    profilePath = path.str();
    dialogs::SetDpi(*this, m_pm, dpi, requested);
}

void CBrenxMoueseCorrectWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) FillCalibrationList();
    WindowImplBase::Notify(msg);
}

// A row numbered above every row in use, so that no two rows share a name after a deletion.
int CBrenxMoueseCorrectWnd::NextRowNumber() const {
    CListUI* list = AsList(Find("correct_name_list"));
    int next = 0;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        int n = 0;
        // With rows 0 and 2 left after a deletion this gives 3, where the row count would give 2,
        // a name already taken. An empty list gives 0.
        if (RowNumber(RowCheck(list->GetItemAt(i)), kCheckPrefix, n)) next = std::max(next, n + 1);
    }
    return next;
}

CListContainerElementUI* CBrenxMoueseCorrectWnd::AppendRow(const std::string& name) {
    CListUI* list = AsList(Find("correct_name_list"));
    if (!list) return nullptr;
    // Taken before the new row joins the list, so the row does not count itself.
    const std::string number = std::to_string(NextRowNumber());
    auto* row = new CListContainerElementUI();
    row->SetChildVAlign(DT_VCENTER);
    row->SetFixedHeight(30);
    auto* check = new CCheckBoxUI();
    check->SetName((kCheckPrefix + number).c_str());
    row->Add(check);
    check->SetAttribute("style", "mouse_correct_style");
    // The name is the user's own text and must not be looked up as a string resource.
    check->SetResourceText(false);
    check->SetText(name.c_str());
    auto* again = new CButtonUI();
    again->SetName((kButtonPrefix + number).c_str());
    row->Add(again);
    again->SetAttribute("style", "correct_name_btn_style");
    // The list owns the row from here on; the returned pointer is only borrowed and ends with the
    // row's removal.
    list->Add(row);
    return row;
}

// The user data is set after the selection, so that filling the list applies nothing to the mouse.
void CBrenxMoueseCorrectWnd::FillCalibrationList() {
    const Json::Value& entries = JsonArray(JsonAt(JsonArray(profile, "Device"), kMouseElement), "CorrectInfo");
    for (const Json::Value& entry : entries) {
        // Such an entry gets no row, so a row's position in the list can be lower than its entry's
        // index in the array.
        if (!entry.isObject()) continue;
        CListContainerElementUI* row = AppendRow(JsonString(entry, "CorrectName"));
        if (!row) return;
        if (COptionUI* check = RowCheck(row)) {
            check->Selected(JsonBool(entry, "CorrectSelect"), true);
            check->SetUserData(RowJson(entry));
        }
    }
}

// Runs for a selection made in code as well as for a click, and does nothing for a row being
// deselected or one whose user data holds no entry. Both values are clamped on the way out: a
// stored 300 is sent as 255, a stored -5 as 0.
void CBrenxMoueseCorrectWnd::OnSelectChanged(TNotifyUI& msg) {
    int number = 0;
    if (!RowNumber(msg.pSender, kCheckPrefix, number)) return;
    COptionUI* check = AsOption(msg.pSender);
    Json::Value entry;
    if (!check || !check->IsSelected() || !ParseRowJson(check->GetUserData(), entry)) return;
    ::SendMessage(mainWindowHandle, UWM_CORRECT_APPLY_MSG, static_cast<WPARAM>(ResultByte(entry, "CorrectMinSq")),
                  static_cast<LPARAM>(ResultByte(entry, "CorrectPixThresh")));
}

void CBrenxMoueseCorrectWnd::OnTextChanged(TNotifyUI& msg) {
    if (!msg.pSender || !StrEqNoCase(msg.pSender->GetName(), "correct_name_edit")) return;
    CControlUI* status = Find("correct_status");
    CControlUI* hint = Find("message_tishi");
    const std::string text = msg.pSender->GetText().str();
    // Enabled for any text at first; the loop below takes that back when the name is already in
    // the list.
    if (status) status->SetEnabled(!text.empty());
    if (text.empty()) return;
    CListUI* list = AsList(Find("correct_name_list"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        COptionUI* check = RowCheck(list->GetItemAt(i));
        Json::Value entry;
        if (!check || !ParseRowJson(check->GetUserData(), entry)) continue;
        // Case does not count: with "Desk" in the list, "desk" is refused too. AddCalibration
        // compares in the same way.
        if (StrEqNoCase(JsonString(entry, "CorrectName").c_str(), text.c_str())) {
            if (status) status->SetEnabled(false);
            if (hint) hint->SetText("message_text_5");
            return;
        }
    }
    if (hint) hint->SetText("");
}

// The animation is started first because SendMessage returns only after the main window has
// handled the request. The result comes back separately, through HandleCustomMessage.
void CBrenxMoueseCorrectWnd::StartCalibration() {
    if (auto* move = static_cast<CGifAnimUI*>(Find("mouse_move") ? Find("mouse_move")->GetInterface(DUI_CTR_GIFANIM) : nullptr))
        move->PlayGif();
    ::SendMessage(mainWindowHandle, UWM_CORRECT_START_MSG, 0, 0);
}

// Runs twice for a calibration, on its result message and again when the delay timer fires, so it
// has to tolerate an animation that already stands still.
void CBrenxMoueseCorrectWnd::StopAnimation() {
    CControlUI* c = Find("mouse_move");
    if (auto* move = c ? static_cast<CGifAnimUI*>(c->GetInterface(DUI_CTR_GIFANIM)) : nullptr) {
        move->StopGif();
        move->Invalidate();
    }
}

// Page 1 is shown while the mouse calibrates, page 2 after a finished calibration, and page 0
// after a failed one or a save.
void CBrenxMoueseCorrectWnd::ShowStatusPage(int page, bool enable) {
    auto* status = static_cast<CTabLayoutUI*>(Find("correct_status") ? Find("correct_status")->GetInterface(DUI_CTR_TABLAYOUT) : nullptr);
    if (!status) return;
    status->SelectItem(page);
    status->SetEnabled(enable);
}

void CBrenxMoueseCorrectWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    const CDuiString name = sender->GetName();
    int number = 0;
    // Calibrating an existing row again leaves the name edit as it is and selects the row, because
    // SaveCalibrations gives a new result to the selected row. The list stays disabled until the
    // save button enables it, so the selection cannot be moved by a click meanwhile.
    if (RowNumber(sender, kButtonPrefix, number)) {
        if (CControlUI* list = Find("correct_name_list")) list->SetEnabled(false);
        // Its stored result is applied first, then the mouse calibrates afresh.
        if (COptionUI* check = AsOption(Find((kCheckPrefix + std::to_string(number)).c_str()))) check->Selected(true, true);
        StartCalibration();
        if (CControlUI* status = Find("correct_status")) status->SetVisible(true);
        ShowStatusPage(1, true);
        return;
    }
    if (sender == closeButton) {
        CloseWindow();
    } else if (sender == minButton) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == maxButton) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (sender == restoreButton) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (StrEqNoCase(name, "add_correct_name")) {
        // The edit's visibility doubles as a mark: the save button adds a new row only while the
        // edit is visible.
        if (CControlUI* edit = Find("correct_name_edit")) {
            edit->SetVisible(true);
            edit->SetEnabled(true);
        }
        if (CControlUI* hint = Find("message_tishi")) hint->SetVisible(true);
        if (CControlUI* list = Find("correct_name_list")) list->SetEnabled(false);
        if (CControlUI* status = Find("correct_status")) status->SetVisible(true);
    } else if (StrEqNoCase(name, "sub_correct_name")) {
        DeleteSelectedCalibration();
    } else if (StrEqNoCase(name, "save_correct_name_btn")) {
        CControlUI* edit = Find("correct_name_edit");
        // Without a calibration finished here there is no result to give a new entry or the selected ones.
        if (haveResult && edit && edit->IsVisible()) AddCalibration();
        // Comes after AddCalibration, so that the row just added and selected is written with the
        // others.
        SaveCalibrations(!haveResult);
        if (edit) edit->SetVisible(false);
        if (CControlUI* hint = Find("message_tishi")) hint->SetVisible(false);
        if (CControlUI* list = Find("correct_name_list")) list->SetEnabled(true);
        ShowStatusPage(0, false);
        if (CControlUI* status = Find("correct_status")) status->SetVisible(false);
    } else if (StrEqNoCase(name, "start_correct_name_btn")) {
        // Locks the name while the mouse calibrates, so that it stays the one OnTextChanged has
        // checked.
        if (CControlUI* edit = Find("correct_name_edit")) edit->SetEnabled(false);
        StartCalibration();
        // The page stays disabled until OnTimer enables it, shortly after the result has arrived.
        ShowStatusPage(1, false);
    }
}

// Checks the name again at the moment of saving and adds nothing for an empty or a duplicate one.
// It changes only the list; the caller writes the file.
void CBrenxMoueseCorrectWnd::AddCalibration() {
    CControlUI* edit = Find("correct_name_edit");
    CListUI* list = AsList(Find("correct_name_list"));
    const std::string text = edit ? edit->GetText().str() : std::string();
    if (text.empty() || !list) return;
    for (int i = 0; i < list->GetCount(); ++i) {
        COptionUI* check = RowCheck(list->GetItemAt(i));
        Json::Value entry;
        if (check && ParseRowJson(check->GetUserData(), entry) &&
            StrEqNoCase(JsonString(entry, "CorrectName").c_str(), text.c_str())) {
            ShowMessageBox(m_hWnd, nullptr, "message_text_5", dpi, true, 0);
            return;
        }
    }
    CListContainerElementUI* row = AppendRow(text);
    COptionUI* check = RowCheck(row);
    if (!check) return;
    Json::Value entry(Json::objectValue);
    entry["CorrectName"] = text;
    entry["CorrectMinSq"] = correctMinSq;
    entry["CorrectPixThresh"] = correctPixThresh;
    // The reverse of the order in FillCalibrationList: with the entry in place first, the
    // selection below makes OnSelectChanged send the new values to the mouse.
    check->SetUserData(RowJson(entry));
    check->Selected(true, true);
}

// Only the list changes here. The entry leaves the file with the next save, which closing the
// window also performs.
void CBrenxMoueseCorrectWnd::DeleteSelectedCalibration() {
    CListUI* list = AsList(Find("correct_name_list"));
    if (!list) return;
    for (int i = 0; i < list->GetCount(); ++i) {
        COptionUI* check = RowCheck(list->GetItemAt(i));
        if (!check || !check->IsSelected()) continue;
        list->RemoveAt(i);
        // This selection notifies, so OnSelectChanged sends that row's stored values to the mouse.
        // The return that follows keeps the loop from going on with indexes the removal has
        // shifted.
        if (COptionUI* first = AsOption(Find((std::string(kCheckPrefix) + "0").c_str()))) first->Selected(true, true);
        return;
    }
}

// With selectionOnly the rows keep their stored values and just "CorrectSelect" is brought up to
// date; otherwise the selected row also takes the latest result.
void CBrenxMoueseCorrectWnd::SaveCalibrations(bool selectionOnly) {
    if (profilePath.empty()) return;
    // Held until the method returns, so that loading, changing and saving the file fall under one
    // hold.
    const auto held = HoldProfileFiles();
    // Loaded afresh, so that what was written to other parts of the profile since the window
    // opened is kept; only "CorrectInfo" is replaced.
    profile = CJsonFile::Load(profilePath);
    if (profile.isNull()) {
        PYR_LOG_WARNING("mouse correction: %s could not be read; nothing saved", profilePath.c_str());
        return;
    }
    CListUI* list = AsList(Find("correct_name_list"));
    // Null turns into an array at the first indexed write, so a list without rows is stored as
    // null.
    Json::Value entries(Json::nullValue);
    for (int i = 0; list && i < list->GetCount(); ++i) {
        COptionUI* check = RowCheck(list->GetItemAt(i));
        Json::Value entry;
        const auto at = static_cast<Json::ArrayIndex>(i);
        if (!check || !ParseRowJson(check->GetUserData(), entry)) {
            // A null keeps the place, so that array indexes match list positions: three rows with
            // the middle one unreadable give entry, null, entry.
            entries[at] = Json::Value();
            continue;
        }
        entry["CorrectSelect"] = check->IsSelected();
        if (check->IsSelected() && !selectionOnly) {
            entry["CorrectMinSq"] = correctMinSq;
            entry["CorrectPixThresh"] = correctPixThresh;
        }
        // The row holds what the file holds, so that a later close or selection does not bring back old values.
        check->SetUserData(RowJson(entry));
        entries[at] = entry;
    }
    JsonWriteAt(JsonWriteArray(profile, "Device"), kMouseElement)["CorrectInfo"] = entries;
    if (!CJsonFile::Save(profilePath, profile)) PYR_LOG_WARNING("mouse correction: %s could not be saved", profilePath.c_str());
    if (!selectionOnly) resultUnsaved = false;
}

// A result left unsaved is replaced by the first selected stored entry again, which the mouse would
// otherwise keep until the next game-mode write silently undid it.
void CBrenxMoueseCorrectWnd::CloseWindow() {
    // Selection only, so an unsaved result is not written and resultUnsaved is still set for the
    // test below.
    SaveCalibrations(true);
    if (resultUnsaved) {
        CListUI* list = AsList(Find("correct_name_list"));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            COptionUI* check = RowCheck(list->GetItemAt(i));
            Json::Value entry;
            if (!check || !check->IsSelected() || !ParseRowJson(check->GetUserData(), entry)) continue;
            ::SendMessage(mainWindowHandle, UWM_CORRECT_APPLY_MSG, static_cast<WPARAM>(ResultByte(entry, "CorrectMinSq")),
                          static_cast<LPARAM>(ResultByte(entry, "CorrectPixThresh")));
            break;
        }
        resultUnsaved = false;
    }
    Close(0);
}

LRESULT CBrenxMoueseCorrectWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Stays FALSE on every path, so the base class goes on processing these messages after the
    // work here.
    bHandled = FALSE;
    if (uMsg == UWM_CORRECT_DONE_MSG) {
        StopAnimation();
        // Only the low byte counts, 0x1FF becoming 255, which keeps results in the range
        // ResultByte sends for stored entries.
        correctMinSq = static_cast<int>(wParam & 0xFF);
        correctPixThresh = static_cast<int>(lParam & 0xFF);
        // The result can be saved from this moment; just the change of page waits for the timer.
        haveResult = resultUnsaved = true;
        ::SetCoalescableTimer(m_hWnd, kDoneTimer, kResultDelayMs, nullptr, TIMERV_NO_COALESCING);
    } else if (uMsg == UWM_CORRECT_FAILED_MSG) {
        StopAnimation();
        ::SetCoalescableTimer(m_hWnd, kFailedTimer, kResultDelayMs, nullptr, TIMERV_NO_COALESCING);
        // Comes after the timer is set, so the return to page 0 does not depend on when the box is
        // closed. A failure leaves an earlier result and both flags untouched.
        ShowMessageBox(m_hWnd, nullptr, "message_text_19", dpi, true, 1);
    } else if (uMsg == WM_TIMER) {
        OnTimer(wParam);
    } else if (uMsg == WM_DPICHANGED) {
        dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    }
    return 0;
}

// Ignores timers of other ids. Windows timers repeat, so the one handled is killed at the end to
// make it fire once.
void CBrenxMoueseCorrectWnd::OnTimer(UINT_PTR id) {
    if (id != kDoneTimer && id != kFailedTimer) return;
    StopAnimation();
    if (CControlUI* status = Find("correct_status")) status->SetEnabled(true);
    ShowStatusPage(id == kDoneTimer ? 2 : 0, true);
    ::KillTimer(m_hWnd, id);
}

// The system close is the close button: posting a quit here would end the program from this modal window.
LRESULT CBrenxMoueseCorrectWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The system uses the low four bits of wParam itself, so they are masked off: 0xF063 still
    // compares equal to SC_CLOSE, 0xF060.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        CloseWindow();
        bHandled = TRUE;
        return 0;
    }
    // Read before the base class carries out the command, so that comparing afterwards shows
    // whether it maximised or restored the window and the two buttons need swapping.
    const bool wasZoomed = ::IsZoomed(m_hWnd);
    const LRESULT result = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    const bool zoomed = ::IsZoomed(m_hWnd);
    if (zoomed != wasZoomed) {
        if (maxButton) maxButton->SetVisible(!zoomed);
        if (restoreButton) restoreButton->SetVisible(zoomed);
    }
    return result;
}

LRESULT CBrenxMoueseCorrectWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
    // Escape takes the same way out as the close button, including the save of the selection and
    // the return to the stored values.
    if (wParam == VK_ESCAPE) {
        CloseWindow();
        return TRUE;
    }
    return FALSE;
}
