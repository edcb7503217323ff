// The DPI stages of every mouse, from the window's first start on a device host with that mouse alone: the
// page shows the DPI the profile gives, the device holds its codes (the sensor's codes on the mice that take
// those, the sensor registers on a filter-driver mouse), a DPI typed reaches both, and a user folder written
// by an earlier version, whose listed mice held the DPI itself, reads the same and is not rewritten.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/device_tables.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"

namespace {

using apptest::PumpUntil;

struct Product {
    const char* name;
    int pid;                  // 0: the host mouse, on the window's own page
    std::array<int, 5> dpi;   // what the factory profile's five stages stand for
};

void PrintTo(const Product& p, std::ostream* os) { *os << p.name; }

constexpr std::array<int, 5> kListed = {400, 800, 1600, 3200, 6400};
constexpr std::array<int, 5> kFilter20 = {400, 800, 1600, 2400, 3200};
constexpr std::array<int, 5> kFilter35 = {400, 800, 1600, 3200, 4800};

const Product kProducts[] = {
    {"host-mouse", 0, kListed},       {"mouse-1193", 0x1193, kFilter20}, {"mouse-1215", 0x1215, kListed},
    {"mouse-1252", 0x1252, kListed},  {"mouse-1253", 0x1253, kListed},   {"mouse-1210", 0x1210, kFilter35},
    {"mouse-1270", 0x1270, kListed},  {"mouse-1275", 0x1275, kListed},   {"mouse-1204", 0x1204, kFilter20},
    {"mouse-1310", 0x1310, kListed},  {"mouse-1288", 0x1288, kListed},
};

bool IsFilterDriverMouse(int pid) { return pid == 0x1193 || pid == 0x1204 || pid == 0x1210; }
// A stage's code: (code + 1) x 200 DPI.
int CodeOf(int dpi) { return dpi / 200 - 1; }
// What these mice take in the low byte of a stage's DPI X: the sensor's code of the stage's code, 0 to 35
// giving these.
int SensorCode(int code) {
    static const int codes[36] = {0,  1,  2,  7,  12, 18, 23, 28, 33, 39, 44, 49, 52, 55, 57, 60, 63, 65,
                                  68, 71, 73, 76, 79, 81, 82, 83, 85, 86, 87, 88, 90, 91, 92, 94, 95, 96};
    return codes[code];
}
bool TakesSensorCodes(int pid) { return pid == 0x1253 || pid == 0x1288; }

int RowOf(int pid) {
    for (std::size_t r = 0; r < kDeviceOptionTable.size(); ++r)
        if (kDeviceOptionTable[r].pid == pid && kDeviceOptionTable[r].kind == kKindMouse) return static_cast<int>(r);
    return -1;
}

std::vector<std::string> ProfileFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 5 && n.substr(n.size() - 5) == ".json") files.push_back(folder + n);
        }
        closedir(d);
    }
    return files;
}

