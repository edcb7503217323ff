// The device pages driven through the main window's notifications, on a device host with its filter
// drivers: the host keyboard and mouse on the window's own channels, and a listed wired mouse, a listed
// keyboard and a listed filter-driver mouse selected in the device list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/picture_controls.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace {

using apptest::PumpUntil;
void Pump(int ms) { PumpUntil([] { return false; }, ms); }


constexpr int kRowFilterMouse = 6;   // mouse-1193
constexpr int kRowListedMouse = 7;   // mouse-1215
constexpr int kRowListedKeyboard = 9;  // keyboard-1205

// The element of the profile files a listed device owns: its option row's, as the device table gives it.
int ElementOf(int row) { return kDeviceOptionTable[static_cast<std::size_t>(row)].profileIndex; }

// Two game modes: "GameA" is the bar's first, "GameB" the one shown and active (index 1).
class DevicePageNotifyTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        for (const char* product : {"host-keyboard", "host-mouse", "mouse-1215", "keyboard-1205", "mouse-1193"}) {
            auto ids = local.Devices().Plug(product);
            ASSERT_FALSE(ids.empty()) << product;
            ids_[product] = ids[0];
        }
        ASSERT_FALSE(WriteFactoryProfiles({"GameA", "GameB"}).empty());
        // The filter-driver mouse reports its sensor's stage on its first check, and the report reloads every
        // page from the shown game's profile: the start, which holds it, is through before a case sets a
        // device's values.
        ASSERT_TRUE(StartMainWindow([&] {
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && Open(kRowListedMouse) &&
                   Open(kRowListedKeyboard) && Open(kRowFilterMouse) &&
                   SensorStageReported(kRowFilterMouse, local.Drivers().Sensor().StatusRegister());
        }));
        ShowSecondOfTwoGames();
        wnd->LoadDevicePages();
        for (int row : {kRowListedMouse, kRowListedKeyboard, kRowFilterMouse}) {
            Device(row)->SetProfileName("GameB");
            Device(row)->LoadUserConfig();
        }
    }
    void TearDown() override { EndHost(); }

    CKorvaneMouseDevice* Mouse(int row) { return dynamic_cast<CKorvaneMouseDevice*>(Device(row)); }
    CKorvaneKeyboardDevice* Keyboard(int row) { return dynamic_cast<CKorvaneKeyboardDevice*>(Device(row)); }
    // Selects a row as a click on its list entry does.
    void SelectRow(int row) {
        Row(row)->SetSelected(true);
        Send("selectchanged", Pm()->FindSubControlByName(Row(row), "device_select"));
        ASSERT_EQ(wnd->GetSelectedDevice(), Device(row));
    }

    Json::Value Element(const char* name, int index) { return CJsonFile::Load(ProfilePath(name))["Device"][index]; }
    std::vector<std::uint8_t> Settings(const char* product) { return *local.Devices().Dump(ids_[product], "settings"); }
    std::uint32_t Reports(const char* product, int command) {
        return local.Devices().Snapshot(ids_[product])->commandCounts[static_cast<std::size_t>(command)];
    }
    desktop::InputState Desktop() {
        desktop::WaitUntilIdle();
        return desktop::State();
    }

    // A notification alone: nothing it armed can run before the event loop turns again.
    void Deliver(const char* type, CControlUI* sender) {
        ASSERT_NE(sender, nullptr) << type;
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        wnd->Notify(msg);
    }
    // A notification, and what it asked of the devices back from their queues.
    void Send(const char* type, CControlUI* sender) {
        Deliver(type, sender);
        Settle();
    }
    void Settle() { ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); })); }
    CControlUI* Sub(CControlUI* owner, const std::string& name) { return Pm()->FindSubControlByName(owner, name.c_str()); }
    // What a user does to a control: it changes, then its notification goes out.
    void Choose(CControlUI* c, bool selected = true) {
        ASSERT_NE(c, nullptr);
        static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION))->Selected(selected, false);
        Send("selectchanged", c);
    }
    void Slide(CControlUI* c, int value, const char* type = "valuechanged", bool settle = true) {
        ASSERT_NE(c, nullptr);
        static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER))->SetValue(value);
        if (settle) Send(type, c);
        else Deliver(type, c);
    }
    void Type(CControlUI* c, const char* text) {
        ASSERT_NE(c, nullptr);
        c->SetText(text);
        Send("killfocus", c);
    }

    emu::DriverHost local;
    std::map<std::string, int> ids_;
};

std::uint16_t Word(const std::vector<std::uint8_t>& m, std::size_t at) {
    return static_cast<std::uint16_t>(m[at] | m[at + 1] << 8);
}

TEST_F(DevicePageNotifyTest, HostMouseDpiEditsAreHeldInRangeAndReachTheRecordTheProfileAndTheMouse) {
    struct Case {
        int stage;
        const char* text;
        int dpi;
    };
    const Case cases[] = {{0, "100", 200}, {1, "9000", 6500}, {2, "3200", 3200}, {3, "", 200}, {4, "12ab", 200}};
    for (const Case& c : cases) Type(Find("brenx_DPI_edit_" + std::to_string(c.stage)), c.text);
    // A stage beyond the five is no stage: nothing changes.
    const auto before = HostSettings().mouse;
    auto* extra = new CEditUI();
    extra->SetName("brenx_DPI_edit_5");
    static_cast<CContainerUI*>(Find("brenx_DPI_layout_0")->GetParent())->Add(extra);
    Type(extra, "4000");
    EXPECT_TRUE(HostSettings().mouse == before);

    ASSERT_TRUE(PumpUntil([&] { return Word(Settings("host-mouse"), 128 + 14 + 9 * 2 + 2) == 3200; }));
    const auto mem = Settings("host-mouse");
    const Json::Value stages = Element("GameB", 1)["DPIStages"]["StageDPIs"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string n = std::to_string(c.stage);
        EXPECT_EQ(Find("brenx_DPI_edit_" + n)->GetText().str(), std::to_string(c.dpi));
        EXPECT_EQ(static_cast<CSliderUI*>(Find("brenx_DPI_slider_" + n))->GetValue(), std::min(c.dpi, 6500));
        EXPECT_EQ(GetDpiStage(HostSettings().mouse, c.stage).dpiX, c.dpi);
        EXPECT_EQ(stages[c.stage]["StageDPIX"].asInt(), c.dpi);
        EXPECT_EQ(Word(mem, 128 + 14 + 9 * static_cast<std::size_t>(c.stage) + 2), c.dpi);
    }
}

