#include <gtest/gtest.h>

#include "devices/korvane_mouse_device.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/language.h"
#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/hook_messages.h"
#include "app/tests/window_support.h"
#include "app/tests/test_support.h"
#include "devices/korvane_mouse_pad_device.h"
#include "devices/list_controls.h"
#include "devices/picture_controls.h"
#include "platform/win/settings.h"

namespace {

// Runs the event loop until done() holds or ms have passed.
using apptest::PumpUntil;

class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin(false));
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
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight),
                  nullptr);
        if (hidden) wnd->startHidden = 1;
        // The window fits itself to the monitor once, shortly after; controls move then.
        ASSERT_TRUE(apptest::AwaitWindowStart(wnd));
        ASSERT_GT(wnd->FitCount(), 0);
    }
    bool Visible() { return IsWindowVisible(wnd->GetHWND()); }
    CControlUI* Find(const char* name) { return wnd->GetPaintManager()->FindControl(name); }

    apptest::TempHome home;
    CMainWnd* wnd = nullptr;
};

TEST_F(MainWndTest, TheWindowHoldsTheKeyboardHookAndRemovesItWhenItGoes) {
    Start();
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
    ASSERT_EQ(wnd->KeyboardHook().Install(kHookSingleKey, wnd->GetHWND(), true, false), 1);
    EXPECT_TRUE(CDeviceHook::IsKeyboardHookInstalled());
    ::DestroyWindow(wnd->GetHWND());
    RunMessageLoop();  // takes the quit its end posts, as TearDown does
    delete wnd;
    wnd = nullptr;
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
}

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
        // The device monitor, the update check, the three input listeners, the six light threads, the
        // foreground watcher and the camera poll.
        EXPECT_EQ(wnd->WorkerSlot(slot).HasThread(), slot == 0 || (slot >= 2 && slot <= 13));
    }
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    EXPECT_TRUE(wnd->firstScanDone);
    EXPECT_TRUE(Find("No_device_Link")->IsVisible());
    EXPECT_EQ(Find("no_device_title")->GetText(), "No device connected");
    EXPECT_TRUE(wnd->TrayIcon().Enabled());
}

// The host pages' pictures hold every LED control the output colours; each device has its records.
TEST_F(MainWndTest, HostControlsOfTheSkinAreBoundWithTheirRecords) {
    Start();
    EXPECT_EQ(wnd->HostMouseLightCount(), 26u);
    EXPECT_NE(wnd->HostMouseLed(7), nullptr);
    EXPECT_EQ(wnd->HostMousePadLightCount(), 15u);
    EXPECT_EQ(wnd->HostHubLightCount(), 12u);
    EXPECT_EQ(wnd->HostHeadsetLightCount(), 1u);
    EXPECT_EQ(wnd->HostKeyboardLightCount(), 126u);  // only key controls that exist get one
    // The keyboard's and hub's key buttons draw the light they are given, so an animating page shows it.
    for (const char* key : {"brenxkb_key_0", "brenxhub_key_0"}) {
        auto* button = dynamic_cast<CDeviceKeyButtonUI*>(Find(key));
        ASSERT_NE(button, nullptr) << key;
        button->SetLedPreview(0xFF0000, 255, 1);
        EXPECT_TRUE(button->RepaintPreview()) << key;
    }
    const char* names[9] = {"closebtn", "maxbtn", "restorebtn", "minbtn", "skinbtn",
                            "gamemodebtn", "cloudbtn", "smarteyesbtn", "setbtn"};
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(wnd->CaptionButton(i), nullptr) << names[i];
        EXPECT_EQ(wnd->CaptionButton(i)->GetName(), names[i]);
    }
}

