// Before Qt, whose keywords clash with the drivers' names.
#include "platform/drivers/testing/inprocess_backend.h"

#include "devices/korvane_mouse_device.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <thread>

#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/light_tables.h"
#include "devices/tests/mouse_test_support.h"
#include "platform/win/time.h"

namespace {

using mousetest::MouseFixture;
using mousetest::Pump;

TEST(MouseDpi, SensorCodeOverTheWholeTable) {
    const int codes[36] = {0,  1,  2,  7,  12, 18, 23, 28, 33, 39, 44, 49, 52, 55, 57, 60, 63, 65,
                           68, 71, 73, 76, 79, 81, 82, 83, 85, 86, 87, 88, 90, 91, 92, 94, 95, 96};
    for (int i = 0; i < 36; ++i) EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(i), codes[i]) << i;
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(36), 96);
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(255), 96);
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(-1), 0);
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(-100), 0);
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(INT32_MAX), 96);
    EXPECT_EQ(CKorvaneMouseDevice::DpiToSensorCode(INT32_MIN), 0);
}

TEST(MouseMacroCodes, EventTypesToPlayerCodes) {
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 2), 0x0204);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 1), 0x0201);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 4), 0x0207);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 0x10), 0x10);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 8), 8);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(1, 0x20), 0);
    EXPECT_EQ(CKorvaneMouseDevice::MacroEventToKeyCode(7, 1), 0);
}

// ---------------------------------------------------------------------------------------------
class WiredMouse : public ::testing::Test {
protected:
    WiredMouse() : f("mouse-1215") {}
    void Open() {
        f.SetUp(0x1215, 7, 0);
        ASSERT_TRUE(f.OpenWired());
        f.mouse->OnDeviceOpened();
    }
    MouseFixture f;
};

TEST_F(WiredMouse, OpensReadsItsKeysAndFillsThePage) {
    ASSERT_NE(f.mouse, nullptr);
    Open();
    const DeviceInfoBlock info = f.mouse->GetDeviceInfo();
    ASSERT_GT(info[5], 8);
    // The factory key table holds the other mice's codes in order: logical key j sits at position j.
    for (int j = 0; j < std::min<int>(info[5], 21); ++j) EXPECT_EQ(f.mouse->KeyPosition(j), j) << j;
    // A begin always ends.
    auto snap = f.rig->Host().Snapshot(f.Cable());
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded);
    EXPECT_FALSE(snap->sessionOpen);

    // The page shows the profile.
    EXPECT_EQ(f.Find<CSliderUI>("DPI_slider_0")->GetMaxValue(), 35);
    EXPECT_EQ(f.Find<CSliderUI>("DPI_slider_1")->GetValue(), 7);
    EXPECT_EQ(f.Find<CControlUI>("DPI_edit_3")->GetText(), CDuiString("5800"));
    EXPECT_EQ(f.Find<CControlUI>("dpi_btn_1")->GetBkColor(), 0xFFFF8000u);
    EXPECT_TRUE(f.Find<COptionUI>("polling_rate_option_2")->IsSelected());
    EXPECT_FALSE(f.Find<COptionUI>("polling_rate_option_0")->IsSelected());
    EXPECT_EQ(f.Find<CSliderUI>("pointer_speed_slider")->GetValue(), 10);
    EXPECT_TRUE(f.Find<COptionUI>("pointer_precision_check")->IsSelected());
    EXPECT_EQ(f.Find<CSliderUI>("double_click_slider")->GetValue(), 500);
    EXPECT_EQ(f.Find<CSliderUI>("scroll_speed_slider")->GetValue(), 3);
    // The active stage's slider is styled apart.
    EXPECT_STREQ(f.Find<CSliderUI>("DPI_slider_1")->GetForeImage(), "common/SliderBar_BK3.png");
    EXPECT_STREQ(f.Find<CSliderUI>("DPI_slider_0")->GetForeImage(), "common/SliderBar_BK1.png");
    // Key list: one row per key with a name, tooltips on the key buttons.
    auto* list = f.Find<CListUI>("device_setkeyinfo_list");
    ASSERT_GE(list->GetCount(), 13);
    EXPECT_EQ(f.mouse->GetKeyToolTipTitle(2), CDuiString("mouse_key_middle"));
    EXPECT_EQ(f.mouse->GetKeyControl(2)->GetUserToolText(), CDuiString("mouse_key_middle"));
    EXPECT_EQ(f.mouse->GetKeyControl(5)->GetUserToolText(), CDuiString("mouse_key_DPI_add"));
    EXPECT_EQ(f.mouse->GetKeyControl(15)->GetUserToolText(), CDuiString("keyboard_key_Num 1"));
    // The main window was asked to apply the game mode.
    ASSERT_NE(f.mainWindow.Last(UWM_APPLY_GAMEMODE_MSG), nullptr);
    EXPECT_EQ(f.mainWindow.Last(UWM_APPLY_GAMEMODE_MSG)->w, 7u);
    EXPECT_TRUE(f.mouse->IsLightThreadRunning());
    // The factory element went into the user's profile file.
    EXPECT_FALSE(CJsonFile::Load(f.userFolder + "Default_Game1.json")["Device"][7].isNull());
}

