// The device settings window opened by the main window for its host keyboard, on a device host with the
// default devices: it edits the shown game's profile while the main window keeps streaming the lights and
// saving what the devices report, and its system close leaves the program running.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;
using devsettest::Click;

constexpr int kShown = 2;
constexpr const char* kShownGame = "Default_Game3";
constexpr int kKey = 22;

class DeviceSetHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = ProvisionDefaultData();
        Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
        list["GmHardwareSelectIndex"] = kShown;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", list));
        for (const char* game : {"Default_Game1", "Default_Game2", "Default_Game4", "Default_Game5"})
            others[game] = CJsonFile::ReadText(folder + game + ".json");

        keyboard = PlugDefaultsFinding(local.Devices(), "host-keyboard");
        ASSERT_NE(keyboard, 0);
        ASSERT_TRUE(CreateMainWindow());
        InProgramLoop([&] {
            ASSERT_TRUE(AwaitStart([&] { return wnd->KeyboardChannel().IsOpen(); }));
            ASSERT_EQ(wnd->currentProfileName.str(), kShownGame);
            // The keyboard's light output runs once its channel is open.
            ASSERT_TRUE(PumpUntil([&] { return LightReports() > 20; }, 10000));
        });
    }
    void TearDown() override { EndHost(); }

    std::string ProfilePath() const { return folder + kShownGame + ".json"; }
    std::uint32_t LightReports() { return local.Devices().Snapshot(keyboard)->lightReports; }
    // Opens the window for key kKey of the host keyboard; act runs inside it once it is up.
    CMainWnd::DeviceSetOutcome OpenKeyboardKey(const std::function<void(CBrenxDeviceSetWnd&)>& act) {
        const std::vector<std::uint8_t> ones(126, 1);
        return WithOpenEditor(act, [&] { return wnd->OpenHostDeviceSetWindow(ones.data(), 126, kDeviceSetKeys, kKey, 1); });
    }

    emu::DriverHost local;
    std::string folder;
    std::map<std::string, std::string> others;
    int keyboard = 0;
};

TEST_F(DeviceSetHostTest, TheKeyIsSavedIntoTheShownGameBesideAReadBackSavedMeanwhile) {
    InProgramLoop([&] {
        const int readBacks = wnd->KeyboardProfileReadBacks();
        const auto outcome = OpenKeyboardKey([&](CBrenxDeviceSetWnd& w) {
            EXPECT_EQ(w.GetDeviceIndex(), 0);
            EXPECT_EQ(w.GetKeyFlagCount(), 126);
            EXPECT_EQ(w.IsWholeDevice(), 1);
            EXPECT_EQ(w.LoadedAssignment().type, 0x20);
            EXPECT_EQ(w.LoadedAssignment().data2, 0x1E) << "key 22 of the shown game holds 1";
            // The main window goes on streaming the keyboard's light while the window is open.
            const std::uint32_t before = LightReports();
            EXPECT_TRUE(PumpUntil([&] { return LightReports() >= before + 20; }, 5000));
            // The keyboard reports a changed profile: the main window reads it back and saves it.
            ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", 0, {kShown}));
            ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", kShown * 25 + KeyboardByte::kWinFlag, {1}));
            ASSERT_TRUE(local.Devices().SendInput(keyboard, 0x401));
            // The read-back goes through the keyboard's queue; the save follows its answer.
            EXPECT_TRUE(PumpUntil([&] { return wnd->KeyboardProfileReadBacks() > readBacks && wnd->KeyboardQueue().Idle(); },
                                  5000));
            EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][0]["SystemStages"]["WinFlag"].asInt(), 1);
            Click(w, "check_function_2");
            Click(w, "Okbtn");
        });
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.profilesChanged, 0);
        EXPECT_EQ(wnd->OpenEditorHandle(), nullptr);
        const Json::Value profile = CJsonFile::Load(ProfilePath());
        EXPECT_EQ(profile["Device"][0]["KeyList"][kKey]["Assignment"].asUInt(), 0x100400u);
        EXPECT_EQ(profile["Device"][0]["SystemStages"]["WinFlag"].asInt(), 1) << "the read-back stays";
        for (const auto& [game, text] : others) EXPECT_EQ(CJsonFile::ReadText(folder + game + ".json"), text) << game;
    });
}

TEST_F(DeviceSetHostTest, TheSystemCloseEndsTheWindowAndNotTheProgram) {
    InProgramLoop([&] {
        const std::string before = CJsonFile::ReadText(ProfilePath());
        const auto outcome = OpenKeyboardKey([&](CBrenxDeviceSetWnd& w) {
            Click(w, "check_function_2");
            w.GetWidget()->close();  // what Alt+F4 asks of the window
        });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(CJsonFile::ReadText(ProfilePath()), before);
        EXPECT_TRUE(::IsWindow(wnd->GetHWND()));
        // No quit is left pending for the program's loop: a modal loop runs until it is ended.
        CModalLoop loop;
        QTimer::singleShot(50, [&] { loop.End(7); });
        EXPECT_EQ(loop.Run(), 7);
        const std::uint32_t reports = LightReports();
        EXPECT_TRUE(PumpUntil([&] { return LightReports() >= reports + 10; }, 5000)) << "the main window runs on";
    });
}

// Closing the main window's popups (its close button, the tray's exit) closes the open window with 0.
TEST_F(DeviceSetHostTest, ClosingThePopupsClosesTheWindow) {
    InProgramLoop([&] {
        const auto outcome = OpenKeyboardKey([&](CBrenxDeviceSetWnd& w) {
            Click(w, "check_function_2");
            wnd->CloseCameraAndPopups();
        });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(wnd->OpenEditorHandle(), nullptr);
        EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][0]["KeyList"][kKey]["Assignment"].asUInt(), 0x20001Eu);
        // Without a profile to edit, nothing opens.
        wnd->currentProfileName = "NoSuchGame";
        const std::vector<std::uint8_t> ones(126, 1);
        EXPECT_EQ(wnd->OpenHostDeviceSetWindow(ones.data(), 126, kDeviceSetKeys, kKey, 1).result, -1);
    });
}

}  // namespace
