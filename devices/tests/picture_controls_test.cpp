/*
 * Drives the device picture's controls through a headless page: each test builds a Page from XML,
 * sends mouse messages or calls a control directly, and then checks state, recorded notifications,
 * invalidation counts or pixels. Notifications are queued, so the tests call FlushAsyncNotify
 * before they count anything in the recorder. The mouse and pixel tests rely on the coordinates in
 * the shared layout, so moving a key there means recalculating the points and rectangles used
 * below.
 */
#include "devices/picture_controls.h"

#include <gtest/gtest.h>

#include <QImage>

#include "devices/tests/device_test_support.h"

namespace {

using devtest::Page;

// The panel fills x 0 to 200 and the power row x 200 to 320, so a key's pos is also its window
// position at 96 DPI. key_0 and key_1 share the edge at x 50, which lets one short band touch
// both, while key_2 ends at x 40 and key_3 stands apart at the lower right. Only key_0 and key_1
// have a keysetimage.
const char* kPictureXml = R"(<Window size="320,160"><HorizontalLayout name="root" bkcolor="#FF202020">
  <SelectPanel name="panel" width="200" bkcolor="#FF303030">
    <DeviceKeyButton name="key_0" userdata="light_0" float="true" pos="20,10,50,40" normalimage="file='keycap.png'"
        lightimage="file='light.png'" keysetimage="file='mark.png' dest='20,0,30,10'"/>
    <DeviceKeyButton name="key_1" userdata="light_1" float="true" pos="50,10,80,40" normalimage="file='keycap.png'"
        lightimage="file='light.png'" keysetimage="file='mark.png' dest='20,0,30,10'"/>
    <DeviceKeyButton name="key_2" userdata="light_2" float="true" pos="10,50,40,80" normalimage="file='keycap.png'"
        lightimage="file='light.png'"/>
    <DeviceKeyButton name="key_3" userdata="light_3" float="true" pos="120,100,150,130" normalimage="file='keycap.png'"
        lightimage="file='light.png'"/>
  </SelectPanel>
  <MpDevicePower name="power" width="120">
    <VerticalLayout name="device_power_Layout" inset="10,10,10,10">
      <CircleProgress name="device_Power_progress" width="80" height="80" forecolor="#FF00A0FF" min="0" max="100"/>
      <Label name="device_power_value" height="20" textcolor="#FFFFFFFF" align="center"/>
      <HorizontalLayout height="12">
        <Control name="device_wuxian_logo" width="12" bkcolor="#FF8080FF"/>
        <Control name="device_power_status" width="20"/>
        <Control name="device_phone_type" width="12"/>
      </HorizontalLayout>
    </VerticalLayout>
  </MpDevicePower>
</HorizontalLayout></Window>)";

class PictureTest : public ::testing::Test {
protected:
    // The skin folder is a member and so exists before this body runs; the images must be in it
    // before a test builds its Page. Every test gets a fixture, and thus a folder, of its own.
    PictureTest() { devtest::WriteSkinImages(skin.path); }
    devtest::TempFolder skin;
};