// The host pages' options reach their handlers through the window's notifications, in the order of their
// rules: the record, the profile, then the device or the desktop.
TEST_F(DevicePageNotifyTest, HostPageOptionsThroughTheNotificationsFollowTheirRules) {
    const auto mouseBefore = Settings("host-mouse");
    ASSERT_NE(HostSettings().mouse[MouseByte::kReportRate], 2);
    // An option the group just cleared does nothing; the chosen one sets the report rate.
    Choose(Find("brenx_polling_rate_option_2"), false);
    Pump(40);
    EXPECT_EQ(HostSettings().mouse[MouseByte::kReportRate], mouseBefore[128 + MouseByte::kReportRate]);
    Choose(Find("brenx_polling_rate_option_2"));
    EXPECT_EQ(HostSettings().mouse[MouseByte::kReportRate], 2);
    EXPECT_EQ(Element("GameB", 1)["ReportStages"]["StageActive"].asInt(), 2);
    ASSERT_TRUE(PumpUntil([&] { return Settings("host-mouse")[128 + MouseByte::kReportRate] == 2; }));

    Choose(Find("brenx_winflag_option"), true);
    EXPECT_EQ(Element("GameB", 0)["SystemStages"]["WinFlag"].asInt(), 1);
    EXPECT_EQ(Settings("host-keyboard")[25 + KeyboardByte::kWinFlag], 1);

    // Wheel lines: the slider's release turns page scrolling off first.
    Choose(Find("brenx_scrolls_page_check"), true);
    EXPECT_EQ(Desktop().wheelLines, -1);
    Slide(Find("brenx_scroll_speed_slider"), 3);
    EXPECT_FALSE(static_cast<COptionUI*>(Find("brenx_scrolls_page_check"))->IsSelected());
    EXPECT_EQ(Desktop().wheelLines, 4);
    EXPECT_EQ(Element("GameB", 1)["SystemStages"]["ScorllPage"].asInt(), 0);

    // A repeat delay reaches the desktop only while the shown game mode is active; never the keyboard.
    const std::uint32_t keyboardWrites = Reports("host-keyboard", 0x06);
    wnd->GameModes().activeIndex = 0;
    Choose(Find("brenx_kb_repeat_delay_option_3"));
    EXPECT_NE(Desktop().repeatDelay, 3);
    EXPECT_EQ(Element("GameB", 0)["SystemStages"]["RepeatDelay"].asInt(), 3);
    wnd->GameModes().activeIndex = 1;
    Choose(Find("brenx_kb_repeat_delay_option_1"));
    EXPECT_EQ(Desktop().repeatDelay, 1);
    EXPECT_EQ(Reports("host-keyboard", 0x06), keyboardWrites);
}

TEST_F(DevicePageNotifyTest, ADragOverAHostDpiSliderWritesTheMouseOnceOnRelease) {
    CControlUI* slider = Find("brenx_DPI_slider_1");
    const int stored = GetDpiStage(HostSettings().mouse, 1).dpiX;
    const std::uint32_t reads = Reports("host-mouse", 0x05), writes = Reports("host-mouse", 0x06);
    for (int v = 1000; v <= 3900; v += 100) {
        Slide(slider, v, "movevaluechanged");
        EXPECT_EQ(Find("brenx_DPI_edit_1")->GetText().str(), std::to_string(v));
    }
    Pump(60);
    EXPECT_EQ(Reports("host-mouse", 0x05), reads);
    EXPECT_EQ(Reports("host-mouse", 0x06), writes);
    EXPECT_EQ(GetDpiStage(HostSettings().mouse, 1).dpiX, stored) << "nothing is stored while dragging";

    Slide(slider, 4000);
    ASSERT_TRUE(PumpUntil([&] { return Word(Settings("host-mouse"), 128 + 14 + 9 + 2) == 4000; }));
    Pump(60);
    const std::uint32_t oneWrite = Reports("host-mouse", 0x06) - writes;
    EXPECT_GT(oneWrite, 0u);

    // A burst of releases before the timer's 10 ms are up is one write of the last value. They go out in one
    // turn of the event loop, so the timer cannot come due between them however slow the machine is.
    for (int v : {1200, 1600, 2000, 2400}) Slide(slider, v, "valuechanged", false);
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return Word(Settings("host-mouse"), 128 + 14 + 9 + 2) == 2400; }));
    Pump(60);
    EXPECT_EQ(Reports("host-mouse", 0x06) - writes, 2 * oneWrite);
    EXPECT_EQ(Element("GameB", 1)["DPIStages"]["StageDPIs"][1]["StageDPIX"].asInt(), 2400);

    // With no game mode known the profile is saved, and nothing is armed or written.
    wnd->GameModes().gameModeKnown = 0;
    Slide(slider, 5000);
    Pump(60);
    EXPECT_EQ(Reports("host-mouse", 0x06) - writes, 2 * oneWrite);
    EXPECT_EQ(Element("GameB", 1)["DPIStages"]["StageDPIs"][1]["StageDPIX"].asInt(), 5000);
}

// Two listed mice and a listed keyboard, each on its own element of the shown game's file: a page shows
// its own element, and a change on it reaches only that element and that device.
TEST_F(DevicePageNotifyTest, EachListedPageChangesOnlyItsOwnElementAndItsOwnDevice) {
    Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
    doc["Device"][ElementOf(kRowFilterMouse)]["SystemStages"]["MouseSpeed"] = 6;
    doc["Device"][ElementOf(kRowListedMouse)]["SystemStages"]["MouseSpeed"] = 7;
    doc["Device"][ElementOf(kRowListedKeyboard)]["SystemStages"]["Repeat"] = 12;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), doc));
    for (int row : {kRowFilterMouse, kRowListedMouse, kRowListedKeyboard}) {
        Device(row)->LoadUserConfig();
        Device(row)->RefreshSettingsPage();
    }
    EXPECT_EQ(Mouse(kRowFilterMouse)->GetPointerSpeed(), 6);
    EXPECT_EQ(Mouse(kRowListedMouse)->GetPointerSpeed(), 7);
    EXPECT_EQ(Keyboard(kRowListedKeyboard)->GetRepeatRate(), 12);

    struct Case {
        int row;
        const char* section;
        const char* key;
        const char* product;  // whose settings memory takes the record; nullptr: the sensor's mouse
        std::size_t at;       // the report rate in that memory
    };
    const std::size_t mouseRecord = Mouse(kRowListedMouse)->IsOnboardProfileMode() ? 128 : 0;
    const std::size_t keyboardRecord = Keyboard(kRowListedKeyboard)->IsOnboardProfileMode() ? 25 : 0;
    const Case cases[] = {
        {kRowListedMouse, "ReportStages", "StageActive", "mouse-1215", mouseRecord + MouseByte::kReportRate},
        {kRowListedKeyboard, "SystemStages", "PollingRate", "keyboard-1205", keyboardRecord + KeyboardByte::kPollingRate},
        {kRowFilterMouse, "ReportStages", "StageActive", nullptr, 0},
    };
    const char* memories[] = {"mouse-1215", "keyboard-1205", "host-mouse", "host-keyboard"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SelectRow(c.row);
        const Json::Value before = CJsonFile::Load(ProfilePath("GameB"))["Device"];
        std::map<std::string, std::vector<std::uint8_t>> memoryBefore;
        for (const char* m : memories) memoryBefore[m] = Settings(m);
        Choose(Sub(Device(c.row), "polling_rate_option_2"));

        const Json::Value after = CJsonFile::Load(ProfilePath("GameB"))["Device"];
        ASSERT_EQ(after.size(), before.size());
        Json::Value expected = before;
        expected[ElementOf(c.row)][c.section][c.key] = 2;
        for (Json::ArrayIndex e = 0; e < after.size(); ++e)
            EXPECT_EQ(after[e].toStyledString(), expected[e].toStyledString()) << "element " << e;
        // The device whose page changed takes its record (the new rate in it); every other keeps its memory.
        for (const char* m : memories) {
            if (c.product && std::string(m) == c.product) EXPECT_EQ(Settings(m)[c.at], 2) << m;
            else EXPECT_TRUE(Settings(m) == memoryBefore[m]) << m;
        }
    }
}

