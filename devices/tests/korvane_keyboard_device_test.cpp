#include "devices/korvane_keyboard_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <QCoreApplication>

#include "devices/assignment_codes.h"
#include "devices/key_table.h"
#include "devices/keyboard_key_codes.h"
#include "devices/light_tables.h"
#include "devices/tests/keyboard_test_support.h"

namespace {

using devtest::KeyboardRig;

// The position the keyboard of the device host holds a logical key's code at: the first one with its code.
int ExpectedPosition(int logical, int keyCount) {
    for (int p = 0; p < keyCount; ++p)
        if (emu::KeyboardPositionCode(static_cast<std::size_t>(p)) == DefaultKeyCodeTable[static_cast<std::size_t>(logical)])
            return p;
    return CKorvaneKeyboardDevice::kNoPosition;
}

// The caps' legends come from the key tables: a key whose factory code the tables name by one character
// shows that character, and every named key but the space bar shows something.
TEST(KeyboardDevice, CapLegendsFollowTheKeyTables) {
    int single = 0;
    for (int k = 0; k < kKeyboardLogicalKeys; ++k) {
        SCOPED_TRACE(k);
        const key_table::Code code = DefaultKeyCodeTable[static_cast<std::size_t>(k)];
        const char* name = nullptr;
        for (const CodeRow& r : KeyAssignTable)
            if (r.b1 == code.type && r.b2 == code.data1 && r.b3 == code.data2) {
                name = r.name;
                break;
            }
        const std::string legend = KeyCapLegends[static_cast<std::size_t>(k)];
        const std::string prefix = "keyboard_key_";
        if (name && std::string(name).rfind(prefix, 0) == 0 && std::string(name).size() == prefix.size() + 1) {
            EXPECT_EQ(legend, std::string(name).substr(prefix.size()));
            ++single;
        }
        if (!name) {
            EXPECT_EQ(legend, "") << "an unnamed position";
        }
    }
    EXPECT_GT(single, 40);
    EXPECT_EQ(std::string(KeyCapLegends[108]), "") << "the space bar";
    EXPECT_EQ(std::string(KeyCapLegends[0]), "Esc");
}

// Keys whose factory code the device no longer holds are found by the code written there before, only
// where one key is given that code and one unclaimed position holds it.
TEST(KeyTable, KeysWithoutTheirFactoryCodeAreFoundByTheirCodeWhereItIsUnique) {
    constexpr int kNone = 255;
    key_table::Table table{};
    const key_table::Code held[] = {{0x20, 0, 0x04}, {0x23, 0, 0}, {0x30, 0xE2, 0}, {0x30, 0xE2, 0}, {0x10, 0x01, 0}, {0x14, 0x50, 0x02}};
    for (int p = 0; p < 6; ++p) {
        table[3 * p] = held[p].type, table[3 * p + 1] = held[p].data1, table[3 * p + 2] = held[p].data2;
    }
    auto key = [](key_table::Code c) {
        KeyListEntry e;
        e.type = c.type, e.data1 = c.data1, e.data2 = c.data2;
        return e;
    };
    // Key 0 keeps its factory place; key 1 is given what position 1 holds; keys 2 and 3 are both given the
    // code two positions hold; key 4 is given the code of position 4 and key 5 the code of claimed
    // position 0; key 6 a code nobody holds; key 7's code is beyond the key count.
    std::map<int, int> positions = {{0, 0}, {1, kNone}, {2, kNone}, {3, kNone}, {4, kNone}, {5, kNone}, {6, kNone}};
    const std::vector<KeyListEntry> keys = {key(held[0]), key(held[1]), key(held[2]), key(held[2]), key(held[4]),
                                            key(held[0]), key({0x40, 1, 0}), key(held[5])};
    const std::vector<int> placed = key_table::RecoverPositions(table, 5, positions, keys, kNone);
    EXPECT_EQ(placed, (std::vector<int>{1, 4}));
    const std::map<int, int> expected = {{0, 0}, {1, 1}, {2, kNone}, {3, kNone}, {4, 4}, {5, kNone}, {6, kNone}};
    EXPECT_EQ(positions, expected);
}

TEST(KeyboardDevice, OpeningReadsTheKeyTablesAndMatchesEveryLogicalKey) {
    struct Case { std::uint16_t pid; const char* product; std::uint8_t keyCount; };
    for (const Case& c : {Case{0x1269, "keyboard-1269", 126}, Case{0x1205, "keyboard-1205", 104}}) {
        SCOPED_TRACE(c.product);
        KeyboardRig rig(c.pid, c.product);
        ASSERT_NE(rig.kb, nullptr);
        rig.host->Host().Poke(rig.host->id, "info", 5, {c.keyCount});
        ASSERT_TRUE(rig.Open());
        const int k = rig.Memory("info", 5, 1)[0];
        rig.kb->OnDeviceOpened();
        EXPECT_TRUE(rig.kb->IsLightThreadRunning());
        // Begin, information, key table and key bytes in chunks, end: one session.
        std::vector<int> log = rig.Commands();
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[0], 0x01);
        EXPECT_EQ(log[1], 0x03);
        EXPECT_EQ(std::count(log.begin(), log.end(), 0x07), (3 * k + 55) / 56);
        EXPECT_EQ(std::count(log.begin(), log.end(), 0x1B), (k + 55) / 56);
        EXPECT_EQ(*std::find(log.begin() + 2, log.end(), 0x02), 0x02);
        for (int l = 0; l < 126; ++l) {
            const int p = ExpectedPosition(l, k);
            EXPECT_EQ(rig.kb->KeyPosition(l), p) << l;
            // The host's key byte table maps position p to frame position p; keys from the key count on have none.
            EXPECT_EQ(rig.kb->KeyFramePosition(l), l < k && p != 255 ? p : 255) << l;
        }
        // The four keys without a code of their own share the first position holding 20 00 00.
        EXPECT_EQ(rig.kb->KeyPosition(18), rig.kb->KeyPosition(62));
        // The profile came from the factory file and the page shows its settings.
        EXPECT_EQ(rig.kb->GetSystemSettings().pollingRate, 3);
        EXPECT_TRUE(rig.page->Find<COptionUI>("polling_rate_option_3")->IsSelected());
        EXPECT_FALSE(rig.page->Find<COptionUI>("polling_rate_option_0")->IsSelected());
        EXPECT_TRUE(rig.page->Find<COptionUI>("winlockflag_option")->IsSelected());
        EXPECT_STREQ(rig.page->Find("repeat_delay_time_label1")->GetText(), "Repeat_Delay_Time750ms");
        EXPECT_EQ(rig.kb->GetRepeatRate(), 30);
    }
}

