/*
 * Tests a device row by firing its timers by hand on a headless page and reading back which timers
 * it armed next and for how long. A scripted device stands behind the row in most tests; it and
 * the recording main window write into one journal, so the order of messages and device operations
 * can be compared as a list. Work given to the device's queue comes back while the test thread
 * pumps events, which is why a fired timer is often followed by a wait for an idle queue. Opening
 * the channel here just sets its flags, so no device has to answer. The last test puts a full
 * device control in the page instead and watches which rectangles a poll invalidates.
 */
#include "devices/device_option.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device_io/main_messages.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/win/time.h"

namespace {

using devtest::Page;
using Row = CDeviceOptionUI;

// Records what the main window is told.
struct MainWindow : IWindowProc {
    // Borrowed from the scripted device, so messages and device operations share one order. It
    // must be set before the first message, since the window procedure uses it without a check.
    std::vector<std::string>* journal = nullptr;
    HWND hwnd = CreateWindowHandle(this);
    ~MainWindow() override { DestroyWindowHandle(hwnd); }
    LRESULT WindowProc(HWND, UINT msg, WPARAM w, LPARAM l) override {
        // The first number is the device index and the second is 1 to show the entry or 0 to hide
        // it: "entry 9 0" hides device 9.
        if (msg == UWM_DEVICE_ENTRY_SHOW_MSG) journal->push_back("entry " + std::to_string(w) + " " + std::to_string(l));
        return 0;
    }
};

// A device control that records the operations the row calls, those that reach the device as they come
// back from its queue.
class ScriptedDevice : public CKorvaneUSBDevice {
public:
    std::vector<std::string> journal;
    // Atomic because the link step reads it in its transfer half, on the queue's worker, while the
    // test changes it from its own thread.
    std::atomic<int> linkReady{1};
    void OnDeviceOpened() override { journal.push_back("opened"); }
    int ReadLightSettings() override {
        journal.push_back("light");
        return 1;
    }
    // The journal entry is made in the apply half, which runs back on the queue's thread, so the
    // journal needs no lock.
    DeviceStep LightReadStep() override { return {[] { return 1; }, [this] { journal.push_back("light"); }}; }
    DeviceStep StatusReadStep() override { return {[] { return 1; }, [this] { journal.push_back("status"); }}; }
    // Has no apply half and leaves no entry: the journal shows what the row made of the link
    // state, not how often it asked.
    DeviceStep LinkStep() override { return {[this] { return linkReady.load(); }, {}}; }
    void RenderLightFrame() override { journal.push_back("frame"); }
    int Count(const std::string& what) const {
        int n = 0;
        for (const auto& e : journal) n += e == what;
        return n;
    }
};

// "row" has the children the control looks for, "bare" has none of them, and "tabs" is the target
// for the tab binding.
const char* kRowXml = R"(<Window size="300,100"><VerticalLayout>
  <DeviceOption name="row" height="40">
    <Option name="device_select" width="40"/>
    <Option name="synchro_device_select" width="20"/>
    <Label name="device_select_name"/>
  </DeviceOption>
  <DeviceOption name="bare" height="20"/>
  <TabLayout name="tabs"/>
</VerticalLayout></Window>)";

