/*
 * Sets a main-window test up over a device host's socket and takes it down again. Wrappers around
 * the HID and driver backends note their waiting calls in one process-wide watch and then forward
 * them, so a test can ask what one thread did. StartHost installs the backends and the desktop
 * before the window exists; EndHost closes the window first and removes them afterwards. The
 * remaining helpers drive the modal editor, read the device rows and prepare profile files. They
 * use the window pointer directly, so it has to be created first.
 */
#include "app/tests/host_window_fixture.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/default_files.h"
#include "device_io/command_channel.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "pages/host_device_settings.h"
#include "platform/drivers/driver_backend.h"
#include "platform/drivers/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace apptest {

DeviceCallWatch& DeviceCallWatch::Get() {
    static auto* watch = new DeviceCallWatch;  // never destroyed: handles of ended tests may still call
    return *watch;
}

// The old record is cleared under the same lock that switches threads, so calls of the previous
// thread cannot mix with the new ones.
void DeviceCallWatch::Watch(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    watching_ = true;
    thread_ = thread;
    calls_.clear();
}

// Only recording ends here: the calls made so far stay readable through Calls() until the next
// Watch clears them.
void DeviceCallWatch::Stop() {
    std::lock_guard lock(mutex_);
    watching_ = false;
}

std::vector<std::string> DeviceCallWatch::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Wrappers call this from whichever thread does the I/O, hence the lock. A call from a thread
// other than the watched one is dropped, so device traffic of worker threads does not count
// against the window's thread.
void DeviceCallWatch::Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    if (watching_ && std::this_thread::get_id() == thread_) calls_.push_back(call);
}

namespace {

// Owns the real interface and passes its results through unchanged. Only Read and Write are noted;
// the descriptive getters are not.
class WatchedInterface final : public hid::Interface {
public:
    WatchedInterface(std::unique_ptr<hid::Interface> inner, std::string path) : inner_(std::move(inner)), path_(std::move(path)) {}
    hid::Attributes GetAttributes() const override { return inner_->GetAttributes(); }
    const std::vector<std::uint8_t>& ReportDescriptor() const override { return inner_->ReportDescriptor(); }
    int CollectionIndex() const override { return inner_->CollectionIndex(); }
    hid::IoResult Read(std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                       int abortFd) override {
        // Noted before the call is forwarded, so a read that blocks or fails is in the record too,
        // even while it is still waiting. Write and the driver calls keep the same order.
        DeviceCallWatch::Get().Note("HID read " + path_);
        return inner_->Read(buffer, length, transferred, timeoutMs, abortFd);
    }
    hid::IoResult Write(const std::uint8_t* buffer, std::size_t length, std::size_t* transferred,
                        std::uint32_t timeoutMs, int abortFd) override {
        DeviceCallWatch::Get().Note("HID write " + path_);
        return inner_->Write(buffer, length, transferred, timeoutMs, abortFd);
    }

private:
    std::unique_ptr<hid::Interface> inner_;
    std::string path_;
};

// Wraps each interface it opens so that its later reads and writes are noted. Listing paths and
// opening an interface leave no note.
class WatchedHidBackend final : public hid::Backend {
public:
    explicit WatchedHidBackend(std::unique_ptr<hid::Backend> inner) : inner_(std::move(inner)) {}
    bool EnumeratePaths(std::vector<std::string>& paths) override { return inner_->EnumeratePaths(paths); }
    std::unique_ptr<hid::Interface> Open(const std::string& path, bool read, bool write, bool exclusive) override {
        std::unique_ptr<hid::Interface> opened = inner_->Open(path, read, write, exclusive);
        // A failed open has to stay null: a wrapper around nothing would look like success and
        // crash at its first call.
        if (!opened) return nullptr;
        return std::make_unique<WatchedInterface>(std::move(opened), path);
    }
    int ChangeFd() override { return inner_->ChangeFd(); }

private:
    std::unique_ptr<hid::Backend> inner_;
};

class WatchedDriver final : public drivers::Device {
public:
    WatchedDriver(std::unique_ptr<drivers::Device> inner, std::string name) : inner_(std::move(inner)), name_(std::move(name)) {
        // The base class's event handle is set to the inner device's, so a caller waiting on the
        // wrapper waits on the handle the real device uses.
        m_events = inner_->EventsHandle();
    }
    DWORD IoControl(DWORD code, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t outCapacity,
                    std::size_t* returned) override {
        // The suffix is a space, "0x" and at least eight hex digits: code 0x1234 gives "
        // 0x00001234". Even a 16-digit value needs 20 bytes with its terminator, so 32 are enough.
        char text[32];
        std::snprintf(text, sizeof text, " 0x%08lx", static_cast<unsigned long>(code));
        DeviceCallWatch::Get().Note("driver request " + name_ + text);
        return inner_->IoControl(code, in, inLength, out, outCapacity, returned);
    }
    void EventsReplaced() override { inner_->EventsReplaced(); }

private:
    std::unique_ptr<drivers::Device> inner_;
    std::string name_;
};

// Builds its own host backend from the socket and wraps the devices it opens, which makes their
// requests visible as well. The open is noted before it is tried, so a refused one is recorded
// too.
class WatchedDriverBackend final : public drivers::Backend {
public:
    explicit WatchedDriverBackend(const std::string& socket) : inner_(drivers::MakeHostBackend(socket)) {}
    std::unique_ptr<drivers::Device> Open(const std::string& name, DWORD* error) override {
        DeviceCallWatch::Get().Note("driver open " + name);
        std::unique_ptr<drivers::Device> opened = inner_->Open(name, error);
        if (!opened) return nullptr;
        return std::make_unique<WatchedDriver>(std::move(opened), name);
    }

private:
    std::unique_ptr<drivers::Backend> inner_;
};

// One per socket for the life of the process, as the default choice keeps them: driver handles refer to it.
drivers::Backend* WatchedDrivers(const std::string& socket) {
    static auto* backends = new std::map<std::string, std::unique_ptr<WatchedDriverBackend>>;
    // Indexing creates an empty slot for a new socket, which the next line fills; a known socket
    // gets its earlier backend back. The returned pointer stays valid because the map owns the
    // object through a pointer and is never destroyed.
    auto& slot = (*backends)[socket];
    if (!slot) slot = std::make_unique<WatchedDriverBackend>(socket);
    return slot.get();
}

}  // namespace

