// The pictures of the main window's own devices: every key and LED the window drives lies on its device's
// picture and draws something; the pages show the batteries their devices report; each device kind has its
// own row icon.
#include <gtest/gtest.h>

#include <QImage>

#include "devices/picture_controls.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "tests/layout/layout_audit.h"
#include "tests/layout/main_window_fixture.h"

namespace {

using apptest::PumpUntil;

// Numbers run from 0 to count - 1, so a count of 10 on "brenxms_key_" ends at "brenxms_key_9".
std::vector<std::string> Numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Climbs from inner's parent, so a control does not hold itself, and a control in another branch
// of the tree gives false once the parents run out.
bool Holds(CControlUI* outer, CControlUI* inner) {
    for (CControlUI* p = inner->GetParent(); p; p = p->GetParent())
        if (p == outer) return true;
    return false;
}

// The main window's own devices (rows 0 mouse, 1 keyboard, 2 mouse pad, 3 headset, 4 hub), plugged in the
// order the window takes them: the host products share their numbers.
const std::vector<std::string> kHost = {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub"};

class HostPicturesTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    void TearDown() override { Stop(); }

    // A failed wait leaves only this helper, not the test that called it: the row then stays
    // unselected and the test goes on to its own checks.
    void Open(int row) {
        ASSERT_TRUE(PumpUntil([&] { return Row(row)->IsShown(); }, apptest::kStartWaitMs)) << RowName(row);
        Row(row)->SetSelected(true);
        Settle();
    }
    bool Loads(const CDuiString& image) { return layout_audit::ImageLoads(Pm(), image); }
};

TEST_F(HostPicturesTest, EveryKeyAndLightLiesOnItsPictureAndShows) {
    Start(kHost, 5);
    // The mouse list comes to 44 names: 10 keys, 26 of the plain "dkey" series and 8 with a second
    // index, such as "brenxms_dkey_0_3", which is a different control from "brenxms_dkey_0".
    std::vector<std::string> mouse = Numbered("brenxms_key_", 10);
    for (const auto& n : Numbered("brenxms_dkey_", 26)) mouse.push_back(n);
    for (const auto& n : Numbered("brenxms_dkey_0_", 8)) mouse.push_back(n);
    std::vector<std::string> pad;
    for (int r = 0; r < 4; ++r)
        for (const auto& n : Numbered("Brenxmp_dkey_" + std::to_string(r) + "_", 8)) pad.push_back(n);
    // Inside this test the table hides the fixture's member of the same name. The keyboard, row 1,
    // is not in it and is checked separately further down.
    const struct {
        int row;  // the device-list entry of the device
        const char* picture;
        std::vector<std::string> controls;
    } devices[] = {{0, "ms_seting_layout_1", mouse},
                   {2, "brenxmousepad_dkey", pad},
                   {3, "brenxheadset_dkey", {"brenxheadset_dkey_0"}},
                   {4, "brenxhub_dkey", Numbered("brenxhub_key_", 12)}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.picture);
        // The row has to be opened first, because the checks below ask whether the picture and its
        // controls are visible on the page that is showing.
        Open(d.row);
        CControlUI* picture = Find(d.picture);
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->IsVisible());
        EXPECT_TRUE(Loads(picture->GetBkImage())) << "the device is not drawn: " << picture->GetBkImage();
        const RECT p = picture->GetPos();
        for (const std::string& name : d.controls) {
            SCOPED_TRACE(name);
            CControlUI* c = Find(name.c_str());
            ASSERT_NE(c, nullptr);
            // Lying inside the rectangle is not enough: a control of another page could share the
            // same coordinates, so it must also descend from this picture.
            ASSERT_TRUE(Holds(picture, c));
            EXPECT_TRUE(c->IsVisible());
            const RECT r = c->GetPos();
            // The edges are compared without any tolerance. A control that ends exactly on the
            // picture's border passes, one pixel more fails, and so does one with no width or
            // height.
            EXPECT_TRUE(r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom && r.right > r.left &&
                        r.bottom > r.top)
                << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ") off the picture";
            auto* key = static_cast<CDeviceKeyButtonUI*>(c->GetInterface("DeviceKeyButton"));
            ASSERT_NE(key, nullptr);
            // One of the three is enough to be seen: a background picture, a light picture or a
            // fill colour. A picture that is not set counts as not loading, so a key with none of
            // them fails.
            EXPECT_TRUE(Loads(key->GetBkImage()) || Loads(key->GetLightImage()) || key->GetBkColor() != 0)
                << "draws nothing";
        }
    }
    // The mouse keys and the keyboard's keys mark an assignment that is not the key's own.
    for (const auto& name : Numbered("brenxms_key_", 10)) {
        // The loop above has asserted that these ten names exist and are device keys, and a failed
        // assertion there ends the test, so neither pointer is checked again.
        auto* key = static_cast<CDeviceKeyButtonUI*>(Find(name.c_str())->GetInterface("DeviceKeyButton"));
        EXPECT_TRUE(Loads(key->GetKeySetImage())) << name;
    }
    Open(1);
    // The LED number is also the suffix of the control's name: LED 43 is looked up as
    // "brenxkb_key_43" and must carry the text "Q".
    const struct {
        int led;
        const char* legend;
    } caps[] = {{0, "Esc"}, {43, "Q"}, {75, "Enter"}, {84, "Shift"}};
    for (const auto& k : caps) {
        auto* key = static_cast<CDeviceKeyButtonUI*>(Find(("brenxkb_key_" + std::to_string(k.led)).c_str()));
        ASSERT_NE(key, nullptr) << k.led;
        EXPECT_STREQ(key->GetText().GetData(), k.legend);
        EXPECT_TRUE(Loads(key->GetKeySetImage())) << k.led;
    }
    // Enter takes two cells of the grid, the key before it one.
    const RECT enter = Find("brenxkb_key_75")->GetPos(), quote = Find("brenxkb_key_74")->GetPos();
    // The limit is one and a half times the neighbour's width, which leaves room for gaps and
    // rounding: beside a key 40 wide, Enter must be wider than 60, so two cells of about 80 pass
    // and one cell of 40 fails.
    EXPECT_GT(enter.right - enter.left, 3 * (quote.right - quote.left) / 2);
    EXPECT_GE(enter.left, quote.right);
}

