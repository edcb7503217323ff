// The editors opened from a listed device's picture, the DPI colour dialog and the restore of a listed
// device, on a device host with its filter drivers: what each editor is handed, and what the profile, the
// device's slot and the sensor hold afterwards. Then the key names of the host mouse and keyboard.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/dpi_color_set_wnd.h"
#include "devset/key_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/log/log.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

constexpr int kRowMouse1193 = 6;
constexpr int kRowKeyboard1205 = 9;
constexpr int kRowMouse1253 = 12;
constexpr int kRowMouse1210 = 13;
constexpr int kRowKeyboard1269 = 14;
constexpr int kRowKeyboard1268 = 16;
constexpr int kRowMouse1275 = 17;
constexpr int kRowMouse1310 = 21;
constexpr int kRowKeyboard1278 = 18;
constexpr int kRowKeyboard1296 = 20;

int ElementOf(int row) { return kDeviceOptionTable[static_cast<std::size_t>(row)].profileIndex; }

// What an editor was handed, read once it is up.
struct Handed {
    std::string editor;  // "devset", "keyset", "colour" or "" for none
    std::uint16_t mask = 0;
    std::uint16_t key = 0;
    std::vector<std::uint8_t> flags;
    std::string path;
    int filterMode = -1;
    int pid = -1;
    int element = -1;
    int keyNumber = -1;
    int list = -9;
};

CControlUI* FindIn(CWindowWnd& w, const std::string& name) {
    return dynamic_cast<WindowImplBase&>(w).GetPaintManager()->FindControl(name.c_str());
}
bool ClickIn(CWindowWnd& w, const std::string& name) {
    CControlUI* c = FindIn(w, name);
    return c && c->Activate();
}

// The main window on the default files: a game shown and active, and the hardware game the filter-driver
// mice run shown too.
class EditorsHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = CMainWnd::GetUserDataFolder().str();
    }
    void TearDown() override { EndHost(); }

    // Plugs the products, starts the main window and runs body inside the program's loop, as the program
    // runs its modal windows.
    void Run(const std::vector<std::string>& products, const std::vector<int>& rows, const std::function<void()>& body) {
        for (const std::string& p : products) {
            const auto got = local.Devices().Plug(p);
            ASSERT_FALSE(got.empty()) << p;
            ids[p] = got;
        }
        ASSERT_TRUE(CreateMainWindow());
        QTimer::singleShot(0, [&] {
            [&] {
                // A filter-driver mouse reports its sensor's stage on its first check; the report's reload
                // takes the selection off such a mouse, so the start, which holds it, must be through
                // before the body selects one.
                ASSERT_TRUE(AwaitStart([&] {
                    for (int r : rows)
                        if (!Device(r) || !Device(r)->CommandChannel().IsOpen() ||
                            (Device(r)->IsFilterDriverMode() &&
                             !SensorStageReported(r, local.Drivers().Sensor().StatusRegister())))
                            return false;
                    return true;
                }));
                // The game shown and active, and the hardware game the pages show, as the default files give them.
                ASSERT_TRUE(wnd->HasGameMode());
                ASSERT_GE(wnd->GetShownGameModeIndex(), 0);
                ASSERT_TRUE(wnd->IsShownGameModeActive());
                ASSERT_EQ(wnd->hardwareShownIndex, wnd->GameModes().hardwareSelectedIndex);
                shown = wnd->currentProfileName.str();
                hardware = wnd->hardwareProfileName.str();
                ASSERT_FALSE(shown.empty());
                ASSERT_FALSE(hardware.empty());
                for (int r : rows) ASSERT_EQ(std::string(Device(r)->GetProfileName()), Device(r)->IsFilterDriverMode() ? hardware : shown);
                body();
            }();
            PostQuitMessage(0);
        });
        RunMessageLoop();
    }

    CKorvaneMouseDevice* Mouse(int row) { return dynamic_cast<CKorvaneMouseDevice*>(Device(row)); }
    void SelectRow(int row) {
        Row(row)->SetSelected(true);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = Pm()->FindSubControlByName(Row(row), "device_select");
        wnd->Notify(msg);
        ASSERT_EQ(wnd->GetSelectedDevice(), Device(row));
    }
    std::string Profile(const char* name) { return folder + name + ".json"; }
    Json::Value Element(const char* name, int row) {
        return CJsonFile::Load(Profile(name))["Device"][static_cast<Json::ArrayIndex>(ElementOf(row))];
    }
    std::vector<std::uint8_t> Settings(const std::string& product, std::size_t at, std::size_t n, int which = 0) {
        const auto mem = local.Devices().Dump(ids[product][static_cast<std::size_t>(which)], "settings");
        if (!mem || mem->size() < at + n) return {};
        return std::vector<std::uint8_t>(mem->begin() + static_cast<long>(at), mem->begin() + static_cast<long>(at + n));
    }
    std::uint32_t Writes(const std::string& product, int which = 0) {
        return local.Devices().Snapshot(ids[product][static_cast<std::size_t>(which)])->commandCounts[0x06];
    }
    std::uint8_t Register(int r) { return local.Drivers().Sensor().Register(static_cast<std::uint8_t>(r)); }
    desktop::InputState Desktop() {
        desktop::WaitUntilIdle();
        return desktop::State();
    }

    // Runs open; once an editor is up, what it was handed is read and inside acts on it (and must end it).
    Handed OpenEditor(const std::function<void()>& open, const std::function<void(CWindowWnd&)>& inside) {
        Handed h;
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            HWND hwnd = wnd->OpenEditorHandle();
            CWindowWnd* w = hwnd ? CWindowWnd::FromHandle(hwnd) : nullptr;
            auto* base = dynamic_cast<WindowImplBase*>(w);
            if (!base || base->GetPaintManager()->IsFirstLayoutPending()) return;
            poll->stop();
            if (auto* d = dynamic_cast<CBrenxDeviceSetWnd*>(w)) {
                h.editor = "devset";
                h.mask = d->GetPageMask();
                h.key = d->GetKeyIndex();
                h.flags.assign(d->GetKeyFlags().begin(), d->GetKeyFlags().begin() + d->GetKeyFlagCount());
                h.path = d->GetProfilePath().str();
                h.filterMode = d->IsFilterDriverMode();
                h.pid = d->GetPid();
                h.element = d->GetDeviceIndex();
            } else if (auto* k = dynamic_cast<CKeySetWnd*>(w)) {
                h.editor = "keyset";
                h.keyNumber = k->GetKeyNumber();
                h.list = k->GetListIndex();
                h.path = k->GetConfigPath().str();
            }
            if (inside) inside(*w);
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (HWND hwnd = wnd->OpenEditorHandle()) CWindowWnd::FromHandle(hwnd)->Close(99);
        });
        open();
        EXPECT_EQ(wnd->OpenEditorHandle(), nullptr) << "the handle is the editor's only while it runs";
        // What the editor wrote went to the devices' queues.
        EXPECT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        return h;
    }
    static void CloseEditor(CWindowWnd& w) { ClickIn(w, "closebtn"); }

    emu::DriverHost local;
    std::map<std::string, std::vector<int>> ids;
    std::string folder;
    std::string shown;     // the profile of the game the pages show
    std::string hardware;  // the profile of the hardware game the pages show
};

