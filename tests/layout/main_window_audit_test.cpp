// The layout audit of the main window: every page a person can bring up (each device page of the
// device host's products, the game-mode bar with five games and with two, the library with thirteen, the
// webcam page) in each language, at one DPI per test case.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "tests/layout/layout_audit.h"
#include "tests/layout/main_window_fixture.h"

namespace {

constexpr const char* kLanguages[] = {"cn", "en", "tw"};

class MainWindowAudit : public ::testing::TestWithParam<int>, protected layouttest::MainWindowFixture {
protected:
    void SetUp() override { Start(EveryProduct(), 20); }
    void TearDown() override { Stop(); }

    void Audit(const std::string& where) {
        Settle();
        const auto findings = layout_audit::Audit(Pm(), {{"str_test", "text_test"}});
        report += layout_audit::Describe(findings, where);
        // With PYR_LAYOUT_SHOTS set each view is kept as a picture there.
        if (const char* shots = std::getenv("PYR_LAYOUT_SHOTS")) {
            std::string file = where;
            for (char& ch : file)
                if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
            Pm().SaveSnapshot((std::string(shots) + "/" + file + ".png").c_str());
        }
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
        auto* o = static_cast<COptionUI*>(Find(option));
        if (!o || !o->IsVisible() || !o->IsEnabled()) return false;
        o->Selected(true, true);
        return true;
    }

    std::string report;
};

TEST_P(MainWindowAudit, EveryPageInEveryLanguage) {
    const int dpi = GetParam();
    const std::vector<int> rows = ShownRows();
    ASSERT_GE(rows.size(), 20u) << "the device host's products are not all listed";
    for (int language = 0; language < 3; ++language) {
        ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, language, 0);
        FitAt(dpi);
        const std::string at = std::string(kLanguages[language]) + " " + std::to_string(dpi) + " dpi";
        // The device pages from the games' view: the hardware view, which a start beside a filter-driver
        // mouse can open, lists that mouse alone.
        ASSERT_TRUE(ShowGameView("Software_gm_tab_option"));
        for (int row : rows) {
            Row(row)->SetSelected(true);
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

