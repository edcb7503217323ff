// The key page of the device settings window: what one key or button sends, shown from its profile entry,
// edited with the function, modifier and value controls or a captured key, and saved into that entry.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "devices/assignment_codes.h"
#include "devices/picture_buttons.h"
#include "device_io/hook_messages.h"
#include "device_io/json_access.h"
#include "devset/brenx_device_set_wnd.h"
#include "platform/log/log.h"

namespace {

std::string Indexed(const char* prefix, int n) { return prefix + std::to_string(n); }

// The value of a number edit; text that is no number counts as 0.
long EditNumber(CControlUI* edit) { return edit ? std::strtol(edit->GetText().GetData(), nullptr, 10) : 0; }

constexpr int kKeyFunction = 6;      // a keyboard key with at most one modifier
constexpr int kSmartKeyFunction = 8;
constexpr int kDpiShiftFunction = 13;
// Ids below 15 index MouseFunctionTable directly, 15 to 32 index ConsumerKeyTable from 0, and 33
// to 42 index ShortcutTable from 0. Showing and saving both rely on this numbering, so a change to
// a table's order or length must be matched here.
constexpr int kFirstMediaFunction = 15;
constexpr int kFirstOfficeFunction = 33;
constexpr int kFunctionCount = 43;
constexpr int kRepeatItem = 4;  // of "macro_stop_way_combo": play a number of times

// A macro has two record types: with kTypeMacro, data2 is the chosen item of the stop-way combo;
// with kTypeMacro2, it is the repeat count.
bool IsMacro(std::uint8_t type) { return type == assign::kTypeMacro || type == assign::kTypeMacro2; }

AssignmentRecord FromRow(const CodeRow& row, std::uint16_t id) { return {id, row.b1, row.b2, row.b3}; }

}  // namespace

// The id is left out of the comparison because it names the option on the page, not the code the
// key sends.
bool CBrenxDeviceSetWnd::IsDefaultAssignment() const {
    return loadedAssignment.type == defaultAssignment.type && loadedAssignment.data1 == defaultAssignment.data1 &&
           loadedAssignment.data2 == defaultAssignment.data2;
}

// ---------------------------------------------------------------------------------------------
// Showing the loaded assignment.

void CBrenxDeviceSetWnd::ShowKeyboardKey(std::uint8_t usage) {
    // A usage that no row carries leaves the edit and data2 as they are, so the callers empty the
    // edit first.
    for (int r = 8; r < kKeyAssignCount; ++r) {
        const CodeRow& row = KeyAssignTable[r];
        if (row.b1 != assign::kTypeKey || row.b2 != 0 || row.b3 != usage) continue;
        editedAssignment.data2 = usage;
        SetControlText("com_kbNormalkey_edit", KeyTextIdTable[kKeyTextBase + r]);
        return;
    }
}