TEST(KeyboardDevice, KeyTableMacrosAndRecordLandAtTheirSlotOffsets) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->SetOnboardProfileMode(1);
    rig.kb->ReadKeyTables();
    rig.kb->LoadUserConfig();
    const int k = rig.Memory("info", 5, 1)[0];
    const auto before = rig.Memory("keytable", 3 * 512, 512);

    std::vector<KeyListEntry> keys = rig.kb->GetKeyList();
    ASSERT_EQ(keys.size(), 126u);
    keys[0].type = 0x70, keys[0].data1 = 1, keys[0].data2 = 0;      // Esc plays macro 1
    keys[64].type = 0x20, keys[64].data1 = 0x01, keys[64].data2 = 0x04;  // A becomes Ctrl+A
    EXPECT_EQ(rig.kb->WriteKeyTable(3, keys), 1);
    const auto after = rig.Memory("keytable", 3 * 512, 512);
    const int esc = rig.kb->KeyPosition(0), a = rig.kb->KeyPosition(64);
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 3 * esc, after.begin() + 3 * esc + 3),
              (std::vector<std::uint8_t>{0x70, 1, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 3 * a, after.begin() + 3 * a + 3),
              (std::vector<std::uint8_t>{0x20, 1, 4}));
    // Every other position keeps the device's own code, also those no logical key claims.
    for (int p = 0; p < k; ++p) {
        if (p == esc || p == a) continue;
        for (int b = 0; b < 3; ++b) EXPECT_EQ(after[3 * p + b], before[3 * p + b]) << p;
    }
    // Slot 3 of the other slots is untouched.
    EXPECT_EQ(rig.Memory("keytable", 0, 3), (std::vector<std::uint8_t>(before.begin(), before.begin() + 3)));

    // The record: mode 13 goes as 11, 16 and above as 0, mode 1 without multicolour; speed as 2 - speed.
    struct Case { int mode, multi, speed, index; bool onboard; std::vector<std::uint8_t> bytes; std::size_t offset; };
    const Case cases[] = {
        {13, 1, 0, 3, true, {7, 11, 4, 2, 1, 1, 200, 100, 50}, 75},
        {20, 1, 2, 1, true, {7, 0, 4, 0, 1, 1, 200, 100, 50}, 25},
        {1, 1, 1, 3, false, {7, 1, 4, 1, 1, 0, 200, 100, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rig.kb->SetOnboardProfileMode(c.onboard);
        DeviceLightState s{};
        s.mode = static_cast<std::uint8_t>(c.mode), s.brightness = 4, s.speed = static_cast<std::uint8_t>(c.speed);
        s.direction = 1, s.multiColor = static_cast<std::uint8_t>(c.multi), s.red = 200, s.green = 100, s.blue = 50;
        rig.kb->Profile().SetLightInfo(s);
        EXPECT_EQ(rig.kb->WriteLightSettings(c.index, 7, 0, 0, 0), 1);
        EXPECT_EQ(rig.Memory("settings", c.offset, 9), c.bytes);
        // Keyboard flags from the profile: W 0, 6-key 1, Win lock 1, polling rate 3.
        EXPECT_EQ(rig.Memory("settings", c.offset + 19, 7), (std::vector<std::uint8_t>{0, 1, 1, 3, 0, 0, 0}));
    }

    // Two macros of 10 and 20 events: 148 bytes, as the memory holds them.
    devtest::WriteFile(rig.userFolder + "brenx_macro.config",
                       R"({"MacroInfo":[{"MacroName":"one","Guid":"m_1"},{"MacroName":"two","Guid":"m-2"}]})");
    auto events = [](int n) {
        std::string s = R"({"Events":[)";
        for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"Action":"down","Delay":"5","Type":9,"Button":4})";
        return s + "]}";
    };
    devtest::WriteFile(rig.userFolder + "m_1.mac", events(10));
    devtest::WriteFile(rig.userFolder + "m-2.mac", events(20));
    EXPECT_EQ(rig.kb->MacrosFitDeviceMemory({0, 1}), 1);
    EXPECT_EQ(rig.kb->MacrosFitDeviceMemory({}), 0);
    EXPECT_EQ(rig.kb->WriteMacros({0, 1}), 0);
    EXPECT_EQ(rig.Memory("macro", 0, 22), (std::vector<std::uint8_t>{0xAA, 0x55, 0x94, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0x14, 0x00, 0x40, 0x00, 0x0A, 0x00}));
    // With one unit of memory the image is 6 units too long plus one, and nothing is sent.
    rig.host->Host().Poke(rig.host->id, "info", 6, {1});
    rig.host->Host().ClearOutputLog(rig.host->id);
    EXPECT_EQ(rig.kb->WriteMacros({0, 1}), 6);
    EXPECT_EQ(rig.kb->MacrosFitDeviceMemory({0, 1}), 0);
    const auto log = rig.Commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), 0x15), 0);
}

