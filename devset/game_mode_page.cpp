// The game-mode page of the device settings window: the games of "brenx_gm.config" as a grid of tiles,
// and for the chosen one its name, picture, linked program, LED colour and whether it takes one of the
// five hardware slotRows. The page saves with its own button; OK leaves the list alone.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/picture_buttons.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/game_mode_files.h"
#include "devset/lighting_values.h"
#include "devset/pallet_dialog.h"
#include "platform/log/log.h"

namespace {

constexpr const char kTilePrefix[] = "brenx_gm_button_";
constexpr const char kSlotPrefix[] = "hardware_check_";
constexpr int kHardwareSlots = 5;
// A game's picture is drawn on a tile: anything larger than this is no picture for it.
constexpr off_t kMaxPictureBytes = 16 << 20;
constexpr const char kPictureFilter[] = "HandImage Files(*.png,*.jpg,etc)|*.png;*.jpg;*.bmp;||";
// Programs carry no extension here; games run through a compatibility layer are ".exe" files.
constexpr const char kProgramFilter[] = "Programs|*|Exe Files(*.exe)|*.exe;||";

int Channel(const Json::Value& game, const char* key) { return lighting::Channel(JsonInt(game, key)); }

CContainerUI* AsLayout(CControlUI* c) { return lighting::As<CContainerUI>(c, DUI_CTR_CONTAINER); }

bool EndsWithNoCase(const std::string& s, const char* end) {
    const std::size_t n = std::char_traits<char>::length(end);
    return s.size() >= n && StrEqNoCase(s.c_str() + s.size() - n, end);
}

// The program a chosen path names: its absolute path with every link resolved, when it is a regular file
// that can be run or a Windows program.
bool ResolveProgram(const std::string& chosen, std::string& resolved) {
    char buffer[PATH_MAX];
    if (!::realpath(chosen.c_str(), buffer)) return false;
    struct stat st {};
    if (::stat(buffer, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    resolved = buffer;
    return ::access(buffer, X_OK) == 0 || EndsWithNoCase(resolved, ".exe");
}

// The positions of the hardware games of a list, in order.
std::vector<int> HardwarePositions(const Json::Value& games) {
    std::vector<int> positions;
    for (Json::ArrayIndex i = 0; i < games.size(); ++i)
        if (JsonBool(games[i], "GamePosition")) positions.push_back(static_cast<int>(i));
    return positions;
}

}  // namespace

bool ResolveLinkedProgram(const std::string& chosen, std::string& resolved) { return ResolveProgram(chosen, resolved); }

bool IsUsableGamePicture(CPaintManagerUI* pm, const CDuiString& path) {
    struct stat st {};
    return ::stat(path.GetData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureBytes &&
           IsLoadablePicture(pm, GamePictureImage(path.str()).c_str());
}

// ---------------------------------------------------------------------------------------------
// Loading and showing.

bool CBrenxDeviceSetWnd::LoadGameModes(int index) {
    gameModeFilePath = GetUserDataFolder() + "brenx_gm.config";
    gameModeDocument = CJsonFile::Load(gameModeFilePath.str());
    if (gameModeDocument.isNull()) {
        PYR_LOG_WARNING("device settings: no game-mode list in %s", gameModeFilePath.GetData());
        return false;
    }
    if (CContainerUI* tiles = AsLayout(Find("game_mode_list_layout"))) tiles->RemoveAll();
    if (CListUI* slotRows = lighting::AsList(Find("hardware_gm_list"))) {
        slotRows->RemoveAll();
        slotRows->SetVisible(false);
    }
    hardwareGameCount = 0;
    linkedExePaths.clear();
    const Json::Value& games = JsonArray(gameModeDocument, "gamemodeinfo");
    for (Json::ArrayIndex i = 0; i < games.size(); ++i) {
        const Json::Value& game = games[i];
        if (JsonBool(game, "AppLink")) linkedExePaths.emplace_back(JsonStringOnly(game, "AppPath"));
        if (JsonBool(game, "GamePosition")) {
            ++hardwareGameCount;
            AddHardwareSlotRow(CDuiString(JsonString(game, "game_mode")), JsonStringOnly(game, "game_uuid"));
        }
        AddGameModeTile(static_cast<int>(i));
    }
    SelectGameMode(index);
    selectedGameIndex = index;
    return true;
}

void CBrenxDeviceSetWnd::AddGameModeTile(int i) {
    CContainerUI* layout = AsLayout(Find("game_mode_list_layout"));
    if (!layout) return;
    const Json::Value& game = JsonAt(JsonArray(gameModeDocument, "gamemodeinfo"), static_cast<Json::ArrayIndex>(i));
    auto* tile = new CWPButton();
    tile->SetName((kTilePrefix + std::to_string(i)).c_str());
    layout->Add(tile);
    // Three tiles to a row and two rows in view; the sizes are set at 96 DPI, as the layout's own are.
    const CDPI& scale = *m_pm.GetDPIObj();
    tile->SetFixedHeight(scale.ScaleBack(layout->GetFixedHeight()) / 2);
    tile->SetFixedWidth(scale.ScaleBack(layout->GetFixedWidth()) / 3);
    tile->SetAttribute("style", "m_gm_btn_style");
    UINT textStyle = tile->GetTextStyle();
    textStyle &= ~static_cast<UINT>(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE);
    tile->SetTextStyle(textStyle | DT_WORDBREAK | DT_END_ELLIPSIS);
    tile->SetTileType(CWPButton::kTileGame);
    tile->SetGmHandImage(GamePictureImage(JsonStringOnly(game, "GameImagePath")).c_str());
    const bool hardware = JsonBool(game, "GamePosition");
    tile->SetGmColor(hardware ? lighting::Argb(JsonInt(game, "GameLEDColourRed"), JsonInt(game, "GameLEDColourGreen"),
                                               JsonInt(game, "GameLEDColourBlue"))
                              : 0);
    tile->SetGameName(JsonString(game, "game_mode").c_str());
    tile->SetUserData(JsonStringOnly(game, "game_uuid").c_str());
}

void CBrenxDeviceSetWnd::AddHardwareSlotRow(const CDuiString& name, const std::string& uuid) {
    if (CListUI* list = lighting::AsList(Find("hardware_gm_list")))
        // The row keeps which game holds the slot, for the save to check.
        lighting::AddLightRow(*list, kSlotPrefix, "hardware_gm_list_style", name.str(), 0)->SetUserData(uuid.c_str());
}

void CBrenxDeviceSetWnd::SelectGameMode(int i) {
    const Json::Value& games = JsonArray(gameModeDocument, "gamemodeinfo");
    const Json::Value& game = i >= 0 ? JsonAt(games, static_cast<Json::ArrayIndex>(i)) : JsonNull();
    if (game.isObject()) {
        if (JsonBool(game, "AppLink")) {
            exeLinked = 1;
            exePath = JsonStringOnly(game, "AppPath");
            exeName = JsonStringOnly(game, "AppName");
        } else {
            exeLinked = 0;
            exePath.Empty();
            exeName.Empty();
        }
        handImagePath = GamePictureFile(JsonStringOnly(game, "GameImagePath")).c_str();
        gameName = JsonString(game, "game_mode");
        hardwareAsLoaded = JsonBool(game, "GamePosition") ? 1 : 0;
        hardwareChoice = hardwareAsLoaded;
        gameLedRed = Channel(game, "GameLEDColourRed");
        gameLedGreen = Channel(game, "GameLEDColourGreen");
        gameLedBlue = Channel(game, "GameLEDColourBlue");
        selectedGameUuid = JsonStringOnly(game, "game_uuid");
    }
    if (CControlUI* picture = Find("game_mode_handimage_btn")) picture->SetBkImage(GamePictureImage(handImagePath.str()).c_str());
    if (CControlUI* led = Find("lighting_btn")) led->SetBkColor(lighting::Argb(gameLedRed, gameLedGreen, gameLedBlue));
    SetControlText("game_mode_name_edit", gameName);
    SetControlText("linkname_edit", exeName);
    MarkOption(hardwareAsLoaded ? "hardwarecheck" : "softwarecheck", true);
    if (CControlUI* slotRows = Find("hardware_gm_list")) slotRows->SetVisible(false);
}

// ---------------------------------------------------------------------------------------------
// Editing.

void CBrenxDeviceSetWnd::OnGameNameChanged() {
    CControlUI* label = Find("game_mode_name_label");
    if (!label) return;
    CControlUI* edit = Find("game_mode_name_edit");
    label->SetVisible(true);
    label->SetText(edit && !edit->GetText().IsEmpty() ? "game_mode_text_max_count" : "");
}

void CBrenxDeviceSetWnd::ShowHardwareSlots() {
    CControlUI* slotRows = Find("hardware_gm_list");
    if (!slotRows) return;
    if (hardwareChoice == 0) slotRows->SetVisible(false);
    else if (!hardwareAsLoaded) slotRows->SetVisible(hardwareGameCount >= kHardwareSlots);
}

int CBrenxDeviceSetWnd::OpenFileDialog(LPCTSTR filter, HWND owner, CDuiString& path, int) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_READONLY, filter, owner);
    if (dialog.DoModal() != IDOK) return 0;
    path = dialog.GetPathName();
    return path.IsEmpty() ? 0 : 1;
}

void CBrenxDeviceSetWnd::ChooseHandImage() {
    CDuiString path;
    if (!OpenFileDialog(kPictureFilter, m_hWnd, path, 0)) return;
    if (!IsUsableGamePicture(&m_pm, path)) {
        PYR_LOG_WARNING("device settings: %s is no picture for a game", path.GetData());
        ShowMessageBox(m_hWnd, nullptr, "game_mode_picture_unusable_text", dpi, true, 0);
        return;
    }
    SetHandImage(path);
}

// The game keeps the picture's path, as the game-mode editor stores it; the page draws it quoted.
void CBrenxDeviceSetWnd::SetHandImage(const CDuiString& path) {
    handImagePath = path;
    if (CControlUI* picture = Find("game_mode_handimage_btn")) picture->SetBkImage(GamePictureImage(path.str()).c_str());
}

void CBrenxDeviceSetWnd::ChooseLinkedExe() {
    CDuiString chosen;
    if (!OpenFileDialog(kProgramFilter, m_hWnd, chosen, 0)) return;
    std::string program;
    if (!ResolveProgram(chosen.str(), program)) {
        PYR_LOG_WARNING("device settings: %s is no program", chosen.GetData());
        ShowMessageBox(m_hWnd, nullptr, "game_mode_program_unusable_text", dpi, true, 0);
        return;
    }
    if (IsExeLinked(CDuiString(program))) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_13", dpi, true, 1);
        return;
    }
    SetLinkedExe(CDuiString(program));
}

