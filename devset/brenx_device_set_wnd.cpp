// The frame of the device settings window: construction and the opening calls, the two initialisation
// passes, the dispatch of notifications, messages and the timer to the pages, and OK and close.
#include "devset/brenx_device_set_wnd.h"

#include <algorithm>
#include <cstdio>

#include "device_io/main_messages.h"
#include "app/msg_wnd.h"
#include "device_io/hook_messages.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/list_controls.h"
#include "devices/picture_buttons.h"
#include "devset/dialog_dpi.h"
#include "devset/game_tile_layout.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"

namespace {

// The dispatch tables compare names and prefixes without regard to case.
bool Is(const CDuiString& name, LPCTSTR other) { return StrEqNoCase(name.GetData(), other); }
bool Is(const std::string& name, LPCTSTR other) { return StrEqNoCase(name.c_str(), other); }

// Used as a one-shot: OnTimer kills it on its first tick and then scrolls the macro event list to
// the selected row.
constexpr UINT_PTR kScrollMacroRowTimer = 5;

}  // namespace

// Sorts notifications by type; the handlers then tell the controls apart by name. The menu type
// goes straight to ShowMacroActionMenu, which OnItemActivate also calls, and a type without a row
// here is left to WindowImplBase.
DUI_BEGIN_MESSAGE_MAP(CBrenxDeviceSetWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CHECKCLICK, OnCheckClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_MENU, ShowMacroActionMenu)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMCLICK, OnItemClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMACTIVATE, OnItemActivate)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_COLORCHANGED, OnColorChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_VALUECHANGED, OnValueChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_TEXTCHANGED, OnTextChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_RETURN, OnReturn)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_KILLFOCUS, OnKillFocus)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMEDITRETURN, OnItemEditReturn)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_DROPDOWN, OnDropDown)
    DUI_ON_MSGTYPE(_T("click_wpselect"), OnGameTilePicked)
DUI_END_MESSAGE_MAP()

CBrenxDeviceSetWnd::CBrenxDeviceSetWnd(int variant) : skinVariant(variant) {}

// The window owns the macro menu through a plain pointer, so it has to be deleted here; deleting a
// null pointer does nothing.
CBrenxDeviceSetWnd::~CBrenxDeviceSetWnd() {
    delete macroActionMenu;
    macroActionMenu = nullptr;
    // keyboardHook goes with the members and removes any hook still installed.
}

void CBrenxDeviceSetWnd::OnFinalMessage(HWND hWnd) {
    // The hook is removed first, while this object and its members are certainly still there, and
    // not after the base class has done its final work.
    keyboardHook.Uninstall();
    WindowImplBase::OnFinalMessage(hWnd);
}

// Variant 0 has a skin of its own; every other value gets the second one.
CDuiString CBrenxDeviceSetWnd::GetSkinFile() {
    return skinVariant == 0 ? _T("brenxdeviceset.xml") : _T("brenxdeviceset1.xml");
}

// Creates the skin's controls that are special to this window. The null for any other class name
// says that it is not one of them.
CControlUI* CBrenxDeviceSetWnd::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass && StrEqNoCase(pstrClass, "ComboEditContainerElement")) return new CComboEditContainerElementUI();
    if (pstrClass && StrEqNoCase(pstrClass, "RedioMacroButton")) return new CRedioMacroButtonUI();  // the recorder's buttons
    if (pstrClass && StrEqNoCase(pstrClass, "GameTileLayout")) return new CGameTileLayoutUI();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The opening calls.

void CBrenxDeviceSetWnd::SetDeviceData(const std::uint8_t* flags, int keyCount, std::uint16_t mask, Json::Value document,
                                       CDuiString path, std::uint16_t key, int kind, int newDpi) {
    std::vector<int> copied;
    // A null pointer leaves the list empty. The clamp turns a negative count into 0 and keeps the
    // read within kDeviceSetMaxKeyFlags entries, but the caller's array must really hold that
    // many.
    if (flags) copied.assign(flags, flags + std::clamp(keyCount, 0, kDeviceSetMaxKeyFlags));
    // The element index follows from the kind: kinds 1 to 5 become 0 to 4, so kind 3 reads element
    // 2. Any other kind falls back to element 0.
    SetDeviceDataByIndex(copied, mask, std::move(document), std::move(path), key, kind,
                         kind >= 1 && kind <= 5 ? kind - 1 : 0, newDpi);
}