TEST(KeyboardDevice, AMacroIdThatIsNotASafeTokenCountsAsAMissingFile) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->ReadKeyTables();
    // A file outside the user folder that the id would reach: it must not be read.
    devtest::WriteFile(rig.data.path + "/evil.mac", R"({"Events":[{"Action":"down"},{"Action":"up"}]})");
    devtest::WriteFile(rig.userFolder + "brenx_macro.config", R"({"MacroInfo":[{"MacroName":"x","Guid":"../evil"}]})");
    EXPECT_EQ(rig.kb->WriteMacros({0}), 0);
    // One macro without events: 16 + 6 bytes, its event count 0.
    EXPECT_EQ(rig.Memory("macro", 0, 6), (std::vector<std::uint8_t>{0xAA, 0x55, 22, 0, 1, 0}));
    EXPECT_EQ(rig.Memory("macro", 18, 2), (std::vector<std::uint8_t>{0, 0}));
}

TEST(KeyboardDevice, WritesReportAClosedChannelAndAFailedTransfer) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->ReadKeyTables();
    rig.kb->LoadUserConfig();
    rig.host->Host().AddFault(rig.host->id, {emu::FaultKind::StatusFF, 0x09, 1});
    EXPECT_EQ(rig.kb->WriteKeyTable(0, rig.kb->GetKeyList()), kResultStatusFF);
    rig.host->Host().AddFault(rig.host->id, {emu::FaultKind::StatusFE, 0x06, 1});
    EXPECT_EQ(rig.kb->WriteLightRecord(0, KeyboardSettingsBlock{}), kResultStatusFE);
    EXPECT_EQ(rig.kb->WriteLightSettings(0, 0, 0, 0, 0), 1);

    rig.kb->CommandChannel().open = 0;
    rig.host->Host().ClearOutputLog(rig.host->id);
    EXPECT_EQ(rig.kb->WriteKeyTable(0, rig.kb->GetKeyList()), 0);
    EXPECT_EQ(rig.kb->WriteLightRecord(0, KeyboardSettingsBlock{}), 0);
    EXPECT_EQ(rig.kb->WriteLightSettings(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.kb->ApplyProfileKeyTable(0), 0);
    EXPECT_TRUE(rig.Commands().empty());
}

