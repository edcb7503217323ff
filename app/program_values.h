// Program-wide values the main window writes on the UI thread before its first worker thread starts;
// every thread only reads them afterwards.
#pragma once

#include <string>

#include "platform/win/sync.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

// The main window; device controls, threads and dialogs send their messages to it.
extern HWND mainWindowHandle;
// Set when a device has been added, so that the update check runs again.
extern HANDLE NewDeviceEvent;
extern int screenWidth;
extern int screenHeight;
// Where webcam photos and recordings go.
extern std::string webcamPictureFolder;
// The camera's record copy and game-mode slot, m_CurReadData and CameraGameModeIndex, are the webcam's
// (webcam/korvane_webcam_device.h).