TEST_F(PictureTest, KeyButtonAttributesAndRepaints) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* key = page.Find<CDeviceKeyButtonUI>("key_0");
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->GetClass(), "DeviceKeyButton");
    EXPECT_EQ(key->GetInterface("DeviceKeyButton"), key);
    EXPECT_STREQ(key->GetLightImage(), "file='light.png'");
    // Attribute names are matched without regard to case: the upper-case name replaces the value
    // that the XML set through "lightimage".
    key->SetAttribute("LIGHTIMAGE", "file='other.png'");
    EXPECT_STREQ(key->GetLightImage(), "file='other.png'");
    key->SetAttribute("gmnametextcolor", "#FF00FF00");  // accepted, nothing else
    key->SetAttribute("text", "A");
    EXPECT_STREQ(key->GetText(), "A");
    // Fresh buttons: default assigned, preview off in the default colour and alpha.
    auto* other = page.Find<CDeviceKeyButtonUI>("key_3");
    EXPECT_EQ(other->IsDefaultAssigned(), 1);
    EXPECT_EQ(other->IsPreviewEnabled(), 0);
    EXPECT_EQ(other->GetPreviewColor(), 255u);
    EXPECT_EQ(other->GetPreviewAlpha(), 200);

    // The first paint and a first RepaintPreview settle whatever the new page still had pending,
    // so that the counts below start from a known state.
    page.pm.Render();
    key->RepaintPreview();
    int before = page.invalidations;
    key->SetLedPreview(0x00FF00, 128, 1);
    EXPECT_EQ(page.invalidations, before) << "the caller repaints the picture";
    EXPECT_TRUE(key->RepaintPreview()) << "a changed preview is painted again";
    EXPECT_EQ(page.invalidations, before + 1);
    key->SetLedPreview(0x00FF00, 128, 1);
    EXPECT_FALSE(key->RepaintPreview()) << "the same preview again is not";
    // A change of the alpha alone, from 128 to 129, is enough to count as a new preview.
    key->SetLedPreview(0x00FF00, 129, 1);
    EXPECT_TRUE(key->RepaintPreview());
    // The old preview is set again and painted before the new baseline is taken, so no pending
    // preview change can mix with the count for the default mark.
    key->SetLedPreview(0x00FF00, 128, 1);
    key->RepaintPreview();
    before = page.invalidations;
    // A fresh button starts at 1, so the first call is a change and the second is not: exactly one
    // invalidation for the pair.
    key->SetDefaultAssigned(0);
    key->SetDefaultAssigned(0);
    EXPECT_EQ(page.invalidations, before + 1) << "only a change repaints";
    before = page.invalidations;
    // Marking a key by band only stores the state; the key itself does not ask for a repaint.
    key->SetBandSelected(1);
    EXPECT_EQ(key->IsBandSelected(), 1);
    EXPECT_EQ(page.invalidations, before);
}

TEST_F(PictureTest, DoubleClickOnlyOnAnEnabledKey) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* key = page.Find<CDeviceKeyButtonUI>("key_1");
    // The point 65,25 is the middle of key_1, which covers 50,10 to 80,40.
    page.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, 65, 25);
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("dbclick:key_1"), 1);
    EXPECT_TRUE(key->GetButtonState() & UISTATE_CAPTURED);
    // The double click captured the key as a press does, so it needs its release before the key is
    // disabled and the second half starts from an idle button.
    page.Send(WM_LBUTTONUP, 0, 65, 25);
    key->SetEnabled(false);
    page.rec.log.clear();
    page.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, 65, 25);
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("dbclick:key_1"), 0);
}

TEST_F(PictureTest, RubberBandMarksTheKeysItTouches) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* panel = page.Find<CSelectPanelUI>("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->GetClass(), "SelectPanel");
    page.Find<CDeviceKeyButtonUI>("key_2")->SetBandSelected(1);  // an earlier selection is cleared

    page.Send(WM_MOUSEMOVE, 0, 100, 80);
    // 100,80 lies on bare panel, so this press belongs to the panel from the start and not to a
    // key.
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 100, 80);
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 70, 50);
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 40, 20);
    EXPECT_TRUE(panel->IsDragging());
    // The drag runs up and to the left, from 100,80 to 40,20, yet the rectangle comes back
    // normalised, with left below right and top below bottom.
    const RECT band = panel->GetSelectionRect();
    EXPECT_EQ(band.left, 40);
    EXPECT_EQ(band.top, 20);
    EXPECT_EQ(band.right, 100);
    EXPECT_EQ(band.bottom, 80);
    // While dragging the band is painted over the panel: translucent fill, opaque frame.
    const QImage shot = page.pm.Snapshot();
    // x 40 is the band's left edge. At y 50 that pixel is clear of the keys: key_0 ends at y 40
    // and key_2 ends just before x 40.
    EXPECT_EQ(QColor(shot.pixel(40, 50)).rgb() & 0xFFFFFF, 0x0099FFu) << "the frame";
    page.Send(WM_LBUTTONUP, 0, 40, 20);
    page.pm.FlushAsyncNotify();
    EXPECT_FALSE(panel->IsDragging());
    // Touching is enough: key_0 covers x 20 to 50 and the band begins at 40, so only part of the
    // key is inside.
    EXPECT_EQ(page.Find<CDeviceKeyButtonUI>("key_0")->IsBandSelected(), 1);
    EXPECT_EQ(page.Find<CDeviceKeyButtonUI>("key_1")->IsBandSelected(), 1);
    // key_2 ends at x 40, exactly where the band begins; a shared edge is no overlap, so the mark
    // set at the start of the test is gone.
    EXPECT_EQ(page.Find<CDeviceKeyButtonUI>("key_2")->IsBandSelected(), 0);
    EXPECT_EQ(page.Find<CDeviceKeyButtonUI>("key_3")->IsBandSelected(), 0);
    EXPECT_EQ(page.rec.Count("click_select_end:panel"), 1);

    // A plain click selects nothing and sends nothing.
    page.rec.log.clear();
    // 150,60 is bare panel again: key_3 shares the column but begins at y 100.
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 150, 60);
    page.Send(WM_LBUTTONUP, 0, 150, 60);
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("click_select_end:panel"), 0);
    // The mark from the band before survives, so a click on the bare panel does not clear a
    // selection either.
    EXPECT_EQ(page.Find<CDeviceKeyButtonUI>("key_0")->IsBandSelected(), 1);
}