// Each control of the listed mouse's page: its profile value, what reaches the mouse and the desktop.
TEST_F(DevicePageNotifyTest, TheSelectedListedMousesControlsReachItsProfileTheMouseAndTheDesktop) {
    SelectRow(kRowListedMouse);
    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    const int element = ElementOf(kRowListedMouse);
    const std::size_t base = mouse->IsOnboardProfileMode() ? 128 : 0;  // the shown game mode's record
    static_cast<CSliderUI*>(Sub(mouse, "pointer_speed_slider"))->SetMinValue(0);

    struct Case {
        const char* control;
        const char* type;
        int value;              // slider value, option state, or the typed DPI
        const char* section;    // profile key checked
        const char* key;
        int stored;
        int memoryOffset;       // in the record, -1 none
        int memoryValue;
    };
    const Case cases[] = {
        {"polling_rate_option_3", "selectchanged", 1, "ReportStages", "StageActive", 3, MouseByte::kReportRate, 3},
        {"DPI_slider_2", "valuechanged", 9, "DPIStages", nullptr, 9, 14 + 18 + 2, 9},
        {"DPI_edit_1", "killfocus", 1000, "DPIStages", nullptr, 4, 14 + 9 + 2, 4},
        {"DPI_edit_3", "killfocus", 7299, "DPIStages", nullptr, 35, 14 + 27 + 2, 35},
        {"DPI_edit_4", "killfocus", 50, "DPIStages", nullptr, 0, 14 + 36 + 2, 0},
        {"pointer_speed_slider", "valuechanged", 0, "SystemStages", "MouseSpeed", 0, -1, 0},
        {"scroll_speed_slider", "valuechanged", 4, "SystemStages", "WheelScorlllinse", 4, -1, 0},
        {"double_click_slider", "valuechanged", 899, "SystemStages", "DoubleClickTime", 899, -1, 0},
        {"pointer_precision_check", "selectchanged", 0, "SystemStages", "PointerPrecision", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        CControlUI* control = Sub(mouse, c.control);
        const std::string type = c.type;
        if (type == "selectchanged") Choose(control, c.value != 0);
        else if (type == "valuechanged") Slide(control, c.value);
        else Type(Sub(mouse, c.control), std::to_string(c.value).c_str());
        const Json::Value saved = Element("GameB", element)[c.section];
        if (c.key) {
            EXPECT_EQ(saved[c.key].asInt(), c.stored);
        } else {
            std::string prefix;
            int n = 0;
            SplitIndexedName(c.control, prefix, n);
            EXPECT_EQ(saved["StageDPIs"][n]["StageDPIX"].asInt(), c.stored);
            EXPECT_EQ(mouse->GetDpiStages()[static_cast<std::size_t>(n)].dpiX, c.stored);
        }
        if (c.memoryOffset >= 0) {
            EXPECT_EQ(Settings("mouse-1215")[base + static_cast<std::size_t>(c.memoryOffset)], c.memoryValue);
        }
    }
    // A number beyond int is held at the top, as any number beyond 7200.
    Type(Sub(mouse, "DPI_edit_0"), "99999999999");
    EXPECT_EQ(mouse->GetDpiStages()[0].dpiX, 35);
    EXPECT_EQ(Sub(mouse, "DPI_edit_3")->GetText().str(), "7200");
    EXPECT_EQ(Sub(mouse, "DPI_edit_4")->GetText().str(), "200");
    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.pointerSpeed, 1) << "a listed mouse's speed 0 gives the desktop 1";
    EXPECT_EQ(d.wheelLines, 5);
    EXPECT_EQ(d.doubleClickMs, 270);
    EXPECT_EQ(d.acceleration, 0);
    EXPECT_EQ(wnd->HostMouseSystem().MouseSpeed, 0);
    EXPECT_EQ(wnd->HostMouseSystem().WheelScorlllinse, 4);

    // Page scrolling, and the wheel slider that turns it off again.
    Choose(Sub(mouse, "scrolls_page_check"), true);
    EXPECT_EQ(Desktop().wheelLines, -1);
    EXPECT_EQ(Element("GameB", element)["SystemStages"]["ScorllPage"].asInt(), 1);
    Slide(Sub(mouse, "scroll_speed_slider"), 7);
    EXPECT_EQ(Desktop().wheelLines, 8);
    EXPECT_FALSE(static_cast<COptionUI*>(Sub(mouse, "scrolls_page_check"))->IsSelected());
    EXPECT_EQ(Element("GameB", element)["SystemStages"]["ScorllPage"].asInt(), 0);

    // Browsing a game mode that is not the active one keeps the desktop as it is.
    wnd->GameModes().activeIndex = 0;
    Slide(Sub(mouse, "double_click_slider"), 900);
    EXPECT_EQ(Desktop().doubleClickMs, 270);
    EXPECT_EQ(Element("GameB", element)["SystemStages"]["DoubleClickTime"].asInt(), 900);
}