// A rubber band over a listed keyboard that lights single keys opens the lighting page with the LEDs it
// caught; on a mouse it must catch them all.
TEST_F(EditorsHostTest, ABandOpensTheLightingPageForTheLedsItCaught) {
    Run({"keyboard-1269", "mouse-1275"}, {kRowKeyboard1269, kRowMouse1275}, [&] {
        SelectRow(kRowKeyboard1269);
        CKorvaneUSBDevice* keyboard = Device(kRowKeyboard1269);
        CSelectPanelUI* panel = keyboard->GetSelectPanel();
        ASSERT_NE(panel, nullptr);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(keyboard->GetLedCount()), 0);
        for (int i = 0; i < panel->GetCount(); ++i) {
            auto* b = static_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i)->GetInterface("DeviceKeyButton"));
            if (!b) continue;
            const std::string led = b->GetUserData().str();
            const bool caught = led == "light_3" || led == "light_5";
            b->SetBandSelected(caught ? 1 : 0);
            const int n = std::atoi(led.c_str() + 6);
            if (n < static_cast<int>(expected.size()) && (caught || !b->IsVisible())) expected[static_cast<std::size_t>(n)] = 1;
        }
        ASSERT_EQ(expected[3], 1);
        // A keyboard record is 25 bytes, one per game slot.
        const std::size_t shownSlot = static_cast<std::size_t>(wnd->GetShownGameModeIndex()) * 25;
        const std::size_t otherSlot = shownSlot == 0 ? 25 : 0;
        const auto other = Settings("keyboard-1269", otherSlot, 25);
        const std::uint32_t writes = Writes("keyboard-1269");
        const Handed h = OpenEditor([&] { wnd->OpenDeviceSetForSelection(panel); }, [](CWindowWnd& w) {
            auto* areas = static_cast<CListUI*>(FindIn(w, "area_light_name_list")->GetInterface(DUI_CTR_LIST));
            static_cast<CContainerUI*>(areas->GetItemAt(1))->GetItemAt(0)->Activate();
            auto* palette = static_cast<CColorPaletteUI*>(FindIn(w, "area_light_Color_Pallet")->GetInterface(DUI_CTR_COLORPALETTE));
            palette->SetSelectColor(0xFF00FF00);
            dynamic_cast<WindowImplBase&>(w).GetPaintManager()->SendNotify(palette, DUI_MSGTYPE_COLORCHANGED);
            ClickIn(w, "Okbtn");
        });
        EXPECT_EQ(h.editor, "devset");
        EXPECT_EQ(h.mask, 2);
        EXPECT_EQ(h.flags, expected);
        EXPECT_EQ(h.path, Profile(shown.c_str()));
        EXPECT_EQ(h.element, ElementOf(kRowKeyboard1269));
        EXPECT_EQ(h.filterMode, 0);
        // The caught keys' lights are in the shown game's profile, and the keyboard took its record into that
        // game's slot only.
        const Json::Value lights = Element(shown.c_str(), kRowKeyboard1269)["LightList"];
        EXPECT_EQ(lights[3]["green"], 255);
        EXPECT_EQ(lights[5]["green"], 255);
        EXPECT_TRUE(lights[4].isNull() || lights[4]["green"] != 255);
        EXPECT_GT(Writes("keyboard-1269"), writes);
        EXPECT_EQ(Settings("keyboard-1269", otherSlot, 25), other);
        EXPECT_NE(Settings("keyboard-1269", shownSlot, 25), std::vector<std::uint8_t>(25, 0));

        // A band over all but one LED of a mouse opens nothing, nor does one over none of the visible ones.
        SelectRow(kRowMouse1275);
        CSelectPanelUI* mousePanel = Device(kRowMouse1275)->GetSelectPanel();
        ASSERT_NE(mousePanel, nullptr);
        for (bool allButOne : {true, false}) {
            bool first = true;
            for (int i = 0; i < mousePanel->GetCount(); ++i)
                if (auto* b = static_cast<CDeviceKeyButtonUI*>(mousePanel->GetItemAt(i)->GetInterface("DeviceKeyButton"))) {
                    b->SetBandSelected(allButOne && !(first && b->GetName().str().rfind("light_", 0) == 0) ? 1 : 0);
                    if (b->GetName().str().rfind("light_", 0) == 0) first = false;
                }
            EXPECT_EQ(OpenEditor([&] { wnd->OpenDeviceSetForSelection(mousePanel); }, CloseEditor).editor, "");
        }
    });
}

