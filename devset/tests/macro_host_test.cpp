// A macro recorded in the window and assigned to a key on the macro page, end to end on the device host:
// a listed keyboard receives it in its macro memory as 4-byte events with the recorded delays, once its
// control reloads the profile and the game mode's key table and macros are written as the game-mode code
// writes them; the filter-driver mouse plays it on its button, in order, through the injection libraries,
// which the host's recorder shows with the time between the calls.
#include "emulator/drivers/driver_commands.h"
#include "emulator/drivers/driver_host.h"

#include <thread>

#include "devices/tests/keyboard_test_support.h"
#include "devices/tests/mouse_test_support.h"
#include "devset/tests/macro_test_support.h"

namespace {

using namespace devsettest;
using macrotest::MacroWindowTest;

constexpr int kA = 30;  // evdev

class MacroOnTheHost : public MacroWindowTest {
protected:
    // The window's skin and language, after a rig has pointed the UI layer at its own skin folder.
    static void WindowSkin() {
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_en.xml"));
    }
    // Records "Combo" as a new macro: A pressed, released 45 ms later, the left button pressed 60 ms after
    // that and released 30 ms later; assigns it to the key and confirms.
    static int RecordAndAssign(CBrenxDeviceSetWnd& w) {
        return RunModal(w, [](CBrenxDeviceSetWnd& win) {
            Click(win, "macro_select_option");
            Click(win, "add_macro_name");
            Type(win, "macro_name_edit", "Combo");
            Click(win, "Star_redio_macro_btn");
            Key(win, kA, true, 50000);
            Key(win, kA, false, 50045);
            Mouse(win, Qt::LeftButton, true, Blank(win), 50105);
            Mouse(win, Qt::LeftButton, false, Blank(win), 50135);
            ClickStop(win, 60000);
            Click(win, "Okbtn");
        });
    }
    std::unique_ptr<CBrenxDeviceSetWnd> OpenFor(const std::string& profileFile, int key, int kind, int element, int filterMode,
                                                int pidValue) {
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        EXPECT_TRUE(CreateShown(*w, "DeviceSetWnd"));
        w->SetDeviceDataByIndex({}, kDeviceSetKeys, CJsonFile::Load(profileFile), CDuiString(profileFile),
                                static_cast<std::uint16_t>(key), kind, element, 96);
        w->SetFilterDriverMode(filterMode);
        w->SetVidPid(0x3938, pidValue);
        return w;
    }
};

TEST_F(MacroOnTheHost, AListedKeyboardGetsTheRecordedMacroWithItsDelays) {
    devtest::KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    WindowSkin();
    const std::string profileFile = rig.userFolder + "Default_Game1.json";
    devtest::WriteFile(profileFile, devtest::FactoryProfile(5, 4, 0, 1, 1));
    devtest::WriteFile(rig.userFolder + "brenx_macro.config", R"({"MacroInfo":[{"Guid":"old","MacroName":"Old"}]})");
    constexpr int kKeyboardKey = 64;  // a key of its own on the device (A)
    auto w = OpenFor(profileFile, kKeyboardKey, 1, 0, 0, 0x1269);
    ASSERT_EQ(RecordAndAssign(*w), 1);
    w.reset();
    EXPECT_EQ(CJsonFile::Load(profileFile)["Device"][0]["KeyList"][kKeyboardKey]["Assignment"].asUInt(), 0x700100u)
        << "macro 1 (the second of the library), played once";

    // The reload after the window: the control takes the profile again, and the game mode's keys and
    // macros go to the device (a macro key's number becomes its place among the macros written).
    rig.kb->SetOnboardProfileMode(1);
    rig.kb->ReadKeyTables();
    ASSERT_EQ(rig.kb->LoadUserConfig(), 1);
    std::vector<KeyListEntry> keys = rig.kb->GetKeyList();
    std::vector<int> macros;
    for (KeyListEntry& k : keys) {
        if (k.type != 0x70 && k.type != 0x71) continue;
        auto at = std::find(macros.begin(), macros.end(), k.data1);
        if (at == macros.end()) at = macros.insert(macros.end(), k.data1);
        k.data1 = static_cast<std::uint8_t>(at - macros.begin());
    }
    ASSERT_EQ(macros, std::vector<int>{1});
    ASSERT_EQ(rig.kb->WriteKeyTable(0, keys), 1);
    ASSERT_EQ(rig.kb->WriteMacros(macros), 0);

    const int position = rig.kb->KeyPosition(kKeyboardKey);
    EXPECT_EQ(rig.Memory("keytable", 3 * static_cast<std::size_t>(position), 3), (std::vector<std::uint8_t>{0x70, 0, 0}));
    // One macro of four events: 16 + 6 + 16 bytes; its block after the header and its offset.
    EXPECT_EQ(rig.Memory("macro", 0, 22),
              (std::vector<std::uint8_t>{0xAA, 0x55, 38, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 4, 0, 0, 0}));
    EXPECT_EQ(rig.Memory("macro", 22, 16), (std::vector<std::uint8_t>{45, 0, 0x8A, 4,   // A down, 45 ms
                                                                       60, 0, 0x0A, 4,   // A up, 60 ms
                                                                       30, 0, 0x81, 1,   // left down, 30 ms
                                                                       0, 0, 0x01, 1}));  // left up
}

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

TEST_F(MacroOnTheHost, TheFilterDriverMousePlaysTheRecordedMacroInOrder) {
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
        // The open's sensor writes run on the mouse's worker, and their 1 ms waits would move the test's clock.
        ASSERT_TRUE(mousetest::Settled(*f.mouse));
        ASSERT_TRUE(f.mouse->Injector().IsReady());
        WindowSkin();
        const std::string profileFile = f.userFolder + "Default_Game1.json";
        ASSERT_TRUE(CJsonFile::Save(profileFile, mousetest::FactoryFile()));
        constexpr int kRightButton = 1;
        auto w = OpenFor(profileFile, kRightButton, 2, 6, 1, 0x1193);
        ASSERT_EQ(RecordAndAssign(*w), 1);
        w.reset();
        EXPECT_EQ(CJsonFile::Load(profileFile)["Device"][6]["KeyList"][kRightButton]["Assignment"].asUInt(), 0x700000u)
            << "macro 0 of a library that was empty";

        // The reload: the control takes the profile again and gives its keys to the filter drivers.
        ASSERT_EQ(f.mouse->LoadUserConfig(), 1);
        f.mouse->SetClickedKeyGroup(0);
        ASSERT_EQ(f.mouse->WriteKeyTable(0, f.mouse->GetKeyList()), 1);
        Cli(host, {"recorded", "clear"});
        EXPECT_EQ(Cli(host, {"button", "0x4"}), "swallowed");
        Cli(host, {"button", "0x8"});
        ASSERT_TRUE(devtest::WaitFor([&] { return host.Recorder().Calls().size() >= 4; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Cli(host, {"recorded"}),
                  "+0ms KbdWinMakeCodeSingle(30, 0)\n+45ms KbdWinMakeCodeSingle(30, 1)\n+60ms LeftDown(1)\n+30ms LeftUp(1)");
        f.mouse->StopMacroPlayThread();
    }
    SetClockForTesting(nullptr);
    unsetenv("PYR_DEVICE_HOST");
}

}  // namespace