TEST_F(HostPicturesTest, HeadsetAndHubPagesShowTheBatteryTheirDevicesReport) {
    Start(kHost, 5);
    // The two devices get different figures, so a page that showed the other device's battery
    // would fail.
    ASSERT_TRUE(devices.Poke(ids["host-headset"], "status", 0, {57}));
    ASSERT_TRUE(devices.Poke(ids["host-hub"], "status", 0, {31}));
    wnd->StartPowerRefresh();
    const struct {
        int row;
        const char* prefix;
        int percent;
    } pages[] = {{3, "hd_", 57}, {4, "hub_", 31}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.prefix);
        Open(page.row);
        CControlUI* value = Find((std::string(page.prefix) + "power_value").c_str());
        ASSERT_NE(value, nullptr) << "the page has no battery";
        const std::string shown = std::to_string(page.percent) + "%";
        // The text is polled because the reading arrives while events are pumped. The bar is read
        // just once afterwards, so it has to be set by the time the text is.
        ASSERT_TRUE(PumpUntil([&] { return value->GetText() == shown.c_str(); })) << value->GetText().GetData();
        auto* bar = static_cast<CProgressUI*>(Find((std::string(page.prefix) + "Power_progress").c_str()));
        ASSERT_NE(bar, nullptr);
        // The bar holds the missing charge, not the remaining one: 57% gives 43 and 31% gives 69.
        EXPECT_EQ(bar->GetValue(), 100 - page.percent);
        EXPECT_TRUE(value->IsVisible() && bar->IsVisible());
    }
}

