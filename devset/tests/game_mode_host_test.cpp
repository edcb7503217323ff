// The game-mode page opened by the main window on a device host with the default devices: a new LED colour
// of the active bar game reaches the host mouse's game LED once the window has closed and the main window
// has read the list again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>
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

constexpr int kActive = 1;  // the bar game the devices use
// The mouse's game LED, LED 19: bytes 57 to 59 of its streamed frame.
constexpr std::size_t kGameLedByte = 19 * 3;

class GameModeHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = ProvisionDefaultData();
        Json::Value list = CJsonFile::Load(ListPath());
        list["GmHardwareSelectIndex"] = kActive;
        ASSERT_TRUE(CJsonFile::Save(ListPath(), list));
        mouse = PlugDefaultsFinding(local.Devices(), "host-mouse");
        ASSERT_NE(mouse, 0);
        ASSERT_TRUE(CreateMainWindow());
        InProgramLoop([&] {
            ASSERT_TRUE(AwaitStart([&] { return wnd->MouseChannel().IsOpen(); }));
            ASSERT_EQ(wnd->currentProfileName.str(), "Default_Game2");
        });
    }
    void TearDown() override { EndHost(); }
    std::string ListPath() const { return folder + "brenx_gm.config"; }
    std::vector<int> GameLed() {
        const auto frame = *local.Devices().Dump(mouse, "light");
        return {frame[kGameLedByte], frame[kGameLedByte + 1], frame[kGameLedByte + 2]};
    }
    // Opens the game-mode page as the main window opens the window for its mouse; act runs inside it.
    CMainWnd::DeviceSetOutcome OpenGameModes(const std::function<void(CBrenxDeviceSetWnd&)>& act) {
        return WithOpenEditor(act, [&] { return wnd->OpenHostDeviceSetWindow(nullptr, 0, kDeviceSetGameModes, kDeviceSetNoKey, 2); });
    }

    emu::DriverHost local;
    std::string folder;
    int mouse = 0;
};

TEST_F(GameModeHostTest, ANewColourOfTheActiveGameReachesTheMousesGameLed) {
    InProgramLoop([&] {
        HostSettings().mouseLight.light.brightness = 4;  // full: the frame carries the colour as it is
        const auto outcome = OpenGameModes([&](CBrenxDeviceSetWnd& w) {
            w.GetPaintManager()->SendNotify(devsettest::Find(w, "brenx_gm_button_" + std::to_string(kActive)), "click_wpselect");
            QObject scope;
            QTimer::singleShot(0, &scope, [&] {
                CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("UIPalletDialog");
                ASSERT_NE(pm, nullptr);
                ASSERT_TRUE(PumpUntil([&] { return !pm->IsFirstLayoutPending(); }));
                pm->FindControl("color_option_1")->Activate();  // the orange swatch, FF7F00
                pm->FindControl("okbtn")->Activate();
            });
            Click(w, "lighting_btn");
            Click(w, "save_game_mode_changer_btn");
            Click(w, "closebtn");
        });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.gameModesSaved, 1);
        EXPECT_EQ(wnd->activeLedColor, 0xFFFF7F00u);
        // What the main window keeps, and writes back on its next selection, is the list as the page saved it.
        const Json::Value& kept = wnd->gameModeList["gamemodeinfo"][kActive];
        EXPECT_EQ(kept["GameLEDColourRed"], 255);
        EXPECT_EQ(kept["GameLEDColourGreen"], 127);
        EXPECT_EQ(kept["GameLEDColourBlue"], 0);
        // 255 x 255 >> 8 and 127 x 255 >> 8: the frame's colours premultiplied by the full brightness.
        EXPECT_TRUE(PumpUntil([&] { return GameLed() == std::vector<int>{254, 126, 0}; }, 5000))
            << GameLed()[0] << " " << GameLed()[1] << " " << GameLed()[2];
    });
}

}  // namespace