// Turns the loaded code back into page controls: each case looks for the table row that matches
// the code's bytes and selects the option numbered by it. A code without a match selects no
// function, and ComputeKeyPageAssignment then returns it unchanged.
void CBrenxDeviceSetWnd::ShowKeyAssignment() {
    const std::uint8_t t = loadedAssignment.type, d1 = loadedAssignment.data1, d2 = loadedAssignment.data2;
    const auto selectFunction = [&](int id) { SelectOption(Indexed("check_function_", id).c_str()); };
    keepLoadedModifiers = false;
    switch (t) {
    case assign::kTypeMouseButton:
    case assign::kTypeFireKey:
    case assign::kTypeShowWindow:
        // Only type and data1 are compared here; for DPI codes below, data2 has to match as well.
        for (const CodeRow& row : MouseFunctionTable)
            if (row.b1 == t && row.b2 == d1) {
                selectFunction(row.first);
                break;
            }
        break;
    case assign::kTypeDpi:
        for (const CodeRow& row : MouseFunctionTable)
            if (row.b1 == t && row.b2 == d1 && row.b3 == d2) selectFunction(row.first);
        break;
    case assign::kTypeDpiShift:
        for (const CodeRow& row : MouseFunctionTable)
            if (row.b1 == t) selectFunction(row.first);
        // The DPI value is stored low byte first: data1 32 and data2 3 show as 32 + 256 * 3 = 800.
        SetControlText("key_DPI_shift_edit", std::to_string(d1 + 256 * d2).c_str());
        break;
    case assign::kTypeKey:
        for (const CodeRow& row : MouseFunctionTable) {
            if (row.b1 != t) continue;
            if (d1 == 0x80 && row.b2 == 0x80) {
                selectFunction(row.first);  // the Windows key
                break;
            }
            if (d1 == 0 && row.b2 == 0) {
                selectFunction(row.first);
                SelectOption("check_com_key_0");
                SetControlText("com_kbNormalkey_edit", "");
                ShowKeyboardKey(d2);
                break;
            }
            // This branch takes the first key row of the table whatever its b2, so the order of
            // the key rows in MouseFunctionTable matters. Modifier values 9 to 15, and those above
            // 64 other than 0x80, enter no branch and leave the function unselected.
            if ((d1 >= 1 && d1 <= 8) || (d1 >= 16 && d1 <= 64)) {
                selectFunction(row.first);
                // One left modifier has an option of its own; a right one shows as its left one, and a set of
                // several shows as none. Both keep their bits unless the user picks a modifier.
                int m = 0;
                switch (d1) {
                case 0x01: case 0x10: m = 1; break;
                case 0x02: case 0x20: m = 2; break;
                case 0x04: case 0x40: m = 3; break;
                case 0x08: m = 4; break;
                default: break;
                }
                if (m) SelectOption(Indexed("check_com_key_", m).c_str());
                // With data1 0x10, option 1 is shown, which alone would save as 0x01; the flag
                // makes ComputeKeyPageAssignment write 0x10 back. With 0x03, m is 0 and both bits
                // are kept the same way.
                keepLoadedModifiers = d1 >= 16 || m == 0;
                SetControlText("com_kbNormalkey_edit", "");
                ShowKeyboardKey(d2);
                break;
            }
        }
        break;
    case assign::kTypeShortcut:
        for (const CodeRow& row : ShortcutTable)
            if (row.b2 == d1 && row.b3 == d2) {
                selectFunction(row.first);
                SelectOption("key_office_select");
                ShowTab("device_keyfuntion_select", 2);
                break;
            }
        break;
    case assign::kTypeConsumer:
        for (std::size_t i = 0; i < ConsumerKeyTable.size(); ++i)
            if (ConsumerKeyTable[i].b2 == d1 && ConsumerKeyTable[i].b3 == d2) {
                // The option number is the table position plus 15, so position 2 is option 17;
                // saving subtracts the same base.
                selectFunction(kFirstMediaFunction + static_cast<int>(i));
                SelectOption("key_multimedia_select");
                ShowTab("device_keyfuntion_select", 1);
                break;
            }
        break;
    case assign::kTypeMacro:
    case assign::kTypeMacro2: {
        SelectOption("macro_select_option");
        ShowTab("device_funtion_select", 1);
        // Makes SaveKeyAssignment read the macro page instead of the key page.
        assignmentSource = 1;
        auto* list = macroNameList ? static_cast<CListUI*>(macroNameList->GetInterface(DUI_CTR_LIST)) : nullptr;
        // data1 is the macro's row in the list. A row past the end of the list, as when there are
        // fewer macros now, selects nothing.
        if (list && d1 < list->GetCount())
            if (auto* row = static_cast<CContainerUI*>(list->GetItemAt(d1)->GetInterface(DUI_CTR_CONTAINER)); row && row->GetCount() > 0)
                if (auto* check = static_cast<COptionUI*>(row->GetItemAt(0)->GetInterface(DUI_CTR_OPTION))) check->Selected(true, true);
        if (auto* combo = static_cast<CComboUI*>(m_pm.FindControl("macro_stop_way_combo")); combo && combo->GetInterface(DUI_CTR_COMBO)) {
            if (t == assign::kTypeMacro) {
                combo->SelectItem(d2, false);
            } else {
                combo->SelectItem(kRepeatItem, false);
                SetControlText("macro_repeat_time_edit", std::to_string(d2).c_str());
            }
        }
        break;
    }
    case assign::kTypeSpecial:
        for (const CodeRow& row : MouseFunctionTable) {
            if (row.b1 != t) continue;
            // For the row with b2 2, data2 is a number the user can edit, so it goes into the
            // edit; the row with b2 0 has no value to show.
            if (row.b2 == 2 && d1 == 2) {
                selectFunction(row.first);
                SetControlText("smart_key_edit", std::to_string(d2).c_str());
            } else if (row.b2 == 0 && d1 == 0) {
                selectFunction(row.first);
            }
        }
        // This function sits in ShortcutTable but is matched by its own type, because the shortcut
        // case above is entered for kTypeShortcut alone.
        if (t == ShortcutTable.back().b1 && d1 == ShortcutTable.back().b2) {
            selectFunction(ShortcutTable.back().first);
            SelectOption("key_office_select");
        }
        break;
    default:
        break;  // system keys, M keys and unknown types have no option
    }
}