// A listed wireless mouse's battery shows under the device list while its row is selected.
TEST_F(HostPicturesTest, AListedMouseShowsItsBatteryUnderTheList) {
    Start({"mouse-1253"}, 1);
    ASSERT_EQ(ShownRows().size(), 1u);
    // Within 5 of the first reading, so that it is shown at the next one.
    ASSERT_TRUE(devices.Poke(ids["mouse-1253"], "status", 0, {77}));
    // The index comes from the shown rows because hidden rows keep their places in the list, so
    // the mouse need not be at index 0.
    Row(ShownRows()[0])->SetSelected(true);
    auto* rows = static_cast<CTabLayoutUI*>(Find("brenx_device_power_switch"));
    ASSERT_NE(rows, nullptr);
    // Kept outside the lambda so that the failure message and the checks after the wait can use
    // the control found last.
    CControlUI* value = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // The current row is looked up again on each try, since the selection may switch it while
        // events are pumped. No row yet just means another try.
        CControlUI* row = rows->GetItemAt(rows->GetCurSel());
        value = row ? Pm().FindSubControlByName(row, "device_power_value") : nullptr;
        return value && value->GetText() == "77%";
    }, apptest::kStartWaitMs)) << (value ? value->GetText().GetData() : "the power row has no percentage");
    Settle();
    // Each ancestor is asked too, because a control inside a hidden parent is not seen; the name
    // printed tells which level is hidden.
    for (CControlUI* c = value; c; c = c->GetParent()) EXPECT_TRUE(c->IsVisible()) << c->GetName().GetData();
    const RECT v = value->GetPos(), panel = Find("device_list_panel")->GetPos();
    EXPECT_TRUE(v.left >= panel.left && v.right <= panel.right && v.top >= List()->GetPos().bottom && v.bottom <= panel.bottom);
    auto* ring = static_cast<CProgressUI*>(Pm().FindSubControlByName(rows->GetItemAt(rows->GetCurSel()), "device_Power_progress"));
    ASSERT_NE(ring, nullptr);
    // Like the bars on the pages, the ring holds what is missing: 100 - 77 = 23.
    EXPECT_EQ(ring->GetValue(), 23);
}

TEST_F(HostPicturesTest, TheWebcamRowHasItsOwnIconAndTheHeadsetKeepsItsOwn) {
    const std::vector<std::string> cameras = emu::CameraHost::Products();
    ASSERT_FALSE(cameras.empty());
    std::vector<std::string> products = kHost;
    products.push_back(cameras.front());
    Start(products, 6);
    // Row 3 is the host headset; the webcam is a listed row after the host's five.
    std::string headset, webcam;
    for (int i = 0; i < List()->GetCount(); ++i) {
        // Leaves the headset's row 3 and the shown rows from 5 on; the window's other own devices
        // are passed over.
        if (!Row(i)->IsShown() || (i < 5 && i != 3)) continue;
        (i == 3 ? headset : webcam) = Row(i)->GetNormalImage();
    }
    EXPECT_NE(headset.find("headset"), std::string::npos) << headset;
    EXPECT_NE(webcam.find("webcam"), std::string::npos) << webcam;
    // The two pictures differ, not only their names.
    const QString stage = PYR_RESOURCE_STAGE "/skin/";
    auto file = [&](const std::string& image) {
        return QImage(stage + QString::fromStdString(layout_audit::ImageFile(image.c_str())));
    };
    const QImage a = file(headset), b = file(webcam);
    // Both files must load before they are compared: a missing one gives a null image, which
    // differs from a real picture and would let the last check pass.
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_NE(a, b);
}

TEST_F(HostPicturesTest, TheCalibrationShowsTheMouseMovingWhileItRuns) {
    // This test creates its window itself instead of calling Start, so the application and the
    // skin have to be ready before Create.
    apptest::EnsureApp();
    ASSERT_TRUE(apptest::LoadMainSkin());
    CBrenxMoueseCorrectWnd w;
    ASSERT_NE(w.Create(nullptr, "CorrectWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    CControlUI* moving = w.GetPaintManager()->FindControl("mouse_move");
    ASSERT_NE(moving, nullptr);
    EXPECT_TRUE(layout_audit::ImageLoads(*w.GetPaintManager(), moving->GetBkImage()))
        << "an empty box: \"" << moving->GetBkImage() << "\"";
    ::DestroyWindow(w.GetHWND());
    // Handles the events still queued while w exists; it is a local and goes away at the end of
    // the test.
    QCoreApplication::processEvents();
}

}  // namespace
