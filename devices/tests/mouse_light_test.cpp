/*
 * Drives a mouse control's light effects under a hand-moved clock and checks the LED colours, the
 * effect step and the colours handed on to the page's buttons. The light fixture pairs that clock
 * with a mouse page; a test first gives product and LED count through SetUpFor, then sets a light
 * state, and then runs counted passes or calls an effect directly. The two page tests at the end
 * need no device: they build mouse pages of the staged skin from the device tables, and compare
 * the language files with the assignment names.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <string>

#include "device_io/device_tables.h"
#include "devices/assignment_codes.h"
#include "devices/korvane_mouse_device.h"
#include "devices/light_tables.h"
#include "devices/tests/mouse_test_support.h"
#include "platform/duilib/UIXml.h"
#include "platform/win/time.h"

namespace {

using mousetest::MouseFixture;

// Puts a manual clock, starting at 1000, in place of the global one, so effect time moves only
// when a test advances it. The destructor body takes the pointer out before the member clock is
// destroyed, which keeps the global from dangling.
struct ClockGuard {
    ManualClock clock{1000};
    ClockGuard() { SetClockForTesting(&clock); }
    ~ClockGuard() { SetClockForTesting(nullptr); }
};

// With multi at 1 the effects take their colours from ColourWheel, with 0 from r, g and b, which
// default to full red. Brightness is a level and not an alpha: the tests expect alpha 255 at level
// 4 and 100 at level 2.
DeviceLightState Light(std::uint8_t brightness, std::uint8_t direction, std::uint8_t multi, std::uint8_t r = 0xFF,
                       std::uint8_t g = 0, std::uint8_t b = 0) {
    DeviceLightState s;
    s.brightness = brightness;
    s.direction = direction;
    s.multiColor = multi;
    s.red = r;
    s.green = g;
    s.blue = b;
    return s;
}

class MouseLight : public ::testing::Test {
protected:
    MouseLight() : f("mouse-1215") {}
    void SetUpFor(USHORT pid, int leds = 12) {
        f.SetUp(pid, 7, 0, 1, leds);
    }
    // One pass of the light loop after a counted tick.
    void Pass() {
        clock.clock.Advance(2);
        f.mouse->LightPassForTesting();
    }
    // Declared ahead of f and so destroyed after it: f's destructor stops the light thread while
    // the manual clock is still installed.
    ClockGuard clock;
    MouseFixture f;
};

TEST_F(MouseLight, ModesArePacedByTheSpeedTable) {
    SetUpFor(0x1215);
    f.mouse->SetLightState(Light(4, 1, 0));
    // Wave at speed 2 (three ticks): first after 3 counted ticks, then every 2, as the count restarts at 1.
    f.mouse->SetLightRecordMode(0, 2);
    // Collects the numbers of the passes in which the effect step moved. The starting step is read
    // before the loop, so a step left by earlier calls is not counted.
    std::vector<int> steps;
    std::uint8_t last = f.mouse->GetEffectStep();
    for (int i = 1; i <= 7; ++i) {
        Pass();
        if (f.mouse->GetEffectStep() != last) steps.push_back(i);
        last = f.mouse->GetEffectStep();
    }
    EXPECT_EQ(steps, (std::vector<int>{3, 5, 7}));
    // Breathing at the same speed steps every 3 counted ticks.
    f.mouse->SetLightRecordMode(2, 2);
    Pass();  // the count the wave left behind
    steps.clear();
    last = f.mouse->GetEffectStep();
    for (int i = 1; i <= 9; ++i) {
        Pass();
        if (f.mouse->GetEffectStep() != last) steps.push_back(i);
        last = f.mouse->GetEffectStep();
    }
    ASSERT_FALSE(steps.empty());
    // Only the gaps are compared, since the first hit depends on the count carried over from the
    // wave.
    for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_EQ(steps[k] - steps[k - 1], 3);
    // A custom light without steps is dark.
    f.mouse->SetLedColor(3, {1, 2, 3, 200});
    // LED 3 was given a non-zero colour first; otherwise a pass that wrote nothing could not be
    // told from one that turned the light off.
    f.mouse->SetLightRecordMode(12, 0);
    Pass();
    EXPECT_EQ(f.mouse->GetLedColor(3), (LedColor{0, 0, 0, 0}));
}

TEST_F(MouseLight, CustomLightsPlayTheirStepsInTurn) {
    SetUpFor(0x1215);
    Json::Value factory = mousetest::FactoryFile();
    // The fixture already saved this file with SelectItem 3, so the change has to be written
    // before LoadUserConfig. Row 7 matches the device index that SetUpFor passes on.
    factory["Device"][7]["LightInfo"]["SelectItem"] = 9;
    CJsonFile::Save(f.program.path + "/DefaultData/DefaultGame.json", factory);
    Json::Value config;
    Json::Value light;
    light["Guid"] = "l_one";
    // Eight empty lists make index 7 exist, so the light lands in the list for device index 7. Its
    // Guid is also the name of the step file, l_one.light.
    for (int e = 0; e < 8; ++e) config["LightInfo"].append(Json::Value(Json::arrayValue));
    config["LightInfo"][7].append(light);
    CJsonFile::Save(f.userFolder + "brenx_light.config", config);
    Json::Value steps;
    for (auto [r, g] : {std::pair<int, int>{0xFF, 0}, {0, 0xFF}}) {
        Json::Value st;
        st["LEDREGMode"] = 1;  // static
        st["LEDBrightness"] = 4;
        st["LEDSpeed"] = 2;
        st["red"] = r;
        st["green"] = g;
        st["blue"] = 0;
        st["Time"] = 50;
        steps["LEDEffectList"].append(st);
    }
    CJsonFile::Save(f.userFolder + "l_one.light", steps);
    f.mouse->LoadUserConfig();
    ASSERT_EQ(f.mouse->GetLightRecord()[1], 9);
    // Ten passes move the clock by 20, short of the first step's Time of 50, so red must still
    // show. The jump of 60 further down goes past it and brings in green.
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_EQ(f.mouse->GetLedColor(4).r, 0xFF);
    EXPECT_EQ(f.mouse->GetLedColor(4).g, 0);
    clock.clock.Advance(60);
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_EQ(f.mouse->GetLedColor(4).r, 0);
    EXPECT_EQ(f.mouse->GetLedColor(4).g, 0xFF);
}

TEST_F(MouseLight, WaveSpreadsTheWheelOverTheLeds) {
    SetUpFor(0x1215);
    f.mouse->SetLightState(Light(4, 1, 1));
    f.mouse->EffectWave();
    const std::uint8_t step = f.mouse->GetEffectStep();
    // The expected index runs one ahead of the reported step and wraps at 192. With step 184, LED
    // 0 expects entry 185 and LED 1 expects (185 + 14) % 192 = 7. Twelve LEDs span 11 * 14 = 154
    // entries, so no two share one.
    int c = step + 1 == 192 ? 0 : step + 1;
    for (int i = 0; i < 12; ++i) {
        const LedColor got = f.mouse->GetLedColor(i);
        EXPECT_EQ(got, (LedColor{ColourWheel[c].r, ColourWheel[c].g, ColourWheel[c].b, 255})) << i;
        c = (c + 14) % 192;
    }
    // Single colour: the wave curve scales the alpha.
    f.mouse->SetLightState(Light(2, 1, 0));
    f.mouse->EffectWave();
    // The curve index wraps at 96, half the wheel: step 100 gives 101 % 96 = 5.
    const int d = (f.mouse->GetEffectStep() + 1) % 96;
    // The curve scales alpha 100 in 256ths, so a curve value of 128 would give 100 * 128 >> 8 =
    // 50.
    EXPECT_EQ(f.mouse->GetLedColor(0).a, static_cast<std::uint8_t>(100 * WaveCurve[d] >> 8));
    EXPECT_EQ(f.mouse->GetLedColor(0).r, 0xFF);
}

TEST_F(MouseLight, MarqueeLayoutsFollowTheModel) {
    struct Case {
        USHORT pid;
        bool writes12and13;
    };
    for (const Case& c : {Case{0x1270, false}, Case{0x1275, true}, Case{0x1310, true}}) {
        SCOPED_TRACE(c.pid);
        MouseFixture g("mouse-1215");
        g.SetUp(c.pid, 7, 0, 1, 14);
        g.mouse->SetLightState(Light(4, 1, 1));
        g.mouse->SetLedQueueEntry(0, 1);
        const LedColor sentinel{9, 9, 9, 9};
        g.mouse->SetLedColor(12, sentinel);
        g.mouse->SetLedColor(13, sentinel);
        for (int i = 0; i < 30; ++i) g.mouse->EffectMarqueeForModel();
        // For false both sentinels must survive all thirty rounds; for true a change to either LED
        // is enough.
        EXPECT_EQ(g.mouse->GetLedColor(12) != sentinel || g.mouse->GetLedColor(13) != sentinel, c.writes12and13);
        g.mouse->StopLightEffectThread();
    }
    // Other mice run the nine-segment marquee over LEDs 0 to 11.
    SetUpFor(0x1253, 14);
    f.mouse->SetLightState(Light(4, 1, 0, 0, 0xFF, 0));
    f.mouse->SetLedQueueEntry(0, 1);
    const LedColor sentinel{9, 9, 9, 9};
    f.mouse->SetLedColor(12, sentinel);
    f.mouse->EffectMarqueeForModel();
    EXPECT_EQ(f.mouse->GetLedColor(12), sentinel);
    EXPECT_EQ(f.mouse->GetLedColor(0).g, 0xFF);
    EXPECT_EQ(f.mouse->GetLedColor(11).g, 0xFF) << "segment 0 lights LEDs 0 and 11";
}

TEST_F(MouseLight, FrameShowsStripsLogoAndTheStageColour) {
    SetUpFor(0x1310, 12);
    f.mouse->LoadUserConfig();
    f.mouse->SetLightState(Light(2, 1, 0));
    f.mouse->SetLedColor(0, {0x10, 0x20, 0x30, 0x80});
    f.mouse->RenderLightFrame();
    // The active stage (1) is FF 80 00; brightness level 2 is alpha 100.
    EXPECT_EQ(f.mouse->GetLedColor(6), (LedColor{0xFF, 0x80, 0x00, 100}));
    EXPECT_EQ(f.mouse->GetLedColor(10), (LedColor{0xFF, 0x80, 0x00, 100}));
    // The strip button named light_0_7 became the second entry of the first strip.
    auto* strip0 = f.Find<CDeviceKeyButtonUI>("light_0_0");
    // Green and blue trade places in the button's value: red is the low byte, blue the middle and
    // green the high one, here 0x203010. The logo shows the same LED, as the fixture sets its LED
    // index to 0.
    EXPECT_EQ(strip0->GetPreviewColor(), 0x10u | 0x30u << 8 | 0x20u << 16);
    EXPECT_EQ(strip0->GetPreviewAlpha(), 0x80);
    auto* logo = f.Find<CControlUI>("logo_button");
    EXPECT_EQ(logo->GetChangerColor(), 0x10u | 0x30u << 8 | 0x20u << 16);
    EXPECT_EQ(logo->GetChangerAlpha(), 0x80);
}

}  // namespace

namespace {

// Every mouse product's page in the skin builds a mouse control whose buttons and page controls bind.
TEST(MousePages, EveryMousePageBindsItsPictureAndControls) {
    devtest::EnsureApp();
    // The staged skin: some pages are written at build time.
    CPaintManagerUI::SetResourcePath(PYR_RESOURCE_STAGE "/skin/");
    int pages = 0;
    for (std::size_t e = 0; e < kDeviceOptionTable.size(); ++e) {
        const DeviceOptionInfo& o = kDeviceOptionTable[e];
        if (o.kind != kKindMouse || o.vid == 0) continue;
        // Both tables are read with the same index, so their rows must stay in the same order.
        const DeviceXmlInfo& x = kDeviceXmlTable[e];
        SCOPED_TRACE(x.pageXml);
        CPaintManagerUI pm;
        pm.Init(nullptr, "pages");
        mousetest::MouseElements elements;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(x.pageXml, nullptr, &elements, &pm);
        ASSERT_NE(root, nullptr);
        pm.AttachDialog(root);
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(root);
        ASSERT_NE(mouse, nullptr);
        HidInterfaceInfo row{};
        row.vid = static_cast<std::uint16_t>(o.vid);
        row.pid = static_cast<std::uint16_t>(o.pid);
        row.kind = kKindMouse;
        mouse->SetPageXmlName(x.pageXml);
        mouse->SetKeyCount(x.keyCount);
        mouse->SetLedCount(x.ledCount);
        mouse->SetFilterDriverMode(x.hardwareGameMode);
        mouse->SetHidInterface(row);
        mouse->BindKeyControls();
        for (int k = 0; k < x.keyCount; ++k) EXPECT_NE(mouse->GetKeyControl(k), nullptr) << k;
        for (int l = 0; l < x.ledCount; ++l) EXPECT_NE(mouse->GetLedControl(l), nullptr) << l;
        EXPECT_NE(mouse->GetSelectPanel(), nullptr);
        for (const char* name : {"text_test", "device_setkeyinfo_list", "DPI_slider_4", "DPI_edit_4", "dpi_btn_4",
                                 "DPI_enable_check_4", "DPI_layout_4", "polling_rate_option_4", "pointer_speed_slider",
                                 "pointer_precision_check", "scrolls_page_check", "scroll_speed_slider",
                                 "double_click_slider", "mouse_option_layout"})
            EXPECT_NE(pm.FindSubControlByName(mouse, name), nullptr) << name;
        ++pages;
    }
    // Catches a filter that skips too much, as a loop that built no page would otherwise pass.
    // Adding a mouse row to the table changes this number.
    EXPECT_EQ(pages, 10);
}

// The key list and tooltips show the assignments by their text ids: every language file has each one.
TEST(MousePages, EveryAssignmentNameHasATextInEveryLanguage) {
    for (const char* file : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
        SCOPED_TRACE(file);
        QFile in(QString(PYR_RESOURCE_STAGE "/skin/") + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        std::string error;
        auto root = ParseXml(in.readAll().toStdString(), &error);
        ASSERT_TRUE(root) << error;
        std::set<std::string> defined;
        // An entry with an empty value is not counted as defined, so a blank text is reported as
        // missing.
        for (const auto& t : root->children)
            if (const char* id = t->Attribute("id"); id && t->Attribute("value") && *t->Attribute("value"))
                defined.insert(id);
        EXPECT_TRUE(defined.count(assign::kNothingName));
        for (const CodeRow& row : KeyAssignTable) EXPECT_TRUE(defined.count(row.name)) << "missing " << row.name;
    }
}

}  // namespace
