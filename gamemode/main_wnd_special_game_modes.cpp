// The special game modes of "brenx_special_gm.config": Razov Iriz (entry 0) and the modes the mouse enters
// itself (entries 1 to 3), shown on the bar's special tile, in the mouse's key pictures and in the panel.
#include <string>

#include "app/main_wnd.h"
#include "app/main_timers.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/korvane_mouse_device.h"
#include "devices/picture_buttons.h"
#include "gamemode/game_mode_info.h"
#include "pages/host_device_settings.h"
#include "pages/page_controls.h"
#include "platform/log/log.h"

namespace {

// One set of mouse pictures: fore is drawn on the picture layout, the other four on the two key
// buttons, each in a resting and a pressed look.
struct KeyPictures {
    const char* fore;
    const char* leftNormal;
    const char* leftDown;
    const char* rightNormal;
    const char* rightDown;
};

// A kind outside 1 to 3 falls back to row 0, the plain key pictures. Leaving a special mode relies
// on this: it passes 4, which has no row, and entry 0 gets the same plain set.
const KeyPictures& KeyPicturesOf(int kind) {
    static const KeyPictures table[] = {
        {" ", "ms/key_left_normal.png", "ms/key_left_down.png", "ms/key_right_normal.png", "ms/key_right_down.png"},
        {"res='ms/mouse1.png' dest='582,0,868,480'", "ms/key_left_special_normal1.png", "ms/key_left_special_down1.png",
         "ms/key_right_special_normal1.png", "ms/key_right_special_down1.png"},
        {"res='ms/mouse2.png' dest='582,0,868,480'", "ms/key_left_special_normal2.png", "ms/key_left_special_down2.png",
         "ms/key_right_special_normal2.png", "ms/key_right_special_down2.png"},
        {"res='ms/mouse3.png' dest='582,0,868,480'", "ms/key_left_special_normal.png", "ms/key_left_special_down.png",
         "ms/key_right_special_normal.png", "ms/key_right_special_down.png"},
    };
    return kind >= 1 && kind <= 3 ? table[kind] : table[0];
}

// The cast gives null both for a control that was not found and for one that is not a button, so
// callers can pass FindControl's result straight in. The down picture also serves as the hot and
// disabled look.
void SetKeyPictures(CControlUI* key, const char* normal, const char* down) {
    auto* button = dynamic_cast<CButtonUI*>(key);
    if (!button) return;
    button->SetForeImage(normal);
    button->SetBkImage(normal);
    button->SetNormalImage(normal);
    button->SetHotImage(down);
    button->SetPushedImage(down);
    button->SetDisabledImage(down);
}

// Drops the top byte so that the caller chooses it: 0x80FF2010 becomes 0x00FF2010, which the tile
// code then turns into 0xFFFF2010 or leaves as it is for the switched-off look.
DWORD EntryColour(const GameModeInfo& info) { return info.LedColor() & 0xFFFFFF; }

}  // namespace

void CMainWnd::SetSpecialGameModeMouseImages(int kind) {
    const KeyPictures& p = KeyPicturesOf(kind);
    if (CControlUI* picture = m_pm.FindControl("ms_seting_layout_1")) picture->SetForeImage(p.fore);
    SetKeyPictures(m_pm.FindControl("brenxms_key_0"), p.leftNormal, p.leftDown);
    SetKeyPictures(m_pm.FindControl("brenxms_key_1"), p.rightNormal, p.rightDown);
}

