// CGMEditWnd: the modal window in which a game mode is added to a game-mode list or edited: its name,
// picture, linked program, LED colour and whether it stands on the bar or in the library. It works on a
// copy of the list object; on OK it checks the name, changes the copy, writes the game's profile and ends
// with 1, and the caller saves GetGameModeList as the list file. 0 means nothing was changed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "device_io/json_file.h"
#include "device_io/device_tables.h"
#include "platform/duilib/UIlib.h"

class CGMEditWnd : public WindowImplBase {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    CGMEditWnd() = default;
    ~CGMEditWnd() override = default;
    CGMEditWnd(const CGMEditWnd&) = delete;
    CGMEditWnd& operator=(const CGMEditWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("GMEditWnd"); }
    void OnFinalMessage(HWND) override {}  // the caller owns the object
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("gmedit.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR className) override;
    DUI_DECLARE_MESSAGE_MAP()

    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnCheckClick(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnNameChanged(TNotifyUI& msg);
    virtual void OnImageDelete(TNotifyUI& msg);

    void Load(int editMode, int index, const Json::Value& list, int dpi, bool allowLibrary, int linkEnabled, int hardwareList);
    void SetAssignedDevices(const std::vector<DeviceModelInfo>& first, const std::vector<DeviceModelInfo>& second,
                            bool showFirst, bool showSecond);
    void PrepareAssignMode();
    Json::Value GetGameModeList() const { return editedList; }

    bool Save();
    void SetLinkedProgram(const CDuiString& path);
    void ClearLinkedProgram();
    void SetGameImage(const CDuiString& path);
    // Where a new game's id is read from (tests fix it).
    void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }
    const CDuiString& ImagePath() const { return imagePath; }
    int Dpi() const { return dpi; }
    CPaintManagerUI& PaintManager() { return m_pm; }

private:
    void ShowGameModeInfo();
    void AddBarGameItem(const CDuiString& name);
    void PickImage();
    void PickProgram();
    void PickColor();
    bool PickFile(LPCTSTR filter, CDuiString& path);
    bool IsNameTaken(const CDuiString& name) const;
    void CreateGameProfile(const Json::Value& info, int mode);
    std::string NewGameId() const;
    void ResizeTo(int width, int height);
    void ShowFormControls();
    CControlUI* Find(const char* name) { return m_pm.FindControl(name); }
    COptionUI* FindOption(const char* name);

    CControlUI* closeButton = nullptr;
    CControlUI* cancelButton = nullptr;
    CControlUI* okButtons[3] = {nullptr, nullptr, nullptr};
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    CJsonFile jsonFile;
    CDuiString gameName;
    CDuiString imagePath = "gamemode/no_image.png";
    CDuiString appPath, appName;
    std::vector<CDuiString> otherNames;
    int appLink = 0;
    int onBar = 0;
    int barChoice = 0;
    int ledRed = 0, ledGreen = 153, ledBlue = 255;
    int barCount = 0;
    Json::Value gameModeInfo{Json::objectValue};
    Json::Value editedList;
    int editIndex = 0;
    int editMode = 0;
    bool tallForm = false;    // the window at its tall height, with the bar's slots
    bool assignForm = false;  // the form that puts a library game on the bar
    int dpi = 96;
    int allowLibrary = 1;
    int linkEnabled = 0;
    int hardwareList = 0;
    Clock clock_;
};