// Binds one row of the page to one scripted device with index 9. The channel stays closed until a
// test calls Open.
class RowTest : public ::testing::Test {
protected:
    // The page takes its resources from the folder, so the folder has to be declared, and thereby
    // constructed, before it.
    RowTest() : page(skin.path, kRowXml, 300, 100) {
        row = page.Find<Row>("row");
        device = new ScriptedDevice;
        main.journal = &device->journal;
        device->SetMainWindow(main.hwnd);
        device->SetDeviceIndex(9);
        row->SetDevice(device);
    }
    // The device goes while the page and its row still exist, so each test that keeps its device
    // also ends with an unbinding from the device's side.
    ~RowTest() override { delete device; }
    void Open(bool wireless = false) {
        device->CommandChannel().open = 1;
        device->CommandChannel().wireless = wireless ? 1 : 0;
    }
    // Gives the period the timer was armed with, or 0 when it is not armed, so a single comparison
    // covers both questions.
    UINT Armed(UINT id) { return page.Elapse(row, id); }
    // Fires a timer of the row and lets what it asked of the device come back.
    void FireAndSettle(UINT id) {
        page.Fire(row, id);
        // An idle queue means that the completions have run too, so timers and journal entries
        // they cause can be checked right after this.
        ASSERT_TRUE(devtest::PumpUntil([&] { return device->Queue().Idle(); }));
    }
    // The polls keep to multiples of their period: at a tick that is a multiple of every period, each
    // is armed for a whole period.
    struct PollClock {
        // 3000 is 60 times 50, 10 times 300, 6 times 500 and 3 times 1000, so a poll or watch
        // armed at this tick gets its full period.
        ManualClock clock{3000};
        PollClock() { SetClockForTesting(&clock); }
        // The clock is a member of this object, so the global pointer to it has to be cleared
        // before it goes.
        ~PollClock() { SetClockForTesting(nullptr); }
    };

    devtest::TempFolder skin;
    Page page;
    MainWindow main;
    Row* row = nullptr;
    ScriptedDevice* device = nullptr;
};

TEST_F(RowTest, FreshRowAndItsRecords) {
    Row fresh;
    EXPECT_STREQ(fresh.GetClass(), "DeviceOption");
    EXPECT_STREQ(fresh.GetNormalImage(), "common/device_ico/unknow_device_normal.png");
    EXPECT_STREQ(fresh.GetSelectedImage(), "common/device_ico/unknow_device_selected.png");
    EXPECT_STREQ(fresh.GetSynchroNormalImage(), "common/device_ico/unknow_device_synchro_normal.png");
    EXPECT_TRUE(fresh.IsShown());
    EXPECT_EQ(fresh.GetRowIndex(), -1);
    // Without a text the whole call is ignored: the index stays at -1 although 4 was given.
    fresh.SetRowInfo(nullptr, 4);
    EXPECT_STREQ(fresh.GetRowText(), "");
    EXPECT_EQ(fresh.GetRowIndex(), -1);
    // Text and index are taken separately: a negative index still lets the text through.
    fresh.SetRowInfo("power_row", -1);
    EXPECT_STREQ(fresh.GetRowText(), "power_row");
    EXPECT_EQ(fresh.GetRowIndex(), -1);
    fresh.SetRowInfo("power_row", 2);
    EXPECT_EQ(fresh.GetRowIndex(), 2);
    EXPECT_EQ(device->GetOwnerOption(), row);

    // A row without its children does nothing with them.
    auto* bare = page.Find<Row>("bare");
    EXPECT_EQ(bare->GetBindTabIndex(), -1);
    EXPECT_EQ(bare->GetBindTabName(), nullptr);
    EXPECT_FALSE(bare->IsSelected());
    EXPECT_FALSE(bare->IsSynchroSelected());
    // These setters look for child controls that "bare" lacks; the test is that they return
    // without using a null child.
    bare->SetDeviceKind(1, 0);
    bare->SetSynchroSelected(true);
    bare->SetDisplayName("x");
    bare->SetVisible(false);
    EXPECT_FALSE(bare->IsShown());
    bare->SetContainerVisible(true);
    EXPECT_FALSE(bare->IsShown()) << "the container's visibility is not the row's own";
}