TEST_F(WiredMouse, KeyAssignmentTextsByType) {
    Open();
    struct Case {
        std::uint8_t type, d1, d2;
        const char* text;  // nullptr: the key gets no text
    };
    const Case cases[] = {
        {0x20, 0x01, 0x04, "keyboard_key_LCtrl+keyboard_key_A"},
        {0x20, 0x03, 0x04, "keyboard_key_LCtrl+keyboard_key_LShift+keyboard_key_A"},
        {0x16, 0x90, 0x01, "mouse_key_DPI_shift"},
        {0xA0, 0x01, 0x05, nullptr},
        {0x20, 0x00, 0x00, "com_key_nothing"},
        {0x20, 0x00, 0x04, "keyboard_key_A"},
        {0x10, 0x04, 0x00, "mouse_key_middle"},
        {0x12, 0x00, 0x80, "mouse_key_down_Swing"},
        {0x13, 0x03, 0x00, "mouse_key_DPI_loop"},
        {0x22, 0x00, 0x01, "custem_copy"},
        {0x40, 0x02, 0x00, "system_sleep"},
        {0x70, 0x05, 0x00, nullptr},
        {0x15, 0x00, 0x00, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "none");
        std::vector<KeyListEntry> keys(8);
        keys[7].type = c.type;
        keys[7].data1 = c.d1;
        keys[7].data2 = c.d2;
        for (int k = 0; k < 7; ++k) keys[k] = {};
        f.mouse->SetKeyList(keys);
        f.mouse->GetKeyControl(7)->SetUserToolText("old");
        f.mouse->RefreshKeyAssignmentList();
        EXPECT_EQ(f.mouse->GetKeyControl(7)->GetUserToolText(), CDuiString(c.text ? c.text : "old"));
        auto* list = f.Find<CListUI>("device_setkeyinfo_list");
        EXPECT_EQ(list->GetCount(), c.text ? 8 : 7);
    }
    // Rows up to a key come hidden and disabled until their keys are filled.
    f.mouse->SetKeyList({});
    f.mouse->RefreshKeyAssignmentList();
    f.mouse->SetKeyAssignmentText(7, "x");
    auto* list = f.Find<CListUI>("device_setkeyinfo_list");
    ASSERT_EQ(list->GetCount(), 8);
    EXPECT_FALSE(list->GetItemAt(3)->IsVisible());
    EXPECT_FALSE(list->GetItemAt(3)->IsEnabled());
    EXPECT_TRUE(list->GetItemAt(7)->IsVisible());
}

TEST_F(WiredMouse, DpiChecksKeepOneStageOnAndPollingOptionsClamp) {
    Open();
    for (int s = 0; s < 5; ++s) f.mouse->SetDpiStageEnabled(s, s < 2);
    // Two stages on: neither is the last one, so both can still be switched off.
    EXPECT_TRUE(f.Find<COptionUI>("DPI_enable_check_0")->IsEnabled());
    EXPECT_TRUE(f.Find<COptionUI>("DPI_enable_check_1")->IsEnabled());
    EXPECT_TRUE(f.Find<COptionUI>("DPI_enable_check_1")->IsSelected());
    EXPECT_FALSE(f.Find<COptionUI>("DPI_enable_check_2")->IsSelected());
    f.mouse->SetDpiStageEnabled(1, 0);
    EXPECT_FALSE(f.Find<COptionUI>("DPI_enable_check_0")->IsEnabled()) << "the last active stage stays on";
    f.mouse->SetDpiStageEnabled(3, 1);
    EXPECT_TRUE(f.Find<COptionUI>("DPI_enable_check_0")->IsEnabled());
    EXPECT_FALSE(f.Find<CControlUI>("DPI_layout_2")->IsEnabled());

    f.mouse->SetPollingRateOption(9);
    EXPECT_EQ(f.mouse->GetPollingRateOption(), 0);
    f.mouse->SetPollingRateOption(4);
    EXPECT_EQ(f.mouse->GetPollingRateOption(), 4);
    f.mouse->SetPollingOptionVisible(4, 0);
    EXPECT_FALSE(f.Find<CControlUI>("polling_rate_option_4")->IsVisible());
    f.mouse->SetPollingOptionVisible(5, 0);
    f.mouse->SetPollingOptionVisible(-1, 0);
    EXPECT_EQ(f.mouse->GetDpiEditValue(3), 5800);
    f.mouse->SetDpiStageValue(0, 50);
    EXPECT_EQ(f.mouse->GetDpiSliderValue(0), 35);
    EXPECT_EQ(f.mouse->GetDpiEditValue(0), 10200) << "the number shows the value asked for";
    f.mouse->SelectSettingsPage(1);
    EXPECT_EQ(f.Find<CTabLayoutUI>("mouse_device_seting_layout")->GetCurSel(), 1);
    f.Find<COptionUI>("mouse_device_seting_option_0")->Selected(true, false);
    f.Find<COptionUI>("mouse_device_seting_option_1")->Selected(true, false);
    f.mouse->SelectSettingsPage(7);
    EXPECT_EQ(f.Find<CTabLayoutUI>("mouse_device_seting_layout")->GetCurSel(), 0);
    EXPECT_TRUE(f.Find<COptionUI>("mouse_device_seting_option_0")->IsSelected()) << "the chosen view's option stays";
    EXPECT_FALSE(f.Find<COptionUI>("mouse_device_seting_option_1")->IsSelected());
}

TEST_F(WiredMouse, InputReportsReachTheWindowByPosting) {
    Open();
    HidInterfaceInfo input{};
    input.kind = kKindMouse;
    input.path = f.PathOf(f.Cable(), "&col03");
    f.mouse->OpenInputReports(input);
    ASSERT_TRUE(f.mouse->IsInputThreadRunning(kKindMouse));
    f.mainWindow.got.clear();

    f.rig->Host().SendInput(f.Cable(), 0x8312);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG) > 0; }));
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 3u);
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->l, 1);
    const BYTE stageBefore = f.mouse->GetReportedStage();

    f.rig->Host().SendInput(f.Cable(), 0xA105);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG) > 1; }));
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 1u);
    EXPECT_EQ(f.mouse->GetReportedStage(), 5);
    EXPECT_NE(stageBefore, 5);

    // 0x401 asks the row for its light read.
    f.rig->Host().SendInput(f.Cable(), 0x401);
    ASSERT_TRUE(devtest::WaitFor([&] {
        Pump();
        return f.pm.HasTimer(f.row, CDeviceOptionUI::kTimerLightRead);
    }));
    // 0x402 goes to the 24GLight message and on to the vendor decoding.
    f.rig->Host().SendInput(f.Cable(), 0x402);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mainWindow.Count(UWM_24G_LIGHT_MODE_MSG) > 0; }));
    auto snap = f.rig->Host().Snapshot(f.Cable());
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded) << "the info refresh ends its session";

    // Stopping is cooperative and quick although the thread is blocked in its read, which has no time-out:
    // a stop that the read does not hear never ends.
    const auto t0 = std::chrono::steady_clock::now();
    f.mouse->CloseInputReports(kKindMouse);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
    EXPECT_FALSE(f.mouse->IsInputThreadRunning(kKindMouse));
    EXPECT_EQ(f.mouse->InputChannel().open.load(), 0);
    // Reopening works again on the same interface.
    f.mouse->OpenInputReports(input);
    f.mainWindow.got.clear();
    f.rig->Host().SendInput(f.Cable(), 0x8412);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG) > 0; }));
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 4u);
}

