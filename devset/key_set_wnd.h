// CKeySetWnd: the modal dialog in which the user picks the value of one of the three special keys (13, 14
// and 15) of a filter-driver mouse. The three values live as a three-entry list in the game's profile, one
// list per mouse model; OK writes the list and which key and value were chosen last, and nothing else.
#pragma once

#include <json/value.h>

#include <array>

#include "device_io/json_file.h"
#include "platform/duilib/UIlib.h"

class CKeySetWnd : public WindowImplBase {
public:
    // listIndex 0, 1 or 2 names the model's list ("KeyValueList", "KeyValueList1", "KeyValueList2");
    // any other reads and writes none.
    CKeySetWnd(int keyNumber, CDuiString configPath, int listIndex);
    ~CKeySetWnd() override = default;
    CKeySetWnd(const CKeySetWnd&) = delete;
    CKeySetWnd& operator=(const CKeySetWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("KeySetWnd"); }
    CDuiString GetSkinFile() override { return _T("brenxdeviceset1.xml"); }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;

    // 48, 72, 96, 120, 144, 168 or 192; any other counts as 96.
    void SetDPI(int dpi);
    int GetDPI() const { return dpi; }

    // State the caller and the tests read.
    int GetKeyNumber() const { return keyNumber; }
    int GetListIndex() const { return listIndex; }
    const CDuiString& GetConfigPath() const { return configPath; }
    int GetCurrentValue() const { return currentValue; }
    const std::array<int, 3>& GetValues() const { return values; }
    // The list key of a list index, nullptr for none.
    static const char* ListKey(int listIndex);

private:
    void OnWindowInit();
    void OnSelectChanged(TNotifyUI& msg);
    void OnButtonClick(TNotifyUI& msg);
    // "Okbtn": the file as it is now gets the three values, the key and the value; false when it exists
    // but cannot be read (it is kept as it is) or cannot be written.
    bool SaveChoice();
    // The slot of the key number among the three values, -1 for a key without one.
    int Slot() const { return keyNumber >= 13 && keyNumber <= 15 ? keyNumber - 13 : -1; }

    CDuiString configPath;
    int keyNumber = 0;
    int currentValue = 0;
    Json::Value document;
    std::array<int, 3> values{};
    int dpi = 96;
    int listIndex = -1;
};