TEST_F(MainWndTest, ShowRequestsAfterAHiddenStart) {
    // Whoever asks: after a hidden start the first request after the first scan keeps the window hidden.
    struct Case {
        const char* name;
        bool hidden;
        bool scanned;
        bool visibleAfter;
        bool hiddenFlagAfter;
    };
    const Case cases[] = {
        {"plain start", false, true, true, false},
        {"hidden, before the first scan", true, false, false, true},
        {"hidden, first request after the scan", true, true, false, false},
    };
    Start(true);
    PumpUntil([] { return false; }, 50);
    ASSERT_FALSE(Visible());  // the monitor does not show a hidden start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(wnd->GetHWND(), SW_HIDE);
        wnd->startHidden = c.hidden ? 1 : 0;
        wnd->firstScanDone = c.scanned ? 1 : 0;
        wnd->ShowMainWindow();
        EXPECT_EQ(Visible(), c.visibleAfter);
        EXPECT_EQ(wnd->startHidden != 0, c.hiddenFlagAfter);
    }
    // Through the message, as another instance sends it (lParam 1) and as the monitor does (lParam 0).
    for (LPARAM sender : {1, 0}) {
        SCOPED_TRACE(sender);
        ShowWindow(wnd->GetHWND(), SW_HIDE);
        wnd->startHidden = 1;
        wnd->firstScanDone = 1;
        ::SendMessage(wnd->GetHWND(), showMessage, 0, sender);
        EXPECT_FALSE(Visible());
        ::SendMessage(wnd->GetHWND(), showMessage, 0, sender);
        EXPECT_TRUE(Visible());
    }
}

// A device's arrival leaves the window the user works in in front: the window behind it stays behind, a
// hidden one is shown (the offscreen platform activates every window it shows, so only that it is shown
// is seen here); a second start's request brings it to the front.
TEST_F(MainWndTest, AnArrivalShowsTheWindowWithoutRaisingItOverAnother) {
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }));
    wnd->ShowMainWindow(true);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    ::SendMessage(wnd->GetHWND(), showMessage, 0, 1);
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() != &other; }, 2000));

    ShowWindow(wnd->GetHWND(), SW_HIDE);
    wnd->ShowMainWindow(true);
    EXPECT_TRUE(Visible());
}

TEST_F(MainWndTest, WithoutATrayTheCloseButtonMinimisesInsteadOfHiding) {
    CTrayIcon::SetSystemTrayForTesting(0);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = Find("closebtn");
    wnd->Notify(click);
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(IsIconic(wnd->GetHWND()));
    // The show request brings it back as before.
    ::SendMessage(wnd->GetHWND(), showMessage, 0, 1);
    PumpUntil([&] { return !IsIconic(wnd->GetHWND()); }, 2000);
    EXPECT_FALSE(IsIconic(wnd->GetHWND()));
    CTrayIcon::SetSystemTrayForTesting(-1);
}

TEST_F(MainWndTest, CloseButtonHidesAndTrayClicksToggle) {
    CTrayIcon::SetSystemTrayForTesting(1);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Visible(); }));
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = Find("closebtn");
    wnd->Notify(click);
    CTrayIcon::SetSystemTrayForTesting(-1);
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
    // "lan" opens its languages and ends nothing.
    wnd->TrayMenu()->OnElementClick(lan);
    PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_NE(wnd->TrayMenu()->GetSubMenu(), nullptr);
    wnd->TrayIcon().OnButtonUp(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->TrayMenu() && wnd->TrayMenu()->IsOpen(); }));
    wnd->TrayMenu()->OnElementClick(wnd->TrayMenu()->FindMenuElement("exit"));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_FALSE(wnd->WorkerSlot(0).HasThread());
    EXPECT_FALSE(wnd->TrayIcon().Enabled());
    // The quit message ends the loop the program runs.
    EXPECT_EQ(RunMessageLoop(), 0);
}

