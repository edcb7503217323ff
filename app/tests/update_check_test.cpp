// The update check of the main window on an in-process device host, against cloudhost on loopback.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/host_window_fixture.h"
#include "cloud/update_time.h"
#include "cloudhost/cloudhost_process.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 8000) { return apptest::PumpUntil(done, ms); }

constexpr int kRowMouse1215 = 7;
constexpr int kRowKeyboard1205 = 9;
constexpr int kRowMouse1253 = 12;

// The packages the default set's products are asked about; each device answers with version 0x0100.
std::string Table(const char* mouseVersion, const char* keyboardVersion) {
    return std::string("{\"BRENX_1_BX3210_LRM03_1\": {\"device_id\": 2, \"name\": \"Lurrow M3 firmware\", \"path\": "
                       "\"/files/m3.bin\", \"version\": \"") +
           mouseVersion +
           "\", \"version_name\": \"1\"},"
           " \"BRENX_2_BX5160_THK05_1\": {\"device_id\": 2, \"name\": \"Thalric K5 firmware\", \"path\": "
           "\"/files/k5.bin\", \"version\": \"" +
           keyboardVersion + "\", \"version_name\": \"1\"}}";
}

class UpdateCheckTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        data = home.Path() + "/cloud";
        mkdir(data.c_str(), 0700);
        // An offer opens the settings window, which is modal: it is closed as a user would close it.
        settingsCloser.setInterval(20);
        QObject::connect(&settingsCloser, &QTimer::timeout, [this] {
            if (HWND settings = wnd ? wnd->SettingsWindowHandle() : nullptr) ::PostMessage(settings, WM_CLOSE, 0, 0);
        });
        settingsCloser.start();
    }
    void TearDown() override {
        settingsCloser.stop();
        EndHost();
        server.reset();
        unsetenv("PYR_CLOUD_SERVER");
    }
    static constexpr apptest::HostWindowOptions kOptions{.nullDesktop = false, .webcamIdle = false, .resetHostSettings = false};
    void Serve(const std::string& table) {
        home.WriteFile(data + "/updates.json", table);
        server = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data);
        ASSERT_GT(server->Port(), 0);
        setenv("PYR_CLOUD_SERVER", server->Server().c_str(), 1);
    }
    void Start() { ASSERT_TRUE(StartMainWindow()); }
    std::string Badge() {
        CControlUI* b = wnd->GetPaintManager()->FindControl("setbtn");
        return b ? std::string(b->GetForeImage()) : "<no setbtn>";
    }
    // A pass that began after the default set was open, and the messages it posted handled.
    void WaitForCheckOfDefaultSet() {
        ASSERT_TRUE(PumpUntil([&] { return Open(kRowMouse1215) && Open(kRowKeyboard1205); }));
        const int passes = wnd->UpdateCheckPasses();
        if (NewDeviceEvent) SetEvent(NewDeviceEvent);
        ASSERT_TRUE(PumpUntil([&] { return wnd->UpdateOffers() > 0 || wnd->UpdateCheckPasses() > passes; }));
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    const DeviceModelInfo* Connected(const std::vector<DeviceModelInfo>& rows, int deviceRow) {
        for (const auto& r : rows)
            if (r.productCode == kDeviceModelTable[deviceRow].productCode) return &r;
        return nullptr;
    }

    emu::DriverHost local;
    std::unique_ptr<cloudhost::CloudHostProcess> server;
    std::string data;
    QTimer settingsCloser;
};

struct OfferCase {
    const char* mouse;
    const char* keyboard;
    bool offer;
};

class UpdateOfferTest : public UpdateCheckTest, public ::testing::WithParamInterface<OfferCase> {};

// Versions are hexadecimal for devices: "00ff" is older than 0x0100, "0200" newer.
INSTANTIATE_TEST_SUITE_P(Versions, UpdateOfferTest,
                         ::testing::Values(OfferCase{"0101", "0100", true}, OfferCase{"0100", "0100", false},
                                           OfferCase{"0100", "0200", true}, OfferCase{"00ff", "0100", false}));