// A band over every key of a listed keyboard catches the whole keyboard, though its table has room for LEDs it
// has no key for: the whole-device lighting page opens, with the custom light library and its step editor.
// Leaving one key out opens key lighting on the keyboards that light single keys, nothing on the others.
TEST_F(EditorsHostTest, ABandOverEveryKeyOfAListedKeyboardOpensTheWholeKeyboardsLighting) {
    struct Case {
        const char* product;
        int row;
        bool singleKeys;
    };
    const std::vector<Case> cases = {{"keyboard-1205", kRowKeyboard1205, true}, {"keyboard-1269", kRowKeyboard1269, true},
                                     {"keyboard-1268", kRowKeyboard1268, true}, {"keyboard-1278", kRowKeyboard1278, true},
                                     {"keyboard-1296", kRowKeyboard1296, false}};
    std::vector<std::string> products;
    std::vector<int> rows;
    for (const Case& c : cases) {
        products.push_back(c.product);
        rows.push_back(c.row);
    }
    Run(products, rows, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.product);
            SelectRow(c.row);
            CSelectPanelUI* panel = Device(c.row)->GetSelectPanel();
            ASSERT_NE(panel, nullptr);
            auto band = [&](bool allButOne) {
                bool first = true;
                for (int i = 0; i < panel->GetCount(); ++i)
                    if (auto* b = static_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i)->GetInterface("DeviceKeyButton"))) {
                        const bool left = allButOne && first && b->IsVisible();
                        if (b->IsVisible()) first = false;
                        b->SetBandSelected(left ? 0 : 1);
                    }
            };
            band(false);
            std::string stepEditor;
            const Handed h = OpenEditor([&] { wnd->OpenDeviceSetForSelection(panel); }, [&](CWindowWnd& w) {
                auto* pages = static_cast<CTabLayoutUI*>(FindIn(w, "device_funtion_select")->GetInterface(DUI_CTR_TABLAYOUT));
                EXPECT_EQ(pages->GetCurSel(), 2) << "whole-device lighting";
                // The keyboard's 16 built-in lights, then the user's own; a new one opens the step editor.
                auto* lights = static_cast<CListUI*>(FindIn(w, "light_name_list")->GetInterface(DUI_CTR_LIST));
                const int builtIn = 16;
                EXPECT_EQ(lights->GetCount(), builtIn);
                ClickIn(w, "add_light_name");
                FindIn(w, "light_name_edit")->SetText("Mine");
                dynamic_cast<WindowImplBase&>(w).GetPaintManager()->SendNotify(FindIn(w, "light_name_edit"), DUI_MSGTYPE_RETURN);
                if (lights->GetCount() == builtIn + 1) {
                    static_cast<CContainerUI*>(lights->GetItemAt(builtIn))->GetItemAt(0)->Activate();
                    auto* editor = static_cast<CTabLayoutUI*>(FindIn(w, "light_animation_layout")->GetInterface(DUI_CTR_TABLAYOUT));
                    if (editor->GetCurSel() == 0 && FindIn(w, "add_light_animation_btn")->IsVisible()) stepEditor = "shown";
                }
                CloseEditor(w);
            });
            EXPECT_EQ(h.editor, "devset");
            EXPECT_EQ(h.mask, 2);
            EXPECT_EQ(h.flags, std::vector<std::uint8_t>(126, 1));
            EXPECT_EQ(stepEditor, "shown");

            band(true);
            const Handed part = OpenEditor([&] { wnd->OpenDeviceSetForSelection(panel); }, [](CWindowWnd& w) {
                auto* pages = static_cast<CTabLayoutUI*>(FindIn(w, "device_funtion_select")->GetInterface(DUI_CTR_TABLAYOUT));
                EXPECT_EQ(pages->GetCurSel(), 4) << "key lighting";
                CloseEditor(w);
            });
            EXPECT_EQ(part.editor, c.singleKeys ? "devset" : "");
        }
    });
}

