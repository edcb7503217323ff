// Every function the key page offers, on a key of every keyboard and mouse the window serves (listed in the
// device list, or its own host keyboard and mouse), on a device host with its filter drivers: the function
// chosen and OK, its code reaches the profile and the device; the key reopened shows that function; OK then
// leaves the profile and the device as they were.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "app/tests/window_support.h"
#include "device_io/device_tables.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "pages/keyboard_effects.h"
#include "platform/drivers/driver_codes.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/folders.h"

namespace {

using apptest::PumpUntil;

constexpr int kHostKeyboard = -1, kHostMouse = -2;

struct Product {
    const char* name;
    int pid;  // 0 for the window's own devices
    int kind;
};
void PrintTo(const Product& p, std::ostream* os) { *os << p.name; }

const Product kProducts[] = {
    {"host-keyboard", 0, kKindKeyboard}, {"host-mouse", 0, kKindMouse},
    {"keyboard-1205", 0x1205, kKindKeyboard}, {"keyboard-1269", 0x1269, kKindKeyboard},
    {"keyboard-1268", 0x1268, kKindKeyboard}, {"keyboard-1278", 0x1278, kKindKeyboard},
    {"keyboard-1296", 0x1296, kKindKeyboard}, {"mouse-1215", 0x1215, kKindMouse},
    {"mouse-1252", 0x1252, kKindMouse},       {"mouse-1253", 0x1253, kKindMouse},
    {"mouse-1270", 0x1270, kKindMouse},       {"mouse-1275", 0x1275, kKindMouse},
    {"mouse-1310", 0x1310, kKindMouse},       {"mouse-1288", 0x1288, kKindMouse},
    {"mouse-1193", 0x1193, kKindMouse},       {"mouse-1210", 0x1210, kKindMouse},
    {"mouse-1204", 0x1204, kKindMouse},
};

bool IsFilterDriverMouse(int pid) { return pid == 0x1193 || pid == 0x1204 || pid == 0x1210; }

// The page's functions by their option number: type, data1, data2 (the smart key, the keyboard key and the
// DPI shift take their values from the page).
constexpr unsigned kFunctionCodes[43] = {
    0x100100, 0x100200, 0x100400, 0x101000, 0x100800, 0x145002, 0x200000, 0x208000, 0xA00200, 0xA00000, 0x130300,
    0x130100, 0x130200, 0x160000, 0x230000, 0x308301, 0x30CD00, 0x30B700, 0x30B600, 0x30B500, 0x30EA00, 0x30E900,
    0x30E200, 0x302302, 0x302702, 0x302602, 0x302402, 0x302502, 0x302A02, 0x302102, 0x309401, 0x309201, 0x308A01,
    0x220000, 0x220001, 0x220002, 0x220003, 0x220004, 0x220005, 0x220006, 0x220007, 0x220008, 0xA00300,
};
// The tab of the key page that holds a function.
int TabOf(int function) { return function >= 33 ? 2 : function >= 15 ? 1 : 0; }
const char* TabOption(int tab) { return tab == 2 ? "key_office_select" : tab == 1 ? "key_multimedia_select" : "key_device_select"; }

// Functions a device has no use for: a keyboard has no fire key and no DPI; no filter-driver mouse or
// keyboard has DPI functions or the lighting manager; nor have these two wireless mice the lighting manager.
bool Offered(const Product& p, int function) {
    const bool dpi = function >= 10 && function <= 13;
    if (p.kind == kKindKeyboard && (function == 5 || dpi)) return false;
    if ((p.kind == kKindKeyboard || IsFilterDriverMouse(p.pid)) && (dpi || function == 42)) return false;
    if ((p.pid == 0x1253 || p.pid == 0x1288) && function == 42) return false;
    return true;
}

struct Case {
    std::string what;
    unsigned code;
    std::function<void(CBrenxDeviceSetWnd&)> choose;  // what the user does before OK
    std::function<void(CBrenxDeviceSetWnd&)> shown;   // what the reopened key shows
};

using devsettest::Click;
using devsettest::Find;
using devsettest::Option;
using devsettest::RawText;

bool Selected(CBrenxDeviceSetWnd& w, const std::string& name) {
    COptionUI* o = Option(w, name);
    return o && o->IsSelected();
}
int Tab(CBrenxDeviceSetWnd& w, const char* name) {
    auto* t = static_cast<CTabLayoutUI*>(Find(w, name));
    return t ? t->GetCurSel() : -1;
}
// The functions' options that are selected, as "n n n".
std::string SelectedFunctions(CBrenxDeviceSetWnd& w) {
    std::string s;
    for (int n = 0; n < 43; ++n)
        if (Selected(w, "check_function_" + std::to_string(n))) {
            if (!s.empty()) s += ' ';
            s += std::to_string(n);
        }
    return s;
}

std::vector<Case> CasesOf(const Product& p) {
    std::vector<Case> cases;
    for (int n = 0; n < 43; ++n) {
        if (n == 6 || n == 8 || n == 13 || !Offered(p, n)) continue;
        cases.push_back({"function " + std::to_string(n), kFunctionCodes[n],
                         [n](CBrenxDeviceSetWnd& w) {
                             Click(w, "button_select_option");
                             Click(w, TabOption(TabOf(n)));
                             EXPECT_TRUE(Click(w, "check_function_" + std::to_string(n)));
                         },
                         [n](CBrenxDeviceSetWnd& w) {
                             EXPECT_EQ(SelectedFunctions(w), std::to_string(n));
                             EXPECT_EQ(Tab(w, "device_funtion_select"), 0);
                             EXPECT_EQ(Tab(w, "device_keyfuntion_select"), TabOf(n));
                         }});
    }
    // A keyboard key, C (scan code 0x2E, usage 0x06), with each modifier the page offers.
    const unsigned modifierBits[5] = {0, 0x01, 0x02, 0x04, 0x08};
    for (int m = 0; m <= 4; ++m)
        cases.push_back({"C with modifier " + std::to_string(m), 0x200006u | modifierBits[m] << 8,
                         [m](CBrenxDeviceSetWnd& w) {
                             Click(w, "button_select_option");
                             Click(w, "key_device_select");
                             EXPECT_TRUE(Click(w, "check_function_6"));
                             EXPECT_TRUE(Click(w, "check_com_key_" + std::to_string(m)));
                             KBDLLHOOKSTRUCT k{};
                             k.scanCode = 0x2E;
                             ::SendMessage(w.GetHWND(), HookMessageId(1), WM_KEYDOWN, PackHookKeyData(k));
                         },
                         [m](CBrenxDeviceSetWnd& w) {
                             EXPECT_EQ(SelectedFunctions(w), "6");
                             EXPECT_TRUE(Selected(w, "check_com_key_" + std::to_string(m)));
                             EXPECT_EQ(RawText(Find(w, "com_kbNormalkey_edit")), "keyboard_key_C");
                             EXPECT_EQ(Tab(w, "device_keyfuntion_select"), 0);
                         }});
    cases.push_back({"smart key 7", 0xA00207,
                     [](CBrenxDeviceSetWnd& w) {
                         Click(w, "button_select_option");
                         Click(w, "key_device_select");
                         EXPECT_TRUE(Click(w, "check_function_8"));
                         devsettest::Type(w, "smart_key_edit", "7");
                     },
                     [](CBrenxDeviceSetWnd& w) {
                         EXPECT_EQ(SelectedFunctions(w), "8");
                         EXPECT_EQ(Find(w, "smart_key_edit")->GetText().str(), "7");
                     }});
    if (Offered(p, 13))
        cases.push_back({"DPI shift to 1600", 0x164006,
                         [](CBrenxDeviceSetWnd& w) {
                             Click(w, "button_select_option");
                             Click(w, "key_device_select");
                             EXPECT_TRUE(Click(w, "check_function_13"));
                             devsettest::Type(w, "key_DPI_shift_edit", "1600");
                         },
                         [](CBrenxDeviceSetWnd& w) {
                             EXPECT_EQ(SelectedFunctions(w), "13");
                             EXPECT_EQ(Find(w, "key_DPI_shift_edit")->GetText().str(), "1600");
                         }});
    // The library's one macro, ended by its second stop mode, and played ten times.
    for (const int way : {1, 4})
        cases.push_back({"macro, stop mode " + std::to_string(way), way == 4 ? 0x71000Au : 0x700001u,
                         [way](CBrenxDeviceSetWnd& w) {
                             EXPECT_TRUE(Click(w, "macro_select_option"));
                             EXPECT_TRUE(Click(w, "macro_name_check_1"));
                             static_cast<CComboUI*>(Find(w, "macro_stop_way_combo"))->SelectItem(way);
                             if (way == 4) devsettest::Type(w, "macro_repeat_time_edit", "10");
                         },
                         [way](CBrenxDeviceSetWnd& w) {
                             EXPECT_EQ(Tab(w, "device_funtion_select"), 1);
                             EXPECT_TRUE(Selected(w, "macro_name_check_1"));
                             EXPECT_EQ(static_cast<CComboUI*>(Find(w, "macro_stop_way_combo"))->GetCurSel(), way);
                             if (way == 4) {
                                 EXPECT_EQ(Find(w, "macro_repeat_time_edit")->GetText().str(), "10");
                             }
                         }});
    return cases;
}

int RowOf(const Product& p) {
    if (p.pid == 0) return p.kind == kKindKeyboard ? kHostKeyboard : kHostMouse;
    for (std::size_t r = 0; r < kDeviceOptionTable.size(); ++r)
        if (kDeviceOptionTable[r].pid == p.pid) return static_cast<int>(r);
    return -99;
}

class KeyReopenTest : public ::testing::TestWithParam<Product>, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = CMainWnd::GetUserDataFolder().str();
        row = RowOf(GetParam());
        ASSERT_NE(row, -99);
        // A key that any of these devices lets go: F1 of a keyboard, the back button of a mouse.
        key = GetParam().kind == kKindKeyboard ? 1 : 4;
        // One macro in the library, of two events.
        CreateFolders(folder);
        Json::Value library;
        library["MacroInfo"][0]["Guid"] = "macro_alpha";
        library["MacroInfo"][0]["MacroName"] = "Alpha";
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_macro.config", library));
        Json::Value macro;
        for (const char* action : {"down", "up"}) {
            Json::Value ev;
            ev["Action"] = action;
            ev["Button"] = 0x06;
            ev["Delay"] = "10";
            ev["Type"] = 10;
            macro["Events"].append(ev);
        }
        ASSERT_TRUE(CJsonFile::Save(folder + "macro_alpha.mac", macro));
    }
    void TearDown() override { EndHost(); }

    CDeviceOptionUI* Row() {
        auto* list = static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout"));
        return list && row >= 0 && row < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(row)) : nullptr;
    }
    CKorvaneUSBDevice* Device() { return Row() ? Row()->GetDevice() : nullptr; }
    // The device open; the host devices' key tables read back.
    bool Ready() {
        if (row == kHostKeyboard) return wnd->KeyboardChannel().IsOpen() && wnd->KeyboardKeyIndexByLed != EmptyKeyboardKeyLedMap();
        if (row == kHostMouse) {
            const auto& m = wnd->MouseKeyIndexByKey;
            return wnd->MouseChannel().IsOpen() && std::any_of(m.begin(), m.end(), [](int p) { return p != 126; });
        }
        return Row() && Row()->IsShown() && Device() && Device()->CommandChannel().IsOpen();
    }
    void Select() {
        if (row < 0) return;
        Row()->SetSelected(true);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = Pm()->FindSubControlByName(Row(), "device_select");
        wnd->Notify(msg);
        ASSERT_EQ(wnd->GetSelectedDevice(), Device());
    }
    // The profile the key is edited in, and the key's entry there.
    std::string ProfilePath() {
        const std::string name = row < 0 || !Device()->IsFilterDriverMode() ? wnd->currentProfileName.str() : wnd->hardwareProfileName.str();
        return folder + name + ".json";
    }
    int Element() { return row == kHostKeyboard ? 0 : row == kHostMouse ? 1 : Device()->GetDeviceIndex(); }
    unsigned StoredCode() {
        return CJsonFile::Load(ProfilePath())["Device"][Element()]["KeyList"][key]["Assignment"].asUInt();
    }
    // What the device holds of key assignments: its key tables, or the filter drivers' remap tables without
    // the events they name (each start of the program makes its own).
    std::vector<std::uint8_t> DeviceBytes() {
        if (!IsFilterDriverMouse(GetParam().pid)) return local.Devices().Dump(device, "keytable").value_or(std::vector<std::uint8_t>());
        std::vector<std::uint8_t> b;
        auto entries = [&](const auto& table) {
            for (std::size_t e = 0; e + drivers::kRemapEntrySize <= table.size(); e += drivers::kRemapEntrySize)
                for (std::size_t i = 0; i < drivers::kRemapEntrySize; ++i)
                    if (i < drivers::kRemapEventOffset || i >= drivers::kRemapEventOffset + 8) b.push_back(table[e + i]);
        };
        entries(local.Drivers().MouseRemapTable());
        entries(local.Drivers().KeyRemapTable());
        const auto h = local.Drivers().HidBlock();
        for (std::size_t i = 0; i < h.size(); ++i)
            if (i < drivers::kHidBlockEventOffsets[0] || i >= drivers::kHidBlockEventOffsets[1] + 8) b.push_back(h[i]);
        return b;
    }
    // Starts the main window on the host's devices, waits until the device's key table is known and its game
    // modes are written, runs body inside the program's loop and ends the window.
    void RunWindow(const std::function<void()>& body) {
        ASSERT_TRUE(CreateMainWindow());
        const std::uint32_t writes = KeyTableWrites();
        QTimer::singleShot(0, [&] {
            [&] {
                ASSERT_TRUE(AwaitStart([&] { return Ready() && KeyTableWrites() > writes; }));
                ASSERT_TRUE(wnd->HasGameMode());
                Select();
                body();
            }();
            PostQuitMessage(0);
        });
        RunMessageLoop();
        if (wnd && wnd->GetHWND()) {
            ::DestroyWindow(wnd->GetHWND());
            RunMessageLoop();
        }
        apptest::CloseMainWindow(wnd);
        ASSERT_TRUE(apptest::LoadMainSkin());
        setenv("PYR_DEVICE_HOST", local.SocketPath().c_str(), 1);
        hid::SetBackendForTesting(backend.get());
    }
    // What OK must keep of the profile: the whole file; of a filter-driver mouse's, its keys (the mouse's
    // sensor reports its stage into the file whenever it changes).
    std::string Kept() {
        if (!IsFilterDriverMouse(GetParam().pid)) return CJsonFile::ReadText(ProfilePath());
        return CJsonFile::Load(ProfilePath())["Device"][Element()]["KeyList"].toStyledString();
    }
    // The key reopened shows the case's function; OK then keeps the profile and the device as they are.
    void ReopenAndKeep(const Case& c, const std::vector<std::uint8_t>& assigned) {
        const std::string file = Kept();
        const std::uint32_t writes = KeyTableWrites();
        OpenKey(c.shown);
        EXPECT_EQ(Kept(), file) << "OK without a change rewrote the profile";
        EXPECT_TRUE(PumpUntil([&] { return KeyTableWrites() > writes; }));
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        const std::vector<std::uint8_t> now = DeviceBytes();
        ASSERT_EQ(now.size(), assigned.size());
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != assigned[i]) {
                ADD_FAILURE() << "OK without a change changed the device: byte " << i << " from " << int(assigned[i]) << " to "
                              << int(now[i]);
                break;
            }
    }
    // The key-table writes the device took: its command 0x09, or the mouse filter's remap requests.
    std::uint32_t KeyTableWrites() {
        if (IsFilterDriverMouse(GetParam().pid)) return static_cast<std::uint32_t>(local.Drivers().RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP));
        return local.Devices().Snapshot(device)->commandCounts[0x09];
    }
    // Opens the key's editor as a click on the key does; inside acts on it once it is up, and ends it.
    void OpenKey(const std::function<void(CBrenxDeviceSetWnd&)>& inside) {
        QObject scope;
        bool opened = false;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            HWND hwnd = wnd->OpenEditorHandle();
            auto* w = hwnd ? dynamic_cast<CBrenxDeviceSetWnd*>(CWindowWnd::FromHandle(hwnd)) : nullptr;
            if (!w || w->GetPaintManager()->IsFirstLayoutPending()) return;
            poll->stop();
            opened = true;
            inside(*w);
            if (::IsWindow(w->GetHWND())) Click(*w, "Okbtn");
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (HWND hwnd = wnd->OpenEditorHandle()) CWindowWnd::FromHandle(hwnd)->Close(99);
        });
        if (row == kHostKeyboard) wnd->OnHostKeyboardKeyClick(key);
        else if (row == kHostMouse) wnd->OnHostMouseKeyClick(key);
        else wnd->OpenKeySetWnd(key);
        EXPECT_TRUE(opened) << "no editor came up";
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    }

    emu::DriverHost local;
    std::string folder;
    int row = -99;
    int key = 0;
    int device = 0;
};