TEST_F(WiredMouse, VendorEventsOutsideTheTenSlotsAreDropped) {
    Open();
    f.mainWindow.got.clear();
    f.mouse->OnVendorInputEvent(0x8C00);  // slot 12
    f.mouse->OnVendorInputEvent(0x1234);  // not an event on this mouse
    Pump(20);
    EXPECT_EQ(f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 0);
}

// A mouse whose device information byte 8 is 1 has 30 keys, though byte 5 says fewer: the key table
// written for a slot carries all 30 of its own codes, also after the information is read again.
TEST(WideKeyTableMouse, KeepsItsThirtyKeysWhenItsKeyTableIsWritten) {
    MouseFixture f("mouse-1215-30keys");
    f.SetUp(0x1215, 7, 0);
    ASSERT_TRUE(f.OpenWired());
    f.mouse->OnDeviceOpened();
    ASSERT_EQ(f.Mem(f.Cable(), "info", 8, 1), (std::vector<std::uint8_t>{1}));
    ASSERT_LT(f.Mem(f.Cable(), "info", 5, 1)[0], 30);
    const std::vector<std::uint8_t> own = f.Mem(f.Cable(), "keytable", 0, 90);
    for (int p = 22; p < 30; ++p) EXPECT_NE(own[3 * p], 0) << "position " << p << " holds a code of its own";

    std::vector<KeyListEntry> keys = f.mouse->GetKeyList();
    ASSERT_GT(keys.size(), 2u);
    keys[2].type = 0x20, keys[2].data1 = 0, keys[2].data2 = 0x04;
    EXPECT_EQ(f.mouse->WriteKeyTable(2, keys), 1);
    std::vector<std::uint8_t> expect = own;
    expect[6] = 0x20, expect[7] = 0, expect[8] = 0x04;
    EXPECT_EQ(f.Mem(f.Cable(), "keytable", 2 * 128, 90), expect);
}

