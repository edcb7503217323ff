// Light synchronisation of the devices in the device list: the window over the list, the game's
// "SynchroLight" section (the effect and one flag per list row), the channels' light-sync flags and the
// writes into devices that play the effect by themselves.
//
// Every writer loads the whole profile, changes its keys and saves it whole; a profile that is missing or
// does not load as a document is never written (a save would create it or wipe the game's devices), while
// the flags and the settings still take effect for the session.
#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "device_io/profile_data.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "devset/synchro_light_wnd.h"
#include "platform/log/log.h"

namespace {

constexpr const char* kRowList = "device_select_layout";
constexpr const char* kSyncButtonName = "tongbu_btn";
constexpr int kOwnRows = 5;
constexpr unsigned kEffects = 5;
// Light modes for "SelectItem" 0 to 4 (breathing, static, flash, spectrum, off).
constexpr int kFilterDriverMode[kEffects] = {1, 0, 2, 5, 7};
constexpr BYTE kWirelessMode[kEffects] = {2, 3, 1, 5, 8};
constexpr USHORT kKeepsItsLightPid = 0x1288;

struct SyncProfile {
    std::string path;
    Json::Value doc;
    bool writable = false;  // loaded as a document: saving it loses nothing
};

SyncProfile LoadSyncProfile(const std::string& path) {
    SyncProfile p;
    p.path = path;
    if (!path.empty()) p.doc = CJsonFile::Load(path);
    p.writable = p.doc.isObject();
    if (!p.writable) p.doc = Json::Value(Json::objectValue);
    return p;
}
void SaveSyncProfile(const SyncProfile& p) {
    if (p.writable && !CJsonFile::Save(p.path, p.doc))
        PYR_LOG_ERROR("light sync: %s could not be written; the devices' ticks are not stored", p.path.c_str());
}

bool SavedFlag(const Json::Value& doc, int row) {
    return JsonBool(JsonAt(JsonArray(JsonObject(doc, "SynchroLight"), "deviceinfo"), static_cast<Json::ArrayIndex>(row)),
                    "SynchroFlags");
}
void StoreFlag(Json::Value& doc, int row, bool flag) {
    Json::Value& section = doc["SynchroLight"];
    if (!section.isObject()) section = Json::Value(Json::objectValue);
    Json::Value& rows = section["deviceinfo"];
    if (!rows.isArray()) rows = Json::Value(Json::arrayValue);
    Json::Value& entry = rows[static_cast<Json::ArrayIndex>(row)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    entry["SynchroFlags"] = flag;
}

CContainerUI* RowList(CPaintManagerUI& pm) {
    auto* list = static_cast<CContainerUI*>(pm.FindControl(kRowList));
    return list && list->GetInterface(DUI_CTR_CONTAINER) ? list : nullptr;
}
CDeviceOptionUI* RowAt(CContainerUI* list, int i) {
    return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
}
int SelectedShownRows(CContainerUI* list) {
    int n = 0;
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (CDeviceOptionUI* row = RowAt(list, i); row && row->IsShown() && row->IsSynchroSelected()) ++n;
    return n;
}
void SetButtonLook(CPaintManagerUI& pm, bool hot) {
    auto* button = static_cast<CButtonUI*>(pm.FindControl(kSyncButtonName));
    if (!button || !button->GetInterface(DUI_CTR_BUTTON)) return;
    button->SetNormalImage(hot ? button->GetHotImage() : button->GetDisabledImage());
}

// The seven single-byte writes of a wireless mouse's light at its game-mode slot, as one unit of the
// mouse's queue after its link test; byte 4 (direction) is the device's own. A slot outside 0 to 9 names no
// record, so nothing is queued. Latest wins: a later apply replaces one that has not started.
void QueueWirelessLight(CKorvaneUSBDevice& device, int activeGameModeIndex, BYTE mode, BYTE brightness, BYTE speedLevel,
                        BYTE multi, BYTE red, BYTE green, BYTE blue) {
    if (activeGameModeIndex < 0 || activeGameModeIndex > 9) return;
    const DWORD base = static_cast<DWORD>(activeGameModeIndex) * 128;
    const std::array<BYTE, 7> values = {mode, brightness, static_cast<BYTE>(2 - std::min<BYTE>(speedLevel, 2)), multi,
                                        red, green, blue};
    CDeviceCommandChannel* channel = &device.CommandChannel();
    CDeviceQueue& queue = device.Queue();
    queue.Enqueue(DeviceWork{"light sync",
                             [channel, base, values] {
                                 if (channel->QueryWirelessLink() != 1) return kResultNotSent;
                                 constexpr DWORD kOffsets[7] = {1, 2, 3, 5, 6, 7, 8};
                                 int result = kResultNotSent;
                                 for (std::size_t i = 0; i < values.size(); ++i)
                                     result = channel->WriteSettings(&values[i], 1, base + kOffsets[i]);
                                 return result;
                             },
                             [&queue](const DeviceWorkResult& r) {
                                 if (r.commands > 1 && !r.Reached())
                                     PYR_LOG_ERROR("%s: the device did not take the light sync: %s", queue.Name().c_str(),
                                                   DeviceFailureText(r));
                             }});
}

}  // namespace

// The rows' ticks to the devices. The stored choice stays: a reload or a list change that takes ticks away
// (a row not shown yet, a device that cannot take part) must not rewrite it; only the person's OK does.
void CMainWnd::ApplyLightSync() { ApplyLightSyncToDevices(); }

void CMainWnd::ApplyLightSyncToDevices() {
    CContainerUI* list = RowList(m_pm);
    CDeviceCommandChannel* own[kOwnRows][2] = {{&mouseChannel, &secondMouseChannel}, {&keyboardChannel, nullptr},
                                               {&mousePadChannel, nullptr}, {&headsetChannel, nullptr},
                                               {&hubChannel, nullptr}};
    const SyncLightSettings sync = HostSettings().syncLight;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CDeviceOptionUI* row = RowAt(list, i);
        if (!row) continue;
        const bool flag = row->IsSynchroSelected();
        if (i < kOwnRows) {
            for (CDeviceCommandChannel* ch : own[i])
                if (ch) ch->lightSync = flag ? 1 : 0;
        } else if (CKorvaneUSBDevice* device = row->GetDevice()) {
            CDeviceCommandChannel& ch = device->CommandChannel();
            const bool mouseRow = i < kDeviceOptionCount && kDeviceOptionTable[static_cast<std::size_t>(i)].kind == 2;
            const bool wirelessOpen = ch.IsOpen() && ch.wireless.load();
            if (flag) {
                ch.lightSync = 1;
                if (device->IsFilterDriverMode() && ch.IsOpen()) {
                    device->SetLightMode(sync.mode < kEffects ? kFilterDriverMode[sync.mode] : 0);
                    ch.lightSync = 0;  // the mouse plays the mode by itself
                } else if (wirelessOpen && mouseRow && sync.mode < kEffects) {
                    QueueWirelessLight(*device, gameModeState.activeIndex, kWirelessMode[sync.mode], sync.brightness, sync.speed, sync.multiColor,
                                       sync.red, sync.green, sync.blue);
                }
            } else {
                ch.lightSync = 0;
                // Only a mouse has this record: the sync branch writes mice alone, so does the restore.
                if (wirelessOpen && mouseRow && device->GetHidInterface().pid != kKeepsItsLightPid) {
                    const DeviceLightState s = device->GetLightState();
                    QueueWirelessLight(*device, gameModeState.activeIndex, s.mode, s.brightness, s.speed, s.multiColor, s.red, s.green, s.blue);
                }
            }
        }
    }
    LightEngine().NotifyChanged();
}

