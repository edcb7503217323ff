// Where each click goes: sender names and caption buttons to the operations they reach, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/click_routes.h"

namespace {

using Steps = std::vector<ClickStep>;

// Hands each row's three inputs to PlanClick and compares the whole returned list, so a missing,
// extra or reordered step fails the row. An empty list means the click leads to no operation. No
// window or device is needed, as the plan depends on the arguments alone.
TEST(ClickRoutes, EachNameAndCaptionButtonReachesItsOperations) {
    struct Case {
        const char* name;
        // Which caption button the sender is, or kCaptionNone for another control. "minbtn"
        // appears with both kCaptionMin and kCaptionNone because only the first may minimize.
        int caption;
        // Whether a camera preview is open. When true, the game mode and settings buttons plan
        // nothing, while the cloud and smart eyes buttons still plan their step.
        bool preview;
        // Expected steps in order. The number in a step is the one ending the sender's name, so
        // "key_12" expects 12; it is left out where the name carries none.
        Steps steps;
    };
    using O = ClickOp;
    // Names sharing a beginning are kept apart here: "dpi_btn_3" is a stage button with index 3,
    // "dpi_btn" sets the window's DPI, and "brenxkb_key" without a number reaches nothing.
    const Case cases[] = {
        // Whole names come first and end the click, the caption's identity aside.
        {"closebtn", kCaptionClose, false, {{O::CloseWindow}}},
        {"closebtn", kCaptionNone, false, {{O::CloseWindow}}},
        {"nodevice_ok_btn", kCaptionNone, false, {{O::HideWindow}}},
        {"brenxms_dkey_test_0", kCaptionNone, false, {}},
        // The caption buttons by identity: a control that only carries the name is no caption button.
        {"minbtn", kCaptionMin, false, {{O::Minimize}}},
        {"maxbtn", kCaptionMax, false, {{O::Maximize}}},
        {"restorebtn", kCaptionRestore, false, {{O::Restore}}},
        {"minbtn", kCaptionNone, false, {}},
        {"skinbtn", kCaptionSkin, false, {{O::SkinPicker}}},
        {"gamemodebtn", kCaptionGameMode, false, {{O::ShowActiveGameMode}}},
        {"gamemodebtn", kCaptionGameMode, true, {}},
        {"setbtn", kCaptionSettings, false, {{O::SettingsWindow}}},
        {"setbtn", kCaptionSettings, true, {}},
        {"cloudbtn", kCaptionCloud, true, {{O::CloudWindow}}},
        {"smarteyesbtn", kCaptionSmartEyes, true, {{O::SmartEyes}}},
        // Indexed names, whatever their case.
        {"dpi_btn_3", kCaptionNone, false, {{O::DpiStageButton, 3}}},
        {"brenxkb_key_5", kCaptionNone, false, {{O::HostKeyboardKey, 5}}},
        {"BRENXKB_KEY_125", kCaptionNone, false, {{O::HostKeyboardKey, 125}}},
        {"DPI_TEST_BUTTON_144", kCaptionNone, false, {{O::TestDpi, 144}}},
        {"brenxhub_key_3", kCaptionNone, false, {{O::HostHubLed, 3}}},
        {"brenxms_dkey_3", kCaptionNone, false, {{O::HostMouseLed, 3}}},
        {"brenxms_key_2", kCaptionNone, false, {{O::HostMouseKey, 2}}},
        {"key_12", kCaptionNone, false, {{O::ListedKeySet, 12}}},
        {"light_0", kCaptionNone, false, {{O::ListedLogo, 0}}},
        {"brenx_gm_button_2", kCaptionNone, false, {{O::GameModeTile, 2}}},
        {"brenx_gm_7604_button_1", kCaptionNone, false, {{O::GameModeTile, 1}}},
        // The whole-name chains.
        {"brenx_gm_special", kCaptionNone, false, {{O::SpecialGameModeTile}}},
        {"tongbu_btn", kCaptionNone, false, {{O::LightSync}}},
        {"dpi_btn", kCaptionNone, false, {{O::WindowDpi}}},
        {"brenx_mouse_correct_btn", kCaptionNone, false, {{O::MouseCorrect}}},
        {"brenx_mouse_default_btn", kCaptionNone, false, {{O::MouseDefaults}}},
        {"default_btn", kCaptionNone, false, {{O::DeviceDefaults}}},
        {"brenx_keyboard_default_btn", kCaptionNone, false, {{O::KeyboardDefaults}}},
        {"brenx_kb_Reset_Repeat_btn", kCaptionNone, false, {{O::ClearHostRepeatInput}}},
        {"reset_repeat_btn", kCaptionNone, false, {{O::ClearListedRepeatInput}}},
        {"webcam_all_default_btn", kCaptionNone, false, {{O::HeadsetDefaults}}},
        {"webcam_photograph_btn", kCaptionNone, false, {{O::WebCamPhoto}}},
        {"webcam_videotape_btn", kCaptionNone, false, {{O::WebCamRecordStart}}},
        {"webcam_stop_videotape_btn", kCaptionNone, false, {{O::WebCamRecordStop}}},
        {"webcam_save_file_btn", kCaptionNone, false, {{O::WebCamPictureFolder}}},
        {"webcam_stream_On_check", kCaptionNone, false, {{O::WebCamStreamOn}}},
        {"webcam_stream_Off_check", kCaptionNone, false, {{O::WebCamStreamOff}}},
        // Names that match nothing.
        {"nothing", kCaptionNone, false, {}},
        {"brenxkb_key", kCaptionNone, false, {}},
        {"", kCaptionNone, false, {}},
    };
    for (const Case& c : cases) {
        // All rows share one assertion, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << c.name << " caption " << c.caption << " preview " << c.preview);
        EXPECT_EQ(PlanClick(c.name, c.caption, c.preview), c.steps);
    }
}

// An accepted value comes back unchanged and everything else becomes 96, with no rounding to the
// nearest accepted one: 143 gives 96, not 144.
TEST(ClickRoutes, OnlyTheProgramsDpiValuesAreTaken) {
    for (int dpi : {48, 72, 96, 120, 144, 168, 192}) EXPECT_EQ(ProgramDpi(dpi), dpi);
    // 24 and 216 continue the accepted values' spacing of 24 just past either end, so being a
    // multiple of 24 is not enough.
    for (int dpi : {0, -24, 24, 47, 100, 143, 216, 9600}) EXPECT_EQ(ProgramDpi(dpi), 96) << dpi;
}

}  // namespace
