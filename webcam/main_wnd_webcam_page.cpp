// The webcam page's notifications, for the webcam of the selected device-list row: each change goes into
// the webcam's record and its profile file, then only what changed goes to the camera.
#include <algorithm>

#include "app/main_wnd.h"
#include "device_io/text_utils.h"
#include "platform/camera/camera_backend.h"
#include "platform/log/log.h"
#include "webcam/korvane_webcam_device.h"

namespace {

using camera::kFlagAuto;
using camera::kFlagManual;

// Ties a slider to the record field it sets and the camera call that carries its value. With
// onDrag false, moves are ignored until the knob is released; presetSync is handed to Store.
struct SliderRow {
    WebCamSlider slider;
    std::int32_t WebCamProperties::*field;
    CameraCall::Kind kind;
    long id;
    bool onDrag, presetSync;
    std::int32_t WebCamProperties::*autoFlag;  // cleared by a move; nullptr: none
};
// The LED slider has no row here because the page handler deals with it before the table is
// searched. Rows are found by their slider value, so their order does not matter.
const SliderRow kSliderRows[] = {
    {WebCamSlider::Brightness, &WebCamProperties::brightness, CameraCall::Property, camera::kPropBrightness, true, true, nullptr},
    {WebCamSlider::Contrast, &WebCamProperties::contrast, CameraCall::Property, camera::kPropContrast, true, true, nullptr},
    {WebCamSlider::Saturation, &WebCamProperties::saturation, CameraCall::Property, camera::kPropSaturation, true, true, nullptr},
    {WebCamSlider::Hue, &WebCamProperties::hue, CameraCall::Property, camera::kPropHue, true, true, nullptr},
    {WebCamSlider::Backlight, &WebCamProperties::backlightCompensation, CameraCall::Property, camera::kPropBacklight, true, true, nullptr},
    {WebCamSlider::Sharpness, &WebCamProperties::sharpness, CameraCall::Property, camera::kPropSharpness, true, true, nullptr},
    {WebCamSlider::WhiteBalance, &WebCamProperties::whiteBalance, CameraCall::Property, camera::kPropWhiteBalance, true, true,
     &WebCamProperties::autoWhiteBalance},
    {WebCamSlider::Focus, &WebCamProperties::focus, CameraCall::Control, camera::kCtrlFocus, false, false, &WebCamProperties::autoFocus},
    {WebCamSlider::Zoom, &WebCamProperties::videoFix, CameraCall::Control, camera::kCtrlZoom, true, false, nullptr},
};

// White balance goes automatic first, so that the manual value that follows is taken.
CameraCalls WhiteBalanceCalls(long v) {
    return {{CameraCall::Property, camera::kPropWhiteBalance, v, kFlagAuto},
            {CameraCall::Property, camera::kPropWhiteBalance, v, kFlagManual}};
}

// A control without the option interface counts as not chosen.
bool IsChosen(CControlUI* c) {
    auto* o = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION));
    return o && o->IsSelected();
}

// The record is replaced before the save, since SaveProfile is given no values and can only work
// from what the device holds.
void Store(CKorvaneWebCamDevice& cam, const WebCamProperties& p, bool presetSync) {
    cam.SetProperties(p);
    cam.SaveProfile();
    if (presetSync) cam.SyncColorPresetOptions();
}

}  // namespace