TEST(KeyboardDevice, ARefusedKeyCountEndsItsSessionAndKeepsTheTables) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->ReadKeyTables();
    const int esc = rig.kb->KeyPosition(0);
    ASSERT_NE(esc, 255);
    for (int count : {171, 255}) {
        SCOPED_TRACE(count);
        rig.host->Host().Poke(rig.host->id, "info", 5, {static_cast<std::uint8_t>(count)});
        rig.host->Host().ClearOutputLog(rig.host->id);
        rig.kb->ReadKeyTables();
        EXPECT_EQ(rig.Commands(), (std::vector<int>{0x01, 0x03, 0x02}));
        EXPECT_EQ(rig.kb->KeyPosition(0), esc);
        // A write after the refusal still copies no more than the tables hold.
        EXPECT_EQ(rig.kb->WriteKeyTable(0, rig.kb->GetKeyList()), 1);
    }
    const auto mem = rig.host->Host().Snapshot(rig.host->id);
    EXPECT_EQ(mem->sessionsBegun, mem->sessionsEnded);
}

TEST(KeyboardDevice, FramePositionsOutsideTheFrameAddNothing) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    // The positions of Esc and F1 in the device's key byte table point far out and to the frame's last LED.
    rig.kb->ReadKeyTables();
    const int esc = rig.kb->KeyPosition(0), f1 = rig.kb->KeyPosition(1);
    rig.host->Host().Poke(rig.host->id, "keybytes", static_cast<std::size_t>(esc), {250});
    rig.host->Host().Poke(rig.host->id, "keybytes", static_cast<std::size_t>(f1), {169});
    rig.kb->ReadKeyTables();
    EXPECT_EQ(rig.kb->KeyFramePosition(0), 250);
    for (int i = 0; i < 126; ++i) rig.kb->SetLedColor(i, {255, 255, 255, 255});
    rig.kb->RenderLightFrame();
    const auto frame = rig.kb->LastFrame();
    EXPECT_EQ(frame[3 * 169], 254);
    EXPECT_EQ(frame[3 * 169 + 2], 254);
    // The stream is the first 378 bytes, whatever the positions.
    ASSERT_TRUE(devtest::WaitFor([&] { return rig.kb->FrameSender().SentCount() == 1; }));
    EXPECT_EQ(rig.Memory("light", 0, 3), (std::vector<std::uint8_t>{frame[0], frame[1], frame[2]}));
}

TEST(KeyboardDevice, ReadsTheOnboardRecordOfTheActiveSlot) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->LoadUserConfig();
    // Slot 2 is active; its record at 50 says mode 11 (shown as 13), speed byte 0 (speed 2) and the flags.
    std::vector<std::uint8_t> rec(26, 0);
    rec[1] = 11, rec[2] = 3, rec[3] = 0, rec[4] = 1, rec[5] = 1, rec[6] = 9, rec[7] = 8, rec[8] = 7;
    rec[19] = 1, rec[20] = 0, rec[21] = 0;
    rig.host->Host().Poke(rig.host->id, "settings", 0, {2});
    rig.host->Host().Poke(rig.host->id, "settings", 50, rec);
    rig.kb->SetOnboardProfileMode(1);
    EXPECT_EQ(rig.kb->LoadOnboardLightSettings(), 2);
    const DeviceLightState s = rig.kb->GetLightState();
    EXPECT_EQ(s.mode, 13);
    EXPECT_EQ(s.speed, 2);
    EXPECT_EQ(s.brightness, 3);
    EXPECT_EQ(s.red, 9);
    EXPECT_EQ(rig.kb->GetOnboardMode(), 13);
    EXPECT_EQ(rig.kb->GetSystemSettings().wFlag, 1);
    EXPECT_EQ(rig.kb->GetSystemSettings().key6Flag, 0);
    EXPECT_EQ(rig.kb->GetSystemSettings().pollingRate, 3);  // not in the record: kept
    EXPECT_EQ(rig.kb->IsLightSettingsRead(), 1);
    // A mode change keeps the rainbow hues (after a profile load they are 0).
    EXPECT_EQ(rig.kb->GetLedHue(0), 33);
    rig.kb->LoadFromProfile();
    EXPECT_EQ(rig.kb->GetLedHue(0), 0);
}