// A band released over a listed device's picture reaches the opener by the picture's name, while the program
// drives the lights; one mouse model's lights are never edited so, two others only while their 2.4G light is on.
TEST_F(EditorsHostTest, ABandOverAListedPictureReachesTheOpenerByThePicturesName) {
    Run({"keyboard-1269", "mouse-1253", "mouse-1210"}, {kRowKeyboard1269, kRowMouse1253, kRowMouse1210}, [&] {
        auto catchAll = [](CSelectPanelUI* panel) {
            for (int i = 0; i < panel->GetCount(); ++i)
                if (auto* b = static_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i)->GetInterface("DeviceKeyButton")))
                    b->SetBandSelected(1);
        };
        auto release = [&](CControlUI* panel) {
            return OpenEditor([&] {
                TNotifyUI msg;
                msg.sType = DUI_MSGTYPE_CLICK_SELECT_END;
                msg.pSender = panel;
                wnd->Notify(msg);
            }, CloseEditor).editor;
        };
        SelectRow(kRowKeyboard1269);
        CSelectPanelUI* keys = Device(kRowKeyboard1269)->GetSelectPanel();
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(keys->GetName().str().rfind("keyboard_device_key_light_", 0), 0u);
        catchAll(keys);
        EXPECT_EQ(release(keys), "devset");
        wnd->SetHostLightControl(0);
        EXPECT_EQ(release(keys), "") << "software light control off";
        wnd->SetHostLightControl(1);
        const CDuiString name = keys->GetName();
        keys->SetName("device_key_light");
        EXPECT_EQ(release(keys), "devset");
        keys->SetName("brenx_device_key_light");
        EXPECT_EQ(release(keys), "") << "a name no row routes";
        keys->SetName(name);

        SelectRow(kRowMouse1253);
        CSelectPanelUI* mouse = Device(kRowMouse1253)->GetSelectPanel();
        ASSERT_NE(mouse, nullptr);
        EXPECT_EQ(mouse->GetName().str(), "mouse_device_key_light");
        catchAll(mouse);
        ASSERT_NE(wnd->Light24GValue(), 0);
        EXPECT_EQ(release(mouse), "devset");
        ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, 0, 0);
        EXPECT_EQ(release(mouse), "") << "2.4G light off";
        ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, 1, 0);
        EXPECT_EQ(release(mouse), "devset");

        // The opener itself would edit this model; the band never reaches it.
        SelectRow(kRowMouse1210);
        CSelectPanelUI* sensor = Device(kRowMouse1210)->GetSelectPanel();
        ASSERT_NE(sensor, nullptr);
        catchAll(sensor);
        EXPECT_EQ(OpenEditor([&] { wnd->OpenDeviceSetForSelection(sensor); }, CloseEditor).editor, "devset");
        EXPECT_EQ(release(sensor), "");
    });
}

// A key opens the key page (with the lighting page for the keys that light the device), the key-set dialog
// for the special keys, or nothing for the last left button; each sets the group its key compiles into.
TEST_F(EditorsHostTest, AKeyOpensItsEditorWithWhatItsDeviceAndKeyCallFor) {
    Run({"keyboard-1205", "mouse-1275", "mouse-1310", "mouse-1193"}, {kRowKeyboard1205, kRowMouse1275, kRowMouse1310, kRowMouse1193},
        [&] {
            struct Case {
                int row;
                int key;
                int hostLight;
                std::string editor;
                std::uint16_t mask;
                const char* flags;  // "none", "all" or "key"
                int group;          // 7: left as it was
                int list = -9;
            };
            const Case cases[] = {
                {kRowMouse1310, 13, 1, "devset", 1, "none", 7},
                {kRowMouse1310, 14, 1, "devset", 1, "none", 7},
                {kRowMouse1275, 8, 1, "devset", 3, "all", 7},
                {kRowMouse1275, 1, 1, "devset", 1, "none", 0},
                {kRowMouse1275, 11, 1, "devset", 1, "none", 1},
                {kRowMouse1275, 12, 1, "devset", 1, "none", 2},
                {kRowMouse1275, 21, 1, "keyset", 0, "", 3, -1},
                {kRowMouse1193, 2, 1, "devset", 3, "all", 0},
                {kRowMouse1193, 13, 1, "keyset", 0, "", 0, 0},
                {kRowKeyboard1205, 5, 1, "devset", 3, "key", 7},
                {kRowKeyboard1205, 5, 0, "devset", 1, "none", 7},
                {kRowKeyboard1205, 21, 0, "devset", 1, "none", 3},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "row " << c.row << " key " << c.key << " light " << c.hostLight);
                SelectRow(c.row);
                CKorvaneUSBDevice* d = Device(c.row);
                d->SetClickedKeyGroup(7);
                wnd->SetHostLightControl(c.hostLight);
                const Handed h = OpenEditor([&] { wnd->OpenKeySetWnd(c.key); }, CloseEditor);
                EXPECT_EQ(d->GetClickedKeyGroup(), c.group);
                ASSERT_EQ(h.editor, c.editor);
                EXPECT_EQ(h.path, Profile((d->IsFilterDriverMode() ? hardware : shown).c_str()));
                if (c.editor == "keyset") {
                    EXPECT_EQ(h.keyNumber, c.key);
                    EXPECT_EQ(h.list, c.list);
                    continue;
                }
                std::vector<std::uint8_t> flags(static_cast<std::size_t>(d->GetLedCount()), std::string(c.flags) == "all" ? 1 : 0);
                if (std::string(c.flags) == "key") flags[static_cast<std::size_t>(c.key)] = 1;
                EXPECT_EQ(h.mask, c.mask);
                EXPECT_EQ(h.key, c.key);
                EXPECT_EQ(h.flags, flags);
                EXPECT_EQ(h.element, ElementOf(c.row));
                EXPECT_EQ(h.filterMode, d->IsFilterDriverMode());
                EXPECT_EQ(h.pid, static_cast<int>(d->GetHidInterface().pid));
            }
            wnd->SetHostLightControl(1);

            // The last key on the left button keeps it: a message, and no editor.
            SelectRow(kRowMouse1275);
            QObject scope;
            std::string shown;
            devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
            EXPECT_EQ(OpenEditor([&] { wnd->OpenKeySetWnd(0); }, CloseEditor).editor, "");
            EXPECT_EQ(shown, CResourceManager::GetInstance()->GetText("message_text_6").str());
            EXPECT_EQ(Device(kRowMouse1275)->GetClickedKeyGroup(), 0);
        });
}