TEST_F(RowTest, IconsByKindAndTheSyncPair) {
    auto* option = page.Find<COptionUI>("device_select");
    // Kind and flag are stored even when the pair has no pictures, and the option's images stay
    // empty.
    row->SetDeviceKind(3, 2);
    EXPECT_EQ(row->GetDeviceKind(), 3);
    EXPECT_EQ(row->GetDeviceFlag(), 2);
    EXPECT_STREQ(option->GetNormalImage(), "") << "no images for that flag";
    row->SetDeviceKind(3, 1);
    EXPECT_STREQ(option->GetNormalImage(), "common/device_ico/soft_mp_device_normal.png");
    EXPECT_STREQ(option->GetDisabledImage(), "common/device_ico/soft_mp_device_normal.png");
    EXPECT_STREQ(option->GetToolTip(), "soft_mp_device_name_text");
    // A kind outside the known ones falls back to the unknown pictures, while flag 2 above gave
    // none at all.
    row->SetDeviceKind(9, 0);
    EXPECT_STREQ(option->GetSelectedImage(), "common/device_ico/unknow_device_selected.png");
    row->SetDeviceKind(1, 0);
    EXPECT_STREQ(option->GetSelectedImage(), "common/device_ico/kb_device_selected.png");

    // The synchro pictures need the mark to be both selected and visible. Clearing the selection
    // alone brings the plain pair back at once.
    row->SetSynchroSelected(true);
    row->SetSynchroVisible(true);
    EXPECT_STREQ(option->GetNormalImage(), "common/device_ico/kb_device_synchro_normal.png");
    EXPECT_STREQ(option->GetSelectedImage(), "common/device_ico/kb_device_synchro_selected.png");
    row->SetSynchroSelected(false);
    EXPECT_STREQ(option->GetNormalImage(), "common/device_ico/kb_device_normal.png");

    row->BindTab("tabs", 3);
    EXPECT_EQ(row->GetBindTabIndex(), 3);
    EXPECT_STREQ(row->GetBindTabName(), "tabs");
    row->SetDisplayName("BRENX Thalric K5");
    EXPECT_STREQ(page.Find("device_select_name")->GetText(), "BRENX Thalric K5");
    row->SetSelected(true);
    EXPECT_TRUE(row->IsSelected());
    row->Activate();
    // Activating queues its notification, so it has to be flushed before counting. The count of 1
    // covers SetSelected and Activate together.
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("selectchanged:row"), 1);
}

TEST_F(RowTest, WiredDeviceOpensOncePollsAndStopsWithTheChannel) {
    PollClock pollClock;
    Open();
    row->StartOpenTimer();
    EXPECT_EQ(Armed(Row::kTimerOpen), 100u);
    // For a wired device this single tick opens it, ends the open timer and starts the poll.
    FireAndSettle(Row::kTimerOpen);
    EXPECT_EQ(device->Count("opened"), 1);
    EXPECT_EQ(Armed(Row::kTimerPoll), 5u);
    EXPECT_EQ(Armed(Row::kTimerOpen), 0u) << "opened once";
    EXPECT_EQ(Armed(Row::kTimerLinkWatch), 0u) << "a wired device has no link watch";
    // Status and filter reads need a power indicator or the filter driver mode, and this test sets
    // neither.
    EXPECT_EQ(Armed(Row::kTimerStatus), 0u);
    EXPECT_EQ(Armed(Row::kTimerFilterRead), 0u);
    page.Fire(row, Row::kTimerPoll);
    EXPECT_EQ(device->Count("frame"), 1);
    // The first poll comes 5 ms after the open; from then on the period follows the kind of
    // device, 50 ms for this one.
    EXPECT_EQ(Armed(Row::kTimerPoll), 50u);
    device->SetDeviceKind(4, 0);
    page.Fire(row, Row::kTimerPoll);
    EXPECT_EQ(Armed(Row::kTimerPoll), 300u) << "a camera or headset";
    // A late poll does not push the next one back: it is armed for what is left of its period.
    device->SetDeviceKind(1, 0);
    // The tick is now 3057 and the next multiple of 50 is 3100, so the poll has 43 ms left instead
    // of a fresh 50.
    pollClock.clock.Advance(57);
    page.Fire(row, Row::kTimerPoll);
    EXPECT_EQ(Armed(Row::kTimerPoll), 43u);
    // Starting the watch is allowed on an open channel of any sort; it is the watch's own tick
    // that finds the device wired and stops.
    row->StartLinkTimer(1000);
    page.Fire(row, Row::kTimerLinkWatch);
    EXPECT_EQ(Armed(Row::kTimerLinkWatch), 0u) << "the link watch of a wired device ends";
    // A poll that is already armed still fires after the channel closes, but it does not arm the
    // next one.
    device->CommandChannel().open = 0;
    page.Fire(row, Row::kTimerPoll);
    EXPECT_EQ(Armed(Row::kTimerPoll), 0u);
    row->StartLinkTimer(1000);
    EXPECT_EQ(Armed(Row::kTimerLinkWatch), 0u) << "only while the channel is open";
}