// Slot bytes are bounded before they address the memory: an active slot beyond the ten reads as slot 0,
// and a record for a slot beyond them is not written.
TEST(KeyboardDevice, SlotsOutsideTheTenNeitherAddressTheMemoryNorReachTheWindow) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->LoadUserConfig();
    rig.kb->SetOnboardProfileMode(1);
    rig.host->Host().Poke(rig.host->id, "settings", 0, {200});
    rig.host->Host().ClearOutputLog(rig.host->id);
    EXPECT_EQ(rig.kb->LoadOnboardLightSettings(), 0);
    EXPECT_EQ(rig.kb->GetActiveProfile(), 0);
    const auto before = rig.Memory("settings", 0, 300);
    rig.host->Host().ClearOutputLog(rig.host->id);
    for (int slot : {10, 12, -1}) EXPECT_EQ(rig.kb->WriteLightRecord(slot, KeyboardSettingsBlock{}), kResultBadProfile) << slot;
    EXPECT_TRUE(rig.Commands().empty());
    EXPECT_EQ(rig.Memory("settings", 0, 300), before);
    EXPECT_EQ(rig.kb->WriteLightRecord(9, KeyboardSettingsBlock{}), 1);
}

TEST(KeyboardDevice, KeyReportsDriveRippleAndGlowAndALightReportAsksTheUiThread) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->ReadKeyTables();
    rig.kb->LoadUserConfig();
    const HidInterfaceInfo input = devtest::KeyboardRow(0x1269, kRoleInput);
    ASSERT_EQ(input.kind, kKindKeyboard);
    rig.kb->OpenInputReports(rig.host->local.Host().Describe(rig.host->id)->paths[2]);
    ASSERT_TRUE(rig.kb->InputChannel().IsOpen());
    ASSERT_TRUE(rig.kb->IsInputReportThreadRunning());
    rig.kb->OpenInputReports("ignored");  // already open: no second thread
    EXPECT_TRUE(rig.kb->IsInputReportThreadRunning());

    // Ripple: the key in cell (5, 3) lights first, then its four neighbours.
    rig.DeviceRecord(3, 4, 2, 0, 0);
    const int led = KeyGrid[5][3];
    rig.host->Host().SendInput(rig.host->id, static_cast<std::uint16_t>(0x500 + rig.kb->KeyPosition(led)));
    ASSERT_TRUE(devtest::WaitFor([&] {
        rig.Passes(1);
        return rig.kb->GetLedLevel(led) > 0;
    }));
    EXPECT_EQ(rig.kb->GetLedLevel(KeyGrid[5][2]), 0);
    rig.Passes(3);  // speed 2 of row 3 is one counted tick per step
    for (const auto& [c, r] : {std::pair{5, 2}, {4, 3}, {6, 3}, {5, 4}}) EXPECT_GT(rig.kb->GetLedLevel(KeyGrid[c][r]), 0);

    // Glow: a press lights the key and raises the one above by 150, two above by 90.
    rig.DeviceRecord(6, 4, 2, 0, 0);
    const int glow = KeyGrid[10][3];
    const std::uint8_t above = rig.kb->GetLedLevel(KeyGrid[10][2]), twoAbove = rig.kb->GetLedLevel(KeyGrid[10][1]);
    rig.host->Host().SendInput(rig.host->id, static_cast<std::uint16_t>(0x500 + rig.kb->KeyPosition(glow)));
    ASSERT_TRUE(devtest::WaitFor([&] {
        rig.kb->LightPass();
        return rig.kb->GetPressedFlag(glow) == 1;
    }));
    EXPECT_EQ(rig.kb->GetLedLevel(glow), 255);
    EXPECT_EQ(rig.kb->GetLedLevel(KeyGrid[10][2]), std::min(255, above + 150));
    EXPECT_EQ(rig.kb->GetLedLevel(KeyGrid[10][1]), std::min(255, twoAbove + 90));
    rig.host->Host().SendInput(rig.host->id, static_cast<std::uint16_t>(0x600 + rig.kb->KeyPosition(glow)));
    ASSERT_TRUE(devtest::WaitFor([&] {
        rig.kb->LightPass();
        return rig.kb->GetPressedFlag(glow) == 0;
    }));
    EXPECT_EQ(rig.kb->GetHoldState(glow), 2);

    // 0x401, as the host's command line sends it: the row's light-read timer is armed by the UI thread,
    // never by the reader.
    bool ok = false;
    emu::ExecuteCommand(rig.host->Host(), {"input", std::to_string(rig.host->id), "0x402", "0x401"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(devtest::WaitFor([&] { return rig.kb->LightReadRequests() == 1; }));
    EXPECT_FALSE(rig.page->HasTimer(rig.row, CDeviceOptionUI::kTimerLightRead));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.page->HasTimer(rig.row, CDeviceOptionUI::kTimerLightRead));
    EXPECT_EQ(rig.page->Elapse(rig.row, CDeviceOptionUI::kTimerLightRead), 100u);

    // The reader waits for a report with no time-out; a stop ends it at once, also one that comes before
    // the thread has begun.
    const auto restarts = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        rig.kb->StartInputReportThread();
        rig.kb->StopInputReportThread();
        ASSERT_FALSE(rig.kb->IsInputReportThreadRunning()) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - restarts, std::chrono::seconds(5));  // a stop not heard: never
    rig.kb->StartInputReportThread();

    rig.kb->CloseInputReports();
    EXPECT_FALSE(rig.kb->IsInputReportThreadRunning());
    EXPECT_FALSE(rig.kb->InputChannel().IsOpen());
}

