// The webcam's property page: the anti-flicker and preset options, the locks of the automatic checks, the
// recording and stream buttons, and the order in which a whole record goes to the camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/camera/camera_backend.h"
#include "webcam/camera_calls.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/tests/webcam_test_page.h"

namespace {

// The tests' expected numbers depend on these ranges: values are held inside them, and the light
// slider's 0 to 30 covers levels 0 to 3 in steps of ten. The groups make the options of one set
// exclude each other. The property layout is empty here, so the sliders and checks are its
// siblings, not its children.
const char* kPage = R"(
<Slider name="webcam_light_slider" min="-64" max="64"/><Label name="webcam_light_slider_value"/>
<Slider name="webcam_saturation_slider" min="0" max="128"/><Label name="webcam_saturation_slider_value"/>
<Slider name="webcam_WhiteB_slider" min="2800" max="6500"/><Edit name="webcam_WhiteB_slider_value"/>
<Slider name="webcam_AutoFocus_slider" min="0" max="1023"/><Label name="webcam_AutoFocus_slider_value"/>
<CheckBox name="webcam_Auto_check"/><CheckBox name="webcam_Focus_check"/>
<Option name="Antiflish_option_1" group="t_power"/><Option name="Antiflish_option_2" group="t_power"/>
<Option name="cool_warm_tone_0" group="t_preset"/><Option name="cool_warm_tone_1" group="t_preset"/>
<Option name="cool_warm_tone_2" group="t_preset"/><Option name="cool_warm_tone_3" group="t_preset"/>
<Option name="cool_warm_tone_4" group="t_preset"/>
<VerticalLayout name="webcam_property_control_layout"/>
<RedioMacroButton name="webcam_stream_On_check"/><RedioMacroButton name="webcam_stream_Off_check" visible="false"/>
<Button name="webcam_photograph_btn"/><Button name="webcam_videotape_btn"/>
<RedioMacroButton name="webcam_stop_videotape_btn" visible="false"/>
<Slider name="webcam_lightness_slider" min="0" max="30"/>)";

using Page = webcamtest::Page<CKorvaneWebCamDevice>;

// The tests use the result without a null check, so a name passed here has to exist in kPage.
CControlUI* Find(Page& page, const std::string& name) { return page.pm.FindSubControlByName(page.cam, name.c_str()); }
// The cast is unchecked: the name must belong to an Option or a CheckBox, which derives from
// COptionUI.
bool Selected(Page& page, const std::string& name) { return static_cast<COptionUI*>(Find(page, name))->IsSelected(); }

