// The main window's webcam operations: the camera list, plug news, the poll and the game-mode record.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/main_timers.h"
#include "app/msg_wnd.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/device_tables.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/write_status.h"
#include "platform/camera/camera_notify.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "platform/win/time.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/webcam_services.h"

WebCamCaptureState& WebCamCapture() {
    static WebCamCaptureState state;
    return state;
}

std::string GetWebCamPictureFolder() {
    std::string folder = GetDocumentsFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "WebCam Picture";
    CreateFolders(folder);  // with a documents folder not made yet
    return folder + "/";
}

std::string CMainWnd::GetWebCamPictureFolder() { return ::GetWebCamPictureFolder(); }

namespace {
// How long the driver and the camera layer are given after plug news before the cameras are listed.
constexpr DWORD kArrivalSettleMs = 1200;
constexpr DWORD kRemovalSettleMs = 400;
constexpr DWORD kRemovalSettlePreviewMs = 1000;
constexpr DWORD kCameraPollMs = 2000;
// How often and how long the picture folder's opener is looked at.
constexpr UINT kFolderOpenerLookMs = 100;
constexpr DWORD kFolderOpenerWaitMs = 10000;
// The device-list rows of the two webcams.
constexpr int kWebcamRows[] = {22, 23};

bool IsPolledWebcam(int pid) { return pid == 0x1299 || pid == 0x1300; }

WPARAM PackRecord(const WebCamXuRecord& r) {
    WPARAM w = 0;
    for (std::size_t i = 0; i < r.size(); ++i) w |= static_cast<WPARAM>(r[i]) << (8 * i);
    return w;
}
WebCamXuRecord UnpackRecord(WPARAM w) {
    WebCamXuRecord r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(w >> (8 * i));
    return r;
}
}  // namespace

// Plug news waits as a one-shot timer, so the window keeps running; news within a pending wait moves
// its end out as far as the longer of the two asks and still gives one enumeration.
LRESULT CMainWnd::OnCaptureDeviceChange(WPARAM wParam, LPARAM lParam) {
    if ((wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) || lParam != kCaptureInterfaceClass)
        return 1;
    DWORD wait = kArrivalSettleMs;
    if (wParam == DBT_DEVICEARRIVAL) PYR_LOG_DEBUG(" Webcam Device Insert!");
    else {
        PYR_LOG_DEBUG(" Webcam Device Remove!");
        wait = IsCameraPreviewOpen() ? kRemovalSettlePreviewMs : kRemovalSettleMs;
    }
    const DWORD now = GetTickCount();
    const DWORD due = now + wait;
    if (cameraSettleDue == 0 || static_cast<LONG>(due - cameraSettleDue) > 0) cameraSettleDue = due == 0 ? 1 : due;
    ::SetTimer(m_hWnd, TIMER_CAMERA_SETTLE, std::max<DWORD>(1, cameraSettleDue - now));
    return 1;
}

void CMainWnd::OnCameraSettled() {
    ::KillTimer(m_hWnd, TIMER_CAMERA_SETTLE);
    if (cameraSettleDue == 0) return;
    cameraSettleDue = 0;
    if (!cameraSdkReady) cameraSdkReady = SonixCam_Init(0) == 0 ? 1 : 0;
    EnumerateCameras();
    ++cameraEnumerations;
}

void CMainWnd::EnumerateCameras() {
    int count = 0;
    const int result = SonixCam_EnumDevice(cameraList.data(), &count, kCameraEnumCount);
    cameraCount = result == 0 ? count : 0;
    cameraListValid = result == 0 && cameraCount > 0 ? 1 : 0;
    cameraPresent = cameraCount > 0 ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(cameraLock);
        cameraPaths.clear();
        for (int i = 0; i < cameraCount; ++i) cameraPaths.push_back(CameraDevicePath(cameraList[static_cast<std::size_t>(i)]));
    }
    if (cameraListChanged) SetEvent(cameraListChanged);
    MatchWebcamCameras();
}

