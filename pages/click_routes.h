// Where a click on the main window goes: the sender's name (and, for the caption buttons, which one it is)
// to the operations it runs, in the order they run. Pure, so the routing can be checked without a window.
#pragma once

#include <string>
#include <vector>

enum class ClickOp {
    CloseWindow,         // close the camera and popups, hide, pause the device controls' polling
    HideWindow,
    Minimize,
    Maximize,
    Restore,
    SkinPicker,
    ShowActiveGameMode,
    CloudWindow,
    SmartEyes,
    SettingsWindow,
    DpiStageButton,      // n: the stage
    HostKeyboardKey,     // n: the key
    TestDpi,             // n: the DPI every window takes
    HostHubLed,          // n: the LED
    HostMouseLed,        // n: the LED
    HostMouseKey,        // n: the key
    ListedKeySet,        // n: the key of the selected device control
    ListedLogo,          // n: the LED
    GameModeTile,        // a software or hardware tile of the game-mode bar
    SpecialGameModeTile,
    LightSync,
    WindowDpi,           // the main window alone, at the button's user data
    MouseCorrect,
    MouseDefaults,
    DeviceDefaults,
    KeyboardDefaults,
    ClearHostRepeatInput,
    ClearListedRepeatInput,
    HeadsetDefaults,
    WebCamPhoto,
    WebCamRecordStart,
    WebCamRecordStop,
    WebCamPictureFolder,
    WebCamStreamOn,
    WebCamStreamOff,
};

struct ClickStep {
    ClickOp op;
    int n = 0;
    bool operator==(const ClickStep&) const = default;
};

// The caption buttons, in the order the window looks them up.
enum CaptionButton : int {
    kCaptionNone = -1,
    kCaptionClose = 0,
    kCaptionMax,
    kCaptionRestore,
    kCaptionMin,
    kCaptionSkin,
    kCaptionGameMode,
    kCaptionCloud,
    kCaptionSmartEyes,
    kCaptionSettings,
    kCaptionCount,
};
extern const char* const kCaptionButtonNames[kCaptionCount];

// caption: which caption button the sender is (by identity), kCaptionNone for any other control.
std::vector<ClickStep> PlanClick(const std::string& name, int caption, bool cameraPreviewOpen);

// The program's DPI rule: 48 to 192 in steps of 24; anything else is taken as 96.
int ProgramDpi(int value);
