// The macro recorder: while a recording runs, the keys and mouse buttons the hook reports become rows of the
// current macro's event list, appended, inserted before or after the selected row, or replacing the
// selected row's key. A row's delay is the time to the next recorded input (or a constant, or 0). The
// times are those at which the inputs happened, as the hook reports them, so a busy window never
// lengthens a delay.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "device_io/hook_messages.h"
#include "device_io/json_access.h"
#include "devices/assignment_codes.h"
#include "devices/picture_buttons.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/macro_event_rows.h"
#include "platform/hook/snarlib.h"
#include "platform/win/time.h"

namespace {

// Every placed row restarts this timer, so in a fast burst of inputs it runs out only once they
// pause for kScrollDelayMs.
constexpr UINT_PTR kScrollMacroRowTimer = 5;
constexpr UINT kScrollDelayMs = 50;

// Each handler's memory of its last input (key presses: scan code and extended flag; mouse: the message).
struct LastKey {
    // Scan code 0 with no extended flag stands for "no key remembered", which is the state a
    // matching release restores.
    DWORD scanCode = 0;
    DWORD extended = 0;
};
// One slot for each way of placing an event, so a key remembered while appending does not filter
// the presses of an insertion or a replacement.
LastKey g_lastKey[4];
UINT g_lastMouseMessage[4];

// Keeps the index within the four slots whatever number the placement has; a number outside 0 to 3
// shares the slot at the nearer end.
int Slot(int placement) { return std::clamp(placement, 0, 3); }

const char* ActionOf(bool down) { return down ? "down" : "up"; }

}  // namespace

