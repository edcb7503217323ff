// Walk 4: the lighting editor, opened from a key of the keyboard page: an effect chosen reaches the
// keyboard's lights; light synchronisation of several devices from the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

TEST(LightingWalk, TheLightingEditorOpensFromAKey) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        ASSERT_TRUE(s.Click(PageControl(kRowKeyboard1205, "key_0")));
        ASSERT_TRUE(s.Await("the device settings window", [] { return WindowShown("DeviceSetWnd"); }));
        ASSERT_TRUE(s.Click(Control("light_select_option", "DeviceSetWnd")));
        s.Settle();
        s.Shot("lighting-tab");
        // From a key: the effects of the chosen keys.
        EXPECT_TRUE(s.AwaitShown(Control("area_light_name_list", "DeviceSetWnd")));
        KnownFault fault("issue 57", "custom lights could not be found: six built-in effects and no way to the "
                                     "custom light library and its step editor");
        EXPECT_TRUE(s.AwaitShown(Control("add_light_name", "DeviceSetWnd"), 3000));
    });
}

// Three devices whose lights can follow one another: the main window offers their synchronisation.
TEST(LightingWalk, LightSynchronisationOpensFromTheMainWindow) {
    Options options;
    options.devices = std::vector<std::string>{"keyboard-1205", "mouse-1215", "host-pad"};
    Rig rig(options);
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        KnownFault fault("issue 56", "the light-synchronisation window cannot be opened: no skin has \"tongbu_btn\"");
        ASSERT_TRUE(s.Click(Control("tongbu_btn")));
        EXPECT_TRUE(s.Await("the light-synchronisation window", [] { return WindowShown("SynchroLightWnd"); }));
    });
}

}  // namespace
