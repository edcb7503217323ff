// Clicks on the main window's own device pictures, on a device host with the default devices: each key or
// LED opens the device settings window with what its device calls for, and an editor confirmed by a timer
// brings its result to the profile, the records, the pages and the devices' slots. Then the caption
// buttons and the DPI buttons.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "devices/picture_controls.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/click_routes.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace {

using apptest::PumpUntil;
using devsettest::Click;
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

// What the device settings window was handed, read once it is up.
struct Handed {
    bool opened = false;
    std::uint16_t mask = 0;
    std::uint16_t key = 0;
    std::vector<std::uint8_t> flags;
    int element = -1;
};

class ClickHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = ProvisionDefaultData();
        for (int id : local.Devices().PlugDefaults()) {
            const std::string product = local.Devices().Describe(id)->product;
            if (product == "host-keyboard") keyboard = id;
            if (product == "host-mouse") mouse = id;
        }
        ASSERT_NE(keyboard, 0);
        ASSERT_NE(mouse, 0);
        ASSERT_TRUE(CreateMainWindow());
        InProgramLoop([&] {
            // The channels' open timers load the pages, and what the bar's builds and the opens wrote reaches
            // the devices.
            ASSERT_TRUE(AwaitStart([&] { return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen(); }));
            ASSERT_TRUE(wnd->HasGameMode());
            ASSERT_GE(wnd->GetShownGameModeIndex(), 0);
        });
        shown = wnd->GetShownGameModeIndex();
    }
    void TearDown() override { EndHost(); }

    void ClickOn(CControlUI* sender) {
        TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = sender;
        wnd->OnClickNotify(msg);
    }
    // Clicks the named control; once an editor is up, what it was handed is read and inside acts on it (a
    // timer of the editor's own loop, as the user would). No editor within the click: opened stays false.
    Handed ClickWithEditor(const std::string& name, const std::function<void(CBrenxDeviceSetWnd&)>& inside) {
        Handed h;
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* w = dynamic_cast<CBrenxDeviceSetWnd*>(CWindowWnd::FromHandle(wnd->OpenEditorHandle()));
            if (!w || w->GetPaintManager()->IsFirstLayoutPending()) return;
            poll->stop();
            h.opened = true;
            h.mask = w->GetPageMask();
            h.key = w->GetKeyIndex();
            h.flags.assign(w->GetKeyFlags().begin(), w->GetKeyFlags().begin() + w->GetKeyFlagCount());
            h.element = w->GetDeviceIndex();
            inside(*w);
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (CWindowWnd* w = CWindowWnd::FromHandle(wnd->OpenEditorHandle())) w->Close(99);
        });
        CControlUI* sender = Find(name);
        EXPECT_NE(sender, nullptr) << name;
        if (sender) ClickOn(sender);
        EXPECT_EQ(wnd->OpenEditorHandle(), nullptr);
        Settle();
        return h;
    }
    // The follow-ups' device writes run on the devices' queues: what a device holds is read once they ran.
    void Settle() { EXPECT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); })); }
    static void AssignFunction2(CBrenxDeviceSetWnd& w) {
        Click(w, "check_function_2");
        Click(w, "Okbtn");
    }
    static void CloseIt(CBrenxDeviceSetWnd& w) { Click(w, "closebtn"); }

    std::string ProfilePath() const { return folder + wnd->currentProfileName.str() + ".json"; }
    Json::Value Element(int element) { return CJsonFile::Load(ProfilePath())["Device"][static_cast<Json::ArrayIndex>(element)]; }
    std::uint32_t Writes(int id) { return local.Devices().Snapshot(id)->commandCounts[0x06]; }
    std::vector<std::uint8_t> Settings(int id, std::size_t at, std::size_t n) {
        const auto mem = local.Devices().Dump(id, "settings");
        if (!mem || mem->size() < at + n) return {};
        return std::vector<std::uint8_t>(mem->begin() + static_cast<long>(at), mem->begin() + static_cast<long>(at + n));
    }
    CDeviceKeyButtonUI* KeyboardKey(int key) {
        CControlUI* c = Find("brenxkb_key_" + std::to_string(key));
        return c ? static_cast<CDeviceKeyButtonUI*>(c->GetInterface("DeviceKeyButton")) : nullptr;
    }

    emu::DriverHost local;
    std::string folder;
    int keyboard = 0, mouse = 0, shown = -1;
};