// Actions 0 and 1 leave the special mode and go back to a bar game; action 2 shows the entry at
// index. Entry 0 changes little more than the tile, while a higher index also switches the pages,
// the profile and the devices. Other actions do nothing.
void CMainWnd::SelectSpecialGameMode(int action, int index) {
    GameModeState& g = gameModeState;
    auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl("brenx_gm_special"));
    if (action == 0 || action == 1) {
        if (!g.specialActive) return;
        g.specialActive = 0;
        // Forgets the entered mode, so that choosing the same one later counts as a first entry
        // and is sent to the devices again.
        specialModeEntered = -1;
        SetSpecialGameModeMouseImages(4);
        if (tile) {
            tile->SetSelected(0);
            tile->SetVisible(false);
        }
        const int count = g.barGameCount;
        const int stored = JsonInt(gameModeList, "GmHardwareSelectIndex");
        // The stored index may come from a longer bar. With 5 games, 0 to 4 are kept, while 5 or a
        // negative number gives 0.
        g.activeIndex = stored >= 0 && stored < count ? stored : 0;
        g.shownIndex = g.activeIndex;
        SendGameModeIndexToDevices(g.activeIndex);
        SelectGameModeButton(g.activeIndex);
        if (CControlUI* panel = m_pm.FindControl("ms_special_gm_tishi_info")) panel->SetVisible(false);
        // The pages load and save the game they show: the bar game returned to, not bar game 0.
        if (auto* shown = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", g.shownIndex).c_str()))) {
            currentProfileName = shown->GetUserData();
            activeLedColor = shown->GetLedColor();
            // With an empty bar the index fell back to 0, and 0 < 0 fails, so the game counts as
            // not known.
            g.gameModeKnown = g.shownIndex < g.barGameCount ? 1 : 0;
            ReloadGameModePages();
            // Puts entry 0 back on the tile that was hidden above. This sets specialActive again,
            // so it has to follow the clearing at the top.
            if (usageStatistics.GetActivateSmartEyes()) SelectSpecialGameMode(2, 0);
        }
        return;
    }
    if (action != 2) return;
    g.specialActive = 1;
    const Json::Value list = CJsonFile::Load(GetUserDataFolder().str() + "brenx_special_gm.config");
    const Json::Value& entries = JsonArray(list, "gamemodeinfo");
    // An index outside the list ends here, before the tile, the pictures or the file are touched.
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    const Json::Value& entry = JsonAt(entries, static_cast<Json::ArrayIndex>(index));
    const GameModeInfo info = ReadGameModeInfo(entry);
    g.specialKind = index;
    SetSpecialGameModeMouseImages(index);
    if (index == 0 || index == 3 || index == 4)
        if (CControlUI* panel = m_pm.FindControl("ms_special_gm_tishi_info")) panel->SetVisible(false);
    if (tile) {
        tile->SetGmHandImage(GamePictureImage(JsonStringOnly(entry, "GameImagePath")).c_str());
        tile->SetEnabled(true);
        tile->SetGmColor(0xFF000000u | EntryColour(info));
        tile->SetLedColor(0xFF000000u | EntryColour(info));
        tile->SetGameName(Utf8ToDuiString(info.name).c_str());
    }
    // The edit is made on a copy because list is const and is still passed on below. The file is
    // written only when the selection changes; a missing key reads as -1, which differs from every
    // valid index, so the first selection is saved.
    Json::Value stored = list;
    if (JsonInt(stored, "SpecialGmSelectIndex", -1) != index) {
        stored["SpecialGmSelectIndex"] = index;
        if (!CJsonFile::Save(GetUserDataFolder().str() + "brenx_special_gm.config", stored))
            PYR_LOG_WARNING("game modes: the special game modes could not be saved");
    }
    if (tile) {
        tile->SetUserData(info.uuid.c_str());
        tile->SetVisible(true);
        tile->NeedUpdate();
    }
    if (index != 0) {
        if (tile) tile->SetSelected(1);
        if (CControlUI* label = m_pm.FindControl("gm_name_label")) label->SetText(Utf8ToDuiString(info.name).c_str());
        for (CKorvaneUSBDevice* c : mouseList)
            if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c)) mouse->SetGameModeName(Utf8ToDuiString(info.name).c_str());
    } else if (!usageStatistics.GetStartSmartEyes() && tile) {
        // Overrides the picture, enabled state and colour given to the tile above, so this must
        // come after them. The colour goes in without the 0xFF top byte here.
        tile->SetGmHandImage("gamemode/smart_eye_off_hand.png");
        tile->SetEnabled(false);
        tile->SetSelected(0);
        tile->SetGmColor(EntryColour(info));
    }
    // Entry 0 is shown on the tile but not entered: the profile, the pages and the bar selection
    // stay with the current game.
    if (index == 0) return;
    // A re-entry (the bar rebuild after the fit) shows the mode again; the devices have it already and the
    // window was fitted once.
    const bool reentry = specialModeEntered == index;
    // Stored after the comparison; set earlier, every entry would look like a re-entry and the
    // devices would never be told.
    specialModeEntered = index;
    currentProfileName = info.uuid.c_str();
    activeLedColor = tile ? tile->GetLedColor() : (0xFF000000u | EntryColour(info));
    // No bar game is shown now, which matches the loop below that takes the selection off each bar
    // button.
    g.shownIndex = -1;
    SetSpecialGameModeIndex();
    g.gameModeKnown = 1;
    g.specialShown = 1;
    ReloadGameModePages();
    if (!reentry) ShowSpecialGameModeInfo(list, index);
    else if (CControlUI* panel = m_pm.FindControl("ms_special_gm_tishi_info")) panel->SetVisible(index == 1 || index == 2);
    for (int i = 0; i < g.barGameCount; ++i)
        if (auto* bar = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", i).c_str())))
            bar->SetSelected(0);
    if (reentry) return;
    ApplyMouseProfile(g.activeIndex, false);
    SendGameModeIndexToDevices(g.activeIndex);
}

