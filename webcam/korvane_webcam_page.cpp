// The webcam's property page: its sliders, options and checks, the colour presets, and what the page
// sends to the camera (always through the webcam's queue, so the window never waits for the camera).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/picture_buttons.h"
#include "devices/write_status.h"
#include "platform/log/log.h"
#include "webcam/korvane_webcam_device.h"

namespace {

// The control names of one slider. The light and zoom rows have no label, so SetSlider stops once
// it has moved those two.
struct SliderNames {
    const char* slider;
    const char* label;  // nullptr: none
};
// In the order of WebCamSlider.
constexpr SliderNames kSliders[kWebCamSliderCount] = {
    {"webcam_light_slider", "webcam_light_slider_value"},
    {"webcam_contrast_slider", "webcam_contrast_slider_value"},
    {"webcam_saturation_slider", "webcam_saturation_slider_value"},
    {"webcam_tone_slider", "webcam_tone_slider_value"},
    {"webcam_backlight_slider", "webcam_backlight_slider_value"},
    {"webcam_difinition_slider", "webcam_difinition_slider_value"},
    {"webcam_WhiteB_slider", "webcam_WhiteB_slider_value"},
    {"webcam_AutoFocus_slider", "webcam_AutoFocus_slider_value"},
    {"webcam_lightness_slider", nullptr},
    {"webcam_video_fix_slider", nullptr},
};

// The enumerator's number is the row number, so a slider added to or moved in WebCamSlider needs
// the same change in kSliders and in kWebCamSliderCount.
const SliderNames& Names(WebCamSlider s) { return kSliders[static_cast<int>(s)]; }

std::string Indexed(const char* prefix, int n) { return prefix + std::to_string(n); }

// What the page shows of preset n: the stored preset stays selected only while this holds.
bool ShowsPreset(int n, bool autoWhiteBalance, int whiteBalance, int brightness, int saturation) {
    // Each case tests just the values that mark its preset. With preset 2 stored, moving white
    // balance from 5000 to 5100 makes this false. Cases 0 and 3 can both hold at once, so the
    // caller also compares n with the stored preset.
    switch (n) {
    case 0: return autoWhiteBalance;
    case 1: return !autoWhiteBalance && whiteBalance == 3900;
    case 2: return !autoWhiteBalance && whiteBalance == 5000;
    case 3: return brightness == -10 && saturation == 80 && autoWhiteBalance;
    case 4: return saturation == 0 && autoWhiteBalance;
    default: return false;
    }
}

}  // namespace

// The index found can be cast straight to WebCamSlider. Case is ignored in the comparison, and an
// unknown name gives -1, which must be tested before the cast.
int WebCamSliderOf(const char* name) {
    for (int i = 0; i < kWebCamSliderCount; ++i)
        if (StrEqNoCase(name, kSliders[i].slider)) return i;
    return -1;
}

int SnapLightSlider(int v) {
    if (v <= 0 || v > 30) return v;
    // Rounds up to the next stop, not to the nearest: 1 gives 10 / 10 * 10 = 10, 10 gives 19 / 10
    // * 10 = 10, and 11 gives 20 / 10 * 10 = 20. Zero and negative values were returned unchanged
    // above.
    return (v + 9) / 10 * 10;
}

// Looks a control up once and then answers from pageControls. A miss is not stored, so a control
// that appears later is still found. The map does not own its pointers; they hold only while the
// page's controls live.
CControlUI* CKorvaneWebCamDevice::PageControl(const std::string& name) {
    auto it = pageControls.find(name);
    if (it != pageControls.end()) return it->second;
    CControlUI* c = m_pManager ? m_pManager->FindSubControlByName(this, name.c_str()) : nullptr;
    if (c) pageControls.emplace(name, c);
    return c;
}

