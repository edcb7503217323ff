#include "app/program_values.h"

#include <unistd.h>

#include <cstring>

HWND mainWindowHandle = nullptr;
HANDLE NewDeviceEvent = nullptr;
int screenWidth = 0;
int screenHeight = 0;
std::string webcamPictureFolder;
BYTE cameraStateBytes[3] = {0, 0, 0};
int activeGameModeIndex = 0;

void DebugOutput(const char* line) {
    if (!line) return;
    std::size_t n = std::strlen(line);
    // One write per line, so lines of several threads do not interleave.
    std::string text(line, n);
    if (text.empty() || text.back() != '\n') text += '\n';
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}
