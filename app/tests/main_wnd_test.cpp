#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "app/language.h"
#include "app/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/test_support.h"
#include "platform/win/settings.h"

namespace {

// Runs the event loop until done() holds or ms have passed.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        RegisterShowMessage();
        RegisterOutsideMessages();
    }
    void TearDown() override {
        if (wnd && wnd->GetHWND()) {
            ::DestroyWindow(wnd->GetHWND());
            // Its end posts the quit that the program's loop takes; left pending it would end the
            // next test's loops at once.
            RunMessageLoop();
        }
        delete wnd;
        wnd = nullptr;
        CResourceManager::GetInstance()->Release();
    }
    // Creates the window as the start-up routine does and waits for its bootstrap.
    void Start(bool hidden = false) {
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 800, 572),
                  nullptr);
        if (hidden) wnd->startHidden = 1;
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped(); }));
    }
    bool Visible() { return IsWindowVisible(wnd->GetHWND()); }
    CControlUI* Find(const char* name) { return wnd->GetPaintManager()->FindControl(name); }

    apptest::TempHome home;
    CMainWnd* wnd = nullptr;
};

TEST_F(MainWndTest, BootstrapAppliesTheLanguageStartsTheMonitorAndShowsTheWindowAfterTheFirstScan) {
    Start();
    EXPECT_EQ(mainWindowHandle, wnd->GetHWND());
    EXPECT_EQ(wnd->GetLanguageIndex(), 1);  // nothing stored yet
    EXPECT_STREQ(CResourceManager::GetInstance()->GetLanguage(), "en");
    std::string stored;
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "1033");
    EXPECT_EQ(wnd->InterfaceList().size(), 51u);
    EXPECT_EQ(wnd->InterfaceList()[9], kHidInterfaceTable[9]);
    for (int slot = 0; slot < (int)kWorkerSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_NE(wnd->WorkerSlot(slot).StopEvent(), nullptr);
        EXPECT_EQ(wnd->WorkerSlot(slot).HasThread(), slot == 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    EXPECT_TRUE(wnd->firstScanDone);
    EXPECT_TRUE(Find("No_device_Link")->IsVisible());
    EXPECT_EQ(Find("no_device_title")->GetText(), "No device connected");
    EXPECT_TRUE(wnd->TrayIcon().Enabled());
}

TEST_F(MainWndTest, HostControlsMissingFromTheSkinKeepTheirRecordsWithNullPointers) {
    Start();
    EXPECT_EQ(wnd->HostMouseLightCount(), 26u);
    EXPECT_EQ(wnd->HostMouseLed(7), nullptr);
    EXPECT_EQ(wnd->HostMousePadLightCount(), 15u);
    EXPECT_EQ(wnd->HostHubLightCount(), 12u);
    EXPECT_EQ(wnd->HostHeadsetLightCount(), 1u);
    EXPECT_EQ(wnd->HostKeyboardLightCount(), 0u);  // only key controls that exist get one
    const char* names[9] = {"closebtn", "maxbtn", "restorebtn", "minbtn", "skinbtn",
                            "gamemodebtn", "cloudbtn", "smarteyesbtn", "setbtn"};
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(wnd->CaptionButton(i), nullptr) << names[i];
        EXPECT_EQ(wnd->CaptionButton(i)->GetName(), names[i]);
    }
}

TEST_F(MainWndTest, ShowRequestsAfterAHiddenStart) {
    struct Case {
        const char* name;
        bool hidden;
        bool scanned;
        bool fromOutside;
        bool visibleAfter;
        bool hiddenFlagAfter;
    };
    const Case cases[] = {
        {"plain start", false, true, false, true, false},
        {"hidden, before the first scan", true, false, false, false, true},
        {"hidden, first request after the scan", true, true, false, false, false},
        {"hidden, a second start asks", true, true, true, true, false},
        {"hidden, a second start asks before the scan", true, false, true, true, false},
    };
    Start(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->firstScanDone.load() != 0; }));
    PumpUntil([] { return false; }, 50);
    ASSERT_FALSE(Visible());  // the monitor does not show a hidden start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(wnd->GetHWND(), SW_HIDE);
        wnd->startHidden = c.hidden ? 1 : 0;
        wnd->firstScanDone = c.scanned ? 1 : 0;
        wnd->ShowMainWindow(c.fromOutside);
        EXPECT_EQ(Visible(), c.visibleAfter);
        EXPECT_EQ(wnd->startHidden != 0, c.hiddenFlagAfter);
    }
    // Through the message as another instance sends it (lParam 1) and as the monitor does (lParam 0).
    ShowWindow(wnd->GetHWND(), SW_HIDE);
    wnd->startHidden = 1;
    wnd->firstScanDone = 1;
    ::SendMessage(wnd->GetHWND(), showMessage, 0, 0);
    EXPECT_FALSE(Visible());
    ::SendMessage(wnd->GetHWND(), showMessage, 0, 0);
    EXPECT_TRUE(Visible());
}

