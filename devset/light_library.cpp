// The custom light library of the lighting page: the user's lights as rows of "light_name_list" after the
// built-in ones, each keeping its index entry {"Guid", "LightName"} as its user data; adding, renaming,
// deleting and choosing them, and the light file of the chosen one. The light index itself is written by
// whole-device OK.
#include <QString>

#include <ctime>
#include <set>
#include <string>

#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/light_files.h"
#include "device_io/text_utils.h"
#include "devices/korvane_usb_device.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/lighting_values.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/time.h"

using namespace lighting;

namespace {

// A null list gives -1 too, so a caller that has turned away a negative row may use the list
// without a null check of its own.
int FirstCheckedRow(CListUI* list) {
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (IsRowChecked(list->GetItemAt(i))) return i;
    return -1;
}

// Compares as Unicode text, since folding the case of UTF-8 bytes would cover ASCII alone: "Ä" and
// "ä" count as the same name here.
bool SameName(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

}  // namespace

CDuiString CBrenxDeviceSetWnd::GetUserDataFolder() const { return CDuiString(::GetUserDataFolder()); }

CDuiString CBrenxDeviceSetWnd::GetDefaultDataFolder() { return CKorvaneUSBDevice::GetDefaultDataFolder(); }

// An index that is missing, empty or parsed can be written anew without losing anything. Any other
// state means that the file could not be read, and adding, deleting or starting to rename a light
// is then refused.
bool CBrenxDeviceSetWnd::LightIndexReadOnly() const {
    return lightIndexState != JsonFileState::Missing && lightIndexState != JsonFileState::Empty &&
           lightIndexState != JsonFileState::Parsed;
}

// Returns true when the change must not go on, after telling the user why, so callers simply
// return.
bool CBrenxDeviceSetWnd::RefuseLibraryChange() {
    if (!LightIndexReadOnly()) return false;
    std::string text = LanguageText("devset_light_index_unreadable_text").str();
    // The path is put in by search and replace, so the translated text never acts as a format
    // string; a text without "%s" is shown as it is.
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, lightIndexPath.str());
    ShowMessageBox(m_hWnd, nullptr, text.c_str(), dpi, false, 0);
    return true;
}