std::vector<std::uint8_t> Ones(std::size_t n) { return std::vector<std::uint8_t>(n, 1); }

TEST_F(ClickHostTest, AKeyboardKeyOpensTheKeyPageAndItsConfirmReachesFileRecordMarksAndSlot) {
    InProgramLoop([&] {
        ASSERT_NE(KeyboardKey(5), nullptr);
        ASSERT_EQ(KeyboardKey(5)->IsDefaultAssigned(), 1);
        const std::uint32_t writes = Writes(keyboard);
        const Handed h = ClickWithEditor("brenxkb_key_5", AssignFunction2);
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(h.mask, 1);
        EXPECT_EQ(h.key, 5);
        EXPECT_EQ(h.flags, Ones(126));
        EXPECT_EQ(h.element, 0);
        EXPECT_EQ(Element(0)["KeyList"][5]["Assignment"].asUInt(), 0x100400u);
        const auto& table = HostSettings().keyboardKeyTables[0];
        EXPECT_EQ(std::vector<std::uint8_t>(table.begin() + 15, table.begin() + 18), (std::vector<std::uint8_t>{0x10, 0x04, 0x00}));
        EXPECT_EQ(KeyboardKey(5)->IsDefaultAssigned(), 0) << "the key's mark follows its new function";
        EXPECT_GT(Writes(keyboard), writes) << "the shown game's record goes to the keyboard";
        const auto record = KeyboardRecordForDevice(HostSettings().keyboard);
        EXPECT_EQ(Settings(keyboard, KeyboardWriteOffset(shown), kKeyboardWriteLength),
                  std::vector<std::uint8_t>(record.begin() + 1, record.begin() + 1 + kKeyboardWriteLength));
    });
}

TEST_F(ClickHostTest, AKeyboardEditorClosedUnchangedWritesNothingAndStillReloadsThePage) {
    InProgramLoop([&] {
        const std::uint32_t writes = Writes(keyboard);
        ASSERT_EQ(HostSettings().keyboard[KeyboardByte::kWinFlag], 0);
        const Handed h = ClickWithEditor("brenxkb_key_7", [&](CBrenxDeviceSetWnd& w) {
            // Meanwhile the profile changes underneath (a device's read-back saving into it).
            Json::Value doc = CJsonFile::Load(ProfilePath());
            doc["Device"][0]["SystemStages"]["WinFlag"] = 1;
            ASSERT_TRUE(CJsonFile::Save(ProfilePath(), doc));
            Click(w, "check_function_2");
            CloseIt(w);
        });
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(Writes(keyboard), writes);
        EXPECT_EQ(HostSettings().keyboard[KeyboardByte::kWinFlag], 1) << "the page is read from the file again";
        EXPECT_NE(Element(0)["KeyList"][7]["Assignment"].asUInt(), 0x100400u);
    });
}

TEST_F(ClickHostTest, HubAndMouseLedsOpenTheLightingPageWithTheirFlags) {
    InProgramLoop([&] {
        Handed h = ClickWithEditor("brenxhub_key_3", CloseIt);
        ASSERT_TRUE(h.opened);
        std::vector<std::uint8_t> hub(12, 0);
        hub[3] = 1;
        EXPECT_EQ(h.flags, hub);
        EXPECT_EQ(h.mask, 2);
        EXPECT_EQ(h.key, 3);
        EXPECT_EQ(h.element, 4);

        h = ClickWithEditor("brenxms_dkey_3", CloseIt);
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(h.flags, Ones(26));
        EXPECT_EQ(h.mask, 2);
        EXPECT_EQ(h.key, 3);
        EXPECT_EQ(h.element, 1);

        // While the mouse takes part in the light synchronisation, through either channel, nothing opens.
        for (CDeviceCommandChannel* channel : {&wnd->MouseChannel(), &wnd->SecondMouseChannel()}) {
            channel->lightSync = 1;
            EXPECT_FALSE(ClickWithEditor("brenxms_dkey_3", CloseIt).opened);
            channel->lightSync = 0;
        }
    });
}

