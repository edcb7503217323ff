// The layout audit of the main window: every page a person can bring up (each device page of the
// device host's products, the game-mode bar with five games and with two, the library with thirteen, the
// webcam page) in each language, at one DPI per test case.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "emulator/drivers/driver_service.h"
#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"
#include "emulator/host_server.h"
#include "emulator/products.h"
#include "pages/host_device_settings.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "tests/layout/layout_audit.h"

namespace {

using apptest::PumpUntil;

constexpr const char* kLanguages[] = {"cn", "en", "tw"};

class MainWindowAudit : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        HostSettings().Reset();
        ASSERT_TRUE(apptest::LoadMainSkin());
        server = std::make_unique<emu::HostServer>(devices, home.Path() + "/runtime/host.sock");
        emu::AttachDriverServices(devices, *server, drivers, recorder);
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        setenv("PYR_DEVICE_HOST", server->SocketPath().c_str(), 1);
        hid = hid::MakeHostBackend(server->SocketPath());
        hid::SetBackendForTesting(hid.get());
        cam = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(cam.get());
        // Every product once: a wireless mouse brings its receiver, a second product of a row is not listed.
        for (const emu::ProductSpec& p : emu::Products())
            if (p.name.find("receiver") == std::string::npos) devices.Plug(p.name);
        for (const std::string& c : emu::CameraHost::Products()) cameras.Plug(c);
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                              CMainWnd::kWidth, CMainWnd::kHeight),
                  nullptr);
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }, apptest::kStartWaitMs));
        // The rows come up as their devices open.
        PumpUntil([&] { return ShownRows().size() >= 20; }, apptest::kStartWaitMs);
        PumpUntil([&] { return wnd->DeviceQueuesIdle(); }, apptest::kStartWaitMs);
    }
    void TearDown() override {
        apptest::CloseMainWindow(wnd);
        camera::SetBackendForTesting(nullptr);
        server->Stop();
    }

    CPaintManagerUI& Pm() { return *wnd->GetPaintManager(); }
    CContainerUI* List() { return static_cast<CContainerUI*>(Pm().FindControl("device_select_layout")); }
    std::vector<int> ShownRows() {
        std::vector<int> rows;
        if (CContainerUI* list = List())
            for (int i = 0; i < list->GetCount(); ++i)
                if (static_cast<CDeviceOptionUI*>(list->GetItemAt(i))->IsShown()) rows.push_back(i);
        return rows;
    }
    std::string RowName(int row) {
        CControlUI* name = Pm().FindSubControlByName(List()->GetItemAt(row), "device_select_name");
        return name ? name->GetText().GetData() : "row " + std::to_string(row);
    }
    void Settle() {
        PumpUntil([] { return false; }, 100);
        Pm().Render();
    }
    void Audit(const std::string& where) {
        Settle();
        const auto findings = layout_audit::Audit(Pm(), {{"str_test", "text_test"}});
        if (const char* shots = std::getenv("PYR_LAYOUT_SHOTS")) {
            std::string file = where;
            for (char& ch : file)
                if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
            Pm().SaveSnapshot((std::string(shots) + "/" + file + ".png").c_str());
        }
        report += layout_audit::Describe(findings, where);
    }

    // A list of bar games and library games, each a copy of a factory game with its own profile.
    void WriteGames(int bar, int library) {
        const std::string folder = CMainWnd::GetUserDataFolder().str();
        Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
        const Json::Value factory = list["gamemodeinfo"][0];
        Json::Value games(Json::arrayValue);
        for (int i = 0; i < bar + library; ++i) {
            Json::Value g = factory;
            g["game_mode"] = (i < bar ? "Bar game " : "Library game ") + std::to_string(i + 1);
            g["game_uuid"] = "Audit_Game" + std::to_string(i + 1);
            g["GamePosition"] = i < bar ? 1 : 0;
            CJsonFile::Save(folder + g["game_uuid"].asString() + ".json", CJsonFile::Load(folder + "Default_Game1.json"));
            games.append(g);
        }
        list["gamemodeinfo"] = games;
        list["GmHardwareSelectIndex"] = 0;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", list));
        wnd->BuildGameModeBar();
    }
    // The game view a person picks with its tab option: false when the option is not offered.
    bool ShowGameView(const char* option) {
        auto* o = static_cast<COptionUI*>(Pm().FindControl(option));
        if (!o || !o->IsVisible() || !o->IsEnabled()) return false;
        o->Selected(true, true);
        return true;
    }

    apptest::TempHome home;
    emu::DeviceHost devices;
    emulator::FilterDrivers drivers;
    emulator::InputRecorder recorder;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<hid::Backend> hid;
    std::unique_ptr<camera::Backend> cam;
    CMainWnd* wnd = nullptr;
    std::string report;
};

TEST_P(MainWindowAudit, EveryPageInEveryLanguage) {
    const int dpi = GetParam();
    const std::vector<int> rows = ShownRows();
    ASSERT_GE(rows.size(), 20u) << "the device host's products are not all listed";
    for (int language = 0; language < 3; ++language) {
        ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, language, 0);
        wnd->FitWindowToDpi(dpi);
        const std::string at = std::string(kLanguages[language]) + " " + std::to_string(dpi) + " dpi";
        for (int row : rows) {
            static_cast<CDeviceOptionUI*>(List()->GetItemAt(row))->SetSelected(true);
            Audit(at + ", page of " + RowName(row));
        }
        WriteGames(5, 13);
        for (const char* view : {"Software_gm_tab_option", "Hardware_gm_tab_option", "7604_gm_tab_option"})
            if (ShowGameView(view)) Audit(at + ", 5 bar games and 13 in the library, " + view);
        WriteGames(2, 0);
        ASSERT_TRUE(ShowGameView("Software_gm_tab_option"));
        Audit(at + ", 2 bar games");
    }
    EXPECT_TRUE(report.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(Dpi, MainWindowAudit, ::testing::Values(72, 96, 144),
                         [](const ::testing::TestParamInfo<int>& i) { return "at" + std::to_string(i.param); });

}  // namespace