// Builds the panel text from the live host settings and the key controls' tooltips: a DPI line, a
// light line, then the keys.
std::string CMainWnd::DescribeSpecialGameModeSettings(const Json::Value&) {
    const MouseSettingsBlock& block = HostSettings().mouse;
    const int active = block[MouseByte::kActiveStage];
    std::string dpiPart = "DPI : ";
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        const DpiStageRecord s = GetDpiStage(block, k);
        if (!s.enabled) continue;
        if (count > 0) dpiPart += "/";
        dpiPart += std::to_string(s.dpiX);
        // With 400, 800 and 1600 enabled and the second active, the line reads "DPI : 400/800",
        // the marker text, then "/1600".
        if (k == active) dpiPart += LanguageText("cover_DPI_select");
        ++count;
    }
    // The fifth stage is listed by its name instead of a DPI value. It counts too, so count
    // reaches 5 when every stage is enabled.
    if (GetDpiStage(block, 4).enabled) {
        dpiPart += "/" + LanguageText("smart_DPI");
        ++count;
    }
    if (count != 5) {
        dpiPart += LanguageText("cover_DPI_select_portion");
        std::string replaced;
        // Each underscore in the whole DPI line stands for the number of enabled stages, so with
        // three enabled "_" becomes "3". With all five the suffix is left off and nothing is
        // replaced.
        for (char c : dpiPart) replaced += c == '_' ? std::to_string(count) : std::string(1, c);
        dpiPart = replaced;
    }
    std::string text = dpiPart + "\n" + LanguageText("Light_Set");
    const int mode = HostSettings().mouseLight.light.mode;
    const auto& custom = hostMouseLightNames;
    const auto& builtIn = hostLightNames.mouseDefault;
    // Names outside their lists are left out rather than read past the end.
    if (mode > 8) {
        // Modes from 9 up index the custom names, so mode 9 is custom[0]. These are added as they
        // are, while built-in names are keys that go through LanguageText.
        if (mode - 9 < static_cast<int>(custom.size())) text += custom[static_cast<std::size_t>(mode - 9)].str();
    } else if (mode >= 0 && mode < static_cast<int>(builtIn.size())) {
        text += LanguageText(builtIn[static_cast<std::size_t>(mode)].str().c_str());
    }
    text += "\n";
    for (int k = 0; k <= 21; ++k) {
        CControlUI* key = m_pm.FindControl(pages::Indexed("brenxms_key_", k).c_str());
        if (!key) continue;
        const std::string tip = key->GetToolTip().str();
        const std::size_t end = tip.find('\n');
        // Takes the tooltip's first line with its line break: "Left\nClick" adds "Left\n". A
        // tooltip without a break is added whole.
        text += end == std::string::npos ? tip : tip.substr(0, end + 1);
    }
    return text;
}

// Indexes 1 and 2 have a cover text, and any other index hides the panel. The fit timer is started
// either way.
void CMainWnd::ShowSpecialGameModeInfo(const Json::Value& list, int index) {
    CControlUI* panel = m_pm.FindControl("ms_special_gm_tishi_info");
    if (CControlUI* title = m_pm.FindControl("SetinfoTitle")) title->SetText(LanguageText("cover_info").c_str());
    const char* cover = index == 1 ? "red_cover" : index == 2 ? "green_cover" : nullptr;
    if (!cover) {
        if (panel) panel->SetVisible(false);
    } else {
        if (panel) panel->SetVisible(true);
        // The second text's key is derived from the first, so "red_cover" needs a matching
        // "red_cover_weight" in the language texts.
        const std::string weight = std::string(cover) + "_weight";
        const std::string text = LanguageText(cover) + "\n" + LanguageText(weight.c_str()) + "\n" +
                                 DescribeSpecialGameModeSettings(list);
        if (CControlUI* body = m_pm.FindControl("SetinfoText")) body->SetText(text.c_str());
    }
    ::SetTimer(m_hWnd, TIMER_FIT_WINDOW, specialFitDelayMs);
}