void CBrenxDeviceSetWnd::SetDeviceDataByIndex(const std::vector<int>& flags, std::uint16_t mask, Json::Value document,
                                              CDuiString path, std::uint16_t key, int kind, int index, int newDpi) {
    pageMask = mask;
    // All flags are cleared before the copy, so entries beyond the new count do not keep values
    // from an earlier call.
    std::fill(keyFlags.begin(), keyFlags.end(), 0);
    const int count = std::min<int>(static_cast<int>(flags.size()), kDeviceSetMaxKeyFlags);
    for (int i = 0; i < count; ++i) {
        // Only the low byte is kept, so 257 is stored as 1. The test below looks at the stored
        // byte, not at the caller's int.
        keyFlags[i] = static_cast<std::uint8_t>(flags[i] & 0xFF);
        // A single flag other than 1 means that not all keys are meant. wholeDevice then picks the
        // lighting tab (2 or 4) and decides whether OK calls SaveDeviceLighting or
        // SaveKeyLighting. An empty list leaves it as it was.
        if (keyFlags[i] != 1) wholeDevice = 0;
    }
    keyFlagCount = count;
    profile = std::move(document);
    profilePath = std::move(path);
    keyIndex = key;
    deviceKind = kind;
    givenDeviceIndex = index;
    dialogs::SetDpi(*this, m_pm, dpi, newDpi);
}

// ---------------------------------------------------------------------------------------------
// Creation and window init.

void CBrenxDeviceSetWnd::InitWindow() {
    // The lookups are kept for the window's life. A skin may lack some of these controls, so a
    // pointer can be null and has to be tested before it is used.
    closeButton = m_pm.FindControl("closebtn");
    maxButton = m_pm.FindControl("maxbtn");
    restoreButton = m_pm.FindControl("restorebtn");
    minButton = m_pm.FindControl("minbtn");
    menuButton = m_pm.FindControl("menubtn");
    keyPageOption = m_pm.FindControl("button_select_option");
    macroPageOption = m_pm.FindControl("macro_select_option");
    lightPageOption = m_pm.FindControl("light_select_option");
    gamePageOption = m_pm.FindControl("game_select_option");
    macroNameEdit = m_pm.FindControl("macro_name_edit");
    macroNameList = m_pm.FindControl("macro_name_list");
    macroEventList = m_pm.FindControl("kb_Macro_list");
    macroNoData = m_pm.FindControl("macro_no_date");
    macroMessageHint = m_pm.FindControl("macro_message_tishi");
    macroActionLayout = m_pm.FindControl("macro_action_layout");
    macroNameActionLayout = m_pm.FindControl("macro_name_action_layout");
    if (macroNameEdit) macroNameEdit->SetVisible(false);
    // All four page options start disabled and hidden. OnWindowInit then turns on just those whose
    // bit is set in pageMask, so a page that was not asked for cannot be reached.
    CControlUI* pages[] = {keyPageOption, macroPageOption, lightPageOption, gamePageOption};
    for (CControlUI* p : pages)
        if (p) p->SetEnabled(false);
    for (CControlUI* p : pages)
        if (p) p->SetVisible(false);
    // A DPI shift below 50 is raised to 50 when the edit is left or saved; the edit's own lower limit
    // must not lift it further.
    if (CEditUI* shift = FindEdit("key_DPI_shift_edit")) shift->SetNumberLimits(50, 6500);
}