// Key 14 of the second filter-driver model: its list 1 in the hardware game's profile, and after OK the
// value in the sensor while that game is the one shown; bounded values from the file.
TEST_F(EditorsHostTest, TheKeySetDialogsValueReachesTheSensorWhileItsHardwareGameIsShown) {
    Run({"mouse-1210"}, {kRowMouse1210}, [&] {
        SelectRow(kRowMouse1210);
        const std::uint8_t before = Register(12);
        auto choose = [](int value) {
            return [value](CWindowWnd& w) {
                ClickIn(w, "media_select_" + std::to_string(value));
                ClickIn(w, "Okbtn");
            };
        };
        const Handed h = OpenEditor([&] { wnd->OpenKeySetWnd(14); }, choose(12));
        EXPECT_EQ(h.editor, "keyset");
        EXPECT_EQ(h.list, 1);
        EXPECT_EQ(h.path, Profile(hardware.c_str()));
        EXPECT_EQ(CJsonFile::Load(Profile(hardware.c_str()))["KeyValueList1"][1]["value"], 12);
        EXPECT_EQ(Register(12) & 0x1F, 12);
        EXPECT_EQ(Register(12) & 0xE0, before & 0xE0);

        // Another hardware game shown for editing: the file changes, the sensor does not.
        wnd->hardwareShownIndex = 1;
        OpenEditor([&] { wnd->OpenKeySetWnd(14); }, choose(20));
        EXPECT_EQ(CJsonFile::Load(Profile(hardware.c_str()))["KeyValueList1"][1]["value"], 20);
        EXPECT_EQ(Register(12) & 0x1F, 12);
        wnd->hardwareShownIndex = 0;

        // Key 13 sets register 11, and a value beyond the sensor's is held at its highest; register 17 (key
        // 15, which opens the key page) is left alone.
        const std::uint8_t r17before = Register(17);
        OpenEditor([&] { wnd->OpenKeySetWnd(13); }, choose(3));
        EXPECT_EQ(Register(11) & 0x1F, 3);
        OpenEditor([&] { wnd->OpenKeySetWnd(13); }, [](CWindowWnd& w) {
            auto* beyond = new COptionUI;
            beyond->SetName("media_select_40");
            static_cast<CContainerUI*>(dynamic_cast<WindowImplBase&>(w).GetPaintManager()->GetRoot())->Add(beyond);
            beyond->Selected(true, true);
            ClickIn(w, "Okbtn");
        });
        EXPECT_EQ(CJsonFile::Load(Profile(hardware.c_str()))["KeyValueIndex"], 40);
        EXPECT_EQ(Register(11) & 0x1F, 28);
        EXPECT_EQ(Register(17), r17before);
        const std::uint8_t r11 = Register(11), r12 = Register(12), r17 = Register(17);
        OpenEditor([&] { wnd->OpenKeySetWnd(21); }, choose(5));
        EXPECT_EQ(CJsonFile::Load(Profile(hardware.c_str()))["KeyIndex"], 21);
        EXPECT_EQ(Register(11), r11);
        EXPECT_EQ(Register(12), r12);
        EXPECT_EQ(Register(17), r17);
    });
}

// The logo opens the lighting page for the whole device; after OK the shown game's slot takes the record,
// and with no game mode a wired device is not written.
TEST_F(EditorsHostTest, TheLogoOpensTheLightingPageForTheWholeDevice) {
    Run({"keyboard-1205"}, {kRowKeyboard1205}, [&] {
        SelectRow(kRowKeyboard1205);
        CKorvaneUSBDevice* keyboard = Device(kRowKeyboard1205);
        auto pickGreen = [](CWindowWnd& w) {
            auto* palette = static_cast<CColorPaletteUI*>(FindIn(w, "area_light_Color_Pallet")->GetInterface(DUI_CTR_COLORPALETTE));
            palette->SetSelectColor(0xFF00FF00);
            dynamic_cast<WindowImplBase&>(w).GetPaintManager()->SendNotify(palette, DUI_MSGTYPE_COLORCHANGED);
            ClickIn(w, "Okbtn");
        };
        std::uint32_t writes = Writes("keyboard-1205");
        const Handed h = OpenEditor([&] { wnd->OpenDeviceSetForKey(7); }, pickGreen);
        EXPECT_EQ(h.editor, "devset");
        EXPECT_EQ(h.mask, 2);
        EXPECT_EQ(h.key, 0);
        EXPECT_EQ(h.flags, std::vector<std::uint8_t>(static_cast<std::size_t>(keyboard->GetLedCount()), 1));
        EXPECT_EQ(h.path, Profile(shown.c_str()));
        EXPECT_EQ(h.element, ElementOf(kRowKeyboard1205));
        EXPECT_EQ(h.filterMode, 0);
        EXPECT_EQ(h.pid, 0) << "the logo hands no VID and PID";
        EXPECT_GT(Writes("keyboard-1205"), writes);

        // No game mode: the wired keyboard is not written.
        wnd->GameModes().gameModeKnown = 0;
        ASSERT_FALSE(wnd->HasGameMode());
        writes = Writes("keyboard-1205");
        EXPECT_EQ(OpenEditor([&] { wnd->OpenDeviceSetForKey(0); }, pickGreen).editor, "devset");
        EXPECT_EQ(Writes("keyboard-1205"), writes);
        wnd->GameModes().gameModeKnown = 1;

        // A synchronised device opens nothing.
        keyboard->CommandChannel().lightSync = 1;
        EXPECT_EQ(OpenEditor([&] { wnd->OpenDeviceSetForKey(0); }, CloseEditor).editor, "");
        keyboard->CommandChannel().lightSync = 0;
    });
}

