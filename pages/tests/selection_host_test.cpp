// Rubber bands released over the host devices' pictures, on a device host with the default devices: which
// bands open the lighting page, with which key flags, and what reaches the keyboard after the page's OK.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "devices/picture_controls.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;

// What the lighting page was handed; opened false when no editor came up.
struct Handed {
    bool opened = false;
    std::uint16_t mask = 0;
    std::uint16_t key = 0;
    int element = -1;
    std::vector<std::uint8_t> flags;
};

class SelectionHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        keyboard = PlugDefaultsFinding(local.Devices(), "host-keyboard");
        ASSERT_NE(keyboard, 0);
        ASSERT_TRUE(CreateMainWindow());
    }
    void TearDown() override { EndHost(); }
    // Runs body inside the program's loop, as the program runs its modal windows, once the keyboard is up.
    void Run(const std::function<void()>& body) {
        InProgramLoop([&] {
            ASSERT_TRUE(AwaitStart([&] { return wnd->KeyboardChannel().IsOpen(); }));
            ASSERT_TRUE(wnd->HasGameMode());
            ASSERT_GE(wnd->GetShownGameModeIndex(), 0);
            body();
        });
    }

    // The picture, on its page shown as the user sees it when the band is drawn.
    CContainerUI* Picture(const char* name) {
        CControlUI* c = wnd->GetPaintManager()->FindControl(name);
        for (CControlUI* child = c; child && child->GetParent(); child = child->GetParent())
            if (auto* tabs = static_cast<CTabLayoutUI*>(child->GetParent()->GetInterface(DUI_CTR_TABLAYOUT)))
                tabs->SelectItem(tabs->GetItemIndex(child));
        EXPECT_TRUE(c && c->IsVisible()) << name;
        return c ? static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    }
    // Sets every key button's band flag of the picture by caught(name).
    static void Band(CContainerUI* picture, const std::function<bool(const std::string&)>& caught) {
        for (int i = 0; i < picture->GetCount(); ++i)
            if (auto* b = static_cast<CDeviceKeyButtonUI*>(picture->GetItemAt(i)->GetInterface("DeviceKeyButton")))
                b->SetBandSelected(caught(b->GetName().str()) ? 1 : 0);
    }
    // Releases the band over the picture; inside ends the lighting page once it is up.
    Handed Release(CContainerUI* picture, const std::function<void(CBrenxDeviceSetWnd&)>& inside) {
        Handed h;
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            HWND hwnd = wnd->OpenEditorHandle();
            auto* w = hwnd ? dynamic_cast<CBrenxDeviceSetWnd*>(CWindowWnd::FromHandle(hwnd)) : nullptr;
            if (!w || w->GetPaintManager()->IsFirstLayoutPending()) return;
            poll->stop();
            h.opened = true;
            h.mask = w->GetPageMask();
            h.key = w->GetKeyIndex();
            h.element = w->GetDeviceIndex();
            h.flags.assign(w->GetKeyFlags().begin(), w->GetKeyFlags().begin() + w->GetKeyFlagCount());
            inside(*w);
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (HWND hwnd = wnd->OpenEditorHandle()) CWindowWnd::FromHandle(hwnd)->Close(99);
        });
        TNotifyUI msg;
        msg.sType = DUI_MSGTYPE_CLICK_SELECT_END;
        msg.pSender = picture;
        wnd->Notify(msg);
        // The follow-ups' device writes run on the devices' queues.
        EXPECT_TRUE(apptest::PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        return h;
    }
    static void Close(CBrenxDeviceSetWnd& w) { devsettest::Click(w, "closebtn"); }
    static void Confirm(CBrenxDeviceSetWnd& w) { devsettest::Click(w, "Okbtn"); }
    std::uint32_t KeyboardWrites() { return local.Devices().Snapshot(keyboard)->commandCounts[0x06]; }

    emu::DriverHost local;
    int keyboard = 0;
};

bool All(const std::string&) { return true; }
bool None(const std::string&) { return false; }

std::vector<std::uint8_t> Ones(int n) { return std::vector<std::uint8_t>(static_cast<std::size_t>(n), 1); }
std::vector<std::uint8_t> Only(int n, int at) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n), 0);
    v[static_cast<std::size_t>(at)] = 1;
    return v;
}

