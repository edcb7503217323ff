// The webcam control's picture and light thread: the LEDs and speed rows its page binds, and which
// effect the mode table runs at which pass.
#include <gtest/gtest.h>

#include <string>

#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "devices/tests/device_test_support.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/tests/webcam_test_page.h"

namespace {

// The thread's pass, called by the test at ticks it chooses.
struct WebCamProbe : CKorvaneWebCamDevice {
    using CKorvaneUSBDevice::LightEffectPassAt;
};

// A webcam page built by the dialog builder, as the main window builds it.
struct WebCamPage : webcamtest::Page<WebCamProbe> {
    using webcamtest::Page<WebCamProbe>::Page;
    // Set up as the main window sets up a row's control.
    void Bind(int leds, int keys) {
        cam->SetPageXmlName("XML/DeviceXml/webcamdevicesvc02.xml");
        cam->SetLedCount(leds);
        cam->SetKeyCount(keys);
        cam->BindKeyControls();
    }
};

const char* kContainer = R"(<SelectPanel name="webcam_device">
  <DeviceKeyButton name="light_0"/>
  <DeviceKeyButton name="mark" userdata="light_1"/>
  <DeviceKeyButton name="key_0"/>
  <DeviceKeyButton name="light_5"/>
</SelectPanel>)";

TEST(WebCamDevice, ThePageBindsItsLightsWithAWhitePreviewAndTheSpeedRows) {
    WebCamPage page(kContainer);
    ASSERT_NE(page.cam, nullptr);
    EXPECT_STREQ(page.cam->GetClass(), "KorvaneWebCamDevice");
    EXPECT_EQ(page.cam->GetDeviceKind(), 4);
    page.Bind(2, 1);
    for (int i : {0, 1}) {
        CDeviceKeyButtonUI* led = page.cam->GetLedControl(i);
        ASSERT_NE(led, nullptr) << i;  // by name, and by user data
        EXPECT_EQ(led->GetPreviewColor(), 0xFFFFFFu);
        EXPECT_EQ(led->GetPreviewAlpha(), 255);
        EXPECT_TRUE(led->IsPreviewEnabled());
    }
    EXPECT_NE(page.cam->GetKeyControl(0), nullptr);
    EXPECT_EQ(page.cam->GetLedControl(5), nullptr);  // beyond the LED count: ignored
    EXPECT_NE(page.cam->GetSelectPanel(), nullptr);
    // Rows 0, 1, 2 and 4 pace at 21, 14, 7; the spectrum's row 3 at 84, 70, 56; speeds 3 to 14 at 0.
    for (unsigned row = 0; row < 5; ++row) {
        const std::uint32_t slow = row == 3 ? 84 : 21, mid = row == 3 ? 70 : 14, fast = row == 3 ? 56 : 7;
        EXPECT_EQ(page.cam->SpeedTicks(row, 0), slow) << row;
        EXPECT_EQ(page.cam->SpeedTicks(row, 1), mid) << row;
        EXPECT_EQ(page.cam->SpeedTicks(row, 2), fast) << row;
        for (unsigned speed = 3; speed < 15; ++speed) EXPECT_EQ(page.cam->SpeedTicks(row, speed), 0u) << row << "/" << speed;
    }
}

TEST(WebCamDevice, WithoutTheContainerOrAPageNothingIsBound) {
    WebCamPage page(R"(<SelectPanel name="device_picture"><DeviceKeyButton name="light_0"/></SelectPanel>)");
    ASSERT_NE(page.cam, nullptr);
    page.Bind(1, 0);
    EXPECT_EQ(page.cam->GetLedControl(0), nullptr);
    EXPECT_EQ(page.cam->SpeedTicks(0, 0), light::kNeverDue);

    WebCamPage unnamed(kContainer);
    unnamed.cam->SetLedCount(2);
    unnamed.cam->BindKeyControls();  // no page XML name
    EXPECT_EQ(unnamed.cam->GetLedCount(), 0);
    EXPECT_EQ(unnamed.cam->GetLedControl(0), nullptr);
}

// The pass at which the mode's effect first runs, counting one tick per pass; 0: never in 300 passes.
int FirstRun(WebCamProbe& cam, std::uint8_t mode, std::uint8_t speed) {
    DeviceLightState s;
    s.mode = mode;
    s.speed = speed;
    s.brightness = 4;
    s.red = 0xFF;
    cam.Profile().SetLightInfo(s);
    cam.LoadFromProfile();
    cam.SetLedColor(0, {});
    for (int pass = 1; pass <= 300; ++pass) {
        cam.LightEffectPassAt(static_cast<DWORD>(2 * pass));  // every pass a new counted tick
        if (cam.GetLedColor(0).a != 0) return pass;
    }
    return 0;
}

TEST(WebCamDevice, TheModeTablePacesEachEffectAndASpeedBeyondTheRowsRunsNone) {
    struct Case {
        std::uint8_t mode, speed;
        int firstRun;
    };
    const Case cases[] = {
        {1, 0, 21}, {1, 2, 7},  {3, 0, 84}, {3, 1, 70}, {3, 2, 56},  // static and spectrum at their periods
        {1, 3, 1},  {3, 14, 1},                                      // period 0: every pass
        {1, 15, 0}, {3, 200, 0},                                     // no entry: no effect
    };
    for (const Case& c : cases) {
        WebCamPage page(kContainer);
        page.Bind(1, 0);
        EXPECT_EQ(FirstRun(*page.cam, c.mode, c.speed), c.firstRun) << int(c.mode) << "/" << int(c.speed);
    }
    // A page without the container builds no rows: no mode runs.
    WebCamPage bare("<SelectPanel name=\"device_picture\"/>");
    bare.Bind(1, 0);
    EXPECT_EQ(FirstRun(*bare.cam, 1, 0), 0);
    EXPECT_EQ(FirstRun(*bare.cam, 1, 3), 0);
}

}  // namespace