TEST_F(RowTest, StatusAndFilterReadsFollowTheChannel) {
    CMpDevicePowerUI* power = nullptr;
    Page powerPage(skin.path,
                   "<Window size=\"100,40\"><MpDevicePower name=\"power\"><VerticalLayout name=\"device_power_Layout\">"
                   "<Label name=\"device_power_value\"/><Control name=\"device_wuxian_logo\"/>"
                   "<Progress name=\"device_Power_progress\"/><Control name=\"device_power_status\"/>"
                   "<Control name=\"device_phone_type\"/></VerticalLayout></MpDevicePower></Window>",
                   100, 40);
    power = powerPage.Find<CMpDevicePowerUI>("power");
    // The first byte is the charge in percent; the others stay zero.
    BYTE reading[6] = {50};
    // Gives the control a reading from before the open. The 90 shown later proves that opening
    // made it forget this 50 rather than hold the new value back.
    power->ShowPowerStatus(reading, 6, 0);
    device->SetPowerIndicator(1);
    device->SetPowerControl(power);
    device->SetFilterDriverMode(1);
    Open();
    row->StartOpenTimer();
    FireAndSettle(Row::kTimerOpen);
    // Both reads start 500 ms after the open and then settle to their own periods, 1000 ms for the
    // status and 180 ms for the filter.
    EXPECT_EQ(Armed(Row::kTimerStatus), 500u);
    EXPECT_EQ(Armed(Row::kTimerFilterRead), 500u);
    // The first reading after the open is shown as it is.
    reading[0] = 90;
    power->ShowPowerStatus(reading, 6, 0);
    EXPECT_STREQ(powerPage.Find("device_power_value")->GetText(), "90%");

    FireAndSettle(Row::kTimerStatus);
    EXPECT_EQ(device->Count("status"), 1);
    EXPECT_EQ(Armed(Row::kTimerStatus), 1000u);
    FireAndSettle(Row::kTimerFilterRead);  // the read goes through the device's queue
    EXPECT_EQ(device->Count("light"), 1);
    EXPECT_EQ(Armed(Row::kTimerFilterRead), 180u);
    // Once the channel is closed neither is armed again.
    device->CommandChannel().open = 0;
    // The tick that was armed before the close still does its read, hence the count of 2, but arms
    // no further one.
    FireAndSettle(Row::kTimerStatus);
    page.Fire(row, Row::kTimerFilterRead);
    EXPECT_EQ(device->Count("status"), 2);
    EXPECT_EQ(Armed(Row::kTimerStatus), 0u);
    EXPECT_EQ(Armed(Row::kTimerFilterRead), 0u);
    // The power control belongs to the local page, which goes before the fixture deletes the
    // device, so the device has to let go of it here.
    device->SetPowerControl(nullptr);
}