TEST(KeyboardDevice, KeyEventsBeyondTheQueueAreDroppedNotRaced) {
    CKorvaneKeyboardDevice kb;
    int accepted = 0;
    for (int i = 0; i < 100; ++i) accepted += kb.QueueKeyEvent(i, 1);
    EXPECT_EQ(accepted, CKorvaneKeyboardDevice::kKeyEventQueueLength);
    kb.LightPass();  // drains
    EXPECT_TRUE(kb.QueueKeyEvent(1, 1));
    // Usages the keyboard does not know change nothing.
    kb.HandleInputUsage(0x700);
    kb.HandleInputUsage(0x4FF);
    EXPECT_EQ(kb.LightReadRequests(), 0u);
}

TEST(KeyboardDevice, CaptionsNameEveryModifierOfACombination) {
    KeyboardRig rig;
    struct Case { std::uint8_t type, d1, d2; const char* caption; };
    const Case cases[] = {
        {0x20, 0x00, 0x04, "keyboard_key_A"},
        {0x20, 0x01, 0x04, "keyboard_key_LCtrl+keyboard_key_A"},
        {0x20, 0x03, 0x04, "keyboard_key_LCtrl+keyboard_key_LShift+keyboard_key_A"},
        {0x20, 0x41, 0x29, "keyboard_key_LCtrl+keyboard_key_RAlt+keyboard_key_Esc"},
        {0x05, 0x00, 0x00, "关闭"},
        {0x50, 0x00, 0x00, ""},
        {0x70, 0x05, 0x00, ""},  // no macro names
    };
    for (const Case& c : cases) {
        KeyListEntry e;
        e.type = c.type, e.data1 = c.d1, e.data2 = c.d2;
        EXPECT_STREQ(rig.kb->CaptionOf(e).GetData(), c.caption) << int(c.type) << " " << int(c.d1);
    }
    // A key whose caption is its own name shows no changed mark; another does.
    rig.kb->SetKeyCaption(64, "keyboard_key_A");
    auto* key = rig.kb->GetKeyControl(64);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->IsDefaultAssigned(), 1);
    rig.kb->SetKeyCaption(64, "keyboard_key_LCtrl+keyboard_key_A");
    EXPECT_EQ(key->IsDefaultAssigned(), 0);
    EXPECT_STREQ(key->GetUserToolText(), "keyboard_key_AKey_Setkeyboard_key_LCtrl+keyboard_key_A");
    // Options out of range select the first.
    rig.kb->SetPollingRateOption(5);
    EXPECT_TRUE(rig.page->Find<COptionUI>("polling_rate_option_0")->IsSelected());
    rig.kb->SetRepeatDelayOption(-1);
    EXPECT_EQ(rig.kb->GetRepeatDelayOption(), 0);
}

TEST(KeyboardDevice, OpenedByItsRowItRunsItsWaveAndStreamsItsFrames) {
    KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(5, 4, 2, 1, 1));
    SetClockForTesting(nullptr);  // the light thread runs on the real clock here
    rig.row->SetDevice(rig.kb);
    ASSERT_TRUE(rig.Open());
    rig.row->StartOpenTimer();
    rig.page->Fire(rig.row, CDeviceOptionUI::kTimerOpen);
    ASSERT_TRUE(devtest::PumpUntil([&] { return rig.kb->Queue().Idle(); }));  // the open's reads come back
    const std::vector<int> log = rig.Commands();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], 0x01);
    EXPECT_EQ(log[1], 0x03);
    EXPECT_EQ(log[2], 0x07);
    EXPECT_TRUE(rig.kb->IsLightThreadRunning());
    ASSERT_TRUE(rig.page->HasTimer(rig.row, CDeviceOptionUI::kTimerPoll));
    // The wave moves: two frames some milliseconds apart differ, and each reaches the keyboard.
    rig.page->Fire(rig.row, CDeviceOptionUI::kTimerPoll);
    const auto first = rig.kb->LastFrame();
    ASSERT_TRUE(devtest::WaitFor([&] {
        rig.page->Fire(rig.row, CDeviceOptionUI::kTimerPoll);
        return rig.kb->LastFrame() != first && rig.kb->FrameSender().SentCount() >= 2;
    }));
    const auto shown = rig.kb->LastFrame();
    ASSERT_TRUE(devtest::WaitFor([&] {
        return rig.Memory("light", 0, 378) == std::vector<std::uint8_t>(shown.begin(), shown.begin() + 378);
    }));
    rig.kb->StopLightEffectThread();
    rig.row->SetDevice(nullptr);
}

