// The hardware game modes of the filter-driver mouse: the selected game's keys into the filter drivers'
// remap tables and its stages into the sensor, on a device host with the emulated drivers.
#include "gamemode/tests/game_mode_window_rig.h"

#include <fstream>
#include <sstream>

#include "device_io/json_access.h"
#include "devices/korvane_mouse_device.h"

namespace gmtest {
namespace {

constexpr int kRowFilterMouse = 6;  // mouse-1193

struct Stages {
    std::array<int, 5> codes;
    int active;
};

class HardwareGameModeTest : public GameModeDevicesTest {
protected:
    void SetUp() override {
        GameModeDevicesTest::SetUp();
        if (HasFatalFailure()) return;
        // A system message box (drivers that cannot be opened on a loaded machine) is answered at once.
        SetMessageBoxHandlerForTesting([](const char*, const char*, UINT) { return IDOK; });
        ids_["mouse-1193"] = local.Devices().Plug("mouse-1193").at(0);
        ASSERT_TRUE(PumpUntil([&] { return Shown(kRowFilterMouse) && Mouse() && Mouse()->GetSensorSync(); }));
        Pump(300);
        Settle();
    }
    void TearDown() override {
        GameModeDevicesTest::TearDown();
        SetMessageBoxHandlerForTesting(nullptr);
    }
    CKorvaneMouseDevice* Mouse() { return dynamic_cast<CKorvaneMouseDevice*>(Device(kRowFilterMouse)); }
    int Element() { return Mouse()->Profile().GetDeviceIndex(); }
    std::string HardwarePath(int g) { return Folder() + "H" + std::to_string(g) + ".json"; }

    // Three hardware games H0..H2, the list selecting `selected`; game g's keys: key 2 macro 1 (known),
    // key 3 macro 7 (beyond the six macros), key 4 the key "a"; its stages as given.
    void WriteHardwareGames(int selected, const Stages& stages) {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "Default7604Game.json");
        ASSERT_TRUE(factory.isObject());
        Json::Value list;
        for (int g = 0; g < 3; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "H" + std::to_string(g);
            entry["game_mode"] = "Hardware " + std::to_string(g);
            list["gamemodeinfo"].append(entry);
            Json::Value doc = factory;
            Json::Value& e = doc["Device"][Element()];
            e["KeyList"][2]["Assignment"] = 0x700100;
            e["KeyList"][3]["Assignment"] = 0x700700;
            e["KeyList"][4]["Assignment"] = 0x200004;
            for (int k = 0; k < 5; ++k) e["DPIStages"]["StageDPIs"][k]["StageDPIX"] = stages.codes[static_cast<std::size_t>(k)];
            e["DPIStages"]["StageActive"] = stages.active;
            ASSERT_TRUE(CJsonFile::Save(HardwarePath(g), doc));
        }
        list["GmHardwareSelectIndex"] = selected;
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm_7604.config", list));
        wnd->BuildHardwareGameModeBar();
    }

    // The keys the mouse must be given: the factory list with keys 2 and 4 as assigned and key 3 on its
    // default, macro 7 not being one of the six.
    std::vector<KeyListEntry> ExpectedKeys() {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "Default7604Game.json");
        Json::Value keys = factory["Device"][Element()]["KeyList"];
        keys[2]["Assignment"] = 0x700100;
        keys[4]["Assignment"] = 0x200004;
        return ParseKeyList(keys);
    }

    uint8_t Reg(std::uint8_t r) { return local.Drivers().Sensor().Register(r); }
    int Level(int k) {
        return (Reg(static_cast<std::uint8_t>(0x02 + k)) & 0x0F) | ((Reg(0x08) >> (5 - k)) & 1) << 4;
    }
    // The active-stage values written, in order (the top 3 bits of register 9).
    std::vector<int> ActiveStageWrites() {
        std::vector<int> out;
        for (const auto& t : local.Drivers().Sensor().Log())
            if (t.setup[0] == 0x40 && t.setup[1] == 0x01 && t.setup[4] == 0x09) out.push_back(t.setup[5] >> 5);
        return out;
    }
    void Click(const char* name) {
        ASSERT_NE(Pm()->FindControl(name), nullptr) << name;
        wnd->OnGameModeSelect(Pm()->FindControl(name));
        Settle();
    }
};