TEST_F(RowTest, ReceiverWaitsHiddenForItsMouse) {
    PollClock pollClock;
    Open(true);
    device->SetPowerIndicator(1);
    // The receiver itself is open, but the mouse behind it does not answer yet.
    device->linkReady = 0;
    row->StartOpenTimer();
    FireAndSettle(Row::kTimerOpen);
    EXPECT_FALSE(row->IsShown());
    // The open timer is kept and slowed from 100 to 2000 ms, so the row goes on asking for the
    // mouse without being started again.
    EXPECT_EQ(Armed(Row::kTimerOpen), 2000u);
    FireAndSettle(Row::kTimerOpen);
    EXPECT_EQ(device->journal, (std::vector<std::string>{"entry 9 0"})) << "hidden once, nothing read";
    device->linkReady = 1;
    FireAndSettle(Row::kTimerOpen);
    // The entry is shown before the device is opened, and the second failed try has added no
    // second hide message.
    EXPECT_EQ(device->journal, (std::vector<std::string>{"entry 9 0", "entry 9 1", "opened"}));
    EXPECT_EQ(Armed(Row::kTimerLinkWatch), 1000u);
    EXPECT_EQ(Armed(Row::kTimerPoll), 5u);
    page.Fire(row, Row::kTimerPoll);
    EXPECT_EQ(Armed(Row::kTimerPoll), 500u) << "wireless";

    // The link watch: the main window shows and hides the entry.
    row->SetVisible(true);
    device->journal.clear();
    device->linkReady = 0;
    FireAndSettle(Row::kTimerLinkWatch);
    EXPECT_EQ(device->journal, (std::vector<std::string>{"entry 9 0"}));
    EXPECT_EQ(Armed(Row::kTimerLinkWatch), 1000u);
    row->SetVisible(false);
    device->linkReady = 1;
    FireAndSettle(Row::kTimerLinkWatch);
    // A link that comes back shows the entry first and then reads the status, without a second
    // "opened".
    EXPECT_EQ(device->journal, (std::vector<std::string>{"entry 9 0", "entry 9 1", "status"}));
}

TEST_F(RowTest, LightReadAskedForByAnInputThread) {
    Open();
    // The thread reaches the row through the device's owner pointer, so this works only while the
    // two are bound.
    std::thread input([&] { page.pm.SetTimer(device->GetOwnerOption(), Row::kTimerLightRead, 100); });
    input.join();
    // The request came from another thread, so this thread's events are run before the timer is
    // looked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(Armed(Row::kTimerLightRead), 100u);
    FireAndSettle(Row::kTimerLightRead);
    EXPECT_EQ(device->Count("light"), 1);
    EXPECT_EQ(Armed(Row::kTimerLightRead), 0u) << "once per event";
}

TEST_F(RowTest, ARowNeverTouchesADeviceThatIsGone) {
    PollClock pollClock;
    Open();
    row->StartOpenTimer();
    // A wired open is done inside the tick itself; the poll is armed without waiting for the
    // queue.
    page.Fire(row, Row::kTimerOpen);
    ASSERT_EQ(Armed(Row::kTimerPoll), 5u);
    // Keeps the window timer's id while it is armed, to replay a tick after the row has already
    // disarmed it.
    UINT_PTR stale = 0;
    page.pm.GetTimerInfo(row, Row::kTimerPoll, &stale, nullptr);
    delete device;
    // Cleared so that the fixture's destructor does not delete the device a second time.
    device = nullptr;
    EXPECT_EQ(row->GetDevice(), nullptr);
    EXPECT_EQ(Armed(Row::kTimerPoll), 0u);
    page.pm.FireControlTimer(stale);  // a tick already on its way
    row->StartOpenTimer();
    page.Fire(row, Row::kTimerOpen);  // no device: nothing happens

    // The other way round: a row that goes first unbinds its device.
    auto* other = new ScriptedDevice;
    {
        Row lone;
        lone.SetDevice(other);
        // Binding sets both pointers, so whichever side goes first has to clear the one held by
        // the other.
        EXPECT_EQ(other->GetOwnerOption(), &lone);
    }
    EXPECT_EQ(other->GetOwnerOption(), nullptr);
    delete other;
}

}  // namespace