// ---------------------------------------------------------------------------------------------
// The page's selections and check clicks.

void CBrenxDeviceSetWnd::OnFunctionSelected(int n) {
    // A selection made by the program while it shows an assignment must not count as an edit, or
    // saving would recompute the code instead of keeping the loaded one.
    if (IsUserAction()) {
        assignmentEdited = true;
        keepLoadedModifiers = false;
    }
    StopSingleKeyCapture();
    if (n == kKeyFunction) {
        // The key shown before is dropped here, so code that selects this function has to fill in
        // the key afterwards, as ShowKeyAssignment does with ShowKeyboardKey.
        editedAssignment.data2 = 0;
        SelectOption("check_com_key_0");
        SetControlText("com_kbNormalkey_edit", "");
        StartSingleKeyCapture();
    } else if (n == kSmartKeyFunction) {
        // Capture has been stopped above and stays off for every function but the keyboard key, so
        // typing a number into an edit is not taken as a key.
        SetControlText("smart_key_edit", std::to_string(loadedAssignment.data2).c_str());
    } else if (n == kDpiShiftFunction && loadedAssignment.type == assign::kTypeDpiShift) {
        SetControlText("key_DPI_shift_edit", std::to_string(loadedAssignment.data1 + 256 * loadedAssignment.data2).c_str());
    }
    if (n != kKeyFunction) {
        // Modifiers belong to the keyboard key only, so any other function clears all five
        // options, 0 being no modifier.
        for (int m = 0; m <= 4; ++m) SelectOption(Indexed("check_com_key_", m).c_str(), false);
        SetControlText("com_kbNormalkey_edit", "");
    }
    // Only the function number is noted; ComputeKeyPageAssignment looks up the code bytes for it
    // when the page is saved.
    editedAssignment.id = static_cast<std::uint16_t>(n);
}

// The modifier's number is not needed: saving reads it from whichever option is selected. Picking
// a modifier implies the keyboard-key function, so that option is marked and its id set here;
// running OnFunctionSelected instead would put the modifier back to 0 and clear the key.
void CBrenxDeviceSetWnd::OnModifierSelected(int) {
    if (IsUserAction()) {
        assignmentEdited = true;
        keepLoadedModifiers = false;
    }
    StartSingleKeyCapture();
    MarkOption("check_function_6", true);
    editedAssignment.id = kKeyFunction;
    // In a record of another type, data2 is no key usage, so it is cleared before it could be
    // saved together with the modifier.
    if (editedAssignment.type != assign::kTypeKey) {
        editedAssignment.data2 = 0;
        SetControlText("com_kbNormalkey_edit", "");
    }
}

void CBrenxDeviceSetWnd::OnKeyPageSelected() {
    if (IsUserAction()) assignmentEdited = true;
    assignmentSource = 0;
    // Coming back to this page resumes capture only if the keyboard-key function is the one
    // selected.
    const COptionUI* key = FindOption("check_function_6");
    if (key && key->IsSelected()) StartSingleKeyCapture();
    else StopSingleKeyCapture();
    SetOkTooltip("confirm_text");
}