void CBrenxDeviceSetWnd::OnWindowInit(TNotifyUI&) {
    // Stays set for the whole pass and is cleared on the last line, because the steps between
    // change controls that report to the same handlers as the user's input. An early return added
    // here would have to clear it too.
    initialising = true;
    // 1. The tip of the macro name edit in the current language.
    if (CEditUI* edit = FindEdit("macro_name_edit")) edit->SetTipValue(LanguageText("message_text_14"));
    // 2. The palettes and the colour options.
    for (LPCTSTR name : {"light_Color_Pallet", "default_light_Color_Pallet", "area_light_Color_Pallet"})
        if (auto* palette = static_cast<CColorPaletteUI*>(m_pm.FindControl(name)); palette && palette->GetInterface(DUI_CTR_COLORPALETTE))
            palette->SetSelectColor(0xFF0099FF);
    LoadColorOptions();
    // 3.
    if (CEditUI* smart = FindEdit("smart_key_edit")) smart->SetNumberLimits(1, 255);
    // 4. The program-wide files.
    const std::string folder = ::GetUserDataFolder();
    macroIndexPath = CDuiString(folder + "brenx_macro.config");
    lightIndexPath = CDuiString(folder + "brenx_light.config");
    // 5, 6. The profile: the document the caller read from the file a moment ago (read again only when it
    // handed none). Without one (or with an element no device table row has) the window closes and the
    // steps below see an empty document, so nothing is shown or saved from it.
    if (profile.isNull()) profile = jsonFile.Load(profilePath.str());
    deviceIndex = givenDeviceIndex;
    // A missing document and an index outside 0 to kDeviceSetDeviceCount - 1 are treated alike.
    // The method does not return: the later steps still run, on an empty document.
    if (profile.isNull() || deviceIndex < 0 || deviceIndex >= kDeviceSetDeviceCount) {
        PYR_LOG_WARNING("device settings: no profile element %d in %s", deviceIndex, profilePath.GetData());
        profile = Json::Value();
        // The later steps index by device even while the window is closing, so the index is
        // brought back into range: -1 becomes 0, for example.
        deviceIndex = std::clamp(deviceIndex, 0, kDeviceSetDeviceCount - 1);
        // Makes RunOkSequence return at once, so an OK that arrives before the window has closed
        // cannot write the empty data to the files.
        closingUnread = true;
        Close(0);
    }
    // 7. The key's assignment and its factory value.
    if (keyIndex != kDeviceSetNoKey) {
        const Json::Value& device = JsonAt(JsonArray(profile, "Device"), static_cast<Json::ArrayIndex>(deviceIndex));
        const Json::Value& key = JsonAt(JsonArray(device, "KeyList"), keyIndex);
        // Takes a 24-bit code apart, one byte per field: 0x020103 gives type 2, data1 1 and data2
        // 3. Bits above the 24th are cut off by the casts.
        const auto split = [](unsigned code, AssignmentRecord& r) {
            r.type = static_cast<std::uint8_t>(code >> 16);
            r.data1 = static_cast<std::uint8_t>(code >> 8);
            r.data2 = static_cast<std::uint8_t>(code);
        };
        split(JsonUInt(key, "Assignment"), loadedAssignment);
        // The edited record starts out equal to the loaded one, so the two differ only after
        // something has changed the edited one.
        split(JsonUInt(key, "Assignment"), editedAssignment);
        split(JsonUInt(key, "DefaultAssignment"), defaultAssignment);
    }
    // 8. What the device has no use for.
    if (deviceKind == 1 || filterDriverMode) {
        for (LPCTSTR name : {"DPI_SELECT_0", "DPI_SELECT_1", "DPI_SELECT_2", "DPI_SELECT_3", "check_function_42"})
            if (CControlUI* c = Find(name)) c->SetVisible(false);
        if (deviceKind == 1)
            if (CControlUI* c = Find("fire_key")) c->SetVisible(false);
    }
    if (pid == 0x1253 || pid == 0x1288 || pid == 0x1289)
        if (CControlUI* c = Find("check_function_42")) c->SetVisible(false);
    // 9. The macro and light indexes.
    JsonFileState macroIndexState = JsonFileState::Missing;
    macroIndex = CJsonFile::Load(macroIndexPath.str(), macroIndexState);
    // Missing, Empty and Parsed leave the macro index writable. Any other state sets the flag, so
    // a file that is there but gave no usable document is told apart from one that can simply be
    // started anew.
    macroIndexReadOnly = macroIndexState != JsonFileState::Missing && macroIndexState != JsonFileState::Empty &&
                         macroIndexState != JsonFileState::Parsed;
    macroInfo = macroIndex.isNull() ? Json::Value() : JsonMember(macroIndex, "MacroInfo");
    lightIndex = CJsonFile::Load(lightIndexPath.str(), lightIndexState);
    // The light index keeps one LightInfo element per device, picked by deviceIndex, while
    // MacroInfo above is taken whole and is not divided by device.
    lightInfo = lightIndex.isNull() ? Json::Value()
                                    : JsonAt(JsonArray(lightIndex, "LightInfo"), static_cast<Json::ArrayIndex>(deviceIndex));
    // 10. Keys and macros.
    if (pageMask & kDeviceSetKeys) {
        for (CControlUI* c : {keyPageOption, macroPageOption})
            if (c) {
                c->SetEnabled(true);
                c->SetVisible(true);
            }
        FillMacroNameList(macroInfo);
        // A key that still has its factory assignment is not shown as assigned, except on kind 2,
        // where the assignment is shown in either case.
        if (!IsDefaultAssignment() || deviceKind == 2) ShowKeyAssignment();
    }
    // 11. Lighting.
    if (pageMask & kDeviceSetLighting) {
        if (lightPageOption) {
            lightPageOption->SetEnabled(true);
            lightPageOption->SetVisible(true);
        }
        LoadLightingPage(lightInfo);
        // When lighting is the only page, its option and tab are selected here, as no other page
        // can serve as the first one. Tab 2 is for the whole device and tab 4 for single keys, the
        // same choice as in OnSelectChanged.
        if (pageMask == kDeviceSetLighting) {
            SelectOption("light_select_option");
            ShowTab("device_funtion_select", wholeDevice ? 2 : 4);
        }
    }
    // 12. Game modes.
    if (pageMask & kDeviceSetGameModes) {
        if (gamePageOption) {
            gamePageOption->SetEnabled(true);
            gamePageOption->SetVisible(true);
        }
        // If the game modes cannot be loaded, the window is closed with 0, but the rest of the
        // pass still runs, so initialising is cleared all the same.
        if (!LoadGameModes(0)) Close(0);
        if (pageMask == kDeviceSetGameModes) {
            SelectOption("game_select_option");
            ShowTab("device_funtion_select", 3);
        }
    }
    initialising = false;
}

