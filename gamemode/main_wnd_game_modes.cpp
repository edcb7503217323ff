// The main window's game-mode state: the bar build reads the game-mode lists into it, the selection
// names the profiles the pages and the device controls use, and the device list and the messages call
// the switching operations here. The tiles, the editor, the watcher and the special modes are the
// game-mode bar's own work and live in the files beside this one.
#include <algorithm>
#include <vector>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_buttons.h"
#include "pages/page_controls.h"
#include "gamemode/game_mode_info.h"
#include "platform/log/log.h"
#include "webcam/korvane_webcam_device.h"

namespace {

CDuiString ProfileNameOf(const Json::Value& game) { return CDuiString(ReadGameModeInfo(game).uuid.c_str()); }

// "GmHardwareSelectIndex" of a list, 0 when it names no entry below count.
int SelectIndexOf(const Json::Value& list, int count) {
    const int index = JsonInt(list, "GmHardwareSelectIndex");
    return index >= 0 && index < count ? index : 0;
}

// Stores the selection in a list file that was read: the file is read again and only the index replaced,
// so that a save of the list made elsewhere meanwhile (the device settings window) is kept. A missing or
// unreadable list is never replaced by one holding only the index.
void SaveSelectIndex(Json::Value& list, const std::string& path, int index) {
    if (!list.isObject()) return;
    const char* key = "GmHardwareSelectIndex";
    list[key] = index;
    Json::Value stored = CJsonFile::Load(path);
    if (!stored.isObject()) return;
    if (const Json::Value& v = JsonMember(stored, key); v.isInt() && JsonAsInt(v) == index) return;  // unchanged
    stored[key] = index;
    if (!CJsonFile::Save(path, stored)) PYR_LOG_WARNING("game modes: %s could not be saved", path.c_str());
}

constexpr int kTileWidth = 222;  // at 96 DPI
constexpr int kTileHeight = 322;
constexpr int kTileSpacing = 13;
constexpr int kBarTiles = 7;
constexpr int kLibraryPageWidth = 1397;
constexpr int kLibraryPageHeight = 650;
constexpr DWORD kBarTileColor = 0xFF0099FF;

// Mice whose game-mode switch also rewrites the game's light record.
bool IsLightRecordMouse(USHORT pid) {
    for (USHORT p : {0x1270, 0x1275, 0x1310, 0x1288, 0x1289, 0x1253, 0x1254})
        if (pid == p) return true;
    return false;
}

std::string Joined(const char* prefix, int n) { return std::string(prefix) + "_" + std::to_string(n); }

// A tile of the bar or of a page, at its fixed size at 96 DPI.
// With the manager first: the style is looked up there, and the picture checked through its image cache
// (a tile without one would decode the file for every tile of every build).
CWPButton* NewTile(CPaintManagerUI& pm, int type) {
    auto* tile = new CWPButton();
    tile->SetManager(&pm, nullptr, false);
    tile->SetFixedWidth(kTileWidth);
    tile->SetFixedHeight(kTileHeight);
    tile->SetAttribute("style", "gm_btn_style");
    UINT textStyle = tile->GetTextStyle();
    textStyle &= ~static_cast<UINT>(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE);
    tile->SetTextStyle(textStyle | DT_WORDBREAK | DT_END_ELLIPSIS);
    tile->SetTileType(type);
    if (type == CWPButton::kTileNone) {
        tile->SetEnabled(false);
        tile->SetVisible(false);
    }
    return tile;
}

CWPButton* NewGameTile(CPaintManagerUI& pm, const std::string& name, const Json::Value& game) {
    const GameModeInfo info = ReadGameModeInfo(game);
    CWPButton* tile = NewTile(pm, CWPButton::kTileGame);
    tile->SetName(name.c_str());
    tile->SetGmHandImage(GamePictureImage(JsonStringOnly(game, "GameImagePath")).c_str());
    tile->SetGameName(Utf8ToDuiString(info.name).c_str());
    tile->SetUserData(info.uuid.c_str());
    tile->SetLedColor(info.LedColor());
    return tile;
}

// The page selector is centred by its left inset; options wider than the window start at its edge.
void InsetPageSelector(CPaintManagerUI& pm, CContainerUI* selector, int pages) {
    if (!selector) return;
    selector->RemoveAll();
    const int width = pm.GetDPIObj()->ScaleBack(pm.GetClientSize().cx);
    const int left = std::max(0, (width - (16 * pages + 10 * (pages - 1))) / 2);
    RECT inset = selector->GetInset();
    inset.left = left;
    selector->SetInset(inset);
    selector->SetChildAlign(2);
    selector->SetChildVAlign(4);
}

struct PagesSpec {
    const char* option;       // page options "%s_%d"
    const char* group;
    const char* tab;          // the tab layout the options switch
    const char* layout;       // page and row layouts
    const char* tilePrefix;   // game tiles, with the list index
    const char* addName;      // the add tile of the last page, or nullptr
    bool scaledSpacing;
};

// Pages of 2 x 6 tiles: count games from list entry first; the last page ends with the add tile.
void BuildTilePages(CPaintManagerUI& pm, const PagesSpec& spec, CContainerUI* selector, CContainerUI* tab,
                    const Json::Value& games, int first, int count, int pageWidth, int pageHeight) {
    const int pages = count / 12 + 1;
    const int full = count / 12 * 12;
    const int rest = count % 12;
    const int firstRow = rest >= 6 ? 6 : rest;
    const int secondRow = rest >= 6 ? rest - 6 : 0;
    // Six tiles rounded to whole pixels each can be wider at 72 and 144 DPI than the row scaled whole: the
    // row takes what they need.
    const CDPI& dpi = *pm.GetDPIObj();
    const int needed = 6 * dpi.Scale(kTileWidth) + 5 * dpi.Scale(kTileSpacing);
    int rowWidth = pageWidth;
    while (dpi.Scale(rowWidth) < needed) ++rowWidth;
    for (int p = 0; p < pages; ++p) {
        if (selector) {
            auto* option = new CCheckBoxUI();
            // The style is looked up in the manager: without it the option took no size and filled the selector.
            option->SetManager(&pm, nullptr, false);
            option->SetName(Joined(spec.option, p).c_str());
            option->SetGroup(spec.group);
            option->BindTabLayoutName(spec.tab);
            option->BindTabIndex(p);
            option->SetAttribute("style", "treenode_checkbox_style");
            selector->Add(option);
            option->SetUserData(option->GetName());
        }
        if (!tab) continue;
        auto* page = new CVerticalLayoutUI();
        page->SetName(Joined(spec.layout, p).c_str());
        page->SetFixedHeight(pageHeight);
        page->SetFixedWidth(pageWidth);
        page->SetChildPadding(3);
        tab->Add(page);
        for (int r = 0; r < 2; ++r) {
            auto* row = new CHorizontalLayoutUI();
            row->SetName((Joined(spec.layout, p) + "_" + std::to_string(r)).c_str());
            row->SetFixedHeight(kTileHeight);
            row->SetFixedWidth(rowWidth);
            row->SetChildPadding(kTileSpacing);
            page->Add(row);
            for (int k = 0; k < 6; ++k) {
                const int position = p * 12 + r * 6 + k;
                CWPButton* tile = nullptr;
                const bool lastPage = p == pages - 1;
                const int games_ = r == 0 ? firstRow : secondRow;
                if (position < full || (lastPage && k < games_)) {
                    const int index = first + position;
                    tile = NewGameTile(pm, spec.tilePrefix + std::to_string(index),
                                       JsonAt(games, static_cast<Json::ArrayIndex>(index)));
                    tile->SetGmColor(0);
                } else if (lastPage && k == games_ && (r == 0 ? firstRow < 6 : firstRow == 6)) {
                    tile = NewTile(pm, CWPButton::kTileAdd);
                    if (spec.addName) tile->SetName(spec.addName);
                } else {
                    tile = NewTile(pm, CWPButton::kTileNone);
                }
                row->Add(tile);
            }
        }
    }
}

void SelectFirstPage(CPaintManagerUI& pm, const char* option, CContainerUI* tab) {
    if (auto* first = dynamic_cast<COptionUI*>(pm.FindControl(Joined(option, 0).c_str()))) {
        first->Selected(false, true);
        first->Selected(true, true);
    }
    if (auto* t = dynamic_cast<CTabLayoutUI*>(tab)) t->SelectItem(0);
}

}  // namespace

