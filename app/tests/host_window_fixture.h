// What the main window's tests on a device host share: the program set up over the host's socket, the
// main window created at one size, its device rows, the bar's profiles, and the end that leaves nothing
// for the next test. A test's own product set and start-up stay in the test.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "devset/brenx_device_set_wnd.h"
#include "emulator/device_host.h"
#include "platform/hid/hid_backend.h"

class CDeviceOptionUI;
class CKorvaneUSBDevice;
class CDeviceCommandChannel;

namespace apptest {

// The calls that can wait for a device (HID reads and writes, filter-driver opens and requests) that one
// thread made while watched: a test that the window never waits for a device watches the window's thread
// while the fault holds and finds none. The fixture's backends report to the one watch of the process
// (a driver handle may outlive its test).
class DeviceCallWatch {
public:
    static DeviceCallWatch& Get();
    // Records thread's calls from now on, forgetting earlier ones.
    void Watch(std::thread::id thread = std::this_thread::get_id());
    void Stop();
    // The calls the watched thread made while watched, in their order.
    std::vector<std::string> Calls() const;
    void Note(const std::string& call);

private:
    mutable std::mutex mutex_;
    bool watching_ = false;
    std::thread::id thread_;
    std::vector<std::string> calls_;
};

// The main window's size in these tests.
struct WindowSize {
    int width;
    int height;
};
inline constexpr WindowSize kMainWindowSize{CMainWnd::kWidth, CMainWnd::kHeight};

// Where the window tests' set-ups differ.
struct HostWindowOptions {
    bool nullDesktop = true;       // the desktop-input layer on a desktop that takes every value
    bool controlFactories = true;  // the skin's own control factories registered
    bool hostEnvironment = true;   // PYR_DEVICE_HOST names the socket, for what starts its own backend
    bool webcamIdle = true;        // no preview or recording left by an earlier test
    bool resetHostSettings = true; // the host devices' settings as at the program's start
};

// A base beside ::testing::Test (or TestWithParam): the home is made before the test's own device host,
// whose socket lives in it.
class HostWindowFixture {
protected:
    HostWindowFixture() = default;
    ~HostWindowFixture();
    HostWindowFixture(const HostWindowFixture&) = delete;
    HostWindowFixture& operator=(const HostWindowFixture&) = delete;

    // Everything the window needs before it starts, over the device host at socket; false when the skin
    // does not load.
    [[nodiscard]] bool StartHost(const std::string& socket, const HostWindowOptions& options = {});
    // The main window (the one a test made already, to set it up before its creation), created and shown at
    // kMainWindowSize; false when it was not created.
    [[nodiscard]] bool CreateMainWindow();
    // CreateMainWindow, then the window's whole start awaited (AwaitWindowStart); with ready, until that
    // holds too. False when either failed.
    [[nodiscard]] bool StartMainWindow();
    [[nodiscard]] bool StartMainWindow(const std::function<bool()>& ready);
    // The start of a window the test created itself, awaited as StartMainWindow does.
    [[nodiscard]] bool AwaitStart(const std::function<bool()>& ready = {}) const;
    // Ends the window, taking the quit its end posts (left pending it would end the next test's loops at
    // once), and undoes what StartHost set.
    void EndHost();

    // Runs f inside the program's message loop, as the program runs its modal windows: the workers'
    // messages reach the window only while that loop runs.
    static void InProgramLoop(const std::function<void()>& f);

    // The program folder's default data given to the user folder, as a first start does; the user folder.
    static std::string ProvisionDefaultData();
    // Plugs the host's default set; the id of its device of product (0 when there is none).
    static int PlugDefaultsFinding(emu::DeviceHost& host, const std::string& product);
    // Runs open(), which shows the main window's editor modally, and act inside that editor once it is laid
    // out; an editor a failed step left open is closed with 99 after 15 s, so the test ends instead of hanging.
    CMainWnd::DeviceSetOutcome WithOpenEditor(const std::function<void(CBrenxDeviceSetWnd&)>& act,
                                              const std::function<CMainWnd::DeviceSetOutcome()>& open);

    CPaintManagerUI* Pm() const;
    CControlUI* Find(const std::string& name) const;
    // The device list's row i, its device, and whether the row is shown with its device's channel open.
    CDeviceOptionUI* Row(int i) const;
    CKorvaneUSBDevice* Device(int row) const;
    bool Shown(int row) const;
    bool Open(int row) const;
    // The filter-driver mouse of row has reported the stage its sensor runs (statusRegister: the sensor's
    // status register, whose low three bits are the stage), or knew it already. The report reloads the
    // pages, which stores every device's element in the shown game's profile and takes a row's selection
    // away, so a case that changes either starts after it.
    bool SensorStageReported(int row, std::uint8_t statusRegister) const;
    // Opens channel on the light collection of a host device, as the window's own scan does.
    static bool OpenHostChannel(CDeviceCommandChannel& channel, emu::DeviceHost& host, int device);

    // The window's state as the bar shows two games: "GameA" the first, "GameB" shown and active (index 1).
    void ShowSecondOfTwoGames();

    static std::string ProfilePath(const std::string& name);
    // The default data folder's game written as each named profile; the text written (empty when the
    // default data has none).
    static std::string WriteFactoryProfiles(std::initializer_list<const char*> names);

    TempHome home;
    NullDesktop desktopBackend;
    std::unique_ptr<hid::Backend> backend;  // the host's, its calls reported to DeviceCallWatch
    CMainWnd* wnd = nullptr;

private:
    HostWindowOptions options_;
    bool started_ = false;
};

}  // namespace apptest