TEST_P(UpdateOfferTest, ANewerVersionOnTheServerPutsTheBadgeOnAndAnUpToDateSetDoesNot) {
    const OfferCase& c = GetParam();
    local.Devices().PlugDefaults();
    Serve(Table(c.mouse, c.keyboard));
    Start();
    WaitForCheckOfDefaultSet();
    EXPECT_EQ(wnd->UpdateOffers(), c.offer ? 1 : 0);
    EXPECT_EQ(Badge(), c.offer ? "file='sysbtn/haveNewInfo.png'" : "");
    // The badge is seen: the accent dot at the button's top right.
    ::InvalidateRect(wnd->GetHWND(), nullptr, TRUE);
    QCoreApplication::processEvents();
    const QImage shot = wnd->GetPaintManager()->Snapshot();
    const RECT button = wnd->GetPaintManager()->FindControl("setbtn")->GetPos();
    const int scale = wnd->WindowDpi();
    const QColor dot = shot.pixelColor(button.left + 29 * scale / 96, button.top + 17 * scale / 96);
    EXPECT_EQ(dot.red() > 180 && dot.green() < 100, c.offer) << dot.name().toStdString();
    if (const char* dir = std::getenv("PYR_SNAPSHOT_DIR"); dir && c.offer) shot.save(QString(dir) + "/update_badge.png");
    EXPECT_EQ(wnd->OnlineCheckDue(), 1) << "a first check asks the server";
    struct stat st;
    EXPECT_EQ(stat((std::string(CMainWnd::GetUserDataFolder()) + kUpdateTimeFileName).c_str(), &st), 0);
}

TEST_F(UpdateCheckTest, WithTheServerStoppedTheCheckFailsQuietlyAndTheWindowClosesAtOnce) {
    local.Devices().PlugDefaults();
    Serve(Table("0200", "0200"));
    server->Stop();
    Start();
    WaitForCheckOfDefaultSet();
    EXPECT_EQ(wnd->UpdateOffers(), 0);
    EXPECT_EQ(Badge(), "");
    // A close held by the check would wait for its connect time-out (a minute): five seconds bound the
    // window's own end on a loaded machine.
    const auto t0 = std::chrono::steady_clock::now();
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    // An end that waited for the check's thread, which sleeps until a device arrives, would never come.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(UpdateCheckTest, AServerThatNeverAnswersDoesNotHoldUpTheWindowsEnd) {
    // Connections to this socket are taken by the kernel and then left waiting for an answer.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    setenv("PYR_CLOUD_SERVER", ("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Open(kRowMouse1215); }));
    // The check is waiting on its first answer once its connection is in the socket's queue.
    ASSERT_TRUE(PumpUntil([&] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }));
    EXPECT_EQ(wnd->UpdateCheckPasses(), 0);
    // A window's end that waited for the answer would take the request's time-out (30 s).
    const auto t0 = std::chrono::steady_clock::now();
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    // An end that waited for the request would take its 30 s receive time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ::close(fd);
}

TEST_F(UpdateCheckTest, TheFirmwareListHoldsTheConnectedRowsApplicationFirstAndDropsAReceiverThatWent) {
    auto ids = local.Devices().Plug("mouse-1253");  // the cable, then its receiver
    ASSERT_EQ(ids.size(), 2u);
    Serve(Table("0100", "0100"));
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Open(kRowMouse1253); }));
    CDeviceCommandChannel& ch = Row(kRowMouse1253)->GetDevice()->CommandChannel();
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 1 && ch.IsOpen(); }));

    wnd->BuildFirmwareList();
    std::vector<DeviceModelInfo> rows = wnd->ConnectedFirmwareRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().deviceClass, 0) << "the application comes first";
    EXPECT_EQ(rows.front().currentVersion, CRestClient::ReadInstalledVersion());
    const DeviceModelInfo* mouse = Connected(rows, kRowMouse1253);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->currentVersion, 0x0100);
    EXPECT_EQ(mouse->variant, -1) << "listed through its receiver";
    EXPECT_EQ(CRestClient::BuildAppKey(*mouse), "BRENX_1_BX3370_VYM05W_-1");

    local.Devices().Unplug(ids[1]);
    ASSERT_TRUE(PumpUntil([&] {
        wnd->BuildFirmwareList();
        return Connected(wnd->ConnectedFirmwareRows(), kRowMouse1253) == nullptr;
    }));
}

}  // namespace