TEST_F(WiredMouse, WritesKeysSettingsAndMacrosByteForByte) {
    Open();
    const int id = f.Cable();
    const DeviceInfoBlock info = f.mouse->GetDeviceInfo();
    const int k = info[5];
    // Key table of slot 2: stride 128 on this mouse; key 2 (middle) now sends A.
    std::vector<KeyListEntry> keys = f.mouse->GetKeyList();
    ASSERT_GT(keys.size(), 3u);
    keys[2].type = 0x20;
    keys[2].data1 = 0;
    keys[2].data2 = 0x04;
    EXPECT_EQ(f.mouse->WriteKeyTable(2, keys), 1);
    std::vector<std::uint8_t> expect(f.mouse->GetDeviceKeyTable().begin(), f.mouse->GetDeviceKeyTable().begin() + 3 * k);
    expect[6] = 0x20, expect[7] = 0, expect[8] = 0x04;
    EXPECT_EQ(f.Mem(id, "keytable", 256, 3u * k), expect);
    EXPECT_EQ(f.mouse->WriteKeyTable(10, keys), kResultBadProfile) << "no slot past the ten";
    // Outside onboard-profile mode every PID writes at 0 with stride 512.
    f.mouse->SetOnboardProfileMode(0);
    keys[2].data2 = 0x05;
    EXPECT_EQ(f.mouse->WriteKeyTable(3, keys), 1);
    EXPECT_EQ(f.Mem(id, "keytable", 6, 3), (std::vector<std::uint8_t>{0x20, 0, 0x05}));
    f.mouse->SetOnboardProfileMode(1);

    // The settings block of slot 2 at offset 256.
    f.mouse->SetDefaultColor(0xFF112233);
    EXPECT_EQ(f.mouse->WriteLightSettings(2, 1, 4, 1920, 1080), 1);
    const std::vector<std::uint8_t> b = f.Mem(id, "settings", 256, 128);
    ASSERT_EQ(b.size(), 128u);
    std::vector<std::uint8_t> want(128, 0);
    const std::uint8_t head[14] = {1, 3, 4, 1, 1, 0, 0xFF, 0x80, 0, 0, 0, 2, 1, 0};
    std::copy(std::begin(head), std::end(head), want.begin());
    const int dpi[5] = {3, 7, 15, 28, 35};
    const std::uint8_t colour[5][3] = {{0xFF, 0, 0}, {0xFF, 0x80, 0}, {0x12, 0x34, 0x56}, {0, 0, 0xFF}, {0xFF, 0xFF, 0xFF}};
    for (int s = 0; s < 5; ++s) {
        const std::uint8_t st[9] = {1, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(dpi[s]), 0,
                                    static_cast<std::uint8_t>(dpi[s]), 0, colour[s][0], colour[s][1], colour[s][2]};
        std::copy(std::begin(st), std::end(st), want.begin() + 14 + 9 * s);
    }
    want[59] = 4;
    want[60] = 1920 & 0xFF, want[61] = 1920 >> 8, want[62] = 1080 & 0xFF, want[63] = 1080 >> 8;
    want[64] = 9, want[65] = 7;
    want[71] = 0x11, want[72] = 0x22, want[73] = 0x33;
    want.resize(74);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 74), want);

    // Reading the block back: speed and mode map back, the slot byte comes first.
    f.rig->Host().Poke(id, "settings", 0, {2});
    f.rig->Host().Poke(id, "settings", 256 + 1, {7});
    EXPECT_EQ(f.mouse->ReadLightSettings(), 1);
    EXPECT_EQ(f.mouse->GetReportedProfile(), 2);
    EXPECT_EQ(f.mouse->GetLightRecord()[1], 1);
    EXPECT_EQ(f.mouse->GetLightRecord()[3], 1);
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 2u);
    // A slot byte the device should not hold stops the read with an error.
    f.rig->Host().Poke(id, "settings", 0, {12});
    EXPECT_EQ(f.mouse->ReadLightSettings(), kResultBadProfile);
    EXPECT_EQ(f.mouse->GetReportedProfile(), 2);

    // Macros: two of 10 and 20 events.
    Json::Value index;
    for (const char* g : {"m_one", "m_two"}) {
        Json::Value m;
        m["Guid"] = g;
        m["MacroName"] = g;
        index["MacroInfo"].append(m);
    }
    CJsonFile::Save(f.userFolder + "brenx_macro.config", index);
    for (auto [g, n] : {std::pair<const char*, int>{"m_one", 10}, {"m_two", 20}}) {
        Json::Value mac;
        for (int e = 0; e < n; ++e) {
            Json::Value ev;
            ev["Action"] = e % 2;
            ev["Button"] = 4;
            ev["Delay"] = 10 + e;
            ev["Type"] = 10;
            mac["Events"].append(ev);
        }
        CJsonFile::Save(f.userFolder + g + ".mac", mac);
    }
    f.rig->Host().Poke(id, "info", 6, {1});
    EXPECT_EQ(f.mouse->WriteMacros({0, 1}), 6) << "148 bytes do not fit in 128";
    EXPECT_EQ(f.mouse->GetMacroActionCounts(), (std::vector<std::int32_t>{5, 10}));
    f.rig->Host().Poke(id, "info", 6, {2});
    EXPECT_EQ(f.mouse->WriteMacros({0, 1}), 0);
    const std::vector<std::uint8_t> image = f.Mem(id, "macro", 0, 20);
    ASSERT_EQ(image.size(), 20u);
    EXPECT_EQ(image[0], 0xAA);
    EXPECT_EQ(image[1], 0x55);
    EXPECT_EQ(image[2], 0x94);
    EXPECT_EQ(image[4], 2);
    EXPECT_EQ(image[16], 0x14);
    EXPECT_EQ(image[18], 0x40);
    EXPECT_EQ(f.mouse->MacrosFitDeviceMemory({0, 1}), 1);
    EXPECT_EQ(f.mouse->WriteMacros({}), 0);
    auto snap = f.rig->Host().Snapshot(id);
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded);

    // A write that fails on the way says so, distinct from "nothing sent".
    f.rig->Host().AddFault(id, {emu::FaultKind::StatusFF, 0x15, 1});
    EXPECT_LT(f.mouse->WriteMacros({0, 1}), 0);
    f.rig->Host().AddFault(id, {emu::FaultKind::StatusFF, 0x06, 1});
    EXPECT_LT(f.mouse->WriteLightSettings(0, 0, 0, 0, 0), 0);
    snap = f.rig->Host().Snapshot(id);
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded) << "a failed write still ends its session";
    f.mouse->CommandChannel().open = 0;
    EXPECT_EQ(f.mouse->WriteKeyTable(0, keys), 0);
    EXPECT_EQ(f.mouse->WriteLightSettings(0, 0, 0, 0, 0), 0);
}

TEST_F(WiredMouse, LogoTooltipNamesTheLight) {
    Json::Value names;
    Json::Value list;
    for (const char* n : {"light_wave", "light_flash", "light_breath", "light_static"}) {
        Json::Value e;
        e["LightName"] = n;
        list.append(e);
    }
    for (int e = 0; e < 8; ++e) names["DefaultLightName"].append(list);
    CJsonFile::Save(f.program.path + "/DefaultData/brenx_default_light.json", names);
    Open();
    CControlUI* logo = f.Find<CControlUI>("logo_button");
    EXPECT_EQ(logo->GetUserToolTitle(), CDuiString("Logo"));
    EXPECT_EQ(logo->GetUserToolText(), CDuiString("Light_Set\nOverall_Light_Setlight_static"));
    f.mouse->SetHidInterface([] { HidInterfaceInfo r{}; r.vid = 0x3938; r.pid = 0x1310; r.kind = kKindMouse; return r; }());
    f.mouse->UpdateLogoToolTip();
    EXPECT_EQ(logo->GetUserToolTitle(), CDuiString("Light_Set"));
    EXPECT_EQ(logo->GetUserToolText(), CDuiString("Overall_Light_Setlight_static"));
}

TEST_F(WiredMouse, UnsafeProfileNameNeverBecomesAPath) {
    Open();
    const std::string before = f.mouse->Profile().GetProfilePath();
    f.mouse->SetProfileName("../../escape");
    f.mouse->SetProfilePaths();
    EXPECT_EQ(f.mouse->Profile().GetProfilePath(), before);
    f.mouse->SetProfileName("Game_2");
    f.mouse->SetProfilePaths();
    EXPECT_EQ(f.mouse->Profile().GetProfilePath(), f.userFolder + "Game_2.json");
}

TEST_F(WiredMouse, ResetNeverWritesTheFactoryFiles) {
    Open();
    const std::string factory = f.program.path + "/DefaultData/DefaultGame.json";
    const std::string before = mousetest::ReadText(factory);
    // The user changed the stages; the reset brings the factory ones back into the user's file only.
    std::vector<DpiStageRecord> stages = f.mouse->GetDpiStages();
    stages[0].dpiX = 30;
    f.mouse->SetDpiStages(stages);
    f.mouse->SaveProfile();
    f.mouse->ResetToDefault();
    EXPECT_EQ(f.mouse->GetDpiStages()[0].dpiX, 3);
    EXPECT_EQ(CJsonFile::Load(f.userFolder + "Default_Game1.json")["Device"][7]["DPIStages"]["StageDPIs"][0]["StageDPIX"]
                  .asInt(),
              3);
    EXPECT_EQ(mousetest::ReadText(factory), before);
}