class DpiStagesTest : public ::testing::TestWithParam<Product>, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = CMainWnd::GetUserDataFolder().str();
        row = P().pid ? RowOf(P().pid) : -1;
        if (P().pid) {
            ASSERT_GE(row, 0);
        }
    }
    void TearDown() override { EndHost(); }
    const Product& P() const { return GetParam(); }

    void Start() {
        // The host products share their numbers and take the host rows in the order they come, the
        // keyboard's first: a host mouse alone would be driven as the keyboard, whose records then land
        // in the mouse's memory.
        if (P().pid == 0) {
            ASSERT_FALSE(local.Devices().Plug("host-keyboard").empty());
        }
        const auto ids = local.Devices().Plug(P().name);
        ASSERT_FALSE(ids.empty());
        device = ids[0];
        ASSERT_TRUE(StartMainWindow());
        if (P().pid == 0) {
            ASSERT_TRUE(PumpUntil([&] { return wnd->MouseChannel().IsOpen(); }));
            ASSERT_EQ(wnd->MouseChannel().wiredInterface.GetPath(), CommandPath(device))
                << "the mouse's channel drives the host mouse";
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Row() && Row()->IsShown() && Mouse() && Mouse()->CommandChannel().IsOpen(); }));
            Row()->SetSelected(true);
            TNotifyUI msg;
            msg.sType = "selectchanged";
            msg.pSender = Pm()->FindSubControlByName(Row(), "device_select");
            wnd->Notify(msg);
            ASSERT_EQ(wnd->GetSelectedDevice(), Mouse());
        }
    }

    std::string CommandPath(int id) {
        for (const auto& d : local.Devices().List())
            if (d.id == id)
                for (const std::string& path : d.paths)
                    if (path.find("&col04") != std::string::npos) return path;
        return "(no command interface)";
    }
    CDeviceOptionUI* Row() {
        auto* list = static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout"));
        return list && row < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(row)) : nullptr;
    }
    CKorvaneMouseDevice* Mouse() { return Row() ? dynamic_cast<CKorvaneMouseDevice*>(Row()->GetDevice()) : nullptr; }
    CControlUI* Edit(int k) {
        const std::string n = std::to_string(k);
        return P().pid == 0 ? Pm()->FindControl(("brenx_DPI_edit_" + n).c_str())
                            : Pm()->FindSubControlByName(Mouse(), ("DPI_edit_" + n).c_str());
    }
    std::string EditText(int k) {
        CControlUI* e = Edit(k);
        return e ? e->GetText().str() : "(no edit)";
    }

    // The record of the game the window runs: the active game's slot on a mouse with game modes on board.
    std::size_t RecordOffset() {
        const bool onboard = P().pid == 0 || Mouse()->IsOnboardProfileMode();
        return onboard ? 128u * static_cast<std::size_t>(wnd->GameModes().activeIndex) : 0u;
    }
    int StageWord(int k, int axis) {
        const auto m = local.Devices().Dump(device, "settings");
        const std::size_t at = RecordOffset() + 14 + 9 * static_cast<std::size_t>(k) + 2 + 2 * static_cast<std::size_t>(axis);
        return m && m->size() > at + 1 ? ((*m)[at] | (*m)[at + 1] << 8) : -1;
    }
    // The sensor's code of stage k: bits 3-0 in its register, bit 4 in register 0x08. It takes codes up to
    // 20; the movement scale makes up the rest of a higher one.
    int SensorStage(int k) {
        auto& s = local.Drivers().Sensor();
        return (s.Register(static_cast<std::uint8_t>(0x02 + k)) & 0x0F) | ((s.Register(0x08) >> (5 - k)) & 1) << 4;
    }
    // What the device holds for a stage of `dpi`, as its page writes it.
    int ExpectedX(int dpi) const {
        if (P().pid == 0) return dpi;
        return TakesSensorCodes(P().pid) ? SensorCode(CodeOf(dpi)) : CodeOf(dpi);
    }
    int ExpectedY(int dpi) const { return P().pid == 0 ? dpi : CodeOf(dpi); }
    bool DeviceHolds(int k, int dpi) {
        if (IsFilterDriverMouse(P().pid)) return SensorStage(k) == std::min(CodeOf(dpi), 20);
        return StageWord(k, 0) == ExpectedX(dpi) && StageWord(k, 1) == ExpectedY(dpi);
    }
    bool DeviceHoldsAll() {
        for (int k = 0; k < 5; ++k)
            if (!DeviceHolds(k, P().dpi[static_cast<std::size_t>(k)])) return false;
        return true;
    }
    void ExpectPageAndDevice() {
        EXPECT_TRUE(PumpUntil([&] { return DeviceHoldsAll(); }, 30000));
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            const int dpi = P().dpi[static_cast<std::size_t>(k)];
            EXPECT_EQ(EditText(k), std::to_string(dpi));
            if (IsFilterDriverMouse(P().pid)) {
                EXPECT_EQ(SensorStage(k), std::min(CodeOf(dpi), 20));
            } else {
                EXPECT_EQ(StageWord(k, 0), ExpectedX(dpi));
                EXPECT_EQ(StageWord(k, 1), ExpectedY(dpi));
            }
        }
    }

    emu::DriverHost local;
    std::string folder;
    int row = -1;
    int device = 0;
};

TEST_P(DpiStagesTest, TheFactoryStagesShowAsTheirDpiAndReachTheDeviceAsCodesAsDoesADpiTyped) {
    Start();
    ExpectPageAndDevice();

    // 1000 DPI typed into stage 1 (800 before), on leaving the field.
    CControlUI* edit = Edit(1);
    ASSERT_NE(edit, nullptr);
    edit->SetText("1000");
    TNotifyUI msg;
    msg.sType = "killfocus";
    msg.pSender = edit;
    wnd->Notify(msg);
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    EXPECT_EQ(EditText(1), "1000");
    if (P().pid == 0) return;  // the host mouse's edits: HostMouseDpiEditsAreHeldInRange... of the page tests
    EXPECT_TRUE(PumpUntil([&] { return DeviceHolds(1, 1000); }, 10000));
    if (!IsFilterDriverMouse(P().pid)) {
        EXPECT_EQ(StageWord(1, 0), ExpectedX(1000));
        EXPECT_EQ(StageWord(1, 1), CodeOf(1000)) << "Y follows X on a stage whose axes are not set apart";
    }
    const Json::Value stage = CJsonFile::Load(Mouse()->Profile().GetProfilePath())["Device"][Mouse()->Profile().GetDeviceIndex()]
                                  ["DPIStages"]["StageDPIs"][1];
    EXPECT_EQ(stage["StageDPIX"].asInt(), CodeOf(1000));
    if (!IsFilterDriverMouse(P().pid)) {
        EXPECT_EQ(stage["StageDPIY"].asInt(), CodeOf(1000));
    }
}

