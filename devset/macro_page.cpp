// The macro page of the device settings window: the macro library, an ordered list of named macros that
// every device shares ("brenx_macro.config" lists them; a macro's number is its position there), and each
// macro's own file "<Guid>.mac" with its events. Adding, renaming, selecting and deleting macros; writing
// the current macro's file after every change of its events; renumbering the macro keys of the game modes
// when a macro goes.
#include <json/reader.h>

#include <QString>

#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "app/msg_wnd.h"
#include "device_io/device_tables.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/assignment_codes.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/macro_event_rows.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/time.h"

namespace {

constexpr int kMaxMacros = 50;
constexpr int kMacroFileVersion = 64;

bool ParseEntry(const CDuiString& text, Json::Value& out) {
    if (text.IsEmpty()) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string& s = text.str();
    return reader->parse(s.data(), s.data() + s.size(), &out, nullptr);
}

CListUI* AsList(CControlUI* c) { return c ? static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr; }

// The check box of a name entry's row.
COptionUI* EntryCheck(CControlUI* row) {
    auto* container = row ? static_cast<CContainerUI*>(row->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    CControlUI* first = container && container->GetCount() > 0 ? container->GetItemAt(0) : nullptr;
    return first ? static_cast<COptionUI*>(first->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

// Names compare as the user reads them: without regard to case, in any script.
bool SameName(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// A language text with its first "%d" (or "%s") replaced; anything else in it stays as it is written, so a
// translation can never make the text a format of its own.
std::string Fill(const CDuiString& text, const char* placeholder, const std::string& value) {
    std::string s = text.str();
    if (const std::size_t at = s.find(placeholder); at != std::string::npos) s.replace(at, 2, value);
    return s;
}

bool IsMacroType(unsigned type) { return type == assign::kTypeMacro || type == assign::kTypeMacro2; }

// The macro key after macro `number` went: the key of that macro takes its factory code, keys of later
// macros move down by one; anything else stays. The codes are 24-bit assignment codes.
unsigned RenumberedCode(unsigned code, unsigned factoryCode, int number) {
    const unsigned type = (code >> 16) & 0xFF, data1 = (code >> 8) & 0xFF;
    if (!IsMacroType(type)) return code;
    if (static_cast<int>(data1) == number) return factoryCode & 0xFFFFFF;
    if (static_cast<int>(data1) > number) return (code & 0xFF00FF) | (data1 - 1) << 8;
    return code;
}

bool IsReadBack(JsonFileState state) { return state == JsonFileState::Parsed; }

}  // namespace

CListUI* CBrenxDeviceSetWnd::MacroNameList() const { return AsList(macroNameList); }
CListUI* CBrenxDeviceSetWnd::MacroEventList() const { return AsList(macroEventList); }

// ---------------------------------------------------------------------------------------------
// The name list.

namespace {

// A name entry's row: the check box with the name shown as it is, the index entry as its row's user data.
COptionUI* AddNameRow(CListUI* list, const Json::Value& entry) {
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
    return check;
}

}  // namespace

void CBrenxDeviceSetWnd::FillMacroNameList(const Json::Value& macros) {
    if (macros.isNull()) {
        if (macroNoData) macroNoData->SetVisible(true);
        return;
    }
    if (macroNoData) macroNoData->SetVisible(false);
    CListUI* list = MacroNameList();
    if (!list || !macros.isArray()) return;
    for (const Json::Value& entry : macros) AddNameRow(list, entry);
}

int CBrenxDeviceSetWnd::CurrentMacroEntry(Json::Value* entry) const {
    CListUI* list = MacroNameList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CControlUI* row = list->GetItemAt(i);
        const COptionUI* check = EntryCheck(row);
        if (!check || !check->IsSelected()) continue;
        Json::Value parsed;
        if (!ParseEntry(row->GetUserData(), parsed)) continue;
        if (entry) *entry = std::move(parsed);
        return i;
    }
    return -1;
}

Json::Value CBrenxDeviceSetWnd::MacroIndexEntries(int leaveOut) const {
    Json::Value entries;  // null when the list holds none
    CListUI* list = MacroNameList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CDuiString text = list->GetItemAt(i)->GetUserData();
        if (text.IsEmpty()) break;
        Json::Value entry;
        if (i != leaveOut && ParseEntry(text, entry)) entries.append(entry);
    }
    return entries;
}

bool CBrenxDeviceSetWnd::SaveMacroIndex(std::vector<std::string>& failedFiles) {
    const Json::Value entries = MacroIndexEntries();
    // The list as it came from the file: nothing to write, and nothing of what others wrote meanwhile is
    // undone.
    if (entries == macroInfo || (entries.isNull() && macroInfo.isArray() && macroInfo.empty())) return true;
    return WriteMacroIndex(entries, failedFiles);
}

bool CBrenxDeviceSetWnd::WriteMacroIndex(const Json::Value& entries, std::vector<std::string>& failedFiles) {
    const std::string path = macroIndexPath.str();
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    if (macroIndexReadOnly || (state != JsonFileState::Parsed && state != JsonFileState::Missing && state != JsonFileState::Empty)) {
        failedFiles.push_back(path);  // a file that does not read back whole is not replaced
        return false;
    }
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    document["MacroInfo"] = entries;
    if (!jsonFile.Save(path, document)) {
        failedFiles.push_back(path);
        return false;
    }
    macroInfo = entries;
    return true;
}

std::string CBrenxDeviceSetWnd::NewMacroGuid() const {
    std::set<std::string> taken;
    CListUI* list = MacroNameList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        Json::Value entry;
        if (ParseEntry(list->GetItemAt(i)->GetUserData(), entry)) taken.insert(JsonString(entry, "Guid"));
    }
    // The local time now (the program's clock); two macros added within one millisecond, or a clock set
    // back, must not share a file, so a taken id moves on by a millisecond.
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    std::tm parts{};
    parts.tm_year = now.wYear - 1900;
    parts.tm_mon = now.wMonth - 1;
    parts.tm_mday = now.wDay;
    parts.tm_hour = now.wHour;
    parts.tm_min = now.wMinute;
    parts.tm_sec = now.wSecond;
    parts.tm_isdst = -1;
    auto moment = std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(now.wMilliseconds);
    std::string id = CJsonFile::MakeTimestampId(LocalTimeOf(moment));
    while (taken.count(id)) {
        moment += std::chrono::milliseconds(1);
        id = CJsonFile::MakeTimestampId(LocalTimeOf(moment));
    }
    return id;
}

bool CBrenxDeviceSetWnd::RefuseReadOnlyLibrary() {
    if (!macroIndexReadOnly) return false;
    PYR_LOG_WARNING("device settings: %s cannot be read; the macro names stay as they are", macroIndexPath.GetData());
    const std::string text = Fill(LanguageText("devset_macro_index_unreadable"), "%s", macroIndexPath.str());
    ShowMessageBoxModeless(m_hWnd, nullptr, text.c_str(), dpi);
    return true;
}

void CBrenxDeviceSetWnd::EmptyMacroEvents() {
    if (CListUI* list = MacroEventList()) list->RemoveAll();
    shownMacroGuid.clear();
}

// ---------------------------------------------------------------------------------------------
// Selecting.

void CBrenxDeviceSetWnd::OnMacroEntrySelected() {
    if (IsUserAction()) assignmentEdited = true;
    if (macroNameList) macroNameList->SetEnabled(true);
    if (macroNoData) macroNoData->SetVisible(false);
    if (macroActionLayout) macroActionLayout->SetEnabled(true);
    newMacroPending = 0;
    if (macroMessageHint) macroMessageHint->SetVisible(false);
    OnMacroSelected();
}

void CBrenxDeviceSetWnd::OnMacroSelected() {
    Json::Value entry;
    if (CurrentMacroEntry(&entry) < 0) {
        SetOkTooltip("confirm_text");
        if (macroActionLayout) macroActionLayout->SetEnabled(false);
        newMacroPending = 0;
        EmptyMacroEvents();
        return;
    }
    if (macroNameEdit) {
        macroNameEdit->SetText(JsonString(entry, "MacroName").c_str());
        macroNameEdit->SetVisible(false);
    }
    // A group reports the deselected entry and the selected one, and a click its check first: the events
    // of the entry already shown are not read again.
    const std::string guid = JsonString(entry, "Guid");
    if (guid.empty() || guid != shownMacroGuid) {
        if (IsSafeFileToken(guid)) {
            LoadMacroFile(CDuiString(::GetUserDataFolder() + guid + ".mac"));
        } else {
            PYR_LOG_WARNING("device settings: a macro's id is not a file name; its events are not read");
            EmptyMacroEvents();
        }
        shownMacroGuid = guid;
    }
    SetOkTooltip("Assign_Macro_text");
}

// ---------------------------------------------------------------------------------------------
// Adding.

void CBrenxDeviceSetWnd::BeginNewMacro() {
    if (RefuseReadOnlyLibrary()) return;
    macroRenaming = 0;  // the edit now names the new macro, not the one being renamed
    if (macroNameEdit) {
        macroNameEdit->SetText("");
        macroNameEdit->SetVisible(true);
        macroNameEdit->SetFocus();
    }
    if (macroMessageHint) {
        macroMessageHint->SetText(" ");
        macroMessageHint->SetVisible(true);
    }
    if (macroNameList) macroNameList->SetEnabled(false);
    if (macroNoData) macroNoData->SetVisible(false);
    if (macroActionLayout) macroActionLayout->SetEnabled(false);
    EmptyMacroEvents();
    newMacroPending = 1;
}

void CBrenxDeviceSetWnd::CheckNewMacroName() {
    // The edit also carries a name being changed: only a new macro's name is checked as typed.
    if (!newMacroPending || !macroNameEdit) return;
    const std::string name = macroNameEdit->GetText().str();
    if (macroActionLayout) macroActionLayout->SetEnabled(!name.empty());
    CListUI* list = MacroNameList();
    if (!list) return;
    if (list->GetCount() > kMaxMacros) {
        const std::string text = Fill(LanguageText("message_text_17"), "%d", std::to_string(kMaxMacros));
        ShowMessageBoxModeless(m_hWnd, nullptr, text.c_str(), dpi);
        return;
    }
    bool taken = false;
    for (int i = 0; i < list->GetCount() && !taken; ++i) {
        Json::Value entry;
        taken = ParseEntry(list->GetItemAt(i)->GetUserData(), entry) && SameName(JsonString(entry, "MacroName"), name);
    }
    if (macroActionLayout) macroActionLayout->SetEnabled(!name.empty() && !taken);
    if (macroMessageHint) macroMessageHint->SetText(taken ? "message_text_5" : "");
}

bool CBrenxDeviceSetWnd::AddMacro() {
    CListUI* list = MacroNameList();
    if (!list) return false;
    if (list->GetCount() >= kMaxMacros) {
        const std::string text = Fill(LanguageText("message_text_17"), "%d", std::to_string(kMaxMacros));
        ShowMessageBox(m_hWnd, nullptr, text.c_str(), dpi, false, 1);
        return false;
    }
    const std::string name = macroNameEdit ? macroNameEdit->GetText().str() : std::string();
    if (name.empty()) return false;
    for (int i = 0; i < list->GetCount(); ++i) {
        Json::Value entry;
        if (ParseEntry(list->GetItemAt(i)->GetUserData(), entry) && SameName(JsonString(entry, "MacroName"), name)) {
            ShowMessageBox(m_hWnd, nullptr, "message_text_5", dpi, true, 0);
            return false;
        }
    }
    Json::Value entry(Json::objectValue);
    entry["Guid"] = NewMacroGuid();
    entry["MacroName"] = name;
    COptionUI* check = AddNameRow(list, entry);
    check->Selected(true, false);
    if (macroNoData) macroNoData->SetVisible(false);
    // The list's events are the new macro's now.
    shownMacroGuid = JsonAsString(entry["Guid"]);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing the current macro.

void CBrenxDeviceSetWnd::CommitMacro() {
    if (newMacroPending) {
        // A new macro that cannot be added writes nothing, also not into the macro selected before: its
        // events stay listed and the add stays open for another name.
        if (!AddMacro()) return;
        newMacroPending = 0;
    }
    SaveCurrentMacro();
    if (macroNameEdit) macroNameEdit->SetVisible(false);
    if (macroNameList) macroNameList->SetEnabled(true);
    if (macroMessageHint) macroMessageHint->SetVisible(false);
    if (macroNameActionLayout) macroNameActionLayout->SetEnabled(true);
}

void CBrenxDeviceSetWnd::SaveCurrentMacro() {
    Json::Value entry;
    const bool current = CurrentMacroEntry(&entry) >= 0;
    if (current) {
        const std::string guid = JsonString(entry, "Guid");
        if (IsSafeFileToken(guid)) WriteMacroFile(CDuiString(::GetUserDataFolder() + guid + ".mac"));
        else PYR_LOG_WARNING("device settings: a macro's id is not a file name; its events are not written");
    }
    SetOkTooltip(current ? "Assign_Macro_text" : "confirm_text");
}

void CBrenxDeviceSetWnd::WriteMacroFile(const CDuiString& path) {
    Json::Value entry;
    if (CurrentMacroEntry(&entry) < 0) return;
    if (!unreadableMacroFile.empty() && path.str() == unreadableMacroFile) {
        PYR_LOG_WARNING("device settings: %s did not read back and is not rewritten", path.GetData());
        return;
    }
    Json::Value document(Json::objectValue);
    document["Guid"] = JsonString(entry, "Guid");
    document["MacroName"] = JsonString(entry, "MacroName");
    // The events of the rows, each copied again only when its row's event changed since the last write.
    Json::ArrayIndex n = 0;
    if (CListUI* list = MacroEventList()) {
        const auto count = static_cast<Json::ArrayIndex>(list->GetCount());
        if (writtenEvents.size() < count) writtenEvents.resize(count);
        writtenSerials.resize(count, 0);
        writtenDelays.resize(count, 0);
        for (; n < count; ++n) {
            const MacroEventRow* row = MacroEventRow::Of(list->GetItemAt(static_cast<int>(n)));
            if (!row || row->Event().isNull()) break;
            // The edit is what the user sees; the device's event holds 16 bits of it.
            const std::uint32_t delay = macro_rows::DelayOfText(row->DelayEdit()->GetText().str());
            if (writtenSerials[n] == row->EventSerial() && writtenDelays[n] == delay) continue;
            Json::Value& event = writtenEvents[n];
            if (writtenSerials[n] != row->EventSerial()) event = row->Event();
            event["Delay"] = std::to_string(delay);
            writtenSerials[n] = row->EventSerial();
            writtenDelays[n] = delay;
        }
    }
    writtenEvents.resize(n);
    writtenSerials.resize(n);
    writtenDelays.resize(n);
    if (n > 0) document["Events"].swap(writtenEvents);
    document["Version"] = kMacroFileVersion;
    if (!jsonFile.Save(path.str(), document)) PYR_LOG_WARNING("device settings: %s could not be written", path.GetData());
    if (n > 0) document["Events"].swap(writtenEvents);
}

bool CBrenxDeviceSetWnd::LoadMacroFile(const CDuiString& path) {
    CListUI* list = MacroEventList();
    if (!list) return true;
    list->RemoveAll();
    JsonFileState state = JsonFileState::Missing;
    const Json::Value document = CJsonFile::Load(path.str(), state);
    if (state != JsonFileState::Missing && state != JsonFileState::Empty && state != JsonFileState::Parsed) {
        // Shown as far as it reads, but never replaced by what the list makes of it.
        unreadableMacroFile = path.str();
        const std::string text = Fill(LanguageText("devset_macro_file_unreadable"), "%s", path.str());
        ShowMessageBoxModeless(m_hWnd, nullptr, text.c_str(), dpi);
    }
    const Json::Value& events = JsonArray(document, "Events");
    for (const Json::Value& event : events) {
        auto* row = new MacroEventRow(&m_pm);
        row->ShowEvent(event);
        list->Add(row);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Renaming.

void CBrenxDeviceSetWnd::BeginRenameMacro() {
    if (RefuseReadOnlyLibrary()) return;
    if (newMacroPending) return;  // the edit names the macro being added
    Json::Value entry;
    const int i = CurrentMacroEntry(&entry);
    if (i < 0 || !macroNameEdit) return;
    macroNameEdit->SetText(JsonString(entry, "MacroName").c_str());
    macroNameEdit->SetVisible(true);
    macroNameEdit->SetFocus();
    macroRenaming = 1;
    macroRenameRow = i;
}

void CBrenxDeviceSetWnd::EndRenameMacro(int rowIndex) {
    CListUI* list = MacroNameList();
    if (!list || rowIndex < 0 || rowIndex >= list->GetCount() || !macroNameEdit) return;
    CControlUI* row = list->GetItemAt(rowIndex);
    COptionUI* check = EntryCheck(row);
    Json::Value entry;
    if (!check || !check->IsSelected() || !ParseEntry(row->GetUserData(), entry)) return;
    const std::string name = macroNameEdit->GetText().str();
    if (name.empty()) return;  // the edit stays open
    for (int i = 0; i < list->GetCount(); ++i) {
        Json::Value other;
        if (i != rowIndex && ParseEntry(list->GetItemAt(i)->GetUserData(), other) && SameName(JsonString(other, "MacroName"), name)) {
            ShowMessageBox(m_hWnd, nullptr, "message_text_5", dpi, true, 0);
            return;
        }
    }
    check->SetText(name.c_str());
    entry["MacroName"] = name;
    row->SetUserData(CJsonFile::StyledText(entry).c_str());
    macroRenaming = 0;
    macroNameEdit->SetVisible(false);
}

// ---------------------------------------------------------------------------------------------
// Deleting.

void CBrenxDeviceSetWnd::DeleteMacro() {
    if (RefuseReadOnlyLibrary()) return;
    const int i = CurrentMacroEntry();
    if (i < 0) return;  // nothing is selected: there is no number to renumber by
    if (ShowMessageBox(m_hWnd, nullptr, "message_text_4", dpi, true, 1) != 1) return;
    // The index goes first and at once: the game modes' macro keys are renumbered only when it holds, and
    // however the window ends the files then agree on the numbers.
    std::vector<std::string> failed;
    if (!WriteMacroIndex(MacroIndexEntries(i), failed)) {
        ReportSaveFailures(failed);
        return;
    }
    RenumberGameModeMacros(i, failed);
    MacroNameList()->RemoveAt(i);
    EmptyMacroEvents();
    if (MacroNameList()->GetCount() == 0) {
        if (macroNoData) macroNoData->SetVisible(true);
        SetOkTooltip("confirm_text");
    }
    if (macroActionLayout) macroActionLayout->SetEnabled(false);
    if (!failed.empty()) ReportSaveFailures(failed);
}

void CBrenxDeviceSetWnd::RenumberGameModeMacros(int number, std::vector<std::string>& failedFiles) {
    const std::string folder = ::GetUserDataFolder();
    // The key being edited here follows as well: OK must not write back the number it had.
    for (AssignmentRecord* r : {&loadedAssignment, &editedAssignment}) {
        const unsigned code = RenumberedCode(unsigned(r->type) << 16 | unsigned(r->data1) << 8 | r->data2,
                                             unsigned(defaultAssignment.type) << 16 | unsigned(defaultAssignment.data1) << 8 |
                                                 defaultAssignment.data2,
                                             number);
        r->type = static_cast<std::uint8_t>(code >> 16);
        r->data1 = static_cast<std::uint8_t>(code >> 8);
        r->data2 = static_cast<std::uint8_t>(code);
    }
    // Every game mode plays macros by number: those of the bar, the filter-driver mouse's and the special
    // ones. A game listed twice is renumbered once.
    std::set<std::string> done;
    for (const char* listName : {"brenx_gm.config", "brenx_gm_7604.config", "brenx_special_gm.config"}) {
        const Json::Value list = CJsonFile::Load(folder + listName);
        for (const Json::Value& game : JsonArray(list, "gamemodeinfo")) {
            const std::string uuid = JsonString(game, "game_uuid");
            if (!IsSafeFileToken(uuid) || !done.insert(uuid).second) continue;
            const std::string path = folder + uuid + ".json";
            JsonFileState state = JsonFileState::Missing;
            Json::Value document = CJsonFile::Load(path, state);
            if (!IsReadBack(state) || !document.isObject()) continue;  // not a file of ours to rewrite
            bool changed = false;
            for (const DeviceOptionInfo& row : kDeviceOptionTable) {
                if (row.kind != kKindKeyboard && row.kind != kKindMouse && row.kind != kKindReceiver) continue;
                const auto d = static_cast<Json::ArrayIndex>(row.profileIndex);
                const Json::Value& keys = JsonArray(JsonAt(JsonArray(document, "Device"), d), "KeyList");
                for (Json::ArrayIndex k = 0; k < keys.size(); ++k) {
                    const Json::Value& assignment = JsonMember(keys[k], "Assignment");
                    const Json::Value& factory = JsonMember(keys[k], "DefaultAssignment");
                    if (!assignment.isUInt() || !factory.isUInt()) continue;
                    const unsigned code = JsonAsUInt(assignment) & 0xFFFFFF;
                    const unsigned renumbered = RenumberedCode(code, JsonAsUInt(factory), number);
                    if (renumbered == code) continue;
                    document["Device"][d]["KeyList"][k]["Assignment"] = static_cast<int>(renumbered);
                    changed = true;
                }
            }
            if (!changed) continue;
            profilesChanged = 1;
            if (!jsonFile.Save(path, document)) failedFiles.push_back(path);
        }
    }
}