// The restore the lighting page asks for while the editor runs: the selected mouse takes its factory
// element, and its pointer speed and wheel lines reach the desktop.
TEST_F(EditorsHostTest, ARestoreFromInsideTheEditorReachesTheDeviceAndTheDesktop) {
    Run({"mouse-1275"}, {kRowMouse1275}, [&] {
        SelectRow(kRowMouse1275);
        const Json::ArrayIndex element = static_cast<Json::ArrayIndex>(ElementOf(kRowMouse1275));
        const std::string path = Profile(Device(kRowMouse1275)->IsFilterDriverMode() ? hardware.c_str() : shown.c_str());
        Json::Value doc = CJsonFile::Load(path);
        doc["Device"][element]["LightList"] = Json::Value(Json::arrayValue);
        doc["Device"][element]["LightList"][0]["red"] = 1;
        ASSERT_TRUE(CJsonFile::Save(path, doc));
        Device(kRowMouse1275)->LoadUserConfig();
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json")["Device"][element];
        ASSERT_TRUE(wnd->IsShownGameModeActive());
        QObject scope;
        const Handed h = OpenEditor([&] { wnd->OpenKeySetWnd(1); }, [&](CWindowWnd& w) {
            devsettest::AnswerMessageBox(&scope, "confirm_btn");
            ::SendMessage(wnd->GetHWND(), UWM_RESTORE_DEVICE_DEFAULT_MSG, 0, 0);
            CloseEditor(w);
        });
        EXPECT_EQ(h.editor, "devset");
        EXPECT_EQ(CJsonFile::Load(path)["Device"][element]["LightList"].toStyledString(), factory["LightList"].toStyledString());
        const desktop::InputState d = Desktop();
        EXPECT_NE(d.pointerSpeed, -1);
        EXPECT_NE(d.wheelLines, -2);
        EXPECT_NE(d.doubleClickMs, -1);
    });
}

// The DPI colour dialog of a stage of a filter-driver mouse: its swatch number is the sensor's palette
// index, the colour goes to the stage, and the dialog is placed beside the cursor on the screen.
TEST_F(EditorsHostTest, TheDpiColourDialogSetsTheStagesColourAndTheSensorsIndex) {
    Run({"mouse-1210"}, {kRowMouse1210}, [&] {
        SelectRow(kRowMouse1210);
        CKorvaneMouseDevice* mouse = Mouse(kRowMouse1210);
        ASSERT_TRUE(mouse->IsFilterDriverMode());
        // The mouse's start-up still sets up the sensor for a while after the row is shown: the register's
        // other half is read once it has stopped changing.
        std::uint8_t level = Register(1 + 2);
        for (int i = 0; i < 20; ++i) {
            Pump(300);
            const std::uint8_t now = Register(1 + 2);
            if (now == level && wnd->DeviceQueuesIdle()) break;
            level = now;
        }
        QRect at;
        QObject scope;
        QTimer::singleShot(50, &scope, [&] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("DpiColorSetWnd");
            ASSERT_NE(pm, nullptr) << "no colour dialog";
            RECT r{};
            ::GetWindowRect(pm->GetPaintWindow(), &r);
            at = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
            auto* option = static_cast<COptionUI*>(pm->FindControl("DPI_color_check_5")->GetInterface(DUI_CTR_OPTION));
            option->Selected(true, true);
            ASSERT_NE(pm->FindControl("confirm_btn"), nullptr);
            pm->FindControl("confirm_btn")->Activate();
        });
        wnd->OpenDpiColorDialog(1);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));  // the sensor is written on the mouse's worker
        const light::Rgb c = LightPalette16[5];
        const std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
        ASSERT_GE(stages.size(), 2u);
        EXPECT_EQ(stages[1].red, c.r);
        EXPECT_EQ(stages[1].green, c.g);
        EXPECT_EQ(stages[1].blue, c.b);
        EXPECT_EQ(Register(1 + 2) >> 4, 5);
        EXPECT_EQ(Register(1 + 2) & 0x0F, level & 0x0F);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(screen.contains(at)) << "the dialog stays on the screen";
    });
}