// The foreground-program watcher compares resolved paths exactly, so the page does too.
bool CBrenxDeviceSetWnd::IsExeLinked(const CDuiString& path) const {
    return std::find(linkedExePaths.begin(), linkedExePaths.end(), path) != linkedExePaths.end();
}

void CBrenxDeviceSetWnd::SetLinkedExe(const CDuiString& path) {
    const std::string full = path.str();
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return;
    exeName = full.substr(slash + 1);
    SetControlText("linkname_edit", exeName);
    exePath = path;
    SetExeLinked(1);
}

void CBrenxDeviceSetWnd::PickGameLedColor() {
    CControlUI* button = Find("lighting_btn");
    if (!button) return;
    auto dialog = std::make_unique<CPalletDialog>("GmPalletDialog.xml", button->GetBkColor());
    if (!dialog->Create(m_hWnd, " ", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    dialog->SetDPI(dpi);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const RECT at = button->GetPos();
    ::SetWindowPos(dialog->GetHWND(), nullptr, window.left + at.left, window.top + at.bottom + m_pm.GetDPIObj()->Scale(5), 0,
                   0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (dialog->ShowModal() != 1) return;
    const DWORD chosen = dialog->GetColor();
    button->SetBkColor(chosen);
    gameLedRed = lighting::Red(chosen);
    gameLedGreen = lighting::Green(chosen);
    gameLedBlue = lighting::Blue(chosen);
}

// ---------------------------------------------------------------------------------------------
// Saving.

// Refuses a save into a list that changed under the page (another game at the position, or in the
// chosen slot): the page shows the list as it is now instead.
void CBrenxDeviceSetWnd::RefuseChangedGameList() {
    PYR_LOG_WARNING("device settings: %s changed meanwhile; the game is not saved", gameModeFilePath.GetData());
    ShowMessageBox(m_hWnd, nullptr, "game_mode_list_changed_text", dpi, true, 0);
    if (!LoadGameModes(0)) Close(0);
}

int CBrenxDeviceSetWnd::SaveGameMode(int i) {
    if (CControlUI* led = Find("lighting_btn")) led->SetBkColor(lighting::Argb(gameLedRed, gameLedGreen, gameLedBlue));
    CControlUI* nameEdit = Find("game_mode_name_edit");
    if (!nameEdit || nameEdit->GetText().IsEmpty()) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_14", dpi, true, 1);
        if (nameEdit) nameEdit->SetText(gameName);
        return 0;
    }
    gameName = nameEdit->GetText();

    // The list as it is now: the main window stores its selection there while the window is open, and
    // everything else in it stays as it is.
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(gameModeFilePath.str(), state);
    if (state != JsonFileState::Parsed || !document.isObject()) {
        ReportSaveFailures({gameModeFilePath.str()});
        return 0;
    }
    Json::Value& games = JsonWriteArray(document, "gamemodeinfo");
    const int n = static_cast<int>(games.size());
    if (i < 0 || i >= n) return 0;  // no such game: nothing to store it into
    if (JsonStringOnly(games[static_cast<Json::ArrayIndex>(i)], "game_uuid") != selectedGameUuid) {
        RefuseChangedGameList();
        return 0;
    }

    Json::Value entry = games[static_cast<Json::ArrayIndex>(i)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    const bool wasHardware = JsonBool(entry, "GamePosition");
    entry["AppLink"] = exeLinked;
    entry["AppPath"] = exePath.str();
    entry["AppName"] = exeName.str();
    entry["GameImagePath"] = handImagePath.str();
    entry["game_mode"] = gameName.str();
    entry["GameLEDColourRed"] = gameLedRed;
    entry["GameLEDColourGreen"] = gameLedGreen;
    entry["GameLEDColourBlue"] = gameLedBlue;

    // A hardware game keeps its slot; a software game made hardware takes the first free slot, or with
    // every slot taken the one the user chose, whose game goes to the software games in its place.
    const std::vector<int> hardware = HardwarePositions(games);
    int hardwareFlag = hardwareChoice ? 1 : 0;
    int slot = -1;
    if (hardwareFlag && !wasHardware) {
        if (static_cast<int>(hardware.size()) >= kHardwareSlots) {
            CListUI* list = lighting::AsList(Find("hardware_gm_list"));
            for (int row = 0; list && row < kHardwareSlots && row < list->GetCount(); ++row) {
                COptionUI* check = FindOption((kSlotPrefix + std::to_string(row)).c_str());
                if (!check || !check->IsSelected()) continue;
                slot = hardware[static_cast<std::size_t>(row)];
                if (JsonStringOnly(games[static_cast<Json::ArrayIndex>(slot)], "game_uuid") !=
                    list->GetItemAt(row)->GetUserData().str()) {
                    RefuseChangedGameList();
                    return 0;
                }
                break;
            }
            if (slot < 0) hardwareFlag = 0;
        } else {
            for (int k = 0; k < n && slot < 0; ++k)
                if (!JsonBool(games[static_cast<Json::ArrayIndex>(k)], "GamePosition")) slot = k;
        }
    }
    entry["GamePosition"] = hardwareFlag;

    int shown = i;
    if (hardwareFlag && !wasHardware) {
        Json::Value displaced = games[static_cast<Json::ArrayIndex>(slot)];
        games[static_cast<Json::ArrayIndex>(slot)] = entry;
        if (slot != i) {
            displaced["GamePosition"] = false;
            games[static_cast<Json::ArrayIndex>(i)] = displaced;
        }
        shown = slot;
    } else if (!hardwareFlag && wasHardware) {
        Json::Value removed;
        games.removeIndex(static_cast<Json::ArrayIndex>(i), &removed);
        games.append(entry);
        shown = n - 1;
    } else {
        games[static_cast<Json::ArrayIndex>(i)] = entry;
    }

    if (!CJsonFile::Save(gameModeFilePath.str(), document)) {
        ReportSaveFailures({gameModeFilePath.str()});
        return 0;
    }
    gameModesSaved = 1;
    if (!LoadGameModes(shown)) Close(0);
    return 1;
}

// A release on a tile's picture picks its game as well: the tile sends "click" only from the strip
// below its picture.
void CBrenxDeviceSetWnd::OnGameTilePicked(TNotifyUI& msg) {
    std::string prefix;
    int n = 0;
    if (!msg.pSender || !SplitIndexedName(msg.pSender->GetName().str(), prefix, n) || !StrEqNoCase(prefix.c_str(), kTilePrefix))
        return;
    SelectGameMode(n);
    selectedGameIndex = n;
}
