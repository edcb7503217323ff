// The menu of the macro event list (a double click on a row): recordings that insert before or after the
// selected row or replace its key, each with its rule for the delays, and mouse-button events inserted after
// the selected row as they are.
#include <string>

#include "devices/assignment_codes.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/macro_event_rows.h"
#include "platform/win/time.h"

namespace {

constexpr const char* kMenuXml = "XML/Menus/macro_action_menu.xml";
constexpr DWORD kMenuAtCursor = 6;  // the menu's left and top edges at the cursor

// A recording item: the hook mode it records in and the delay mode it sets (0: it keeps the mode).
struct RecordItem {
    const char* name;
    int hookMode;
    int delayMode;  // -1: by "macro_fixed_time_check", as the start button does
};
constexpr RecordItem kRecordItems[] = {
    {"redio_previous_record_time", kHookMacroBefore, -1}, {"redio_previous_constant_time", kHookMacroBefore, 2},
    {"redio_previous_ignore_time", kHookMacroBefore, 3},  {"redio_later_record_time", kHookMacroAfter, -1},
    {"redio_later_constant_time", kHookMacroAfter, 2},    {"redio_later_ignore_time", kHookMacroAfter, 3},
    {"macro_action_edit", kHookMacroReplace, 0},
};

// A mouse item: button prefix and its press and release as (message, variant).
struct ButtonItem {
    const char* prefix;
    UINT press;
    UINT release;
    int variant;
};
constexpr ButtonItem kButtonItems[] = {
    {"left", WM_LBUTTONDOWN, WM_LBUTTONUP, 0},    {"middle", WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
    {"right", WM_RBUTTONDOWN, WM_RBUTTONUP, 0},   {"forward", WM_XBUTTONDOWN, WM_XBUTTONUP, 0},
    {"back", WM_XBUTTONDOWN, WM_XBUTTONUP, 1},
};

}  // namespace

void CBrenxDeviceSetWnd::ShowMacroActionMenu(TNotifyUI& msg) {
    if (!msg.pSender || !StrEqNoCase(msg.pSender->GetName().GetData(), macro_rows::kRowName)) return;
    // The window owns one menu at a time: the last one goes when the next opens (or with the window).
    delete macroActionMenu;
    macroActionMenu = nullptr;
    macroActionMenu = new CMenuWnd();
    POINT at{};
    ::GetCursorPos(&at);
    macroActionMenu->Init(nullptr, kMenuXml, at, &m_pm, nullptr, kMenuAtCursor);
}

void CBrenxDeviceSetWnd::OnMacroMenuCommand(const CDuiString& item) {
    const char* name = item.GetData();
    for (const RecordItem& r : kRecordItems)
        if (StrEqNoCase(name, r.name)) {
            int mode = r.delayMode;
            if (mode < 0) {
                const COptionUI* fixed = FindOption("macro_fixed_time_check");
                mode = fixed && fixed->IsSelected() ? 2 : 1;
            }
            StartMenuRecording(r.hookMode, mode);
            return;
        }
    for (const ButtonItem& b : kButtonItems) {
        const std::string prefix = b.prefix;
        if (StrEqNoCase(name, (prefix + "_down").c_str())) {
            InsertMouseAction(b.press, b.variant);
        } else if (StrEqNoCase(name, (prefix + "_up").c_str())) {
            InsertMouseAction(b.release, b.variant);
        } else if (StrEqNoCase(name, (prefix + "_click").c_str())) {
            InsertMouseAction(b.press, b.variant);
            InsertMouseAction(b.release, b.variant);
        } else {
            continue;
        }
        return;
    }
}

void CBrenxDeviceSetWnd::InsertMouseAction(UINT message, int variant) {
    int r = -1;
    for (int i = 0; i < 6 && r < 0; ++i)
        if (MouseActionTable[i].first == message) r = i;
    if (r < 0 && (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP))
        r = (variant == 0 ? 6 : 8) + (message == WM_XBUTTONUP ? 1 : 0);  // forward, back
    CListUI* list = MacroEventList();
    if (r < 0 || !list) return;
    const CodeRow& action = MouseActionTable[r];
    const bool down = action.b3 & 0x80;
    const int selected = list->GetCurSel() < 0 ? 0 : list->GetCurSel();
    auto* row = new MacroEventRow(&m_pm);
    list->UnSelectAllItems();
    const int at = list->GetCount() == 0 ? 0 : selected + 1;
    list->AddAt(row, at);
    list->SelectItem(at, true, false);
    list->LineDown();
    macro_rows::RowLook look;
    look.keyText = KeyTextIdTable[r];
    look.keyStyle = macro_rows::kMouseStyle;
    look.actionStyle = down ? macro_rows::kDownStyle : macro_rows::kUpStyle;
    const std::string delay = std::to_string(constantDelay);
    row->Show(look, delay);
    Json::Value event(Json::objectValue);
    event["Action"] = down ? "down" : "up";
    event["Button"] = action.b2;
    event["Type"] = action.b3 & 0x7F;
    event["Delay"] = delay;
    row->SetEvent(std::move(event));
    CommitMacro();
}