// The library reports the first click of a double click as a click: a single click switches its stage
// once the double-click time has passed, a double click opens the stage's colour dialog and switches nothing.
TEST_F(EditorsHostTest, TheStageButtonsSwitchOnASingleClickAndOpenTheColourDialogOnADoubleClick) {
    Run({"mouse-1253"}, {kRowMouse1253}, [&] {
        SelectRow(kRowMouse1253);
        CKorvaneMouseDevice* mouse = Mouse(kRowMouse1253);
        ASSERT_FALSE(mouse->IsFilterDriverMode());
        std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
        ASSERT_GE(stages.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) stages[k].enabled = k < 3;
        mouse->SetDpiStages(stages);
        auto on = [&] {
            std::vector<int> enabled;
            for (const DpiStageRecord& r : mouse->GetDpiStages()) enabled.push_back(r.enabled);
            enabled.resize(5);
            return enabled;
        };
        auto notify = [&](const char* type, int n) {
            TNotifyUI msg;
            msg.sType = type;
            msg.pSender = Pm()->FindSubControlByName(mouse, ("dpi_btn_" + std::to_string(n)).c_str());
            ASSERT_NE(msg.pSender, nullptr) << n;
            if (msg.sType == DUI_MSGTYPE_CLICK) wnd->OnClickNotify(msg);
            else wnd->OnDbClickNotify(msg);
        };
        // The mouse's own double-click setting reached the desktop; a short one keeps the test short.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(250);
        const int wait = static_cast<int>(::GetDoubleClickTime()) + 300;
        const std::uint32_t writes = Writes("mouse-1253");
        notify(DUI_MSGTYPE_CLICK, 4);
        EXPECT_EQ(on(), (std::vector<int>{1, 1, 1, 0, 0})) << "nothing before the double-click time";
        Pump(wait);
        EXPECT_EQ(on(), (std::vector<int>{1, 1, 1, 1, 1})) << "the stages between 3 and it come on too";
        EXPECT_GT(Writes("mouse-1253"), writes) << "the shown game's settings reach the mouse";
        const Json::Value stored = Element(shown.c_str(), kRowMouse1253);
        notify(DUI_MSGTYPE_CLICK, 3);
        Pump(wait);
        EXPECT_EQ(on(), (std::vector<int>{1, 1, 1, 0, 0})) << "every stage above it goes off";
        EXPECT_NE(Element(shown.c_str(), kRowMouse1253), stored) << "saved to the profile";

        bool opened = false;
        QObject scope;
        QTimer::singleShot(50, &scope, [&] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("DpiColorSetWnd");
            opened = pm != nullptr;
            if (pm) pm->FindControl("cancel_btn")->Activate();
        });
        notify(DUI_MSGTYPE_CLICK, 3);
        notify(DUI_MSGTYPE_DBCLICK, 3);
        Pump(wait);
        EXPECT_TRUE(opened) << "the double click opens the colour dialog";
        EXPECT_EQ(on(), (std::vector<int>{1, 1, 1, 0, 0})) << "and switches nothing";
    });
}

// Quick stage clicks on a slow mouse: each returns at once, the profile file is saved as the mouse's
// worker starts each write, and both the file and the mouse end with the last click's stages.
TEST_F(EditorsHostTest, QuickStageClicksOnASlowMouseLeaveTheFileAndTheMouseWithTheLastClick) {
    Run({"mouse-1253"}, {kRowMouse1253}, [&] {
        SelectRow(kRowMouse1253);
        CKorvaneMouseDevice* mouse = Mouse(kRowMouse1253);
        ASSERT_FALSE(mouse->IsFilterDriverMode());
        std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
        ASSERT_GE(stages.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) stages[k].enabled = k < 3;
        mouse->SetDpiStages(stages);
        ASSERT_TRUE(mouse->Profile().Save());
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        constexpr int kDelayMs = 100;  // per report, each way: a write is several of them
        local.Devices().SetDelay(ids["mouse-1253"][0], kDelayMs);
        auto fileStages = [&] {
            std::vector<int> on;
            const Json::Value element = Element(shown.c_str(), kRowMouse1253);
            for (const Json::Value& r : element["DPIStages"]["StageDPIs"]) on.push_back(r["StageActive"].asInt());
            on.resize(5);
            return on;
        };
        const std::vector<int> before = fileStages();
        ASSERT_EQ(before, (std::vector<int>{1, 1, 1, 0, 0}));
        apptest::DeviceCallWatch::Get().Watch();
        wnd->WriteSelectedDeviceSettings(mouse);  // on the wire while the clicks come
        // 4 switches 3 and 4 on; 3 then switches 3 and 4 off; 3 again switches 3 alone on.
        for (int n : {4, 3, 3}) wnd->SelectDpiStage(n);
        const std::vector<std::string> calls = apptest::DeviceCallWatch::Get().Calls();
        apptest::DeviceCallWatch::Get().Stop();
        EXPECT_TRUE(calls.empty()) << "the window waited for the mouse: " << ::testing::PrintToString(calls);
        EXPECT_EQ(fileStages(), before) << "the file is written on the worker, behind the write on the wire";
        const std::size_t block = mouse->IsOnboardProfileMode() ? 128u * static_cast<std::size_t>(wnd->GetShownGameModeIndex()) : 0;
        auto deviceStages = [&] {
            std::vector<int> on;
            for (std::size_t k = 0; k < 5; ++k) {
                const std::vector<std::uint8_t> b = Settings("mouse-1253", block + 14 + 9 * k, 1);
                on.push_back(b.empty() ? -1 : b[0]);
            }
            return on;
        };
        const std::vector<int> last{1, 1, 1, 1, 0};
        // A write the next click replaced can leave the mouse, stage by stage, in the last click's stages for a
        // moment before the last write has begun: the last write is through once the queues are idle.
        EXPECT_TRUE(PumpUntil([&] { return deviceStages() == last && wnd->DeviceQueuesIdle(); }, 30000))
            << ::testing::PrintToString(deviceStages());
        local.Devices().SetDelay(ids["mouse-1253"][0], 0);
        EXPECT_EQ(fileStages(), last) << "the file follows the last click";
        Pump(500);
        EXPECT_EQ(fileStages(), last);
        const std::vector<int> device = deviceStages();
        EXPECT_EQ(device, last) << "the mouse keeps the last click's stages";
        EXPECT_EQ(CJsonFile::ReadText(Profile(shown.c_str())), CJsonFile::StyledText(CJsonFile::Load(Profile(shown.c_str()))))
            << "saves in a row write the text the whole file styles to";
    });
}