TEST(WebCamPage, AntiFlickerAndPresetOptionsSelectOneAndSetTheSliders) {
    Page page(kPage);
    ASSERT_NE(page.cam, nullptr);
    // 0 and 3 are no power-line setting: option 1.
    for (auto [value, option] : {std::pair{1, 1}, {2, 2}, {0, 1}, {3, 1}}) {
        // The order of the values matters: 0 comes while option 2 is selected, so it passes only
        // if the call really moves the selection back to option 1.
        page.cam->SelectAntiFlickerOption(value);
        EXPECT_EQ(Selected(page, "Antiflish_option_1"), option == 1) << value;
        EXPECT_EQ(Selected(page, "Antiflish_option_2"), option == 2) << value;
    }
    struct Case {
        int n, option, brightness, saturation, whiteBalance;
        bool autoWhiteBalance;
    };
    // One page runs through all the rows, so each starts from the sliders the row before left. Row
    // 0 follows the preset with saturation 0 and must bring it back to 64; row 3 must turn
    // automatic white balance on after two manual presets. The unknown preset 7 acts like 0.
    const Case cases[] = {{1, 1, 0, 64, 3900, false}, {2, 2, 0, 64, 5000, false}, {3, 3, -10, 80, 4000, true},
                          {4, 4, 0, 0, 4000, true},   {0, 0, 0, 64, 4000, true},  {7, 0, 0, 64, 4000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        page.cam->SelectColorPresetOption(c.n);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(Selected(page, "cool_warm_tone_" + std::to_string(k)), k == c.option) << k;
        EXPECT_EQ(page.cam->GetBrightnessSlider(), c.brightness);
        EXPECT_EQ(page.cam->GetSaturationSlider(), c.saturation);
        EXPECT_EQ(page.cam->GetWhiteBalanceSlider(), c.whiteBalance);
        // The text is checked in the automatic rows too: the number is kept up to date even while
        // it is hidden.
        EXPECT_EQ(Find(page, "webcam_WhiteB_slider_value")->GetText().str(), std::to_string(c.whiteBalance));
        EXPECT_EQ(page.cam->IsAutoWhiteBalanceChecked(), c.autoWhiteBalance);
        // Automatic white balance locks the slider and hides its number.
        EXPECT_EQ(Find(page, "webcam_WhiteB_slider")->IsEnabled(), !c.autoWhiteBalance);
        EXPECT_EQ(Find(page, "webcam_WhiteB_slider_value")->IsVisible(), !c.autoWhiteBalance);
    }
}

TEST(WebCamPage, ButtonsAndLayoutFollowRecordingStreamAndPreview) {
    Page page(kPage);
    ASSERT_NE(page.cam, nullptr);
    page.cam->ShowRecordingButtons(true);
    EXPECT_TRUE(Find(page, "webcam_stop_videotape_btn")->IsVisible());
    EXPECT_FALSE(Find(page, "webcam_videotape_btn")->IsVisible());
    // During a recording the photo button only stops taking the mouse; its visibility is not part
    // of this check.
    EXPECT_FALSE(Find(page, "webcam_photograph_btn")->IsMouseEnabled());
    page.cam->ShowRecordingButtons(false);
    EXPECT_FALSE(Find(page, "webcam_stop_videotape_btn")->IsVisible());
    EXPECT_TRUE(Find(page, "webcam_videotape_btn")->IsVisible());
    EXPECT_TRUE(Find(page, "webcam_photograph_btn")->IsMouseEnabled());
    // The argument tells whether the Off button is the one on show: true hides On and shows Off,
    // false the reverse.
    page.cam->ShowStreamChecks(true);
    EXPECT_TRUE(Find(page, "webcam_stream_Off_check")->IsVisible());
    EXPECT_FALSE(Find(page, "webcam_stream_On_check")->IsVisible());
    page.cam->ShowStreamChecks(false);
    EXPECT_FALSE(Find(page, "webcam_stream_Off_check")->IsVisible());
    EXPECT_TRUE(Find(page, "webcam_stream_On_check")->IsVisible());

    // The page shows the record while a preview runs; without one its choices are cleared.
    WebCamProperties p;
    p.antiFlicker = 2;
    p.coolWarmTone = 2;
    // White balance is manual here while focus is automatic, so the two locks differ within one
    // record.
    p.autoWhiteBalance = 0;
    p.whiteBalance = 5000;
    p.autoFocus = 1;
    p.deviceLight = 2;
    page.cam->SetProperties(p);
    page.cam->EnablePropertyLayout(true);
    EXPECT_TRUE(Find(page, "webcam_property_control_layout")->IsEnabled());
    EXPECT_TRUE(Selected(page, "Antiflish_option_2"));
    EXPECT_TRUE(Selected(page, "cool_warm_tone_2"));
    EXPECT_TRUE(Selected(page, "webcam_Focus_check"));
    EXPECT_FALSE(Find(page, "webcam_AutoFocus_slider")->IsEnabled());
    // Level 2 of the light stands at 20 on the slider, ten steps to a level.
    EXPECT_EQ(page.cam->GetLedSlider(), 20);
    page.cam->EnablePropertyLayout(false);
    EXPECT_FALSE(Find(page, "webcam_property_control_layout")->IsEnabled());
    // The first three were selected just before and must be cleared. The automatic white balance
    // check was already off and must stay off.
    for (const char* o : {"Antiflish_option_2", "cool_warm_tone_2", "webcam_Focus_check", "webcam_Auto_check"})
        EXPECT_FALSE(Selected(page, o)) << o;
    // The record has manual white balance, which by itself would leave this slider enabled, so the
    // lock comes from switching the properties off. The light slider and the stream button stay
    // usable without a preview.
    EXPECT_FALSE(Find(page, "webcam_WhiteB_slider")->IsEnabled());
    EXPECT_TRUE(Find(page, "webcam_lightness_slider")->IsEnabled());
    EXPECT_TRUE(Find(page, "webcam_stream_On_check")->IsEnabled());
}

TEST(WebCamPage, ARangeTheCameraReportsReplacesTheSkins) {
    Page page(kPage);
    ASSERT_NE(page.cam, nullptr);
    // Brightness narrows from the skin's -64..64 to -10..10, so the 40 set below is held at 10.
    // The saturation range has its minimum 5 above its maximum 1, so 200 is held at the skin's
    // 128.
    page.cam->SetSliderRanges({{WebCamSlider::Brightness, -10, 10}, {WebCamSlider::Saturation, 5, 1}});
    page.cam->SetBrightnessSlider(40);
    EXPECT_EQ(page.cam->GetBrightnessSlider(), 10);
    page.cam->SetSaturationSlider(200);  // an empty range is ignored: the skin's 0..128 holds
    EXPECT_EQ(page.cam->GetSaturationSlider(), 128);
    // The number shows what the slider holds.
    EXPECT_EQ(Find(page, "webcam_light_slider_value")->GetText().str(), "10");
}

TEST(WebCamCalls, AWholeRecordGoesOutInItsOrder) {
    WebCamProperties p;
    // Neighbouring fields get different values, so two swapped calls would show up in the
    // comparison.
    p.brightness = 1, p.contrast = 2, p.saturation = 3, p.hue = 4, p.backlightCompensation = 5, p.sharpness = 6;
    p.antiFlicker = 2, p.videoFix = 7, p.whiteBalance = 4500, p.focus = 80, p.deviceLight = 3;
    using C = CameraCall;
    // The third number of each call is the field's value, which lets the list be read against the
    // record above: saturation 3 goes out before hue 4. White balance is sent twice even when
    // manual, first ending in 1 and then in 2, and the light comes last.
    const std::vector<CameraCall> manual = {
        {C::Property, 0, 1, 2}, {C::Property, 1, 2, 2}, {C::Property, 3, 3, 2},      {C::Property, 2, 4, 2},
        {C::Property, 8, 5, 2}, {C::Property, 4, 6, 2}, {C::PowerLine, 0, 2, 0},     {C::Control, 3, 7, 2},
        {C::Property, 7, 4500, 1}, {C::Property, 7, 4500, 2}, {C::Control, 6, 80, 2}, {C::Light, 0, 3, 0}};
    EXPECT_EQ(PropertyCalls(p), manual);
    p.autoWhiteBalance = 1, p.autoFocus = 1;
    std::vector<CameraCall> automatic = manual;
    // Automatic modes add calls and drop none. The first insertion lands behind the two white
    // balance calls at 8 and 9 and pushes the focus call from 10 to 11, so the second offset of 12
    // puts the extra focus call right behind it. The light call ends up at 13.
    automatic.insert(automatic.begin() + 10, {C::Property, 7, 4500, 1});
    automatic.insert(automatic.begin() + 12, {C::Control, 6, 80, 1});
    EXPECT_EQ(PropertyCalls(p), automatic);
    // Numbers outside the five presets 0 to 4 send nothing to the camera, whereas the page's
    // option falls back to preset 0 for them.
    EXPECT_TRUE(PresetCalls(5).empty());
    EXPECT_TRUE(PresetCalls(-1).empty());
}

}  // namespace
