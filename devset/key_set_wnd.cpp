/*
 * Walks one choice through the dialog. Window initialisation copies the profile's list into three
 * values in memory and marks the option that matches the edited key's value. Selection changes
 * then touch only that memory, so closing without OK leaves the file alone. OK loads the profile
 * afresh, merges the choice into it and saves, so what else was written to the file while the
 * dialog was open survives.
 */
#include "devset/key_set_wnd.h"

#include <utility>

#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devset/dialog_dpi.h"
#include "platform/log/log.h"

namespace {
// Serves both ways: value 5 gives the control name "media_select_5", and a clicked control's name
// is split back into this prefix and 5.
constexpr const char* kValuePrefix = "media_select_";
}  // namespace

CKeySetWnd::CKeySetWnd(int key, CDuiString path, int list)
    : configPath(std::move(path)), keyNumber(key), listIndex(list) {}

const char* CKeySetWnd::ListKey(int index) {
    switch (index) {
    case 0: return "KeyValueList";
    case 1: return "KeyValueList1";
    case 2: return "KeyValueList2";
    default: return nullptr;
    }
}

void CKeySetWnd::SetDPI(int requested) { dialogs::SetDpi(*this, m_pm, dpi, requested); }

void CKeySetWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) OnWindowInit();
    else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) OnSelectChanged(msg);
    else if (msg.sType == DUI_MSGTYPE_CLICK) OnButtonClick(msg);
    WindowImplBase::Notify(msg);
}

void CKeySetWnd::OnWindowInit() {
    document = CJsonFile::Load(configPath.str());
    if (!document.isObject()) return;
    if (const char* key = ListKey(listIndex)) {
        const Json::Value& list = JsonArray(document, key);
        // A shorter list leaves the remaining values at 0; entries after the third are not read.
        for (Json::ArrayIndex i = 0; i < list.size() && i < values.size(); ++i) values[i] = JsonInt(list[i], "value");
    }
    // A key without a slot shows no value.
    if (Slot() < 0) return;
    // Key 14 has slot 1, so values[1] is shown; if it holds 7, the option looked up is
    // "media_select_7".
    currentValue = values[static_cast<std::size_t>(Slot())];
    CControlUI* c = m_pm.FindControl((kValuePrefix + std::to_string(currentValue)).c_str());
    if (auto* option = c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr) option->Selected(true, true);
}

void CKeySetWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string prefix;
    int value = 0;
    if (!SplitIndexedName(msg.pSender->GetName().str(), prefix, value) || !StrEqNoCase(prefix.c_str(), kValuePrefix))
        return;
    // For a key without a slot the three values stay as loaded, and only currentValue follows the
    // selection.
    if (Slot() >= 0) values[static_cast<std::size_t>(Slot())] = value;
    currentValue = value;
}

void CKeySetWnd::OnButtonClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (StrEqNoCase(name, "closebtn")) {
        Close(0);
    } else if (StrEqNoCase(name, "Okbtn")) {
        // The dialog closes with 1 only after a successful save; a failed one shows a message and
        // closes with 0, as "closebtn" does.
        if (SaveChoice()) {
            Close(1);
            return;
        }
        ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 0);
        Close(0);
    }
}

bool CKeySetWnd::SaveChoice() {
    const std::string path = configPath.str();
    JsonFileState state = JsonFileState::Missing;
    Json::Value now = CJsonFile::Load(path, state);
    // A profile that holds what cannot be read is the user's and stays; a missing one starts empty.
    if (IsUnusable(state) || (!now.isNull() && !now.isObject())) {
        PYR_LOG_WARNING("key values: %s cannot be read and is kept as it is", path.c_str());
        return false;
    }
    if (now.isNull()) now = Json::Value(Json::objectValue);
    now["KeyIndex"] = keyNumber;
    now["KeyValueIndex"] = currentValue;
    if (const char* key = ListKey(listIndex)) {
        Json::Value& list = now[key];
        if (!list.isArray()) list = Json::Value(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
            // Indexing past the end adds a null entry, which becomes an object below. An existing
            // object keeps its other members, as only "value" is set.
            Json::Value& entry = list[i];
            if (!entry.isObject()) entry = Json::Value(Json::objectValue);
            entry["value"] = values[i];
        }
    }
    if (!CJsonFile::Save(path, now)) {
        PYR_LOG_WARNING("key values: %s could not be written", path.c_str());
        return false;
    }
    document = std::move(now);
    return true;
}

LRESULT CKeySetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    bHandled = FALSE;
    return 0;
}