// ---------------------------------------------------------------------------------------------
// Clicks.

void CBrenxDeviceSetWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    std::string prefix;
    int n = 0;
    // "brenx_gm_button_3" splits into its prefix and 3. selectedGameIndex is set only after the
    // call, so SelectGameMode still finds the previous mode in it. The mode saved by
    // save_game_mode_changer_btn is the one remembered here.
    if (SplitIndexedName(name.str(), prefix, n) && Is(prefix, "brenx_gm_button_")) {
        SelectGameMode(n);
        selectedGameIndex = n;
    }
    if (Is(name, "closebtn")) {
        RunCloseSequence();
        return;
    }
    // These buttons are compared by pointer. One that the skin lacks is null and never matches,
    // because the sender was tested above.
    if (msg.pSender == minButton) {
        // Minimise, maximise and restore go out as system commands; OnSysCommand keeps only
        // SC_CLOSE for itself and hands these to the base class.
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return;
    }
    if (msg.pSender == maxButton) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        return;
    }
    if (msg.pSender == restoreButton) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        return;
    }
    if (msg.pSender == menuButton) return;

    // Ties a button name to an action without arguments. A new button of that sort needs just a
    // row in the table; those that need an argument or a few lines of their own are handled after
    // the loop.
    struct Route {
        LPCTSTR name;
        void (CBrenxDeviceSetWnd::*action)();
    };
    static const Route routes[] = {
        {"Star_redio_macro_btn", &CBrenxDeviceSetWnd::StartRecording},
        {"Stop_redio_macro_btn", &CBrenxDeviceSetWnd::StopRecording},
        {"save_macro_action_btn", &CBrenxDeviceSetWnd::CommitMacro},
        {"sub_macro_action_btn", &CBrenxDeviceSetWnd::DeleteSelectedEvent},
        {"clean_macro_action_btn", &CBrenxDeviceSetWnd::ClearEvents},
        {"Okbtn", &CBrenxDeviceSetWnd::RunOkSequence},
        {"add_macro_name", &CBrenxDeviceSetWnd::BeginNewMacro},
        {"sub_macro_name", &CBrenxDeviceSetWnd::DeleteMacro},
        {"edit_macro_name", &CBrenxDeviceSetWnd::BeginRenameMacro},
        {"edit_light_name", &CBrenxDeviceSetWnd::BeginRenameCustomLight},
        {"sub_light_name", &CBrenxDeviceSetWnd::DeleteCustomLight},
        {"sub_light_animation_btn", &CBrenxDeviceSetWnd::DeleteLightStep},
        {"add_light_animation_btn", &CBrenxDeviceSetWnd::AddLightStep},
        {"clean_light_animation_btn", &CBrenxDeviceSetWnd::ClearLightSteps},
        {"save_light_animation_btn", &CBrenxDeviceSetWnd::SaveCurrentCustomLight},
        {"game_mode_handimage_btn", &CBrenxDeviceSetWnd::ChooseHandImage},
        {"linkfile_edit", &CBrenxDeviceSetWnd::ChooseLinkedExe},
        {"lighting_btn", &CBrenxDeviceSetWnd::PickGameLedColor},
    };
    for (const Route& r : routes)
        if (Is(name, r.name)) {
            (this->*r.action)();
            return;
        }
    if (Is(name, "add_light_name")) {
        // Leaves the rename mode, so that Enter in the edit makes OnReturn add a new effect and
        // not rename the row chosen earlier.
        lightRenaming = 0;
        if (CControlUI* edit = Find("light_name_edit")) {
            edit->SetText("");
            edit->SetVisible(true);
        }
    } else if (Is(name, "save_game_mode_changer_btn")) {
        SaveGameMode(selectedGameIndex);
    } else if (Is(name, "light_color_default_btn")) {
        RestoreLightDefaults();
    }
}