// The listed mouse's double-click slider runs from 200 to 900: each of its values reaches the desktop, a
// time beyond the desktop's limit as the limit.
TEST_F(DevicePageNotifyTest, EveryValueOfTheListedMousesDoubleClickSliderReachesTheDesktop) {
    SelectRow(kRowListedMouse);
    auto* slider = static_cast<CSliderUI*>(Sub(Mouse(kRowListedMouse), "double_click_slider"));
    ASSERT_EQ(slider->GetMinValue(), 200);
    ASSERT_EQ(slider->GetMaxValue(), 900);
    // Its ends, both sides of where the time passes the limit, and steps across the rest.
    std::vector<int> values = {900, 899, 832, 831, 830, 829, 201, 200};
    for (int v = 850; v > 200; v -= 50) values.push_back(v);
    for (int v : values) {
        Slide(slider, v);
        EXPECT_EQ(Desktop().doubleClickMs, std::min((900 - v) * 70 + 200, desktop::kDoubleClickMaxMs)) << v;
    }
}

TEST_F(DevicePageNotifyTest, ListedMouseIndicesOutOfRangeAndDeselectedOptionsChangeNothing) {
    SelectRow(kRowListedMouse);
    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    const std::string profile = CJsonFile::ReadText(ProfilePath("GameB"));
    const auto memory = Settings("mouse-1215");
    const std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
    auto* page = static_cast<CContainerUI*>(Sub(mouse, "DPI_layout_0")->GetParent());
    auto add = [&](CControlUI* c, const char* name) {
        c->SetName(name);
        page->Add(c);
        return c;
    };
    Choose(add(new COptionUI(), "polling_rate_option_7"));
    Choose(add(new COptionUI(), "polling_rate_option_-1"));
    Slide(add(new CSliderUI(), "DPI_slider_5"), 3);
    Slide(add(new CSliderUI(), "DPI_slider_9"), 3, "movevaluechanged");
    Type(add(new CEditUI(), "DPI_edit_5"), "800");
    auto* views = static_cast<CTabLayoutUI*>(Sub(mouse, "mouse_device_seting_layout"));
    Choose(Sub(mouse, "mouse_device_seting_option_1"));
    ASSERT_EQ(views->GetCurSel(), 1);
    Choose(add(new COptionUI(), "mouse_device_seting_option_9"));
    EXPECT_EQ(views->GetCurSel(), 1);
    EXPECT_TRUE(static_cast<COptionUI*>(Sub(mouse, "mouse_device_seting_option_1"))->IsSelected());
    // The option the group just cleared: only the newly chosen one acts.
    Choose(Sub(mouse, "polling_rate_option_2"), false);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameB")) == profile) << "the profile changed";
    EXPECT_TRUE(Settings("mouse-1215") == memory) << "the mouse was written";
    EXPECT_TRUE(mouse->GetDpiStages() == stages) << "the stage list changed";
}

TEST_F(DevicePageNotifyTest, ADragOverAListedMousesDpiSliderWritesItOnceOnRelease) {
    SelectRow(kRowListedMouse);
    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    CControlUI* slider = Sub(mouse, "DPI_slider_0");
    const std::uint32_t writes = Reports("mouse-1215", 0x06);
    for (int code = 1; code <= 30; ++code) {
        Slide(slider, code, "movevaluechanged");
        EXPECT_EQ(Sub(mouse, "DPI_edit_0")->GetText().str(), std::to_string((code + 1) * 200));
    }
    EXPECT_EQ(Reports("mouse-1215", 0x06), writes);
    EXPECT_EQ(Element("GameB", ElementOf(kRowListedMouse))["DPIStages"]["StageDPIs"][0]["StageDPIX"],
              Element("GameA", ElementOf(kRowListedMouse))["DPIStages"]["StageDPIs"][0]["StageDPIX"]);
    Slide(slider, 30);
    EXPECT_GT(Reports("mouse-1215", 0x06), writes);
    const std::uint32_t afterRelease = Reports("mouse-1215", 0x06);
    Slide(Sub(mouse, "DPI_slider_1"), 12);
    EXPECT_EQ(Reports("mouse-1215", 0x06) - afterRelease, afterRelease - writes) << "one release is one write";
}

// The filter-driver mouse: DPI codes by its own step and range (this one: step 200 from 200 DPI, codes up
// to 20), its sensor and its movement scale.
TEST_F(DevicePageNotifyTest, TheSelectedFilterDriverMouseTakesCodesByItsStepAndRangeIntoItsSensor) {
    CKorvaneMouseDevice* mouse = Mouse(kRowFilterMouse);
    ASSERT_TRUE(mouse->IsFilterDriverMode());
    const FilterDpiRange range = FilterDpiRangeOf(mouse->GetDeviceInfo().data());
    ASSERT_EQ(range.step, 200);
    ASSERT_EQ(range.smallest, 200);
    ASSERT_EQ(range.highestCode, 20);
    SelectRow(kRowFilterMouse);
    auto reg = [&](int r) { return local.Drivers().Sensor().Register(static_cast<std::uint8_t>(r)); };
    const int active = mouse->Profile().GetActiveStage();
    const int other = (active + 1) % kDpiStageCount;

    struct Case {
        const char* text;
        int code;
    };
    for (const Case& c : {Case{"4000", 19}, {"9000", 20}, {"60", 0}, {"1000", 4}}) {
        SCOPED_TRACE(c.text);
        Type(Sub(mouse, "DPI_edit_" + std::to_string(other)), c.text);
        EXPECT_EQ(mouse->GetDpiStages()[static_cast<std::size_t>(other)].dpiX, c.code);
        EXPECT_EQ(reg(0x02 + other) & 0x0F, c.code & 0x0F);
    }
    EXPECT_EQ(Sub(mouse, "DPI_edit_" + std::to_string(other))->GetText().str(), "1000");
    EXPECT_EQ(Element("GameB", ElementOf(kRowFilterMouse))["DPIStages"]["StageDPIs"][other]["StageDPIX"].asInt(), 4);

    // Dragging leaves the movement scale alone; the release sets it. A slider beyond the mouse's highest
    // code is held to it.
    CControlUI* slider = Sub(mouse, "DPI_slider_" + std::to_string(active));
    static_cast<CSliderUI*>(slider)->SetMaxValue(80);
    mouse->Injector().WriteScale(0.5);
    for (int code = 1; code <= 60; ++code) Slide(slider, code, "movevaluechanged");
    EXPECT_DOUBLE_EQ(local.Drivers().Scale(), 0.5);
    EXPECT_EQ(Sub(mouse, "DPI_edit_" + std::to_string(active))->GetText().str(), std::to_string(60 * 200 + 200));
    Slide(slider, 60);
    EXPECT_DOUBLE_EQ(local.Drivers().Scale(), 1.0);
    EXPECT_EQ(mouse->GetDpiStages()[static_cast<std::size_t>(active)].dpiX, 20);
    EXPECT_EQ(static_cast<CSliderUI*>(slider)->GetValue(), 20);
    // A released slider reaches the sensor as the edit does.
    Slide(Sub(mouse, "DPI_slider_" + std::to_string(other)), 7);
    EXPECT_EQ(reg(0x02 + other) & 0x0F, 7);

    // Report rates go to the movement scale presets while the sensor follows the page.
    Choose(Sub(mouse, "polling_rate_option_2"));
    EXPECT_NEAR(local.Drivers().ScalePreset(), 0.25, 1e-9);
    mouse->SetSensorSync(0);
    Choose(Sub(mouse, "polling_rate_option_1"));
    EXPECT_NEAR(local.Drivers().ScalePreset(), 0.25, 1e-9);
    EXPECT_EQ(Element("GameB", ElementOf(kRowFilterMouse))["ReportStages"]["StageActive"].asInt(), 1);

    // Without sensor sync its pointer settings stay off the desktop, though the game mode is the active one.
    const int lines = Desktop().wheelLines;
    ASSERT_NE(lines, 7);
    Slide(Sub(mouse, "scroll_speed_slider"), 6);
    EXPECT_EQ(Desktop().wheelLines, lines);
    mouse->SetSensorSync(1);
    wnd->GameModes().activeIndex = 0;
    Slide(Sub(mouse, "scroll_speed_slider"), 6);
    EXPECT_EQ(Desktop().wheelLines, 7);
}