CDuiString CMainWnd::DeviceProfileName(const CKorvaneUSBDevice& control) const {
    if (control.IsFilterDriverMode()) return hardwareProfileName;
    if (gameModeState.UsesFirstBarProfile(control.IsOnboardProfileMode() != 0)) return firstBarProfileName;
    return currentProfileName;
}

// A control whose channel is closed only takes the name: its open loads the profile anyway, and a load
// of every listed control's file on each change would cost tens of milliseconds for nothing shown.
void CMainWnd::ReloadDeviceControls(bool refreshFilterMice) {
    for (auto* list : {&keyboardList, &mouseList, &mousePadList, &webcamList})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c) continue;
            c->SetProfileName(DeviceProfileName(*c));
            c->SetDefaultColor(activeLedColor);
            if (!c->CommandChannel().IsOpen()) continue;
            c->LoadUserConfig();
            if (refreshFilterMice || !c->IsFilterDriverMode()) c->RefreshSettingsPage();
        }
}

void CMainWnd::BroadcastGameProfile() { ReloadDeviceControls(true); }

void CMainWnd::BuildGameModeBar() {
    GameModeState& g = gameModeState;
    gameModeListPath = GetUserDataFolder().str() + "brenx_gm.config";
    gameModeList = CJsonFile::Load(gameModeListPath);
    // A bar game's index is its place in the list, and the bar holds five: a list that breaks either
    // rule is put in order and kept so.
    if (PutGameModeListInOrder(gameModeList) && !CJsonFile::Save(gameModeListPath, gameModeList))
        PYR_LOG_WARNING("game modes: %s could not be saved", gameModeListPath.c_str());
    g.barGameCount = CountBarGames(gameModeList);
    g.activeIndex = SelectIndexOf(gameModeList, g.barGameCount);
    BuildGameModeTiles();
    BuildHardwareGameModeBar();
    SelectGameModeButton(g.activeIndex);
    ReloadGameModePages();
    if (g.specialActive) {
        const Json::Value special = CJsonFile::Load(GetUserDataFolder().str() + "brenx_special_gm.config");
        int index = bootstrapped ? JsonInt(special, "SpecialGmSelectIndex") : 0;
        const int entries = static_cast<int>(JsonArray(special, "gamemodeinfo").size());
        if (index < 0 || index > 3 || index >= std::max(entries, 1)) index = 0;
        g.specialKind = index;
        SelectSpecialGameMode(2, index);
    }
    // Bar game 0 into the host mouse's and keyboard's profile 0, on their queues; no user asked for it, so
    // what cannot be written is logged rather than asked about. After the special mode's re-entry: profile 0
    // names the game that runs.
    ApplyHostProfile(false, 0, false, true);
    ApplyHostProfile(true, 0, false, true);
    m_pm.NeedUpdate();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    RecheckForegroundProgram();  // the linked programs may have changed under the program in front
}

