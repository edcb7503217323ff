// What a preview does with the camera's image properties: compare them with the stored ones when it
// starts, roll back what an unconfirmed preview changed when it stops.
#include "app/msg_wnd.h"
#include "platform/camera/sonix_cam.h"
#include "platform/log/log.h"
#include "webcam/camera_calls.h"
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

// `base` with each field that differs between `before` and `after` taken from `after`.
WebCamProperties WithChanges(WebCamProperties base, const WebCamProperties& before, const WebCamProperties& after) {
    using P = WebCamProperties;
    for (std::int32_t P::*f :
         {&P::brightness, &P::contrast, &P::saturation, &P::hue, &P::backlightCompensation, &P::sharpness, &P::gamma,
          &P::colorEnable, &P::whiteBalance, &P::focus, &P::gain, &P::autoWhiteBalance, &P::autoFocus,
          &P::antiFlicker, &P::microScroll, &P::deviceLight, &P::videoFix, &P::coolWarmTone})
        if (before.*f != after.*f) base.*f = after.*f;
    return base;
}

}  // namespace

// A stop rolls back to what was stored at the start, whenever it comes: the window runs on while the
// comparison waits, so a slider may move before it.
void CKorvaneWebCamDevice::MarkCameraRead() {
    cameraRead = true;
    comparisonPending = true;
    propertySnapshot = profile.GetSystemStages();
}

bool CKorvaneWebCamDevice::SyncPropertiesWithCamera() {
    comparisonPending = false;
    const WebCamProperties stored = profile.GetSystemStages();
    const WebCamProperties cam = ReadCameraProperties(cameraIndex, stored);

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
    // What the answer stored is kept by a roll-back; a slider moved before the comparison is still a trial.
    propertySnapshot = WithChanges(propertySnapshot, profileReadProperties, profile.GetSystemStages());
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