// Saves what the open pages cover and closes with 1 only if everything was saved. After a failure
// the window stays open, so the user keeps the input and can try again.
void CBrenxDeviceSetWnd::RunOkSequence() {
    if (closingUnread) return;  // its close is on its way
    std::vector<std::string> failed;
    bool saved = true;
    if (pageMask & kDeviceSetKeys) {
        // The save stands to the left of && on purpose: it runs even when an earlier one has
        // failed, so one press tries every file and the report names them all. Turned round, the
        // first failure would skip the rest.
        saved = SaveKeyAssignment(failed) && saved;
        saved = SaveMacroIndex(failed) && saved;
    }
    if (pageMask & kDeviceSetLighting)
        saved = (wholeDevice ? SaveDeviceLighting(failed) : SaveKeyLighting(failed)) && saved;
    if (!saved) {
        ReportSaveFailures(failed);
        return;
    }
    Close(1);
}

// Closing without OK still saves the macro index, but neither the key assignment nor the lighting.
// A failure is only logged, so it can never keep the window open. Close button, Escape and the
// system close all end up here.
void CBrenxDeviceSetWnd::RunCloseSequence() {
    if (pageMask & kDeviceSetKeys) {
        std::vector<std::string> failed;
        if (!SaveMacroIndex(failed)) PYR_LOG_WARNING("device settings: the macro index could not be saved");
    }
    Close(0);
}

void CBrenxDeviceSetWnd::ReportSaveFailures(const std::vector<std::string>& files) {
    std::string names;
    // Joins the names with a comma and a space, with no separator before the first one.
    for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
    PYR_LOG_WARNING("device settings: not saved: %s", names.c_str());
    const CDuiString format = LanguageText("devset_save_failed_text");
    std::string text = format.str();
    // The names are put in by a plain text replacement, so the translated text is never used as a
    // format string. A translation without "%s" is shown as it stands, and the names are then only
    // in the log.
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, names);
    ShowMessageBox(m_hWnd, nullptr, text.c_str(), dpi, false, 0);
}

// ---------------------------------------------------------------------------------------------
// Selections, check clicks and items.

void CBrenxDeviceSetWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    // Null when the sender is not an option; selected is then false and the branches that ask for
    // it do nothing.
    auto* option = static_cast<COptionUI*>(msg.pSender->GetInterface(DUI_CTR_OPTION));
    // A group reports the option it deselects as well; these handlers act on the selected one.
    const bool selected = option && option->IsSelected();
    std::string prefix;
    int n = 0;
    // Numbered controls are routed by prefix and number, so "check_function_42" arrives as
    // function 42. Controls with a fixed name are compared further down.
    if (SplitIndexedName(name.str(), prefix, n)) {
        if (Is(prefix, "check_function_")) {
            if (selected) OnFunctionSelected(n);
        } else if (Is(prefix, "check_com_key_")) {
            if (selected) OnModifierSelected(n);
        } else if (Is(prefix, "light_name_check_")) {
            // Numbers below defaultLightCount are the built-in effects and use tab 1. Anything
            // else that is selected counts as a custom effect and uses tab 0, whose layout also
            // depends on the chosen mode, or -1 if the combo is missing.
            if (selected && n >= 0 && n < defaultLightCount) {
                ShowTab("light_animation_layout", 1);
                UpdateDefaultEffectLayout(deviceKind, n);
            } else if (selected) {
                ShowTab("light_animation_layout", 0);
                CControlUI* c = m_pm.FindControl("light_mode_combo");
                auto* combo = c ? static_cast<CComboUI*>(c->GetInterface(DUI_CTR_COMBO)) : nullptr;
                UpdateCustomEffectLayout(deviceKind, combo ? combo->GetCurSel() : -1);
                OnCustomLightSelected();
            }
        } else if (Is(prefix, "macro_name_check_")) {
            // Unlike its neighbours this one does not test selected, so it also runs when an entry
            // is deselected.
            OnMacroEntrySelected();
        } else if (Is(prefix, "color_option_")) {
            if (selected) {
                customSwatch = n;
                // The colour has to be stored before UpdateLightStep runs, so that the step can
                // take the new colour and not the one before.
                stepColor = msg.pSender->GetBkColor();
                UpdateLightStep();
                SaveColorOptions();
            }
        } else if (Is(prefix, "default_color_option_")) {
            if (selected) {
                defaultSwatch = n;
                SaveColorOptions();
            }
        } else if (Is(prefix, "area_color_option_")) {
            if (selected) {
                areaSwatch = n;
                SaveColorOptions();
            }
        } else if (Is(prefix, "area_light_name_check_")) {
            if (selected) UpdateAreaEffectLayout(deviceKind, n);
        }
    }
    if (Is(name, "macro_select_option")) {
        if (!selected) return;
        // Only a selection by the user counts as an edit; one made by the code while it fills the
        // window must not mark the assignment as changed.
        if (IsUserAction()) assignmentEdited = true;
        assignmentSource = 1;
        // Single-key capture belongs to the key page. It is stopped on the way to the macro or
        // lighting page, so that keys pressed there are no longer taken as an assignment.
        StopSingleKeyCapture();
        SetOkTooltip("Assign_Macro_text");
        OnMacroSelected();
    } else if (Is(name, "button_select_option")) {
        if (selected) OnKeyPageSelected();
    } else if (Is(name, "7color")) {
        // Runs on selecting and on deselecting, since both change the step.
        UpdateLightStep();
    } else if (Is(name, "hardwarecheck")) {
        if (!selected) return;
        hardwareChoice = 1;
        ShowHardwareSlots();
    } else if (Is(name, "softwarecheck")) {
        if (!selected) return;
        hardwareChoice = 0;
        ShowHardwareSlots();
    } else if (Is(name, "light_select_option")) {
        if (!selected) return;
        ShowTab("device_funtion_select", wholeDevice ? 2 : 4);
        StopSingleKeyCapture();
        SetOkTooltip("confirm_text");
    } else if (Is(name, "macro_fixed_time_check")) {
        // Both directions matter here: the fixed time check switches the delay mode to 2 when it
        // is set and back to 1 when it is cleared.
        delayMode = selected ? 2 : 1;
    }
}

void CBrenxDeviceSetWnd::OnCheckClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string prefix;
    int n = 0;
    // A sender without a number in its name has no business here and is ignored.
    if (!SplitIndexedName(msg.pSender->GetName().str(), prefix, n)) return;
    if (Is(prefix, "check_function_")) OnFunctionCheckClick(n);
    else if (Is(prefix, "check_com_key_")) OnModifierCheckClick(n);
    else if (Is(prefix, "macro_name_check_")) OnMacroEntrySelected();
}

void CBrenxDeviceSetWnd::OnItemSelect(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    // The data flows in two directions: the three combos write their values into the current light
    // step, while choosing a row in light_animation_name brings that step's values into the
    // controls.
    if (Is(name, "light_mode_combo") || Is(name, "light_fx_combo") || Is(name, "light_loop_combo")) UpdateLightStep();
    else if (Is(name, "light_animation_name")) ShowLightStep();
    else if (Is(name, "macro_stop_way_combo")) OnMacroStopWaySelected();
}

void CBrenxDeviceSetWnd::OnItemClick(TNotifyUI&) {}