int CMainWnd::CameraIndexOf(const HidInterfaceInfo& id) const {
    int found = -1;
    for (int c = 0; c < cameraCount && c < kCameraEnumCount; ++c) {
        const std::string path = CameraDevicePath(cameraList[static_cast<std::size_t>(c)]);
        if (ParseVidFromPath(std::string_view(path)) == id.vid && ParsePidFromPath(std::string_view(path)) == id.pid)
            found = c;
    }
    return found;
}

// A listed camera moves in the list when another comes or goes: each webcam addresses its own product's
// camera again, and the poll the selected webcam's, never the camera that took its place.
void CMainWnd::MatchWebcamCameras() {
    for (CKorvaneUSBDevice* c : webcamList)
        if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(c)) webcam->SetCameraIndex(CameraIndexOf(c->GetHidInterface()));
    if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice()))
        if (webcam->GetCameraIndex() >= 0) selectedCamera = webcam->GetCameraIndex();
}

std::vector<std::string> CMainWnd::CameraPathsForMonitor() {
    std::lock_guard<std::mutex> lock(cameraLock);
    return cameraSdkReady ? cameraPaths : std::vector<std::string>();
}

void CMainWnd::MatchSelectedCamera(CKorvaneUSBDevice* device) {
    const int matched = CameraIndexOf(device->GetHidInterface());
    if (matched >= 0) selectedCamera = matched;
    if (selectedCamera >= cameraCount) selectedCamera = 0;
    if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(device)) {
        // Without a camera of its own it writes to none.
        webcam->SetCameraIndex(matched);
        webcam->QueueSliderRanges();
    }
}

// The poll only reads: what the record changes is changed on the UI thread. It waits on its stop event,
// so it wakes once per period and ends at once when told.
DWORD CMainWnd::CameraStatePollThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    ResetEvent(record->stopEvent);
    while (WaitForSingleObject(record->stopEvent, kCameraPollMs) == WAIT_TIMEOUT) self->CameraPollPass();
    return 0;
}

void CMainWnd::CameraPollPass() {
    if (!cameraListValid || settingsWindowHandle.load() || !IsPolledWebcam(selectedWebcamPid)) return;
    WebCamXuRecord r{};
    {
        auto lock = CameraLayerLock();
        if (SonixCam_SelectDevice(selectedCamera) != 0 || !CKorvaneWebCamDevice::ReadXuRecord(r)) return;
    }
    if (mainWindowHandle) ::PostMessage(mainWindowHandle, UWM_CAMERA_RECORD_MSG, PackRecord(r), 0);
}

void CMainWnd::OnCameraRecordRead(WPARAM packed) {
    auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!webcam || !IsPolledWebcam(webcam->GetHidInterface().pid)) return;
    webcam->TakeXuRecord(UnpackRecord(packed));
}

WORD CMainWnd::ReadCameraFirmwareVersion() {
    unsigned char text[60] = {};
    SonixCam_GetFwVersion(text, sizeof(text), 1);
    text[sizeof(text) - 1] = 0;
    const char* v = std::strstr(reinterpret_cast<const char*>(text), "-V");
    unsigned version = 0;
    if (!v || std::sscanf(v + 2, "%x", &version) != 1) return 0;
    return static_cast<WORD>(version & 0xFFFF);
}

