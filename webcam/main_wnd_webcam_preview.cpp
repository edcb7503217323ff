// The main window's camera preview: its windows, the start and stop sequences, the property comparison
// and roll-back, and the photo.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/main_messages.h"
#include "platform/camera/sonix_cam.h"
#include "platform/log/log.h"
#include "platform/media/video_capture.h"
#include "platform/win/time.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/preview_wnd.h"
#include "webcam/webcam_services.h"

namespace {
constexpr DWORD kOverlayStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr UINT kPropertySettleMs = 200;
constexpr int kMaxPropertySettleWaits = 25;
constexpr UINT kPhotoOverlayMs = 100;
constexpr UINT kRecordClockMs = 990;
constexpr int kRecordWidth = 1920, kRecordHeight = 1080;

SIZE WindowSize(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void CloseWindowOf(WindowImplBase* w) {
    if (w && w->GetHWND() && ::IsWindow(w->GetHWND())) ::SendMessage(w->GetHWND(), WM_CLOSE, 0, 0);
}

// "%d_%02d_%02d_%02d_%02d_%02d_%03d" of the local time.
std::string TimeName() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char name[200];
    std::snprintf(name, sizeof(name), "%d_%02d_%02d_%02d_%02d_%02d_%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return name;
}
}  // namespace

// A photo is written under a passing name and renamed, so the folder never shows half a picture.
int SaveSnapshotCallback(unsigned char* data, long length) {
    WebCamCaptureState& capture = WebCamCapture();
    if (!capture.photoRequested) return 0;
    const std::string path = capture.pictureFolder + TimeName() + ".jpg";
    const std::string partial = path + ".part";
    bool written = false;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(data), length);
            written = static_cast<bool>(out.flush());
        }
    }
    std::error_code ec;
    if (written) std::filesystem::rename(partial, path, ec);
    if (!written || ec) {
        std::filesystem::remove(partial, ec);
        PYR_LOG_DEBUG("webcam: photo not written");
    }
    capture.photoRequested = 0;
    return 0;
}

bool CMainWnd::IsCameraPreviewOpen() const { return WebCamCapture().previewOpen; }

void CMainWnd::OnWebCamStreamCheck(bool on) {
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!webcam) return;
    webcam->ShowStreamChecks(on);
    if (on) StartCameraPreview();
    else StopCameraPreview(false, false);
}

void CMainWnd::StartCameraPreview() {
    // A camera slot of -1 is no game mode to switch to.
    if (!gameModeState.IsShownGameModeActive() && CameraGameModeIndex != -1)
        ::SendMessage(m_hWnd, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(CameraGameModeIndex), 1);
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!webcam || previewWindow) return;
    WebCamCapture().pictureFolder = GetWebCamPictureFolder();
    {
        auto lock = CameraLayerLock();
        if (SonixCam_IsPreviewing()) SonixCam_StopPreview();
        if (SonixCam_IsOpenCamera()) SonixCam_CloseCamera();
        MatchSelectedCamera(webcam);
        SonixCam_SelectDevice(selectedCamera);
    }
    previewWindow = CreatePreviewWindow<CPreview>(m_hWnd, "VideoPreview", kOverlayStyle, WS_EX_TOOLWINDOW);
    if (!previewWindow) return;
    WebCamCapture().previewOpen = true;
    previewWindow->SetAllDPI(dpi);
    previewWindow->CenterOverParent();
    previewWindow->AttachToCamera(true);
    int started = 0;
    {
        auto lock = CameraLayerLock();
        SonixCam_OpenCamera(previewWindow->GetHWND(), 0, SaveSnapshotCallback);
        ::ShowWindow(previewWindow->GetHWND(), SW_SHOWNORMAL);
        const int pid = webcam->GetHidInterface().pid;
        if (pid == 0x1299 || pid == 0x1300) SonixCam_SetVideoFormat(0, 2);
        started = SonixCam_StartPreview();
    }
    if (started != 0) {
        if (ShowMessageBox(m_hWnd, "", "message_text_25", dpi, true, 1) == 1) {
            webcam->SetPreviewDegraded(true);
        } else {
            {
                auto lock = CameraLayerLock();
                SonixCam_CloseCamera();
            }
            CloseWindowOf(previewWindow);
            previewWindow = nullptr;
            WebCamCapture().previewOpen = false;
            webcam->ShowStreamChecks(false);
            return;
        }
    }
    WriteCameraGameMode(webcam);
    const WebCamCaptureState& at = WebCamCapture();
    if (!previewClose) {
        previewClose = CreatePreviewWindow<CPreviewX>(m_hWnd, "PreviewX", kOverlayStyle, WS_EX_TOOLWINDOW);
        if (previewClose) {
            previewClose->SetDPI(dpi);
            const SIZE s = WindowSize(previewClose->GetHWND());
            ::SetWindowPos(previewClose->GetHWND(), nullptr, at.previewX + at.previewWidth - s.cx, at.previewY, -1, -1,
                           SWP_NOSIZE | SWP_NOZORDER);
            // Left through the OK overlay, the stream switch or the main window.
            ::ShowWindow(previewClose->GetHWND(), SW_HIDE);
        }
    }
    if (!previewOk) {
        previewOk = CreatePreviewWindow<CPreviewOK>(m_hWnd, "PreviewOK", kOverlayStyle, WS_EX_TOOLWINDOW);
        if (previewOk) {
            previewOk->SetDPI(dpi);
            const SIZE s = WindowSize(previewOk->GetHWND());
            ::SetWindowPos(previewOk->GetHWND(), nullptr, at.previewX + at.previewWidth - s.cx,
                           at.previewY + at.previewHeight - s.cy, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        }
    }
    webcam->EnablePropertyLayout(true);
    webcam->ShowStreamChecks(true);
    // The camera is read once it settled; the window keeps running meanwhile.
    webcam->MarkCameraRead();
    propertySettleWaits = 0;
    ::SetTimer(m_hWnd, TIMER_CAMERA_PROPERTY_SETTLE, kPropertySettleMs);
}

