// The settings window as the user meets it: Dravik's main window on a device host with the default
// devices finds newer firmware on cloudhost and opens the window, whose rows then download, check and
// install the signed stand-in updater. The window is modal, so the steps run inside its loop.
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_values.h"
#include "cloud/tests/set_wnd_support.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/single_instance.h"
#include "platform/win/time.h"

namespace {

using namespace setwndtest;

class SettingsFromMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        setenv("PYR_DEVICE_HOST", local.SocketPath().c_str(), 1);
        setenv("PYR_STANDIN_RECORD", (home.Path() + "/started.txt").c_str(), 1);
        backend = hid::MakeHostBackend(local.SocketPath());
        hid::SetBackendForTesting(backend.get());
    }
    void TearDown() override {
        ListenForOutsideMessages(nullptr);
        unsetenv("PYR_STANDIN_RECORD");
        apptest::CloseMainWindow(wnd);
    }
    std::string Text(WindowImplBase& w, const char* name) {
        CControlUI* c = w.GetPaintManager()->FindControl(name);
        return c ? std::string(c->GetText().GetData()) : "<none>";
    }

    apptest::TempHome home;
    SignedCloud cloud{home.Path() + "/cloud"};
    emu::DriverHost local;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
};

TEST_F(SettingsFromMainWindow, TheDefaultDevicesNewerFirmwareInstallsAndTheLanguageFollowsInBothWindows) {
    local.Devices().PlugDefaults();  // their firmware reports version 0x0100
    cloud.AddPackage("Thalric_K5_0102.bin", PYR_STANDIN_UPDATER, "BRENX_2_BX5160_THK05_1", "0102");
    // Nothing is offered until every default device has told its version: the offer opens the window, which
    // lists the devices known at that moment.
    cloud.Serve("");

    bool ran = false;
    int k5 = -1, downloadProgress = -1, installProgress = -1, rowsSeen = 0, otherOffers = 0;
    bool okShown = false, k5Checked = false, relabelled = false;
    int statusAfter = -1;
    std::string badgeAfter = "<not read>";
    // The offer opens the window modally: the steps run from a timer inside its loop.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        HWND h = wnd ? wnd->SettingsWindowHandle() : nullptr;
        if (!h || ran) return;
        ran = true;
        auto* set = static_cast<CSetWnd*>(CWindowWnd::FromHandle(h));
        if (!set || !apptest::PumpUntil([&] { return set->UpdateChecksDone() > 0; }, 20000)) {
            ::PostMessage(h, WM_CLOSE, 0, 0);
            return;
        }
        rowsSeen = set->RowCount();
        for (int i = 0; i < set->RowCount(); ++i) {
            CControlUI* name = set->Row(i)->FindSubControl("check_name_select");
            if (name && std::string(name->GetText().GetData()) == "K5") k5 = i;
            else otherOffers += State(*set, i) == 1;
        }
        okShown = Shown(*set, "update_fw_and_ap");
        if (k5 >= 0) {
            k5Checked = set->Row(k5)->IsChecked();
            Click(*set, "update_fw_and_ap");
            Click(*set, "update_OK_btn");
            apptest::PumpUntil([&] {
                const int s = State(*set, k5);
                if (s == 4) downloadProgress = std::max(downloadProgress, set->Row(k5)->GetProgress());
                if (s == 6) installProgress = std::max(installProgress, set->Row(k5)->GetProgress());
                return s == 7 || s == 8;
            }, 30000);
        }
        statusAfter = set->UpdateStatus();
        QCoreApplication::processEvents();
        CControlUI* badge = wnd->GetPaintManager()->FindControl("setbtn");
        badgeAfter = badge ? std::string(badge->GetForeImage()) : "<no setbtn>";

        // Simplified Chinese from the combo: both windows show its texts.
        auto* combo = static_cast<CComboUI*>(set->GetPaintManager()->FindControl("Language_combox_info"));
        if (combo) combo->SelectItem(0);
        relabelled = wnd->GetLanguageIndex() == 0 && Text(*set, "set_title") == "设置" &&
                     Text(*wnd, "app_subtitle_label") == "游戏外设控制中心";
        ::PostMessage(h, WM_CLOSE, 0, 0);
    });
    watch.start();

    wnd = new CMainWnd();
    ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight),
              nullptr);
    ListenForOutsideMessages(wnd->GetHWND());
    ASSERT_TRUE(apptest::PumpUntil([&] {
        wnd->BuildFirmwareList();
        return wnd->ConnectedFirmwareRows().size() >= 3;
    }, 30000));
    std::ofstream(cloud.Folder() + "/updates.json")
        << "{" << SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "Thalric_K5_0102.bin", "0102") << ","
        << SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "Lurrow_M3_0100.bin", "0100") << ","
        << SignedCloud::Entry("BRENX_0_ALL_BXGEAR_1", 1, "Dravik_setup.bin", "100") << "}";
    SetEvent(NewDeviceEvent);  // as a device's arrival does: the check runs again
    ASSERT_TRUE(apptest::PumpUntil([&] { return ran && !wnd->SettingsWindowHandle(); }, 60000));
    watch.stop();

    EXPECT_GE(rowsSeen, 3) << "the application and the default devices";
    ASSERT_GE(k5, 0);
    EXPECT_TRUE(k5Checked);
    EXPECT_TRUE(okShown);
    EXPECT_EQ(otherOffers, 0);
    // A download over loopback can start and end within one pump of the test: its progress is checked only
    // when the row was seen downloading; the install that follows shows the package arrived.
    if (downloadProgress >= 0) {
        EXPECT_LE(downloadProgress, 100);
    }
    EXPECT_GT(installProgress, 0);
    EXPECT_EQ(statusAfter, 4);
    EXPECT_EQ(badgeAfter, "") << "everything is up to date now";
    EXPECT_TRUE(relabelled);
    EXPECT_EQ(ReadFile(home.Path() + "/started.txt").rfind("updater ", 0), 0u);
}

