// The macro page of the device settings window: the name list of the macro library and its index file. The
// empty handlers are the places where the page's editing, its recorder and its event rows go.
#include <json/reader.h>

#include <memory>
#include <string>

#include "device_io/json_access.h"
#include "devset/brenx_device_set_wnd.h"
#include "platform/log/log.h"

namespace {

bool ParseEntry(const CDuiString& text, Json::Value& out) {
    if (text.IsEmpty()) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string& s = text.str();
    return reader->parse(s.data(), s.data() + s.size(), &out, nullptr);
}

CListUI* AsList(CControlUI* c) { return c ? static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr; }

}  // namespace

void CBrenxDeviceSetWnd::FillMacroNameList(const Json::Value& macros) {
    if (macros.isNull()) {
        if (macroNoData) macroNoData->SetVisible(true);
        return;
    }
    if (macroNoData) macroNoData->SetVisible(false);
    CListUI* list = AsList(macroNameList);
    if (!list || !macros.isArray()) return;
    for (const Json::Value& entry : macros) {
        auto* row = new CListContainerElementUI();
        row->SetChildVAlign(DT_VCENTER);
        row->SetFixedHeight(30);
        // The entry's record travels with its row, as the index file stores it.
        row->SetUserData(CJsonFile::StyledText(entry).c_str());
        list->Add(row);
        auto* check = new CCheckBoxUI();
        check->SetName(("macro_name_check_" + std::to_string(list->GetCount())).c_str());
        row->Add(check);
        check->SetAttribute("style", "macro_name_style");
        check->SetResourceText(false);
        check->SetText(JsonString(entry, "MacroName").c_str());
    }
}

bool CBrenxDeviceSetWnd::SaveMacroIndex(std::vector<std::string>& failedFiles) {
    Json::Value entries;  // null when the list holds none
    if (CListUI* list = AsList(macroNameList)) {
        for (int i = 0; i < list->GetCount(); ++i) {
            const CDuiString text = list->GetItemAt(i)->GetUserData();
            if (text.IsEmpty()) break;
            Json::Value entry;
            if (ParseEntry(text, entry)) entries.append(entry);
        }
    }
    // The list as it came from the file: nothing to write, and nothing of what others wrote meanwhile is
    // undone.
    if (entries == macroInfo || (entries.isNull() && macroInfo.isArray() && macroInfo.empty())) return true;
    const std::string path = macroIndexPath.str();
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    if (state != JsonFileState::Parsed && state != JsonFileState::Missing && state != JsonFileState::Empty) {
        failedFiles.push_back(path);  // a file that does not read back whole is not replaced
        return false;
    }
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    document["MacroInfo"] = entries;
    if (jsonFile.Save(path, document)) return true;
    failedFiles.push_back(path);
    return false;
}

void CBrenxDeviceSetWnd::OnMacroEntrySelected() {
    if (IsUserAction()) assignmentEdited = true;
}

void CBrenxDeviceSetWnd::OnMacroSelected() {}
void CBrenxDeviceSetWnd::BeginNewMacro() {}
void CBrenxDeviceSetWnd::CheckNewMacroName() {}
void CBrenxDeviceSetWnd::CommitMacro() {}
void CBrenxDeviceSetWnd::DeleteMacro() {}
void CBrenxDeviceSetWnd::BeginRenameMacro() {}
void CBrenxDeviceSetWnd::EndRenameMacro(int) {}
void CBrenxDeviceSetWnd::StartRecording() {}
void CBrenxDeviceSetWnd::StopRecording() {}
void CBrenxDeviceSetWnd::UpdateConstantDelay(bool) {}
void CBrenxDeviceSetWnd::DeleteSelectedEvent() {}
void CBrenxDeviceSetWnd::ClearEvents() {}
void CBrenxDeviceSetWnd::ShowMacroActionMenu(TNotifyUI&) {}
void CBrenxDeviceSetWnd::OnMacroMenuCommand(const CDuiString&) {}
void CBrenxDeviceSetWnd::AppendKeyEvent(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::InsertKeyEventAfter(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::InsertKeyEventBefore(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::ReplaceKeyEvent(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::AppendMouseEvent(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::InsertMouseEventAfter(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::InsertMouseEventBefore(WPARAM, LPARAM) {}
void CBrenxDeviceSetWnd::ReplaceMouseEvent(WPARAM, LPARAM) {}