// A band may start on a key: pressed there and moved past a few pixels, the press draws the band instead of
// clicking the key; a press on a key without a move stays its click.
TEST_F(PictureTest, ABandStartedOnAKeyMarksWhatItCoversAndClicksNothing) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* panel = page.Find<CSelectPanelUI>("panel");
    ASSERT_NE(panel, nullptr);
    page.Send(WM_MOUSEMOVE, 0, 30, 20);
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 30, 20);  // on key_0
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 32, 21);    // within the slop: still the key's press
    EXPECT_FALSE(panel->IsDragging());
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 70, 30);
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 100, 45);
    EXPECT_TRUE(panel->IsDragging());
    const RECT band = panel->GetSelectionRect();
    // The band begins at the press point 30,20, not at the place where the pointer left the slop.
    EXPECT_EQ(band.left, 30);
    EXPECT_EQ(band.top, 20);
    page.Send(WM_LBUTTONUP, 0, 100, 45);
    page.pm.FlushAsyncNotify();
    EXPECT_FALSE(panel->IsDragging());
    for (const char* key : {"key_0", "key_1"}) EXPECT_EQ(page.Find<CDeviceKeyButtonUI>(key)->IsBandSelected(), 1) << key;
    // The band spans 30,20 to 100,45. key_2 begins at y 50 and key_3 at x 120, so both stay
    // outside it.
    for (const char* key : {"key_2", "key_3"}) EXPECT_EQ(page.Find<CDeviceKeyButtonUI>(key)->IsBandSelected(), 0) << key;
    EXPECT_EQ(page.rec.Count("click_select_end:panel"), 1);
    // Once the press has become a band, the key it began on must not report a click on release.
    EXPECT_EQ(page.rec.Count("click:key_0"), 0);

    page.rec.log.clear();
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 65, 25);  // on key_1
    page.Send(WM_LBUTTONUP, 0, 65, 25);
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("click:key_1"), 1);
    EXPECT_EQ(page.rec.Count("click_select_end:panel"), 0);
}

// Each move repaints only what the band changed; after every move the window shows what a whole repaint
// shows, whichever way the band grows, shrinks or turns over its press point.
TEST_F(PictureTest, TheBandsRepaintsLeaveWhatAWholeRepaintShows) {
    Page page(skin.path, kPictureXml, 320, 160);
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 100, 60);
    // Seen from the press point 100,60, the moves grow the band to the upper left, shrink it, turn
    // it over to the lower right, shrink it there, bring it back to no size at all and end at the
    // lower left.
    const POINT moves[] = {{95, 58}, {60, 30}, {20, 5}, {70, 45}, {130, 90}, {190, 150}, {160, 120}, {100, 60}, {10, 140}};
    for (const POINT& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y);
        page.Send(WM_MOUSEMOVE, MK_LBUTTON, m.x, m.y);
        const RECT painted = page.pm.Render();
        // An empty painted rectangle would mean that the move asked for no repaint, and the
        // comparison below would then say nothing about partial painting.
        EXPECT_FALSE(IsRectEmpty(&painted));
        // The deep copy is taken before Snapshot paints the whole window, so the picture built up
        // from partial repaints is kept for the comparison.
        const QImage shown = page.pm.GetBackBuffer().copy();
        EXPECT_TRUE(shown == page.pm.Snapshot()) << "a stale band or key is left on the screen";
    }
    page.Send(WM_LBUTTONUP, 0, 10, 140);
}