TEST_F(ClickHostTest, AMouseKeyOpensTheKeyPageUnlessItHoldsTheOnlyLeftButton) {
    InProgramLoop([&] {
        // Key 0 holds the only left button: a message, and no editor.
        QObject scope;
        std::string text;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
        EXPECT_FALSE(ClickWithEditor("brenxms_key_0", CloseIt).opened);
        EXPECT_EQ(text, CResourceManager::GetInstance()->GetText("message_text_6").str());

        const std::uint32_t writes = Writes(mouse);
        const Handed h = ClickWithEditor("brenxms_key_3", AssignFunction2);
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(h.mask, 1);
        EXPECT_EQ(h.key, 3);
        EXPECT_EQ(h.flags, Ones(26));
        EXPECT_EQ(h.element, 1);
        EXPECT_EQ(Element(1)["KeyList"][3]["Assignment"].asUInt(), 0x100400u);
        EXPECT_GT(Writes(mouse), writes) << "the shown game's record goes to the mouse";
        EXPECT_EQ(HostSettings().mouseKeyTables[0][9], 0x10);
        EXPECT_EQ(HostSettings().mouseKeyTables[0][10], 0x04);
    });
}

// Rewritten profiles (a macro deleted renumbers every game's) reach every bar game's slot of the keyboard
// and of the mouse, even when the window itself was cancelled; nothing changed writes nothing.
TEST_F(ClickHostTest, AnEditorsRewrittenProfilesReachEveryBarGamesSlot) {
    InProgramLoop([&] {
        // The bar's second game shown and active, so that the shown game is not the only one written.
        GameModeState& g = wnd->GameModes();
        ASSERT_GE(g.barGameCount, 2);
        g.shownIndex = g.activeIndex = 1;
        wnd->currentProfileName = "Default_Game2";
        ASSERT_TRUE(CJsonFile::Load(ProfilePath()).isObject());
        int owned = 1;
        while (IsMouseDeviceOwnedByte(owned)) ++owned;
        const std::vector<std::uint8_t> staleKeyboard(kKeyboardWriteLength, 0xEE);
        std::vector<std::uint8_t> staleMouse;
        for (int game = 0; game < g.barGameCount; ++game) {
            const std::size_t at = static_cast<std::size_t>(game) * kMouseRecordStride + static_cast<std::size_t>(owned);
            staleMouse.push_back(static_cast<std::uint8_t>(Settings(mouse, at, 1).at(0) ^ 0x5A));
            ASSERT_TRUE(local.Devices().Poke(mouse, "settings", at, {staleMouse.back()}));
            ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", KeyboardWriteOffset(game), staleKeyboard));
        }

        const std::uint32_t mouseWrites = Writes(mouse), keyboardWrites = Writes(keyboard);
        wnd->FinishHostMouseKeyEdit({0, 0, 0}, ProfilePath());
        wnd->FinishHostKeyboardKeyEdit({0, 0, 0}, ProfilePath());
        Settle();
        EXPECT_EQ(Writes(mouse), mouseWrites);
        EXPECT_EQ(Writes(keyboard), keyboardWrites);

        wnd->FinishHostMouseKeyEdit({0, 1, 0}, ProfilePath());
        wnd->FinishHostKeyboardKeyEdit({0, 1, 0}, ProfilePath());
        Settle();
        for (int game = 0; game < g.barGameCount; ++game) {
            SCOPED_TRACE(testing::Message() << "game " << game);
            const std::size_t at = static_cast<std::size_t>(game) * kMouseRecordStride + static_cast<std::size_t>(owned);
            EXPECT_NE(Settings(mouse, at, 1), std::vector<std::uint8_t>{staleMouse[static_cast<std::size_t>(game)]});
            EXPECT_NE(Settings(keyboard, KeyboardWriteOffset(game), kKeyboardWriteLength), staleKeyboard);
        }
    });
}