void CMainWnd::OnCameraPropertiesSettled() {
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!webcam || !previewWindow || !webcam->IsCameraRead()) {
        ::KillTimer(m_hWnd, TIMER_CAMERA_PROPERTY_SETTLE);
        return;
    }
    // Writes still queued for the camera (a roll-back of the last preview) land first: the values compared
    // are the ones the camera will hold. The timer stays and looks again, for a few seconds at most.
    if (!webcam->Queue().Idle() && ++propertySettleWaits < kMaxPropertySettleWaits) return;
    ::KillTimer(m_hWnd, TIMER_CAMERA_PROPERTY_SETTLE);
    if (webcam->SyncPropertiesWithCamera() && HasGameMode() && GetShownGameModeIndex() != -1)
        webcam->WriteLightSettings(0, gameModeState.activeIndex, gameModeState.barGameCount, 0, 0);
}

void CMainWnd::StopCameraPreview(bool confirm, bool force) {
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!webcam) return;
    if (confirm) webcam->SetPreviewConfirmed(true);
    if (WebCamCapture().recording) {
        if (!force) {
            ShowMessageBox(m_hWnd, "", "message_text_28", dpi, true, 0);
            webcam->ShowStreamChecks(true);
            return;
        }
        EndRecordingForClose();
    }
    ::KillTimer(m_hWnd, TIMER_CAMERA_PROPERTY_SETTLE);
    if (!confirm && webcam->RestorePropertySnapshot() && HasGameMode() && GetShownGameModeIndex() != -1)
        webcam->WriteLightSettings(0, gameModeState.activeIndex, gameModeState.barGameCount, 0, 0);
    webcam->ClearCameraRead();
    webcam->EnablePropertyLayout(false);
    webcam->ShowStreamChecks(false);
    {
        auto lock = CameraLayerLock();
        if (SonixCam_IsPreviewing()) SonixCam_StopPreview();
        if (SonixCam_IsOpenCamera()) SonixCam_CloseCamera();
    }
    ClosePreviewWindows(false);
    webcam->SetPreviewDegraded(false);
    PYR_LOG_DEBUG("Close Preview GM:%d select:%2d", CameraGameModeIndex, selectedCamera.load());
}

// Any end of a recording: the file is finished, the buttons go back; the SDK preview stays off.
void CMainWnd::EndRecordingForClose() {
    WebCamCaptureState& capture = WebCamCapture();
    capture.recordingEnded = 1;
    capture.recording = 0;
    ::KillTimer(m_hWnd, TIMER_RECORD_CLOCK);
    CloseWindowOf(clockOverlay);
    clockOverlay = nullptr;
    WebCamVideoCapture().UninitCamera();
    // A row change ends the recording once another row is selected: every webcam page goes back.
    for (CKorvaneUSBDevice* c : webcamList)
        if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(c)) webcam->ShowRecordingButtons(false);
}

VideoCapture& WebCamVideoCapture() {
    static VideoCapture capture;
    return capture;
}

int RecordingFrameCallback(unsigned char*, long) {
    WebCamCaptureState& capture = WebCamCapture();
    if (!capture.recording && capture.recordingEnded) capture.recordingStartTick = 0;
    return 0;
}

RecordClock RecordClockTime(DWORD elapsedMs) {
    return RecordClock{static_cast<int>(elapsedMs / 3600000 % 24), static_cast<int>(elapsedMs / 60000 % 60),
                     static_cast<int>(elapsedMs / 1000 % 60)};
}

void CMainWnd::ResumeSdkPreview() {
    if (!previewWindow) return;
    auto lock = CameraLayerLock();
    SonixCam_SelectDevice(selectedCamera);
    SonixCam_OpenCamera(previewWindow->GetHWND(), 0, SaveSnapshotCallback);
    SonixCam_StartPreview();
}

