/*
 * Turns the name of a clicked control into the list of operations to run, without running them.
 * PlanClick goes through three stages: a few special names and the caption buttons, then names
 * made of a prefix and a number, then the table of whole names. Some matches return at once, while
 * others add a step and let the later stages add theirs, so the order of the stages is the order
 * of the operations.
 */
#include "pages/click_routes.h"

#include "device_io/text_utils.h"
#include "platform/duilib/UIBase.h"

// Indexed by CaptionButton, so the names must stay in the order of that enum; a swap would tie a
// button to another's operation.
const char* const kCaptionButtonNames[kCaptionCount] = {"closebtn", "maxbtn",     "restorebtn",   "minbtn", "skinbtn",
                                                        "gamemodebtn", "cloudbtn", "smarteyesbtn", "setbtn"};

namespace {

struct Route {
    const char* name;
    ClickOp op;
};

// End returns the plan as it stands; Next still lets the whole-name table add a step.
enum class After { End, Next };
struct PrefixRoute {
    const char* prefix;
    ClickOp op;
    After after;
};

// Compared with the whole prefix, ignoring case, not with the start of the name. That is why
// "key_" doesn't catch a prefix such as "brenxkb_key_", whatever the row order.
const PrefixRoute kPrefixes[] = {
    {"dpi_btn_", ClickOp::DpiStageButton, After::Next},
    {"brenxkb_key_", ClickOp::HostKeyboardKey, After::End},
    {"DPI_TEST_BUTTON_", ClickOp::TestDpi, After::Next},
    {"brenxhub_key_", ClickOp::HostHubLed, After::End},
    {"brenxms_dkey_", ClickOp::HostMouseLed, After::End},
    {"brenxms_key_", ClickOp::HostMouseKey, After::End},
    {"key_", ClickOp::ListedKeySet, After::Next},
    {"light_", ClickOp::ListedLogo, After::Next},
    {"brenx_gm_button_", ClickOp::GameModeTile, After::Next},
    {"brenx_gm_7604_button_", ClickOp::GameModeTile, After::Next},
};

// Both whole-name chains; no name is in both.
const Route kWholeNames[] = {
    {"brenx_gm_special", ClickOp::SpecialGameModeTile},
    {"tongbu_btn", ClickOp::LightSync},
    {"dpi_btn", ClickOp::WindowDpi},
    {"brenx_mouse_correct_btn", ClickOp::MouseCorrect},
    {"brenx_mouse_default_btn", ClickOp::MouseDefaults},
    {"default_btn", ClickOp::DeviceDefaults},
    {"brenx_keyboard_default_btn", ClickOp::KeyboardDefaults},
    {"brenx_kb_Reset_Repeat_btn", ClickOp::ClearHostRepeatInput},
    {"reset_repeat_btn", ClickOp::ClearListedRepeatInput},
    {"webcam_all_default_btn", ClickOp::HeadsetDefaults},
    {"webcam_photograph_btn", ClickOp::WebCamPhoto},
    {"webcam_videotape_btn", ClickOp::WebCamRecordStart},
    {"webcam_stop_videotape_btn", ClickOp::WebCamRecordStop},
    {"webcam_save_file_btn", ClickOp::WebCamPictureFolder},
    {"webcam_stream_On_check", ClickOp::WebCamStreamOn},
    {"webcam_stream_Off_check", ClickOp::WebCamStreamOff},
};

bool Is(const std::string& a, const char* b) { return DuiLib::StrEqNoCase(a.c_str(), b); }

}  // namespace

std::vector<ClickStep> PlanClick(const std::string& name, int caption, bool cameraPreviewOpen) {
    std::vector<ClickStep> steps;
    // Whole names first; then the caption buttons, only when none of those matched.
    if (Is(name, "closebtn")) return {{ClickOp::CloseWindow}};
    // Doesn't return: the later stages still see this name. Being matched here, it skips the
    // caption switch.
    if (Is(name, "nodevice_ok_btn")) {
        steps.push_back({ClickOp::HideWindow});
    } else if (Is(name, "brenxms_dkey_test_0")) {
        // the test LED of the mouse picture opens nothing
    } else {
        // Close has no case here, because closing is decided by name above; that index falls to
        // the default and adds nothing.
        switch (caption) {
        case kCaptionMin: return {{ClickOp::Minimize}};
        case kCaptionMax: return {{ClickOp::Maximize}};
        case kCaptionRestore: return {{ClickOp::Restore}};
        case kCaptionSkin: steps.push_back({ClickOp::SkinPicker}); break;
        // The game-mode view and the settings window would close the camera preview under the user.
        case kCaptionGameMode:
            if (!cameraPreviewOpen) steps.push_back({ClickOp::ShowActiveGameMode});
            break;
        case kCaptionCloud: steps.push_back({ClickOp::CloudWindow}); break;
        case kCaptionSmartEyes: steps.push_back({ClickOp::SmartEyes}); break;
        case kCaptionSettings:
            if (!cameraPreviewOpen) steps.push_back({ClickOp::SettingsWindow});
            break;
        default: break;
        }
    }
    std::string prefix;
    int n = 0;
    if (SplitIndexedName(name, prefix, n)) {
        for (const PrefixRoute& r : kPrefixes) {
            if (!Is(prefix, r.prefix)) continue;
            // A prefix "key_" with n 12 becomes ListedKeySet with n 12. The loop ends at the first
            // match, so a name yields one indexed step at most.
            steps.push_back({r.op, n});
            if (r.after == After::End) return steps;
            break;
        }
    }
    for (const Route& r : kWholeNames)
        if (Is(name, r.name)) {
            steps.push_back({r.op});
            break;
        }
    return steps;
}

// 120 passes, being 5 * 24 and in range; 100 isn't a multiple and 216 is too high, so both give
// 96.
int ProgramDpi(int value) { return value >= 48 && value <= 192 && value % 24 == 0 ? value : 96; }
