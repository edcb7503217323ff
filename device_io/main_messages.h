// The messages that device controls, list rows, worker threads, dialogs and other programs send to the
// main window. Both parameters are integers, never pointers. They live below the device controls and the
// window alike, so that the controls need nothing of the window's own.
#pragma once

#include "platform/win/types.h"

// Private messages, shared by every sender and the main window.
inline constexpr UINT UWM_MOUSE_KEYS_CHANGED_MSG = 0x0901;
inline constexpr UINT UWM_MOUSE_PROFILE_CHANGED_MSG = 0x0902;
inline constexpr UINT UWM_MOUSEPAD_PROFILES_CHANGED_MSG = 0x0A01;
inline constexpr UINT UWM_MOUSEPAD_ACTIVE_PROFILE_MSG = 0x0A02;
inline constexpr UINT UWM_MOUSEPAD_LED_COLOR_MSG = 0x0A03;  // wParam LED index, lParam colour
inline constexpr UINT UWM_MOUSEPAD_LED_ALPHA_MSG = 0x0A04;  // wParam LED index, lParam alpha
inline constexpr UINT UWM_KEYBOARD_KEYS_CHANGED_MSG = 0x0B01;
inline constexpr UINT UWM_KEYBOARD_PROFILE_CHANGED_MSG = 0x0B02;
inline constexpr UINT UWM_SHOW_SETTING_PROGRESS_MSG = 0x0C00;
inline constexpr UINT UWM_START_PROGRESS_TIMER_MSG = 0x0C01;
inline constexpr UINT UWM_CORRECT_START_MSG = 0x0C07;
inline constexpr UINT UWM_CORRECT_DONE_MSG = 0x0C08;
inline constexpr UINT UWM_CORRECT_APPLY_MSG = 0x0C09;    // wParam CorrectMinSq, lParam CorrectPixThresh
inline constexpr UINT UWM_POWER_STATUS_MSG = 0x0C0A;
inline constexpr UINT UWM_SPECIAL_GAMEMODE_MSG = 0x0C0B;  // wParam 0/1 leave, 2 enter; lParam index
inline constexpr UINT UWM_SMARTEYES_SCENARIO_MSG = 0x0C0C;  // wParam scenario
inline constexpr UINT UWM_KEYBOARD_KEY_EVENT_MSG = 0x0C0D;  // wParam key code, lParam 1 press, 2 release
inline constexpr UINT UWM_CORRECT_FAILED_MSG = 0x0C0E;
inline constexpr UINT UWM_USAGE_NOTE_MSG = 0x0C0F;           // wParam category * 65536 + item
inline constexpr UINT UWM_SYNCHRO_LIGHT_CLOSE_MSG = 0x0C10;  // wParam 1 apply, 0 discard
inline constexpr UINT UWM_LANGUAGE_CHANGED_MSG = 0x0C11;     // wParam language index
inline constexpr UINT UWM_DEVICE_ADD_MSG = 0x0C12;           // wParam row of the live interface list
inline constexpr UINT UWM_DEVICE_REMOVE_MSG = 0x0C13;        // wParam row of the live interface list
inline constexpr UINT UWM_UPDATE_AVAILABLE_MSG = 0x0C15;
inline constexpr UINT UWM_CLEAR_UPDATE_BADGE_MSG = 0x0C16;
inline constexpr UINT UWM_PREVIEW_CLOSE_MSG = 0x0C17;  // wParam 0 close, 1 confirm
inline constexpr UINT UWM_CLOUD_PASSWORD_RESET_MSG = 0x0C1E;
inline constexpr UINT UWM_CLOUD_LOGIN_MSG = 0x0C1F;
inline constexpr UINT UWM_DEVICE_GAMEMODE_CHANGED_MSG = 0x0D00;  // wParam game mode, lParam onboard flag
inline constexpr UINT UWM_KEYBOARD_STATUS_MSG = 0x0D01;          // wParam status byte 4
inline constexpr UINT UWM_APPLY_GAMEMODE_MSG = 0x0D02;           // wParam device index
inline constexpr UINT UWM_DEVICE_ENTRY_SHOW_MSG = 0x0D03;        // wParam device index, lParam 0 hide, 1 show
inline constexpr UINT UWM_APPLY_GAMEMODE_TO_MICE_MSG = 0x0D04;
inline constexpr UINT UWM_24G_LIGHT_MODE_MSG = 0x0D05;  // wParam the mouse's 24GLight byte
inline constexpr UINT UWM_RESTORE_DEVICE_DEFAULT_MSG = 0x0D06;

// Inside the program only: a wireless mouse's link query after a switch to its receiver has ended.
inline constexpr UINT UWM_MOUSE_LINK_ANSWERED_MSG = 0x0D10;  // wParam device index
// The update-check worker asks the UI thread to build the firmware list.
inline constexpr UINT UWM_BUILD_FIRMWARE_LIST_MSG = 0x0D11;
// wParam 0: the foreground watcher has put a program into the main window's mailbox; 1: match the
// program in front again.
inline constexpr UINT UWM_FOREGROUND_PROGRAM_MSG = 0x0D12;
// The camera poll hands the webcam's record (bytes 0 to 4 in wParam) to the UI thread.
inline constexpr UINT UWM_CAMERA_RECORD_MSG = 0x0D13;
inline constexpr UINT kInternalMessageLast = UWM_CAMERA_RECORD_MSG;

// The range of private main-window messages; values inside it without a name have no action.
inline constexpr UINT kMainWindowMessageFirst = 0x0901;
inline constexpr UINT kMainWindowMessageLast = 0x0D06;

// Registered messages, by the names other instances and outside programs use.
inline constexpr const char* kShowMessageText = "PYR_Dusk_Harrow_001";
inline constexpr const char* kUpdateToolMessageText = "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}";
inline constexpr const char* kLightControlBroadcastMessageText = "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}";
inline constexpr const char* kLightControlRequestMessageText = "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";

// Their ids in this process, written once at start-up before the main window exists.
extern UINT showMessage;
extern UINT updateToolMessage;
extern UINT lightControlBroadcastMessage;
extern UINT lightControlRequestMessage;

// Registers the show message (the first step of start-up) and the three others (after the skin).
void RegisterShowMessage();
void RegisterOutsideMessages();