TEST_F(ClickHostTest, TheCaptionButtonsActAndTheDpiButtonsTakeOnlyTheProgramsValues) {
    InProgramLoop([&] {
        HWND hwnd = wnd->GetHWND();
        ClickOn(wnd->CaptionButton(kCaptionMax));
        EXPECT_TRUE(::IsZoomed(hwnd));
        ClickOn(wnd->CaptionButton(kCaptionRestore));
        EXPECT_FALSE(::IsZoomed(hwnd));
        ClickOn(wnd->CaptionButton(kCaptionMin));
        EXPECT_TRUE(::IsIconic(hwnd));
        ClickOn(wnd->CaptionButton(kCaptionRestore));
        EXPECT_FALSE(::IsIconic(hwnd));

        // While a camera preview is open the settings window does not open.
        WebCamCapture().previewOpen = true;
        ClickOn(wnd->CaptionButton(kCaptionSettings));
        Pump(50);
        EXPECT_EQ(wnd->SettingsWindowHandle(), nullptr);
        WebCamCapture().previewOpen = false;

        auto* root = static_cast<CContainerUI*>(wnd->GetPaintManager()->GetRoot());
        auto button = [&](const char* name, const char* userData) {
            auto* b = new CButtonUI;
            b->SetName(name);
            b->SetUserData(userData);
            root->Add(b);
            return b;
        };
        const int windowDpi = wnd->WindowDpi();
        // "dpi_btn": the main window alone; the DPI later windows take stays.
        ClickOn(button("dpi_btn", "144"));
        EXPECT_EQ(wnd->GetPaintManager()->GetDPI(), 144);
        EXPECT_EQ(wnd->WindowDpi(), windowDpi);
        ClickOn(button("dpi_btn", "150"));
        EXPECT_EQ(wnd->GetPaintManager()->GetDPI(), 96);
        // "DPI_TEST_BUTTON_N": every window and the window's own.
        ClickOn(button("DPI_TEST_BUTTON_120", ""));
        EXPECT_EQ(wnd->WindowDpi(), 120);
        EXPECT_EQ(wnd->GetPaintManager()->GetDPI(), 120);
        ClickOn(button("DPI_TEST_BUTTON_100", ""));
        EXPECT_EQ(wnd->WindowDpi(), 96);
        EXPECT_EQ(wnd->GetPaintManager()->GetDPI(), 96);
        CPaintManagerUI::SetAllDPI(96);
    });
}

// The host mouse page's calibration button opens the calibration window on the shown game's profile; a
// calibration started there ends on the finished page, and the saved entry lands in "CorrectInfo" with the
// bytes the mouse left at its active slot.
TEST_F(ClickHostTest, ACalibrationStartedInTheWindowIsSavedWithTheBytesOfTheActiveSlot) {
    ASSERT_TRUE(local.Devices().SetCalibration(mouse, 80, 0x2A, 0x11));
    const std::string path = folder + wnd->currentProfileName.str() + ".json";
    bool finished = false;
    InProgramLoop([&] {
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd");
            if (!pm || pm->IsFirstLayoutPending()) return;
            poll->stop();
            auto* w = dynamic_cast<CBrenxMoueseCorrectWnd*>(CWindowWnd::FromHandle(pm->GetPaintWindow()));
            ASSERT_NE(w, nullptr);
            auto click = [&](const char* name) {
                TNotifyUI msg;
                msg.sType = DUI_MSGTYPE_CLICK;
                msg.pSender = pm->FindControl(name);
                ASSERT_NE(msg.pSender, nullptr) << name;
                w->OnClick(msg);
            };
            auto* status = static_cast<CTabLayoutUI*>(pm->FindControl("correct_status")->GetInterface(DUI_CTR_TABLAYOUT));
            click("add_correct_name");
            pm->FindControl("correct_name_edit")->SetText("Desk");
            pm->SendNotify(pm->FindControl("correct_name_edit"), DUI_MSGTYPE_TEXTCHANGED);
            click("start_correct_name_btn");
            EXPECT_EQ(status->GetCurSel(), 1);
            finished = PumpUntil([&] { return status->GetCurSel() == 2; }, 5000);
            click("save_correct_name_btn");
            click("closebtn");
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd"))
                CWindowWnd::FromHandle(pm->GetPaintWindow())->Close(99);
        });
        ClickOn(Find("brenx_mouse_correct_btn"));
    });
    EXPECT_TRUE(finished) << "the finished page";
    const Json::Value entries = CJsonFile::Load(path)["Device"][1]["CorrectInfo"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["CorrectName"].asString(), "Desk");
    EXPECT_EQ(entries[0]["CorrectMinSq"].asInt(), 0x2A);
    EXPECT_EQ(entries[0]["CorrectPixThresh"].asInt(), 0x11);
    EXPECT_TRUE(entries[0]["CorrectSelect"].asBool());
    const int active = wnd->GameModes().activeIndex;
    ASSERT_GE(active, 0);
    const auto settings = *local.Devices().Dump(mouse, "settings");
    EXPECT_EQ(settings[static_cast<std::size_t>(active) * 128 + 66], 0x2A);
    EXPECT_EQ(settings[static_cast<std::size_t>(active) * 128 + 67], 0x11);
}