TEST_F(DevicePageNotifyTest, TheSelectedListedKeyboardsOptionsAndSliderReachItsProfileTheKeyboardAndTheDesktop) {
    CKorvaneKeyboardDevice* keyboard = Keyboard(kRowListedKeyboard);
    auto add = [&](CControlUI* c, const std::string& name) {
        c->SetName(name.c_str());
        keyboard->Add(c);
        return c;
    };
    SelectRow(kRowListedKeyboard);
    const int element = ElementOf(kRowListedKeyboard);
    const std::size_t record = keyboard->IsOnboardProfileMode() ? 25 : 0;

    struct Case {
        const char* control;
        int value;
        const char* key;
        int stored;
        int memoryOffset;  // in the record, -1 none
    };
    const Case cases[] = {
        {"winlockflag_option", 1, "WinFlag", 1, KeyboardByte::kWinFlag},
        {"wflag_option", 1, "WFlag", 1, KeyboardByte::kWFlag},
        {"6flag_option", 1, "Key6Flag", 1, KeyboardByte::kKey6Flag},
        {"polling_rate_option_2", 1, "PollingRate", 2, KeyboardByte::kPollingRate},
        {"wflag_option", 0, "WFlag", 0, KeyboardByte::kWFlag},
        {"repeat_delay_check_3", 1, "RepeatDelay", 3, -1},
        {"repeat_rate_slider", 17, "Repeat", 17, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const std::uint32_t writes = Reports("keyboard-1205", 0x06);
        if (std::string(c.control) == "repeat_rate_slider") Slide(Sub(keyboard, c.control), c.value);
        else Choose(Sub(keyboard, c.control), c.value != 0);
        EXPECT_EQ(Element("GameB", element)["SystemStages"][c.key].asInt(), c.stored);
        if (c.memoryOffset >= 0) {
            EXPECT_EQ(Settings("keyboard-1205")[record + static_cast<std::size_t>(c.memoryOffset)], c.stored);
        } else {
            EXPECT_EQ(Reports("keyboard-1205", 0x06), writes) << "a desktop setting is not the keyboard's";
        }
    }
    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.repeatDelay, 3);
    EXPECT_EQ(d.repeatRate, 17);

    // Out of range, or a listed mouse's controls while a keyboard is selected: nothing.
    const std::string profile = CJsonFile::ReadText(ProfilePath("GameB"));
    Choose(add(new COptionUI(), "polling_rate_option_4"));
    Choose(add(new COptionUI(), "repeat_delay_check_4"));
    Slide(Sub(Device(kRowListedMouse), "pointer_speed_slider"), 5);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameB")) == profile) << "the profile changed";
}