// Shows the message itself when the name is taken. exceptRow is the row being renamed, so a light
// may keep its name or change only its case; -1 exempts no row. Rows whose user data is no entry
// are passed over.
bool CBrenxDeviceSetWnd::IsLightNameTaken(const std::string& name, int exceptRow) {
    CListUI* list = AsList(Find("light_name_list"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        Json::Value entry;
        if (i != exceptRow && ParseRowJson(list->GetItemAt(i)->GetUserData(), entry) &&
            SameName(JsonString(entry, "LightName"), name)) {
            ShowMessageBox(m_hWnd, nullptr, "message_text_5", dpi, true, 0);
            return true;
        }
    }
    return false;
}

// The timestamp id of now, or of the next millisecond that no light of the index or the page has yet: two
// lights of one id would share one light file.
std::string CBrenxDeviceSetWnd::NewLightGuid() {
    // Both sources are needed: a light just added exists only as a row, while one whose row was
    // deleted may still be in the index.
    std::set<std::string> taken;
    for (const Json::Value& lights : JsonArray(lightIndex, "LightInfo"))
        if (lights.isArray())
            for (const Json::Value& entry : lights) taken.insert(JsonString(entry, "Guid"));
    CListUI* list = AsList(Find("light_name_list"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        Json::Value entry;
        if (ParseRowJson(list->GetItemAt(i)->GetUserData(), entry)) taken.insert(JsonString(entry, "Guid"));
    }
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::tm t{};
    t.tm_year = now.wYear - 1900;
    t.tm_mon = now.wMonth - 1;
    t.tm_mday = now.wDay;
    t.tm_hour = now.wHour;
    t.tm_min = now.wMinute;
    t.tm_sec = now.wSecond;
    // With -1, mktime works out for itself whether daylight saving time applies; a fixed flag
    // could shift the hour when it normalises the time.
    t.tm_isdst = -1;
    int millisecond = now.wMilliseconds;
    for (;;) {
        const std::string id = CJsonFile::MakeTimestampId(
            LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millisecond});
        if (!taken.count(id)) return id;
        // If 23:59:59.999 is taken, the millisecond returns to 0 and the second becomes 60, which
        // mktime turns into 00:00:00 of the next day.
        if (++millisecond == 1000) {
            millisecond = 0;
            ++t.tm_sec;
            std::mktime(&t);  // carries into the minute, hour, day and on
        }
    }
}

void CBrenxDeviceSetWnd::AddCustomLight() {
    CListUI* list = AsList(Find("light_name_list"));
    CControlUI* edit = Find("light_name_edit");
    if (!list || !edit) return;
    const std::string name = edit->GetText().str();
    // The order means the user sees at most one message: an unreadable index is reported before
    // the name is compared. On a refusal the edit stays visible with the typed text.
    if (name.empty() || RefuseLibraryChange() || IsLightNameTaken(name, -1)) return;
    edit->SetVisible(false);
    Json::Value entry;
    entry["LightName"] = Utf8ToDuiString(name);
    entry["Guid"] = NewLightGuid();
    // The new light is only a row so far; its user data carries the name and id that later
    // renaming, loading and saving read back.
    AddLightRow(*list, "light_name_check_", "checkBox3_style", name, 300)->SetUserData(RowJson(entry));
    if (CControlUI* none = Find("light_no_date")) none->SetVisible(false);
    list->UnSelectAllItems();
}

void CBrenxDeviceSetWnd::BeginRenameCustomLight() {
    CListUI* list = AsList(Find("light_name_list"));
    const int row = FirstCheckedRow(list);
    Json::Value entry;
    // Needs a checked row whose user data parses as an entry. The index is tested last, so its
    // message appears only when there is a light to rename.
    if (row < 0 || !ParseRowJson(list->GetItemAt(row)->GetUserData(), entry) || RefuseLibraryChange()) return;
    if (CControlUI* edit = Find("light_name_edit")) {
        edit->SetText(Utf8ToDuiString(JsonString(entry, "LightName")).c_str());
        edit->SetVisible(true);
    }
    lightRenameRow = row;
    lightRenaming = 1;
}

void CBrenxDeviceSetWnd::EndRenameCustomLight(int row) {
    CListUI* list = AsList(Find("light_name_list"));
    CControlUI* edit = Find("light_name_edit");
    // The row is checked again because the list may have changed since the rename began. With
    // defaultLightCount at 5, rows 0 to 4 are refused and 5 is the first that can be renamed.
    if (!list || !edit || row < 0 || row < defaultLightCount || row >= list->GetCount()) return;
    CControlUI* item = list->GetItemAt(row);
    Json::Value entry;
    if (!IsRowChecked(item) || !ParseRowJson(item->GetUserData(), entry)) return;
    const std::string name = edit->GetText().str();
    // An empty or taken name leaves the edit open and lightRenaming set, so the user can correct
    // it.
    if (name.empty() || IsLightNameTaken(name, row)) return;
    RowCheck(item)->SetText(name.c_str());
    // Only the name in the entry changes. The Guid stays, and with it the link to the light's
    // file, which is found by id and not by name.
    entry["LightName"] = Utf8ToDuiString(name);
    item->SetUserData(RowJson(entry));
    edit->SetVisible(false);
    lightRenaming = 0;
}

void CBrenxDeviceSetWnd::DeleteCustomLight() {
    CListUI* list = AsList(Find("light_name_list"));
    const int row = FirstCheckedRow(list);
    // Built-in rows come first and cannot be deleted. Only the row goes here; the light's file is
    // not touched.
    if (row < 0 || row < defaultLightCount || RefuseLibraryChange()) return;
    list->RemoveAt(row);
    if (list->GetCount() > 0) {
        // Checks the last remaining row so that the page still has a current light, which may be a
        // built-in one.
        if (COptionUI* last = RowCheck(list->GetItemAt(list->GetCount() - 1))) last->Selected(true, true);
    } else if (CControlUI* none = Find("light_no_date")) {
        none->SetVisible(true);
    }
}

void CBrenxDeviceSetWnd::OnCustomLightSelected() {
    CListUI* list = AsList(Find("light_name_list"));
    const int row = FirstCheckedRow(list);
    Json::Value entry;
    if (row < 0 || !ParseRowJson(list->GetItemAt(row)->GetUserData(), entry)) return;
    if (CControlUI* edit = Find("light_name_edit")) edit->SetText(Utf8ToDuiString(JsonString(entry, "LightName")).c_str());
    // A Guid that is no file name of ours names no steps.
    LoadLightFile(CDuiString(LightFilePath(GetUserDataFolder().str(), JsonString(entry, "Guid"))));
}

bool CBrenxDeviceSetWnd::LoadLightFile(const CDuiString& path) {
    CListUI* steps = AsList(Find("light_animation_name"));
    if (!steps) return true;
    // Clearing comes before the path test, so a light without a usable path shows no steps rather
    // than those of the light chosen before.
    steps->RemoveAll();
    if (path.IsEmpty()) return true;
    const Json::Value light = CJsonFile::Load(path.str());
    for (const Json::Value& step : JsonArray(light, "LEDEffectList")) AppendStepRow(*steps, step, true);
    return true;
}

void CBrenxDeviceSetWnd::SaveCurrentCustomLight() {
    CListUI* list = AsList(Find("light_name_list"));
    const int row = FirstCheckedRow(list);
    Json::Value entry;
    if (row < 0 || !ParseRowJson(list->GetItemAt(row)->GetUserData(), entry)) return;
    // The path is built from the id in the row's user data and is empty when that id cannot name a
    // file; nothing is written then.
    const std::string path = LightFilePath(GetUserDataFolder().str(), JsonString(entry, "Guid"));
    if (path.empty()) {
        PYR_LOG_WARNING("device settings: light \"%s\" has an id that names no file; not saved", JsonString(entry, "Guid").c_str());
        return;
    }
    WriteLightFile(CDuiString(path));
}

void CBrenxDeviceSetWnd::WriteLightFile(const CDuiString& path) {
    Json::Value light(Json::objectValue);
    CListUI* list = AsList(Find("light_name_list"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CControlUI* row = list->GetItemAt(i);
        if (!IsRowChecked(row)) continue;
        // Leaves the whole method, not just this row, so no file is written while a built-in light
        // is checked.
        if (row->GetUserData().IsEmpty()) return;  // a built-in light has no file
        Json::Value entry;
        if (!ParseRowJson(row->GetUserData(), entry)) continue;
        light["LightName"] = JsonString(entry, "LightName");
        light["Guid"] = JsonString(entry, "Guid");
    }
    CListUI* steps = AsList(Find("light_animation_name"));
    for (int i = 0; steps && i < steps->GetCount(); ++i) {
        const CDuiString text = steps->GetItemAt(i)->GetUserData();
        // A row without user data ends the list: the steps after it are not written.
        if (text.IsEmpty()) break;
        Json::Value step;
        if (!ParseRowJson(text, step)) continue;
        // The players wait "Time" ms (unsigned) on a step: no step of ours runs every tick or for ever.
        if (JsonDouble(step, "Time", 0) < 1) step["Time"] = 1;
        // "Time" is at least 1 by now: a missing one reads as 0 and, like 0.5 or -20, was replaced
        // by 1, while 5000 stays. The first step stored creates "LEDEffectList", so a light
        // without steps is saved without that member.
        light["LEDEffectList"][static_cast<Json::ArrayIndex>(i)] = step;
    }
    if (!jsonFile.Save(path.str(), light)) ReportSaveFailures({path.str()});
}