// A calibration while another game is shown for editing: the mouse calibrates at the slot it runs (the
// active game's), so the window is given the bytes found there, not the stale ones of the shown game's slot.
TEST_F(ClickHostTest, ACalibrationWhileAnotherGameIsShownTakesTheBytesOfTheSlotTheMouseRuns) {
    ASSERT_TRUE(local.Devices().SetCalibration(mouse, 80, 0x2A, 0x11));
    // Game 1 active, game 0 shown: a report of the mouse while the editing view is up shows game 0 again,
    // so the shown game stays what it is whenever one comes.
    constexpr int other = 0;
    InProgramLoop([&] {
        wnd->OnGameModeSelect(Find("brenx_gm_button_1"));
        Settle();
        wnd->ShowGameModeForEdit("brenx_gm_button_0", other);
        Settle();
    });
    ASSERT_EQ(wnd->GameModes().activeIndex, 1);
    ASSERT_EQ(wnd->GetShownGameModeIndex(), other);
    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", static_cast<std::size_t>(other) * 128 + 66, {0x55, 0x66}));
    const std::string path = folder + wnd->currentProfileName.str() + ".json";
    bool finished = false;
    InProgramLoop([&] {
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd");
            if (!pm || pm->IsFirstLayoutPending()) return;
            poll->stop();
            auto* w = dynamic_cast<CBrenxMoueseCorrectWnd*>(CWindowWnd::FromHandle(pm->GetPaintWindow()));
            ASSERT_NE(w, nullptr);
            auto click = [&](const char* name) {
                TNotifyUI msg;
                msg.sType = DUI_MSGTYPE_CLICK;
                msg.pSender = pm->FindControl(name);
                ASSERT_NE(msg.pSender, nullptr) << name;
                w->OnClick(msg);
            };
            auto* status = static_cast<CTabLayoutUI*>(pm->FindControl("correct_status")->GetInterface(DUI_CTR_TABLAYOUT));
            click("add_correct_name");
            pm->FindControl("correct_name_edit")->SetText("Desk");
            pm->SendNotify(pm->FindControl("correct_name_edit"), DUI_MSGTYPE_TEXTCHANGED);
            click("start_correct_name_btn");
            finished = PumpUntil([&] { return status->GetCurSel() == 2; }, 5000);
            click("save_correct_name_btn");
            click("closebtn");
        });
        poll->start(5);
        QTimer::singleShot(10000, &scope, [&] {
            if (CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd"))
                CWindowWnd::FromHandle(pm->GetPaintWindow())->Close(99);
        });
        ClickOn(Find("brenx_mouse_correct_btn"));
    });
    EXPECT_TRUE(finished) << "the finished page";
    const Json::Value entries = CJsonFile::Load(path)["Device"][1]["CorrectInfo"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["CorrectMinSq"].asInt(), 0x2A);
    EXPECT_EQ(entries[0]["CorrectPixThresh"].asInt(), 0x11);
}

}  // namespace
