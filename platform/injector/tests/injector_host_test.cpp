#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device_io/input_injector.h"
#include "emulator/drivers/driver_host.h"

namespace {

using emulator::RecordedCall;

// This binary sits in the program folder beside the libraries, so the injector finds them as the
// programs do.
TEST(InjectorHostTest, InjectorLoadsTheLibrariesAndTheHostRecordsItsInput) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    setenv("DISPLAY", ":0", 1);  // never taken while the host is there

    CInputInjector injector;
    ASSERT_TRUE(injector.LoadInjector());
    injector.RunShortcutFunction(1);
    injector.RunShortcutFunction(11);
    injector.ReleaseAllInputs();
    EXPECT_EQ(injector.KbdAkeysAsync("hi"), 1);
    EXPECT_EQ(injector.UniFunc2(0x282, 5, 0), 1);
    EXPECT_EQ(injector.KbdWinMakeCodeSingle(0x5B, 3), 1);

    const std::vector<RecordedCall> expected = {
        {"Init", {}, ""},
        {"KeyDown", {0xA2, 1}, ""},
        {"KeyDown", {0x43, 1}, ""},
        {"KeyUp", {0x43, 1}, ""},
        {"KeyUp", {0xA2, 1}, ""},
        {"UniFunc", {0x202}, ""},
        {"BackInKbClearStatus", {}, ""},
        {"LeftUp", {1}, ""},
        {"RightUp", {1}, ""},
        {"MiddleUp", {1}, ""},
        {"Button4Up", {1}, ""},
        {"Button5Up", {1}, ""},
        {"KbdAkeysAsync", {}, "hi"},
        {"UniFunc2", {0x282, 5, 0}, ""},
        {"KbdWinMakeCodeSingle", {0x5B, 3}, ""},
    };
    EXPECT_EQ(host.Recorder().Calls(), expected);
}

}  // namespace