// Covers a test that stopped before its own EndHost; after an earlier EndHost it does nothing. The
// members, desktopBackend among them, still exist while this body runs.
HostWindowFixture::~HostWindowFixture() { EndHost(); }

bool HostWindowFixture::StartHost(const std::string& socket, const HostWindowOptions& options) {
    options_ = options;
    // Set before the first step that can fail, together with the stored options, so EndHost also
    // undoes a start that ended early at the skin.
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
    if (options_.hostEnvironment) {
        // The last argument replaces a value left by an earlier test, whose socket was a different
        // one.
        setenv("PYR_DEVICE_HOST", socket.c_str(), 1);
        drivers::SetBackendForTesting(WatchedDrivers(socket));
    }
    backend = std::make_unique<WatchedHidBackend>(hid::MakeHostBackend(socket));
    hid::SetBackendForTesting(backend.get());
    return true;
}

bool HostWindowFixture::CreateMainWindow() {
    // A window the test has already made is kept, with whatever the test set on it.
    if (!wnd) wnd = new CMainWnd();
    return wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                       kMainWindowSize.width, kMainWindowSize.height) != nullptr;
}

bool HostWindowFixture::StartMainWindow() { return StartMainWindow({}); }

bool HostWindowFixture::StartMainWindow(const std::function<bool()>& ready) {
    return CreateMainWindow() && AwaitStart(ready);
}

bool HostWindowFixture::AwaitStart(const std::function<bool()>& ready) const { return AwaitWindowStart(wnd, ready); }