// The clock's date and time only: ticks and sleeps stay the machine's.
class FixedLocalTime : public IClock {
public:
    DWORD TickCount() override { return SystemClock().TickCount(); }
    void LocalTime(SYSTEMTIME* out) override { *out = now; }
    void Sleep(DWORD ms) override { SystemClock().Sleep(ms); }
    SYSTEMTIME now{2026, 5, 2, 5, 10, 30, 0, 0};
};

// The settings window opened a few minutes after the start's check (no check is due) asks the server all
// the same while the badge of the start's offer is on: the offered update is shown, not "up to date".
// Every row is named by its product.
TEST_F(SettingsFromMainWindow, AnOfferOnTheBadgeIsAskedAgainWhenNoCheckIsDue) {
    FixedLocalTime clock;
    SetClockForTesting(&clock);
    local.Devices().PlugDefaults();
    cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "Thalric_K5_0102.bin", "0102"));
    int offersSeen = 0;
    std::vector<std::string> names;
    int k5State = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        HWND h = wnd ? wnd->SettingsWindowHandle() : nullptr;
        if (!h) return;
        auto* set = static_cast<CSetWnd*>(CWindowWnd::FromHandle(h));
        if (!set || !apptest::PumpUntil([&] { return set->UpdateChecksDone() > 0; }, 20000)) return;
        if (++offersSeen == 2) {
            for (int i = 0; i < set->RowCount(); ++i) {
                const std::string name = set->Row(i)->FindSubControl("check_name_select")->GetText().GetData();
                names.push_back(name);
                if (name == "K5") k5State = State(*set, i);
            }
        }
        ::PostMessage(h, WM_CLOSE, 0, 0);
    });
    watch.start();
    wnd = new CMainWnd();
    ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth,
                          CMainWnd::kHeight),
              nullptr);
    // The start's offer opens the window (closed above) and leaves the badge on.
    ASSERT_TRUE(apptest::PumpUntil([&] { return offersSeen == 1 && !wnd->SettingsWindowHandle(); }, 30000));
    CControlUI* badge = wnd->GetPaintManager()->FindControl("setbtn");
    ASSERT_NE(std::string(badge->GetForeImage()), "");
    clock.now.wMinute = 40;  // ten minutes on: no check is due
    ASSERT_TRUE(apptest::PumpUntil([&] { return wnd->KeyboardChannel().IsOpen(); }, 20000));
    wnd->ShowSettingsWindow(0);
    watch.stop();
    SetClockForTesting(nullptr);
    EXPECT_EQ(wnd->OnlineCheckDue(), 0);
    ASSERT_EQ(offersSeen, 2);
    EXPECT_EQ(k5State, 1) << "the offer is shown again";
    for (const std::string& name : names) EXPECT_NE(name, "test");
    EXPECT_NE(std::find(names.begin(), names.end(), "K1"), names.end()) << "the host keyboard, by its name";
}

}  // namespace