// Where the device's bytes changed: one key's three bytes, which must be `code`.
void ExpectOneKeyChangedTo(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after, unsigned code) {
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.push_back(i);
    ASSERT_FALSE(changed.empty()) << "the device's key table did not change";
    const std::uint8_t want[3] = {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
                                  static_cast<std::uint8_t>(code)};
    for (std::size_t start = changed.front() >= 2 ? changed.front() - 2 : 0; start <= changed.front(); ++start) {
        if (start + 3 > after.size() || changed.back() >= start + 3) continue;
        if (after[start] == want[0] && after[start + 1] == want[1] && after[start + 2] == want[2]) return;
    }
    ADD_FAILURE() << "bytes " << changed.front() << " to " << changed.back() << " changed, not to the key's code";
}

TEST_P(KeyReopenTest, EveryFunctionReachesTheDeviceReopensAsItselfAndOkKeepsIt) {
    // The host products take the host rows in the order they come, the keyboard's first: a host mouse
    // alone would be driven as the keyboard.
    if (std::string(GetParam().name) == "host-mouse") {
        ASSERT_FALSE(local.Devices().Plug("host-keyboard").empty());
    }
    const auto ids = local.Devices().Plug(GetParam().name);
    ASSERT_FALSE(ids.empty());
    device = ids[0];
    const std::vector<Case> cases = CasesOf(GetParam());
    RunWindow([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const unsigned storedBefore = StoredCode();
            const std::vector<std::uint8_t> before = DeviceBytes();
            std::uint32_t writes = KeyTableWrites();
            OpenKey(c.choose);
            ASSERT_EQ(StoredCode(), c.code);
            // The device's write follows the editor.
            EXPECT_TRUE(PumpUntil([&] { return KeyTableWrites() > writes; }));
            ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
            const std::vector<std::uint8_t> assigned = DeviceBytes();
            if (!IsFilterDriverMouse(GetParam().pid) && storedBefore != c.code) {
                // A macro's number on the device is its place among the macros the game uses: 0.
                ExpectOneKeyChangedTo(before, assigned, (c.code >> 16) >= 0x70 && (c.code >> 16) <= 0x71 ? c.code & 0xFF00FF : c.code);
            }
            ReopenAndKeep(c, assigned);
        }
        OpenKey(cases.front().choose);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    });
    // The program ended and started again with a mouse button on the key (a macro's number on the device is
    // the write's own): the key reopens as itself, OK keeps the device as it is, and a function chosen then
    // reaches the key. The filter drivers' tables are the program's own (the daemon resets them when it
    // ends): there only the profile and what the reopened key shows are checked.
    const std::vector<std::uint8_t> before = DeviceBytes();
    RunWindow([&] {
        ReopenAndKeep(cases.front(), IsFilterDriverMouse(GetParam().pid) ? DeviceBytes() : before);
        const std::uint32_t writes = KeyTableWrites();
        OpenKey(cases[1].choose);
        EXPECT_EQ(StoredCode(), cases[1].code);
        EXPECT_TRUE(PumpUntil([&] { return KeyTableWrites() > writes; }));
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        if (!IsFilterDriverMouse(GetParam().pid)) ExpectOneKeyChangedTo(before, DeviceBytes(), cases[1].code);
    });
}

INSTANTIATE_TEST_SUITE_P(Devices, KeyReopenTest, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<Product>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