COptionUI* CKorvaneWebCamDevice::PageOption(const std::string& name) {
    CControlUI* c = PageControl(name);
    // GetInterface gives null for a control of another type, so callers need one null test for
    // both a missing and a mistyped control.
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

void CKorvaneWebCamDevice::SelectPageOption(const std::string& name, bool on) {
    // The second argument keeps the option from sending its selection notification, so showing a
    // stored state is not handled as a user's click.
    if (COptionUI* o = PageOption(name)) o->Selected(on, false);
}

void CKorvaneWebCamDevice::SetSlider(WebCamSlider s, int value) {
    CControlUI* c = PageControl(Names(s).slider);
    auto* slider = c ? static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER)) : nullptr;
    if (!slider) return;
    slider->SetValue(value);
    if (!Names(s).label) return;
    if (CControlUI* label = PageControl(Names(s).label)) {
        // The label takes the value read back from the slider, not the argument, so the two agree
        // when the slider's range limits the value.
        label->SetText(std::to_string(slider->GetValue()).c_str());
        // LockToAuto hides this label while white balance is automatic, and setting a value shows
        // it again. Code that sets both therefore sets the slider first and the automatic check
        // after it.
        if (s == WebCamSlider::WhiteBalance) label->SetVisible(true);
    }
}

int CKorvaneWebCamDevice::GetSlider(WebCamSlider s) {
    CControlUI* c = PageControl(Names(s).slider);
    auto* slider = c ? static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER)) : nullptr;
    // A 0 can also be a real slider position, so it does not tell whether the control exists.
    return slider ? slider->GetValue() : 0;
}

void CKorvaneWebCamDevice::SetSliderRanges(const std::vector<WebCamSliderRange>& ranges) {
    for (const WebCamSliderRange& r : ranges) {
        CControlUI* c = PageControl(Names(r.slider).slider);
        auto* slider = c ? static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER)) : nullptr;
        // A reversed range is skipped and the slider keeps the limits it had; equal limits are
        // accepted.
        if (!slider || r.minimum > r.maximum) continue;
        slider->SetMinValue(r.minimum);
        slider->SetMaxValue(r.maximum);
    }
}

void CKorvaneWebCamDevice::QueueSliderRanges() {
    const int index = cameraIndex;
    // The worker fills this vector and the follow-up reads it. Both lambdas share ownership, so it
    // outlives this function, and index is copied so that the worker does not read the control's
    // member.
    auto ranges = std::make_shared<std::vector<WebCamSliderRange>>();
    QueueStep("slider ranges", {[index, ranges] {
                                    *ranges = ReadCameraRanges(index);
                                    return 1;
                                },
                                [this, ranges] {
                                    if (ranges->empty()) return;
                                    // The ranges go in before the values, because a slider still
                                    // on the old range would limit the values again.
                                    SetSliderRanges(*ranges);
                                    // A value the skin's range held back shows as stored.
                                    ShowImageSliders();
                                    SetWhiteBalanceSlider(properties.whiteBalance);
                                    SetFocusSlider(properties.focus);
                                    SetZoomSlider(properties.videoFix);
                                }});
}