void CMainWnd::StartWebCamRecording() {
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    WebCamCaptureState& capture = WebCamCapture();
    if (!webcam || !previewWindow || capture.recording) return;
    capture.recording = 1;
    capture.recordingEnded = 0;
    webcam->ShowRecordingButtons(true);
    std::string path;
    {
        auto lock = CameraLayerLock();
        SonixCam_StopPreview();
        path = SelectedCameraPath();
    }
    const std::string file = capture.pictureFolder + TimeName() + ".avi";
    capture.recordingStartTick = GetTickCount();
    VideoCapture& video = WebCamVideoCapture();
    const bool started = video.InitCamera(true, true, kRecordWidth, kRecordHeight, path, file, previewWindow->GetHWND(),
                                          RecordingFrameCallback) &&
                         video.ToggleRun();
    if (!started) {
        // Nothing records: the page, the preview and the user learn so at once.
        const std::string why = video.LastError().empty() ? "Cannot instantiate filtergraph" : video.LastError();
        video.UninitCamera();
        capture.recording = 0;
        capture.recordingEnded = 1;
        webcam->ShowRecordingButtons(false);
        ResumeSdkPreview();
        // The system's box: it shows while the preview windows hold the skin's modal state.
        AfxMessageBox(why.c_str(), MB_OK);
        return;
    }
    if (!clockOverlay) {
        clockOverlay = CreatePreviewWindow<CPreviewTime>(previewWindow->GetHWND(), "PreviewTime", kOverlayStyle,
                                                         WS_EX_TOPMOST);
        if (clockOverlay) {
            clockOverlay->SetDPI(dpi);
            const SIZE s = WindowSize(clockOverlay->GetHWND());
            ::SetWindowPos(clockOverlay->GetHWND(), nullptr, capture.previewWidth / 2 - s.cx / 2, 0, -1, -1,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        }
    }
    ::SetTimer(m_hWnd, TIMER_RECORD_CLOCK, kRecordClockMs);
}

// Also while nothing records: the clock stops, the buttons go back and the SDK preview runs again.
void CMainWnd::StopWebCamRecording() {
    if (!dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice())) return;
    EndRecordingForClose();
    ResumeSdkPreview();
}

void CMainWnd::OnRecordClockTimer() {
    WebCamCaptureState& capture = WebCamCapture();
    if (!capture.recording) {
        ::KillTimer(m_hWnd, TIMER_RECORD_CLOCK);
        return;
    }
    // A camera that failed under the recording ended its file; the recording ends with it.
    if (WebCamVideoCapture().CameraEnded()) {
        StopWebCamRecording();
        return;
    }
    const RecordClock t = RecordClockTime(GetTickCount() - capture.recordingStartTick);
    if (clockOverlay) clockOverlay->SetTime(t.hours, t.minutes, t.seconds);
}

void CMainWnd::CloseCameraOfPreview() {
    ::KillTimer(m_hWnd, TIMER_CAMERA_PROPERTY_SETTLE);
    // A recording ends as a whole file; the camera it stopped the preview of is closed all the same.
    if (WebCamCapture().recording) EndRecordingForClose();
    auto lock = CameraLayerLock();
    if (SonixCam_IsPreviewing()) SonixCam_StopPreview();
    SonixCam_CloseCamera();
}

void CMainWnd::ClosePreviewWindows(bool hideFirst) {
    if (hideFirst)
        for (WindowImplBase* w : std::initializer_list<WindowImplBase*>{previewClose, previewOk, previewWindow})
            if (w && w->GetHWND()) ::ShowWindow(w->GetHWND(), SW_HIDE);
    CloseWindowOf(previewClose);
    CloseWindowOf(previewOk);
    CloseWindowOf(previewWindow);
    CloseWindowOf(photoOverlay);
    ::KillTimer(m_hWnd, TIMER_PHOTO_OVERLAY);
    previewClose = nullptr;
    previewOk = nullptr;
    previewWindow = nullptr;
    photoOverlay = nullptr;
    WebCamCapture().previewOpen = false;
}

// Before another device-list row is shown; the control keeps its camera-read flag, so coming back
// restarts the preview.
void CMainWnd::ShutDownCameraBeforeSelection() {
    if (!IsCameraPreviewOpen()) return;
    CloseCameraOfPreview();
    ClosePreviewWindows(true);
}

void CMainWnd::TakeWebCamPhoto() {
    if (!previewWindow || WebCamCapture().recording) return;
    WebCamCapture().photoRequested = 1;
    if (!photoOverlay) {
        photoOverlay = CreatePreviewWindow<CPreviewphoto>(m_hWnd, "Previewphoto", kOverlayStyle, WS_EX_TOOLWINDOW);
        if (photoOverlay) {
            photoOverlay->SetDPI(dpi);
            const WebCamCaptureState& at = WebCamCapture();
            ::SetWindowPos(photoOverlay->GetHWND(), nullptr, at.previewX, at.previewY, at.previewWidth,
                           at.previewHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
        }
    }
    // The flash shows for a moment; a timer ends it, so the window never sleeps.
    ::SetTimer(m_hWnd, TIMER_PHOTO_OVERLAY, kPhotoOverlayMs);
}

void CMainWnd::OnPhotoOverlayTimer() {
    ::KillTimer(m_hWnd, TIMER_PHOTO_OVERLAY);
    CloseWindowOf(photoOverlay);
    photoOverlay = nullptr;
}