// A static keyboard whose page nobody sees: the row's poll leaves its held frame alone but for the
// keep-alive, which still reaches the keyboard once a second, and a new light still reaches it at once.
TEST(KeyboardDevice, AHeldFrameNobodySeesIsRenderedOnlyForItsKeepAliveYetReachesTheKeyboard) {
    KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(1, 4, 0, 0, 1));
    SetClockForTesting(nullptr);  // the light thread and the keep-alive run on the real clock here
    rig.row->SetDevice(rig.kb);
    ASSERT_TRUE(rig.Open());
    rig.row->StartOpenTimer();
    rig.page->Fire(rig.row, CDeviceOptionUI::kTimerOpen);
    ASSERT_TRUE(devtest::PumpUntil([&] { return rig.kb->Queue().Idle(); }));
    rig.kb->SetWindowHover(0);  // the window is hidden
    CDeviceKeyButtonUI* led = rig.kb->GetLedControl(0);
    ASSERT_NE(led, nullptr);
    auto poll = [&] {
        rig.page->Fire(rig.row, CDeviceOptionUI::kTimerPoll);
        devtest::PumpUntil([] { return false; }, 20);
    };
    using Clock = std::chrono::steady_clock;
    // Polls until the sender takes a frame; when it did.
    auto nextTaken = [&](Clock::time_point& at) {
        const std::uint32_t sent = rig.kb->FrameSender().SentCount();
        return devtest::WaitFor([&] {
            poll();
            at = Clock::now();
            return rig.kb->FrameSender().SentCount() > sent;
        }, 10000);
    };
    ASSERT_TRUE(devtest::WaitFor([&] { poll(); return rig.kb->FrameHeld(); }, 10000));
    Clock::time_point taken;
    ASSERT_TRUE(nextTaken(taken));
    led->SetLedPreview(0x123456, 77, 0);  // what a render would overwrite
    const int reports = rig.host->LightReports();
    while (Clock::now() - taken < std::chrono::milliseconds(500)) poll();
    EXPECT_EQ(led->GetPreviewAlpha(), 77) << "a held frame nobody sees was rendered again";
    // The keep-alive: rendered once the second has gone by, and it reaches the keyboard.
    Clock::time_point again;
    ASSERT_TRUE(nextTaken(again));
    EXPECT_GE(again - taken, std::chrono::milliseconds(900));
    EXPECT_NE(led->GetPreviewAlpha(), 77);
    EXPECT_TRUE(devtest::WaitFor([&] { return rig.host->LightReports() > reports; }));
    // Its page shown in the active window: the held frame's previews are painted at every poll.
    rig.kb->SetWindowHover(1);
    rig.row->SetSelected(true);
    led->SetLedPreview(0x123456, 77, 0);
    rig.page->Fire(rig.row, CDeviceOptionUI::kTimerPoll);
    EXPECT_NE(led->GetPreviewAlpha(), 77) << "a shown page's frame was not rendered";
    rig.kb->SetWindowHover(0);
    // A new light is no longer held: the next polls render it and it reaches the keyboard.
    DeviceLightState light = rig.kb->GetLightState();
    light.red = 10, light.green = 220, light.blue = 30;
    rig.kb->SetLightState(light);
    ASSERT_TRUE(devtest::WaitFor([&] {
        poll();
        const auto frame = rig.kb->LastFrame();
        return frame[1] > 0 && rig.Memory("light", 0, 378) == std::vector<std::uint8_t>(frame.begin(), frame.begin() + 378);
    }, 10000));
    rig.kb->StopLightEffectThread();
    rig.row->SetDevice(nullptr);
}

// The names of this process's threads that carry the keyboard's PID.
std::vector<std::string> ThreadsOf(const std::string& pid) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.find(pid) != std::string::npos) out.push_back(name);
    }
    return out;
}

