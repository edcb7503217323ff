// The event rows of the macro page: how an event of a macro file is shown, the row with its three items,
// and the list operations that delete the selected row or all rows.
#include "devset/macro_event_rows.h"

#include <cerrno>
#include <cstdlib>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "devices/assignment_codes.h"
#include "devset/brenx_device_set_wnd.h"

namespace macro_rows {

namespace {

// The button rows of MouseActionTable (presses and releases) and its move rows, counted from its end.
constexpr int kMouseButtonRowsEnd = kMouseActionCount - 5;  // rows 0 to count - 6
constexpr int kMouseMoveRowsEnd = kMouseActionCount - 1;    // rows count - 5 to count - 2
constexpr std::uint8_t kPressBit = 0x80;

// The key texts of KeyAssignTable start at kKeyTextBase, while the mouse rows index KeyTextIdTable
// directly from 0.
std::string TextOfKeyRow(int r) { return KeyTextIdTable[kKeyTextBase + r]; }

// The first KeyAssignTable row from `from` to `to` of an ordinary key (data1 0) or modifier (data2 0).
int FindKeyRow(int from, int to, std::uint8_t data1, std::uint8_t data2) {
    // The range is half open, so row `to` is not examined. LookOf relies on this to split the
    // table at 8: modifiers in rows 0 to 7, ordinary keys from 8 on.
    for (int r = from; r < to; ++r) {
        const CodeRow& row = KeyAssignTable[r];
        if (row.b1 == assign::kTypeKey && row.b2 == data1 && row.b3 == data2) return r;
    }
    return -1;
}

}  // namespace

std::uint32_t DelayOfText(const std::string& text) {
    // strtoll sets errno only on failure, so a stale ERANGE from an earlier call would turn a
    // valid delay into 65535.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // "12ab" gives 12 and an empty text 0, while "-1" and "70000" both give 65535.
    if (v < 0 || v >= static_cast<long long>(kMaxDelay) || errno == ERANGE) return kMaxDelay;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t DelayOf(const Json::Value& delay) {
    if (delay.isString()) return DelayOfText(JsonAsString(delay));
    // JsonCpp's isDouble also holds for integers, so only null, booleans, arrays and objects end
    // here as 0. A fraction is cut below: 12.7 gives 12.
    if (!delay.isDouble()) return 0;
    const double v = JsonAsDouble(delay);
    return v >= 0 && v < kMaxDelay ? static_cast<std::uint32_t>(v) : kMaxDelay;
}

// An event that matches no table row keeps an empty key text, and an unknown type also leaves the
// key style null, so such an event still gets a row.
RowLook LookOf(const Json::Value& event) {
    RowLook look;
    const int button = JsonInt(event, "Button");
    const bool down = JsonString(event, "Action") == "down";
    look.actionStyle = down ? kDownStyle : kUpStyle;
    const auto byte = static_cast<std::uint8_t>(button);
    // The cast above keeps only the low 8 bits: 260 would become 4 and show another key's name, so
    // the key and button lookups need this check.
    const bool isByte = button >= 0 && button <= 255;
    switch (JsonInt(event, "Type", -1)) {
    case 10:
        look.keyStyle = kKeyStyle;
        if (const int r = isByte ? FindKeyRow(8, kKeyAssignCount, 0, byte) : -1; r >= 0) look.keyText = TextOfKeyRow(r);
        break;
    case 9:
        look.keyStyle = kKeyStyle;
        // A modifier's code is compared with b2 of the row, not b3 as for ordinary keys, and a
        // code of 0 is not looked up.
        if (const int r = isByte && byte ? FindKeyRow(0, 8, byte, 0) : -1; r >= 0) look.keyText = TextOfKeyRow(r);
        break;
    case 1:
        look.keyStyle = kMouseStyle;
        // Only the button code is compared, so the first row with it gives the name for press and
        // release alike; actionStyle tells them apart.
        for (int r = 0; r < kMouseButtonRowsEnd; ++r)
            if (isByte && MouseActionTable[r].b2 == byte) {
                look.keyText = KeyTextIdTable[r];
                break;
            }
        break;
    case 4:
    case 5: {
        look.keyStyle = kMouseStyle;
        look.actionStyle = kTextStyle;
        const int type = JsonInt(event, "Type");
        // A move's direction is in the press bit: type 4 with "down" looks for 0x84, otherwise for
        // 0x04. Button is the number shown beside it, so it may exceed a byte.
        const std::uint8_t flag = static_cast<std::uint8_t>(type | (down ? kPressBit : 0));
        for (int r = kMouseButtonRowsEnd; r < kMouseMoveRowsEnd; ++r)
            if (MouseActionTable[r].b3 == flag) {
                look.keyText = KeyTextIdTable[r];
                look.actionText = std::to_string(button);
                break;
            }
        break;
    }
    case 2:
    case 3:
        look.keyStyle = kMouseStyle;
        look.actionStyle = kTextStyle;
        break;
    default:
        break;
    }
    return look;
}

}  // namespace macro_rows

MacroEventRow::MacroEventRow(CPaintManagerUI* manager) {
    // Named before they know the manager: a name given later is looked for in the whole window.
    SetName(macro_rows::kRowName);
    SetManager(manager, nullptr, false);
    SetChildVAlign(DT_VCENTER);
    SetFixedHeight(30);
    keyLabel = new CLabelUI();
    actionLabel = new CLabelUI();
    delayEdit = new CEditUI();
    delayEdit->SetName(macro_rows::kDelayEditName);
    keyLabel->SetFixedHeight(30);
    actionLabel->SetFixedHeight(30);
    Add(keyLabel);
    Add(actionLabel);
    Add(delayEdit);
    delayEdit->SetAttribute("style", macro_rows::kTextStyle);
    delayEdit->SetBkColor(4473924);  // 0x444444 with an alpha byte of 0, as the skin's editor draws it
    delayEdit->SetFixedHeight(25);
    // Six digits can exceed 65535; WriteMacroFile caps the text again through DelayOfText.
    delayEdit->SetMaxChar(6);
    delayEdit->SetNumberOnly(true);
    delayEdit->SetNumberLimits(0, static_cast<int>(macro_rows::kMaxDelay));
    // The delay and the action text are shown as written; only the key label holds a text id to be
    // looked up in the language texts.
    delayEdit->SetResourceText(false);
    actionLabel->SetResourceText(false);
    keyLabel->SetResourceText(true);
}

LPCTSTR MacroEventRow::GetClass() const { return _T("MacroEventRow"); }

LPVOID MacroEventRow::GetInterface(LPCTSTR pstrName) {
    // Of casts the returned pointer straight back to MacroEventRow, so this name must yield `this`
    // and no base pointer.
    if (StrEqNoCase(pstrName, _T("MacroEventRow"))) return this;
    return CListContainerElementUI::GetInterface(pstrName);
}

MacroEventRow* MacroEventRow::Of(CControlUI* control) {
    return control ? static_cast<MacroEventRow*>(control->GetInterface(_T("MacroEventRow"))) : nullptr;
}

void MacroEventRow::SetPos(RECT rc, bool bNeedInvalidate) {
    // The same rectangle as at the last layout sets only the row's own position and leaves its
    // items alone. Whatever changes an item's size must clear `placed`, or the items keep their
    // old layout.
    if (placed && EqualRect(&rc, &placedAt)) {
        CControlUI::SetPos(rc, bNeedInvalidate);
        return;
    }
    CListContainerElementUI::SetPos(rc, bNeedInvalidate);
    placedAt = rc;
    placed = true;
}

void MacroEventRow::Move(SIZE off, bool bNeedInvalidate) {
    if (!placed) {
        CListContainerElementUI::Move(off, bNeedInvalidate);
        return;
    }
    RECT rc = GetPos();
    OffsetRect(&rc, off.cx, off.cy);
    CControlUI::SetPos(rc, bNeedInvalidate);
    // The remembered rectangle shifts too, so the next SetPos still takes the short way: a row
    // laid out at top 60 and scrolled by -30 matches a SetPos at top 30.
    OffsetRect(&placedAt, off.cx, off.cy);
    for (CControlUI* item : {static_cast<CControlUI*>(keyLabel), static_cast<CControlUI*>(actionLabel), static_cast<CControlUI*>(delayEdit)})
        item->Move(off, false);
}

void MacroEventRow::SetEvent(Json::Value value) {
    static std::uint64_t lastSerial = 0;
    event = std::move(value);
    // Serials start at 1, so the 0 that WriteMacroFile puts in new slots matches no kept event. A
    // change of the event that bypassed SetEvent would leave the old copy in the file.
    serial = ++lastSerial;
    userDataStale = true;
}

const CDuiString& MacroEventRow::GetUserData() {
    // The JSON text is formatted on the first request after a change, which spares that work for
    // each row while a long macro loads.
    if (userDataStale) {
        SetUserData(CJsonFile::StyledText(event).c_str());
        userDataStale = false;
    }
    return CListContainerElementUI::GetUserData();
}

void MacroEventRow::SetKey(const std::string& textId, const char* style) {
    placed = false;  // a style can change the label's size
    if (style) keyLabel->SetAttribute("style", style);
    keyLabel->SetResourceText(true);
    keyLabel->SetText(textId.c_str());
}

void MacroEventRow::Show(const macro_rows::RowLook& look, const std::string& delay) {
    // SetKey comes first and clears `placed`, so the action label's new style is laid out afresh
    // as well.
    SetKey(look.keyText, look.keyStyle);
    NeedUpdate();
    actionLabel->SetAttribute("style", look.actionStyle);
    actionLabel->SetResourceText(false);
    actionLabel->SetText(look.actionText.c_str());
    delayEdit->SetText(delay.c_str());
}

void MacroEventRow::ShowEvent(const Json::Value& value) {
    // The edit shows the delay within its limits while the kept event holds the original: "70000"
    // appears as 65535, and that is what the next write stores.
    Show(macro_rows::LookOf(value), std::to_string(macro_rows::DelayOf(JsonMember(value, "Delay"))));
    SetEvent(value);
}

// ---------------------------------------------------------------------------------------------
// The list operations.

void CBrenxDeviceSetWnd::DeleteSelectedEvent() {
    CListUI* list = MacroEventList();
    // Without a selection nothing is removed, and the macro's file is not written either.
    if (!list || list->GetCurSel() < 0) return;
    list->RemoveAt(list->GetCurSel());
    CommitMacro();
}

void CBrenxDeviceSetWnd::ClearEvents() {
    CListUI* list = MacroEventList();
    if (!list) return;
    list->UnSelectAllItems();
    list->RemoveAll();
    // With no rows left the file is written without an "Events" member. If a new macro is still
    // pending, CommitMacro first adds it under the typed name.
    CommitMacro();
}