// A stage click whose save fails (the file is no profile any more) still reaches the mouse, keeps the
// file, and reports the failed save once the write has ended.
TEST_F(EditorsHostTest, AStageClickWhoseSaveFailsStillReachesTheMouseAndReportsTheSave) {
    Run({"mouse-1253"}, {kRowMouse1253}, [&] {
        SelectRow(kRowMouse1253);
        CKorvaneMouseDevice* mouse = Mouse(kRowMouse1253);
        ASSERT_FALSE(mouse->IsFilterDriverMode());
        std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
        ASSERT_GE(stages.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) stages[k].enabled = k < 3;
        mouse->SetDpiStages(stages);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        const std::string path = mouse->Profile().GetProfilePath();
        ASSERT_FALSE(path.empty());
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "[1, 2]";
        }
        std::vector<std::string> warnings;
        pyr::SetLogLevel(pyr::LogLevel::Warning);
        pyr::SetLogSinkForTesting([&](pyr::LogLevel level, const std::string& line) {
            if (level == pyr::LogLevel::Warning) warnings.push_back(line);
        });
        const std::size_t block = mouse->IsOnboardProfileMode() ? 128u * static_cast<std::size_t>(wnd->GetShownGameModeIndex()) : 0;
        const std::uint32_t writes = Writes("mouse-1253");
        wnd->SelectDpiStage(4);
        const bool ended = PumpUntil([&] { return Writes("mouse-1253") > writes && wnd->DeviceQueuesIdle(); }, 10000);
        Pump(100);
        pyr::SetLogSinkForTesting(nullptr);
        pyr::ResetLogLevelForTesting();
        EXPECT_TRUE(ended) << "the write is not held back by the failed save";
        EXPECT_EQ(Settings("mouse-1253", block + 14 + 9 * 4, 1), std::vector<std::uint8_t>{1}) << "stage 4 reaches the mouse";
        EXPECT_EQ(CJsonFile::ReadText(path), "[1, 2]") << "a file that is no profile is kept";
        const auto saveLine = std::count_if(warnings.begin(), warnings.end(), [&](const std::string& line) {
            return line.find("DPI stage") != std::string::npos && line.find(path) != std::string::npos;
        });
        EXPECT_EQ(saveLine, 1) << ::testing::PrintToString(warnings);
    });
}

// On a filter-driver mouse the sensor's floor keeps the stages up to it, and a switched stage sets the
// stage-count bits of register 8 to the enabled stages above the first three, never outside 0 to 2.
TEST_F(EditorsHostTest, AFilterMousesStagesFollowTheSensorsFloorAndItsStageCountStaysInRange) {
    Run({"mouse-1210"}, {kRowMouse1210}, [&] {
        SelectRow(kRowMouse1210);
        CKorvaneMouseDevice* mouse = Mouse(kRowMouse1210);
        ASSERT_TRUE(mouse->IsFilterDriverMode());
        std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
        ASSERT_GE(stages.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) stages[k].enabled = k < 3;
        mouse->SetDpiStages(stages);
        auto enabled = [&](int k) { return mouse->GetDpiStages().at(static_cast<std::size_t>(k)).enabled; };
        // The row's stage reads would take the floor set below for a stage the mouse chose, and reload the page.
        wnd->GetPaintManager()->KillTimer(mouse->GetOwnerOption(), CDeviceOptionUI::kTimerFilterRead);
        mouse->Queue().EndRepeat();
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        auto& sensor = local.Drivers().Sensor();
        // The floor is read on the mouse's worker and the switch goes on when it is back.
        auto select = [&](int n) {
            wnd->SelectDpiStage(n);
            ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        };
        sensor.SetStatusRegister(2);  // floor 2
        select(2);
        EXPECT_EQ(enabled(2), 1) << "at the floor nothing switches";
        select(4);
        EXPECT_EQ(enabled(3), 1);
        EXPECT_EQ(enabled(4), 1);
        EXPECT_EQ(Register(8) >> 6, 2);
        select(3);
        EXPECT_EQ(enabled(4), 0);
        EXPECT_EQ(Register(8) >> 6, 0);
        sensor.SetStatusRegister(0);
        sensor.SetRegister(8, static_cast<std::uint8_t>((sensor.Register(8) & 0x3F) | 0x40));
        select(1);  // off: 1 + 0 - 3 would be negative
        EXPECT_EQ(enabled(1), 0);
        EXPECT_EQ(Register(8) >> 6, 0);
        select(5);
        select(6);
        EXPECT_EQ(mouse->GetDpiStages().size(), stages.size()) << "no stage past the fifth";
    });
}

}  // namespace