TEST_F(MainWndTest, CloseButtonHidesAndTrayClicksToggle) {
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = Find("closebtn");
    wnd->Notify(click);
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(IsWindow(wnd->GetHWND()));
    wnd->TrayIcon().OnButtonUp(false);
    PumpUntil([&] { return Visible(); }, 2000);
    EXPECT_TRUE(Visible());
    wnd->TrayIcon().OnButtonUp(false);
    PumpUntil([&] { return !Visible(); }, 2000);
    EXPECT_FALSE(Visible());
}

TEST_F(MainWndTest, TrayMenuExitDestroysTheWindowAndStopsTheWorkers) {
    Start();
    HWND hwnd = wnd->GetHWND();
    HANDLE monitor = wnd->WorkerSlot(0).ThreadHandle();
    ASSERT_NE(monitor, nullptr);
    wnd->TrayIcon().OnButtonUp(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->TrayMenu() && wnd->TrayMenu()->IsOpen(); }));
    CMenuElementUI* lan = wnd->TrayMenu()->FindMenuElement("lan");
    CMenuElementUI* exitItem = wnd->TrayMenu()->FindMenuElement("exit");
    ASSERT_NE(lan, nullptr);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(exitItem->GetText(), "Exit");
    if (const char* keep = getenv("PYR_SNAPSHOT_DIR"))
        wnd->TrayMenu()->GetMenuPaintManager()->SaveSnapshot((std::string(keep) + "/tray_menu.png").c_str());
    // "lan" does nothing in the main window.
    wnd->TrayMenu()->OnElementClick(lan);
    PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(IsWindow(hwnd));
    wnd->TrayIcon().OnButtonUp(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->TrayMenu() && wnd->TrayMenu()->IsOpen(); }));
    wnd->TrayMenu()->OnElementClick(wnd->TrayMenu()->FindMenuElement("exit"));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_FALSE(wnd->WorkerSlot(0).HasThread());
    EXPECT_FALSE(wnd->TrayIcon().Enabled());
    // The quit message ends the loop the program runs.
    EXPECT_EQ(RunMessageLoop(), 0);
}

TEST_F(MainWndTest, LanguageSwitchRedrawsTheTextsAndRefusesUnlistedIndexes) {
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    CPaintManagerUI* pm = wnd->GetPaintManager();
    QImage english = pm->Snapshot();
    EXPECT_EQ(Find("no_device_title")->GetText(), "No device connected");

    ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, 0, 0);
    EXPECT_EQ(wnd->GetLanguageIndex(), 0);
    EXPECT_EQ(Find("no_device_title")->GetText(), "未检测到设备");
    EXPECT_EQ(pm->GetDefaultFontInfo()->sFontName, LanguageFontFace(0));
    QImage chinese = pm->Snapshot();
    EXPECT_NE(english, chinese);
    std::string stored;
    ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored);
    EXPECT_EQ(stored, "2052");

    for (int bad : {-1, 3, 15, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(wnd->ApplyLanguage(bad));
        EXPECT_EQ(wnd->GetLanguageIndex(), 0);
        EXPECT_EQ(Find("no_device_title")->GetText(), "未检测到设备");
    }
    // The language in use again: nothing is reloaded or stored.
    DeleteSettingValue(kLanguageKeyPath, kLanguageValueName);
    EXPECT_TRUE(wnd->ApplyLanguage(0));
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(wnd->ApplyLanguage(2));
    EXPECT_EQ(Find("no_device_title")->GetText(), "未偵測到裝置");
    EXPECT_EQ(CResourceManager::GetInstance()->GetText("titletext"), "mouse");
    EXPECT_TRUE(wnd->ApplyLanguage(1));
    EXPECT_EQ(CResourceManager::GetInstance()->GetText("titletext"), "Duilib Demo v1.1");
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    if (keep) pm->SaveSnapshot((std::string(keep) + "/main_window.png").c_str());
}

TEST_F(MainWndTest, BuilderCallbackBuildsSubLayoutsByNameWithoutRegardToCase) {
    // A skin folder of the test's own holding one of the sub-layout files.
    std::string skin = home.Path() + "/skin/";
    mkdir(skin.c_str(), 0700);
    home.WriteFile(skin + "hubdevice.xml", R"(<VerticalLayout name="hub_page"><Label name="hub_title"/></VerticalLayout>)");
    CPaintManagerUI::SetResourcePath(skin.c_str());
    CMainWnd window;
    for (const char* name : {"brenx_hub_UI", "BRENX_HUB_UI", "Brenx_Hub_Ui"}) {
        SCOPED_TRACE(name);
        CControlUI* built = window.CreateControl(name);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->GetName(), "hub_page");
        built->Delete();
    }
    // A sub-layout whose file is missing and an unknown element give nothing.
    for (const char* name : {"brenx_kb_UI", "NoSuchElement", ""}) EXPECT_EQ(window.CreateControl(name), nullptr) << name;
    EXPECT_EQ(window.CreateControl(nullptr), nullptr);
}

TEST_F(MainWndTest, StoredLanguageIsAppliedAtTheNextStart) {
    ASSERT_TRUE(StoreLanguageId(1028));
    Start();
    EXPECT_EQ(wnd->GetLanguageIndex(), 2);
    EXPECT_STREQ(CResourceManager::GetInstance()->GetLanguage(), "tw");
}

}  // namespace