void CBrenxDeviceSetWnd::OnFunctionCheckClick(int n) {
    const COptionUI* clicked = FindOption(Indexed("check_function_", n).c_str());
    // Acts only when the click has left the option unselected. With no function selected, saving
    // keeps the loaded code.
    if (!clicked || clicked->IsSelected()) return;
    assignmentEdited = true;
    if (n == kKeyFunction) {
        StopSingleKeyCapture();
        for (int m = 0; m <= 4; ++m) MarkOption(Indexed("check_com_key_", m).c_str(), false);
        SetControlText("com_kbNormalkey_edit", "");
    } else if (n == kSmartKeyFunction) {
        SetControlText("smart_key_edit", "");
    } else if (n == kDpiShiftFunction) {
        SetControlText("key_DPI_shift_edit", "");
    }
}

// Clearing a modifier gives up the whole keyboard-key function, so its option is unmarked and the
// key text emptied too.
void CBrenxDeviceSetWnd::OnModifierCheckClick(int m) {
    const COptionUI* clicked = FindOption(Indexed("check_com_key_", m).c_str());
    if (!clicked || clicked->IsSelected()) return;
    assignmentEdited = true;
    StopSingleKeyCapture();
    MarkOption("check_function_6", false);
    SetControlText("com_kbNormalkey_edit", "");
}

void CBrenxDeviceSetWnd::OnMacroStopWaySelected() {
    if (IsUserAction()) assignmentEdited = true;
    auto* combo = static_cast<CComboUI*>(m_pm.FindControl("macro_stop_way_combo"));
    if (!combo || !combo->GetInterface(DUI_CTR_COMBO)) return;
    // The repeat count applies to one stop way only, so its controls are hidden for the others.
    if (CControlUI* repeat = Find("macro_repeat_times")) repeat->SetVisible(combo->GetCurSel() == kRepeatItem);
}

void CBrenxDeviceSetWnd::OnRepeatTimeChanged() {
    if (IsUserAction()) assignmentEdited = true;
    CControlUI* edit = Find("macro_repeat_time_edit");
    if (!edit) return;
    const long v = EditNumber(edit);
    // The count has to fit one byte and be at least 1. Empty text reads as 0 and becomes "1"; 300
    // becomes "255".
    if (v > 255) edit->SetText("255");
    else if (v < 1) edit->SetText("1");
}

void CBrenxDeviceSetWnd::OnDpiShiftKillFocus() {
    CControlUI* edit = Find("key_DPI_shift_edit");
    if (!edit) return;
    const long v = EditNumber(edit);
    // The lower limit is applied when the edit loses focus, not while typing, since the first
    // digit of 800 alone is already below 50. The upper limit of 6500 is applied on saving.
    if (v < 50) {
        char text[16];
        std::snprintf(text, sizeof text, "%ld", 50L);
        edit->SetText(text);
    }
}

// ---------------------------------------------------------------------------------------------
// Key capture.

void CBrenxDeviceSetWnd::CaptureSingleKey(WPARAM, LPARAM lParam) {
    // The extended flag is part of the lookup because some keys share a scan code: Enter and the
    // numeric pad's Enter differ in that flag alone.
    const KBDLLHOOKSTRUCT key = UnpackHookKeyData(lParam);
    // The modifiers (rows 0 to 7) cannot be captured as the key.
    const int row = assign::FindScanCodeRow(key.scanCode, (key.flags & LLKHF_EXTENDED) != 0, 8);
    if (row < 0) return;
    const int k = assign::KeyRowOfScanRow(row);
    if (KeyAssignTable[k].b1 != assign::kTypeKey) return;
    SetControlText("com_kbNormalkey_edit", KeyTextIdTable[kKeyTextBase + k]);
    // Only the key usage changes; the modifier is taken from its options when the page is saved.
    editedAssignment.data2 = KeyAssignTable[k].b3;
    assignmentEdited = true;
}