// Each row's tick into the shown game's "SynchroLight" section.
void CMainWnd::StoreLightSyncFlags() {
    const auto held = HoldProfileFiles();
    SyncProfile profile = LoadSyncProfile(PageProfilePath());
    CContainerUI* list = RowList(m_pm);
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (CDeviceOptionUI* row = RowAt(list, i)) StoreFlag(profile.doc, i, row->IsSynchroSelected());
    SaveSyncProfile(profile);
}

int CMainWnd::LoadLightSync(bool quiet) {
    const std::string path = PageProfilePath();
    const Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
    if (doc.isNull()) {
        // A game without its file yet (a fresh game, the reload before the defaults are copied) has nothing
        // to tell the user; a file that is there and does not load is worth a word.
        std::error_code ec;
        if (!quiet && !path.empty() && std::filesystem::exists(path, ec)) ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
        else PYR_LOG_INFO("light sync: no profile at '%s'", path.c_str());
        return 0;
    }
    const Json::Value& info = JsonObject(JsonObject(doc, "SynchroLight"), "LightInfo");
    SyncLightSettings s = HostSettings().syncLight;  // the direction is the thread's own
    s.mode = static_cast<std::uint8_t>(JsonInt(info, "SelectItem"));
    s.brightness = static_cast<std::uint8_t>(JsonInt(info, "Light"));
    s.speed = static_cast<std::uint8_t>(JsonInt(info, "Speed"));
    s.multiColor = JsonBool(info, "MultiColor") ? 1 : 0;
    s.red = static_cast<std::uint8_t>(JsonInt(info, "Red"));
    s.green = static_cast<std::uint8_t>(JsonInt(info, "Green"));
    s.blue = static_cast<std::uint8_t>(JsonInt(info, "Blue"));
    StoreSyncRecord(HostSettings().syncLight, s);

    mouseChannel.lightSync = secondMouseChannel.lightSync = SavedFlag(doc, 0) ? 1 : 0;
    keyboardChannel.lightSync = SavedFlag(doc, 1) ? 1 : 0;
    mousePadChannel.lightSync = SavedFlag(doc, 2) ? 1 : 0;
    headsetChannel.lightSync = SavedFlag(doc, 3) ? 1 : 0;
    hubChannel.lightSync = SavedFlag(doc, 4) ? 1 : 0;

    CContainerUI* list = RowList(m_pm);
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (CDeviceOptionUI* row = RowAt(list, i)) row->SetSynchroSelected(SavedFlag(doc, i));
    // Synchronisation needs two devices.
    const bool together = SelectedShownRows(list) >= 2;
    if (!together)
        for (int i = 0; list && i < list->GetCount(); ++i)
            if (CDeviceOptionUI* row = RowAt(list, i)) row->SetSynchroSelected(false);
    SetButtonLook(m_pm, together);
    ApplyLightSync();
    return 1;
}