void CBrenxDeviceSetWnd::OnItemActivate(TNotifyUI& msg) {
    if (msg.pSender && Is(msg.pSender->GetName(), "macro_action")) ShowMacroActionMenu(msg);
}

void CBrenxDeviceSetWnd::OnItemEditReturn(TNotifyUI& msg) {
    if (msg.pSender && Is(msg.pSender->GetName(), "light_loop_combo")) UpdateLightStep();
}

void CBrenxDeviceSetWnd::OnDropDown(TNotifyUI&) {}

// ---------------------------------------------------------------------------------------------
// Texts, Enter and focus.

void CBrenxDeviceSetWnd::OnTextChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (Is(name, "macro_name_edit")) CheckNewMacroName();
    else if (Is(name, "macro_repeat_time_edit")) OnRepeatTimeChanged();
    else if (Is(name, "macro_fixed_time_edit")) UpdateConstantDelay(false);
    else if (Is(name, "game_mode_name_edit")) OnGameNameChanged();
    else if (Is(name, "light_action_time_edit")) UpdateLightStep();
    else if (Is(name, "macro_delay")) CommitMacro();
    else if (IsUserAction() && (Is(name, "smart_key_edit") || Is(name, "key_DPI_shift_edit"))) assignmentEdited = true;
}

void CBrenxDeviceSetWnd::OnReturn(TNotifyUI& msg) {
    if (!msg.pSender || !Is(msg.pSender->GetName(), "light_name_edit")) return;
    // One edit serves both adding and renaming; lightRenaming tells them apart, and add_light_name
    // clears it before it shows the edit.
    if (lightRenaming) EndRenameCustomLight(lightRenameRow);
    else AddCustomLight();
}

void CBrenxDeviceSetWnd::OnKillFocus(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (Is(name, "light_name_edit")) {
        // Leaving the light name edit only hides it: the name is neither added nor renamed, as
        // that happens on Enter in OnReturn.
        if (msg.pSender->IsVisible()) msg.pSender->SetVisible(false);
    } else if (Is(name, "macro_fixed_time_edit")) {
        UpdateConstantDelay(true);
    } else if (Is(name, "key_DPI_shift_edit")) {
        OnDpiShiftKillFocus();
    } else if (Is(name, "macro_name_edit")) {
        // Leaving the macro name edit finishes a rename that is under way; without one, nothing
        // happens here.
        if (macroRenaming) EndRenameMacro(macroRenameRow);
    }
}

// ---------------------------------------------------------------------------------------------
// Window messages, the timer and system commands.

LRESULT CBrenxDeviceSetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Stays FALSE on each path that does not pass it on, so a return of 0 from here does not claim
    // the message as handled.
    bHandled = FALSE;
    struct HookRoute {
        int entry;
        void (CBrenxDeviceSetWnd::*handler)(WPARAM, LPARAM);
    };
    // The message numbers come from HookMessageId at run time, so a table is searched where a
    // switch would need constants. Entry 2 has no handler: its message is recognised and dropped
    // without reaching the checks below.
    static const HookRoute hookRoutes[] = {
        {1, &CBrenxDeviceSetWnd::CaptureSingleKey},       {2, nullptr},
        {3, &CBrenxDeviceSetWnd::AppendKeyEvent},         {7, &CBrenxDeviceSetWnd::InsertKeyEventAfter},
        {6, &CBrenxDeviceSetWnd::InsertKeyEventBefore},   {5, &CBrenxDeviceSetWnd::ReplaceKeyEvent},
        {4, &CBrenxDeviceSetWnd::AppendMouseEvent},       {14, &CBrenxDeviceSetWnd::InsertMouseEventAfter},
        {13, &CBrenxDeviceSetWnd::InsertMouseEventBefore}, {12, &CBrenxDeviceSetWnd::ReplaceMouseEvent},
    };
    for (const HookRoute& r : hookRoutes)
        if (uMsg == HookMessageId(r.entry)) {
            if (r.handler) (this->*r.handler)(wParam, lParam);
            return 0;
        }
    if (uMsg == WM_TIMER) {
        OnTimer(uMsg, wParam, lParam, bHandled);
        return 0;
    }
    if (uMsg == WM_MENUCLICK) {
        if (wParam) {
            auto* command = reinterpret_cast<TMenuCmd*>(wParam);
            // The name is copied before the command is freed on the next line. The command came as
            // a pointer in wParam and this window disposes of it, so nothing may use it after
            // that.
            const CDuiString item = command->szName;
            m_pm.DeletePtr(command);
            OnMacroMenuCommand(item);
        }
        return 0;
    }
    if (uMsg == WM_DPICHANGED) dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    return 0;
}