namespace {

// The three buttons have different rectangles, so an invalidated rectangle names its button. The
// third has no light image, though it has an LED like the others.
const char* kPictureRowXml = R"(<Window size="300,100"><VerticalLayout>
  <DeviceOption name="row" height="40"><Option name="device_select" width="40" selected="true"/></DeviceOption>
  <KorvaneUSBDevice name="device"><SelectPanel name="panel">
    <DeviceKeyButton name="key_0" userdata="light_0" float="true" pos="0,0,20,20" lightimage="file='light.png'"/>
    <DeviceKeyButton name="key_1" userdata="light_1" float="true" pos="20,0,40,20" lightimage="file='light.png'"/>
    <DeviceKeyButton name="key_2" userdata="light_2" float="true" pos="40,0,60,20"/>
  </SelectPanel></KorvaneUSBDevice>
</VerticalLayout></Window>)";

// A row's poll paints again only the LED buttons whose drawn preview changed: a button without a light
// image draws none, and a poll that changed nothing paints nothing.
TEST(RowRepaint, OnlyTheButtonsWhoseDrawnPreviewChanged) {
    devtest::TempFolder skin;
    // Writes light.png before the page is built, since the first two buttons need that picture to
    // draw a preview.
    devtest::WriteSkinImages(skin.path);
    Page page(skin.path, kPictureRowXml, 300, 100);
    auto* row = page.Find<Row>("row");
    auto* device = page.Find<CKorvaneUSBDevice>("device");
    ASSERT_NE(device, nullptr);
    device->SetPageXmlName("device.xml");
    device->SetKeyCount(3);
    device->SetLedCount(3);
    device->BindKeyControls();
    row->SetDevice(device);
    row->SetRepaintOnPoll(1);
    device->CommandChannel().open = 1;  // the polls only look at the flag
    row->StartOpenTimer();
    page.Fire(row, Row::kTimerOpen);
    std::vector<std::string> painted;
    // Replaces the page's own counting handler after the open tick, so paints caused by building
    // and opening are not recorded.
    page.pm.SetInvalidateHandler([&](const RECT& rc) {
        if (IsRectEmpty(&rc)) return;  // a layout request, not a paint
        std::string what = "elsewhere";
        for (const char* name : {"key_0", "key_1", "key_2"})
            if (EqualRect(&rc, &page.Find(name)->GetPos())) what = name;
        painted.push_back(what);
    });
    struct Poll {
        int led;  // -1: nothing changes
        LedColor colour;
        int hover;
        std::vector<std::string> painted;
    };
    // The last two steps belong together: the change to LED 0 made while the window is not hovered
    // paints nothing, and the next poll with hover paints key_0 although no colour changed since.
    // The change to LED 2 reaches no button that draws it.
    const Poll polls[] = {
        {0, {200, 0, 0, 255}, 1, {"key_0", "key_1"}},  // each bound button's preview moved; key_2 draws none
        {-1, {}, 1, {}},
        {1, {0, 90, 0, 255}, 1, {"key_1"}},
        {2, {0, 0, 90, 255}, 1, {}},
        {0, {10, 10, 10, 255}, 0, {}},  // not shown on the window: it waits
        {-1, {}, 1, {"key_0"}},
    };
    int n = 0;
    for (const Poll& p : polls) {
        SCOPED_TRACE(n++);
        if (p.led >= 0) device->SetLedColor(p.led, p.colour);
        device->SetWindowHover(p.hover);
        // Cleared after the setters, so what they invalidate themselves does not count as painted
        // by the poll.
        painted.clear();
        page.Fire(row, Row::kTimerPoll);
        EXPECT_EQ(painted, p.painted);
    }
    device->CommandChannel().open = 0;
    // Done while the page and its device still exist, with the channel already marked as closed.
    device->FrameSender().Stop();
}

}  // namespace
