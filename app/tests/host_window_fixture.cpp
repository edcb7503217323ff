#include "app/tests/host_window_fixture.h"

#include <QTimer>

#include <cstdlib>

#include "app/default_files.h"
#include "device_io/command_channel.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace apptest {

HostWindowFixture::~HostWindowFixture() { EndHost(); }

bool HostWindowFixture::StartHost(const std::string& socket, const HostWindowOptions& options) {
    options_ = options;
    started_ = true;
    EnsureApp();
    if (options_.nullDesktop) {
        desktop::SetBackendForTesting(&desktopBackend);
        desktop::ResetForTesting();
    }
    if (options_.resetHostSettings) HostSettings().Reset();
    if (options_.webcamIdle) {
        WebCamCapture().previewOpen = false;
        WebCamCapture().recording = 0;
        WebCamCapture().recordingEnded = 0;
    }
    if (!LoadMainSkin(options_.controlFactories)) return false;
    if (options_.hostEnvironment) setenv("PYR_DEVICE_HOST", socket.c_str(), 1);
    backend = hid::MakeHostBackend(socket);
    hid::SetBackendForTesting(backend.get());
    return true;
}

bool HostWindowFixture::CreateMainWindow() {
    if (!wnd) wnd = new CMainWnd();
    return wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                       kMainWindowSize.width, kMainWindowSize.height) != nullptr;
}

bool HostWindowFixture::StartMainWindow() {
    return CreateMainWindow() &&
           PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }, kStartWaitMs);
}

void HostWindowFixture::EndHost() {
    if (!started_) return;
    started_ = false;
    if (options_.webcamIdle) WebCamCapture().previewOpen = false;
    if (wnd && wnd->GetHWND()) {
        ::DestroyWindow(wnd->GetHWND());
        RunMessageLoop();
    }
    CloseMainWindow(wnd);
    backend.reset();
    if (options_.nullDesktop) {
        desktop::WaitUntilIdle();
        desktop::SetBackendForTesting(nullptr);
        desktop::ResetForTesting();
    }
}

void HostWindowFixture::InProgramLoop(const std::function<void()>& f) {
    QTimer::singleShot(0, [&] {
        f();
        PostQuitMessage(0);
    });
    RunMessageLoop();
}

std::string HostWindowFixture::ProvisionDefaultData() {
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    CUsageStatistics statistics;
    GameModeState provisioned;
    ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
    return folder;
}

int HostWindowFixture::PlugDefaultsFinding(emu::DeviceHost& host, const std::string& product) {
    int found = 0;
    for (int id : host.PlugDefaults())
        if (host.Describe(id)->product == product) found = id;
    return found;
}

CMainWnd::DeviceSetOutcome HostWindowFixture::WithOpenEditor(const std::function<void(CBrenxDeviceSetWnd&)>& act,
                                                             const std::function<CMainWnd::DeviceSetOutcome()>& open) {
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        auto* w = dynamic_cast<CBrenxDeviceSetWnd*>(CWindowWnd::FromHandle(wnd->OpenEditorHandle()));
        ASSERT_NE(w, nullptr) << "the open window is the main window's open editor";
        ASSERT_TRUE(PumpUntil([&] { return !w->GetPaintManager()->IsFirstLayoutPending(); }));
        act(*w);
    });
    QTimer::singleShot(15000, &scope, [&] {
        if (CWindowWnd* w = CWindowWnd::FromHandle(wnd->OpenEditorHandle())) w->Close(99);
    });
    return open();
}

CPaintManagerUI* HostWindowFixture::Pm() const { return wnd->GetPaintManager(); }

CControlUI* HostWindowFixture::Find(const std::string& name) const { return Pm()->FindControl(name.c_str()); }

CDeviceOptionUI* HostWindowFixture::Row(int i) const {
    auto* list = static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout"));
    return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
}

CKorvaneUSBDevice* HostWindowFixture::Device(int row) const { return Row(row) ? Row(row)->GetDevice() : nullptr; }

bool HostWindowFixture::Shown(int row) const { return Row(row) && Row(row)->IsShown(); }

bool HostWindowFixture::Open(int row) const {
    return Row(row) && Row(row)->IsShown() && Device(row) && Device(row)->CommandChannel().IsOpen();
}

bool HostWindowFixture::SensorStageReported(int row, std::uint8_t statusRegister) const {
    const auto* mouse = dynamic_cast<const CKorvaneMouseDevice*>(Device(row));
    return mouse && mouse->IsSensorStageKnown(statusRegister & 7);
}

bool HostWindowFixture::OpenHostChannel(CDeviceCommandChannel& channel, emu::DeviceHost& host, int device) {
    const auto summary = host.Describe(device);
    if (!summary) return false;
    for (const std::string& p : summary->paths) {
        if (p.find("&col04") == std::string::npos) continue;
        if (!channel.wiredInterface.OpenHidDevice(p, 1, 1, 1, 0)) return false;
        channel.open = 1;
        return true;
    }
    return false;
}

void HostWindowFixture::ShowSecondOfTwoGames() {
    wnd->firstBarProfileName = "GameA";
    wnd->currentProfileName = "GameB";
    GameModeState& g = wnd->GameModes();
    g.gameModeKnown = 1;
    g.barGameCount = 2;
    g.shownIndex = 1;
    g.activeIndex = 1;
}

std::string HostWindowFixture::ProfilePath(const std::string& name) {
    return CMainWnd::GetUserDataFolder().str() + name + ".json";
}

std::string HostWindowFixture::WriteFactoryProfiles(std::initializer_list<const char*> names) {
    const std::string factory = CJsonFile::ReadText(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
    if (!factory.empty())
        for (const char* name : names) TempHome::WriteFile(ProfilePath(name), factory);
    return factory;
}

}  // namespace apptest