// ---------------------------------------------------------------------------------------------
class WirelessMouse : public ::testing::Test {
protected:
    WirelessMouse() : f("mouse-1253") {}
    MouseFixture f;
};

TEST_F(WirelessMouse, LinkDownTwentySecondsKeepsTheWindowResponsive) {
    f.SetUp(0x1253, 12, 0);
    ASSERT_NE(f.Receiver(), 0);
    ASSERT_TRUE(f.OpenReceiver());
    ASSERT_TRUE(f.rig->Host().SetInReach(f.Receiver(), false));
    ManualClock clock(5000);
    SetClockForTesting(&clock);

    // The open asks the receiver, which answers at once, and leaves the mouse that does not answer to the
    // tries: none of its transfers waits out a time-out, and an open that waited for the mouse instead (its
    // tries a second each) would take ten times the bound.
    const std::size_t timeOuts = f.rig->recorder.TimeOutsOnThisThread();
    const auto t0 = std::chrono::steady_clock::now();
    f.mouse->OnDeviceOpened();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000)) << "the open waited";
    EXPECT_EQ(f.rig->recorder.TimeOutsOnThisThread(), timeOuts) << "the open waited for the device";
    EXPECT_EQ(f.mouse->PendingSetupTries(), 19);

    // Twenty seconds of device time pass while the loop runs; a message posted to the window is handled
    // every time, and the tries go through the device's queue: none runs on the window's thread.
    const std::size_t transfers = f.rig->recorder.TransfersOnThisThread();
    mousetest::MainWindowRecorder probe;
    for (int step = 0; step < 22; ++step) {
        clock.Advance(1000);
        PostMessage(probe.hwnd, 0x0500, static_cast<WPARAM>(step), 0);
        ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return probe.Count(0x0500) >= step + 1; }, 10000));
        Pump(30);
    }
    EXPECT_EQ(f.rig->recorder.TransfersOnThisThread(), transfers) << "a try ran on the window's thread";
    EXPECT_EQ(f.mouse->PendingSetupTries(), 0) << "twenty tries, then no more";
    EXPECT_EQ(f.mouse->GetDeviceInfo()[5], 0) << "nothing was read";
    SetClockForTesting(nullptr);
}

TEST_F(WirelessMouse, LateLinkFillsThePageAndUnplugEndsTheTries) {
    f.SetUp(0x1253, 12, 0);
    ASSERT_TRUE(f.OpenReceiver());
    f.mouse->SetSetupRetryPeriod(10);
    f.rig->Host().SetInReach(f.Receiver(), false);
    f.mouse->OnDeviceOpened();
    ASSERT_GT(f.mouse->PendingSetupTries(), 0);
    Pump(60);
    EXPECT_GT(f.mouse->PendingSetupTries(), 0);
    const int applies = f.mainWindow.Count(UWM_APPLY_GAMEMODE_MSG);
    f.rig->Host().SetInReach(f.Receiver(), true);
    // The late set-up's reads come back through the mouse's queue.
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mouse->PendingSetupTries() == 0 && f.mouse->Queue().Idle(); }));
    EXPECT_EQ(f.mainWindow.Count(UWM_APPLY_GAMEMODE_MSG), applies + 1) << "the game mode is applied once it can be";
    EXPECT_GT(f.mouse->GetDeviceInfo()[5], 8);
    EXPECT_EQ(f.mouse->KeyPosition(2), 2);
    EXPECT_EQ(f.Find<CSliderUI>("DPI_slider_2")->GetValue(), 15);
    // The receiver's link hides report-rate option 4 and a wireless frame is dark.
    f.mouse->SetPowerIndicator(1);
    f.mouse->SetStatusPollPaused(0);
    f.mouse->ReadDeviceStatus();
    EXPECT_FALSE(f.Find<CControlUI>("polling_rate_option_4")->IsVisible());
    f.mouse->SetPollingRateOption(4);
    EXPECT_EQ(f.mouse->GetPollingRateOption(), 3);
    f.mouse->SetLedColor(1, {10, 20, 30, 200});
    f.mouse->RenderLightFrame();
    EXPECT_EQ(f.mouse->GetLedColor(1).a, 0);
    EXPECT_EQ(f.mouse->GetLedControl(1)->GetPreviewAlpha(), 0);

    // Settings block over the receiver: DPI codes on this mouse.
    EXPECT_EQ(f.mouse->WriteLightSettings(1, 0, 0, 0, 0), 1);
    const std::vector<std::uint8_t> b = f.Mem(f.Cable(), "settings", 128, 74);
    ASSERT_EQ(b.size(), 74u);
    EXPECT_EQ(b[14 + 2], CKorvaneMouseDevice::DpiToSensorCode(3));
    EXPECT_EQ(b[14 + 9 * 4 + 2], CKorvaneMouseDevice::DpiToSensorCode(35));
    // With the link gone nothing is sent.
    f.rig->Host().SetInReach(f.Receiver(), false);
    f.rig->Host().ClearOutputLog(f.Receiver());
    EXPECT_EQ(f.mouse->WriteLightSettings(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(f.mouse->WriteKeyTable(1, f.mouse->GetKeyList()), 0);
    for (const emu::Report& r : f.rig->Host().OutputLog(f.Receiver())) EXPECT_EQ(r[3], 0xAA);

    // A new open while the link is down, then the receiver goes away: the tries end at once.
    f.mouse->SetSetupRetryPeriod(1000);
    f.mouse->ReadDeviceSetup();
    ASSERT_EQ(f.mouse->PendingSetupTries(), 19);
    f.mouse->CommandChannel().open = 0;
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mouse->PendingSetupTries() == 0; }, 200));
}

