// The mouse's special game modes, entered and left through byte 4 of the host mouse's status.
#include "gamemode/tests/game_mode_window_rig.h"

#include "device_io/json_access.h"
#include "device_io/main_messages.h"

namespace gmtest {
namespace {

class SpecialGameModeTest : public GameModeDevicesTest {
protected:
    int Byte0(const char* product) { return Memory(product, "settings").at(0); }
    std::string Image(const char* key) {
        auto* b = dynamic_cast<CButtonUI*>(Pm()->FindControl(key));
        return b && b->GetNormalImage() ? std::string(b->GetNormalImage()) : std::string();
    }
    // The mouse reports kind in byte 4 of its status; the window's status read takes it up.
    void Report(std::uint8_t kind) {
        ASSERT_TRUE(local.Devices().Poke(ids_["host-mouse"], "status", 4, {kind}));
        wnd->ShowMousePower();
        Settle();
        Pump(50);
        Settle();
    }
};

TEST_F(SpecialGameModeTest, ModesTwoAndThreeComeFromTheMouseAndLeavingReturnsTheBarGame) {
    struct Case {
        std::uint8_t kind;
        int index;
        const char* left;
        bool panel;
    };
    const Case cases[] = {{2, 7, "ms/key_left_special_normal2.png", true}, {3, 8, "ms/key_left_special_normal.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Report(c.kind);
        EXPECT_EQ(wnd->GameModes().activeIndex, c.index);
        EXPECT_EQ(wnd->GameModes().shownIndex, -1);
        EXPECT_EQ(Image("brenxms_key_0"), c.left);
        for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "keyboard-1205", "mouse-1215"})
            EXPECT_EQ(Byte0(product), c.index) << product;
        const Json::Value list = CJsonFile::Load(Folder() + "brenx_special_gm.config");
        EXPECT_EQ(JsonInt(list, "SpecialGmSelectIndex"), c.kind);
        CControlUI* panel = Pm()->FindControl("ms_special_gm_tishi_info");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->IsSelfVisible(), c.panel);
        if (c.panel) {
            const std::string text = Pm()->FindControl("SetinfoText")->GetText().str();
            EXPECT_EQ(text.rfind("Green cover fitted\nWeight: light\nDPI : ", 0), 0u) << text;
        }
        // The fit's bar rebuild enters the mode again: the devices are not told the mode again (a mark in
        // byte 0 stays).
        // The host mouse is left out: a change of its byte 0 is its own profile button, which the window follows.
        for (const char* product : {"host-keyboard", "keyboard-1205", "mouse-1215"})
            ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", 0, {3}));
        wnd->BuildGameModeBar();
        Settle();
        EXPECT_EQ(wnd->GameModes().activeIndex, c.index);
        for (const char* product : {"keyboard-1205", "mouse-1215"})
            EXPECT_EQ(Byte0(product), 3) << product;
        // Every build writes bar game 0 into the host keyboard's profile 0, which names the mode that runs.
        EXPECT_EQ(Byte0("host-keyboard"), c.index);

        Report(4);  // no special mode: back to the stored bar game
        EXPECT_EQ(wnd->GameModes().activeIndex, kActive);
        EXPECT_EQ(Image("brenxms_key_0"), "ms/key_left_normal.png");
        for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "keyboard-1205", "mouse-1215"})
            EXPECT_EQ(Byte0(product), kActive) << product;
        EXPECT_FALSE(panel->IsSelfVisible());
        // The pages load and save the game shown again, bar game kActive, not bar game 0.
        const std::string shown = JsonString(JsonAt(JsonArray(CJsonFile::Load(Folder() + "brenx_gm.config"), "gamemodeinfo"), kActive), "game_uuid");
        ASSERT_NE(shown, JsonString(JsonAt(JsonArray(CJsonFile::Load(Folder() + "brenx_gm.config"), "gamemodeinfo"), 0), "game_uuid"));
        EXPECT_EQ(wnd->currentProfileName.str(), shown);
        EXPECT_EQ(std::string(Device(kRowMouse)->GetProfileName()), shown);
    }
}

// The panel's DPI line: stages 0, 1 and 3 enabled, stage 1 active, stage 4 off.
TEST_F(SpecialGameModeTest, ThePanelNamesTheEnabledStagesAndTheirCount) {
    MouseSettingsBlock& m = HostSettings().mouse;
    const int dpis[5] = {400, 800, 1200, 1600, 3200};
    for (int k = 0; k < 5; ++k) {
        DpiStageRecord s = GetDpiStage(m, k);
        s.enabled = k == 0 || k == 1 || k == 3;
        s.dpiX = static_cast<std::uint16_t>(dpis[k]);
        SetDpiStage(m, k, s);
    }
    m[MouseByte::kActiveStage] = 1;
    HostSettings().mouseLight.light.mode = 200;  // a custom light the list does not have: no name
    const std::string text = wnd->DescribeSpecialGameModeSettings(Json::Value());
    EXPECT_EQ(text.substr(0, text.find('\n')), "DPI : 400/800(active)/1600 (3 stages)");
    EXPECT_EQ(text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n') - 1), "Light settings");
}

// An index the list does not have only marks the mode entered; Razov Iriz not started is offered, off.
TEST_F(SpecialGameModeTest, AnIndexBeyondTheListChangesNothingAndRazovIrizNotStartedIsOffered) {
    const std::string listPath = Folder() + "brenx_special_gm.config";
    const std::string before = CJsonFile::ReadText(listPath);
    ASSERT_EQ(JsonArray(CJsonFile::Load(listPath), "gamemodeinfo").size(), 4u);
    for (const char* product : {"host-keyboard", "keyboard-1205", "mouse-1215"})
        ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", 0, {3}));
    ::SendMessage(wnd->GetHWND(), UWM_SPECIAL_GAMEMODE_MSG, 2, 5);
    Settle();
    EXPECT_EQ(wnd->GameModes().specialActive, 1);
    EXPECT_EQ(wnd->GameModes().activeIndex, kActive);
    EXPECT_EQ(CJsonFile::ReadText(listPath), before);
    auto* tile = dynamic_cast<CWPButton*>(Pm()->FindControl("brenx_gm_special"));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->IsSelfVisible());

    ::SendMessage(wnd->GetHWND(), UWM_SPECIAL_GAMEMODE_MSG, 2, 0);
    Settle();
    EXPECT_EQ(wnd->GameModes().activeIndex, kActive);
    EXPECT_TRUE(tile->IsSelfVisible());
    EXPECT_FALSE(tile->IsEnabled());
    EXPECT_STREQ(tile->GetGmHandImage(), "gamemode/smart_eye_off_hand.png");
    EXPECT_EQ(tile->GetGmColor() >> 24, 0u) << "its colour without alpha";
    for (const char* product : {"host-keyboard", "keyboard-1205", "mouse-1215"})
        EXPECT_EQ(Byte0(product), 3) << product << " is not told";
}

}  // namespace
}  // namespace gmtest