// A user folder of an earlier version: its listed mice's stages held the DPI itself.
TEST_P(DpiStagesTest, AnEarlierVersionsProfilesHoldingTheDpiReadAsItAndAreNotRewritten) {
    CUsageStatistics statistics;
    GameModeState provisioned;
    ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
    std::vector<std::pair<std::string, Json::Value>> written;
    for (const std::string& path : ProfileFiles(folder)) {
        Json::Value doc = CJsonFile::Load(path);
        Json::Value& devices = doc["Device"];
        if (!devices.isArray()) continue;
        for (Json::ArrayIndex e = 0; e < devices.size(); ++e) {
            if (e == 1) continue;  // the host mouse
            Json::Value& stages = devices[e]["DPIStages"]["StageDPIs"];
            if (!stages.isArray()) continue;
            for (Json::Value& s : stages)
                for (const char* axis : {"StageDPIX", "StageDPIY"}) {
                    ASSERT_LE(s[axis].asInt(), kTopStageDpiCode) << path;
                    s[axis] = (s[axis].asInt() + 1) * 200;
                }
        }
        ASSERT_TRUE(CJsonFile::Save(path, doc));
        written.emplace_back(path, doc);
    }
    ASSERT_FALSE(written.empty());
    Start();
    ExpectPageAndDevice();
    for (const auto& [path, doc] : written) {
        const Json::Value now = CJsonFile::Load(path);
        for (Json::ArrayIndex e = 0; e < doc["Device"].size(); ++e)
            EXPECT_EQ(now["Device"][e]["DPIStages"]["StageDPIs"], doc["Device"][e]["DPIStages"]["StageDPIs"])
                << path << " element " << e;
    }
}

// A DPI typed into a stage's edit is applied by Enter, and by Tab, which leaves the edit, as by a click
// elsewhere: the edit, the slider and the device follow.
TEST_P(DpiStagesTest, EnterOrTabAfterADpiTypedAppliesIt) {
    Start();
    ASSERT_TRUE(PumpUntil([&] { return DeviceHoldsAll(); }, 30000));
    if (P().pid == 0) {
        // The host mouse's row picked, so that its page (and its edits) are in view.
        auto* list = static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout"));
        ASSERT_NE(list, nullptr);
        static_cast<CDeviceOptionUI*>(list->GetItemAt(0))->SetSelected(true);
        wnd->OnDeviceSelected();
    }
    struct Case {
        const char* what;
        UINT key;
        int dpi;
    };
    for (const Case& c : {Case{"Enter", VK_RETURN, 1200}, Case{"Tab", VK_TAB, 1400}}) {
        SCOPED_TRACE(c.what);
        CControlUI* edit = Edit(1);
        ASSERT_NE(edit, nullptr);
        Pm()->SetFocus(edit);
        ASSERT_EQ(Pm()->GetFocus(), edit);
        edit->SetText("");
        LRESULT r = 0;
        for (char ch : std::to_string(c.dpi)) Pm()->MessageHandler(WM_CHAR, static_cast<WPARAM>(ch), 0, r);
        ASSERT_EQ(EditText(1), std::to_string(c.dpi));
        Pm()->MessageHandler(WM_KEYDOWN, c.key, 0, r);
        EXPECT_NE(Pm()->GetFocus(), edit) << "the edit was left";
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        EXPECT_EQ(EditText(1), std::to_string(c.dpi));
        if (P().pid == 0) {
            auto* slider = static_cast<CSliderUI*>(Pm()->FindControl("brenx_DPI_slider_1"));
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->GetValue(), c.dpi);
            continue;
        }
        EXPECT_TRUE(PumpUntil([&] { return DeviceHolds(1, c.dpi); }, 10000));
        if (!IsFilterDriverMouse(P().pid)) {
            EXPECT_EQ(Mouse()->GetDpiSliderValue(1), CodeOf(c.dpi));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mice, DpiStagesTest, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<Product>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