TEST_F(WirelessMouse, ReceiverInputReportsFollowTheMouse) {
    f.SetUp(0x1253, 12, 0);
    ASSERT_TRUE(f.OpenReceiver());
    f.mouse->OnDeviceOpened();
    HidInterfaceInfo input{};
    input.kind = kKindReceiver;
    input.path = f.PathOf(f.Receiver(), "&col03");
    f.mouse->OpenInputReports(input);
    ASSERT_TRUE(f.mouse->IsInputThreadRunning(kKindReceiver));
    EXPECT_EQ(f.mouse->InputChannel().wireless.load(), 1);
    f.mainWindow.got.clear();
    // This mouse reports its slot in the low nibble and, with 0x11, its stage in the high one.
    f.rig->Host().SendInput(f.Receiver(), 0x402);
    f.rig->Host().SendInput(f.Receiver(), 0x1123);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG) > 0; }));
    EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 3u);
    EXPECT_EQ(f.mouse->GetReportedStage(), 2);
    EXPECT_EQ(f.mainWindow.Count(UWM_24G_LIGHT_MODE_MSG), 0) << "the receiver thread passes 0x402 by";
    f.rig->Host().SendInput(f.Receiver(), 0x8312);  // not an event on this mouse
    f.rig->Host().SendInput(f.Receiver(), 0x401);
    ASSERT_TRUE(devtest::WaitFor([&] { Pump(); return f.pm.HasTimer(f.row, CDeviceOptionUI::kTimerLightRead); }));
    EXPECT_EQ(f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 1);
    f.mouse->CloseInputReports(kKindReceiver);
    EXPECT_FALSE(f.mouse->IsInputThreadRunning(kKindReceiver));
    EXPECT_EQ(f.mouse->InputChannel().wireless.load(), 0);
}

// The two wireless mice and their receivers' own PIDs: only 0x1253 and 0x1288 decode events from 0x10 and
// 0x11 and hide report rate 4 on their receiver; 0x1254 and 0x1289 keep the rule of the other mice.
TEST_F(WirelessMouse, EachOfTheFourPidsDecodesEventsAndReportRatesByItsOwnRule) {
    struct Case {
        USHORT pid;
        bool ownRule;
    };
    for (const Case& c : {Case{0x1253, true}, Case{0x1288, true}, Case{0x1254, false}, Case{0x1289, false}}) {
        SCOPED_TRACE(c.pid);
        f.SetUp(c.pid, 12, 0);
        ASSERT_TRUE(f.OpenReceiver());
        f.mainWindow.got.clear();
        f.mouse->OnVendorInputEvent(0x1123);  // slot 3, stage 2 on the own rule; no event on the other
        EXPECT_EQ(f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), c.ownRule ? 1 : 0);
        f.mouse->OnVendorInputEvent(0x8512);  // slot 5 on the other rule; no event on the own
        EXPECT_EQ(f.mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 1);
        EXPECT_EQ(f.mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, c.ownRule ? 3u : 5u);

        f.mouse->SetPollingOptionVisible(4, 1);
        f.mouse->SetPollingRateOption(4);
        EXPECT_EQ(f.mouse->GetPollingRateOption(), c.ownRule ? 3 : 4);
        MouseSystemSettings s = f.mouse->GetSystemSettings();
        s.reportRate = 4;
        f.mouse->SetSystemSettings(s);
        f.mouse->SetPollingRateOption(c.ownRule ? 3 : 4);
        f.mouse->SetPowerIndicator(1);
        f.mouse->SetStatusPollPaused(0);
        f.mouse->RefreshPowerStatus();
        EXPECT_EQ(f.Find<CControlUI>("polling_rate_option_4")->IsVisible(), !c.ownRule);
        EXPECT_EQ(f.mouse->GetPollingRateOption(), c.ownRule ? 3 : 4);
        f.mouse->CommandChannel().open = 0;
        f.mouse->CommandChannel().wirelessInterface.CloseHidDevice();
    }
}

TEST_F(WirelessMouse, TwentyFourGLightNeverOverwritesAFileItCannotRead) {
    f.SetUp(0x1253, 12, 0);
    CJsonFile::Save(f.userFolder + "brenx_gm.config", Json::Value(Json::objectValue));
    const std::string target = f.userFolder + "Default_Game1.json";
    mousetest::WriteText(target, "{ not json");
    ASSERT_TRUE(f.OpenWired());
    f.rig->Host().Poke(f.Cable(), "info", 7, {0});
    f.mouse->ReadDeviceSetup();
    EXPECT_EQ(mousetest::ReadText(target), "{ not json");
    f.mouse->RefreshDeviceInfo();
    EXPECT_EQ(mousetest::ReadText(target), "{ not json");

    Json::Value game;
    game["Device"] = Json::Value(Json::arrayValue);
    CJsonFile::Save(target, game);
    f.mouse->ReadDeviceSetup();
    EXPECT_EQ(CJsonFile::Load(target)["24GLight"].asInt(), 0);
    f.rig->Host().Poke(f.Cable(), "info", 7, {1});
    f.mouse->RefreshDeviceInfo();
    EXPECT_EQ(CJsonFile::Load(target)["24GLight"].asInt(), 1);
    // A byte that is no light setting is not stored.
    for (std::uint8_t wild : {2, 200}) {
        f.rig->Host().Poke(f.Cable(), "info", 7, {wild});
        f.mouse->RefreshDeviceInfo();
        EXPECT_EQ(CJsonFile::Load(target)["24GLight"].asInt(), 1) << int(wild);
    }
    // Without any LED light on this mouse the wired frame is dark too.
    f.rig->Host().Poke(f.Cable(), "info", 7, {0});
    f.mouse->RefreshDeviceInfo();
    f.mouse->SetLedColor(0, {1, 2, 3, 255});
    f.mouse->RenderLightFrame();
    EXPECT_EQ(f.mouse->GetLedColor(0).a, 0);
}

