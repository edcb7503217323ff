// A filter-driver mouse on the device host: buttons pressed with the host's own "button" request reach
// the program through the host's filter drivers, and the host's recorder shows what the injection
// libraries were asked to do, with the time between the calls.
#include "emulator/drivers/driver_commands.h"
#include "emulator/drivers/driver_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "devices/tests/mouse_test_support.h"
#include "platform/win/time.h"

namespace {

// Follows one mouse from button press to injected key: the host's button request goes in, the
// mouse acts on the key table written earlier, and the resulting calls land in the recorder, which
// the test polls and reads back as text. Mouse and recorder share a simulated clock that moves
// here only through Sleep, so the recorded gaps are exact numbers and not real time. The
// environment variable and the clock are set before the fixture is built.
class StepClock : public ManualClock {
public:
    void Sleep(DWORD ms) override {
        Advance(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

std::string Cli(emu::DriverHost& host, std::vector<std::string> args) {
    bool ok = false;
    auto out = emu::ExecuteDriverCommand(host.Drivers(), host.Recorder(), args, &ok);
    return ok && out ? *out : "failed: " + out.value_or("");
}

TEST(FilterMouseOnTheHost, RemappedButtonsInjectKeysAndMacrosThatTheRecorderShowsWithTheirDelays) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    StepClock clock;
    SetClockForTesting(&clock);
    host.Recorder().SetClock([] { return static_cast<std::uint32_t>(GetTickCount()); });
    {
        mousetest::MouseFixture f("mouse-1193");
        f.SetUp(0x1193, 6, 1, 0, 19);
        CDeviceCommandChannel& c = f.mouse->CommandChannel();
        ASSERT_TRUE(c.wiredInterface.OpenHidDevice(f.PathOf(f.Cable(), "&col01"), 1, 1, 1, 0));
        c.open = 1;
        f.mouse->OnDeviceOpened();
        ASSERT_TRUE(mousetest::Settled(*f.mouse));
        ASSERT_TRUE(f.mouse->Injector().IsReady()) << "the libraries load from the program folder";

        std::ofstream(f.userFolder + "m0.mac")
            << R"({"Events":[{"Action":"down","Delay":"20","Type":10,"Button":4},)"
               R"({"Action":"up","Delay":"40","Type":10,"Button":4}]})";
        // Macro 0 is the first entry of this list, and its Guid names the .mac file written above.
        std::ofstream(f.userFolder + "brenx_macro.config") << R"({"MacroInfo":[{"Guid":"m0"}]})";

        std::vector<KeyListEntry> keys(16);
        for (auto& k : keys) k.type = 0x11;
        keys[0] = {0, 0x20, 0x01, 0x04};  // left button: Ctrl + A
        keys[1] = {1, 0x70, 0x00, 0x00};  // right button: macro 0 once
        f.mouse->SetClickedKeyGroup(0);
        ASSERT_EQ(f.mouse->WriteKeyTable(0, keys), 1);
        Cli(host, {"recorded", "clear"});

        EXPECT_EQ(Cli(host, {"button", "0x1"}), "swallowed");
        // The calls may arrive after the request has returned, so both key-downs are awaited
        // before the release is sent. WaitFor counts real time, not the simulated clock.
        ASSERT_TRUE(devtest::WaitFor([&] { return host.Recorder().Calls().size() >= 2; }));
        Cli(host, {"button", "0x2"});
        ASSERT_TRUE(devtest::WaitFor([&] { return host.Recorder().Calls().size() >= 4; }));
        // 29 is Ctrl and 30 is A; a second argument of 0 presses and 1 releases. The modifier goes
        // down first and comes up last.
        EXPECT_EQ(Cli(host, {"recorded"}),
                  "+0ms KbdWinMakeCodeSingle(29, 0)\n+0ms KbdWinMakeCodeSingle(30, 0)\n"
                  "+0ms KbdWinMakeCodeSingle(30, 1)\n+0ms KbdWinMakeCodeSingle(29, 1)");
        Cli(host, {"recorded", "clear"});
        Cli(host, {"button", "0x4"});
        Cli(host, {"button", "0x8"});
        ASSERT_TRUE(devtest::WaitFor([&] { return host.Recorder().Calls().size() >= 2; }));
        // Leaves real time for a second round of the macro, which would add calls and fail the
        // exact comparison below.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Cli(host, {"recorded"}), "+0ms KbdWinMakeCodeSingle(30, 0)\n+30ms KbdWinMakeCodeSingle(30, 1)");
        f.mouse->StopMacroPlayThread();
    }
    // The fixture is already destroyed here, and the global pointer has to be cleared before the
    // local clock goes out of scope.
    SetClockForTesting(nullptr);
    unsetenv("PYR_DEVICE_HOST");
}

}  // namespace
