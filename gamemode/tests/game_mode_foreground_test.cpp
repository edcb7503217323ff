// The game mode follows the program in front: stub programs on a private Xvfb, this test as window
// manager, the main window's watcher and the devices of a device host.
#include "gamemode/tests/game_mode_window_rig.h"

#include <algorithm>
#include <cctype>

#include "platform/win/tests/foreground_rig.h"
#include "platform/win/tests/temp_dir.h"
#include "platform/win/tests/xvfb_server.h"

namespace {

using namespace gmtest;

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

class ForegroundSwitchTest : public GameModeDevicesTest {
protected:
    static void SetUpTestSuite() { server = new pyrtest::Xvfb(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override {
        if (server->Display().empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", server->Display().c_str(), 1);  // the watcher starts with the window
        GameModeDevicesTest::SetUp();
        wnd->ForegroundPacing().afterMatchMs = wnd->ForegroundPacing().afterMissMs = 0;
    }
    void TearDown() override {
        if (server->Display().empty()) return;
        GameModeDevicesTest::TearDown();
        unsetenv("DISPLAY");
    }
    std::string Install(const std::string& relative) {
        const std::string path = dir.path() + "/" + relative;
        EXPECT_TRUE(pyrtest::InstallStub(PYR_FOREGROUND_STUB, path));
        return path;
    }
    void Link(const std::map<int, std::string>& links) {
        Json::Value list = CJsonFile::Load(Folder() + "brenx_gm.config");
        for (const auto& [game, path] : links) {
            list["gamemodeinfo"][game]["AppLink"] = 1;
            list["gamemodeinfo"][game]["AppPath"] = path;
        }
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm.config", list));
    }
    // The index every device that keeps game modes on board holds.
    bool DevicesAt(int index) {
        return Memory("keyboard-1205", "settings")[0] == index && Memory("mouse-1215", "settings")[0] == index &&
               Memory("host-keyboard", "settings")[0] == index;
    }
    bool ActiveAt(int index) {
        return PumpUntil([&] { return wnd->GameModes().activeIndex == index && DevicesAt(index); }, 20000);
    }

    // The window's workers and savers open files for a moment; a leak is a count that stays up.
    int SettledDescriptors() {
        int last = -1;
        for (int same = 0, i = 0; same < 3 && i < 60; ++i) {
            Pump(50);
            const int n = wnd->DeviceQueuesIdle() ? pyrtest::OpenDescriptors() : -1;
            same = n >= 0 && n == last ? same + 1 : 0;
            last = n;
        }
        return last;
    }

    static pyrtest::Xvfb* server;
    TempDir dir;
};
pyrtest::Xvfb* ForegroundSwitchTest::server = nullptr;

TEST_F(ForegroundSwitchTest, TheLinkedGameFollowsTheProgramInFrontAndThePreviousReturns) {
    const std::string racer = Install("games/Racer"), editor = Install("bin/editor"), desk = Install("bin/desk");
    const std::string loader = Install("wine/wine64-preloader"), image = dir.path() + "/prefix/drive_c/Games/Hero.exe";
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::ofstream(image) << std::string(4096, 'M');
    // Game 2 linked in other letter case, games 3 and 4 to one program, game 1 to a Wine game. Game 1 is
    // active and game 0 the one to return to.
    Link({{2, Upper(racer)}, {3, editor}, {4, Upper(editor)}, {1, Upper(image)}});
    wnd->BuildGameModeBar();
    ASSERT_EQ(wnd->GameModes().previousIndex, 0);

    const std::string& x = server->Display();
    pyrtest::StubProgram r(racer, x), e(editor, x), d(desk, x), w(loader, x, {"--map", image}), gone(racer, x, {"--orphan"});
    pyrtest::WindowManager wm(x);
    ASSERT_TRUE(wm.Ok());
    wm.Activate(d.Window());
    EXPECT_TRUE(ActiveAt(0)) << "an unlinked program in front: the game to return to";
    wm.Activate(r.Window());
    EXPECT_TRUE(ActiveAt(2)) << "paths in other letter case";
    wm.Activate(d.Window());
    EXPECT_TRUE(ActiveAt(0)) << "the previous game returns";
    wm.Activate(e.Window());
    EXPECT_TRUE(ActiveAt(3)) << "two games on one program: the first in bar order";
    wm.Activate(w.Window());
    EXPECT_TRUE(ActiveAt(1)) << "Wine's loader: the .exe it runs";
    wm.Activate(gone.Window());
    Pump(400);
    EXPECT_EQ(wnd->GameModes().activeIndex, 1) << "a process that cannot be read switches nothing";
    EXPECT_TRUE(DevicesAt(1));
    wm.Activate(d.Window());
    EXPECT_TRUE(ActiveAt(3)) << "leaving returns to the game active before the last automatic switch";

    wm.Activate(e.Window());
    Pump(300);
    Json::Value list = CJsonFile::Load(Folder() + "brenx_gm.config");
    list["GmHardwareSelectIndex"] = 4;
    ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm.config", list));
    wnd->BuildGameModeBar();
    Pump(300);
    EXPECT_EQ(wnd->GameModes().activeIndex, 4) << "the second game of the program in front stays active";
    // A leak grows with every switch. What the game in play holds (its light thread, the devices' queues)
    // or a worker holds for a moment does not: the count is compared over ten more switches, with room
    // for those few.
    const auto cycle = [&] {
        wm.Activate(r.Window());
        EXPECT_TRUE(ActiveAt(2));
        wm.Activate(e.Window());
        EXPECT_TRUE(PumpUntil([&] {
            const int at = wnd->GameModes().activeIndex;
            return (at == 3 || at == 4) && DevicesAt(at);
        }, 20000));
    };
    cycle();
    const int fds = SettledDescriptors();
    const std::set<std::string> before = pyrtest::DescriptorTargets();
    for (int i = 0; i < 5; ++i) cycle();
    constexpr int kHeldByThePlay = 3;
    EXPECT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle() && pyrtest::OpenDescriptors() <= fds + kHeldByThePlay; },
                          20000))
        << pyrtest::OpenDescriptors() << " descriptors open, " << fds << " before ten switches; new: " << [&] {
               std::string added;
               for (const std::string& fd : pyrtest::DescriptorTargets())
                   if (!before.count(fd)) added += fd + "; ";
               return added;
           }();
}

TEST_F(ForegroundSwitchTest, AGameAlreadyInFrontSwitchesWhenTheBarLinksIt) {
    const std::string racer = Install("games/Racer");
    pyrtest::StubProgram r(racer, server->Display());
    pyrtest::WindowManager wm(server->Display());
    wm.Activate(r.Window());
    ASSERT_TRUE(ActiveAt(0));  // unlinked: back to the game to return to
    Link({{2, racer}});
    wnd->BuildGameModeBar();  // no focus change: the rebuilt bar alone must find it
    EXPECT_TRUE(ActiveAt(2));
}

// Without a device that keeps its game modes per slot a program in front switches nothing; the first
// such device that arrives while the linked program stays in front switches to its game.
TEST_F(ForegroundSwitchTest, NoSoftwareGameModeDeviceSwitchesNothing) {
    const std::string racer = Install("games/Racer");
    Link({{2, racer}});
    wnd->BuildGameModeBar();
    const char* software[] = {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub", "keyboard-1205", "mouse-1215"};
    for (const char* product : software) ASSERT_TRUE(local.Devices().Unplug(ids_[product])) << product;
    ASSERT_TRUE(PumpUntil([&] { return !wnd->HasSoftwareGmDevice(); }, 5000));
    Pump(300);
    const int active = wnd->GameModes().activeIndex;  // what the devices' leaving left
    ASSERT_NE(active, 2);
    std::map<std::string, int> held;
    for (const char* product : {"host-keyboard", "keyboard-1205", "mouse-1215"}) held[product] = Memory(product, "settings")[0];
    pyrtest::StubProgram r(racer, server->Display());
    pyrtest::WindowManager wm(server->Display());
    wm.Activate(r.Window());
    Pump(600);
    EXPECT_EQ(wnd->GameModes().activeIndex, active);
    for (const auto& [product, index] : held) EXPECT_EQ(Memory(product.c_str(), "settings")[0], index) << product;

    ASSERT_TRUE(local.Devices().Replug(ids_["keyboard-1205"]));
    EXPECT_TRUE(PumpUntil([&] { return wnd->GameModes().activeIndex == 2 && Memory("keyboard-1205", "settings")[0] == 2; }, 5000))
        << "a software-game-mode device arrived with the linked program in front";
}

// While a special mode of the mouse is entered nobody may change the game mode, the program in front
// neither; once it ends, the game of the program in front is taken without another focus change.
TEST_F(ForegroundSwitchTest, ALockedSpecialModeSwitchesNothing) {
    const std::string racer = Install("games/Racer"), desk = Install("bin/desk");
    Link({{2, racer}});
    wnd->BuildGameModeBar();
    pyrtest::StubProgram r(racer, server->Display()), d(desk, server->Display());
    pyrtest::WindowManager wm(server->Display());
    wm.Activate(d.Window());
    ASSERT_TRUE(ActiveAt(0));
    GameModeState& g = wnd->GameModes();
    g.specialActive = 1;
    g.specialKind = 2;
    g.SetSpecialGameModeIndex();
    const int special = g.activeIndex;
    wm.Activate(r.Window());
    Pump(600);
    wm.Activate(d.Window());
    Pump(600);
    EXPECT_EQ(wnd->GameModes().activeIndex, special) << "neither the linked game nor the previous one";
    EXPECT_TRUE(DevicesAt(0)) << "nothing sent to the devices";

    wm.Activate(r.Window());
    Pump(300);
    g.specialActive = 0;
    g.specialKind = 4;
    g.activeIndex = 0;
    wnd->RecheckForegroundProgram();  // what the end of a special mode does
    EXPECT_TRUE(ActiveAt(2));
}

}  // namespace
