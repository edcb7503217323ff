// The main window's own timer ids (control timers of the UI library use ids from their own base).
#pragma once

#include "platform/win/types.h"

inline constexpr UINT_PTR TIMER_PROGRESS_TICK = 1;
inline constexpr UINT_PTR TIMER_KEYBOARD_OPENED = 1006;
inline constexpr UINT_PTR TIMER_MOUSE_OPENED = 1007;
inline constexpr UINT_PTR TIMER_MOUSEPAD_OPENED = 1008;
inline constexpr UINT_PTR TIMER_HEADSET_OPENED = 1009;
inline constexpr UINT_PTR TIMER_HUB_OPENED = 1010;
inline constexpr UINT_PTR TIMER_FIT_WINDOW = 1011;
inline constexpr UINT_PTR TIMER_MOUSE_PROFILE_READ = 1012;
inline constexpr UINT_PTR TIMER_POWER_REFRESH = 1013;
inline constexpr UINT_PTR TIMER_KEYBOARD_PROFILE_READ = 1014;
inline constexpr UINT_PTR TIMER_KEYBOARD_PREVIEW = 1016;
inline constexpr UINT_PTR TIMER_MOUSE_PREVIEW = 1017;
inline constexpr UINT_PTR TIMER_MOUSEPAD_PREVIEW = 1018;
inline constexpr UINT_PTR TIMER_HEADSET_PREVIEW = 1019;
inline constexpr UINT_PTR TIMER_HUB_PREVIEW = 1020;
inline constexpr UINT_PTR TIMER_MOUSE_SETTINGS_WRITE = 1021;
inline constexpr UINT_PTR TIMER_SPECIAL_MODE_SWITCH = 1027;
inline constexpr UINT_PTR TIMER_SMART_EYES_CLOCK = 1031;
inline constexpr UINT_PTR TIMER_TRAY_MENU = 1032;
inline constexpr UINT_PTR TIMER_DPI_STAGE_CLICK = 1033;
inline constexpr UINT_PTR TIMER_PHOTO_OVERLAY = 1034;
inline constexpr UINT_PTR TIMER_RECORD_CLOCK = 1035;
inline constexpr UINT_PTR TIMER_FOREGROUND_PASS = 1036;
inline constexpr UINT_PTR TIMER_CAMERA_SETTLE = 1037;  // one-shot: cameras settled after plug news
inline constexpr UINT_PTR TIMER_CAMERA_PROPERTY_SETTLE = 1038;  // one-shot: a started preview reads the camera
inline constexpr UINT_PTR TIMER_START_SETTLED = 1039;  // one-shot: start-up's passing memory goes back
inline constexpr UINT_PTR TIMER_PICTURE_FOLDER_OPEN = 1059;  // the picture folder's opener is looked at
