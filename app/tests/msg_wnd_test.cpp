/*
 * Drives the message box through its real window: each test opens a box, finds its paint manager
 * by the name "MsgWnd", reads the controls and clicks one with the mouse. Modal boxes go through
 * RunModal, whose timer must be armed first because the call that shows the box returns only once
 * the box has ended. The tests share the resource manager singleton, so the fixture loads the skin
 * resources and English texts before each test and releases them afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "app/msg_wnd.h"
#include "app/tests/test_support.h"

namespace {

CPaintManagerUI* OpenBox() {
    return CPaintManagerUI::GetPaintManager("MsgWnd");
}

// Integer midpoint of the control's rectangle: left 10 and right 30 give x = 20.
QPoint CenterOf(CControlUI* c) {
    RECT r = c->GetPos();
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class MsgWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        CResourceManager::GetInstance()->SetLanguage("en");
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_en.xml"));
    }
    void TearDown() override { CResourceManager::GetInstance()->Release(); }

    // Shows a modal box and, once it is up, lets `act` look at it and press a control by name.
    UINT RunModal(int buttons, const char* press, const std::function<void(CPaintManagerUI*)>& look = {},
                  const char* text = "message_text_9", int dpi = 96) {
        // The press belongs to this call: a box that ends early must not leave it to fire in a later test.
        QObject call;
        // Runs inside the box's own event loop, while ShowMessageBox below is still waiting.
        // Render comes before the look and the click, since CenterOf takes the click point from
        // the control's current position.
        QTimer::singleShot(30, &call, [=] {
            CPaintManagerUI* pm = OpenBox();
            ASSERT_NE(pm, nullptr);
            pm->Render();
            if (look) look(pm);
            CControlUI* target = pm->FindControl(press);
            ASSERT_NE(target, nullptr) << press;
            QWidget* w = CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget();
            QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(target));
        });
        // The fifth argument makes the text an id to look up: "message_text_9" shows as a sentence
        // of the current language. The modeless box shows the same string unchanged.
        return ShowMessageBox(nullptr, nullptr, text, dpi, true, buttons);
    }
};

TEST_F(MsgWndTest, ResultIsOneOnlyForConfirm) {
    struct Case { int buttons; const char* press; UINT result; bool cancelShown; };
    const Case cases[] = {
        {0, "closebtn", 0, false},
        {0, "confirm_btn", 1, false},
        {1, "confirm_btn", 1, true},
        {1, "cancel_btn", 0, true},
        {1, "closebtn", 0, true},
        {5, "cancel_btn", 0, true},  // any other mode keeps the skin's buttons
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + c.press);
        // Starts as the opposite of the expected value, so the check below fails if the look
        // callback never runs.
        bool cancelShown = !c.cancelShown;
        UINT result = RunModal(c.buttons, c.press, [&](CPaintManagerUI* pm) {
            cancelShown = pm->FindControl("cancel_btn")->IsVisible();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cancelShown, c.cancelShown);
        EXPECT_EQ(OpenBox(), nullptr);  // the box is gone with its window
    }
}

// A dpi of 144 is kept, while 0 and 100 both give 96.
TEST_F(MsgWndTest, TextIdShowsTheCurrentLanguageAndTheDpiIsOneOfTheList) {
    CDuiString shown;
    int boxDpi = 0;
    RunModal(0, "confirm_btn", [&](CPaintManagerUI* pm) {
        shown = pm->FindControl("MessageText")->GetText();
        boxDpi = pm->GetDPI();
        if (const char* keep = getenv("PYR_SNAPSHOT_DIR")) pm->SaveSnapshot((std::string(keep) + "/msg_box.png").c_str());
    }, "message_text_9", 0);
    EXPECT_EQ(shown, "Writing to the device failed. Check the connection and try again.");
    EXPECT_EQ(boxDpi, 96);

    // The language is switched between two boxes, so the second one must look the same id up anew.
    CResourceManager::GetInstance()->SetLanguage("cn");
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_cn.xml"));
    RunModal(0, "confirm_btn", [&](CPaintManagerUI* pm) {
        shown = pm->FindControl("MessageText")->GetText();
        boxDpi = pm->GetDPI();
    }, "message_text_9", 144);
    EXPECT_EQ(shown, "写入设备失败，请检查连接后重试。");
    EXPECT_EQ(boxDpi, 144);

    RunModal(0, "confirm_btn", [&](CPaintManagerUI* pm) { boxDpi = pm->GetDPI(); }, "x", 100);
    EXPECT_EQ(boxDpi, 96);
}

TEST_F(MsgWndTest, ModelessBoxReturnsAtOnceWithPlainText) {
    ShowMessageBoxModeless(nullptr, "Firmware", "message_text_9", 96);
    CPaintManagerUI* pm = OpenBox();
    ASSERT_NE(pm, nullptr);
    // The handle is kept because the wait after the click polls it without touching the paint
    // manager again.
    HWND box = pm->GetPaintWindow();
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(pm->FindControl("MessageText")->GetText(), "message_text_9");
    EXPECT_EQ(pm->FindControl("MessageTitle")->GetText(), "Firmware");
    QWidget* w = CWindowWnd::FromHandle(box)->GetWidget();
    pm->Render();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(pm->FindControl("closebtn")));
    // Closing may need more turns of the event loop, so this waits up to 50 times 5 ms, about 250
    // ms.
    for (int i = 0; i < 50 && IsWindow(box); ++i) QTest::qWait(5);
    EXPECT_FALSE(IsWindow(box));
}

// RunModal passes a null title, which leaves the skin's "Notice", and the empty text shows as
// empty.
TEST_F(MsgWndTest, EmptyTitleAndTextKeepTheSkinsTexts) {
    CDuiString title, text;
    RunModal(0, "closebtn", [&](CPaintManagerUI* pm) {
        title = pm->FindControl("MessageTitle")->GetText();
        text = pm->FindControl("MessageText")->GetText();
    }, "");
    EXPECT_EQ(title, "Notice");
    EXPECT_EQ(text, "");
}

}  // namespace