// ---------------------------------------------------------------------------------------------
// A filter-driver mouse: no command answers; the sensor registers and the driver tables hold its state.
class FilterMouse : public ::testing::Test {
protected:
    FilterMouse() {
        emuDrivers.SetPresent(true);
        drivers::SetBackendForTesting(&backend);
    }
    ~FilterMouse() override { drivers::SetBackendForTesting(nullptr); }
    void Open() {
        f->SetUp(0x1193, 6, 1, 0, 19);
        CDeviceCommandChannel& c = f->mouse->CommandChannel();
        ASSERT_TRUE(c.wiredInterface.OpenHidDevice(f->PathOf(f->Cable(), "&col01"), 1, 1, 1, 0));
        c.open = 1;
        f->mouse->OnDeviceOpened();
        ASSERT_TRUE(mousetest::Settled(*f->mouse));
    }
    std::uint8_t Reg(std::uint8_t r) { return emuDrivers.Sensor().Register(r); }

    emulator::FilterDrivers emuDrivers;
    drivers::InProcessBackend backend{emuDrivers};
    std::unique_ptr<MouseFixture> f = std::make_unique<MouseFixture>("mouse-1193");
};

// The file the open writes is replaced whole, and a link of it out of the user folder is not written
// through.
TEST_F(FilterMouse, TheOpenNeverWritesThroughALinkOutOfTheUserFolder) {
    f->SetUp(0x1193, 6, 1, 0, 19);
    const std::string outside = f->userFolder.substr(0, f->userFolder.size() - 1) + "-outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    { std::ofstream(outside + "/theirs", std::ios::binary) << "keep"; }
    ASSERT_EQ(::symlink((outside + "/theirs").c_str(), (f->userFolder + "7604device.config").c_str()), 0);
    CDeviceCommandChannel& c = f->mouse->CommandChannel();
    ASSERT_TRUE(c.wiredInterface.OpenHidDevice(f->PathOf(f->Cable(), "&col01"), 1, 1, 1, 0));
    c.open = 1;
    f->mouse->OnDeviceOpened();
    EXPECT_EQ(mousetest::ReadText(f->userFolder + "7604device.config"), "4499\r\n");
    EXPECT_EQ(mousetest::ReadText(outside + "/theirs"), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat((f->userFolder + "7604device.config").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::remove((outside + "/theirs").c_str());
    ::rmdir(outside.c_str());
}

TEST_F(FilterMouse, OpensIntoTheSensorAndReportsItsStage) {
    Open();
    const DeviceInfoBlock info = f->mouse->GetDeviceInfo();
    EXPECT_EQ(info[11], 200);
    EXPECT_EQ(info[12] | info[13] << 8, 20);
    EXPECT_EQ(f->Find<CSliderUI>("DPI_slider_0")->GetMaxValue(), 20);
    EXPECT_EQ(mousetest::ReadText(f->userFolder + "7604device.config"), "4499\r\n");
    // Stage values and colour indexes went to the sensor: stage 3 has 28, written as 20.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(Reg(static_cast<std::uint8_t>(2 + s)) >> 4, s) << s;
    EXPECT_EQ(Reg(0x02) & 0x0F, 3);
    EXPECT_EQ(Reg(0x05) & 0x0F, 20 & 0x0F);
    EXPECT_NE(Reg(0x08) & (1 << 2), 0) << "the fifth bit of stage 3's code";
    EXPECT_EQ(Reg(0x0A) >> 5, 3) << "light mode";
    EXPECT_EQ(f->Find<CControlUI>("DPI_edit_1")->GetText(), CDuiString("1600"));
    // All five enabled: only the last stage's switch is set, which turns the lower ones on.
    for (int s = 0; s < 5; ++s) EXPECT_TRUE(f->Find<COptionUI>(("DPI_enable_check_" + std::to_string(s)).c_str())->IsSelected());
    f->mouse->SetDpiStageEnabled(1, 0);
    EXPECT_TRUE(f->Find<COptionUI>("DPI_enable_check_1")->IsSelected()) << "stages below 3 stay";
    f->mouse->SetDpiStageEnabled(3, 1);
    EXPECT_FALSE(f->Find<COptionUI>("DPI_enable_check_4")->IsSelected());
    EXPECT_TRUE(f->Find<COptionUI>("DPI_enable_check_3")->IsSelected());
    // Above index 20 the movement scale follows the DPI.
    f->mouse->SetDpiStageValue(2, 21);
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    EXPECT_NEAR(emuDrivers.Scale(), (200.0 * 21 + 200) / 4200.0, 1e-9);
    f->mouse->SetDpiStageValue(2, 20);
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    EXPECT_NEAR(emuDrivers.Scale(), 1.0, 1e-9);

    // The stage check reports only a stage other than the one applied.
    f->mainWindow.got.clear();
    emuDrivers.Sensor().SetStatusRegister(1);
    EXPECT_EQ(f->mouse->ReadLightSettings(), 0);
    EXPECT_EQ(f->mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 0);
    emuDrivers.Sensor().SetStatusRegister(3);
    EXPECT_EQ(f->mouse->ReadLightSettings(), 1);
    EXPECT_EQ(f->mouse->GetReportedStage(), 3);
    EXPECT_EQ(f->mainWindow.Last(UWM_DEVICE_GAMEMODE_CHANGED_MSG)->w, 0u);
    // Once: the same stage on the next checks reports nothing more, a new one is reported again.
    EXPECT_EQ(f->mouse->ReadLightSettings(), 0);
    EXPECT_EQ(f->mouse->ReadLightSettings(), 0);
    EXPECT_EQ(f->mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 1);
    emuDrivers.Sensor().SetStatusRegister(4);
    EXPECT_EQ(f->mouse->ReadLightSettings(), 1);
    EXPECT_EQ(f->mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG), 2);
}

TEST_F(FilterMouse, WritesGoToTheSensorAndMacrosArePlayedInSoftware) {
    Open();
    MouseSettingsBlock b{};
    b[1] = 5;
    const std::uint8_t colours[5][3] = {{0xFF, 0x80, 0x00}, {0x12, 0x34, 0x56}, {0, 0, 0xFF}, {0xFF, 0xFF, 0xFF}, {0, 0xFF, 0}};
    for (int s = 0; s < 5; ++s) std::copy(colours[s], colours[s] + 3, b.begin() + 14 + 9 * s + 6);
    const std::uint8_t stage1Before = Reg(0x03) >> 4;
    EXPECT_EQ(f->mouse->WriteLightRecord(0, b), 1);
    EXPECT_EQ(Reg(0x02) >> 4, 1);
    EXPECT_EQ(Reg(0x03) >> 4, stage1Before) << "a colour outside the palette is left";
    EXPECT_EQ(Reg(0x04) >> 4, 8);
    EXPECT_EQ(Reg(0x05) >> 4, 15);
    EXPECT_EQ(Reg(0x06) >> 4, 4);
    EXPECT_EQ(Reg(0x0A) >> 5, 5);
    EXPECT_EQ(f->mouse->SetLightMode(2), 1);
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    EXPECT_EQ(Reg(0x0A) >> 5, 2);
    EXPECT_EQ(f->mouse->GetLightRecord()[1], 2);
    EXPECT_EQ(f->mouse->WriteMacros({0}), 0);
    EXPECT_TRUE(f->mouse->GetMacroActionCounts().empty());
    // The light frame is the sensor's: no preview changes.
    f->mouse->GetLedControl(0)->SetLedPreview(0x123456, 77, 0);
    f->mouse->SetLedColor(0, {1, 2, 3, 255});
    f->mouse->RenderLightFrame();
    EXPECT_EQ(f->mouse->GetLedControl(0)->GetPreviewAlpha(), 77);
    EXPECT_EQ(f->mouse->GetLedControl(0)->IsPreviewEnabled(), 0) << "filter-driver LEDs are bound without preview";
}

// The row starts the stage check once; the mouse's worker then reads the stage every 180 ms by itself,
// and only a stage the window does not know reaches it.
TEST_F(FilterMouse, TheStageCheckRepeatsOnTheMousesWorkerAndOnlyANewStageReachesTheWindow) {
    Open();
    auto stageReads = [&] {
        int n = 0;
        for (const auto& t : emuDrivers.Sensor().Log()) n += t.setup == std::array<std::uint8_t, 8>{0xC0, 1, 0, 1, 2, 0, 1, 0};
        return n;
    };
    auto reported = [&] { return f->mainWindow.Count(UWM_DEVICE_GAMEMODE_CHANGED_MSG); };
    emuDrivers.Sensor().SetStatusRegister(3);
    f->mainWindow.got.clear();
    const std::uint32_t posted = f->mouse->Queue().PostedCount();
    const auto t0 = std::chrono::steady_clock::now();
    const int before = stageReads();
    f->mouse->QueueLightRead();
    f->mouse->QueueLightRead();  // a second start changes nothing
    EXPECT_TRUE(f->mouse->Queue().Repeating());
    ASSERT_TRUE(devtest::PumpUntil([&] { return stageReads() >= before + 4 && reported() == 1; }, 20000));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 3 * 180.0 - 20) << "four reads, 180 ms apart";
    EXPECT_EQ(f->mouse->GetReportedStage(), 3);
    // The same stage on the next checks: nothing more, and no completion woke the window for them.
    const int seen = stageReads();
    ASSERT_TRUE(devtest::PumpUntil([&] { return stageReads() >= seen + 2; }, 20000));
    EXPECT_EQ(reported(), 1);
    EXPECT_EQ(f->mouse->Queue().PostedCount(), posted);
    emuDrivers.Sensor().SetStatusRegister(4);
    ASSERT_TRUE(devtest::PumpUntil([&] { return reported() == 2; }, 20000));
    // A closed channel ends the check; the worker is left with nothing to do.
    f->mouse->CommandChannel().open = 0;
    ASSERT_TRUE(devtest::PumpUntil([&] { return !f->mouse->Queue().Repeating(); }, 20000));
    const int last = stageReads();
    devtest::PumpUntil([] { return false; }, 400);
    EXPECT_EQ(stageReads(), last);
}