TEST_F(PictureTest, BatteryReadingsAreSmoothedAfterTheFirst) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* power = page.Find<CMpDevicePowerUI>("power");
    ASSERT_NE(power, nullptr);
    power->SetIds(2, 0);
    auto* value = page.Find("device_power_value");
    BYTE report[6] = {};
    // Writes the percentage to byte 0, leaves the other five bytes at 0 and returns the text the
    // label shows afterwards. Without force the reading goes through the smoothing.
    auto show = [&](int percent, int force = 0) {
        report[0] = static_cast<BYTE>(percent);
        power->ShowPowerStatus(report, 6, force);
        return std::string(value->GetText().GetData());
    };
    // The first reading after an open is taken as it is, not held back against 0.
    EXPECT_EQ(show(50), "50%");
    // A jump from 50 to 80 is held back ten times in a row, and the label keeps the old value
    // meanwhile.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(show(80), "50%") << i;
    EXPECT_EQ(show(80), "80%") << "the eleventh jump in a row is believed";
    // A step of 3 is small enough to be shown at once.
    EXPECT_EQ(show(83), "83%");
    EXPECT_EQ(show(20, 1), "20%") << "forced";
    // Without the reset, the step from 20 to 90 would be another jump and be held back.
    power->ResetReadings();
    EXPECT_EQ(show(90), "90%") << "a new open starts afresh";
}

TEST_F(PictureTest, BatteryRingLogoChargeAndPhone) {
    Page page(skin.path, kPictureXml, 320, 160);
    auto* power = page.Find<CMpDevicePowerUI>("power");
    auto* ring = page.Find<CCircleProgressUI>("device_Power_progress");
    auto* logo = page.Find("device_wuxian_logo");
    auto* status = page.Find("device_power_status");
    auto* phone = page.Find("device_phone_type");
    power->SetIds(2, 0);
    BYTE low[6] = {29, 1, 0, 1, 0, 0};
    power->ShowPowerStatus(low, 6, 0);
    EXPECT_EQ(ring->GetBkColor(), 0xFFFF0000u);
    // The ring holds the part that is used up: 100 - 29 = 71. The label shows the reading itself.
    EXPECT_EQ(ring->GetValue(), 71);
    EXPECT_STREQ(page.Find("device_power_value")->GetText(), "29%");
    EXPECT_TRUE(logo->IsVisible());
    EXPECT_STREQ(status->GetBkImage(), "file='power/powering.png'");
    // 30 is the first percentage whose ring background is no longer red. It is one step from 29,
    // so the smoothing lets it through without force.
    BYTE ok[6] = {30, 7, 0, 0, 0, 0};
    power->ShowPowerStatus(ok, 6, 0);
    EXPECT_EQ(ring->GetBkColor(), 0xFFFFFFFFu);
    EXPECT_FALSE(logo->IsVisible());
    EXPECT_STREQ(status->GetBkImage(), "file='power/powering.png'") << "an unknown charge state changes nothing";

    power->SetIds(3, 0);
    // The percentage stays at 30, so what changes between this report and the next is byte 5,
    // which picks the phone picture. The value 7 falls back to the picture for no device.
    BYTE pad[6] = {30, 0, 0, 0, 0, 7};
    power->ShowPowerStatus(pad, 6, 0);
    EXPECT_STREQ(phone->GetBkImage(), "file='power/Phone_type_no_device.png'");
    EXPECT_STREQ(phone->GetToolTip(), "Phone_type_no_device");
    pad[5] = 2;
    power->ShowPowerStatus(pad, 6, 0);
    EXPECT_STREQ(phone->GetBkImage(), "file='power/Phone_type_samsung.png'");

    power->SetPowerLayoutVisible(false);
    EXPECT_FALSE(page.Find("device_power_Layout")->IsVisible());
}

TEST_F(PictureTest, PowerRowWithoutItsChildrenShowsNothing) {
    // The row holds just the value label; the ring, the logo and the status controls are left out.
    Page page(skin.path,
              "<Window size=\"100,40\"><MpDevicePower name=\"power\"><Label name=\"device_power_value\"/>"
              "</MpDevicePower></Window>",
              100, 40);
    auto* power = page.Find<CMpDevicePowerUI>("power");
    BYTE report[6] = {55, 0, 0, 0, 0, 0};
    // Even a forced report leaves the label empty: the row writes nothing while its other controls
    // are missing.
    power->ShowPowerStatus(report, 6, 1);
    EXPECT_STREQ(page.Find("device_power_value")->GetText(), "");
    power->ShowPowerStatus(nullptr, 0, 1);  // no report at all is harmless
}