// Starts or stops the keyboard hook for both uses of it. Capturing a single key or a hit key
// leaves the page's controls alone; the other modes also swap the start and stop buttons and lock
// what could change the macro during recording.
void CBrenxDeviceSetWnd::SetMacroRecording(int hookMode, bool start, bool keyboardHookOn, bool dllHookOn) {
    const bool recording = hookMode != kHookSingleKey && hookMode != kHookHitKey;
    const auto enable = [&](LPCTSTR name, bool on) {
        if (CControlUI* c = Find(name)) c->SetEnabled(on);
    };
    const auto childInput = [&](CControlUI* c, bool on) {
        if (auto* container = c ? static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)) : nullptr)
            container->SetMouseChildEnabled(on);
    };
    if (recording) {
        if (CControlUI* stop = Find("Stop_redio_macro_btn")) {
            stop->SetVisible(start);
            if (start)
                if (auto* blinking = dynamic_cast<CRedioMacroButtonUI*>(stop)) blinking->SetBlinking(1);
        }
        if (CControlUI* star = Find("Star_redio_macro_btn")) star->SetVisible(!start);
        for (LPCTSTR name : {"sub_macro_action_btn", "clean_macro_action_btn", "save_macro_action_btn", "macro_name_list",
                             "macro_name_action_layout", "button_select_option", "light_select_option"})
            enable(name, !start);
        // This list is enabled again on stopping but is not disabled by a start.
        if (!start) enable("kb_Macro_list", true);
        childInput(macroNameList, !start);
        childInput(macroEventList, !start);
    }
    if (start) {
        // The state left from an earlier capture is reset before the hook goes in, so that the
        // first event already meets the fresh state.
        previousRowFlag = 0;
        ForgetLastInputs();  // else the first press of the key pressed last time counts as its repeat
        keyboardHook.Install(hookMode, m_hWnd, keyboardHookOn, dllHookOn);
    } else {
        keyboardHook.Uninstall();
    }
}

// ---------------------------------------------------------------------------------------------
// Saving.

AssignmentRecord CBrenxDeviceSetWnd::ComputeKeyPageAssignment() const {
    // The id doubles as the option's number and, less the base of its range, as the table index,
    // so the range check below must pass before any table is read.
    const int n = editedAssignment.id;
    const COptionUI* option = FindOption(Indexed("check_function_", n).c_str());
    // No function chosen: the loaded code stays, also one that no option can show.
    if (n < 0 || n >= kFunctionCount || !option || !option->IsSelected()) return loadedAssignment;
    AssignmentRecord r = editedAssignment;
    if (n == kKeyFunction) {
        r.type = assign::kTypeKey;
        for (int m = 0; m <= 4; ++m) {
            const COptionUI* modifier = FindOption(Indexed("check_com_key_", m).c_str());
            if (!modifier || !modifier->IsSelected()) continue;
            // Options 1 to 4 give the bits 0x01, 0x02, 0x04 and 0x08; option 0 gives no modifier.
            r.data1 = m == 0 ? 0 : static_cast<std::uint8_t>(1u << (m - 1));
            break;
        }
        // Must come after the loop, since it replaces the bit found there with the loaded
        // right-hand or combined modifiers.
        if (keepLoadedModifiers) r.data1 = loadedAssignment.data1;
    } else if (n == kSmartKeyFunction) {
        r = FromRow(MouseFunctionTable[n], r.id);
        r.data2 = static_cast<std::uint8_t>(std::clamp(EditNumber(Find("smart_key_edit")), 1L, 255L));
    } else if (n == kDpiShiftFunction) {
        CControlUI* edit = Find("key_DPI_shift_edit");
        const long v = std::clamp(EditNumber(edit), 50L, 6500L);
        // Writes the limited value back so the edit shows what is saved: 7000 becomes 6500, stored
        // as data1 100 and data2 25, since 25 * 256 + 100 = 6500.
        if (edit && EditNumber(edit) != v) edit->SetText(std::to_string(v).c_str());
        r = FromRow(MouseFunctionTable[n], r.id);
        r.data1 = static_cast<std::uint8_t>(v & 0xFF);
        r.data2 = static_cast<std::uint8_t>(v >> 8);
    } else if (n >= kFirstMediaFunction && n < kFirstOfficeFunction) {
        r = FromRow(ConsumerKeyTable[n - kFirstMediaFunction], r.id);
    } else if (n >= kFirstOfficeFunction) {
        r = FromRow(ShortcutTable[n - kFirstOfficeFunction], r.id);
    } else {
        r = FromRow(MouseFunctionTable[n], r.id);
    }
    return r;
}