// Reads the label and not the slider, since a typed number may not have reached the slider yet.
// Text after the digits is ignored, so "5000K" would give 5000.
int CKorvaneWebCamDevice::GetWhiteBalanceText() {
    CControlUI* label = PageControl("webcam_WhiteB_slider_value");
    if (!label) return 0;
    const std::string text = label->GetText().str();
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    if (errno == ERANGE) return v < 0 ? INT_MIN : INT_MAX;
    // Where long is wider than int, a number can fit strtol and still not fit the result, so it is
    // limited here as well as by the ERANGE test.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

void CKorvaneWebCamDevice::SelectAntiFlickerOption(int v) {
    // Any value other than 1 or 2 selects option 1, so one option is always chosen: 0 and 3 both
    // show as 1.
    const int n = v == 1 || v == 2 ? v : 1;
    for (int k : {1, 2}) SelectPageOption(Indexed("Antiflish_option_", k), k == n);
}

void CKorvaneWebCamDevice::SelectColorPresetOption(int n) {
    if (n < 0 || n > 4) n = 0;
    for (int k = 0; k < 5; ++k) SelectPageOption(Indexed("cool_warm_tone_", k), k == n);
    // Starts from an empty record because only the four values shown below are used. This changes
    // the page alone; ApplyWebcamPreset sends the preset to the camera.
    const WebCamProperties p = WithPresetValues({}, n);
    SetBrightnessSlider(p.brightness);
    SetSaturationSlider(p.saturation);
    SetWhiteBalanceSlider(p.whiteBalance);
    SetAutoWhiteBalanceCheck(p.autoWhiteBalance != 0);
}

// The automatic check locks its slider: disabled, and its number hidden.
bool CKorvaneWebCamDevice::LockToAuto(WebCamSlider s, const char* label, bool on) {
    if (CControlUI* slider = PageControl(Names(s).slider)) slider->SetEnabled(!on);
    if (CControlUI* l = PageControl(label)) {
        l->SetEnabled(!on);
        l->SetVisible(!on);
    }
    // Handing the state back lets the two getters lock and answer in one expression.
    return on;
}

void CKorvaneWebCamDevice::SetAutoWhiteBalanceCheck(bool on) {
    SelectPageOption("webcam_Auto_check", on);
    LockToAuto(WebCamSlider::WhiteBalance, "webcam_WhiteB_slider_value", on);
}

// More than a getter: it also applies the lock for the state it finds, so a click on the check
// takes effect on the slider when this is asked. A missing check counts as off and leaves the
// slider unlocked.
bool CKorvaneWebCamDevice::IsAutoWhiteBalanceChecked() {
    COptionUI* o = PageOption("webcam_Auto_check");
    return LockToAuto(WebCamSlider::WhiteBalance, "webcam_WhiteB_slider_value",
                        o && o->IsSelected());
}

void CKorvaneWebCamDevice::SetAutoFocusCheck(bool on) {
    SelectPageOption("webcam_Focus_check", on);
    LockToAuto(WebCamSlider::Focus, "webcam_AutoFocus_slider_value", on);
}

bool CKorvaneWebCamDevice::IsAutoFocusChecked() {
    COptionUI* o = PageOption("webcam_Focus_check");
    return LockToAuto(WebCamSlider::Focus, "webcam_AutoFocus_slider_value", o && o->IsSelected());
}

void CKorvaneWebCamDevice::EnableStreamControls(bool on) {
    for (const char* name : {"webcam_stream_On_check", "webcam_lightness_slider"})
        if (CControlUI* c = PageControl(name)) c->SetEnabled(on);
}

void CKorvaneWebCamDevice::EnableCaptureButtons(bool on) {
    for (const char* name : {"webcam_photograph_btn", "webcam_videotape_btn"})
        if (CControlUI* c = PageControl(name)) c->SetMouseEnabled(on);
}

namespace {
void ShowBlinking(CControlUI* c, bool on) {
    if (!c) return;
    c->SetVisible(on);
    // A control that is not this button type is still shown or hidden, only without blinking.
    if (auto* b = dynamic_cast<CRedioMacroButtonUI*>(c)) b->SetBlinking(on ? 1 : 0);
}
}  // namespace

// The stop and record buttons take each other's place, and no photograph can be clicked while
// recording.
void CKorvaneWebCamDevice::ShowRecordingButtons(bool on) {
    ShowBlinking(PageControl("webcam_stop_videotape_btn"), on);
    if (CControlUI* c = PageControl("webcam_videotape_btn")) c->SetVisible(!on);
    if (CControlUI* c = PageControl("webcam_photograph_btn")) c->SetMouseEnabled(!on);
}

void CKorvaneWebCamDevice::ShowStreamChecks(bool on) {
    ShowBlinking(PageControl("webcam_stream_Off_check"), on);
    if (CControlUI* c = PageControl("webcam_stream_On_check")) c->SetVisible(!on);
}

void CKorvaneWebCamDevice::ClearPropertyControls() {
    for (int k : {1, 2}) SelectPageOption(Indexed("Antiflish_option_", k), false);
    for (int k = 0; k < 5; ++k) SelectPageOption(Indexed("cool_warm_tone_", k), false);
    SelectPageOption("webcam_Auto_check", false);
    SelectPageOption("webcam_Focus_check", false);
    for (const char* name : {"webcam_WhiteB_slider", "webcam_WhiteB_slider_value", "webcam_AutoFocus_slider"})
        if (CControlUI* c = PageControl(name)) c->SetEnabled(false);
}

void CKorvaneWebCamDevice::EnablePropertyLayout(bool on) {
    // The layout must be enabled before the refresh, because RefreshSettingsPage ends by clearing
    // the property controls when it finds the layout disabled.
    if (CControlUI* c = PageControl("webcam_property_control_layout")) c->SetEnabled(on);
    if (on) {
        RefreshSettingsPage();
        return;
    }
    ClearPropertyControls();
    // The stream check and the light slider stay usable without a preview.
    EnableStreamControls(true);
}

void CKorvaneWebCamDevice::ShowImageSliders() {
    SetBrightnessSlider(properties.brightness);
    SetContrastSlider(properties.contrast);
    SetSaturationSlider(properties.saturation);
    SetHueSlider(properties.hue);
    SetBacklightSlider(properties.backlightCompensation);
    SetSharpnessSlider(properties.sharpness);
}

void CKorvaneWebCamDevice::RefreshSettingsPage() {
    LoadMacroAndLightNames();
    const WebCamProperties& p = properties;
    ShowImageSliders();
    SelectAntiFlickerOption(p.antiFlicker);
    SetFocusSlider(p.focus);
    SetAutoFocusCheck(p.autoFocus != 0);
    SetWhiteBalanceSlider(p.whiteBalance);
    SetAutoWhiteBalanceCheck(p.autoWhiteBalance != 0);
    // The record holds the level and the slider holds ten times that, so level 2 stands at 20.
    SetLedSlider(p.deviceLight * 10);
    SetZoomSlider(p.videoFix);
    EnableStreamControls(true);
    SyncColorPresetOptions();
    EnableCaptureButtons(!previewDegraded);
    // Without a preview the property controls are off and show no camera state, as at the first open and
    // after a stop: a reload of the page keeps that look.
    if (CControlUI* layout = PageControl("webcam_property_control_layout"); layout && !layout->IsEnabled())
        ClearPropertyControls();
}

void CKorvaneWebCamDevice::SyncColorPresetOptions() {
    COptionUI* autoCheck = PageOption("webcam_Auto_check");
    // Reads the check directly and not through IsAutoWhiteBalanceChecked, which would also change
    // the lock of the slider.
    const bool autoWhiteBalance = autoCheck && autoCheck->IsSelected();
    const int wb = GetWhiteBalanceSlider(), brightness = GetBrightnessSlider(), saturation = GetSaturationSlider();
    for (int n = 0; n < 5; ++n)
        SelectPageOption(Indexed("cool_warm_tone_", n),
                         n == properties.coolWarmTone && ShowsPreset(n, autoWhiteBalance, wb, brightness, saturation));
}

DeviceStep CKorvaneWebCamDevice::CameraCallsStep(CameraCalls calls) {
    // The light record carries the game-mode slot of now; our copy of it follows once the camera took it.
    const int index = cameraIndex, slot = CameraGameModeIndex;
    // Stays -1 when the list holds no light record, and the follow-up then changes nothing. With
    // several light records the last one counts, as it is the one the camera is left with.
    int light = -1;
    for (const CameraCall& c : calls)
        if (c.kind == CameraCall::Light) light = static_cast<int>(c.value);
    // The step reports 1 whatever happens, so the outcome for the light travels to the follow-up
    // through this shared flag.
    auto written = std::make_shared<bool>(false);
    return {[index, slot, written, calls = std::move(calls)] {
                *written = RunCameraCalls(index, calls, slot);
                return 1;
            },
            [this, written, light, slot, info = profile.GetLightInfo()] {
                if (light < 0) return;
                if (!*written) return LightNotTaken();
                const WebCamXuRecord r = MakeWebCamXuRecord(light, slot);
                // With these bytes updated, the next poll that reads the same record finds no
                // change and does not take it as one made on the camera.
                std::copy(r.begin(), r.begin() + 3, m_CurReadData);
                NoteCameraLight(light, info);
                SayLightNotTaken(false);
            }};
}

// The camera kept the light it had: the page and the profile show that light again, so that they agree
// with the camera and a retry of the same level is sent. A change made on the camera meanwhile comes
// with the next poll that reads it.
void CKorvaneWebCamDevice::LightNotTaken() {
    PYR_LOG_WARNING("webcam: the camera did not take the light record");
    SetLedSlider(cameraLight * 10);
    // The profile is written only when it differs from the camera. If level 3 was stored and the
    // camera still has 1, the record goes back to 1 and the noted light is restored whole, not
    // just its brightness.
    if (cameraLight != properties.deviceLight || cameraLightInfo != profile.GetLightInfo()) {
        WebCamProperties p = properties;
        p.deviceLight = cameraLight;
        SetProperties(p);
        profile.SetLightInfo(cameraLightInfo);
        SetLightState(cameraLightInfo);
        SaveProfile();
    }
    SayLightNotTaken(true);
}

void CKorvaneWebCamDevice::SayLightNotTaken(bool notTaken) {
    // A success clears the status line only if a failure was said before; a failure is shown each
    // time.
    if (!m_pManager || (!notTaken && !lightNotTakenSaid)) return;
    lightNotTakenSaid = notTaken;
    ShowWriteNotTaken(*m_pManager, notTaken);
}

// Keeps the record, the profile's light and the control's light state on one level, then saves.
// Nothing is sent to the camera, so TakeLight can use it for a level that came from there.
void CKorvaneWebCamDevice::StoreLight(int level) {
    WebCamProperties p = properties;
    p.deviceLight = level;
    SetProperties(p);
    DeviceLightState light = profile.GetLightInfo();
    light.brightness = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
    profile.SetLightInfo(light);
    SetLightState(light);
    SaveProfile();
}

void CKorvaneWebCamDevice::QueueCameraCalls(CameraCalls calls) {
    // PresetCalls gives an empty list for a number outside 0 to 4, so such a preset queues no
    // step.
    if (calls.empty()) return;
    QueueStep("", CameraCallsStep(std::move(calls)));
}

int CKorvaneWebCamDevice::ApplyWebcamProperties(const WebCamProperties& record) {
    if (CommandChannel().IsOpen()) QueueCameraCalls(PropertyCalls(record));
    return 1;
}

void CKorvaneWebCamDevice::ApplyWebcamPreset(int n) { QueueCameraCalls(PresetCalls(n)); }

// The arguments are ignored: the record sent is the one stored in the profile.
int CKorvaneWebCamDevice::WriteLightSettings(int, int, int, int, int) {
    return ApplyWebcamProperties(profile.GetSystemStages());
}

// The same calls as WriteLightSettings, but handed to the caller as a step and not queued here.
DeviceStep CKorvaneWebCamDevice::LightSettingsStep(int, int, int, int, int) {
    if (!CommandChannel().IsOpen()) return FixedStep(1);
    return CameraCallsStep(PropertyCalls(profile.GetSystemStages()));
}

void CKorvaneWebCamDevice::ResetToDefault() {
    // The factory file is only read: an element it lacks leaves the webcam as it is.
    const CDuiString factory = GetDefaultGamePath();
    const Json::Value file = CJsonFile::Load(factory.GetData());
    const int index = profile.GetDeviceIndex();
    // The index is tested before the cast, since a negative one would turn into a huge unsigned
    // index.
    if (index >= 0 && JsonAt(JsonArray(file, "Device"), static_cast<Json::ArrayIndex>(index)).isObject())
        profile.LoadDevice(factory.GetData());
    LoadFromProfile();
    WebCamProperties p = profile.GetSystemStages();
    // With a known slot the reset keeps the camera's game mode: slot 3 stores tone 3 with preset
    // 3's values. The tone is set by hand because WithPresetValues leaves it alone. At -1 the
    // loaded values stand.
    if (CameraGameModeIndex != -1) {
        p.coolWarmTone = CameraGameModeIndex;
        p = WithPresetValues(p, CameraGameModeIndex >= 1 && CameraGameModeIndex <= 4 ? CameraGameModeIndex : 0);
    }
    SetProperties(p);
    AppliedWebCamProperties = p;
    DeviceLightState light = profile.GetLightInfo();
    // The level is held both in the record and in the profile's light, so the light is brought
    // into line before the save.
    light.brightness = static_cast<std::uint8_t>(std::clamp(p.deviceLight, 0, 255));
    profile.SetLightInfo(light);
    SaveProfile();
    RefreshSettingsPage();
}
