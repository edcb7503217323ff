// A device control on the device host, driven by its row's timers in a window with a running message
// loop: it opens, reads the device, runs its effects on its light thread and its frames reach the device,
// while the window keeps handling its messages.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <optional>

#include "device_io/main_messages.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/duilib/UIWindow.h"

namespace {

using devtest::WaitFor;

// A keyboard as a subclass would build it: it reads the device information, starts its light thread on
// open and asks for the game mode; mode 0 is the spectrum, paced by row 0.
class HostKeyboard : public CKorvaneUSBDevice {
public:
    ~HostKeyboard() override { StopLightThread(); }
    void OnDeviceOpened() override {
        commandChannel.ReadDeviceInfo(deviceInfo.data());
        LoadUserConfig();
        RefreshSettingsPage();
        StartLightThread();
        if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
    }

protected:
    std::span<const LightModeEntry> LightModeTable() const override {
        static const LightModeEntry table[] = {{0, 0, &CKorvaneUSBDevice::EffectSpectrum}};
        return table;
    }
};

// A control whose LED 0 changes colour on some of its row's polls, as a light that moves now and then
// would; it notes what the device shows at each poll before rendering the next frame.
class ScriptedKeyboard : public CKorvaneUSBDevice {
public:
    void OnDeviceOpened() override {}
    void RenderLightFrame() override {
        if (rig) shownAtPoll.push_back(rig->Light(3));
        const std::uint8_t level = kScript[std::min<std::size_t>(polls, std::size(kScript) - 1)];
        SetLedColor(0, {level, 0, 0, 255});
        rendered.push_back({static_cast<std::uint8_t>(level * 255 >> 8), 0, 0});
        ++polls;
        CKorvaneUSBDevice::RenderLightFrame();
    }
    // Red of LED 0 at each poll: it changes now and then, never stays a whole keep-alive.
    static constexpr std::uint8_t kScript[] = {10, 10, 10, 20, 30, 30, 30, 30, 30, 40, 40, 10, 10, 10, 10, 50, 50, 60};
    devtest::HostRig* rig = nullptr;
    std::size_t polls = 0;
    std::vector<std::vector<std::uint8_t>> rendered, shownAtPoll;
};

class PageWindow : public WindowImplBase {
public:
    std::vector<WPARAM> applied;
    LPCTSTR GetWindowClassName() const override { return "DevicePageTest"; }
    CDuiString GetSkinFile() override { return "device_page.xml"; }
    CControlUI* CreateControl(LPCTSTR name) override {
        if (StrEqNoCase(name, "HostKeyboard")) return new HostKeyboard;
        if (StrEqNoCase(name, "ScriptedKeyboard")) return new ScriptedKeyboard;
        return elements.CreateControl(name);
    }
    LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM, BOOL& handled) override {
        if (msg == UWM_APPLY_GAMEMODE_MSG) {
            applied.push_back(w);
            handled = TRUE;
        }
        return 0;
    }
    CPaintManagerUI& pm() { return m_pm; }
    devtest::DeviceElements elements;
};

const char* kPageXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,120"><VerticalLayout bkcolor="#FF202020">
  <DeviceOption name="row" height="30"><Option name="device_select" width="30" selected="true"/></DeviceOption>
  <HostKeyboard name="device">
    <SelectPanel name="panel">
      <DeviceKeyButton name="key_0" userdata="light_0" float="true" pos="0,0,30,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="key_1" userdata="light_1" float="true" pos="30,0,60,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="key_2" userdata="light_2" float="true" pos="60,0,90,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="key_3" userdata="light_3" float="true" pos="90,0,120,30" lightimage="file='light.png'"/>
    </SelectPanel>
  </HostKeyboard>
</VerticalLayout></Window>)";