// After this the next input counts even if it equals the last one recorded, since zero matches
// neither a real key's scan code nor a mouse message.
void CBrenxDeviceSetWnd::ForgetLastInputs() {
    for (LastKey& k : g_lastKey) k = LastKey{};
    for (UINT& m : g_lastMouseMessage) m = 0;
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping.

void CBrenxDeviceSetWnd::StartRecording() {
    const COptionUI* fixed = FindOption("macro_fixed_time_check");
    // delayMode 2 gives rows the constant delay, 1 the measured time and 0 no delay. Without the
    // check box in the skin the time is measured.
    delayMode = fixed && fixed->IsSelected() ? 2 : 1;
    SetMacroRecording(kHookKeyboardMacro, true, true, true);
    // The hook's times count on the same clock as GetTickCount, so the first input can be measured
    // from this moment.
    lastEventTick = GetTickCount();
}

void CBrenxDeviceSetWnd::StartMenuRecording(int hookMode, int newDelayMode) {
    // Mode 0 is no request for "no delay" here: it keeps whatever mode is already set.
    if (newDelayMode) delayMode = newDelayMode;
    SetMacroRecording(hookMode, true, true, true);
    lastEventTick = GetTickCount();
}

void CBrenxDeviceSetWnd::StopRecording() {
    if (CControlUI* stop = Find("Stop_redio_macro_btn")) {
        stop->SetVisible(false);
        if (auto* blinking = dynamic_cast<CRedioMacroButtonUI*>(stop)) blinking->SetBlinking(0);
    }
    if (CControlUI* star = Find("Star_redio_macro_btn")) star->SetVisible(true);
    // Recording is switched off and the delay state cleared before CommitMacro runs, so the commit
    // comes after the last recorded row.
    SetMacroRecording(kHookKeyboardMacro, false, true, true);
    delayMode = 0;
    lastEventTick = 0;
    CommitMacro();
}

// Takes the constant delay from the edit field. Text without leading digits or an empty field
// reads as 0, and a number beyond kMaxDelay, even one too long for strtoull, becomes kMaxDelay.
// While the user types, the text is rewritten only for a number that is too large; other tidying
// waits until the focus leaves, when "007" becomes "7" and an empty field "0".
void CBrenxDeviceSetWnd::UpdateConstantDelay(bool focusLeft) {
    CEditUI* edit = FindEdit("macro_fixed_time_edit");
    if (!edit) return;
    const std::string text = edit->GetText().str();
    const unsigned long long read = text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
    const auto value = static_cast<int>(std::min<unsigned long long>(read, macro_rows::kMaxDelay));
    const std::string shown = std::to_string(value);
    if (value != constantDelay) {
        if (read > macro_rows::kMaxDelay) edit->SetText(shown.c_str());
        constantDelay = value;
    }
    if (focusLeft && text != shown) edit->SetText(shown.c_str());
}

// ---------------------------------------------------------------------------------------------
// The hook's inputs.

void CBrenxDeviceSetWnd::RecordKey(EventPlacement placement, WPARAM wParam, LPARAM lParam) {
    const KBDLLHOOKSTRUCT key = UnpackHookKeyData(lParam);
    // Keys pressed while Alt is down arrive as WM_SYSKEYDOWN, so both messages count as a press.
    const bool press = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
    // Keys such as the left and right Ctrl share a scan code and differ only in this flag, so it
    // belongs to the key's identity.
    const DWORD extended = key.flags & LLKHF_EXTENDED;
    LastKey& last = g_lastKey[Slot(static_cast<int>(placement))];
    const bool same = last.scanCode == key.scanCode && last.extended == extended;
    // A held key repeats its press: only the first one counts.
    if (press) {
        if (same) return;
        // Only the latest press is remembered. For A down, B down, A up, B up the slot holds A,
        // then B, stays at B when A is released, and is cleared by B's release; all four become
        // events.
        last = {key.scanCode, extended};
    } else if (same) {
        // Without this clearing, a second tap of the same key would be taken for a repeat and
        // dropped.
        last = {};
    }
    const int scanRow = assign::FindScanCodeRow(key.scanCode, extended != 0);
    if (scanRow < 0) return;
    const int k = assign::KeyRowOfScanRow(scanRow);
    const CodeRow& row = KeyAssignTable[k];
    Json::Value event(Json::objectValue);
    event["Action"] = ActionOf(press);
    // A row with a nonzero b3 is recorded by that code even if b2 is set too; a key with neither
    // has nothing to record and is left out.
    if (row.b3) {
        event["Button"] = row.b3;  // the HID usage
        event["Type"] = 10;
    } else if (row.b2) {
        event["Button"] = row.b2;  // the modifier bit
        event["Type"] = 9;
    } else {
        return;
    }
    // Key texts start at kKeyTextBase in the table that RecordMouse indexes from 0, hence the
    // offset.
    PlaceEvent(placement, std::move(event), KeyTextIdTable[kKeyTextBase + k], macro_rows::kKeyStyle, key.time);
}

void CBrenxDeviceSetWnd::RecordMouse(EventPlacement placement, WPARAM wParam, LPARAM lParam) {
    const hook::HookMouseData data = hook::UnpackHookMouseData(wParam, lParam);
    int r = -1;
    for (int i = 0; i < 6 && r < 0; ++i)
        if (MouseActionTable[i].first == data.message) r = i;
    if (r < 0 && (data.message == WM_XBUTTONDOWN || data.message == WM_XBUTTONUP)) {
        // Both X buttons send the same messages, so the button number picks the pair of rows and
        // the direction the row within it: button 1 released gives 8 + 1 = row 9.
        const int pair = data.Value() == 2 ? 6 : data.Value() == 1 ? 8 : -1;  // forward, back
        if (pair < 0) return;
        r = pair + (data.message == WM_XBUTTONUP ? 1 : 0);
    }
    if (r < 0) return;
    const CodeRow& row = MouseActionTable[r];
    UINT& last = g_lastMouseMessage[Slot(static_cast<int>(placement))];
    // The same message twice running is dropped, so a button's next press counts only after some
    // other mouse message was recorded in this slot.
    if (row.first == last) return;
    last = row.first;
    // The click that stops the recording is none of its events.
    if (data.message == WM_LBUTTONDOWN || data.message == WM_LBUTTONUP) {
        if (CControlUI* stop = Find("Stop_redio_macro_btn")) {
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            // The control's rectangle is relative to the window while the hook's point is on the
            // screen, so it is shifted before the two are compared.
            RECT area = stop->GetPos();
            OffsetRect(&area, window.left, window.top);
            if (PtInRect(&area, data.point)) return;
        }
    }
    Json::Value event(Json::objectValue);
    // b3 packs two values: the top bit is set for a press and the low seven bits are the type, so
    // 0x81 would give "down" and type 1.
    event["Action"] = ActionOf(row.b3 & 0x80);
    event["Button"] = row.b2;
    event["Type"] = row.b3 & 0x7F;
    PlaceEvent(placement, std::move(event), KeyTextIdTable[r], macro_rows::kMouseStyle, data.time);
}

// Puts one event into the list, or changes the selected row. A measured delay belongs to the row
// before the new one, because a row's wait is known only when the next input comes. With inputs at
// ticks 1200 and 1350, the first row shows 0 at first; the second input writes 150 into it and
// starts with 0 itself.
void CBrenxDeviceSetWnd::PlaceEvent(EventPlacement placement, Json::Value event, const std::string& keyText,
                                    const char* keyStyle, DWORD time) {
    CListUI* list = MacroEventList();
    if (!list) return;
    const int count = list->GetCount(), selected = list->GetCurSel();
    if (placement == EventPlacement::Replace) {
        // The key or button changes; the direction and the delay stay.
        MacroEventRow* row = selected >= 0 ? MacroEventRow::Of(list->GetItemAt(selected)) : nullptr;
        if (!row) return;
        Json::Value kept = row->Event();
        kept["Button"] = event["Button"];
        kept["Type"] = event["Type"];
        row->SetKey(keyText, keyStyle);
        row->SetEvent(std::move(kept));
        return;
    }
    // Checked after the replace branch, so a full list still lets its keys be replaced.
    if (count >= macro_rows::kMaxRecordedRows) return;
    int at = count;
    if (placement != EventPlacement::Append) {
        if (selected < 0) return;
        // With row 3 selected, "before" takes index 3 and pushes that row down, and "after" takes
        // index 4.
        at = placement == EventPlacement::InsertBefore ? selected : selected + 1;
    }
    auto* row = new MacroEventRow(&m_pm);
    list->AddAt(row, at);
    std::uint32_t delay = 0;
    if (delayMode == 2) {
        delay = static_cast<std::uint32_t>(constantDelay);
    } else if (delayMode == 1) {
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        delay = std::min<std::uint32_t>(time - lastEventTick, macro_rows::kMaxDelay);
        lastEventTick = time;
    }
    macro_rows::RowLook look;
    look.keyText = keyText;
    look.keyStyle = keyStyle;
    look.actionStyle = JsonString(event, "Action") == "down" ? macro_rows::kDownStyle : macro_rows::kUpStyle;
    if (at == 0) {
        // The list's first row: it waits for nothing yet, and no earlier row takes a delay.
        event["Delay"] = 0;
        row->Show(look, "0");
        row->SetEvent(std::move(event));
    } else {
        // In constant mode the row has its final delay at once; in measured mode it holds 0 until
        // another input follows, so the last row keeps 0.
        const std::string own = std::to_string(delayMode == 2 ? constantDelay : 0);
        event["Delay"] = own;
        row->Show(look, own);
        row->SetEvent(std::move(event));
        // The row recorded before this one waits until now.
        if (previousRowFlag)
            if (MacroEventRow* before = MacroEventRow::Of(list->GetItemAt(at - 1))) {
                Json::Value e = before->Event();
                e["Delay"] = std::to_string(delay);
                before->DelayEdit()->SetText(std::to_string(delay).c_str());
                before->SetEvent(std::move(e));
            }
    }
    // From now on a new row may write its delay into the row in front of it; while the flag is 0,
    // that row keeps the delay it had.
    previousRowFlag = 1;
    // Moving the selection to the new row keeps inserted inputs in the order they were made: after
    // row 3, the first goes to 4 and the next to 5.
    if (placement != EventPlacement::InsertBefore) list->SelectItem(at, false, false);
    ::KillTimer(m_hWnd, kScrollMacroRowTimer);
    ::SetTimer(m_hWnd, kScrollMacroRowTimer, kScrollDelayMs);
}

// These eight entry points differ only in the placement, which decides both where the event goes
// and which memory slot filters its repeats.
void CBrenxDeviceSetWnd::AppendKeyEvent(WPARAM w, LPARAM l) { RecordKey(EventPlacement::Append, w, l); }
void CBrenxDeviceSetWnd::InsertKeyEventAfter(WPARAM w, LPARAM l) { RecordKey(EventPlacement::InsertAfter, w, l); }
void CBrenxDeviceSetWnd::InsertKeyEventBefore(WPARAM w, LPARAM l) { RecordKey(EventPlacement::InsertBefore, w, l); }
void CBrenxDeviceSetWnd::ReplaceKeyEvent(WPARAM w, LPARAM l) { RecordKey(EventPlacement::Replace, w, l); }
void CBrenxDeviceSetWnd::AppendMouseEvent(WPARAM w, LPARAM l) { RecordMouse(EventPlacement::Append, w, l); }
void CBrenxDeviceSetWnd::InsertMouseEventAfter(WPARAM w, LPARAM l) { RecordMouse(EventPlacement::InsertAfter, w, l); }
void CBrenxDeviceSetWnd::InsertMouseEventBefore(WPARAM w, LPARAM l) { RecordMouse(EventPlacement::InsertBefore, w, l); }
void CBrenxDeviceSetWnd::ReplaceMouseEvent(WPARAM w, LPARAM l) { RecordMouse(EventPlacement::Replace, w, l); }
