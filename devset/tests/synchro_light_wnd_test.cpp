// The light synchronisation window headless: its sliders' levels, the groups each effect row enables, the
// DPI it takes, and a stored effect shown (with the flash row withheld under a restriction).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "devset/tests/device_set_test_support.h"
#include "device_io/json_file.h"
#include "devset/lighting_values.h"
#include "devset/synchro_light_wnd.h"
#include "platform/win/folders.h"

namespace {

using apptest::PumpUntil;

class SynchroLightWndTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    void SetUp() override { ASSERT_TRUE(LoadSkin({.english = false})); }
    void TearDown() override {
        Close();
        ReleaseSkin();
    }
    void Close() {
        if (wnd && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
    }
    // The window over a profile whose "SynchroLight" holds info, shown and initialised (a window open
    // before goes first).
    void Open(const Json::Value& info, int restriction = 0, int dpi = 96) {
        Close();
        Json::Value doc;
        doc["SynchroLight"]["LightInfo"] = info;
        ASSERT_TRUE(CJsonFile::Save(path, doc));
        wnd = std::make_unique<CSynchroLightWnd>();
        wnd->SetColorOptionPath(folder + "color_option_info.config");
        ASSERT_NE(wnd->Create(nullptr, "SynchroLightWnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        wnd->SetData(doc, path, dpi, nullptr);
        wnd->SetEffectRestriction(restriction);
        wnd->ShowWindow(true, true);
        ASSERT_TRUE(PumpUntil([&] { return !Pm().IsFirstLayoutPending(); }));
    }
    CPaintManagerUI& Pm() { return *wnd->GetPaintManager(); }
    CSliderUI* Slider(const char* name) { return lighting::AsSlider(Pm().FindControl(name)); }
    bool Enabled(const char* name) {
        CControlUI* c = Pm().FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c && c->IsEnabled();
    }
    COptionUI* EffectRow(int row) {
        return static_cast<COptionUI*>(Pm().FindControl(("light_name_check_" + std::to_string(row)).c_str()));
    }

    std::unique_ptr<CSynchroLightWnd> wnd;
};

Json::Value Info(int effect, int light, int speed) {
    Json::Value info;
    info["SelectItem"] = effect;
    info["Light"] = light;
    info["Speed"] = speed;
    info["Red"] = 255;
    info["Green"] = 0;
    info["Blue"] = 0;
    info["MultiColor"] = false;
    return info;
}

// A dragged slider settles on its nearest level at or above: speed 9/19/29, brightness 7/14/22/29.
TEST_F(SynchroLightWndTest, SlidersSnapToTheirLevels) {
    Open(Info(0, 3, 2));
    struct Case {
        const char* slider;
        int dragged, settles;
    };
    const Case cases[] = {
        {"device_speed_slider", 15, 19}, {"device_speed_slider", 20, 29}, {"device_speed_slider", 5, 9},
        {"device_speed_slider", 9, 9},   {"device_speed_slider", 10, 19}, {"device_light_slider", 15, 22},
        {"device_light_slider", 8, 14},  {"device_light_slider", 7, 7},   {"device_light_slider", 23, 29},
        {"device_light_slider", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slider << " " << c.dragged);
        CSliderUI* s = Slider(c.slider);
        ASSERT_NE(s, nullptr);
        s->SetValue(c.dragged);
        TNotifyUI msg;
        msg.sType = DUI_MSGTYPE_VALUECHANGED;
        msg.pSender = s;
        Pm().SendNotify(msg);
        EXPECT_EQ(s->GetValue(), c.settles);
    }
}

// Each effect row enables its own groups; "off" and any other row disable all six.
TEST_F(SynchroLightWndTest, EachEffectRowEnablesItsGroups) {
    Open(Info(0, 3, 2));
    const char* groups[6] = {"lighteffect_layout", "colorbutton_layout", "colorpallet_layout",
                             "light_layout",       "speed_layout",       "device_7color"};
    struct Case {
        int row;
        bool on[6];  // in the order of groups
    };
    const Case cases[] = {
        {0, {true, true, true, true, true, true}},      {1, {true, true, true, true, false, false}},
        {2, {true, true, true, true, true, true}},      {3, {true, false, false, true, true, false}},
        {4, {false, false, false, false, false, false}}, {7, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        wnd->ShowEffectControls(c.row);
        for (int g = 0; g < 6; ++g) EXPECT_EQ(Enabled(groups[g]), c.on[g]) << groups[g];
    }
}

// The window takes a DPI it knows; any other counts as 96.
TEST_F(SynchroLightWndTest, SetDataTakesAKnownDpiOnly) {
    struct Case {
        int given, taken;
    };
    for (const Case& c : {Case{100, 96}, Case{144, 144}, Case{192, 192}, Case{96, 96}}) {
        SCOPED_TRACE(c.given);
        Open(Info(0, 3, 2), 0, c.given);
        EXPECT_EQ(wnd->GetDPI(), c.taken);
        EXPECT_EQ(Pm().GetDPI(), c.taken);
    }
}

// A stored spectrum at brightness 2 and speed 1 shows row 3, sliders 22 and 19, and only the brightness and
// speed groups; under a restriction a stored flash is deselected and its row disabled.
TEST_F(SynchroLightWndTest, AStoredEffectIsShownAndARestrictionWithholdsFlash) {
    Open(Info(3, 2, 1));
    EXPECT_TRUE(EffectRow(3)->IsSelected());
    EXPECT_EQ(Slider("device_light_slider")->GetValue(), 22);
    EXPECT_EQ(Slider("device_speed_slider")->GetValue(), 19);
    EXPECT_FALSE(Enabled("colorbutton_layout"));
    EXPECT_FALSE(Enabled("colorpallet_layout"));
    EXPECT_TRUE(Enabled("light_layout"));
    EXPECT_TRUE(Enabled("speed_layout"));

    Open(Info(2, 3, 2), 1);
    EXPECT_FALSE(EffectRow(2)->IsSelected());
    EXPECT_FALSE(EffectRow(2)->IsEnabled());
    EXPECT_FALSE(wnd->IsThirdEffectEnabled());
}

}  // namespace