void CMainWnd::BuildHardwareGameModeBar() {
    GameModeState& g = gameModeState;
    hardwareGameModeListPath = GetUserDataFolder().str() + "brenx_gm_7604.config";
    hardwareGameModeList = CJsonFile::Load(hardwareGameModeListPath);
    const int count = static_cast<int>(JsonArray(hardwareGameModeList, "gamemodeinfo").size());
    g.hardwareSelectedIndex = SelectIndexOf(hardwareGameModeList, count);
    hardwareShownIndex = g.hardwareSelectedIndex;
    BuildHardwareGameModeTiles();
    SelectHardwareGameModeButton(g.hardwareSelectedIndex);
}

// Which bar game is active, by activeIndex (the argument only travels to the device controls): its
// profile name, colour and name, and the index stored back into the list.
void CMainWnd::SelectGameModeButton(int index) {
    GameModeState& g = gameModeState;
    const Json::Value& games = JsonArray(gameModeList, "gamemodeinfo");
    CDuiString gameName;
    for (int i = 0; i < g.barGameCount; ++i) {
        const Json::Value& game = JsonAt(games, static_cast<Json::ArrayIndex>(i));
        if (i == 0) {
            firstBarProfileName = ProfileNameOf(game);
            currentProfileName = firstBarProfileName;
        }
        if (i != g.activeIndex) continue;
        const GameModeInfo info = ReadGameModeInfo(game);
        gameName = Utf8ToDuiString(info.name).c_str();
        currentProfileName = info.uuid.c_str();
        activeLedColor = info.LedColor();
        LightEngine().FrameMoved(LightThreadKind::Mouse);  // the mouse's game LED shows the colour now
        g.shownIndex = i;
        g.specialShown = 0;
        SaveSelectIndex(gameModeList, gameModeListPath, g.activeIndex);
    }
    if (g.activeIndex >= g.barGameCount && g.activeIndex >= 5 && g.activeIndex <= 9) {
        // The special tile's profile; while there is no tile the pages load and save no file rather than
        // another game's.
        currentProfileName = SpecialTileProfileName();
        if (auto* special = dynamic_cast<CWPButton*>(m_pm.FindControl("brenx_gm_special"))) {
            gameName = special->GetGameName();
            activeLedColor = special->GetLedColor();
            LightEngine().FrameMoved(LightThreadKind::Mouse);
        }
        g.shownIndex = -1;
        g.specialShown = 1;
    }
    if (CControlUI* label = m_pm.FindControl("gm_name_label"); label && !gameName.IsEmpty()) label->SetText(gameName);
    ShowGameModeTileSelection();
    for (auto* list : {&keyboardList, &mouseList, &mousePadList, &webcamList})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c) continue;
            c->SetGameModeSlot(c->IsOnboardProfileMode() ? index : 0);
            if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c); mouse && list == &mouseList)
                mouse->SetGameModeName(gameName);
        }
}

