/*
 * Turns webcam settings and presets into ordered lists of camera calls, runs such lists, and reads
 * values and slider ranges back from the camera. PropertyCalls and PresetCalls only build lists
 * and touch no device; RunCameraCalls carries them out in order. Everything that reaches the
 * camera first takes CameraLayerLock and then selects the device, since the calls after that carry
 * no camera index. The order within a list matters, because a later white balance or focus call
 * sets the mode again.
 */
#include "webcam/camera_calls.h"

#include "platform/camera/camera_backend.h"
#include "platform/camera/sonix_cam.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/xu_record.h"

namespace {

using camera::kFlagAuto;
using camera::kFlagManual;

// Manual is the default flag, so a call without one sets a fixed value.
CameraCall Prop(long id, long v, long flags = kFlagManual) { return {CameraCall::Property, id, v, flags}; }
CameraCall Ctrl(long id, long v, long flags = kFlagManual) { return {CameraCall::Control, id, v, flags}; }

struct Preset {
    int brightness, saturation, whiteBalance, autoWhiteBalance;
};
// Indexed by preset number: preset 1 is brightness 0, saturation 64 and a fixed white balance of
// 3900. Preset 3 also sets contrast, which is handled apart from this table.
constexpr Preset kPresets[5] = {{0, 64, 4000, 1}, {0, 64, 3900, 0}, {0, 64, 5000, 0}, {-10, 80, 4000, 1}, {0, 0, 4000, 1}};

}  // namespace

// Makes 12 calls, and one more for each automatic mode that is on. White balance goes automatic,
// then manual with its value, then automatic again if chosen; focus goes manual, then automatic if
// chosen. The last call for each thus decides the mode the camera is left in.
CameraCalls PropertyCalls(const WebCamProperties& p) {
    CameraCalls c = {
        Prop(camera::kPropBrightness, p.brightness),
        Prop(camera::kPropContrast, p.contrast),
        Prop(camera::kPropSaturation, p.saturation),
        Prop(camera::kPropHue, p.hue),
        Prop(camera::kPropBacklight, p.backlightCompensation),
        Prop(camera::kPropSharpness, p.sharpness),
        {CameraCall::PowerLine, 0, p.antiFlicker, 0},
        Ctrl(camera::kCtrlZoom, p.videoFix),
        Prop(camera::kPropWhiteBalance, p.whiteBalance, kFlagAuto),
        Prop(camera::kPropWhiteBalance, p.whiteBalance),
    };
    if (p.autoWhiteBalance) c.push_back(Prop(camera::kPropWhiteBalance, p.whiteBalance, kFlagAuto));
    c.push_back(Ctrl(camera::kCtrlFocus, p.focus));
    if (p.autoFocus) c.push_back(Ctrl(camera::kCtrlFocus, p.focus, kFlagAuto));
    c.push_back({CameraCall::Light, 0, p.deviceLight, 0});
    return c;
}

CameraCalls PresetCalls(int n) {
    // An unknown preset gives an empty list, which RunCameraCalls accepts as success without
    // touching the camera.
    if (n < 0 || n > 4) return {};
    const Preset& v = kPresets[n];
    CameraCalls c = {Prop(camera::kPropBrightness, v.brightness), Prop(camera::kPropSaturation, v.saturation)};
    // The same 40 stands in WithPresetValues; change both together, or the stored settings will
    // differ from what the camera was sent.
    if (n == 3) c.push_back(Prop(camera::kPropContrast, 40));
    // The automatic presets end in automatic white balance; the fixed ones end in manual.
    const long first = v.autoWhiteBalance ? kFlagManual : kFlagAuto;
    const long last = v.autoWhiteBalance ? kFlagAuto : kFlagManual;
    // Preset 0 sends 4000 as manual and then as automatic; preset 1 sends 3900 as automatic and
    // then as manual.
    c.push_back(Prop(camera::kPropWhiteBalance, v.whiteBalance, first));
    c.push_back(Prop(camera::kPropWhiteBalance, v.whiteBalance, last));
    return c;
}

// Changes a copy of the settings and leaves the fields a preset does not cover. A number outside 0
// to 4 is treated as preset 0 here, while PresetCalls returns no calls for it.
WebCamProperties WithPresetValues(WebCamProperties p, int n) {
    const Preset& v = kPresets[n >= 0 && n <= 4 ? n : 0];
    p.brightness = v.brightness;
    p.saturation = v.saturation;
    p.whiteBalance = v.whiteBalance;
    p.autoWhiteBalance = v.autoWhiteBalance;
    if (n == 3) {
        p.contrast = 40;
        p.focus = 90;
    }
    return p;
}