TEST(DeviceOnHost, OpensThroughItsRowAndStreamsItsEffectWhileTheWindowRuns) {
    devtest::EnsureApp();
    devtest::TempFolder skin;
    devtest::WriteSkinImages(skin.path);
    std::ofstream(skin.File("device_page.xml")) << kPageXml;
    CPaintManagerUI::SetResourcePath((skin.path + "/").c_str());
    devtest::HostRig rig("keyboard-1205");
    const auto info = *rig.Host().Dump(rig.id, "info");

    PageWindow window;
    ASSERT_NE(window.Create(nullptr, "page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 120), nullptr);
    auto* row = static_cast<CDeviceOptionUI*>(window.pm().FindControl("row"));
    auto* device = static_cast<HostKeyboard*>(window.pm().FindControl("device"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(device, nullptr);

    // Set-up as the main window does it, then the channel is opened and the open timer started.
    device->SetPageXmlName("keyboard.xml");
    device->SetMainWindow(window.GetHWND());
    device->SetKeyCount(4);
    device->SetLedCount(4);
    device->SetDeviceIndex(9);
    device->SetHidInterface(kHidInterfaceTable[17]);
    device->SetSpeedTable({{1, 1, 1}});
    DeviceLightState spectrum;
    spectrum.brightness = 4;
    spectrum.direction = 1;
    device->SetLightState(spectrum);
    device->BindKeyControls();
    row->SetDevice(device);
    row->SetRepaintOnPoll(1);
    ASSERT_TRUE(rig.OpenWired(device->CommandChannel()));
    rig.Host().SetDelay(rig.id, 150);  // each frame takes the device over 300 ms
    row->StartOpenTimer();

    // The loop runs for a while: the open (this keyboard reads its information where its open ends, on
    // the window's thread), then the poll rendering frames. The window's transfers are counted from the
    // open's end on.
    std::optional<std::size_t> uiTransfers;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!uiTransfers && !window.applied.empty()) uiTransfers = rig.recorder.TransfersOnThisThread();
    });
    tick.start(10);
    QEventLoop loop;
    QTimer::singleShot(2200, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();

    EXPECT_EQ(window.applied, (std::vector<WPARAM>{9})) << "opened once and asked for the game mode";
    const DeviceInfoBlock read = device->GetDeviceInfo();
    EXPECT_TRUE(std::equal(read.begin(), read.end(), info.begin()));
    EXPECT_TRUE(device->IsLightThreadRunning());
    EXPECT_GE(rig.LightReports(), 3);
    EXPECT_GT(device->FrameSender().DroppedCount(), 0u) << "the poll renders faster than this device takes frames";
    int streams = 0;
    for (const auto& r : rig.Host().OutputLog(rig.id)) streams += r[3] == 0x12 && r[4] == 12;
    EXPECT_GE(streams, 3);
    // What reached the device is a spectrum colour at full brightness, premultiplied.
    const auto light = rig.Light(3);
    EXPECT_TRUE(std::any_of(light.begin(), light.end(), [](std::uint8_t v) { return v >= 0xF0; }));
    auto* key = static_cast<CDeviceKeyButtonUI*>(window.pm().FindControl("key_2"));
    EXPECT_NE(key->GetPreviewColor(), 0xFFFFFFu) << "the preview follows the effect";
    EXPECT_EQ(key->GetPreviewAlpha(), 255);
    // Sending on the UI thread would hold every poll for a whole frame of this device: none of the open's
    // reads and the frames' writes ran there.
    ASSERT_TRUE(uiTransfers.has_value()) << "the open never ended";
    EXPECT_EQ(rig.recorder.TransfersOnThisThread(), *uiTransfers) << "the window was held up by the device";

    // Unplugged: the channel closes, the timers stop re-arming, the threads end.
    device->CommandChannel().open = 0;
    device->CommandChannel().wiredInterface.CloseHidDevice();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(window.pm().HasTimer(row, CDeviceOptionUI::kTimerPoll));
    device->StopLightThread();
    device->FrameSender().Stop();
    EXPECT_FALSE(device->IsLightThreadRunning());
    window.Close();
}

// The row's polls render a frame each; the device takes every frame that changed, in order, before the
// next poll, and no frame that repeats the one before.
TEST(DeviceOnHost, EveryChangedFrameReachesTheDeviceInOrderWithinAPoll) {
    devtest::EnsureApp();
    devtest::TempFolder skin;
    devtest::WriteSkinImages(skin.path);
    std::ofstream(skin.File("device_page.xml")) << R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="100,60"><VerticalLayout>
  <DeviceOption name="row" height="30"><Option name="device_select" width="30" selected="true"/></DeviceOption>
  <ScriptedKeyboard name="device"/>
</VerticalLayout></Window>)";
    CPaintManagerUI::SetResourcePath((skin.path + "/").c_str());
    devtest::HostRig rig("keyboard-1205");
    PageWindow window;
    ASSERT_NE(window.Create(nullptr, "page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 60), nullptr);
    auto* row = static_cast<CDeviceOptionUI*>(window.pm().FindControl("row"));
    auto* device = static_cast<ScriptedKeyboard*>(window.pm().FindControl("device"));
    ASSERT_NE(device, nullptr);
    device->SetMainWindow(window.GetHWND());
    device->SetLedCount(1);
    device->SetHidInterface(kHidInterfaceTable[17]);
    device->rig = &rig;
    row->SetDevice(device);
    ASSERT_TRUE(rig.OpenWired(device->CommandChannel()));
    row->StartOpenTimer();
    // The polls run at their own pace, however loaded the machine: the loop runs until the script is played.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (device->polls >= std::size(ScriptedKeyboard::kScript)) loop.quit();
    });
    check.start(10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_GE(device->polls, std::size(ScriptedKeyboard::kScript));
    // The last frame of the script is on its way when the last poll has run: the device has it by the next.
    const auto received = [&] {
        std::vector<std::vector<std::uint8_t>> frames;
        for (const auto& r : rig.Host().OutputLog(rig.id))
            if (r[3] == 0x12) frames.push_back({r[8], r[9], r[10]});
        return frames;
    };
    check.stop();
    const std::size_t scripted = device->polls;
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, [&] {
        if (device->polls > scripted) loop.quit();
    });
    wait.start(5);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    device->CommandChannel().open = 0;
    device->FrameSender().Stop();

    std::vector<std::vector<std::uint8_t>> changed;
    for (std::size_t k = 0; k < scripted; ++k)
        if (changed.empty() || changed.back() != device->rendered[k]) changed.push_back(device->rendered[k]);
    EXPECT_EQ(received(), changed);
    for (std::size_t k = 1; k < device->polls; ++k)
        EXPECT_EQ(device->shownAtPoll[k], device->rendered[k - 1]) << "poll " << k;
    window.Close();
}

}  // namespace