void CMainWnd::SelectHardwareGameModeButton(int) {
    GameModeState& g = gameModeState;
    const Json::Value& games = JsonArray(hardwareGameModeList, "gamemodeinfo");
    for (int i = 0; i < static_cast<int>(games.size()); ++i) {
        auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_7604_button_", i).c_str()));
        if (!tile) continue;
        if (i != g.hardwareSelectedIndex) {
            tile->SetSelected(0);
            continue;
        }
        tile->SetSelected(1);
        if (CControlUI* label = m_pm.FindControl("gm_name_label")) label->SetText(tile->GetGameName());
        hardwareProfileName = tile->GetUserData();
        SaveSelectIndex(hardwareGameModeList, hardwareGameModeListPath, i);
    }
}

// The bar (a spacer, seven tiles, a spacer), the library pages, and the program paths the foreground
// watcher matches.
void CMainWnd::BuildGameModeTiles() {
    const GameModeState& g = gameModeState;
    const Json::Value& games = JsonArray(gameModeList, "gamemodeinfo");
    const int total = static_cast<int>(games.size());
    const int library = std::max(0, total - g.barGameCount);
    auto* selector = dynamic_cast<CContainerUI*>(m_pm.FindControl("brenx_gm_page_bar"));
    auto* libraryTab = dynamic_cast<CContainerUI*>(m_pm.FindControl("brenx_gm_bar"));
    auto* bar = dynamic_cast<CContainerUI*>(m_pm.FindControl("brenx_Hardware_gm_bar"));
    InsetPageSelector(m_pm, selector, library / 12 + 1);
    if (libraryTab) libraryTab->RemoveAll();
    appPathList = GameAppPathList{};
    if (bar) {
        bar->RemoveAll();
        bar->SetChildPadding(kTileSpacing);
        bar->Add(new CControlUI());
        for (int j = 0; j < kBarTiles; ++j) {
            CWPButton* tile = nullptr;
            if (j < g.barGameCount) {
                const Json::Value& game = JsonAt(games, static_cast<Json::ArrayIndex>(j));
                tile = NewGameTile(m_pm, pages::Indexed("brenx_gm_button_", j), game);
                if (const std::string path = ReadGameModeInfo(game).appPath; !path.empty()) {
                    appPathList.appPathGameIndex[static_cast<int>(appPathList.appPaths.size())] = j;
                    appPathList.appPaths.push_back(path);
                }
            } else if (j == g.barGameCount) {
                tile = NewTile(m_pm, CWPButton::kTileSpecial);
                tile->SetName("brenx_gm_special");
                tile->SetGmHandImage("gamemode/smart_eye_off_hand.png");
                tile->SetText("特殊GM测试");
                tile->SetGmColor(kBarTileColor);
                tile->SetVisible(false);
            } else if (j == g.barGameCount + 1) {
                tile = NewTile(m_pm, CWPButton::kTileAdd);
                tile->SetName("brenx_gm_hard_add");
                tile->SetVisible(false);
            } else {
                tile = NewTile(m_pm, CWPButton::kTileNone);
            }
            if (tile->GetTileType() == CWPButton::kTileGame) tile->SetGmColor(kBarTileColor);
            bar->Add(tile);
        }
        bar->Add(new CControlUI());
    }
    const PagesSpec spec{"brenx_gm_page_option", "brenx_gm_page_tabbar", "brenx_gm_bar", "brenx_gm_page_layout",
                         "brenx_gm_button_", nullptr, true};
    BuildTilePages(m_pm, spec, selector, libraryTab, games, g.barGameCount, library, kLibraryPageWidth, kLibraryPageHeight);
    SelectFirstPage(m_pm, spec.option, libraryTab);
    // Without a device that takes software game modes only the first bar game stands on the bar.
    const bool softwareDevice = HasSoftwareGmDevice();
    for (int j = 0; j < g.barGameCount; ++j)
        if (auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", j).c_str()))) {
            if (softwareDevice) continue;
            tile->SetHighlight(0);
            if (j >= 1) tile->SetVisible(false);
        }
    if (CControlUI* add = m_pm.FindControl("brenx_gm_hard_add")) add->SetVisible(softwareDevice && g.barGameCount < 5);
}

