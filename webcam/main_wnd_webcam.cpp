// The main window's webcam operations. Camera preview and capture come with the webcam subsystem; until
// then no camera is opened, so no preview is ever open.
#include <sys/stat.h>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "platform/win/folders.h"
#include "webcam/webcam_services.h"

WebCamCaptureState& WebCamCapture() {
    static WebCamCaptureState state;
    return state;
}

std::string GetWebCamPictureFolder() {
    std::string folder = GetPicturesFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "WebCam Picture";
    ::mkdir(folder.c_str(), 0700);
    return folder + "/";
}

std::string CMainWnd::GetWebCamPictureFolder() { return ::GetWebCamPictureFolder(); }

void CMainWnd::StopCameraPreview(bool, bool) {}

bool CMainWnd::IsCameraPreviewOpen() const { return WebCamCapture().previewOpen; }

// Before another device-list row is shown: a recording ends (its clock stops), else the preview stops;
// then the camera and the preview windows close.
void CMainWnd::ShutDownCameraBeforeSelection() {
    WebCamCaptureState& capture = WebCamCapture();
    if (!capture.previewOpen) return;
    if (capture.recording) {
        capture.recordingEnded = 1;
        capture.recording = 0;
        if (m_hWnd) ::KillTimer(m_hWnd, TIMER_RECORD_CLOCK);
    }
    capture.previewOpen = false;
}

LRESULT CMainWnd::OnCaptureDeviceChange(WPARAM, LPARAM) { return 1; }

// The webcam page's buttons: their work comes with the camera preview and capture.
void CMainWnd::TakeWebCamPhoto() {}
void CMainWnd::StartWebCamRecording() {}
void CMainWnd::StopWebCamRecording() {}
void CMainWnd::OpenWebCamPictureFolder() {}
void CMainWnd::OnWebCamStreamCheck(bool) {}