LRESULT CBrenxDeviceSetWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // Ticks of other timers are left alone; only the scroll timer is killed and answered here.
    if (wParam != kScrollMacroRowTimer) return 0;
    ::KillTimer(m_hWnd, kScrollMacroRowTimer);
    // The control is used as a list only if it says it is one; a missing list or another class
    // just skips the scrolling.
    if (auto* list = macroEventList ? static_cast<CListUI*>(macroEventList->GetInterface(DUI_CTR_LIST)) : nullptr)
        list->EnsureVisible(list->GetCurSel());
    return 0;
}

LRESULT CBrenxDeviceSetWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The system close (Alt+F4, the window manager's close) is the close button: ending the thread's
    // message loop here would end the program from inside this modal window.
    if (wParam == SC_CLOSE) {
        RunCloseSequence();
        // Tells the framework that the close has been dealt with, so its own handling of SC_CLOSE
        // does not follow.
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

// Escape acts as the close button, so the macro index is saved on this way out as well. FALSE
// leaves any other key to the normal handling.
LRESULT CBrenxDeviceSetWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_ESCAPE) {
        RunCloseSequence();
        return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Control helpers.

CControlUI* CBrenxDeviceSetWnd::Find(LPCTSTR name) const {
    // The manager's lookup is not const although it is used here only to read, so the cast lets
    // const methods share this helper.
    return const_cast<CPaintManagerUI&>(m_pm).FindControl(name);
}

// Gives null both when the control is missing and when it is of another class, so callers need one
// test only. FindEdit and FindTab work the same way; without the GetInterface step the cast could
// treat a foreign control as an option.
COptionUI* CBrenxDeviceSetWnd::FindOption(LPCTSTR name) const {
    CControlUI* c = Find(name);
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

CEditUI* CBrenxDeviceSetWnd::FindEdit(LPCTSTR name) const {
    CControlUI* c = Find(name);
    return c ? static_cast<CEditUI*>(c->GetInterface(DUI_CTR_EDIT)) : nullptr;
}

CTabLayoutUI* CBrenxDeviceSetWnd::FindTab(LPCTSTR name) const {
    CControlUI* c = Find(name);
    return c ? static_cast<CTabLayoutUI*>(c->GetInterface(DUI_CTR_TABLAYOUT)) : nullptr;
}

void CBrenxDeviceSetWnd::SelectOption(LPCTSTR name, bool selected) {
    // The true lets the option send its notification, so OnSelectChanged runs as it does after a
    // click.
    if (COptionUI* o = FindOption(name)) o->Selected(selected, true);
}

void CBrenxDeviceSetWnd::MarkOption(LPCTSTR name, bool selected) {
    // The false sets the state silently, for code that only brings the picture into line and must
    // not start the handlers.
    if (COptionUI* o = FindOption(name)) o->Selected(selected, false);
}

void CBrenxDeviceSetWnd::ShowTab(LPCTSTR layout, int index) {
    if (CTabLayoutUI* tab = FindTab(layout)) tab->SelectItem(index);
}

void CBrenxDeviceSetWnd::SetControlText(LPCTSTR name, LPCTSTR text) {
    if (CControlUI* c = Find(name)) c->SetText(text);
}

void CBrenxDeviceSetWnd::SetOkTooltip(LPCTSTR textId) {
    if (CControlUI* ok = Find("Okbtn")) ok->SetToolTip(CResourceManager::GetInstance()->GetText(textId));
}

// Uses the hidden helper label str_test as a translator: the id is set as its text and the label's
// text is read back. The label keeps the last id, so its content means nothing between calls. A
// skin without it falls back to the resource manager.
CDuiString CBrenxDeviceSetWnd::LanguageText(LPCTSTR id) {
    CControlUI* label = Find("str_test");
    if (!label) return CResourceManager::GetInstance()->GetText(id);
    label->SetText(id);
    return label->GetText();
}