TEST_F(MainWndTest, TheTrayMenusLanguagesSwitchTheLanguage) {
    Start();
    ASSERT_EQ(wnd->GetLanguageIndex(), 1);
    wnd->TrayIcon().OnButtonUp(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->TrayMenu() && wnd->TrayMenu()->IsOpen(); }));
    CMenuElementUI* lan = wnd->TrayMenu()->FindMenuElement("lan");
    ASSERT_NE(lan, nullptr);
    // Every language of the list, each by its own name, the one in use checked.
    ASSERT_EQ(lan->GetSubItemCount(), 3);
    const char* names[] = {"简体中文", "English", "繁體中文"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CMenuElementUI* item = lan->GetSubItemAt(i);
        EXPECT_EQ(item->GetText(), names[i]);
        EXPECT_EQ(item->GetUserData(), std::to_string(i).c_str());
        EXPECT_EQ(item->GetChecked(), i == 1);
    }
    wnd->TrayMenu()->OnElementClick(lan);
    CMenuWnd* languages = wnd->TrayMenu()->GetSubMenu();
    ASSERT_NE(languages, nullptr);
    auto* chinese = static_cast<CMenuElementUI*>(languages->GetMenuUI()->GetItemAt(0));
    languages->OnElementClick(chinese);
    ASSERT_TRUE(PumpUntil([&] { return wnd->GetLanguageIndex() == 0; }));
    EXPECT_STREQ(CResourceManager::GetInstance()->GetLanguage(), "cn");
    std::string stored;
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "2052");
    EXPECT_TRUE(IsWindow(wnd->GetHWND()));
    // The next menu checks the new language.
    wnd->TrayIcon().OnButtonUp(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->TrayMenu() && wnd->TrayMenu()->IsOpen(); }));
    EXPECT_TRUE(wnd->TrayMenu()->FindMenuElement("lan")->GetSubItemAt(0)->GetChecked());
    EXPECT_FALSE(wnd->TrayMenu()->FindMenuElement("lan")->GetSubItemAt(1)->GetChecked());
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

TEST_F(MainWndTest, AStoredLanguageThatCannotBeReadIsKeptAtStart) {
    ASSERT_EQ(WriteSettingString(kLanguageKeyPath, kLanguageValueName, "not a number"), ERROR_SUCCESS);
    Start();
    EXPECT_EQ(wnd->GetLanguageIndex(), 1);
    EXPECT_STREQ(CResourceManager::GetInstance()->GetLanguage(), "en");
    std::string stored;
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "not a number");
    // The user's own choice is stored as always.
    EXPECT_TRUE(wnd->ApplyLanguage(2));
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "1028");
}

// Saves that were killed before their rename leave temporary files beside the settings file and in the
// user folder; a start removes them.
TEST_F(MainWndTest, AStartRemovesTheTemporaryFilesOfKilledSaves) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string suffix = "." + std::to_string(ended) + ".00c0ffee.tmp";
    ASSERT_EQ(WriteSettingString(kLanguageKeyPath, kLanguageValueName, "1033"), ERROR_SUCCESS);
    const std::string settings = SettingsFilePath() + suffix;
    const std::string user = std::string(CMainWnd::GetUserDataFolder()) + "Default_Game4.json" + suffix;
    std::filesystem::create_directories(std::filesystem::path(user).parent_path());
    for (const std::string& path : {settings, user}) std::ofstream(path) << "half a save";
    Start();
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_FALSE(std::filesystem::exists(user));
}

// The controls start-up registers, in its order, with the class text each gives.
struct Registered {
    const char* factoryName;
    const char* classText;
};
const Registered kRegistered[] = {
    {"CCircleProgressUI", "CircleProgress"},
    {"CChartViewUI", "ControlUI"},
    {"CWndUI", "Wnd"},
    {"CSelectPanelUI", "SelectPanel"},
    {"CDeviceKeyButtonUI", "DeviceKeyButton"},
    {"CDeviceOptionUI", "DeviceOption"},
    {"CMpDevicePowerUI", "MpDevicePower"},
    {"CComboEditContainerElementUI", "ComboEditContainerElement"},
    {"CHandImgButtonUI", "HandImgButton"},
    {"CHandImgSelectButtonUI", "HandImgSelectButton"},
    {"CRedioMacroButtonUI", "RedioMacroButton"},
    {"CKorvaneUSBDevice", "KorvaneUSBDevice"},
    {"CKorvaneMousePadDevice", "KorvaneUSBDevice"},
};

