// The device list as a person meets it: every product the device host offers gets a row that is seen, the
// host devices alone list every one of them in the software view, and a click on a listed row selects it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "device_io/main_messages.h"
#include "app/tests/host_window_fixture.h"
#include "app/tests/window_support.h"
#include "device_io/device_tables.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "emulator/drivers/driver_host.h"
#include "emulator/products.h"

namespace {

using apptest::PumpUntil;

class DeviceRowsTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        SetMessageBoxHandlerForTesting([](const char*, const char*, UINT) { return IDOK; });
    }
    void TearDown() override {
        EndHost();
        SetMessageBoxHandlerForTesting(nullptr);
    }
    static constexpr apptest::HostWindowOptions kOptions{.webcamIdle = false};

    CContainerUI* List() const { return static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout")); }
    // A row a person sees: listed and with its container shown.
    bool Seen(int row) const { return Shown(row) && Row(row)->IsVisible(); }
    std::string SeenRows() const {
        std::string out;
        for (int i = 0; List() && i < List()->GetCount(); ++i)
            if (Seen(i)) out += std::to_string(i) + " ";
        return out.empty() ? "none" : out;
    }
    bool HardwareTabShown() const {
        CControlUI* tab = Pm()->FindControl("7604_gm_tab_option");
        return tab && tab->IsVisible();
    }
    int LibraryView() const {
        auto* tabs = static_cast<CTabLayoutUI*>(Pm()->FindControl("brenx_gm_page_bar_tab"));
        return tabs ? tabs->GetCurSel() : -1;
    }
    // The option row of a product the host offers: its command row's entry in the device list.
    static int OptionRowOf(const emu::ProductSpec& p) {
        const HidInterfaceInfo& row = kHidInterfaceTable[static_cast<std::size_t>(p.tableRow)];
        if (p.kind == kKindReceiver && row.paired) return FindOptionRowForInterface(kHidInterfaceTable[row.pairedRow]);
        return FindOptionRowForInterface(row);
    }
    // The tab of a bar the hardware view or the software view shows, chosen as a person does.
    void ChooseView(const char* option) {
        auto* o = static_cast<COptionUI*>(Pm()->FindControl(option));
        ASSERT_NE(o, nullptr) << option;
        if (!o->IsVisible() || !o->IsEnabled()) return;
        o->Selected(true, true);
        o->Activate();
    }

    void ClickNamed(const char* name) {
        CControlUI* c = Pm()->FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = c;
        Pm()->SendNotify(msg);
    }

    emu::DriverHost local;
};

