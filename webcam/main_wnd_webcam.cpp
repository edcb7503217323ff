// The main window's webcam operations. Camera preview and capture come with the webcam subsystem;
// until then there is no camera, so no preview is ever open.
#include <sys/stat.h>

#include "app/main_wnd.h"
#include "platform/win/folders.h"
#include "webcam/webcam_services.h"

std::string GetWebCamPictureFolder() {
    std::string folder = GetPicturesFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "WebCam Picture";
    ::mkdir(folder.c_str(), 0700);
    return folder + "/";
}

std::string CMainWnd::GetWebCamPictureFolder() { return ::GetWebCamPictureFolder(); }

void CMainWnd::StopCameraPreview(bool, bool) {}

LRESULT CMainWnd::OnCaptureDeviceChange(WPARAM, LPARAM) { return 1; }