// Every connected camera of a shown webcam row gets the slot and that row's light value.
void CMainWnd::WriteCameraGameMode(CKorvaneUSBDevice*) {
    Json::Value profile;
    if (IsSafeFileToken(currentProfileName.GetData()))
        profile = CJsonFile::Load(std::string(GetUserDataFolder()) + currentProfileName.GetData() + ".json");
    auto lock = CameraLayerLock();
    for (int i = 0; i < cameraCount && i < kCameraEnumCount; ++i) {
        SonixCam_SelectDevice(i);
        const int pid = ParsePidFromPath(std::string_view(CameraDevicePath(cameraList[static_cast<std::size_t>(i)])));
        for (int j : kWebcamRows) {
            CDeviceOptionUI* row = ListRow(j);
            CKorvaneUSBDevice* device = row ? row->GetDevice() : nullptr;
            if (!row || !row->IsShown() || !device || device->GetHidInterface().pid != pid) continue;
            const Json::Value& element = JsonAt(JsonArray(profile, "Device"), static_cast<Json::ArrayIndex>(j));
            const int v = JsonInt(JsonObject(element, "SystemStages"), "DeviceLight", 0);
            const WebCamXuRecord r = MakeWebCamXuRecord(v, CameraGameModeIndex);
            PYR_LOG_DEBUG("webcam: game-mode record %02X %02X %02X %02X %02X", r[0], r[1], r[2], r[3], r[4]);
            WebCamXuRecord out = r;
            if (!CKorvaneWebCamDevice::WriteXuRecord(out)) {
                PYR_LOG_DEBUG("webcam: game-mode record write failed");
                continue;
            }
            std::memcpy(m_CurReadData, r.data(), 3);
        }
    }
    SonixCam_SelectDevice(selectedCamera);
}

namespace {
// What the page's status line says of a webcam that went, while it says so.
std::string& WebCamGoneSaid() {
    static std::string text;
    return text;
}
}  // namespace

void CMainWnd::SayWebCamGone(CKorvaneUSBDevice& webcam) {
    CControlUI* title = m_pm.FindSubControlByName(&webcam, "device_page_title");
    std::string text = LanguageText("webcam_removed_text");
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, title ? title->GetText().str() : std::string());
    ShowPageStatus(m_pm, text);
    WebCamGoneSaid() = PageStatusText(m_pm);
}

void CMainWnd::ForgetWebCamGone() {
    if (!WebCamGoneSaid().empty() && PageStatusText(m_pm) == WebCamGoneSaid()) ShowPageStatus(m_pm, "");
    WebCamGoneSaid().clear();
}

namespace {
// The folder the photos and recordings of this run go to.
std::string PictureFolder() {
    return WebCamCapture().pictureFolder.empty() ? GetWebCamPictureFolder() : WebCamCapture().pictureFolder;
}
}  // namespace

// Where no program opens folders the desktop's opener ends at once with a failure: the person is told
// where the pictures are. An opener still running after a while has handed the folder on.
void CMainWnd::OpenWebCamPictureFolder() {
    if (pictureFolderOpener) return;  // the last press is still being opened
    const std::string folder = PictureFolder();
    pictureFolderOpener = folder.empty() || folder[0] != '/' ? nullptr : SpawnProcess("xdg-open", {folder});
    if (!pictureFolderOpener) return SayWhereThePicturesAre(folder);
    pictureFolderOpenerDue = GetTickCount() + kFolderOpenerWaitMs;
    ::SetTimer(m_hWnd, TIMER_PICTURE_FOLDER_OPEN, kFolderOpenerLookMs);
}

void CMainWnd::OnPictureFolderOpenTimer() {
    DWORD code = STILL_ACTIVE;
    if (pictureFolderOpener) GetExitCodeProcess(pictureFolderOpener, &code);
    if (pictureFolderOpener && code == STILL_ACTIVE && static_cast<LONG>(GetTickCount() - pictureFolderOpenerDue) < 0)
        return;
    ::KillTimer(m_hWnd, TIMER_PICTURE_FOLDER_OPEN);
    if (pictureFolderOpener) CloseHandle(pictureFolderOpener);
    pictureFolderOpener = nullptr;
    if (code != 0 && code != STILL_ACTIVE) SayWhereThePicturesAre(PictureFolder());
}

void CMainWnd::SayWhereThePicturesAre(const std::string& folder) {
    PYR_LOG_DEBUG("webcam: the picture folder does not open");
    std::string text = LanguageText("webcam_folder_text");
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, folder);
    ShowMessageBox(m_hWnd, "", text.c_str(), dpi, false, 0);
}