void HostWindowFixture::EndHost() {
    if (!started_) return;
    // Cleared at once, so a second call, such as the destructor's, returns at the top.
    started_ = false;
    if (options_.webcamIdle) WebCamCapture().previewOpen = false;
    if (wnd && wnd->GetHWND()) {
        ::DestroyWindow(wnd->GetHWND());
        RunMessageLoop();
    }
    CloseMainWindow(wnd);
    // Stopped only after the window has closed, so calls its thread makes while closing are still
    // noted.
    DeviceCallWatch::Get().Stop();
    // This only ends the selection. The wrapped driver backend itself lives on in WatchedDrivers
    // for handles still open.
    if (options_.hostEnvironment) drivers::SetBackendForTesting(nullptr);
    backend.reset();
    if (options_.nullDesktop) {
        // The desktop layer must have finished with desktopBackend before it is taken away, since
        // that object is a member and goes with the fixture.
        desktop::WaitUntilIdle();
        desktop::SetBackendForTesting(nullptr);
        desktop::ResetForTesting();
    }
}

void HostWindowFixture::InProgramLoop(const std::function<void()>& f) {
    // The zero timer fires only once the loop below is running, so f runs inside it and the posted
    // quit then ends it. The lambda refers to f, so the loop must last until it has run.
    QTimer::singleShot(0, [&] {
        f();
        PostQuitMessage(0);
    });
    RunMessageLoop();
}

std::string HostWindowFixture::ProvisionDefaultData() {
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    // ProvisionDefaultFiles needs both objects to work on; what it leaves in them is dropped, as
    // only the files matter here.
    CUsageStatistics statistics;
    GameModeState provisioned;
    ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
    return folder;
}

// When several plugged devices carry the same product name, the id of the last one is returned.
int HostWindowFixture::PlugDefaultsFinding(emu::DeviceHost& host, const std::string& product) {
    int found = 0;
    for (int id : host.PlugDefaults())
        if (host.Describe(id)->product == product) found = id;
    return found;
}

CMainWnd::DeviceSetOutcome HostWindowFixture::WithOpenEditor(const std::function<void(CBrenxDeviceSetWnd&)>& act,
                                                             const std::function<CMainWnd::DeviceSetOutcome()>& open) {
    // Context object of both timers: when it is destroyed on return, a timer that has not fired is
    // cancelled. Without it the 15 s one could close an editor of a later test.
    QObject scope;
    // Queued before open() blocks, so it fires inside the editor's modal loop. A failed ASSERT
    // leaves only this lambda; open() keeps running until the second timer closes the editor.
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

// Null when the list is absent or i is at or past its count, which lets Device, Shown and Open
// answer for a row that does not exist yet. A negative i is not checked.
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
    // The cast gives null for a missing row as well as for a device that is no mouse, and both
    // answer false. The mask keeps the stage: a register of 0x0B gives 3.
    const auto* mouse = dynamic_cast<const CKorvaneMouseDevice*>(Device(row));
    return mouse && mouse->IsSensorStageKnown(statusRegister & 7);
}

bool HostWindowFixture::OpenHostChannel(CDeviceCommandChannel& channel, emu::DeviceHost& host, int device) {
    const auto summary = host.Describe(device);
    if (!summary) return false;
    for (const std::string& p : summary->paths) {
        // The first path holding this text decides: if it does not open, later paths are not
        // tried. The channel's flag is set only after a successful open.
        if (p.find("&col04") == std::string::npos) continue;
        if (!channel.wiredInterface.OpenHidDevice(p, 1, 1, 1, 0)) return false;
        channel.open = 1;
        return true;
    }
    return false;
}

// Writes the state straight into the window, with no profile files involved. The indexes count
// from zero, so 1 of the 2 games is GameB.
void HostWindowFixture::ShowSecondOfTwoGames() {
    wnd->firstBarProfileName = "GameA";
    wnd->currentProfileName = "GameB";
    GameModeState& g = wnd->GameModes();
    g.gameModeKnown = 1;
    g.barGameCount = 2;
    g.shownIndex = 1;
    g.activeIndex = 1;
}

// The name is appended directly, so the user folder's text has to end with a separator.
std::string HostWindowFixture::ProfilePath(const std::string& name) {
    return CMainWnd::GetUserDataFolder().str() + name + ".json";
}

// Each profile gets the same text. With an empty default nothing is written, and the empty result
// tells the caller so.
std::string HostWindowFixture::WriteFactoryProfiles(std::initializer_list<const char*> names) {
    const std::string factory = CJsonFile::ReadText(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
    if (!factory.empty())
        for (const char* name : names) TempHome::WriteFile(ProfilePath(name), factory);
    return factory;
}

}  // namespace apptest
