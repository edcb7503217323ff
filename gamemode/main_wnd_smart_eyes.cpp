// Razov Iriz on the main window: its button, the clock, the scenario prompts, the DPI offer of a display
// change, and the learned recommendation.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/profile_data.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "device_io/device_tables.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devset/lighting_values.h"
#include "gamemode/smart_eyes_wnd.h"
#include "pages/host_transfers.h"
#include "platform/log/log.h"
#include "platform/win/time.h"

namespace {

// The timer is re-armed after each tick, so this is the gap between the end of one tick and the
// next, not a fixed rate.
constexpr UINT kSmartEyesClockMs = 5000;
// Positions in a profile's "Device" array: the keyboard is element 0, the mouse 1 and the headset
// 3. They are not the device numbers 1 to 25 used for the statistics.
constexpr int kMouseElement = 1;
constexpr int kKeyboardElement = 0;
constexpr int kHeadsetElement = 3;

// Returns a reference into doc, so writing through it changes the profile. A "Device" that is not
// an array is replaced by an empty one, and an element not there yet is created by the access. Use
// it for writing; reads of a const profile go through JsonAt.
Json::Value& Element(Json::Value& doc, int e) {
    Json::Value& devices = doc["Device"];
    if (!devices.isArray()) devices = Json::Value(Json::arrayValue);
    return devices[static_cast<Json::ArrayIndex>(e)];
}

// The active DPI stage of the mouse element when the mouse's record holds it (0 to 4), else -1: a stage
// beyond the record would grow "StageDPIs" and land its bytes in another game's record.
int ActiveStage(const Json::Value& doc) {
    const Json::Value& stages = JsonObject(JsonAt(JsonArray(doc, "Device"), kMouseElement), "DPIStages");
    return JsonIntIn(stages, "StageActive", 0, CUsageStatistics::kStageCount - 1, -1);
}

// Sets both axes to the same DPI. k must be 0 or more: the cast would turn -1 into a huge array
// index, which is why callers test ActiveStage first.
void SetStageDpi(Json::Value& doc, int k, int dpi) {
    Json::Value& stage = Element(doc, kMouseElement)["DPIStages"]["StageDPIs"][static_cast<Json::ArrayIndex>(k)];
    stage["StageDPIX"] = dpi;
    stage["StageDPIY"] = dpi;
}

// The DPI as two little-endian 16-bit values, X then Y. For 1000 (0x03E8) the bytes are E8 03 E8
// 03.
std::vector<BYTE> DpiBytes(int dpi) {
    const BYTE lo = static_cast<BYTE>(dpi & 0xFF), hi = static_cast<BYTE>((dpi >> 8) & 0xFF);
    return {lo, hi, lo, hi};
}

// The pages' block is what their next record write sends: it takes the new DPI first, so that the
// write a page control arms does not bring the old one back.
void SetPageStageDpi(int k, int dpi) {
    // Reads the whole stage record, changes the two DPI fields and stores it back, so the stage's
    // other fields keep their values.
    DpiStageRecord r = GetDpiStage(HostSettings().mouse, k);
    r.dpiX = r.dpiY = static_cast<std::uint16_t>(dpi);
    SetDpiStage(HostSettings().mouse, k, r);
}

// Sets brightness and speed only; the light's mode and colours stay as they are.
void SetLight(DeviceLightState& light, int brightness, int speed) {
    light.brightness = static_cast<std::uint8_t>(brightness);
    light.speed = static_cast<std::uint8_t>(speed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void CMainWnd::OnSmartEyesButton() {
    CSmartEyesWnd window;
    // Without a window nothing has been changed yet, so the click simply has no effect.
    if (!window.Create(m_hWnd, _T("SmartEyesWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    RECT main{}, own{};
    ::GetWindowRect(m_hWnd, &main);
    ::GetWindowRect(window.GetHWND(), &own);
    // Puts the window's right edge 30 scaled pixels inside the main window's right edge. At 100 %
    // scaling, with main.right 1500 and a width of 800, x is 1500 - 30 - 800 = 670. The width is
    // measured because the created window decides it.
    const int x = main.right - m_pm.GetDPIObj()->Scale(30) - (own.right - own.left);
    const int y = main.top + m_pm.GetDPIObj()->Scale(60);
    ::SetWindowPos(window.GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window.SetMode(CSmartEyesWnd::kActivationMode, dpi, 0);
    // The member points at a local window, so it is set just for the modal run and cleared before
    // the window goes out of scope.
    smartEyesPrompt = &window;
    const UINT result = window.ShowModal();
    smartEyesPrompt = nullptr;
    // Any other result leaves the statistics, the clock and the game mode untouched. On acceptance
    // the choices are taken from the config file, not from the window.
    if (result == 1) {
        const Json::Value special = CJsonFile::Load(GetUserDataFolder().str() + "brenx_special_gm.config");
        if (!special.isNull()) {
            const Json::Value& info = JsonObject(special, "SmartEyesInfo");
            usageStatistics.SetActivateSmartEyes(JsonBool(info, "ActivateSmartEyes"));
            usageStatistics.SetStartSmartEyes(JsonBool(info, "StarteSmartEyes"));
            // The position in the list is the sense number. Elsewhere in this code 0 stands for
            // DPI, 2 for keys and 4 for lights.
            const Json::Value& sense = JsonArray(info, "SmartEyesSense");
            for (Json::ArrayIndex i = 0; i < sense.size(); ++i)
                usageStatistics.SetSenseFlag(static_cast<int>(i), JsonBool(sense[i], "SenseFlags"));
            // Reads back the flag set just above. The clock starts even while the special game is
            // locked; the lock holds back only the switch to it.
            if (usageStatistics.GetActivateSmartEyes()) {
                gameModeState.specialActive = 1;
                StartSmartEyesClock();
            }
            if (!IsSpecialGameModeLocked()) SelectSpecialGameMode(2, 0);
        }
    }
    // The window may already be gone when the modal run ends, so its handle is tested before it is
    // destroyed.
    if (::IsWindow(window.GetHWND())) ::DestroyWindow(window.GetHWND());
}

// ---------------------------------------------------------------------------------------------
// The clock costs nothing until the user activates Razov Iriz.
void CMainWnd::StartSmartEyesClock() {
    // Repeated activation must not restart a running countdown, and a timer needs the window to
    // exist.
    if (smartEyesClockRunning || !m_hWnd) return;
    smartEyesClockRunning = true;
    ::SetTimer(m_hWnd, TIMER_SMART_EYES_CLOCK, kSmartEyesClockMs);
}

// Each tick is a one-shot: the timer is killed on entry and set again at the end, so ticks cannot
// pile up behind slow work.
void CMainWnd::OnSmartEyesClock() {
    ::KillTimer(m_hWnd, TIMER_SMART_EYES_CLOCK);
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The tick decides from the local time and the latch whether a learning pass is due; the latch
    // is a member, so it lasts from one tick to the next.
    if (SmartEyesClockTick(usageStatistics, now.wHour, now.wMinute, smartEyesLearnLatch)) SmartEyesLearn();
    // Deactivation ends the clock here, at the next tick. Clearing the flag is what lets
    // StartSmartEyesClock start it again later.
    if (!usageStatistics.GetActivateSmartEyes()) {
        smartEyesClockRunning = false;
        return;
    }
    ::SetTimer(m_hWnd, TIMER_SMART_EYES_CLOCK, kSmartEyesClockMs);
}

// ---------------------------------------------------------------------------------------------
bool CMainWnd::RunSmartEyesPrompt(const std::string& question, const std::string& textA, const std::string& textB,
                                  const std::string& textD, std::uint16_t rowMask, std::uint16_t& ticked) {
    // Cleared before the first return, so a refused prompt also hands back an empty mask.
    ticked = 0;
    // One prompt at a time, only when the user has started the feature, and not with an empty set
    // of rows.
    if (usageStatistics.IsPromptOpen() || !usageStatistics.GetStartSmartEyes() || rowMask == 0) return false;
    // The modal run handles messages, so a display change or another scenario can arrive while the
    // question is open. This flag makes them give up. No return may be added before it is cleared
    // below.
    usageStatistics.SetPromptOpen(true);
    bool agreed = false;
    {
        // The inner scope destroys the window object before the prompt counts as closed.
        CSmartEyesWnd window;
        if (window.Create(m_hWnd, _T("SmartEyesWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) {
            window.SetMode(CSmartEyesWnd::kFunctionMode, dpi, rowMask);
            window.SetQuestionText(question);
            window.SetRowText4(textD);
            window.SetRowText1(textA);
            window.SetRowText2(textB);
            window.CenterWindow();
            smartEyesPrompt = &window;
            agreed = window.ShowModal() == 1;
            smartEyesPrompt = nullptr;
            // Rows count from 1 and bits from 0: row 1 is 0x01, row 2 is 0x02, row 4 is 0x08. The
            // ticks are read before the window is destroyed, and also after a refusal, so callers
            // must check the return value as well as the mask.
            for (int n = 1; n <= CSmartEyesWnd::kRowCount; ++n)
                if (window.IsRowTicked(n)) ticked = static_cast<std::uint16_t>(ticked | (1u << (n - 1)));
            if (::IsWindow(window.GetHWND())) ::DestroyWindow(window.GetHWND());
        }
    }
    usageStatistics.SetPromptOpen(false);
    return agreed;
}

// Path of the profile of the game the devices run, whatever game the pages show. It is empty when
// no usable name is found, and the callers then stop without saving.
std::string CMainWnd::ActiveGameModeFile() {
    const GameModeState& g = gameModeState;
    std::string uuid;
    // Bar games come first and any index past them means the special game. With five bar games,
    // index 2 takes the user data of brenx_gm_button_2 and index 5 that of brenx_gm_special.
    if (g.activeIndex < g.barGameCount) {
        for (int i = 0; i < g.barGameCount; ++i) {
            CControlUI* tile = m_pm.FindControl(("brenx_gm_button_" + std::to_string(i)).c_str());
            if (tile && i == g.activeIndex) {
                uuid = tile->GetUserData().str();
                break;
            }
        }
    } else if (CControlUI* special = m_pm.FindControl("brenx_gm_special")) {
        uuid = special->GetUserData().str();
    }
    // The uuid comes from a file the user can edit: it names a file of the user folder only as a plain token.
    if (!IsSafeFileToken(uuid)) return {};
    return GetUserDataFolder().str() + uuid + ".json";
}

// Queues a write of a few bytes into the active game's record in the mouse. offset counts from the
// start of that record.
void CMainWnd::QueueSmartEyesMouseWrite(std::vector<BYTE> bytes, DWORD offset) {
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    // Worked out now and copied into the job, so a game switch before the job runs does not send
    // the bytes to another game's record.
    const DWORD at = static_cast<DWORD>(gameModeState.activeIndex) * kMouseRecordStride + offset;
    mouseQueue.Enqueue(DeviceWork{"", [&cable, &receiver, bytes = std::move(bytes), at] {
        // The channel is chosen when the job runs, not when it is queued, because which one is
        // usable can change in between. The job refers to both channel members, so they must
        // outlive it.
        CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
        if (!channel) return kResultNotSent;
        return channel->WriteSettings(bytes.data(), static_cast<DWORD>(bytes.size()), at);
    }, {}});
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::SmartEyesScenario(int scenario, LPARAM) {
    std::uint16_t ticked = 0;
    const bool shownActive = IsShownGameModeActive();
    // The cases share one pattern: ask, load the active game's profile, change the accepted parts
    // and save. What the pages and the host settings hold is changed along with it when the shown
    // game is the active one. Case 5 offers the learned settings instead; other numbers do
    // nothing.
    switch (scenario) {
    case 0: {
        char dpiText[160];
        // The numbers in this text are separate from the ones written below, so a changed DPI or
        // report rate must be changed in both places.
        std::snprintf(dpiText, sizeof dpiText, "%s%d%s%d%s", "鼠标DPI值修改为", 1000, ",报告率修改为", 500, "Hz");
        if (!RunSmartEyesPrompt("检测到您已启动游戏客户端,是否需要设置？", "", "设备灯光同步为光谱，同时调高亮度",
                                dpiText, 0x0A, ticked))
            return;
        // Row 4 carries the DPI and report rate, row 2 the lights; the offered mask 0x0A is these
        // two bits.
        const bool dpiRow = ticked & 0x08, lightRow = ticked & 0x02;
        if (!dpiRow && !lightRow) return;
        const std::string path = ActiveGameModeFile();
        Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
        // A profile that cannot be loaded is not replaced by one holding just these few settings.
        if (doc.isNull()) return;
        if (dpiRow) {
            // With -1 the DPI is left alone in the profile, on the pages and in the mouse, but the
            // report rate is still changed.
            const int k = ActiveStage(doc);
            if (k >= 0) SetStageDpi(doc, k, 1000);
            Element(doc, kMouseElement)["ReportStages"]["StageActive"] = 2;
            // While another game is being edited, the page controls and host settings belong to
            // that game and must not take these values.
            if (shownActive) {
                HostSettings().mouse[MouseByte::kReportRate] = 2;
                if (k >= 0) {
                    SetPageStageDpi(k, 1000);
                    if (CSliderUI* s = lighting::AsSlider(m_pm.FindControl(("brenx_DPI_slider_" + std::to_string(k)).c_str()))) s->SetValue(1000);
                    if (CControlUI* e = m_pm.FindControl(("brenx_DPI_edit_" + std::to_string(k)).c_str())) e->SetText("1000");
                }
                if (COptionUI* o = lighting::AsOption(m_pm.FindControl("brenx_polling_rate_option_2"))) o->Selected(true, true);
            }
            // Sent whatever game is shown, since the record written is the active game's.
            QueueSmartEyesMouseWrite({2}, 11);
            // The stages' DPI bytes start at offset 16 and lie 9 bytes apart: stage 0 at 16, stage
            // 4 at 16 + 36 = 52.
            if (k >= 0) QueueSmartEyesMouseWrite(DpiBytes(1000), static_cast<DWORD>(16 + 9 * k));
        }
        if (lightRow) {
            Json::Value& sync = doc["SynchroLight"];
            for (Json::ArrayIndex i = 0; i < 5; ++i) sync["deviceinfo"][i]["SynchroFlags"] = true;
            sync["LightInfo"]["SelectItem"] = 3;
            sync["LightInfo"]["Light"] = 3;
            if (shownActive) {
                if (auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl("device_select_layout")))
                    for (int i = 0; i < list->GetCount(); ++i)
                        if (auto* row = dynamic_cast<CDeviceOptionUI*>(list->GetItemAt(i))) row->SetSynchroSelected(true);
                for (CDeviceCommandChannel* ch : {&mouseChannel, &secondMouseChannel, &keyboardChannel, &mousePadChannel,
                                                  &headsetChannel, &hubChannel})
                    ch->lightSync = 1;
                // The same mode and brightness as saved in the profile's "LightInfo", so that the
                // pages' state and the file agree.
                HostSettings().syncLight.mode = 3;
                HostSettings().syncLight.brightness = 3;
            }
        }
        CJsonFile::Save(path, doc);
        return;
    }
    case 1: {
        if (!RunSmartEyesPrompt("目前为夜间22点,是否需要设置？", "", "调低设备亮度，调慢灯光速度，调低设备音量", "", 0x02, ticked) ||
            !(ticked & 0x02))
            return;
        const std::string path = ActiveGameModeFile();
        Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
        if (doc.isNull()) return;
        // All five elements get a lower brightness and speed; the chosen effect and colours are
        // kept.
        for (int n : {0, 1, 2, 4, 3}) {
            Json::Value& light = Element(doc, n)["LightInfo"];
            light["Light"] = 2;
            light["Speed"] = 1;
        }
        // All three levels get the same value, so the two sides stay balanced.
        Json::Value& volume = Element(doc, kHeadsetElement)["SystemStages"];
        volume["master"] = volume["right"] = volume["left"] = 20;
        doc["SynchroLight"]["LightInfo"]["Light"] = 2;
        doc["SynchroLight"]["LightInfo"]["Speed"] = 1;
        if (shownActive) {
            HostDeviceSettings& s = HostSettings();
            s.syncLight.brightness = 2;
            s.syncLight.speed = 1;
            SetLight(s.headsetLight, 2, 1);
            // These records wrap their light state in a light member, while the headset's setting
            // is the light state itself.
            for (DeviceLightRecord* r : {&s.keyboardLight, &s.hubLight, &s.mousePadLight, &s.mouseLight}) SetLight(r->light, 2, 1);
        }
        CJsonFile::Save(path, doc);
        return;
    }
    case 2: {
        if (!RunSmartEyesPrompt("检测到您已启动多媒体播放器,是否需要设置？",
                                "鼠标K4/K5修改为：上一曲/下一曲，中键修改为：播放/暂停",
                                "设备灯光设定为全灭，不影响你的观看体验", "", 0x03, ticked))
            return;
        const bool keyRow = ticked & 0x01, lightRow = ticked & 0x02;
        if (!keyRow && !lightRow) return;
        const std::string path = ActiveGameModeFile();
        Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
        if (doc.isNull()) return;
        if (keyRow) {
            // Keys count from 0, so the prompt's K4 and K5 are entries 3 and 4 and the middle
            // button is entry 2. They become previous track, next track and play/pause, in the
            // order of the lines below.
            Json::Value& keys = Element(doc, kMouseElement)["KeyList"];
            keys[3]["Assignment"] = 0x30B600;
            keys[4]["Assignment"] = 0x30B500;
            keys[2]["Assignment"] = 0x30CD00;
        }
        if (lightRow) {
            // Each kind of device has its own effect list, so "all off" has a different number in
            // each. The host settings below repeat these values and must match them.
            const int off[5] = {13, 8, 5, 4, 5};  // elements 0 to 4
            for (int e = 0; e < 5; ++e) Element(doc, e)["LightInfo"]["SelectItem"] = off[e];
            doc["SynchroLight"]["LightInfo"]["SelectItem"] = 4;
        }
        CJsonFile::Save(path, doc);
        // The call gets the game's index and not doc, so the changed profile has to be saved
        // first.
        ApplyMouseProfile(gameModeState.activeIndex, false);
        // If the active game is shown, accepted lights are copied into the host settings. If
        // another game is shown, the active game's button is selected and the pages are reloaded.
        // Accepting just the keys while the active game is shown needs neither.
        if (shownActive && lightRow) {
            HostDeviceSettings& s = HostSettings();
            s.syncLight.mode = 4;
            s.keyboardLight.light.mode = 13;
            s.hubLight.light.mode = 5;
            s.mouseLight.light.mode = 8;
            s.mousePadLight.light.mode = 5;
            s.headsetLight.mode = 4;
        } else if (!shownActive) {
            SelectGameModeButton(gameModeState.activeIndex);
            ReloadGameModePages();
        }
        return;
    }
    case 3: {
        if (!RunSmartEyesPrompt("检测到您已启动办公软件,是否需要设置？", "将设备按键设定为默认功能", "", "", 0x01, ticked) ||
            !(ticked & 0x01))
            return;
        const std::string path = ActiveGameModeFile();
        Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
        const Json::Value factory = CJsonFile::Load(GetDefaultDataFolder().str() + "DefaultGame.json");
        // Both files must load before anything changes, so a missing factory copy cannot wipe the
        // user's keys.
        if (doc.isNull() || factory.isNull()) return;
        const Json::Value& factoryDevices = JsonArray(factory, "Device");
        // Only the key lists are replaced; the DPI, lights and other settings of both elements
        // stay.
        Element(doc, kMouseElement)["KeyList"] = JsonMember(JsonAt(factoryDevices, kMouseElement), "KeyList");
        Element(doc, kKeyboardElement)["KeyList"] = JsonMember(JsonAt(factoryDevices, kKeyboardElement), "KeyList");
        CJsonFile::Save(path, doc);
        const int shown = GetShownGameModeIndex();
        ApplyMouseProfile(shown, false);
        ApplyKeyboardProfile(shown, false);
        if (shownActive) LoadDevicePages();
        return;
    }
    case 5: {
        // Repeats the prompt's own conditions so that no recommendations are worked out for a
        // question that could not open. A locked special game could not take them either.
        if (usageStatistics.IsPromptOpen() || !usageStatistics.GetStartSmartEyes() || IsSpecialGameModeLocked()) return;
        CUsageStatistics& u = usageStatistics;
        // The DPI is learned for device number 1 alone, so it is worked out once. The results stay
        // in the statistics, where SmartEyesApply fetches them.
        for (int d = 1; d <= 25; ++d) {
            if (d == 1 && u.GetSenseFlag(0)) u.RecommendDpi();
            if (u.GetSenseFlag(4)) {
                u.RecommendLight(d);
                u.RecommendCustomLight(d);
            }
            if (u.GetSenseFlag(2)) u.RecommendKeys(d);
        }
        // Offers just the rows whose sense is on: with senses 0 and 4 the mask is 0x08 | 0x02 =
        // 0x0A. With none it stays 0 and the prompt declines by itself.
        std::uint16_t mask = 0;
        if (u.GetSenseFlag(0)) mask |= 0x08;
        if (u.GetSenseFlag(2)) mask |= 0x01;
        if (u.GetSenseFlag(4)) mask |= 0x02;
        if (!RunSmartEyesPrompt("检测到您最近的常用设置,是否需要设置到Vozir Uze配置中？", "鼠标和键盘按键常用推荐设置",
                                "灯光常用推荐设置", "鼠标DPI常用推荐设置", mask, ticked))
            return;
        const std::uint16_t accepted = static_cast<std::uint16_t>(ticked & 0x0B);
        // Runs even when the user agreed without ticking a row: it also clears the counts, so the
        // same offer does not come straight back. After a refusal the counts are kept.
        SmartEyesApply(accepted);
        if (accepted != 0) {
            SelectSpecialGameMode(2, 0);
            // OnGameModeSelect takes a control, so a local one bearing the special tile's name is
            // passed. It exists for this call alone.
            CControlUI tile;
            tile.SetName("brenx_gm_special");
            OnGameModeSelect(&tile);
        }
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// The message carries the new resolution (width in the low word, height in the high word); without it the
// primary screen's size is read.
void CMainWnd::OnDisplayChange(WPARAM, LPARAM lParam) {
    // Comes before the tests below because the window must fit the new screen even when no
    // question is asked.
    FitWindowToMonitor();
    if (usageStatistics.IsPromptOpen() || !usageStatistics.GetStartSmartEyes()) return;
    // For example, lParam 0x04380780 gives a width of 0x0780 = 1920 and a height of 0x0438 = 1080.
    const int width = static_cast<int>(lParam & 0xFFFF), height = static_cast<int>((lParam >> 16) & 0xFFFF);
    // Both sizes come from the same source: if either half is 0, both are read from the system.
    screenWidth = width > 0 && height > 0 ? width : GetSystemMetrics(SM_CXSCREEN);
    screenHeight = width > 0 && height > 0 ? height : GetSystemMetrics(SM_CYSCREEN);
    // 1920 x 1080 is 2,073,600 and counts as large, so 1600 DPI is offered; 1600 x 900 is
    // 1,440,000 and gets 800. The product is taken in 64 bits because two 16-bit sizes can
    // overflow an int.
    const bool large = static_cast<long long>(screenWidth) * screenHeight >= 2000000;
    const int offered = large ? 1600 : 800;
    char question[200];
    std::snprintf(question, sizeof question, "%s%s", large ? "侦测到最新的屏幕分辨率为2K以上" : "侦测到最新的屏幕分辨率为2K以下",
                  ",是否更新如下设置？");
    char textD[160];
    std::snprintf(textD, sizeof textD, "%s%d", "将正在使用的DPI档位值修改为", offered);
    std::uint16_t ticked = 0;
    if (!RunSmartEyesPrompt(question, "", "", textD, 0x10, ticked) || !(ticked & 0x10)) return;
    const std::string path = ActiveGameModeFile();
    Json::Value doc = path.empty() ? Json::Value() : CJsonFile::Load(path);
    if (doc.isNull()) return;
    const int k = ActiveStage(doc);
    // Without a valid active stage neither the file nor the mouse is changed.
    if (k < 0) return;
    SetStageDpi(doc, k, offered);
    CJsonFile::Save(path, doc);
    if (IsShownGameModeActive()) {
        SetPageStageDpi(k, offered);
        if (CSliderUI* s = lighting::AsSlider(m_pm.FindControl(("brenx_DPI_slider_" + std::to_string(k)).c_str()))) s->SetValue(offered);
        if (CControlUI* e = m_pm.FindControl(("brenx_DPI_edit_" + std::to_string(k)).c_str())) e->SetText(std::to_string(offered).c_str());
    }
    QueueSmartEyesMouseWrite(DpiBytes(offered), static_cast<DWORD>(16 + 9 * k));
}

// ---------------------------------------------------------------------------------------------
namespace {

// Maps device number d, at index d - 1, to its element in a profile. Numbers beyond the table get
// -1, which SmartEyesApply skips.
std::array<int, 25> ElementsOfDeviceNumbers() {
    std::array<int, 25> out{};
    for (std::size_t d = 0; d < out.size(); ++d)
        out[d] = d < kDeviceOptionTable.size() ? kDeviceOptionTable[d].profileIndex : -1;
    return out;
}

// Built-in light effects of device numbers 1 to 5: an effect at or above it selects a custom light.
constexpr int kBuiltInEffects[6] = {0, 9, 16, 10, 5, 6};
// Also the key by which an earlier recommended light is found again. With a different name the old
// entry would stay and a second one would be added.
constexpr const char* kRecommendedLightName = "recommend custom light";

int First(const std::vector<int>& v, int fallback) { return v.empty() ? fallback : v.front(); }

// With no recommended value the profile keeps the one it has.
void SetIfRecommended(Json::Value& info, const char* key, const std::vector<int>& v) {
    if (!v.empty()) info[key] = v.front();
}

}  // namespace

// The profiles are read on the learning queue's worker; what they hold is counted here.
void CMainWnd::SmartEyesLearn() {
    CUsageStatistics& u = usageStatistics;
    const bool dpiOn = u.GetSenseFlag(0), lightOn = u.GetSenseFlag(4), keysOn = u.GetSenseFlag(2);
    // A new pass waits until the previous one has left the queue, so passes do not pile up when
    // reading is slow.
    if ((!dpiOn && !lightOn && !keysOn) || !smartEyesLearnQueue.Idle()) return;
    // Filled by the job and read by its completion. Shared ownership keeps it alive until both are
    // done with it.
    auto seen = std::make_shared<LearnedObservations>();
    const std::string folder = GetUserDataFolder().str();
    const int barCount = gameModeState.barGameCount;
    smartEyesLearnQueue.Enqueue(DeviceWork{"", [seen, folder, barCount, dpiOn, lightOn, keysOn] {
        *seen = ReadLearnedObservations(folder, barCount, dpiOn, lightOn, keysOn, ElementsOfDeviceNumbers());
        return kResultAnswered;
    }, [this, seen](const DeviceWorkResult& r) {
        // A dropped job brings no observations to count.
        if (r.dropped) return;
        FeedLearnedObservations(usageStatistics, *seen);
        // Posted rather than called, so the modal prompt opens from the message loop and not
        // inside this completion.
        if (SmartEyesOfferDue(usageStatistics)) ::PostMessage(m_hWnd, UWM_SMARTEYES_SCENARIO_MSG, 5, 0);
    }});
}

void CMainWnd::SmartEyesApply(std::uint16_t mask) {
    // A part is written only when its sense is on and its bit in mask was accepted: 0x08 for DPI,
    // 0x01 for keys, 0x02 for lights.
    CUsageStatistics& u = usageStatistics;
    const bool dpiOn = u.GetSenseFlag(0), lightOn = u.GetSenseFlag(4), keysOn = u.GetSenseFlag(2);
    const std::string folder = GetUserDataFolder().str();
    const std::string profilePath = folder + "smart_eyes.json";
    const std::string lightPath = folder + "brenx_light.config";

    JsonFileState state = JsonFileState::Missing;
    // Held until the function returns, so it covers the reads, the changes and the saves together.
    const auto held = HoldProfileFiles();
    Json::Value profile = CJsonFile::Load(profilePath, state);
    if (IsUnusable(state)) {
        // Kept aside for the user, not overwritten; the learned settings start from the factory copy.
        CJsonFile::SetAside(profilePath, "cannot be read as the learned settings");
        profile = Json::Value();
    }
    // Covers both a missing profile and one just set aside.
    if (profile.isNull()) profile = CJsonFile::Load(GetDefaultDataFolder().str() + "smart_eyes.json");
    JsonFileState lightState = JsonFileState::Missing;
    Json::Value lights = CJsonFile::Load(lightPath, lightState);
    // A light list that cannot be read is left as it is: saving a rebuilt one would lose the user's lights.
    const bool lightsWritable = !IsUnusable(lightState);

    const std::array<int, 25> elementOf = ElementsOfDeviceNumbers();
    const std::vector<DpiRecommendationEntry> dpiList = dpiOn ? u.GetDpiRecommendation() : std::vector<DpiRecommendationEntry>{};
    for (int d = 1; d <= 25; ++d) {
        const int e = elementOf[static_cast<std::size_t>(d - 1)];
        if (e < 0) continue;
        Json::Value& element = Element(profile, e);
        if (d == 1 && (mask & 0x08) && dpiOn && !dpiList.empty()) {
            Json::Value& stages = element["DPIStages"];
            // The first entry of the list is the stage to make active. This "StageActive" is a
            // stage index, while the one inside each stage below is a mark set to 1.
            stages["StageActive"] = dpiList.front().stageIndex;
            for (std::size_t k = 0; k < dpiList.size() && k < 5; ++k) {
                // A stage without a counted DPI keeps its own: no stage is set to 0.
                if (dpiList[k].dpiBucket <= 0) continue;
                // Uses the entry's own stage number, not its place in the list, since the two can
                // differ.
                Json::Value& stage = stages["StageDPIs"][static_cast<Json::ArrayIndex>(dpiList[k].stageIndex)];
                stage["StageDPIX"] = stage["StageDPIY"] = dpiList[k].dpiBucket * CUsageStatistics::kDpiBucketWidth;
                stage["StageActive"] = 1;
            }
        }
        if ((mask & 0x01) && keysOn) {
            const std::vector<KeyUsageRecord> keys = u.GetKeyRecommendation(d);
            Json::Value& list = element["KeyList"];
            // Only keys the profile already lists are changed: 8 recommended keys against a list
            // of 6 change 6, and a missing list changes none.
            const std::size_t n = list.isArray() ? std::min<std::size_t>(keys.size(), list.size()) : 0;
            for (std::size_t i = 0; i < n; ++i)
                if (!keys[i].IsZero()) list[static_cast<Json::ArrayIndex>(i)]["Assignment"] = keys[i].Assignment();
        }
        // The limit of 5 also keeps d inside kBuiltInEffects, which has no entry beyond it.
        if (d <= 5 && (mask & 0x02) && lightOn) {
            const std::vector<CountVectorBlock> steps = u.GetCustomLightRecommendation(d);
            int p = -1;  // the custom light's position, when one was written
            if (!steps.empty() && lightsWritable) {
                if (!lights.isObject()) lights = Json::Value(Json::objectValue);
                Json::Value& list = lights["LightInfo"][static_cast<Json::ArrayIndex>(e)];
                if (!list.isArray()) list = Json::Value(Json::arrayValue);
                // An existing recommended light keeps its Guid, so its file is overwritten and its
                // place in the list stays. Otherwise every accepted offer would add another light.
                std::string guid;
                for (Json::ArrayIndex i = 0; i < list.size(); ++i)
                    if (JsonString(list[i], "LightName") == kRecommendedLightName) {
                        p = static_cast<int>(i);
                        guid = JsonString(list[i], "Guid");
                        break;
                    }
                if (p < 0) {
                    // The size before the append is the index the new entry will have.
                    p = static_cast<int>(list.size());
                    guid = CJsonFile::MakeTimestampId();
                    Json::Value entry;
                    entry["LightName"] = kRecommendedLightName;
                    entry["Guid"] = guid;
                    list.append(entry);
                }
                // The Guid may come from the light list on disk and becomes part of a file name,
                // so it must be a plain token. If it is not, nothing is saved and p goes back to
                // -1.
                if (IsSafeFileToken(guid)) {
                    Json::Value file;
                    file["Guid"] = guid;
                    for (std::size_t m = 0; m < steps.size() && m < 5; ++m) {
                        const CountVectorBlock& b = steps[m];
                        Json::Value step;
                        step["ActualCyle"] = 0;
                        step["Cyle"] = 0;
                        step["CyleTime"] = 0;
                        step["Time"] = 5000;
                        // A value nobody counted becomes 0 here, because a new step has no earlier
                        // value to keep.
                        step["LEDREGMode"] = First(b.modeValues, 0);
                        step["LEDBrightness"] = First(b.brightnessValues, 0);
                        step["LEDSpeed"] = First(b.speedValues, 0);
                        step["LEDDirection"] = First(b.directionValues, 0);
                        step["LEDMultiColor"] = First(b.multiColorValues, 0);
                        step["red"] = First(b.redValues, 0);
                        step["green"] = First(b.greenValues, 0);
                        step["blue"] = First(b.blueValues, 0);
                        file["LEDEffectList"].append(step);
                    }
                    // The light's own file is written first, so the saved list does not point to a
                    // file still to be written.
                    CJsonFile::Save(folder + guid + ".light", file);
                    CJsonFile::Save(lightPath, lights);
                } else {
                    p = -1;
                }
            }
            const CountVectorBlock block = u.GetLightRecommendation(d);
            Json::Value& info = element["LightInfo"];
            SetIfRecommended(info, "Blue", block.blueValues);
            SetIfRecommended(info, "Green", block.greenValues);
            SetIfRecommended(info, "Light", block.brightnessValues);
            SetIfRecommended(info, "MultiColor", block.multiColorValues);
            SetIfRecommended(info, "Direction", block.directionValues);
            SetIfRecommended(info, "Red", block.redValues);
            SetIfRecommended(info, "Speed", block.speedValues);
            if (!block.modeValues.empty()) {
                // Device number 1 has 9 built-in effects: mode 4 is stored as it is, while mode 12
                // with the custom light at position 2 is stored as 9 + 2 = 11.
                const int mode = block.modeValues.front();
                // A custom light that was not written selects nothing: the effect stays.
                if (mode < kBuiltInEffects[d]) info["SelectItem"] = mode;
                else if (p >= 0) info["SelectItem"] = kBuiltInEffects[d] + p;
            }
        }
    }
    // Must follow the last recommendation read above. Counting then starts afresh for the next
    // offer.
    u.Clear();
    CJsonFile::Save(profilePath, profile);
}