// Takes the first selected macro; its row number is what the code stores, so the list must be in
// the order of the macros' numbers.
AssignmentRecord CBrenxDeviceSetWnd::ComputeMacroPageAssignment() const {
    auto* list = macroNameList ? static_cast<CListUI*>(macroNameList->GetInterface(DUI_CTR_LIST)) : nullptr;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(DUI_CTR_CONTAINER));
        auto* check = row && row->GetCount() > 0 ? static_cast<COptionUI*>(row->GetItemAt(0)->GetInterface(DUI_CTR_OPTION)) : nullptr;
        if (!check || !check->IsSelected()) continue;
        AssignmentRecord r = editedAssignment;
        r.data1 = static_cast<std::uint8_t>(i);
        auto* combo = static_cast<CComboUI*>(const_cast<CPaintManagerUI&>(m_pm).FindControl("macro_stop_way_combo"));
        const int way = combo && combo->GetInterface(DUI_CTR_COMBO) ? combo->GetCurSel() : 0;
        if (way == kRepeatItem) {
            r.type = assign::kTypeMacro2;
            r.data2 = static_cast<std::uint8_t>(std::clamp(EditNumber(Find("macro_repeat_time_edit")), 1L, 255L));
        } else {
            r.type = assign::kTypeMacro;
            // A combo with nothing selected gives a negative index, which is saved as stop way 0.
            r.data2 = static_cast<std::uint8_t>(std::max(way, 0));
        }
        return r;
    }
    // No macro is selected: a key that held a macro goes back to its default assignment, while any
    // other loaded code stays.
    return IsMacro(loadedAssignment.type) ? defaultAssignment : loadedAssignment;
}

// Returns true also when there is nothing to write; on failure the profile's path is added to
// failedFiles for the caller.
bool CBrenxDeviceSetWnd::SaveKeyAssignment(std::vector<std::string>& failedFiles) {
    if (keyIndex == kDeviceSetNoKey) return true;  // a page without a key has nothing to save
    // Without a change on either page the code stays exactly as loaded.
    const AssignmentRecord r = !assignmentEdited ? loadedAssignment
                               : assignmentSource == 0 ? ComputeKeyPageAssignment()
                                                       : ComputeMacroPageAssignment();
    // The id is left alone, so the page's chosen function stays as it is while the code bytes take
    // on the computed result.
    editedAssignment.type = r.type;
    editedAssignment.data1 = r.data1;
    editedAssignment.data2 = r.data2;
    const std::string path = profilePath.str();
    // The file as it is now: what others saved while the window was open stays. A file that does not read
    // back whole is not rewritten.
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    // The path is checked through read-only access first, because indexing with [] below would
    // create missing elements in the document.
    const Json::Value& key = JsonAt(JsonArray(JsonAt(JsonArray(document, "Device"), static_cast<Json::ArrayIndex>(deviceIndex)), "KeyList"), keyIndex);
    if (state != JsonFileState::Parsed || !key.isObject()) {
        PYR_LOG_WARNING("device settings: key %u of element %d cannot be saved in %s", keyIndex, deviceIndex, path.c_str());
        failedFiles.push_back(path);
        return false;
    }
    Json::Value* entry = &document["Device"][deviceIndex]["KeyList"][keyIndex];
    // One byte each, type highest: type 2, data1 1 and data2 4 give 0x020104, which is 131332.
    const int code = r.type << 16 | r.data1 << 8 | r.data2;
    // An unchanged code spares the write. The fallback of -1 can equal no code, so an entry
    // without "Assignment" is still written.
    if (JsonInt(*entry, "Assignment", -1) == code) return true;
    (*entry)["Assignment"] = code;
    if (jsonFile.Save(path, document)) return true;
    failedFiles.push_back(path);
    return false;
}