TEST_F(SelectionHostTest, ABandOpensTheLightingPageOnlyForWhatItsDeviceEdits) {
    Run([&] {
        // The first key the keyboard's picture shows; the hidden ones count as caught.
        std::string shownKey;
        CContainerUI* keys = Picture("brenxkb_key");
        ASSERT_NE(keys, nullptr);
        for (int i = 0; i < keys->GetCount() && shownKey.empty(); ++i)
            if (keys->GetItemAt(i)->IsVisible()) shownKey = keys->GetItemAt(i)->GetName().str();
        ASSERT_FALSE(shownKey.empty());

        struct Case {
            const char* what;
            const char* picture;
            std::function<bool(const std::string&)> caught;
            std::function<void()> before;  // undone by after
            std::function<void()> after;
            bool opens;
            std::vector<std::uint8_t> flags;
            int element;
            int key;
        };
        auto nothing = [] {};
        CDeviceCommandChannel& kb = wnd->KeyboardChannel();
        CDeviceCommandChannel& mouse2 = wnd->SecondMouseChannel();
        const Case cases[] = {
            {"whole keyboard", "brenxkb_key", All, nothing, nothing, true, Ones(126), 0, 125},
            {"keyboard but one key", "brenxkb_key", [&](const std::string& n) { return n != shownKey; }, nothing, nothing,
             false, {}, 0, 0},
            {"keyboard, light-synced", "brenxkb_key", All, [&] { kb.lightSync = 1; }, [&] { kb.lightSync = 0; }, false, {}, 0, 0},
            {"keyboard, software light off", "brenxkb_key", All, [&] { wnd->SetHostLightControl(0); },
             [&] { wnd->SetHostLightControl(1); }, false, {}, 0, 0},
            {"whole mouse", "ms_seting_layout_1", All, nothing, nothing, true, Ones(26), 1, 7},
            {"mouse but LED 4", "ms_seting_layout_1", [](const std::string& n) { return n != "brenxms_dkey_4"; }, nothing,
             nothing, false, {}, 1, 0},
            {"mouse, its receiver light-synced", "ms_seting_layout_1", All, [&] { mouse2.lightSync = 1; },
             [&] { mouse2.lightSync = 0; }, false, {}, 1, 0},
            // The key index is the number of the picture's last button, not of a caught one.
            {"hub LED 3", "brenxhub_dkey", [](const std::string& n) { return n == "brenxhub_key_3"; }, nothing, nothing, true,
             Only(12, 3), 4, 11},
            {"hub, nothing caught", "brenxhub_dkey", None, nothing, nothing, false, {}, 4, 0},
            {"one pad zone", "brenxmousepad_dkey", [](const std::string& n) { return n == "Brenxmp_dkey_1_2"; }, nothing,
             nothing, true, Ones(15), 2, 7},
            {"headset", "brenxheadset_dkey", All, nothing, nothing, true, Ones(1), 3, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CContainerUI* picture = Picture(c.picture);
            ASSERT_NE(picture, nullptr);
            Band(picture, c.caught);
            c.before();
            const Handed h = Release(picture, Close);
            c.after();
            ASSERT_EQ(h.opened, c.opens);
            if (!c.opens) continue;
            EXPECT_EQ(h.mask, 2);
            EXPECT_EQ(h.element, c.element);
            EXPECT_EQ(h.flags, c.flags);
            EXPECT_EQ(h.key, c.key);
        }
    });
}

// A skin's stray button numbered past the keyboard's 126 keys is neither a flag nor the key index.
TEST_F(SelectionHostTest, AKeyNumberedPastTheKeyboardIsNoFlag) {
    Run([&] {
        CContainerUI* keys = Picture("brenxkb_key");
        ASSERT_NE(keys, nullptr);
        auto* stray = new CDeviceKeyButtonUI;
        stray->SetName("brenxkb_key_130");
        ASSERT_TRUE(keys->Add(stray));
        Band(keys, All);
        const Handed h = Release(keys, Close);
        EXPECT_TRUE(h.opened);
        EXPECT_EQ(h.flags, Ones(126));
        EXPECT_EQ(h.key, 125);
        keys->Remove(stray);
    });
}

// After OK the keyboard takes its record into the shown game's slot; a closed page writes nothing.
TEST_F(SelectionHostTest, TheKeyboardsRecordFollowsTheLightingPagesOk) {
    Run([&] {
        CContainerUI* keys = Picture("brenxkb_key");
        ASSERT_NE(keys, nullptr);
        // The window's own start-up traffic (the channels' open timers and their read-backs) has ended first.
        ASSERT_TRUE(AwaitStart());
        Band(keys, All);
        std::uint32_t writes = KeyboardWrites();
        EXPECT_TRUE(Release(keys, Close).opened);
        EXPECT_EQ(KeyboardWrites(), writes);
        EXPECT_TRUE(Release(keys, Confirm).opened);
        EXPECT_GT(KeyboardWrites(), writes);
    });
}

}  // namespace