TEST_F(FilterMouse, ResetWritesTheKeyFunctionsIntoTheUsersGameOnly) {
    Open();
    const std::string factory = f->program.path + "/DefaultData/Default7604Game.json";
    const std::string before = mousetest::ReadText(factory);
    // Without the game-mode list nothing but the profile element changes.
    f->mouse->ResetToDefault();
    EXPECT_EQ(mousetest::ReadText(factory), before);
    EXPECT_TRUE(CJsonFile::Load(f->userFolder + "Default_Game1.json")["KeyValueList"].isNull());
    CJsonFile::Save(f->userFolder + "brenx_gm_7604.config", Json::Value(Json::objectValue));
    f->mouse->ResetToDefault();
    const Json::Value game = CJsonFile::Load(f->userFolder + "Default_Game1.json");
    EXPECT_EQ(game["KeyValueList"][0]["value"].asInt(), 10);
    EXPECT_EQ(game["KeyValueList"][1]["value"].asInt(), 9);
    EXPECT_EQ(game["KeyValueList"][2]["value"].asInt(), 7);
    EXPECT_FALSE(game["Device"][6].isNull());
    EXPECT_EQ(mousetest::ReadText(factory), before);
    // Keys 13 to 15 of an unlisted type show their selectable functions.
    std::vector<KeyListEntry> keys(16);
    for (auto& k : keys) k.type = 0xD0;
    f->mouse->SetKeyList(keys);
    f->mouse->RefreshKeyAssignmentList();
    EXPECT_EQ(f->mouse->GetKeyControl(13)->GetUserToolText(), CDuiString("mouse_key_DPI_sub"));
    EXPECT_EQ(f->mouse->GetKeyControl(14)->GetUserToolText(), CDuiString("mouse_key_DPI_add"));
    EXPECT_EQ(f->mouse->GetKeyControl(15)->GetUserToolText(), CDuiString("light_switch_text"));
}

// ---------------------------------------------------------------------------------------------
}  // namespace