// The result tells whether the notification was taken, not whether anything changed: a known
// control with an unchanged value still gives true. Without a sender, with another kind of device
// selected, or for an unknown name it gives false.
bool CMainWnd::OnWebCamPageNotify(CControlUI* sender, WebCamNotify what) {
    auto* cam = dynamic_cast<CKorvaneWebCamDevice*>(GetSelectedDevice());
    if (!sender || !cam) return false;
    const std::string name = sender->GetName().str();
    // This is a working copy: edits to it reach the webcam only through Store, so a branch that
    // returns earlier leaves the record as it was.
    WebCamProperties props = cam->GetProperties();
    // Before a branch overwrites a field in the copy, it puts the old value here, so that
    // assignment has to stay ahead of the change.
    WebCamProperties& applied = AppliedWebCamProperties;

    if (what == WebCamNotify::ValueChanged || what == WebCamNotify::Moving) {
        const int s = WebCamSliderOf(name.c_str());
        if (s < 0) return false;
        const bool release = what == WebCamNotify::ValueChanged;
        if (static_cast<WebCamSlider>(s) == WebCamSlider::Led) {
            // Dragging the LED slider is taken but does nothing; only the release stores and sends
            // a level.
            if (!release) return true;
            const int v = SnapLightSlider(cam->GetLedSlider());
            cam->SetLedSlider(v);
            // The division drops any remainder, so a slider value of 30 gives level 3.
            const int level = v / 10;
            applied.deviceLight = props.deviceLight;
            if (level == props.deviceLight) return true;
            cam->StoreLight(level);
            PYR_LOG_DEBUG("AP Slider，LED: %d", level);
            cam->QueueCameraCalls({{CameraCall::Light, 0, level, 0}});
            return true;
        }
        const auto row = std::find_if(std::begin(kSliderRows), std::end(kSliderRows),
                                      [&](const SliderRow& r) { return static_cast<int>(r.slider) == s; });
        // A slider missing from the table is still taken, without effect. Focus is the one row
        // that ignores dragging.
        if (row == std::end(kSliderRows) || (!release && !row->onDrag)) return true;
        const int v = cam->GetSlider(row->slider);
        cam->SetSlider(row->slider, v);
        applied.*row->field = props.*row->field;
        // Compared before the copy is overwritten. If brightness goes from 40 to 55 by dragging,
        // the move to 55 already stores and sends it, so a release at 55 finds no change and stops
        // below.
        const bool changed = props.*row->field != v;
        props.*row->field = v;
        if (row->autoFlag) props.*row->autoFlag = 0;
        const bool whiteBalance = row->slider == WebCamSlider::WhiteBalance;
        // The white balance's release is always sent: the camera may have drifted in automatic.
        if (!changed && !(whiteBalance && release)) return true;
        Store(*cam, props, row->presetSync);
        // White balance needs its pair of calls; the other sliders send one manual value.
        cam->QueueCameraCalls(whiteBalance ? WhiteBalanceCalls(v) : CameraCalls{{row->kind, row->id, v, kFlagManual}});
        return true;
    }

    if (what == WebCamNotify::KillFocus) {
        if (!StrEqNoCase(name.c_str(), "webcam_WhiteB_slider_value")) return false;
        // Typed values are held to 2800 through 6500, so 2000 becomes 2800 and 9000 becomes 6500.
        // The slider then gets the limited value, in step with the record.
        const int v = std::clamp(cam->GetWhiteBalanceText(), 2800, 6500);
        cam->SetWhiteBalanceSlider(v);
        applied.whiteBalance = props.whiteBalance;
        const bool changed = props.whiteBalance != v;
        props.whiteBalance = v;
        props.autoWhiteBalance = 0;
        // Unlike a slider release, leaving the text field with the same value sends nothing.
        if (!changed) return true;
        Store(*cam, props, true);
        cam->QueueCameraCalls(WhiteBalanceCalls(v));
        return true;
    }

    // Select changed.
    if (StrEqNoCase(name.c_str(), "webcam_Auto_check")) {
        const int on = cam->IsAutoWhiteBalanceChecked() ? 1 : 0;
        applied.autoWhiteBalance = props.autoWhiteBalance;
        props.autoWhiteBalance = on;
        Store(*cam, props, true);
        // The stored value goes out as manual first, and automatic follows only when the box is
        // checked. The last call decides the mode, so unchecking leaves the camera on the stored
        // value.
        CameraCalls calls = {{CameraCall::Property, camera::kPropWhiteBalance, props.whiteBalance, kFlagManual}};
        if (on) calls.push_back({CameraCall::Property, camera::kPropWhiteBalance, props.whiteBalance, kFlagAuto});
        cam->QueueCameraCalls(std::move(calls));
        return true;
    }
    if (StrEqNoCase(name.c_str(), "webcam_Focus_check")) {
        const int on = cam->IsAutoFocusChecked() ? 1 : 0;
        applied.autoFocus = props.autoFocus;
        props.autoFocus = on;
        Store(*cam, props, false);
        // Same order as for white balance: manual value first, automatic last if wanted. Focus
        // goes out as a control call, and the preset options are not synced.
        CameraCalls calls = {{CameraCall::Control, camera::kCtrlFocus, props.focus, kFlagManual}};
        if (on) calls.push_back({CameraCall::Control, camera::kCtrlFocus, props.focus, kFlagAuto});
        cam->QueueCameraCalls(std::move(calls));
        return true;
    }
    std::string prefix;
    int n = 0;
    // A name such as cool_warm_tone_3 splits into the prefix cool_warm_tone_ and the number 3.
    if (!SplitIndexedName(name, prefix, n)) return false;
    // An option of a group also reports being cleared when another is chosen: only the chosen one acts.
    if (StrEqNoCase(prefix.c_str(), "Antiflish_option_")) {
        if (!IsChosen(sender) || (n != 1 && n != 2)) return true;
        cam->SelectAntiFlickerOption(n);
        applied.antiFlicker = props.antiFlicker;
        // Choosing the current setting again neither saves nor sends, unlike a colour preset
        // below.
        if (props.antiFlicker == n) return true;
        props.antiFlicker = n;
        Store(*cam, props, false);
        cam->QueueCameraCalls({{CameraCall::PowerLine, 0, n, 0}});
        return true;
    }
    if (StrEqNoCase(prefix.c_str(), "cool_warm_tone_")) {
        // Presets run from 0 to 4; another number is taken without effect.
        if (!IsChosen(sender) || n < 0 || n > 4) return true;
        cam->SelectColorPresetOption(n);
        applied.coolWarmTone = props.coolWarmTone;
        props.coolWarmTone = n;
        // A preset chosen again is applied again.
        Store(*cam, WithPresetValues(props, n), false);
        // Runs after the record and profile hold the preset's values.
        cam->ApplyWebcamPreset(n);
        return true;
    }
    return false;
}