// The result reflects selecting the camera and writing the light. Return codes of the other calls
// are dropped, so a camera that lacks one property still gets the rest of the list.
bool RunCameraCalls(int cameraIndex, const CameraCalls& calls, int gameModeSlot) {
    if (calls.empty()) return true;
    // Held until the whole list is done, so that other holders of this lock cannot select another
    // camera between two calls.
    auto lock = CameraLayerLock();
    if (SonixCam_SelectDevice(cameraIndex) != 0) return false;
    bool lightWritten = true;
    for (const CameraCall& c : calls) {
        switch (c.kind) {
        case CameraCall::Property: SonixCam_PropertySet(c.id, c.value, c.flags); break;
        case CameraCall::Control: SonixCam_ControlSet(c.id, c.value, c.flags); break;
        case CameraCall::PowerLine: SonixCam_SetPowerLine(static_cast<int>(c.value)); break;
        case CameraCall::Light: {
            WebCamXuRecord r = MakeWebCamXuRecord(static_cast<int>(c.value), gameModeSlot);
            // The write stands before the && so that it runs even when an earlier light call
            // failed; one failure still makes the final result false.
            lightWritten = SonixCam_XuWrite(r.data(), static_cast<int>(r.size()), kWebCamXuSelector, kWebCamXuUnit,
                                            kWebCamXuAttempts) == 0 && lightWritten;
            break;
        }
        }
    }
    return lightWritten;
}

WebCamProperties ReadCameraProperties(int cameraIndex, const WebCamProperties& stored) {
    // Every field the camera is asked for starts as stored: a camera that lacks one, or does not answer,
    // leaves the stored value rather than a 0 the camera never reported.
    WebCamProperties p;
    // Fields not copied here, such as deviceLight, come back with their WebCamProperties defaults,
    // not with the stored values.
    p.brightness = stored.brightness;
    p.contrast = stored.contrast;
    p.saturation = stored.saturation;
    p.hue = stored.hue;
    p.sharpness = stored.sharpness;
    p.whiteBalance = stored.whiteBalance;
    p.autoWhiteBalance = stored.autoWhiteBalance;
    p.backlightCompensation = stored.backlightCompensation;
    p.focus = stored.focus;
    p.autoFocus = stored.autoFocus;
    p.videoFix = stored.videoFix;
    p.antiFlicker = stored.antiFlicker;
    auto lock = CameraLayerLock();
    if (SonixCam_SelectDevice(cameraIndex) != 0) return p;
    using Get = int (*)(long, long*, long*);
    // Writes the field only when the getter returns 0, which is how the stored value survives a
    // failed read.
    auto read = [](Get get, long id, std::int32_t& field, std::int32_t* autoFlag) {
        long value = 0, flags = 0;
        if (get(id, &value, &flags) != 0) return;
        field = static_cast<std::int32_t>(value);
        // Anything but exactly the manual flag counts as automatic.
        if (autoFlag) *autoFlag = flags != kFlagManual ? 1 : 0;
    };
    read(SonixCam_PropertyGet, camera::kPropBrightness, p.brightness, nullptr);
    read(SonixCam_PropertyGet, camera::kPropContrast, p.contrast, nullptr);
    read(SonixCam_PropertyGet, camera::kPropSaturation, p.saturation, nullptr);
    read(SonixCam_PropertyGet, camera::kPropHue, p.hue, nullptr);
    read(SonixCam_PropertyGet, camera::kPropSharpness, p.sharpness, nullptr);
    read(SonixCam_PropertyGet, camera::kPropWhiteBalance, p.whiteBalance, &p.autoWhiteBalance);
    read(SonixCam_PropertyGet, camera::kPropBacklight, p.backlightCompensation, nullptr);
    read(SonixCam_ControlGet, camera::kCtrlFocus, p.focus, &p.autoFocus);
    read(SonixCam_ControlGet, camera::kCtrlZoom, p.videoFix, nullptr);
    int powerLine = 0;
    if (SonixCam_GetPowerLine(&powerLine) == 0) p.antiFlicker = powerLine;
    return p;
}

// Returns ranges in table order and leaves out each slider whose query fails, so the caller must
// look at the slider member and not at the position. The list is empty when the camera cannot be
// selected.
std::vector<WebCamSliderRange> ReadCameraRanges(int cameraIndex) {
    struct Source {
        WebCamSlider slider;
        bool control;
        long id;
    };
    static const Source sources[] = {
        {WebCamSlider::Brightness, false, camera::kPropBrightness}, {WebCamSlider::Contrast, false, camera::kPropContrast},
        {WebCamSlider::Saturation, false, camera::kPropSaturation}, {WebCamSlider::Hue, false, camera::kPropHue},
        {WebCamSlider::Backlight, false, camera::kPropBacklight},   {WebCamSlider::Sharpness, false, camera::kPropSharpness},
        {WebCamSlider::WhiteBalance, false, camera::kPropWhiteBalance}, {WebCamSlider::Focus, true, camera::kCtrlFocus},
        {WebCamSlider::Zoom, true, camera::kCtrlZoom},
    };
    std::vector<WebCamSliderRange> ranges;
    auto lock = CameraLayerLock();
    if (SonixCam_SelectDevice(cameraIndex) != 0) return ranges;
    for (const Source& s : sources) {
        long lo = 0, hi = 0;
        // Focus and zoom are asked for as controls, the others as properties, matching how
        // PropertyCalls writes them.
        const int e = s.control ? SonixCam_ControlRange(s.id, &lo, &hi) : SonixCam_PropertyRange(s.id, &lo, &hi);
        // A reversed range is dropped, while one with equal ends is kept: 0 to 0 passes, 5 to 3
        // does not.
        if (e == 0 && lo <= hi) ranges.push_back({s.slider, static_cast<int>(lo), static_cast<int>(hi)});
    }
    return ranges;
}