// The picture at every DPI step: keys tinted in their LED colours, a marked key, the battery ring.
// Snapshots go into a temporary folder (kept with PYR_KEEP_SNAPSHOTS=1 for a look by eye).
TEST_F(PictureTest, PictureAtEveryDpiStep) {
    for (int dpi : {48, 72, 96, 120, 144, 168, 192}) {
        Page page(skin.path, kPictureXml, 320, 160, dpi);
        // Converts a 96 DPI coordinate with integer division: 35 becomes 52 at 144 DPI and 17 at
        // 48.
        auto scale = [&](int v) { return v * dpi / 96; };
        page.Find<CDeviceKeyButtonUI>("key_0")->SetLedPreview(0x0000FF, 255, 1);  // red
        page.Find<CDeviceKeyButtonUI>("key_1")->SetLedPreview(0xFF0000, 255, 1);  // green (high byte)
        page.Find<CDeviceKeyButtonUI>("key_2")->SetLedPreview(0x00FF00, 255, 1);  // blue (middle byte)
        // A key that no longer has its default assignment shows its keysetimage, which is what the
        // mark's pixel below checks.
        page.Find<CDeviceKeyButtonUI>("key_1")->SetDefaultAssigned(0);
        auto* power = page.Find<CMpDevicePowerUI>("power");
        power->SetIds(2, 0);
        BYTE report[6] = {25, 2, 0, 1, 0, 0};
        power->ShowPowerStatus(report, 6, 1);
        const QImage shot = page.pm.Snapshot();
        // The loop stops here if the size is wrong, because the pixel reads below would then miss
        // their controls or fall outside the image.
        ASSERT_EQ(shot.width(), scale(320)) << dpi;
        shot.save(QString::fromStdString(skin.File("picture_" + std::to_string(dpi) + ".png")));

        auto rgb = [&](int x, int y) { return QColor(shot.pixel(scale(x), scale(y))).rgb() & 0xFFFFFF; };
        EXPECT_EQ(rgb(35, 25), 0xFF0000u) << dpi << ": key 0 lit red";
        EXPECT_EQ(rgb(65, 25), 0x00FF00u) << dpi << ": key 1 lit green";
        EXPECT_EQ(rgb(25, 65), 0x0000FFu) << dpi << ": key 2 lit blue";
        // The mark's dest begins 20 to the right in a key at 50,10, so it covers 70,10 to 80,20
        // and this samples its centre. The key is lit green, so the red must come from the mark
        // painted over the preview.
        EXPECT_EQ(rgb(50 + 25, 10 + 5), 0xFF2828u) << dpi << ": key 1's mark";
        EXPECT_NE(rgb(135, 115), 0xFF0000u) << dpi << ": key 3 is not lit";
        // The ring: 80 x 80 at (210, 10); 75 of 100 in the fore colour from the bottom (90 degrees)
        // clockwise, the rest in the background colour (red below 30), a white hole inset by 10.
        const RECT r = page.Find("device_Power_progress")->GetPos();
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, rad = (r.right - r.left) / 2;
        // The hole is inset by 10, so 5 inside the outer radius is the middle of the ring: 40 - 5
        // = 35 at 96 DPI.
        const int ring = rad - scale(5);
        auto at = [&](int x, int y) { return QColor(shot.pixel(x, y)).rgb() & 0xFFFFFF; };
        EXPECT_EQ(at(cx - ring, cy), 0x00A0FFu) << dpi << ": left of the ring is past 90 degrees, filled";
        EXPECT_EQ(at(cx, cy - ring), 0x00A0FFu) << dpi << ": the top is at 270 degrees, filled";
        // 7/10 stands in for the cosine of 45 degrees, and y grows downwards, so this is the lower
        // right. The fill takes 75% of 360, or 270 degrees, from 90 round to 360, which leaves 0
        // to 90 open.
        EXPECT_EQ(at(cx + ring * 7 / 10, cy + ring * 7 / 10), 0xFF0000u) << dpi << ": 45 degrees is left unfilled";
        EXPECT_EQ(at(cx, cy), 0xFFFFFFu) << dpi << ": the hole";
    }
}

}  // namespace