// The window closes: every selector is hidden again; a confirmed choice with two or more devices is saved
// and applied, one device discards it. A close that comes while one is handled (a message box runs its own
// loop) is ignored.
void CMainWnd::OnLightSyncClosed(WPARAM choice, LPARAM) {
    if (lightSyncClosing) return;
    lightSyncClosing = true;
    lightSyncState = kLightSyncClosed;
    CContainerUI* list = RowList(m_pm);
    // Only a discard reads the ticks saved at opening; a confirm's first device write waits for no file.
    const SyncProfile saved =
        choice != 1 || SelectedShownRows(list) < 2 ? LoadSyncProfile(PageProfilePath()) : SyncProfile{};
    if (choice == 1) {
        const int selected = SelectedShownRows(list);
        if (selected < 2) {
            if (ShowMessageBox(m_hWnd, nullptr, "message_text_20", dpi, true, 1) != 1) {
                lightSyncClosing = false;
                return;  // the window stays open
            }
            if (selected == 1) choice = 0;
            else SetButtonLook(m_pm, false);
        } else {
            SetButtonLook(m_pm, true);
        }
    }
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CDeviceOptionUI* row = RowAt(list, i);
        if (!row) continue;
        if (choice != 1) row->SetSynchroSelected(SavedFlag(saved.doc, i));
        row->SetSynchroVisible(false);
    }
    if (lightSyncWindow) {
        if (choice == 1) {
            // The devices' writes go first; storing the effect does not change what they are sent.
            ApplyLightSyncToDevices();
            lightSyncWindow->SaveLightInfo();
            StoreLightSyncFlags();
        }
        CloseLightSyncWindow();
    }
    if (choice == 1) LoadLightSync();
    lightSyncClosing = false;
}

// "tongbu_btn": the selectors appear over the device list with the rows' current ticks saved, and the
// window opens beside them once.
int CMainWnd::OpenLightSyncWnd(int state) {
    if (state == kLightSyncOpen) return 0;
    if (state == kLightSyncClosed) lightSyncState = kLightSyncOpen;
    SyncProfile profile = LoadSyncProfile(PageProfilePath());
    CContainerUI* list = RowList(m_pm);
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CDeviceOptionUI* row = RowAt(list, i);
        if (!row || !row->IsShown()) continue;
        if (i == 12 || i == 24) {
            row->SetSynchroVisible(light24G != 0);
        } else if (i == 20 || i == 22 || i == 23) {
            row->SetSynchroVisible(false);
        } else {
            row->SetSynchroVisible(true);
            StoreFlag(profile.doc, i, row->IsSynchroSelected());
        }
    }
    SaveSyncProfile(profile);
    if (!lightSyncWindow) {
        const int hardwareRow = FindHardwareFlagRow();
        const int restriction = hardwareRow == 6 || hardwareRow == 19 ? 1 : 0;
        OpenLightSyncWindow(profile.doc, profile.path, restriction);
    }
    return 0;
}

// Modeless, beside the device list (its offset scaled by the window's DPI), above the main window.
void CMainWnd::OpenLightSyncWindow(const Json::Value& profile, const std::string& path, int restriction) {
    auto* window = new CSynchroLightWnd();
    if (!window->Create(m_hWnd, _T("透明窗口演示"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) {
        delete window;
        return;
    }
    lightSyncWindow = window;
    window->SetData(profile, path, dpi, m_hWnd);
    window->SetEffectRestriction(restriction);
    RECT main{}, own{};
    ::GetWindowRect(m_hWnd, &main);
    ::GetWindowRect(window->GetHWND(), &own);
    ::SetWindowPos(window->GetHWND(), nullptr, main.left + 40 * dpi / 96, main.top + 175 * dpi / 96,
                   own.right - own.left, own.bottom - own.top, SWP_HIDEWINDOW);
    window->ShowWindow(true, true);
}

void CMainWnd::CloseLightSyncWindow() {
    CSynchroLightWnd* window = std::exchange(lightSyncWindow, nullptr);
    if (!window) return;
    if (::IsWindow(window->GetHWND())) ::DestroyWindow(window->GetHWND());
    delete window;
}
