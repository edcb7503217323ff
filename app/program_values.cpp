/*
 * Defines the program-wide values, which start out empty or zero.
 */
#include "app/program_values.h"

HWND mainWindowHandle = nullptr;
HANDLE NewDeviceEvent = nullptr;
int screenWidth = 0;
int screenHeight = 0;
std::string webcamPictureFolder;
