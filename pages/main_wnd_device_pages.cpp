// The main window's page loading for its own devices, from the profile of the game mode it shows.
#include <algorithm>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/profile_data.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "pages/page_controls.h"
#include "platform/log/log.h"

// The profile of the game mode the pages show. The name comes from the game-mode list; one that could
// leave the user folder is not used.
std::string CMainWnd::PageProfilePath() const {
    const std::string& name = currentProfileName.str();
    // The empty string means there is no usable profile, and callers must test for it before
    // loading.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name == "." || name == "..")
        return std::string();
    // Nothing is put between folder and name, so the folder string has to end with a separator.
    return GetUserDataFolder().str() + name + ".json";
}

// Matches the tabs and the device list to the channels that are open, and fills the keyboard and
// mouse pages. Without a readable profile it returns before touching any control, so tabs and
// entries keep their state.
void CMainWnd::LoadDevicePages() {
    const std::string path = PageProfilePath();
    if (path.empty()) return;
    const Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return;
    const Json::Value& devices = JsonArray(doc, "Device");
    auto* list = static_cast<CContainerUI*>(m_pm.FindControl("device_select_layout"));
    // A control that is no container counts as missing: the entries are then skipped, but the tabs
    // are still set.
    if (list && !list->GetInterface(DUI_CTR_CONTAINER)) list = nullptr;
    struct Page {
        const char* tab;
        int entry;
        bool open;
        bool showsEntry;
    };
    // The second column is the position in the device list, which differs from the row order. The
    // loop below knows the keyboard and the mouse by their rows, 0 and 1, so these must stay
    // first.
    const Page table[] = {
        {"kb_tab", 1, keyboardChannel.IsOpen() != 0, false},
        {"ms_tab", 0, mouseChannel.IsOpen() || secondMouseChannel.IsOpen(), false},
        {"mp_tab", 2, mousePadChannel.IsOpen() != 0, true},
        {"hub_tab", 4, hubChannel.IsOpen() != 0, true},
        {"hd_tab", 3, headsetChannel.IsOpen() != 0, true},
    };
    for (int i = 0; i < 5; ++i) {
        const Page& page = table[i];
        CControlUI* tab = m_pm.FindControl(page.tab);
        CControlUI* entry = list && page.entry < list->GetCount() ? list->GetItemAt(page.entry) : nullptr;
        if (page.open) {
            if (tab) tab->SetEnabled(true);
            // Keyboard and mouse entries are hidden when closed but not shown again here.
            if (entry && page.showsEntry) entry->SetVisible(true);
            if (i == 0) {
                ReadKeyboardProfile(JsonAt(devices, 0));
                ShowKeyboardSettings();
            } else if (i == 1) {
                ReadMouseProfile(JsonAt(devices, 1));
                ShowMouseSettings();
            }
        } else {
            if (tab) tab->SetEnabled(false);
            if (entry) entry->SetVisible(false);
        }
    }
}

// Replaces "Device"[element] of the shown game mode's profile with the factory one, once the user agrees.
bool CMainWnd::RestoreDeviceElement(int element, const char* question) {
    if (ShowMessageBox(m_hWnd, nullptr, question, dpi, true, 1) != 1) return false;
    const std::string path = PageProfilePath();
    if (path.empty()) return false;
    const Json::Value defaults = CJsonFile::Load(GetDefaultDataFolder().str() + "DefaultGame.json");
    // Held from the load to the save, so that the whole change happens under one hold. The
    // question comes earlier, so the files are not held while the user decides.
    const auto held = HoldProfileFiles();
    Json::Value profile = CJsonFile::Load(path);
    const Json::Value& factory = JsonAt(JsonArray(defaults, "Device"), static_cast<Json::ArrayIndex>(element));
    // All three are checked before the profile is changed; a missing factory element must not
    // replace the user's.
    if (defaults.isNull() || profile.isNull() || factory.isNull()) return false;
    JsonWriteAt(JsonWriteArray(profile, "Device"), static_cast<Json::ArrayIndex>(element)) = factory;
    if (CJsonFile::Save(path, profile)) return true;
    PYR_LOG_WARNING("restoring defaults: the profile could not be saved");
    return false;
}