// Every listed keyboard's page from the skin carries the settings controls its control drives; the
// page shows its control's settings in the window's language, and one page's option groups leave the
// other pages alone.
TEST_F(DevicePageNotifyTest, EveryListedKeyboardsPageCarriesItsOwnSettingsControls) {
    struct Control {
        const char* name;
        const char* interface;
    };
    const Control controls[] = {
        {"text_test", DUI_CTR_LABEL},          {"repeat_rate_slider", DUI_CTR_SLIDER},
        {"repeat_delay_time_label1", DUI_CTR_LABEL}, {"repeat_input_richedit", DUI_CTR_RICHEDIT},
        {"reset_repeat_btn", DUI_CTR_BUTTON},  {"winlockflag_option", DUI_CTR_OPTION},
        {"wflag_option", DUI_CTR_OPTION},      {"6flag_option", DUI_CTR_OPTION},
        {"keyboard_device_key_layout", DUI_CTR_TABLAYOUT}, {"keyboard_device_key_light_0", "SelectPanel"},
        {"keyboard_device_key_light_1", "SelectPanel"},
    };
    std::vector<int> rows;
    for (int row = kFirstDeviceControlEntry; row < kDeviceOptionCount; ++row) {
        CKorvaneKeyboardDevice* keyboard = Keyboard(row);
        if (!keyboard) continue;
        rows.push_back(row);
        SCOPED_TRACE(row);
        for (const Control& c : controls) {
            CControlUI* found = Sub(keyboard, c.name);
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_NE(found->GetInterface(c.interface), nullptr) << c.name;
        }
        for (int n = 0; n < 4; ++n)
            for (const char* prefix : {"polling_rate_option_", "repeat_delay_check_"}) {
                CControlUI* option = Sub(keyboard, prefix + std::to_string(n));
                ASSERT_NE(option, nullptr) << prefix << n;
                EXPECT_NE(option->GetInterface(DUI_CTR_OPTION), nullptr) << prefix << n;
            }
        EXPECT_NE(keyboard->GetSelectPanel(), nullptr) << "the picture view binds";
        // Every key of the picture below the control's key and light counts is its key and its light.
        const DeviceXmlInfo& page = kDeviceXmlTable[static_cast<std::size_t>(keyboard->GetDeviceIndex())];
        auto* picture = static_cast<CContainerUI*>(Sub(keyboard, "keyboard_device_key_light_0"));
        EXPECT_GE(picture->GetCount(), 104);
        for (int i = 0; i < picture->GetCount(); ++i) {
            std::string prefix;
            int k = -1;
            ASSERT_TRUE(SplitIndexedName(picture->GetItemAt(i)->GetName().GetData(), prefix, k));
            ASSERT_EQ(prefix, "key_");
            if (k >= page.keyCount) continue;
            CDeviceKeyButtonUI* key = keyboard->GetKeyControl(k);
            ASSERT_NE(key, nullptr) << k;
            EXPECT_EQ(key->GetName().str(), "key_" + std::to_string(k));
            if (k < page.ledCount) {
                EXPECT_EQ(keyboard->GetLedControl(k), key) << k;
            }
        }
    }
    EXPECT_GE(rows.size(), 6u) << "the listed keyboards";

    auto translated = [&](const char* id) {
        CControlUI* probe = Find("str_test");
        probe->SetText(id);
        return probe->GetText().str();
    };
    auto selected = [&](CControlUI* owner, const std::string& name) {
        return static_cast<COptionUI*>(Sub(owner, name)->GetInterface(DUI_CTR_OPTION))->IsSelected();
    };
    CKorvaneKeyboardDevice* keyboard = Keyboard(kRowListedKeyboard);
    KeyboardSystemSettings s;
    s.repeat = 12;
    s.repeatDelay = 2;
    s.pollingRate = 3;
    s.winFlag = 1;
    s.key6Flag = 1;
    keyboard->SetSystemSettings(s);
    keyboard->RefreshSettingsPage();
    EXPECT_EQ(static_cast<CSliderUI*>(Sub(keyboard, "repeat_rate_slider"))->GetValue(), 12);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(selected(keyboard, "repeat_delay_check_" + std::to_string(n)), n == 2) << n;
        EXPECT_EQ(selected(keyboard, "polling_rate_option_" + std::to_string(n)), n == 3) << n;
    }
    EXPECT_TRUE(selected(keyboard, "winlockflag_option"));
    EXPECT_FALSE(selected(keyboard, "wflag_option"));
    EXPECT_TRUE(selected(keyboard, "6flag_option"));
    const std::string delayText = translated("Repeat_Delay_Time");
    ASSERT_NE(delayText, "Repeat_Delay_Time") << "the language files hold the page's texts";
    EXPECT_EQ(Sub(keyboard, "repeat_delay_time_label1")->GetText().str(), delayText + "750ms");
    auto* input = static_cast<CRichEditUI*>(Sub(keyboard, "repeat_input_richedit"));
    EXPECT_EQ(input->GetTipValue().str(), translated("Repeat_input_text"));
    for (const char* id : {"kb_repeat_rate_text", "kb_polling_rate_text", "kb_reset_repeat_text", "kb_winlock_text",
                           "kb_wflag_text", "kb_key6flag_text"})
        EXPECT_NE(translated(id), id);

    // The selected keyboard's options leave another keyboard's page as it was.
    const int other = rows.front() == kRowListedKeyboard ? rows.back() : rows.front();
    Keyboard(other)->SetPollingRateOption(1);
    Keyboard(other)->SetRepeatDelayOption(3);
    SelectRow(kRowListedKeyboard);
    Choose(Sub(keyboard, "polling_rate_option_0"));
    Choose(Sub(keyboard, "repeat_delay_check_1"));
    EXPECT_TRUE(selected(keyboard, "polling_rate_option_0"));
    EXPECT_FALSE(selected(keyboard, "polling_rate_option_3"));
    EXPECT_TRUE(selected(Keyboard(other), "polling_rate_option_1"));
    EXPECT_TRUE(selected(Keyboard(other), "repeat_delay_check_3"));

    // The reset button empties the selected keyboard's try-out field, and only a keyboard's.
    input->SetText("aaaa");
    Send("click", Sub(keyboard, "reset_repeat_btn"));
    EXPECT_EQ(input->GetText().str(), "");
    input->SetText("aaaa");
    SelectRow(kRowListedMouse);
    Send("click", Sub(keyboard, "reset_repeat_btn"));
    EXPECT_EQ(input->GetText().str(), "aaaa");
    SelectRow(kRowListedKeyboard);

    // With PYR_SNAPSHOT_DIR set, the page as shown at 96 DPI in English and in Simplified Chinese.
    if (const char* dir = std::getenv("PYR_SNAPSHOT_DIR")) {
        Pm()->SetDPI(96);
        for (int language : {1, 0}) {
            ASSERT_TRUE(wnd->ApplyLanguage(language));
            keyboard->RefreshSettingsPage();
            ::InvalidateRect(wnd->GetHWND(), nullptr, TRUE);
            QCoreApplication::processEvents();
            Pm()->Snapshot().save(QString(dir) + "/keyboard_page_" + (language ? "en" : "cn") + ".png");
        }
    }
}

TEST_F(DevicePageNotifyTest, TabsSwitchThePagesAndTheLightSwitchTogglesOncePerChange) {
    auto* pages = static_cast<CTabLayoutUI*>(Find("brenx_device_switch"));
    auto* power = static_cast<CTabLayoutUI*>(Find("brenx_device_power_switch"));
    for (int i = 0; i < 2; ++i) power->Add(new CControlUI());
    struct Case {
        const char* tab;
        bool powerShown;
        int powerPage, devicePage;
    };
    for (const Case& c : {Case{"mp_tab", true, 1, 2}, {"hd_tab", false, -1, 3}, {"kb_tab", false, -1, 1},
                          {"hub_tab", false, -1, 4}, {"ms_tab", true, 0, 0}}) {
        SCOPED_TRACE(c.tab);
        Find(c.tab)->SetEnabled(true);
        Choose(Find(c.tab));
        EXPECT_EQ(pages->GetCurSel(), c.devicePage);
        EXPECT_EQ(power->IsVisible(), c.powerShown);
        if (c.powerShown) {
            EXPECT_EQ(power->GetCurSel(), c.powerPage);
        }
    }

    // The game-mode bar's two tabs: the skin's when it has them.
    auto* root = static_cast<CContainerUI*>(Pm()->GetRoot());
    auto* bar = static_cast<CTabLayoutUI*>(Find("brenx_gm_page_bar_tab"));
    if (!bar) {
        bar = new CTabLayoutUI();
        bar->SetName("brenx_gm_page_bar_tab");
        root->Add(bar);
    }
    for (int i = bar->GetCount(); i < 2; ++i) bar->Add(new CControlUI());
    const auto option = [&](const char* name) {
        if (auto* there = static_cast<COptionUI*>(Find(name))) return there;
        auto* o = new COptionUI();
        o->SetName(name);
        root->Add(o);
        return o;
    };
    auto* hardware = option("Hardware_gm_tab_option");
    auto* software = option("Software_gm_tab_option");
    Choose(software);
    EXPECT_EQ(bar->GetCurSel(), 1);
    Choose(hardware, false);
    EXPECT_EQ(bar->GetCurSel(), 1) << "a tab that is cleared does nothing";
    Choose(hardware);
    EXPECT_EQ(bar->GetCurSel(), 0);

    // Software light control: on at start with the option clear. Each change switches it once.
    auto* light = new COptionUI();
    light->SetName("control_light_status");
    root->Add(light);
    ASSERT_EQ(wnd->HostLightControl(), 1);
    Choose(light, true);
    EXPECT_EQ(wnd->HostLightControl(), 0);
    EXPECT_TRUE(light->IsSelected());
    EXPECT_EQ(light->GetToolTip().str(), "no_control_light_text");
    EXPECT_EQ(Device(kRowListedMouse)->IsLightControl(), 0);
    Choose(light, false);
    EXPECT_EQ(wnd->HostLightControl(), 1);
    EXPECT_FALSE(light->IsSelected());
    EXPECT_EQ(light->GetToolTip().str(), "control_light_text");
    EXPECT_EQ(Device(kRowListedKeyboard)->IsLightControl(), 1);
}