// The host devices alone: each has its row in the software view, and no hardware bar is offered, as no
// filter-driver mouse is there.
TEST_F(DeviceRowsTest, TheHostDevicesAloneAreListedInTheSoftwareView) {
    struct Case {
        std::vector<const char*> products;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {{"host-keyboard", "host-mouse"}, {0, 1}},
        {{"host-mouse", "host-keyboard"}, {0, 1}},
        {{"host-keyboard", "host-mouse", "host-pad"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* p : c.products) what += std::string(p) + " ";
        SCOPED_TRACE(what);
        for (const char* p : c.products) local.Devices().Plug(p);
        ASSERT_TRUE(StartMainWindow());
        EXPECT_TRUE(PumpUntil([&] {
            for (int r : c.rows)
                if (!Seen(r)) return false;
            return true;
        })) << SeenRows();
        EXPECT_FALSE(HardwareTabShown());
        EXPECT_NE(LibraryView(), 2) << "not the hardware games";
        // Each listed row selects on a click, and the list keeps every row.
        for (int r : c.rows) {
            SCOPED_TRACE(r);
            CControlUI* select = Pm()->FindSubControlByName(Row(r), "device_select");
            ASSERT_NE(select, nullptr);
            EXPECT_TRUE(select->IsEnabled());
            Row(r)->SetSelected(true);
            wnd->OnDeviceSelected();
            EXPECT_TRUE(Row(r)->IsSelected());
            auto* pages = static_cast<CTabLayoutUI*>(Pm()->FindControl("brenx_device_switch"));
            EXPECT_EQ(pages->GetCurSel(), Row(r)->GetBindTabIndex());
            for (int other : c.rows) EXPECT_TRUE(Seen(other)) << other;
        }
        EndHost();
        for (const auto& d : local.Devices().List()) local.Devices().Unplug(d.id);
        wnd = nullptr;
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
    }
}

// Every product the device host offers, plugged alone, is seen in the list once the window has started. The
// host products share their numbers (VID and PID 0), so one alone takes the first host row of them.
TEST_F(DeviceRowsTest, EveryProductPluggedAloneIsSeen) {
    for (const emu::ProductSpec& p : emu::Products()) {
        const bool host = p.vid == 0 && p.pid == 0;
        const int row = OptionRowOf(p);
        if (row < 0 && !host) continue;
        SCOPED_TRACE(p.name);
        local.Devices().Plug(p.name);
        ASSERT_TRUE(StartMainWindow());
        EXPECT_TRUE(PumpUntil([&] {
            if (!host) return Seen(row);
            for (int r = 0; r < kFirstDeviceControlEntry; ++r)
                if (Seen(r)) return true;
            return false;
        })) << "seen: " << SeenRows();
        EndHost();
        for (const auto& d : local.Devices().List()) local.Devices().Unplug(d.id);
        wnd = nullptr;
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
    }
}

// The filter-driver mouse of the third model alone: the window opens on its hardware games with its row
// listed and selected, and the stage reports of its DPI button leave the row there.
TEST_F(DeviceRowsTest, AFilterDriverMouseAloneKeepsItsRowThroughItsStageReports) {
    constexpr int kRow = 13;  // mouse-1210
    local.Devices().Plug("mouse-1210");
    ASSERT_TRUE(StartMainWindow());
    ASSERT_TRUE(PumpUntil([&] { return Seen(kRow); })) << "seen: " << SeenRows();
    EXPECT_TRUE(HardwareTabShown());
    EXPECT_EQ(LibraryView(), 2) << "the hardware games";
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(Row(kRow)->GetDevice());
    ASSERT_NE(mouse, nullptr);
    for (std::uint8_t stage : {3, 1, 0}) {
        SCOPED_TRACE(static_cast<int>(stage));
        local.Drivers().Sensor().SetStatusRegister(stage);
        EXPECT_EQ(mouse->ReadLightSettings(), 1);
        apptest::PumpUntil([] { return false; }, 300);  // what the report posts is handled
        EXPECT_TRUE(Seen(kRow)) << "seen: " << SeenRows();
        EXPECT_TRUE(Row(kRow)->IsSelected());
    }
}

// Beside the default set, a plugged product is listed, and seen in the view that edits it: the software
// view for a device with game-mode slots, the hardware view for a filter-driver mouse.
TEST_F(DeviceRowsTest, EveryProductPluggedBesideTheDefaultSetIsSeen) {
    local.Devices().PlugDefaults();
    ASSERT_TRUE(StartMainWindow());
    std::vector<int> defaultRows;
    for (const auto& d : local.Devices().List())
        if (const emu::ProductSpec* p = emu::FindProduct(d.product)) defaultRows.push_back(OptionRowOf(*p));
    for (const emu::ProductSpec& p : emu::Products()) {
        const int row = OptionRowOf(p);
        // A product whose row a default device holds already (a second identical product) finds no free row.
        if (row < 0 || std::find(defaultRows.begin(), defaultRows.end(), row) != defaultRows.end()) continue;
        if (p.name.rfind("host-", 0) == 0) continue;  // the host products share the default set's host rows
        SCOPED_TRACE(p.name);
        const std::vector<int> ids = local.Devices().Plug(p.name);
        EXPECT_TRUE(PumpUntil([&] { return Shown(row); })) << "seen: " << SeenRows();
        if (UsesHardwareGameModes(row)) {
            // The hardware view: its tab, then a hardware game shown for editing.
            ChooseView("7604_gm_tab_option");
            ClickNamed("brenx_gm_7604_button_0");
        }
        EXPECT_TRUE(PumpUntil([&] { return Seen(row); })) << "seen: " << SeenRows();
        // A row that is seen takes a click.
        CControlUI* select = Pm()->FindSubControlByName(Row(row), "device_select");
        ASSERT_NE(select, nullptr);
        EXPECT_TRUE(select->IsEnabled()) << "hardware tab selected: " << static_cast<COptionUI*>(Pm()->FindControl("7604_gm_tab_option"))->IsSelected();
        if (UsesHardwareGameModes(row)) ClickNamed("gamemodebtn");
        ChooseView("Software_gm_tab_option");
        for (int id : ids) local.Devices().Unplug(id);
        EXPECT_TRUE(PumpUntil([&] { return !Shown(row); }));
    }
}

// The hardware tab names the filter-driver product it edits, in full, and follows the products plugged.
TEST_F(DeviceRowsTest, TheHardwareTabNamesTheFilterDriverProductInFull) {
    ASSERT_TRUE(StartMainWindow());
    auto* tab = static_cast<COptionUI*>(Pm()->FindControl("7604_gm_tab_option"));
    ASSERT_NE(tab, nullptr);
    struct Case {
        const char* product;
        const char* text;
    };
    const Case cases[] = {{"mouse-1204", "gm_1204library_text"}, {"mouse-1210", "gm_1210library_text"},
                          {"mouse-1193", "gm_7604library_text"}, {"mouse-1204", "gm_1204library_text"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const std::vector<int> ids = local.Devices().Plug(c.product);
        ASSERT_TRUE(PumpUntil([&] { return tab->IsVisible(); }));
        EXPECT_EQ(std::string(tab->GetText()), std::string(CResourceManager::GetInstance()->GetText(c.text)));
        ::InvalidateRect(wnd->GetHWND(), nullptr, TRUE);
        QCoreApplication::processEvents();
        const SIZE text = CRenderEngine::GetTextSize(nullptr, Pm(), tab->GetText(), tab->GetFont(), DT_SINGLELINE);
        EXPECT_LE(text.cx, tab->GetPos().right - tab->GetPos().left) << "the whole text fits";
        for (int id : ids) local.Devices().Unplug(id);
        ASSERT_TRUE(PumpUntil([&] { return !tab->IsVisible(); }));
    }
}

// After a list refresh the selected row is in view, wherever the list was scrolled.
TEST_F(DeviceRowsTest, TheSelectedRowIsInViewAfterARefresh) {
    local.Devices().PlugDefaults();
    for (const char* p : {"keyboard-1269", "mouse-1270", "keyboard-1268", "mouse-1275", "keyboard-1278", "mouse-1310"})
        local.Devices().Plug(p);
    ASSERT_TRUE(StartMainWindow());
    constexpr int kLast = 18;  // mouse-1310's row, at the list's end
    ASSERT_TRUE(PumpUntil([&] { return Seen(kLast) && Seen(9); })) << SeenRows();
    auto inView = [&](int row) {
        const RECT list = List()->GetPos(), at = Row(row)->GetPos();
        return at.top >= list.top && at.bottom <= list.bottom;
    };
    apptest::PumpUntil([] { return false; }, 300);  // laid out
    for (int row : {kLast, 0}) {
        SCOPED_TRACE(row);
        Row(row)->SetSelected(true);
        wnd->OnDeviceSelected();
        // Scrolled away from it, then a refresh (what a game-mode apply or a plug sends).
        List()->SetScrollPos(SIZE{0, row == 0 ? List()->GetScrollRange().cy : 0});
        ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, 1, 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(inView(row));
    }
}

// A hardware game shown for editing, then the software games chosen: the pages return to the active game
// and the filter-driver mouse's row is back where the software view shows it (at game 0).
TEST_F(DeviceRowsTest, LeavingAHardwareGamesEditingForTheSoftwareGamesRestoresTheSoftwareView) {
    constexpr int kFilterMouse = 6;  // mouse-1193
    local.Devices().PlugDefaults();
    ASSERT_TRUE(StartMainWindow());
    ASSERT_TRUE(PumpUntil([&] { return Shown(kFilterMouse) && Shown(9); })) << SeenRows();
    ASSERT_EQ(wnd->GameModes().activeIndex, 0);
    auto* bar = static_cast<CTabLayoutUI*>(Pm()->FindControl("brenx_bar"));
    ASSERT_NE(bar, nullptr);
    for (const char* back : {"Software_gm_tab_option", "gamemodebtn"}) {
        SCOPED_TRACE(back);
        ChooseView("7604_gm_tab_option");
        ClickNamed("brenx_gm_7604_button_0");
        ASSERT_EQ(bar->GetCurSel(), 1) << "the editing view";
        if (std::string(back) == "gamemodebtn") {
            ClickNamed(back);
            ChooseView("Software_gm_tab_option");
        } else {
            ChooseView(back);
        }
        EXPECT_EQ(bar->GetCurSel(), 0) << "the active game's view";
        EXPECT_TRUE(Seen(kFilterMouse)) << SeenRows();
        EXPECT_TRUE(Seen(9)) << SeenRows();
    }
}

}  // namespace
