#include "app/program_values.h"

HWND mainWindowHandle = nullptr;
HANDLE NewDeviceEvent = nullptr;
int screenWidth = 0;
int screenHeight = 0;
std::string webcamPictureFolder;
BYTE cameraStateBytes[3] = {0, 0, 0};
int activeGameModeIndex = 0;
