// The rows of the macro page's event list: one row per event of the current macro, in playing order. A row
// shows the key, button or move, its direction and its delay; it keeps the event as the macro file holds
// it (also as the event's styled JSON text in its user data).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "platform/duilib/UIlib.h"

namespace macro_rows {

inline constexpr const char* kRowName = "macro_action";
inline constexpr const char* kDelayEditName = "macro_delay";
inline constexpr const char* kKeyStyle = "macro_label_keyboard_style";
inline constexpr const char* kMouseStyle = "macro_label_mouse_style";
inline constexpr const char* kDownStyle = "macro_label_down_style";
inline constexpr const char* kUpStyle = "macro_label_up_style";
inline constexpr const char* kTextStyle = "macro_label_text_style";
inline constexpr std::uint32_t kMaxDelay = 65535;  // the device's event holds 16 bits
// The recorder adds no further rows to a list of this many.
inline constexpr int kMaxRecordedRows = 2000;

// What a row shows: the key label's text id and style, the action label's style and text, the delay.
struct RowLook {
    std::string keyText;
    const char* keyStyle = nullptr;  // nullptr: the label keeps no style
    const char* actionStyle = kUpStyle;
    std::string actionText;
};

// How an event of a macro file is shown.
RowLook LookOf(const Json::Value& event);

// A "Delay" as the editor reads it: the value's text parsed as a decimal number, 0 where it holds none; a
// value not below 65535 as an unsigned 32-bit number (a negative one too) gives 65535.
std::uint32_t DelayOf(const Json::Value& delay);
// A delay edit's text as a delay: the decimal number it starts with, within 0 to 65535.
std::uint32_t DelayOfText(const std::string& text);

}  // namespace macro_rows

class MacroEventRow : public CListContainerElementUI {
public:
    // A row of the window's paint manager with its key label, action label and delay edit.
    explicit MacroEventRow(CPaintManagerUI* manager);
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // The row of a list item, or null.
    static MacroEventRow* Of(CControlUI* control);

    CLabelUI* KeyLabel() const { return keyLabel; }
    CLabelUI* ActionLabel() const { return actionLabel; }
    CEditUI* DelayEdit() const { return delayEdit; }

    // A row's items keep their sizes: its children are laid out again only when the row moves or
    // changes, so a list of thousands of rows lays out in time.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // A scrolled list moves every row: the row and its items shift together, nothing is measured again.
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;

    // The event as the file holds it (or as the recorder made it), and a number that changes with it
    // (unique among all rows), by which a writer knows the event it holds a copy of.
    const Json::Value& Event() const { return event; }
    std::uint64_t EventSerial() const { return serial; }
    // Keeps the event, and its styled text as the row's user data (made when it is asked for).
    void SetEvent(Json::Value value);
    const CDuiString& GetUserData() override;
    // Shows look on the labels and delay in the edit.
    void Show(const macro_rows::RowLook& look, const std::string& delay);
    // Shows an event of a macro file and keeps it.
    void ShowEvent(const Json::Value& value);
    void SetKey(const std::string& textId, const char* style);

private:
    CLabelUI* keyLabel = nullptr;
    CLabelUI* actionLabel = nullptr;
    CEditUI* delayEdit = nullptr;
    Json::Value event;
    std::uint64_t serial = 0;
    bool userDataStale = false;
    RECT placedAt{};
    bool placed = false;
};