void CMainWnd::BuildHardwareGameModeTiles() {
    const Json::Value& games = JsonArray(hardwareGameModeList, "gamemodeinfo");
    auto* selector = dynamic_cast<CContainerUI*>(m_pm.FindControl("brenx_gm_7604_page_bar"));
    auto* tab = dynamic_cast<CContainerUI*>(m_pm.FindControl("brenx_7604_gm_bar"));
    const int count = static_cast<int>(games.size());
    InsetPageSelector(m_pm, selector, count / 12 + 1);
    if (tab) tab->RemoveAll();
    const CDPI& dpi = *m_pm.GetDPIObj();
    const int height = tab ? dpi.ScaleBack(tab->GetFixedHeight()) : 0;
    // The pages fill the window inside the margins of their view, as the library's do.
    auto* view = dynamic_cast<CContainerUI*>(m_pm.FindControl("gm_7604_library"));
    const RECT inset = view ? view->GetInset() : RECT{};
    const int width = dpi.ScaleBack(m_pm.GetClientSize().cx - inset.left - inset.right);
    const PagesSpec spec{"brenx_7604_gm_page_option", "brenx_7604_gm_page_tabbar", "brenx_7604_gm_bar",
                         "brenx_7604_gm_page_layout", "brenx_gm_7604_button_", "brenx_gm_7604_add", false};
    BuildTilePages(m_pm, spec, selector, tab, games, 0, count, width, height);
    SelectFirstPage(m_pm, spec.option, tab);
}

