// What a preview does with the camera's image properties: compare them with the stored ones when it
// starts, roll back what an unconfirmed preview changed when it stops.
#include "app/msg_wnd.h"
#include "platform/camera/sonix_cam.h"
#include "platform/log/log.h"
#include "webcam/korvane_webcam_device.h"

namespace {

void LogRecord(const char* what, const WebCamProperties& p) {
    PYR_LOG_DEBUG("%s: B%d C%d S%d H%d Sh%d WB%d AWB%d BLC%d F%d AF%d VF%d AF0%d", what, p.brightness, p.contrast,
                  p.saturation, p.hue, p.sharpness, p.whiteBalance, p.autoWhiteBalance, p.backlightCompensation,
                  p.focus, p.autoFocus, p.videoFix, p.antiFlicker);
}

bool SameOnCamera(const WebCamProperties& a, const WebCamProperties& b) {
    return a.brightness == b.brightness && a.contrast == b.contrast && a.saturation == b.saturation &&
           a.hue == b.hue && a.sharpness == b.sharpness && a.backlightCompensation == b.backlightCompensation &&
           a.autoWhiteBalance == b.autoWhiteBalance && a.whiteBalance == b.whiteBalance &&
           a.antiFlicker == b.antiFlicker && a.videoFix == b.videoFix;
}

bool SameForRollBack(const WebCamProperties& a, const WebCamProperties& b) {
    return SameOnCamera(a, b) && a.autoFocus == b.autoFocus && a.focus == b.focus &&
           a.deviceLight == b.deviceLight && a.coolWarmTone == b.coolWarmTone;
}

// A value the camera could not give keeps the stored one, so "Cancel" never stores a made-up 0.
void ReadProperty(long id, std::int32_t stored, std::int32_t* value, long* flags) {
    long v = 0, f = 0;
    if (SonixCam_PropertyGet(id, &v, &f) == 0) {
        *value = static_cast<std::int32_t>(v);
        if (flags) *flags = f;
    } else {
        *value = stored;
    }
}

}  // namespace

void CKorvaneWebCamDevice::MarkCameraRead() {
    cameraRead = true;
    propertySnapshot = WebCamProperties{};
}

bool CKorvaneWebCamDevice::SyncPropertiesWithCamera() {
    const WebCamProperties stored = profile.GetSystemStages();
    WebCamProperties cam{};
    long wbFlags = 0;
    ReadProperty(0, stored.brightness, &cam.brightness, nullptr);
    ReadProperty(1, stored.contrast, &cam.contrast, nullptr);
    ReadProperty(3, stored.saturation, &cam.saturation, nullptr);
    ReadProperty(2, stored.hue, &cam.hue, nullptr);
    ReadProperty(4, stored.sharpness, &cam.sharpness, nullptr);
    wbFlags = stored.autoWhiteBalance ? 1 : 2;
    ReadProperty(7, stored.whiteBalance, &cam.whiteBalance, &wbFlags);
    cam.autoWhiteBalance = wbFlags != 2 ? 1 : 0;
    ReadProperty(8, stored.backlightCompensation, &cam.backlightCompensation, nullptr);
    long v = 0, focusFlags = stored.autoFocus ? 1 : 2;
    if (SonixCam_ControlGet(6, &v, &focusFlags) == 0) cam.focus = static_cast<std::int32_t>(v);
    else {
        cam.focus = stored.focus;
        focusFlags = stored.autoFocus ? 1 : 2;
    }
    cam.autoFocus = focusFlags != 2 ? 1 : 0;
    long zoomFlags = 0;
    cam.videoFix = SonixCam_ControlGet(3, &v, &zoomFlags) == 0 ? static_cast<std::int32_t>(v) : stored.videoFix;
    int powerLine = 0;
    cam.antiFlicker = SonixCam_GetPowerLine(&powerLine) == 0 ? powerLine : stored.antiFlicker;

    cameraReadProperties = cam;
    profileReadProperties = stored;
    if (CameraGameModeIndex == 3 && !previewConfirmed && cam.brightness != stored.brightness &&
        cam.contrast != stored.contrast && cam.saturation != stored.saturation && cam.focus != stored.focus) {
        cameraReadProperties.brightness = -10;
        cameraReadProperties.contrast = 40;
        cameraReadProperties.saturation = 80;
        cameraReadProperties.focus = 90;
    }
    LogRecord("camera", cameraReadProperties);
    LogRecord("profile", profileReadProperties);
    if (SameOnCamera(cameraReadProperties, profileReadProperties)) {
        PYR_LOG_DEBUG("Same Data.Use AP");
        propertySnapshot = profileReadProperties;
        return false;
    }
    if (ShowMessageBox(mainWindow, "", "message_text_26", 96, true, 1) == 1) {
        SetProperties(profileReadProperties);
    } else {
        WebCamProperties taken = cameraReadProperties;
        taken.deviceLight = profileReadProperties.deviceLight;
        taken.coolWarmTone = profileReadProperties.coolWarmTone;
        SetProperties(taken);
    }
    SaveProfile();
    RefreshSettingsPage();
    propertySnapshot = profile.GetSystemStages();
    return true;
}

bool CKorvaneWebCamDevice::RestorePropertySnapshot() {
    const WebCamProperties current = profile.GetSystemStages();
    if (SameForRollBack(current, propertySnapshot)) return false;
    WebCamProperties back = propertySnapshot;
    back.deviceLight = current.deviceLight;
    SetProperties(back);
    SaveProfile();
    RefreshSettingsPage();
    return true;
}