TEST_F(DevicePageNotifyTest, ARowSelectedWhileTheCameraRecordsEndsTheRecordingFirst) {
    WebCamCaptureState& capture = WebCamCapture();
    capture.previewOpen = true;
    capture.recording = 1;
    ::SetTimer(wnd->GetHWND(), TIMER_RECORD_CLOCK, 1000);
    SelectRow(kRowListedMouse);
    EXPECT_FALSE(capture.previewOpen);
    EXPECT_EQ(capture.recording.load(), 0);
    EXPECT_EQ(capture.recordingEnded.load(), 1);
    auto* pages = static_cast<CTabLayoutUI*>(Find("brenx_device_switch"));
    EXPECT_EQ(pages->GetCurSel(), Row(kRowListedMouse)->GetBindTabIndex());

    // Notifications that have no action change nothing.
    const std::string profile = CJsonFile::ReadText(ProfilePath("GameB"));
    for (const char* type : {"itemselect", "colorchanged", "itemclick", "textchanged", "windowsize"})
        Send(type, Sub(Device(kRowListedMouse), "DPI_slider_0"));
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameB")) == profile);
}

TEST_F(DevicePageNotifyTest, TheRootsWindowSizeRefitsOnlyAfterADisplayChange) {
    CControlUI* root = Pm()->GetRoot();
    ASSERT_EQ(root->GetName().str(), "root");
    const int fits = wnd->FitCount();
    Send("windowsize", root);
    EXPECT_EQ(wnd->FitCount(), fits);
    ::SendMessage(wnd->GetHWND(), 0x007E, 32, 0);  // the display changed; it refits at once too
    const int afterChange = wnd->FitCount();
    Send("windowsize", root);
    EXPECT_EQ(wnd->FitCount(), afterChange + 1);
    Send("windowsize", root);
    EXPECT_EQ(wnd->FitCount(), afterChange + 1);
}

// The device settings window's default-light button, once the user agreed: the selected device control
// takes its factory element, which alone changes in the shown game's file, and goes to the device and the
// desktop.
TEST_F(DevicePageNotifyTest, RestoringTheSelectedDevicesDefaultsResetsOnlyItsElementAndWritesIt) {
    SelectRow(kRowListedKeyboard);
    const Json::ArrayIndex element = static_cast<Json::ArrayIndex>(ElementOf(kRowListedKeyboard));
    Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
    doc["Device"][element]["SystemStages"]["Repeat"] = 3;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), doc));
    Keyboard(kRowListedKeyboard)->LoadUserConfig();
    const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json")["Device"][element];
    ASSERT_NE(factory["SystemStages"]["Repeat"].asInt(), 3);

    const Json::Value before = CJsonFile::Load(ProfilePath("GameB"))["Device"];
    const std::uint32_t writes = Reports("keyboard-1205", 0x06);
    wnd->RestoreSelectedDeviceDefaults();
    Settle();
    const Json::Value after = CJsonFile::Load(ProfilePath("GameB"))["Device"];
    for (Json::ArrayIndex e = 0; e < after.size(); ++e)
        EXPECT_EQ(after[e].toStyledString(), (e == element ? factory : before[e]).toStyledString()) << "element " << e;
    EXPECT_GT(Reports("keyboard-1205", 0x06), writes);
    EXPECT_EQ(Desktop().repeatRate, factory["SystemStages"]["Repeat"].asInt());
}

// A game-mode change a device reports: in the hardware game-mode view every filter-driver mouse that has
// read its light settings takes the hardware game's profile with the stage it reported, and the pages are
// not reloaded; outside it the pages follow the game mode. The host mouse's read-back goes the same way.
TEST_F(DevicePageNotifyTest, TheHardwareViewRefreshesItsFilterDriverMiceInsteadOfReloadingThePages) {
    CKorvaneMouseDevice* filter = Mouse(kRowFilterMouse);
    HWND h = wnd->GetHWND();
    wnd->hardwareEditing = 1;
    wnd->hardwareProfileName = "GameA";
    wnd->GameModes().hardwareSelectedIndex = 99;  // no hardware game of the list: the name stays
    const std::string shown = wnd->currentProfileName.str();

    local.Drivers().Sensor().SetStatusRegister(4);
    EXPECT_EQ(filter->ReadLightSettings(), 1);  // the reported stage reaches the window
    EXPECT_EQ(std::string(filter->GetProfileName()), "GameA");
    EXPECT_EQ(filter->IsLightSettingsRead(), 0);
    EXPECT_EQ(Element("GameA", ElementOf(kRowFilterMouse))["DPIStages"]["StageActive"].asInt(), 4);
    EXPECT_EQ(filter->GetSensorSync(), 1);
    EXPECT_EQ(wnd->currentProfileName.str(), shown) << "no page reload";

    ASSERT_TRUE(local.Devices().Poke(ids_["host-mouse"], "settings", 0, {1}));
    filter->SetLightSettingsRead(1);
    ::SendMessage(h, UWM_MOUSE_PROFILE_CHANGED_MSG, 0, 0);
    Settle();
    EXPECT_EQ(filter->IsLightSettingsRead(), 0);
    EXPECT_EQ(wnd->MouseReadBackPending, 1) << "the read-back is saved only when the pages follow";
    EXPECT_EQ(wnd->currentProfileName.str(), shown);

    wnd->hardwareEditing = 0;
    filter->SetLightSettingsRead(1);
    ::SendMessage(h, UWM_MOUSE_PROFILE_CHANGED_MSG, 0, 0);
    Settle();
    EXPECT_EQ(wnd->MouseReadBackPending, 0);
    // Outside the view the report's handling takes the filter-driver mouse's stage into its hardware game.
    EXPECT_EQ(filter->IsLightSettingsRead(), 0);
    EXPECT_EQ(Element("GameA", ElementOf(kRowFilterMouse))["DPIStages"]["StageActive"].asInt(), 4);
}

