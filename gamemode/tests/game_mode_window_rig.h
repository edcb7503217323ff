// What the game-mode tests on a device host share: the main window with the host keyboard and mouse on its
// own channels, a listed keyboard and mouse that keep their game modes on board, and the pad of option row
// 5, which does not; five bar games and one library game whose profiles give every device element values
// of its own in every game, and six macros.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/keyboard_key_codes.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/picture_buttons.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "pages/light_output.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"

namespace gmtest {

using apptest::PumpUntil;
inline void Pump(int ms) { PumpUntil([] { return false; }, ms); }

constexpr int kRowPad = 5;        // host-pad-hard: no game modes on board
constexpr int kRowMouse = 7;      // mouse-1215
constexpr int kRowKeyboard = 9;   // keyboard-1205
constexpr int kHostKeyboard = 0;  // the elements of the host devices
constexpr int kHostMouse = 1;
constexpr int kActive = 1;
constexpr int kMacros = 6;

inline int ElementOf(int row) { return kDeviceOptionTable[static_cast<std::size_t>(row)].profileIndex; }

// The values game g gives element e; every game and element differs.
inline int Mode(int g, int e) { return 1 + (g + e) % 7; }
inline int Speed(int g, int e) { return (g + e) % 3; }

inline std::uint32_t Macro(int number) { return 0x700000u | static_cast<std::uint32_t>(number) << 8; }
inline std::uint32_t Plain(int g, int key) { return 0x200000u | static_cast<std::uint32_t>((4 + g + key) & 0xFF); }

// Which keys of which game carry macros: element, game, key, macro number.
struct MacroKey {
    int element, game, key, macro;
};
inline const MacroKey kMacroKeys[] = {
    {9, 1, 3, 4}, {9, 1, 8, 2}, {9, 2, 3, 4},           // the listed keyboard: macros 4, 2 -> 0, 1
    {0, 3, 3, 5}, {0, 3, 8, 1},                          // the host keyboard: macros 5, 1
    {7, 0, 2, 1},                                        // the listed mouse: macro 1
    {1, 4, 2, 0},                                        // the host mouse: macro 0
};

inline std::uint32_t AssignmentOf(int e, int g, int key) {
    for (const MacroKey& m : kMacroKeys)
        if (m.element == e && m.game == g && m.key == key) return Macro(m.macro);
    return Plain(g, key);
}

// Macro m has m + 2 events, alternately a press and a release of key 4 + m, 10 + m ms apart.
inline Json::Value MacroFile(int m) {
    Json::Value file;
    file["MacroName"] = "macro " + std::to_string(m);
    file["Guid"] = "mac" + std::to_string(m);
    for (int i = 0; i < m + 2; ++i) {
        Json::Value ev;
        ev["Action"] = i % 2 ? "up" : "down";
        ev["Button"] = 4 + m;
        ev["Type"] = 1;
        ev["Delay"] = std::to_string(10 + m);
        file["Events"].append(ev);
    }
    return file;
}

// The macro memory of the macros listed, as the device holds it (all numbers low byte first): 0x55AA,
// the total size, the count, ten zero bytes, one offset per macro, then per macro its event count, two
// zero bytes and its events (delay, type with bit 7 for a press, key).
inline std::vector<std::uint8_t> MacroImage(const std::vector<int>& macros) {
    std::vector<std::uint8_t> out(16 + 2 * macros.size());
    auto put16 = [&](std::size_t at, std::size_t v) {
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    out[0] = 0xAA, out[1] = 0x55;
    put16(4, macros.size());
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const int m = macros[i];
        put16(16 + 2 * i, out.size());
        const std::size_t block = out.size();
        out.resize(block + 4);
        put16(block, static_cast<std::size_t>(m + 2));
        for (int e = 0; e < m + 2; ++e)
            out.insert(out.end(), {static_cast<std::uint8_t>(10 + m), 0, static_cast<std::uint8_t>(e % 2 ? 1 : 0x81),
                                   static_cast<std::uint8_t>(4 + m)});
    }
    put16(2, out.size());
    return out;
}

class GameModeDevicesTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub",
                                    "keyboard-1205", "mouse-1215"}) {
            auto ids = local.Devices().Plug(product);
            ASSERT_FALSE(ids.empty()) << product;
            ids_[product] = ids[0];
        }
        // The pad of option row 5 shares its numbers with the host pad, headset and hub: it reaches its own
        // row once they hold theirs.
        ASSERT_TRUE(StartMainWindow([&] { return Shown(2) && Shown(3) && Shown(4); }));
        ids_["host-pad-hard"] = local.Devices().Plug("host-pad-hard").at(0);
        ASSERT_TRUE(AwaitStart([&] {
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && Open(kRowKeyboard) &&
                   Open(kRowMouse) && Open(kRowPad);
        })) << wnd->KeyboardChannel().IsOpen() << wnd->MouseChannel().IsOpen() << Open(kRowKeyboard) << Open(kRowMouse)
            << Open(kRowPad) << (Row(kRowPad) ? Row(kRowPad)->IsShown() : -1) << (Device(kRowPad) != nullptr);
        // The host keyboard's and mouse's key read-backs have come back (their light outputs start after
        // them) and what they queued has run: the tests start from a window done with its start.
        ASSERT_TRUE(PumpUntil([&] {
            return wnd->LightOutputWorkers().keyboard.SentCount() >= 1 && wnd->LightOutputWorkers().mouse.SentCount() >= 1;
        }));
        Settle();
        WriteMacros();
        WriteGames(5, 1);
        wnd->BuildGameModeBar();
        Settle();  // the build writes bar game 0 into the host keyboard and mouse
        ASSERT_EQ(wnd->GameModes().activeIndex, kActive);
        ASSERT_EQ(wnd->GameModes().barGameCount, 5);
    }
    void TearDown() override { EndHost(); }

    // The devices' queues have run what the window handed them, and their completions have come back.
    void Settle() { ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); })); }

    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }
    std::string ProfilePath(int g) { return Folder() + "Game" + std::to_string(g) + ".json"; }

    void WriteMacros() {
        Json::Value index;
        for (int m = 0; m < kMacros; ++m) {
            Json::Value entry;
            entry["MacroName"] = "macro " + std::to_string(m);
            entry["Guid"] = "mac" + std::to_string(m);
            index["MacroInfo"].append(entry);
            ASSERT_TRUE(CJsonFile::Save(Folder() + "mac" + std::to_string(m) + ".mac", MacroFile(m)));
        }
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_macro.config", index));
    }

    // bar games "Game0" .. on the bar, one library game "Game7" after them; the factory profile with
    // every element of ours changed per game.
    void WriteGames(int bar, int active) {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        ASSERT_TRUE(factory.isObject());
        Json::Value list;
        for (int g = 0; g < bar + 1; ++g) {
            const int id = g < bar ? g : 7;
            Json::Value entry;
            entry["game_uuid"] = "Game" + std::to_string(id);
            entry["game_mode"] = "Game " + std::to_string(id);
            entry["GamePosition"] = g < bar ? 1 : 0;
            entry["GameLEDColourRed"] = 20 + g;
            entry["GameLEDColourGreen"] = 40 + g;
            entry["GameLEDColourBlue"] = 60 + g;
            list["gamemodeinfo"].append(entry);
            Json::Value doc = factory;
            for (int e : {kHostKeyboard, kHostMouse, ElementOf(kRowPad), ElementOf(kRowMouse), ElementOf(kRowKeyboard)})
                Customise(doc["Device"][e], id, e);
            ASSERT_TRUE(CJsonFile::Save(ProfilePath(id), doc));
        }
        list["GmHardwareSelectIndex"] = active;
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm.config", list));
    }

    static void Customise(Json::Value& d, int g, int e) {
        Json::Value& light = d["LightInfo"];
        light["SelectItem"] = Mode(g, e);
        light["Light"] = g % 5;
        light["Speed"] = Speed(g, e);
        light["Direction"] = g % 2;
        light["MultiColor"] = (g + 1) % 2;
        light["Red"] = 10 * g + e;
        light["Green"] = 100 + g;
        light["Blue"] = 200 + e;
        Json::Value& ss = d["SystemStages"];
        ss["WFlag"] = g % 2;
        ss["Key6Flag"] = (g + 1) % 2;
        ss["WinFlag"] = 1;
        ss["PollingRate"] = g % 4;
        ss["Repeat"] = 10 + g;
        ss["RepeatDelay"] = g % 4;
        if (d.isMember("DPIStages")) {
            d["DPIStages"]["StageActive"] = g % 5;
            for (int k = 0; k < 5; ++k) {
                Json::Value& s = d["DPIStages"]["StageDPIs"][k];
                s["StageActive"] = (g + k) % 2;
                s["StageDPIX"] = 400 * (k + 1) + 10 * g + e;
                s["StageDPIY"] = 300 * (k + 1) + g;
                s["StageXY"] = 0;
                s["StageColorR"] = 11 * k + g;
                s["StageColorG"] = 12 * k + e;
                s["StageColorB"] = 13 * k;
            }
            d["ReportStages"]["StageActive"] = (g + e) % 5;
            d["CorrectInfo"] = Json::Value(Json::arrayValue);
            Json::Value c;
            c["CorrectSelect"] = 1;
            c["MinSq"] = 30 + g;
            c["PixThresh"] = 40 + g;
            d["CorrectInfo"].append(c);
        }
        Json::Value& keys = d["KeyList"];
        for (Json::ArrayIndex k = 0; k < keys.size(); ++k) {
            keys[k]["Assignment"] = AssignmentOf(e, g, static_cast<int>(k));
            keys[k]["DefaultAssignment"] = Plain(9, static_cast<int>(k));
        }
    }

    // Game g's record of element e as the device takes it, with the host's speed.
    static std::array<std::uint8_t, 74> Light(int g, int e, int active) {
        std::array<std::uint8_t, 74> b{};
        b[0] = static_cast<std::uint8_t>(active);
        b[1] = static_cast<std::uint8_t>(Mode(g, e));
        b[2] = static_cast<std::uint8_t>(g % 5);
        b[3] = static_cast<std::uint8_t>(Speed(g, e));
        b[4] = static_cast<std::uint8_t>(g % 2);
        b[5] = static_cast<std::uint8_t>((g + 1) % 2);
        b[6] = static_cast<std::uint8_t>(10 * g + e);
        b[7] = static_cast<std::uint8_t>(100 + g);
        b[8] = static_cast<std::uint8_t>(200 + e);
        return b;
    }
    static std::array<std::uint8_t, 74> KeyboardRecord(int g, int e, int active, bool multiColourRule) {
        auto b = Light(g, e, active);
        if (multiColourRule && b[1] == 1) b[5] = 0;
        b[19] = static_cast<std::uint8_t>(g % 2);
        b[20] = static_cast<std::uint8_t>((g + 1) % 2);
        b[21] = 1;
        b[22] = static_cast<std::uint8_t>(g % 4);
        b[23] = static_cast<std::uint8_t>(10 + g);
        b[24] = static_cast<std::uint8_t>(g % 4);
        return b;
    }
    static std::array<std::uint8_t, 74> MouseRecord(int g, int e, int active, int bar) {
        auto b = Light(g, e, active);
        b[11] = static_cast<std::uint8_t>((g + e) % 5);
        b[12] = static_cast<std::uint8_t>(g % 5);
        // The profiles hold DPI as earlier versions wrote it: a listed mouse takes each as its code,
        // (code + 1) x 200 DPI up to 7200; the host mouse takes the DPI itself.
        auto stage = [e](int dpi) { return e == kHostMouse ? dpi : (std::min(dpi, 7200) - 200) / 200; };
        for (int k = 0; k < 5; ++k) {
            const int x = stage(400 * (k + 1) + 10 * g + e), y = stage(300 * (k + 1) + g);
            std::uint8_t* s = b.data() + 14 + 9 * k;
            s[0] = static_cast<std::uint8_t>((g + k) % 2);
            s[2] = static_cast<std::uint8_t>(x & 0xFF), s[3] = static_cast<std::uint8_t>(x >> 8);
            s[4] = static_cast<std::uint8_t>(y & 0xFF), s[5] = static_cast<std::uint8_t>(y >> 8);
            s[6] = static_cast<std::uint8_t>(11 * k + g);
            s[7] = static_cast<std::uint8_t>(12 * k + e);
            s[8] = static_cast<std::uint8_t>(13 * k);
        }
        b[59] = static_cast<std::uint8_t>(bar);
        b[60] = static_cast<std::uint8_t>(screenWidth & 0xFF), b[61] = static_cast<std::uint8_t>(screenWidth >> 8);
        b[62] = static_cast<std::uint8_t>(screenHeight & 0xFF), b[63] = static_cast<std::uint8_t>(screenHeight >> 8);
        b[64] = static_cast<std::uint8_t>(30 + g), b[65] = static_cast<std::uint8_t>(40 + g);
        return b;
    }
    static std::array<std::uint8_t, 74> Sent(std::array<std::uint8_t, 74> b) {
        b[3] = static_cast<std::uint8_t>(2 - b[3]);
        return b;
    }

    std::vector<std::uint8_t> Memory(const char* product, const char* memory) {
        return *local.Devices().Dump(ids_[product], memory);
    }
    // The command reports a device received, without the light frames, which run on a clock of their own.
    std::uint32_t Reports(const char* product) {
        constexpr std::size_t kLightFrame = 0x12;
        std::uint32_t n = 0;
        const auto counts = local.Devices().Snapshot(ids_[product])->commandCounts;
        for (std::size_t c = 0; c < counts.size(); ++c)
            if (c != kLightFrame) n += counts[c];
        return n;
    }
    static std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& m, std::size_t at, std::size_t n) {
        return {m.begin() + static_cast<std::ptrdiff_t>(at), m.begin() + static_cast<std::ptrdiff_t>(at + n)};
    }
    static std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, 74>& r, std::size_t from, std::size_t to) {
        return {r.begin() + static_cast<std::ptrdiff_t>(from), r.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    static std::vector<std::uint8_t> Code(std::uint32_t a) {
        return {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
    }

    // Answers the next message box with its first button (OK) and keeps its text.
    // Closes the next message box once it shows (a device write's message comes with its completion),
    // noting its text; none within 10 s fails.
    void AnswerNextMessage(std::string* text, int triesLeft = 500) {
        QTimer::singleShot(20, [this, text, triesLeft] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            if (!pm && triesLeft > 0) return AnswerNextMessage(text, triesLeft - 1);
            ASSERT_NE(pm, nullptr) << "no message box";
            if (CControlUI* label = pm->FindControl("MessageText")) *text = label->GetText().str();
            ::SendMessage(pm->GetPaintWindow(), WM_CLOSE, 0, 0);
        });
    }

    emu::DriverHost local;
    std::map<std::string, int> ids_;
};

// A listed keyboard holds logical key k at position p where (5p + 3) mod 126 = k (the device host's
// factory order); the host keyboard the same for its first 104 positions. A key whose factory code
// another key shares is found at the first position holding it: such keys are left out.
inline int KeyboardPosition(int key) { return (101 * (key - 3 + 126)) % 126; }
inline bool UniqueCode(int key) {
    return std::count(DefaultKeyCodeTable.begin(), DefaultKeyCodeTable.end(), DefaultKeyCodeTable[static_cast<std::size_t>(key)]) == 1;
}

}  // namespace gmtest