TEST_F(MainWndTest, TheControlsAreRegisteredAndBuiltByTheirElementNames) {
    RegisterControlFactories();
    CMainWnd window;
    for (const Registered& c : kRegistered) {
        SCOPED_TRACE(c.factoryName);
        CControlUI* made = CControlFactory::GetInstance()->CreateControl(c.factoryName);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetClass(), c.classText);
        made->Delete();
    }
    for (const char* element : {"circleprogress", "SelectPanel", "DEVICEKEYBUTTON", "HandImgButton",
                                "handimgselectbutton", "RedioMacroButton", "ComboEditContainerElement",
                                "KorvaneKeyboardDevice"}) {
        CControlUI* made = window.CreateControl(element);
        ASSERT_NE(made, nullptr) << element;
        EXPECT_TRUE(StrEqNoCase(made->GetClass(), element)) << element;
        made->Delete();
    }
    CControlUI* pad = window.CreateControl("KorvaneMousePadDevice");
    ASSERT_NE(pad, nullptr);
    EXPECT_NE(dynamic_cast<CKorvaneMousePadDevice*>(pad), nullptr);
    pad->Delete();
    // The mouse's element builds a mouse control, which reports the base's class text.
    CControlUI* mouse = window.CreateControl("KorvaneMouseDevice");
    ASSERT_NE(dynamic_cast<CKorvaneMouseDevice*>(mouse), nullptr);
    EXPECT_STREQ(mouse->GetClass(), "KorvaneUSBDevice");
    mouse->Delete();
}

// A skin that names every registered control, and the program's own elements, builds in full.
TEST_F(MainWndTest, ASkinNamingEveryRegisteredControlBuilds) {
    RegisterControlFactories();
    std::string xml = "<Window size=\"400,600\"><VerticalLayout name=\"root\">";
    for (const Registered& c : kRegistered)
        xml += std::string("<") + c.factoryName + " name=\"by_" + c.factoryName + "\" height=\"20\"/>";
    xml += "<List name=\"list\" height=\"60\"><CComboEditContainerElementUI name=\"row_a\" height=\"28\"/>"
           "<ComboEditContainerElement name=\"row_b\" height=\"28\"/></List>"
           "<HandImgButton name=\"hand\" height=\"20\"/><HandImgSelectButton name=\"chooser\" height=\"20\"/>"
           "<RedioMacroButton name=\"record\" height=\"20\"/><KorvaneMousePadDevice name=\"pad\" height=\"20\"/>"
           "</VerticalLayout></Window>";
    CMainWnd window;
    CPaintManagerUI pm;
    pm.Init(nullptr, "registered");
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml.c_str(), nullptr, &window, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
    pm.AttachDialog(root);
    for (const Registered& c : kRegistered) {
        CControlUI* made = pm.FindControl((std::string("by_") + c.factoryName).c_str());
        ASSERT_NE(made, nullptr) << c.factoryName;
        EXPECT_STREQ(made->GetClass(), c.classText);
    }
    for (const char* name : {"hand", "chooser", "record", "pad"}) EXPECT_NE(pm.FindControl(name), nullptr) << name;
    // The rows built their content from the skin's row file, each its own.
    auto* a = static_cast<CComboEditContainerElementUI*>(pm.FindControl("row_a"));
    auto* b = static_cast<CComboEditContainerElementUI*>(pm.FindControl("row_b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->GetDelayEdit(), nullptr);
    ASSERT_NE(b->GetText1(), nullptr);
    EXPECT_NE(a->GetText1(), b->GetText1());
    EXPECT_NE(a->GetDelayEdit(), b->GetDelayEdit());
}

TEST_F(MainWndTest, StoredLanguageIsAppliedAtTheNextStart) {
    ASSERT_TRUE(StoreLanguageId(1028));
    Start();
    EXPECT_EQ(wnd->GetLanguageIndex(), 2);
    EXPECT_STREQ(CResourceManager::GetInstance()->GetLanguage(), "tw");
}

}  // namespace