// A filter-driver mouse that read its stage does not end a report's handling: the listed mouse and keyboard
// take what they read into the profile of the game they run, and the filter-driver mouse its stage into its
// hardware game's.
TEST_F(DevicePageNotifyTest, AFilterDriverMousesReadStageDoesNotEndAReportsHandling) {
    home.WriteFile(CMainWnd::GetUserDataFolder().str() + "brenx_gm.config",
                   R"({"GmHardwareSelectIndex": 1, "gamemodeinfo": [{"game_uuid": "GameA", "GamePosition": 1},)"
                   R"({"game_uuid": "GameB", "GamePosition": 1}]})");
    wnd->BuildGameModeBar();
    Settle();
    wnd->hardwareProfileName = "GameA";
    CKorvaneMouseDevice* filter = Mouse(kRowFilterMouse);
    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    CKorvaneKeyboardDevice* keyboard = Keyboard(kRowListedKeyboard);
    ASSERT_TRUE(mouse->IsOnboardProfileMode());
    ASSERT_TRUE(keyboard->IsOnboardProfileMode());
    local.Drivers().Sensor().SetStatusRegister(2);
    EXPECT_EQ(filter->ReadLightSettings(), 1);  // its report: bar game 0, a game the bar holds
    for (CKorvaneUSBDevice* d : {static_cast<CKorvaneUSBDevice*>(mouse), static_cast<CKorvaneUSBDevice*>(keyboard)}) {
        DeviceLightState light = d->GetLightState();
        light.red = 66;
        light.green = 67;
        d->SetLightState(light);
        d->SetLightSettingsRead(1);
    }
    filter->SetLightSettingsRead(1);

    ::SendMessage(wnd->GetHWND(), UWM_DEVICE_GAMEMODE_CHANGED_MSG, 1, 0);
    Settle();
    EXPECT_EQ(filter->IsLightSettingsRead(), 0);
    EXPECT_EQ(Element("GameA", ElementOf(kRowFilterMouse))["DPIStages"]["StageActive"].asInt(), 2);
    for (int row : {kRowListedMouse, kRowListedKeyboard}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Device(row)->IsLightSettingsRead(), 0);
        const Json::Value light = Element("GameB", ElementOf(row))["LightInfo"];
        EXPECT_EQ(light["Red"].asInt(), 66);
        EXPECT_EQ(light["Green"].asInt(), 67);
    }
}

// UWM_APPLY_GAMEMODE_TO_MICE_MSG: every listed mouse takes the profile of the shown game (the first bar
// game's while another game is shown, for a mouse without onboard slots); one that has read its light
// settings reloads it with the stage it reported and saves it.
TEST_F(DevicePageNotifyTest, ApplyingTheGameModeToTheMiceReloadsEachMouseThatReadItsSettings) {
    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    CKorvaneMouseDevice* filter = Mouse(kRowFilterMouse);
    ASSERT_TRUE(mouse->IsOnboardProfileMode());
    ASSERT_FALSE(filter->IsOnboardProfileMode());
    ASSERT_TRUE(local.Devices().Poke(ids_["mouse-1215"], "settings", 0, {1}));
    ASSERT_TRUE(local.Devices().Poke(ids_["mouse-1215"], "settings", 128 + 12, {3}));
    // The read's own report names no bar game here, so the read is still pending when the message comes.
    wnd->GameModes().barGameCount = 0;
    EXPECT_EQ(mouse->ReadLightSettings(), 1);
    // The report selected the game the mouse runs; the pages show GameB again.
    wnd->firstBarProfileName = "GameA";
    wnd->currentProfileName = "GameB";
    GameModeState& g = wnd->GameModes();
    g.barGameCount = 2;
    g.shownIndex = g.activeIndex = 1;
    filter->SetLightSettingsRead(0);
    const Json::Value filterBefore = Element("GameA", ElementOf(kRowFilterMouse));

    ::SendMessage(wnd->GetHWND(), UWM_APPLY_GAMEMODE_TO_MICE_MSG, 0, 0);
    EXPECT_EQ(std::string(mouse->GetProfileName()), "GameB");
    EXPECT_EQ(Element("GameB", ElementOf(kRowListedMouse))["DPIStages"]["StageActive"].asInt(), 3);
    EXPECT_EQ(mouse->IsLightSettingsRead(), 0);
    EXPECT_EQ(std::string(filter->GetProfileName()), "GameA");
    EXPECT_EQ(Element("GameA", ElementOf(kRowFilterMouse)), filterBefore) << "a mouse that read nothing is not saved";
}

// Selecting a listed device hands its page's keyboard or pointer settings to the desktop; a filter-driver
// mouse's stay with its sensor.
TEST_F(DevicePageNotifyTest, SelectingAListedDeviceHandsItsPagesSettingsToTheDesktop) {
    CKorvaneKeyboardDevice* keyboard = Keyboard(kRowListedKeyboard);
    keyboard->SetRepeatRate(7);
    keyboard->SetRepeatDelayOption(2);
    SelectRow(kRowListedKeyboard);
    EXPECT_EQ(Desktop().repeatRate, 7);
    EXPECT_EQ(Desktop().repeatDelay, 2);

    CKorvaneMouseDevice* mouse = Mouse(kRowListedMouse);
    mouse->SetPointerSpeed(5);
    mouse->SetPointerPrecision(0);
    mouse->SetScrollSettings(1, 4);
    auto* doubleClick = static_cast<CSliderUI*>(Sub(mouse, "double_click_slider"));
    doubleClick->SetMinValue(0);
    doubleClick->SetMaxValue(10);
    doubleClick->SetValue(3);
    SelectRow(kRowListedMouse);
    desktop::InputState d = Desktop();
    EXPECT_EQ(d.pointerSpeed, 12);
    EXPECT_EQ(d.acceleration, 0);
    EXPECT_EQ(d.wheelLines, -1) << "scrolling a page";
    EXPECT_EQ(d.doubleClickMs, 690);
    mouse->SetScrollSettings(0, 4);
    SelectRow(kRowListedKeyboard);
    SelectRow(kRowListedMouse);
    EXPECT_EQ(Desktop().wheelLines, 5);

    mouse->SetPointerSpeed(9);
    SelectRow(kRowFilterMouse);
    d = Desktop();
    EXPECT_EQ(d.pointerSpeed, 12) << "the filter-driver mouse changes nothing on the desktop";
    EXPECT_EQ(d.wheelLines, 5);
    EXPECT_EQ(d.doubleClickMs, 690);
}

}  // namespace
