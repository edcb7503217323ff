/*
 * Edits or creates one game in a copy of the game-mode list and writes that game's profile file.
 * Load must run first: it takes the copy, counts the bar games and fills the fields. The pickers
 * and option handlers then change those fields, and Save puts them into the list and the profile.
 * onBar holds where the game stands and barChoice where the user wants it, until Save brings them
 * together. Positions below barCount are treated as bar games, so the list must arrive with its
 * bar games first. The window closes with 1 after a successful Save and with 0 on cancel.
 */
#include "gamemode/gm_edit_wnd.h"

#include <sys/stat.h>

#include <memory>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/picture_buttons.h"
#include "devset/game_mode_files.h"
#include "devset/lighting_values.h"
#include "devset/pallet_dialog.h"
#include "gamemode/hand_select_img_wnd.h"
#include "platform/log/log.h"

namespace {

constexpr const char kNoImage[] = "gamemode/no_image.png";
constexpr const char kPictureFilter[] = "HandImage Files(*.png,*.jpg,etc)|*.png;*.jpg;*.bmp;||";
// Programs carry no extension here; games run through a compatibility layer are ".exe" files.
constexpr const char kProgramFilter[] = "Programs|*|Exe Files(*.exe)|*.exe;||";
// The same five as kMaxBarGames; if they differed, Save could put more games on the bar than
// CountBarGames counts.
constexpr int kBarSlots = 5;
constexpr int kShortHeight = 385;  // the short form's height at 96 DPI; the tall one is 685

// True for a directory too; a path that stat cannot reach for whatever reason counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CGMEditWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CHECKCLICK, OnCheckClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_TEXTCHANGED, OnNameChanged)
    DUI_ON_MSGTYPE(_T("click_handdelete"), OnImageDelete)
DUI_END_MESSAGE_MAP()

void CGMEditWnd::InitWindow() {
    // OnClick compares the sender with these pointers. A control the layout lacks stays null,
    // which is harmless there because a null sender returns first.
    closeButton = Find("closebtn");
    cancelButton = Find("cancel_btn");
    okButtons[0] = Find("okbtn");
    okButtons[1] = Find("ok_btn");
    okButtons[2] = Find("ok_btn1");
    maxButton = Find("maxbtn");
    restoreButton = Find("restorebtn");
    minButton = Find("minbtn");
    menuButton = Find("menubtn");
}

// Supplies the picture button the layout names; nullptr leaves other class names to the UI
// library.
CControlUI* CGMEditWnd::CreateControl(LPCTSTR className) {
    if (className && StrEqNoCase(className, "HandImgButton")) return new CHandImgButtonUI();
    return nullptr;
}

COptionUI* CGMEditWnd::FindOption(const char* name) {
    CControlUI* c = Find(name);
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

// Takes the size at 96 DPI and scales it. The zero coordinates are ignored because of SWP_NOMOVE.
void CGMEditWnd::ResizeTo(int width, int height) {
    const CDPI& scale = *m_pm.GetDPIObj();
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, scale.Scale(width), scale.Scale(height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Decided from the unscaled height, so 685 is tall and 385 short at any DPI; ShowFormControls
    // reads the result and must follow.
    tallForm = height > kShortHeight;
    ShowFormControls();
}

// The tall form (and the form that puts a library game on the bar) shows the bar's slots or the note that
// the only bar game stays and, as it hides "ok_btn1", its tab's own OK beside Cancel; the short form shows
// neither, so nothing is cut off by the window's edge.
void CGMEditWnd::ShowFormControls() {
    const bool shown = tallForm || assignForm;
    auto* tabs = dynamic_cast<CTabLayoutUI*>(Find("funtion_select_layout"));
    if (tabs) tabs->SetVisible(shown);
    const int tab = tabs ? tabs->GetCurSel() : 0;
    if (CControlUI* ok = Find("ok_btn")) ok->SetVisible(shown && tab == 0);
    if (CControlUI* ok = Find("okbtn")) ok->SetVisible(shown && tab == 1);
}

// Meant for one call per window: barCount and otherNames are added to and not reset here, so a
// second call would count the bar games twice.
void CGMEditWnd::Load(int mode, int index, const Json::Value& list, int newDpi, bool library, int link, int hardware) {
    editedList = list;
    editIndex = index;
    editMode = mode;
    // Set before the loop below, since AddBarGameItem reads linkEnabled to decide which rows to
    // hide.
    linkEnabled = link;
    hardwareList = hardware;
    const Json::Value& games = JsonArray(editedList, "gamemodeinfo");
    for (Json::ArrayIndex i = 0; i < games.size(); ++i) {
        const CDuiString name = Utf8ToDuiString(JsonString(games[i], "game_mode")).c_str();
        if (JsonBool(games[i], "GamePosition")) {
            ++barCount;
            AddBarGameItem(name);
        }
        // The edited game's own name is left out, so that saving it under an unchanged name does
        // not count as a clash.
        if (!(editMode == 1 && static_cast<int>(i) == editIndex)) otherNames.push_back(name);
    }
    if (editMode == 1) {
        // A negative index is turned into one past the end, so the lookup finds no entry instead
        // of wrapping to a huge unsigned index.
        const Json::Value& e = JsonAt(games, static_cast<Json::ArrayIndex>(editIndex < 0 ? games.size() : editIndex));
        if (JsonBool(e, "AppLink")) {
            appLink = 1;
            appPath = Utf8ToDuiString(JsonStringOnly(e, "AppPath")).c_str();
            appName = Utf8ToDuiString(JsonStringOnly(e, "AppName")).c_str();
        }
        imagePath = Utf8ToDuiString(JsonStringOnly(e, "GameImagePath")).c_str();
        gameName = Utf8ToDuiString(JsonString(e, "game_mode")).c_str();
        onBar = JsonBool(e, "GamePosition") ? 1 : 0;
        if (onBar == 1) {
            barChoice = 1;
            ResizeTo(650, 385);
            if (CControlUI* colour = Find("game_mode_color_layout")) colour->SetVisible(false);
        }
        ledRed = lighting::Channel(JsonInt(e, "GameLEDColourRed"));
        ledGreen = lighting::Channel(JsonInt(e, "GameLEDColourGreen"));
        ledBlue = lighting::Channel(JsonInt(e, "GameLEDColourBlue"));
        // The whole entry is kept, so that members this form does not edit, game_uuid among them,
        // survive Save. Without an entry an empty object stands in, as Save writes members into
        // it.
        gameModeInfo = e.isObject() ? e : Json::Value(Json::objectValue);
        ShowGameModeInfo();
    } else {
        // A new game goes where the window was opened from: the library when library is set, else
        // the bar.
        onBar = library ? 0 : 1;
        barChoice = onBar;
    }
    if (CControlUI* linkLayout = Find("link_layout")) {
        linkLayout->SetEnabled(linkEnabled == 1);
        if (CControlUI* del = Find("linkfile_delete")) del->SetEnabled(!appName.IsEmpty() && linkEnabled == 1);
    }
    if (CControlUI* colour = Find("game_mode_color_layout")) {
        colour->SetVisible(false);
        colour->SetEnabled(linkEnabled == 1);
    }
    allowLibrary = library ? 1 : 0;
    if (newDpi != dpi) {
        dpi = CDPI::NormalizeDPI(newDpi);
        m_pm.SetDPI(dpi);
    }
}

void CGMEditWnd::ShowGameModeInfo() {
    SetGameImage(imagePath);
    if (CControlUI* led = Find("lighting_btn")) led->SetBkColor(lighting::Argb(ledRed, ledGreen, ledBlue));
    if (CControlUI* edit = Find("game_mode_name_edit")) edit->SetText(gameName);
    if (CControlUI* link = Find("linkname_edit")) link->SetText(appName);
    // Selected without a notification, so filling the form does not run OnSelectChanged and resize
    // the window.
    if (COptionUI* choice = FindOption(onBar == 1 ? "hardwarecheck" : "softwarecheck")) choice->Selected(true, false);
}

void CGMEditWnd::AddBarGameItem(const CDuiString& name) {
    if (CListUI* list = lighting::AsList(Find("hardware_gm_list"))) {
        // Save finds a row by the name "hardware_check_" plus its bar position, so rows must be
        // added in bar order.
        CListContainerElementUI* row = lighting::AddLightRow(*list, "hardware_check_", "hardware_gm_check_style", name.str(), 0);
        // The count already includes the new row, so without link support the first row alone
        // stays visible.
        if (linkEnabled == 0 && list->GetCount() > 1) row->SetVisible(false);
    }
    // The second list holds just the first bar game; OnCheckClick keeps its tick in step with row
    // 0 of the main list.
    if (CListUI* low = lighting::AsList(Find("low_hardware_gm_list")); low && low->GetCount() == 0)
        lighting::AddLightRow(*low, "low_hardware_check_", "low_hardware_gm_check_style", name.str(), 0);
}

void CGMEditWnd::SetAssignedDevices(const std::vector<DeviceModelInfo>& first, const std::vector<DeviceModelInfo>& second,
                                    bool showFirst, bool showSecond) {
    if (CControlUI* c = Find("height_hardware_gm_layout")) c->SetVisible(showFirst);
    if (CControlUI* c = Find("low_hardware_gm_layout")) c->SetVisible(showSecond);
    // The hidden-text control "str_test" serves as a translator: given a resource name, it returns
    // the text in the current language. Without it the headings stay as they are, though the
    // visibility above is already set.
    CControlUI* probe = Find("str_test");
    if (!probe) return;
    probe->SetResourceText(true);
    probe->SetText("game_mode_assigned_to_text");
    const std::string heading = probe->GetText().str();
    auto text = [&](const std::vector<DeviceModelInfo>& rows) {
        std::string numbers;
        // Joins with a slash between entries: products A and B give "A/B", one product gives "A".
        for (const DeviceModelInfo& r : rows) numbers += (numbers.empty() ? "" : "/") + r.productNumber;
        return heading + " " + numbers;
    };
    if (CControlUI* c = Find("height_game_text")) c->SetText(text(first).c_str());
    if (CControlUI* c = Find("low_game_text")) c->SetText(text(second).c_str());
}

void CGMEditWnd::PrepareAssignMode() {
    if (auto* root = dynamic_cast<CContainerUI*>(Find("root")); root && root->GetCount() > 0)
        root->GetItemAt(0)->SetVisible(false);
    // The slots take the room of the game's details, which this form hides.
    assignForm = true;
    // Silently deselecting first makes the next call a real change, so its notification reaches
    // OnSelectChanged even when the option was selected already.
    if (COptionUI* bar = FindOption("hardwarecheck")) {
        if (bar->IsSelected()) bar->Selected(false, false);
        bar->Selected(true, true);
    }
    // Has to come after the selection, whose handler may have chosen the tall form for a full bar.
    // The short height suffices here, and assignForm keeps the slots visible in it.
    ResizeTo(650, 385);
}

void CGMEditWnd::Notify(TNotifyUI& msg) {
    // The title follows editMode, so Load must have set it before this notification arrives.
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        if (CControlUI* title = Find("title_text")) {
            title->SetResourceText(true);
            title->SetText(editMode == 1 ? "edit_game_mode_text" : "add_new_game_mode_text");
        }
        if (CControlUI* probe = Find("str_test")) {
            probe->SetResourceText(true);
            probe->SetText("message_text_14");
            if (CControlUI* edit = Find("game_mode_name_edit")) edit->SetToolTip(probe->GetText());
        }
    }
    WindowImplBase::Notify(msg);
}

void CGMEditWnd::OnNameChanged(TNotifyUI& msg) {
    if (!msg.pSender || msg.pSender->GetName() != "game_mode_name_edit") return;
    CControlUI* label = Find("game_mode_name_label");
    if (!label) return;
    label->SetVisible(true);
    // The label shows its length hint while there is text and goes blank once the field is
    // emptied.
    label->SetText(msg.pSender->GetText().IsEmpty() ? "" : "game_mode_text_max_count");
}

void CGMEditWnd::OnClick(TNotifyUI& msg) {
    CControlUI* s = msg.pSender;
    if (!s) return;
    if (s == closeButton || s == cancelButton) {
        Close(0);
        return;
    }
    if (s == okButtons[0] || s == okButtons[1] || s == okButtons[2]) {
        // When Save refuses, the window stays open with the user's input.
        if (Save()) Close(1);
        return;
    }
    if (s == minButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (s == maxButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (s == restoreButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (s == minButton || s == maxButton || s == restoreButton || s == menuButton) return;
    const CDuiString name = s->GetName();
    if (StrEqNoCase(name, "game_mode_handimage_btn")) PickImage();
    else if (StrEqNoCase(name, "linkfile_delete")) ClearLinkedProgram();
    else if (StrEqNoCase(name, "linkfile_edit")) PickProgram();
    else if (StrEqNoCase(name, "lighting_btn")) PickColor();
}

void CGMEditWnd::PickColor() {
    CControlUI* button = Find("lighting_btn");
    if (!button) return;
    // The dialog starts from the button's background, which therefore has to follow the chosen
    // colour, as it does below.
    auto dialog = std::make_unique<CPalletDialog>("GmPalletDialog.xml", button->GetBkColor());
    if (!dialog->Create(m_hWnd, " ", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    dialog->SetDPI(dpi);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::SetWindowPos(dialog->GetHWND(), nullptr, window.left, window.bottom + m_pm.GetDPIObj()->Scale(5), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Any result but 1 leaves both the button and the stored channels unchanged.
    if (dialog->ShowModal() != 1) return;
    const DWORD chosen = dialog->GetColor();
    button->SetBkColor(chosen);
    ledRed = lighting::Red(chosen);
    ledGreen = lighting::Green(chosen);
    ledBlue = lighting::Blue(chosen);
}

// False on cancel or an empty path; callers then leave their fields as they were.
bool CGMEditWnd::PickFile(LPCTSTR filter, CDuiString& path) {
    CFileDialog dialog(TRUE, "*.*", nullptr, OFN_FILEMUSTEXIST | OFN_READONLY, filter, m_hWnd);
    if (dialog.DoModal() != IDOK) return false;
    path = dialog.GetPathName();
    return !path.IsEmpty();
}

void CGMEditWnd::PickImage() {
    CDuiString path;
    if (!PickFile(kPictureFilter, path)) return;
    // A file the image loader cannot read would leave the game without a picture it can draw.
    if (!IsUsableGamePicture(&m_pm, path)) {
        PYR_LOG_WARNING("game-mode editor: %s is no picture for a game", path.GetData());
        ShowMessageBox(m_hWnd, nullptr, "game_mode_picture_unusable_text", dpi, true, 0);
        return;
    }
    CHandSelectImgWnd picker;
    if (picker.Create(m_hWnd, "HandSelectImgWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 400, 460)) {
        picker.SetImage(path, dpi, m_hWnd);
        picker.CenterWindow();
        // The path comes from the picker and not from the file dialog, so cancelling the picker
        // keeps the previous picture.
        if (picker.ShowModal() != 0) SetGameImage(picker.GetImagePath());
    }
    m_pm.SetDPI(dpi);
}

void CGMEditWnd::SetGameImage(const CDuiString& path) {
    if (auto* button = dynamic_cast<CHandImgButtonUI*>(Find("game_mode_handimage_btn"))) {
        const std::string skinNoImage = std::string(CPaintManagerUI::GetResourcePath().GetData()) + kNoImage;
        // The placeholder can come as the bare relative name, which Save stores, or with the skin
        // folder in front; both must set the button's no-image state.
        const bool none = StrEqNoCase(path, kNoImage) || StrEqNoCase(path, skinNoImage.c_str());
        button->SetNoImage(none ? 1 : 0);
        button->SetHandImage(GamePictureImage(path.str()).c_str());
    }
    imagePath = path;
}

void CGMEditWnd::OnImageDelete(TNotifyUI& msg) {
    if (!msg.pSender || msg.pSender->GetName() != "game_mode_handimage_btn") return;
    // The placeholder replaces the picture only when the message box returns 1; the picture file
    // itself is not touched.
    if (ShowMessageBox(m_hWnd, nullptr, "message_text_23", dpi, true, 1) == 1) SetGameImage(kNoImage);
}

void CGMEditWnd::PickProgram() {
    CDuiString chosen;
    if (!PickFile(kProgramFilter, chosen)) return;
    std::string program;
    if (!ResolveLinkedProgram(chosen.str(), program)) {
        PYR_LOG_WARNING("game-mode editor: %s is no program", chosen.GetData());
        ShowMessageBox(m_hWnd, nullptr, "game_mode_program_unusable_text", dpi, true, 0);
        return;
    }
    SetLinkedProgram(CDuiString(program.c_str()));
}

void CGMEditWnd::SetLinkedProgram(const CDuiString& path) {
    const std::string full = path.str();
    // "/games/run.exe" is shown as "run.exe". A path without a slash returns before anything
    // changes, so name, path and appLink stay in agreement.
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return;
    appName = full.substr(slash + 1).c_str();
    if (CControlUI* link = Find("linkname_edit")) link->SetText(appName);
    if (CControlUI* del = Find("linkfile_delete")) del->SetEnabled(true);
    appPath = path;
    appLink = 1;
}

void CGMEditWnd::ClearLinkedProgram() {
    if (CControlUI* del = Find("linkfile_delete")) del->SetEnabled(false);
    if (CControlUI* link = Find("linkname_edit")) link->SetText("");
    appName.Empty();
    appPath.Empty();
    appLink = 0;
}

void CGMEditWnd::OnSelectChanged(TNotifyUI& msg) {
    auto* option = msg.pSender ? static_cast<COptionUI*>(msg.pSender->GetInterface(DUI_CTR_OPTION)) : nullptr;
    if (!option || !option->IsSelected()) return;  // the group's other option lets go
    const CDuiString name = option->GetName();
    CControlUI* colour = Find("game_mode_color_layout");
    CControlUI* shortOk = Find("ok_btn1");
    auto* tabs = dynamic_cast<CTabLayoutUI*>(Find("funtion_select_layout"));
    if (name == "hardwarecheck") {
        barChoice = 1;
        // A library game aimed at a full bar needs the tall form, where the user picks which of
        // the five gives way. With a slot free there is nothing to pick and the size stays; a game
        // already on the bar goes back to the short form.
        if (onBar == 0 && barCount == kBarSlots) {
            ResizeTo(650, 685);
            if (shortOk) shortOk->SetVisible(false);
            if (tabs) tabs->SelectItem(0);
        } else if (onBar == 1) {
            ResizeTo(650, 385);
            if (shortOk) shortOk->SetVisible(true);
        }
        if (colour) colour->SetVisible(false);
    } else if (name == "softwarecheck") {
        // When the library is not allowed, the choice is turned down: tab 1 opens with the note
        // and barChoice keeps its value. The bar option is selected again without a notification,
        // as that would run this handler anew and could shrink the form, hiding the note.
        if (allowLibrary) {
            barChoice = 0;
            ResizeTo(650, 385);
            if (colour) colour->SetVisible(false);
            if (shortOk) shortOk->SetVisible(true);
        } else {
            ResizeTo(650, 685);
            if (shortOk) shortOk->SetVisible(false);
            if (tabs) tabs->SelectItem(1);
            if (COptionUI* bar = FindOption("hardwarecheck")) bar->Selected(true, false);
        }
    }
    // Runs after the branches because it reads the tab and the form height they have just set.
    ShowFormControls();
}

void CGMEditWnd::OnCheckClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string prefix;
    int n = 0;
    // Splits a name such as "hardware_check_3" into its prefix and 3; check boxes named otherwise
    // are ignored.
    if (!SplitIndexedName(msg.pSender->GetName().str(), prefix, n)) return;
    auto* sender = static_cast<COptionUI*>(msg.pSender->GetInterface(DUI_CTR_OPTION));
    if (!sender) return;
    if (prefix == "hardware_check_") {
        // Ticking a row other than 0 also clears the second list's tick, since that list stands
        // for row 0. Both updates are silent, so the two handlers do not set each other off.
        if (COptionUI* low = FindOption("low_hardware_check_0")) low->Selected(n == 0 && sender->IsSelected(), false);
    } else if (prefix == "low_hardware_check_" && n == 0) {
        if (COptionUI* first = FindOption("hardware_check_0")) first->Selected(sender->IsSelected(), false);
    }
}

// Compares with the names Load collected, ignoring case, over bar and library games alike.
bool CGMEditWnd::IsNameTaken(const CDuiString& name) const {
    for (const CDuiString& other : otherNames)
        if (StrEqNoCase(other, name)) return true;
    return false;
}

// A timestamp id no entry of the list and no profile file has: two games made within one millisecond
// would otherwise share a profile.
std::string CGMEditWnd::NewGameId() const {
    // clock_, when set, takes the place of the system clock as the starting time.
    auto t = clock_ ? clock_() : std::chrono::system_clock::now();
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    const Json::Value& games = JsonArray(editedList, "gamemodeinfo");
    for (;;) {
        const std::string id = CJsonFile::MakeTimestampId(LocalTimeOf(t));
        bool taken = FileExists(folder + id + ".json");
        for (Json::ArrayIndex i = 0; !taken && i < games.size(); ++i) taken = JsonStringOnly(games[i], "game_uuid") == id;
        if (!taken) return id;
        // The next candidate lies one millisecond later and the clock is not read again, so the
        // loop moves past a run of taken ids without waiting.
        t += std::chrono::milliseconds(1);
    }
}

// Checks the name, settles the bar slot, rearranges the list and then writes the profile. The
// changed list stays in editedList; this function does not store it in a file.
bool CGMEditWnd::Save() {
    if (CControlUI* led = Find("lighting_btn")) led->SetBkColor(lighting::Argb(ledRed, ledGreen, ledBlue));
    CControlUI* edit = Find("game_mode_name_edit");
    if (!edit || edit->GetText().IsEmpty()) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_14", dpi, true, 1);
        // Puts back the last accepted name, or the loaded one, so the field does not stay empty.
        if (edit) edit->SetText(gameName);
        return false;
    }
    gameName = edit->GetText();
    if (IsNameTaken(gameName)) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_5", dpi, true, 0);
        return false;
    }
    gameModeInfo["AppLink"] = appLink;
    gameModeInfo["AppPath"] = appPath.str();
    gameModeInfo["AppName"] = appName.str();
    if (imagePath.IsEmpty()) imagePath = kNoImage;
    gameModeInfo["GameImagePath"] = imagePath.str();
    gameModeInfo["game_mode"] = gameName.str();
    gameModeInfo["GameLEDColourRed"] = ledRed;
    gameModeInfo["GameLEDColourGreen"] = ledGreen;
    gameModeInfo["GameLEDColourBlue"] = ledBlue;

    int slot = 0;
    if (barChoice == 1) {
        // The default slot is the first one after the bar games; a ticked row replaces it. With
        // three bar games it is 3, or 1 when row 1 is ticked.
        slot = barCount;
        if (CListUI* list = lighting::AsList(Find("hardware_gm_list")))
            for (int i = 0; i < barCount && i < list->GetCount(); ++i)
                if (COptionUI* check = FindOption(("hardware_check_" + std::to_string(i)).c_str()); check && check->IsSelected()) {
                    slot = i;
                    break;
                }
        // With a full bar and no row ticked there is no slot to give, so the choice falls back to
        // onBar; an edited library game thus stays in the library.
        if (slot == barCount && barCount >= kBarSlots) barChoice = onBar;
    }
    onBar = barChoice;
    gameModeInfo["GamePosition"] = onBar;

    Json::Value& L = JsonWriteArray(editedList, "gamemodeinfo");
    const auto at = [](int i) { return static_cast<Json::ArrayIndex>(i); };
    const int n = static_cast<int>(L.size());
    if (editMode == 1) {
        if (editIndex < 0 || editIndex >= n) return false;  // no such entry: nothing to store it into
        // A game already on the bar keeps its position, whatever row is ticked.
        if (onBar == 1 && editIndex < barCount) {
            L[at(editIndex)] = gameModeInfo;
        } else if (onBar == 1) {
            // A library game moving to the bar trades places with the entry at slot. With three
            // bar games and the edited game at 6, entry 3 goes to 6 and the edited one to 3, so
            // the bar games stay in front. The copy is needed because the next line overwrites
            // that entry.
            Json::Value displaced = L[at(slot)];
            L[at(slot)] = gameModeInfo;
            if (slot != editIndex) {
                displaced["GamePosition"] = false;
                L[at(editIndex)] = displaced;
            }
        } else if (editIndex < barCount) {
            // Leaving the bar moves the game to the end of the list; the entries behind it shift
            // down by one, which keeps the remaining bar games together at the front.
            Json::Value removed;
            L.removeIndex(at(editIndex), &removed);
            L.append(gameModeInfo);
        } else {
            L[at(editIndex)] = gameModeInfo;
        }
    } else {
        // Given to new games alone: an edited game keeps its id, as that names its profile file.
        gameModeInfo["game_uuid"] = NewGameId();
        if (onBar == 1) {
            // Appending is enough while the list holds nothing but bar games and has a slot free.
            // Once library games follow, an append would land behind them, so the new game takes
            // the slot and the entry there moves to the end.
            if (barCount != kBarSlots && n == barCount) {
                L.append(gameModeInfo);
            } else {
                Json::Value displaced = L[at(slot)];
                L[at(slot)] = gameModeInfo;
                displaced["GamePosition"] = false;
                L.append(displaced);
            }
        } else {
            L.append(gameModeInfo);
        }
    }
    // Comes last because it needs the final id and fields. A failure inside is not reported back,
    // and Save still returns true.
    CreateGameProfile(gameModeInfo, editMode);
    return true;
}

void CGMEditWnd::CreateGameProfile(const Json::Value& info, int mode) {
    const std::string uuid = JsonStringOnly(info, "game_uuid");
    // The id names a file in the user folder: one that could name another place writes nothing.
    if (!IsSafeFileToken(uuid)) {
        PYR_LOG_WARNING("game-mode editor: the game's id is no file name; no profile written");
        return;
    }
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    const std::string target = folder + uuid + ".json";
    // An edited game starts from its own profile, so the device settings in it survive; a new one
    // starts from the default that matches its list.
    const std::string source = mode == 1 ? target
                                         : CMainWnd::GetDefaultDataFolder().str() +
                                               (hardwareList == 1 ? "Default7604Game.json" : "DefaultGame.json");
    Json::Value profile = CJsonFile::Load(source);
    if (profile.isNull()) {
        PYR_LOG_WARNING("game-mode editor: %s could not be read; no profile written", source.c_str());
        return;
    }
    if (!profile.isObject()) return;
    profile["GameImagePath"] = JsonStringOnly(info, "GameImagePath");
    profile["game_mode"] = JsonStringOnly(info, "game_mode");
    profile["game_uuid"] = uuid;
    profile["AppLink"] = JsonBool(info, "AppLink");
    profile["AppName"] = JsonStringOnly(info, "AppName");
    // Copied as it stands, without the text check the neighbouring members get.
    profile["AppPath"] = JsonMember(info, "AppPath");
    if (!jsonFile.Save(target, profile)) PYR_LOG_WARNING("game-mode editor: %s could not be saved", target.c_str());
}

LRESULT CGMEditWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The system uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off
    // before comparing. Closing this way counts as cancel.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        Close(0);
        bHandled = TRUE;
        return 0;
    }
    const bool wasZoomed = ::IsZoomed(m_hWnd) != FALSE;
    const LRESULT r = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    // The buttons change only when the base class really switched the state. wasZoomed then means
    // the window is now normal, so the maximise button appears and the restore button goes.
    if (wasZoomed != (::IsZoomed(m_hWnd) != FALSE)) {
        if (maxButton) maxButton->SetVisible(wasZoomed);
        if (restoreButton) restoreButton->SetVisible(!wasZoomed);
    }
    return r;
}

LRESULT CGMEditWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The low word of wParam carries the new DPI and lParam the rectangle the system suggests,
    // already in pixels for that DPI, so it is used without scaling.
    if (uMsg == WM_DPICHANGED) {
        m_pm.SetDPI(LOWORD(wParam));
        m_pm.ResetDPIAssets();
        if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    }
    // Left unhandled even after a DPI change, so the message still takes its normal path.
    bHandled = FALSE;
    return 0;
}
