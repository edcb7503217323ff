// Macros too large for the device's memory: a message, and nothing of them written. Alone in its binary:
// the message box runs a modal loop, which a window that an earlier test of the same process closed would
// end at once.
#include "gamemode/tests/game_mode_window_rig.h"

namespace {

using namespace gmtest;

TEST_F(GameModeDevicesTest, MacrosTooLargeForTheKeyboardGiveAMessageAndEveryMacroKeyItsDefault) {
    // Macro 4 with 604 events and macro 2 with 4: 16 + 6 x 2 + 4 x (604 + 4) bytes, beyond the keyboard's 2048.
    Json::Value big = MacroFile(4);
    for (int i = 0; i < 598; ++i) big["Events"].append(big["Events"][i % 2]);
    ASSERT_TRUE(CJsonFile::Save(Folder() + "mac4.mac", big));
    const auto macroBefore = Memory("keyboard-1205", "macro");
    std::string text;
    AnswerNextMessage(&text);
    wnd->ApplyGameModeToDevice(kRowKeyboard);
    Settle();
    const int excess = (16 + 6 * 2 + 4 * (604 + 4) - 2048) / 4 + 1;
    EXPECT_EQ(text, std::string(kDeviceOptionTable[kRowKeyboard].displayName) +
                        ": the macros need more memory than the device has. Remove " + std::to_string(excess) +
                        " events or macros and try again.");
    EXPECT_EQ(Memory("keyboard-1205", "macro"), macroBefore);
    const auto tables = Memory("keyboard-1205", "keytable");
    EXPECT_EQ(Bytes(tables, 512 + 3u * KeyboardPosition(3), 3), Code(Plain(9, 3)));
    EXPECT_EQ(Bytes(tables, 512 + 3u * KeyboardPosition(8), 3), Code(Plain(9, 8)));
}

}  // namespace