// A static light keeps no thread of the keyboard's: once its frame is held the light thread ends, the
// queue's worker retires and the frames go out from the shared streaming threads. Its light still reaches
// the keyboard, the keep-alive about once a second, and a new light starts the light thread again.
TEST(KeyboardDevice, AStaticKeyboardRunsNoThreadButItsInputReaderYetItsLightReachesIt) {
    KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(1, 4, 0, 0, 1));
    SetClockForTesting(nullptr);  // the light thread, the queue's retirement and the keep-alive run on the real clock
    rig.row->SetDevice(rig.kb);
    ASSERT_TRUE(rig.Open());
    rig.row->StartOpenTimer();
    rig.page->Fire(rig.row, CDeviceOptionUI::kTimerOpen);
    rig.kb->StartInputReportThread();
    rig.kb->SetWindowHover(0);
    auto poll = [&] {
        rig.page->Fire(rig.row, CDeviceOptionUI::kTimerPoll);
        devtest::PumpUntil([] { return false; }, 20);
    };
    const std::vector<std::string> inputOnly = {"input 1269"};
    ASSERT_TRUE(devtest::WaitFor([&] {
        poll();
        return rig.kb->FrameHeld() && ThreadsOf("1269") == inputOnly;
    }, 20000)) << testing::PrintToString(ThreadsOf("1269"));
    EXPECT_LE(CLightFrameSender::StreamThreadCount(), 4u);
    // The keep-alive reaches the keyboard with no thread of its own: two more frames within about two seconds.
    const auto frame = rig.kb->LastFrame();
    const std::vector<std::uint8_t> shown(frame.begin(), frame.begin() + 378);
    const std::uint32_t sent = rig.kb->FrameSender().SentCount();
    const int reports = rig.host->LightReports();
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(devtest::WaitFor([&] {
        poll();
        return rig.kb->FrameSender().SentCount() >= sent + 2;
    }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900)) << "a keep-alive more often than once a second";
    EXPECT_GT(rig.host->LightReports(), reports);
    EXPECT_EQ(rig.Memory("light", 0, 378), shown);
    EXPECT_EQ(ThreadsOf("1269"), inputOnly);
    // A new light starts the light thread again: its frame reaches the keyboard, then the thread ends again.
    DeviceLightState light = rig.kb->GetLightState();
    light.red = 10, light.green = 220, light.blue = 30;
    rig.kb->SetLightState(light);
    ASSERT_TRUE(devtest::WaitFor([&] {
        poll();
        const auto f = rig.kb->LastFrame();
        return f != frame && rig.Memory("light", 0, 378) == std::vector<std::uint8_t>(f.begin(), f.begin() + 378);
    }, 10000));
    EXPECT_TRUE(devtest::WaitFor([&] {
        poll();
        return rig.kb->FrameHeld() && ThreadsOf("light 1269").empty();
    }, 10000));
    rig.kb->StopLightEffectThread();
    rig.kb->CloseInputReports();
    rig.row->SetDevice(nullptr);
}

TEST(KeyboardDevice, ResetToDefaultStoresTheFactoryElementAndSendsNothing) {
    KeyboardRig rig;
    ASSERT_TRUE(rig.Open());
    rig.kb->LoadUserConfig();
    // The user's file now differs from the factory one.
    KeyboardSystemSettings changed = rig.kb->GetSystemSettings();
    changed.pollingRate = 1;
    rig.kb->SetSystemSettings(changed);
    ASSERT_EQ(rig.kb->SaveProfile(), 1);
    rig.kb->LoadUserConfig();
    EXPECT_EQ(rig.kb->GetSystemSettings().pollingRate, 1);
    devtest::WriteFile(rig.userFolder + "brenx_macro.config",
                       R"({"MacroInfo":[{"MacroName":"fire","Guid":"a"},{"MacroName":"jump","Guid":"b"}]})");
    rig.host->Host().ClearOutputLog(rig.host->id);
    rig.kb->ResetToDefault();
    EXPECT_TRUE(rig.Commands().empty());
    EXPECT_EQ(rig.kb->GetSystemSettings().pollingRate, 3);
    EXPECT_TRUE(rig.page->Find<COptionUI>("polling_rate_option_3")->IsSelected());
    rig.kb->LoadUserConfig();
    EXPECT_EQ(rig.kb->GetSystemSettings().pollingRate, 3);
    // The page's names came along; a macro key is captioned by its macro's name.
    ASSERT_EQ(rig.kb->GetMacroNames().size(), 2u);
    KeyListEntry macro;
    macro.type = 0x70, macro.data1 = 1;
    EXPECT_STREQ(rig.kb->CaptionOf(macro).GetData(), "jump");
}

}  // namespace