TEST_F(HardwareGameModeTest, AHardwareTileSetsTheRemapTablesAndTheSensorLevels) {
    WriteHardwareGames(0, {{4, 8, 12, 16, 20}, 2});
    // The tables the filter drivers hold for the keys the game must give, and the factory tables.
    ASSERT_EQ(Mouse()->WriteKeyTable(0, ExpectedKeys()), Mouse()->WriteKeyTable(0, ExpectedKeys()));
    const auto expectedButtons = local.Drivers().MouseRemapTable();
    const auto expectedKeys = local.Drivers().KeyRemapTable();
    Mouse()->WriteKeyTable(0, ParseKeyList(CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() +
                                                           "Default7604Game.json")["Device"][Element()]["KeyList"]));
    ASSERT_TRUE(local.Drivers().MouseRemapTable() != expectedButtons || local.Drivers().KeyRemapTable() != expectedKeys);
    local.Drivers().Sensor().ClearLog();

    Click("brenx_gm_7604_button_1");
    EXPECT_EQ(local.Drivers().MouseRemapTable(), expectedButtons);
    EXPECT_EQ(local.Drivers().KeyRemapTable(), expectedKeys);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Level(k), 4 * (k + 1)) << "level " << k;
    EXPECT_EQ(ActiveStageWrites(), (std::vector<int>{1, 2}));
    EXPECT_EQ(JsonInt(CJsonFile::Load(Folder() + "brenx_gm_7604.config"), "GmHardwareSelectIndex"), 1);
}