void CMainWnd::ShowGameModeTileSelection() {
    const GameModeState& g = gameModeState;
    for (int i = 0; i < g.barGameCount; ++i)
        if (auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", i).c_str())))
            tile->SetSelected(i == g.activeIndex ? 1 : 0);
    if (auto* special = dynamic_cast<CWPButton*>(m_pm.FindControl("brenx_gm_special")))
        special->SetSelected(g.specialShown ? 1 : 0);
}

CDuiString CMainWnd::SpecialTileProfileName() {
    CControlUI* special = m_pm.FindControl("brenx_gm_special");
    return special ? special->GetUserData() : CDuiString();
}

// The game-mode index, one byte at offset 0 of the settings memory. The host keyboard, mouse and pad hold
// a record per game and are told the index; the hub takes 0 and the headset holds no game mode. A listed
// device that keeps its game modes on board is told the index, any other 0. Only 0-9 name a slot.
void CMainWnd::SendGameModeIndexToDevices(int index) {
    if (index < 0 || index > 9) return;
    const BYTE b = static_cast<BYTE>(index);
    const BYTE zero = 0;
    // One keyed unit per device queue: a later index replaces one not yet sent. A closed channel is skipped
    // on the worker, so a device that opens meanwhile still takes it.
    auto write = [](BYTE value, CDeviceCommandChannel* ch) {
        return [value, ch] { return ch->IsOpen() ? ch->WriteSettings(&value, 1, 0) : kResultNotSent; };
    };
    auto report = [](const CDeviceQueue& queue) {
        return [&queue](const DeviceWorkResult& r) {
            if (r.commands > 0 && !r.Reached())
                PYR_LOG_ERROR("%s: the device did not take the game mode: %s", queue.Name().c_str(), DeviceFailureText(r));
        };
    };
    keyboardQueue.Enqueue(DeviceWork{"game mode", write(b, &keyboardChannel), report(keyboardQueue)});
    mousePadQueue.Enqueue(DeviceWork{"game mode", write(b, &mousePadChannel), report(mousePadQueue)});
    CDeviceCommandChannel* wired = &mouseChannel;
    CDeviceCommandChannel* receiver = &secondMouseChannel;
    mouseQueue.Enqueue(DeviceWork{"game mode", [b, wired, receiver] {
                                      if (wired->IsOpen()) return wired->WriteSettings(&b, 1, 0);
                                      if (receiver->IsOpen() && receiver->QueryWirelessLink() > 0)
                                          return receiver->WriteSettings(&b, 1, 0);
                                      return kResultNotSent;
                                  },
                                  report(mouseQueue)});
    // The headset holds no game mode.
    hubQueue.Enqueue(DeviceWork{"game mode", write(zero, &hubChannel), report(hubQueue)});
    for (auto* list : {&keyboardList, &mouseList, &mousePadList})
        for (CKorvaneUSBDevice* c : *list) {
            // A filter-driver mouse answers no command reports: its game modes are the hardware ones, which
            // reach its sensor and the filter drivers when one is chosen.
            if (!c || !c->CommandChannel().IsOpen() || c->IsFilterDriverMode()) continue;
            const bool onboard = c->IsOnboardProfileMode() != 0;
            c->Queue().Enqueue(Work("game mode", DeviceStep{write(onboard ? b : zero, &c->CommandChannel()), {}}, report(c->Queue())));
            auto* mouse = list == &mouseList ? dynamic_cast<CKorvaneMouseDevice*>(c) : nullptr;
            // These mice take the game's record as well: byte 0 alone leaves bar game 0's record at 0 whole.
            if (mouse && onboard && IsLightRecordMouse(mouse->GetHidInterface().pid))
                c->QueueStep("game mode record",
                             mouse->LightSettingsStep(index, gameModeState.activeIndex, gameModeState.barGameCount,
                                                      screenWidth, screenHeight),
                             report(c->Queue()));
        }
    for (CKorvaneUSBDevice* c : webcamList) {
        if (!c) continue;
        CameraGameModeIndex = c->IsOnboardProfileMode() ? index : 0;
        if (cameraSdkReady) WriteCameraGameMode(c);
    }
}

// A game tile, the special tile (Razov Iriz) or a hardware tile was picked.
void CMainWnd::OnGameModeSelect(CControlUI* sender) {
    GameModeState& g = gameModeState;
    if (!sender || g.IsSpecialGameModeLocked()) return;
    const CDuiString name = sender->GetName();
    if (name == "brenx_gm_special") {
        if (g.specialKind != 0) return;
        // The watcher's next pass returns to previousIndex: Razov Iriz stays until another game comes.
        g.activeIndex = 5;
        g.previousIndex = 5;
        SelectGameModeButton(5);
        ReloadGameModePages(true);
        SendGameModeIndexToDevices(5);
        return;
    }
    std::string prefix;
    int n = 0;
    if (!SplitIndexedName(name.str(), prefix, n) || n < 0) return;
    if (prefix == "brenx_gm_button_") {
        if (n == g.activeIndex) return;
        if (n >= g.barGameCount) {
            MoveLibraryGameToBar(n);
            return;
        }
        g.activeIndex = n;
        g.previousIndex = n;
    } else if (prefix == "brenx_gm_7604_button_") {
        g.hardwareSelectedIndex = n;
        SelectHardwareGameModeButton(n);
        ApplyHardwareGameMode(n);
    }
    // Any other tile leaves the games as they are and tells the devices again.
    SelectGameModeButton(g.activeIndex);
    ReloadGameModePages(true);
    SendGameModeIndexToDevices(g.activeIndex);
    ApplySelectedRowsInputToDesktop();
}