// Codes beyond the sensor's 0 to 20 and an active stage beyond 0 to 4 are held to the range; a selection
// the list does not have stands for its first game, as on the bar.
TEST_F(HardwareGameModeTest, CodesStagesAndTheSelectionAreHeldToTheirRanges) {
    struct Case {
        Stages stages;
        int selected;
        std::array<int, 5> levels;
        int active;
    };
    const Case cases[] = {
        {{{25, -3, 31, 0, 20}, 7}, 0, {20, 0, 20, 0, 20}, 4},
        {{{1, 2, 3, 4, 5}, -1}, 9, {1, 2, 3, 4, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        WriteHardwareGames(c.selected, c.stages);
        local.Drivers().Sensor().ClearLog();
        wnd->ApplyHardwareGameMode(wnd->GameModes().hardwareSelectedIndex);
        Settle();
        for (int k = 0; k < 5; ++k) EXPECT_EQ(Level(k), c.levels[static_cast<std::size_t>(k)]) << "level " << k;
        EXPECT_EQ(ActiveStageWrites(), (std::vector<int>{1, c.active}));
    }
}

TEST_F(HardwareGameModeTest, AnotherIndexOrAClearSensorSyncLeavesTheSensorAlone) {
    WriteHardwareGames(1, {{4, 8, 12, 16, 20}, 2});
    local.Drivers().Sensor().ClearLog();
    wnd->ApplyHardwareGameMode(2);
    Settle();
    EXPECT_TRUE(local.Drivers().Sensor().Log().empty());

    const auto factoryButtons = local.Drivers().MouseRemapTable();
    Mouse()->SetSensorSync(0);
    wnd->ApplyHardwareGameMode(1);
    Settle();
    EXPECT_NE(local.Drivers().MouseRemapTable(), factoryButtons) << "the keys are handed over";
    EXPECT_TRUE(ActiveStageWrites().empty());
    for (const auto& t : local.Drivers().Sensor().Log())
        EXPECT_FALSE(t.setup[0] == 0x40 && t.setup[4] >= 0x02 && t.setup[4] <= 0x08) << "level register written";
    Mouse()->SetSensorSync(1);
}

// A profile that cannot be read is kept beside the factory copy written in its place.
TEST_F(HardwareGameModeTest, AnUnreadableProfileIsKeptAsBadBeforeTheFactoryCopy) {
    WriteHardwareGames(1, {{4, 8, 12, 16, 20}, 2});
    { std::ofstream(HardwarePath(1), std::ios::trunc) << "{ not json"; }
    wnd->ApplyHardwareGameMode(1);
    Settle();
    std::stringstream bad;
    bad << std::ifstream(HardwarePath(1) + ".bad").rdbuf();
    EXPECT_EQ(bad.str(), "{ not json");
    EXPECT_EQ(CJsonFile::Load(HardwarePath(1)),
              CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "Default7604Game.json"));
}

// A filter-driver mouse answers no command reports: a game-mode change of the bar sends it nothing, and
// nothing reports a failure, while the listed mouse of the command channel is told the index.
TEST_F(HardwareGameModeTest, ABarGameChangeSendsTheFilterDriverMouseNoCommand) {
    apptest::LogCapture log;
    const std::uint32_t filterReports = Reports("mouse-1193");
    const std::uint32_t listedWrites = local.Devices().Snapshot(ids_["mouse-1215"])->commandCounts[0x06];
    const int active = wnd->GameModes().activeIndex;
    for (int step : {1, 2, 0}) Click(("brenx_gm_button_" + std::to_string((active + step) % wnd->GameModes().barGameCount)).c_str());
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    EXPECT_EQ(Reports("mouse-1193"), filterReports);
    EXPECT_GE(local.Devices().Snapshot(ids_["mouse-1215"])->commandCounts[0x06], listedWrites + 3) << "one index a change";
    EXPECT_EQ(log.Text().find("did not take"), std::string::npos) << log.Text();
}

// The filter-driver mouse's row is reached through the hardware tab: the tab shows the hardware games,
// and a plain click on one shows that game for editing with the mouse's row selected and its page up, its
// stage buttons among it.
TEST_F(HardwareGameModeTest, TheHardwareTabReachesTheFilterDriverMousesPage) {
    WriteHardwareGames(0, {{4, 8, 12, 16, 20}, 2});
    ASSERT_TRUE(Pm()->FindControl("7604_gm_tab_option")->IsVisible());
    ASSERT_TRUE(Pm()->FindControl("7604_gm_tab_option")->Activate());
    Settle();
    EXPECT_EQ(static_cast<CTabLayoutUI*>(Pm()->FindControl("brenx_gm_page_bar_tab"))->GetCurSel(), 2);
    CControlUI* tile = Pm()->FindControl("brenx_gm_7604_button_1");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->IsVisible());
    TNotifyUI msg;
    msg.sType = "click";
    msg.pSender = tile;
    wnd->Notify(msg);
    Settle();
    EXPECT_EQ(wnd->hardwareEditing, 1);
    EXPECT_EQ(wnd->hardwareShownIndex, 1);
    ASSERT_EQ(wnd->GetSelectedDevice(), Device(kRowFilterMouse));
    EXPECT_TRUE(Row(kRowFilterMouse)->IsVisible());
    EXPECT_EQ(std::string(Mouse()->GetProfileName()), "H1");
    for (int n = 0; n < 5; ++n) {
        CControlUI* stage = Pm()->FindSubControlByName(Mouse(), ("dpi_btn_" + std::to_string(n)).c_str());
        ASSERT_NE(stage, nullptr) << n;
        EXPECT_TRUE(stage->IsVisible()) << n;
    }
    EXPECT_TRUE(Mouse()->IsVisible()) << "the page of the selected row";
}

}  // namespace
}  // namespace gmtest
