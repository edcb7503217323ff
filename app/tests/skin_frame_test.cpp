// The skin popup, the skin-change subject and the main window's background choice, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/skin_frame.h"
#include "app/tests/window_support.h"
#include "app/tests/test_support.h"
#include "platform/win/folders.h"

namespace {

using apptest::PumpUntil;

// A file that cannot be opened reads as an empty string, so a check that looks for some text in it
// fails instead of throwing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Notes each call twice over: what was chosen goes into its own list, a colour as a decimal number
// and an image as its name, and its own name goes into a log that several receivers may share.
struct CountingReceiver : SkinChangeReceiver {
    int Receive(SkinChangedParam param) override {
        calls.push_back(param.isColor ? std::to_string(param.color) : param.image.str());
        if (log) log->push_back(name);
        return 0;
    }
    std::vector<std::string> calls;
    // Not owned; while it is null the order of calls is not recorded.
    std::vector<std::string>* log = nullptr;
    std::string name;
};

TEST(SkinObserver, ReceiversAreCalledPerEntryInOrderAndLeaveWhenTheyGo) {
    // Declared before the receivers, so it is destroyed after them and still exists when they
    // leave it at the end of the test.
    SkinChangeSubject subject;
    std::vector<std::string> order;
    CountingReceiver a, b;
    a.name = "a";
    b.name = "b";
    // One log for both, because separate lists could not show the order between two receivers.
    a.log = b.log = &order;
    subject.AddReceiver(&a);
    subject.AddReceiver(&b);
    subject.AddReceiver(&a);  // twice: called twice
    // A null receiver takes no entry: the order below has three names, and the later count of 3 is
    // b, a and gone.
    subject.AddReceiver(nullptr);
    SkinChangedParam param;
    param.image = "skin/bg_tide.png";
    subject.Broadcast(param);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a"}));
    // The first matching entry goes: a, b, a becomes b, a. Had the last one gone, the order would
    // be a, b.
    subject.RemoveReceiver(&a);  // one of its entries
    order.clear();
    subject.Broadcast(param);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
    {
        CountingReceiver gone;
        subject.AddReceiver(&gone);
        EXPECT_EQ(subject.ReceiverCount(), 3u);
    }
    EXPECT_EQ(subject.ReceiverCount(), 2u);  // a receiver that ends leaves the subject
    // Were the entry of gone still listed, this broadcast would call into a destroyed object.
    subject.Broadcast(param);
}

// Each test gets the skin, a home folder and the user data folder, and calls StartWindow itself,
// so that it can prepare files or the environment first. A restart is StopWindow followed by
// StartWindow on the same folder. TearDown closes the popup, then the window, and releases the
// resources last.
class SkinFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin(false));
        user = GetUserDataFolder();
        ASSERT_FALSE(user.empty());
    }
    void TearDown() override {
        // The handlers capture locals of the test body by reference, and those are gone by now, so
        // the handler is dropped before any event runs.
        CFileDialog::SetHandlerForTesting(nullptr);
        // A popup still open goes with its test.
        while (QWidget* frame = FrameWidget()) {
            // Closing may delete the widget or only hide it. The QPointer turns null in the first
            // case, so the condition never touches a dead object.
            QPointer<QWidget> open(frame);
            frame->close();
            ASSERT_TRUE(PumpUntil([&] { return open.isNull() || !open->isVisible(); }));
        }
        StopWindow();
        CResourceManager::GetInstance()->Release();
    }
    void StartWindow() {
        // The subject is shared by the whole process, so StopWindow compares with this count and
        // not with zero.
        receiversBefore = GetSkinChangeSubject().ReceiverCount();
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight),
                  nullptr);
        // The window fits itself to the monitor once, shortly after; controls move then.
        ASSERT_TRUE(apptest::AwaitWindowStart(wnd));
        ASSERT_GT(wnd->FitCount(), 0);
    }
    void StopWindow() {
        // Covers a test that never started a window, one whose Create failed, and the second call
        // from TearDown after a test has stopped the window itself.
        if (wnd && wnd->GetHWND()) {
            ::DestroyWindow(wnd->GetHWND());
            // Its end posts the quit that the program's loop takes; left pending it would end the
            // next test's loops (a message box's among them) at once.
            RunMessageLoop();
            // A destroyed window takes no more skin changes, even before it is deleted.
            EXPECT_EQ(GetSkinChangeSubject().ReceiverCount(), receiversBefore);
        }
        delete wnd;
        wnd = nullptr;
    }
    CControlUI* Root() { return wnd->GetPaintManager()->FindControl("root"); }
    // The popup's window, found by its name among the top-level windows.
    static QWidget* FrameWidget() {
        // A closed popup can stay among the top-level widgets until it is deleted, so only a
        // visible one counts.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "skinframe" && w->isVisible()) return w;
        return nullptr;
    }
    // Opens the popup as a click on the caption's skin button does.
    QWidget* OpenFrame() {
        CControlUI* skinbtn = wnd->GetPaintManager()->FindControl("skinbtn");
        EXPECT_NE(skinbtn, nullptr);
        if (!skinbtn) return nullptr;
        // The rectangle is read at the time of the click, because fitting to the monitor moves the
        // controls; the click goes to its middle.
        const RECT rc = skinbtn->GetPos();
        QTest::mouseClick(wnd->GetWidget(), Qt::LeftButton, {}, QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        EXPECT_TRUE(PumpUntil([] { return FrameWidget() != nullptr; }));
        return FrameWidget();
    }
    // A click at a point of the popup (its layout: tabs 34 high, then the pages inset by 12).
    void ClickFrame(QPoint at) {
        // Apart in time, so that two clicks never count as one double click.
        QTest::qWait(QApplication::doubleClickInterval() + 20);
        // Looked up anew for each click, so a popup that has closed in the meantime fails here and
        // is not reached through an old pointer.
        QWidget* frame = FrameWidget();
        ASSERT_NE(frame, nullptr);
        QTest::mouseMove(frame, at);
        // Events run between the steps, so whatever the move or the press has posted is handled
        // before the next one arrives.
        QCoreApplication::processEvents();
        QTest::mousePress(frame, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QTest::mouseRelease(frame, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // A point of the root's background in the window's upper right (700, 100 at 96 DPI), at the DPI the
    // window took for its monitor.
    QRgb Probe(const QImage& image) {
        // The point scales with the window: at 144 DPI, (700, 100) becomes (1050, 150). Without a
        // window 96 is used and the point stays as it is.
        const int dpi = wnd ? wnd->WindowDpi() : 96;
        return image.pixel(700 * dpi / 96, 100 * dpi / 96);
    }
    QImage Picture() {
        // Lets pending layout and paint work from the last click finish, so that the grab shows
        // its result.
        QCoreApplication::processEvents();
        return wnd->GetWidget()->grab().toImage();
    }

    // As a member it is built before SetUp runs, so it is in place when the user data folder is
    // asked for.
    apptest::TempHome home;
    std::string user;
    CMainWnd* wnd = nullptr;
    std::size_t receiversBefore = 0;
};

// These points are in the popup's own pixels. The choices stand in a grid with columns 92 apart
// (52, 144, 236) and rows 67 apart (76, 143). The colour tab's point is the middle of the right
// half of a popup 300 wide and of tabs 34 high: (225, 17). A change of the popup's layout has to
// be followed here.
const QPoint kFirstImage(52, 76);     // "skin/bg_ember.png"
const QPoint kSecondImage(144, 76);   // "skin/bg_tide.png"
const QPoint kResetButton(144, 143);
const QPoint kCustomButton(236, 143);
const QPoint kColorTab(225, 17);
const QPoint kFirstColorRowThird(136, 68);  // #FF2A0F12

std::string MainIni(const std::string& user) { return ReadAll(user + "main.ini"); }

TEST_F(SkinFrameTest, TheSkinButtonOpensThePopupUnderItself) {
    StartWindow();
    QWidget* frame = OpenFrame();
    ASSERT_NE(frame, nullptr);
    CControlUI* skinbtn = wnd->GetPaintManager()->FindControl("skinbtn");
    // The button's lower right corner is turned into screen coordinates, since a top-level
    // widget's geometry is given in those.
    POINT corner{skinbtn->GetPos().right, skinbtn->GetPos().bottom};
    ::ClientToScreen(wnd->GetHWND(), &corner);
    // QRect::right() is left + width - 1, one less than the edge that a RECT gives, hence the + 1.
    EXPECT_EQ(frame->geometry().right() + 1, corner.x);
    EXPECT_EQ(frame->geometry().top(), corner.y);
    EXPECT_EQ(frame->width(), 300);
}

TEST_F(SkinFrameTest, AnImageRepaintsTheWindowIsRecordedAndSurvivesARestart) {
    StartWindow();
    const QImage before = Picture();
    ASSERT_NE(OpenFrame(), nullptr);
    ClickFrame(kSecondImage);
    EXPECT_STREQ(Root()->GetBkImage(), "file='skin/bg_tide.png'");
    // Image and colour exclude each other: choosing an image sets the colour to 0, and choosing a
    // colour empties the image, as the colour test checks.
    EXPECT_EQ(Root()->GetBkColor(), 0u);
    const QImage after = Picture();
    EXPECT_NE(Probe(before), Probe(after));
    const std::string ini = MainIni(user);
    EXPECT_NE(ini.find("[SKINIMAGE]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FLAGS=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("IMAGE=skin/bg_tide.png"), std::string::npos) << ini;

    StopWindow();
    // A new CMainWnd on the same user folder: the choice has to outlive the first window object,
    // and the same pixel must come out again.
    StartWindow();
    EXPECT_STREQ(Root()->GetBkImage(), "file='skin/bg_tide.png'");
    EXPECT_EQ(Probe(Picture()), Probe(after));
}

TEST_F(SkinFrameTest, AColourRepaintsTheWindowAndSurvivesARestart) {
    StartWindow();
    ASSERT_NE(OpenFrame(), nullptr);
    ClickFrame(kColorTab);
    // This point holds a colour only while the colour page is shown, so the tab has to be clicked
    // first.
    ClickFrame(kFirstColorRowThird);
    EXPECT_EQ(Root()->GetBkColor(), 0xFF2A0F12u);
    EXPECT_STREQ(Root()->GetBkImage(), "");
    // A plain colour is painted unchanged, so the pixel can be compared exactly, alpha included.
    EXPECT_EQ(Probe(Picture()), 0xFF2A0F12u);

    StopWindow();
    StartWindow();
    EXPECT_EQ(Root()->GetBkColor(), 0xFF2A0F12u);
}

TEST_F(SkinFrameTest, ResetRestoresTheDefaultImage) {
    StartWindow();
    ASSERT_NE(OpenFrame(), nullptr);
    // Moves away from the default first; otherwise the reset would have nothing to change and the
    // check would prove nothing.
    ClickFrame(kFirstImage);
    EXPECT_STREQ(Root()->GetBkImage(), "file='skin/bg_ember.png'");
    // The popup stays open after a choice, so no second OpenFrame is needed; ClickFrame would fail
    // if it had closed.
    ClickFrame(kResetButton);
    EXPECT_STREQ(Root()->GetBkImage(), "file='common/background.png'");
    const std::string ini = MainIni(user);
    // A reset is recorded too, with FLAGS=0 and the default's name, where a chosen image has
    // FLAGS=1.
    EXPECT_NE(ini.find("FLAGS=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("IMAGE=common/background.png"), std::string::npos) << ini;
}

TEST_F(SkinFrameTest, AnOwnPictureIsEscapedAndACancelledDialogChangesNothing) {
    StartWindow();
    ASSERT_NE(OpenFrame(), nullptr);
    int asked = 0;
    // Returning false stands for a cancelled dialog. The counter proves that the click reached the
    // dialog, since the unchanged background alone would also fit a click that missed.
    CFileDialog::SetHandlerForTesting([&](const TFileDialogRequest&, std::string&) {
        ++asked;
        return false;
    });
    ClickFrame(kCustomButton);
    EXPECT_EQ(asked, 1);
    EXPECT_STREQ(Root()->GetBkImage(), "file='common/background.png'");
    // No choice was stored before this point in the test, so the mere existence of main.ini would
    // show that cancelling had written one.
    struct stat st {};
    EXPECT_NE(stat((user + "main.ini").c_str(), &st), 0);

    // A path that tries to add attributes of its own stays one file name.
    const std::string tricky = home.Path() + "/my' dest='0,0,1,1' fade='0.png";
    CFileDialog::SetHandlerForTesting([&](const TFileDialogRequest&, std::string& path) {
        path = tricky;
        return true;
    });
    ClickFrame(kCustomButton);
    TDrawInfo info;
    info.Parse(Root()->GetBkImage(), nullptr);
    EXPECT_EQ(info.sImageName.str(), tricky);
    EXPECT_FALSE(info.bDest);
    EXPECT_EQ(info.uFade, 255);
}

// The dialog opens in the user's pictures folder and names each pattern once; a picture of another shape
// than the window is cut about its middle to the window's proportions, so that it fills the window as the
// skin's pictures do, neither stretched nor squeezed.
TEST_F(SkinFrameTest, AnOwnPictureFillsTheWindowInItsOwnProportions) {
    const std::string pictures = home.Path() + "/pics";
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    // Set before the window and the dialog exist, so that both find the folder in place.
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    StartWindow();
    ASSERT_NE(OpenFrame(), nullptr);
    struct Case {
        int w, h;
        RECT source;
    };
    // 800 x 572: a wide picture keeps its middle 559 columns, a tall one its middle 286 rows.
    const Case cases[] = {{1600, 400, {520, 0, 1079, 400}}, {400, 1000, {0, 357, 400, 643}}, {800, 572, {0, 0, 800, 572}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The widths differ between the cases, so each writes and picks a file of its own.
        const std::string path = pictures + "/own" + std::to_string(c.w) + ".png";
        QImage picture(c.w, c.h, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        TFileDialogRequest asked;
        CFileDialog::SetHandlerForTesting([&](const TFileDialogRequest& req, std::string& chosen) {
            asked = req;
            chosen = path;
            return true;
        });
        // The popup may or may not have outlasted the previous round's dialog; it is opened only
        // when it is not there, since a click on the main window closes an open one.
        if (!FrameWidget()) {
            ASSERT_NE(OpenFrame(), nullptr);
        }
        ClickFrame(kCustomButton);
        EXPECT_EQ(asked.initialFolder, GetPicturesFolder());
        EXPECT_EQ(asked.qtFilter, "(*.png);;(*)");
        TDrawInfo info;
        info.Parse(Root()->GetBkImage(), nullptr);
        EXPECT_EQ(info.sImageName.str(), path);
        EXPECT_EQ(info.rcSource.left, c.source.left);
        EXPECT_EQ(info.rcSource.top, c.source.top);
        EXPECT_EQ(info.rcSource.right, c.source.right);
        EXPECT_EQ(info.rcSource.bottom, c.source.bottom);
    }
    unsetenv("XDG_PICTURES_DIR");
}

TEST_F(SkinFrameTest, AFailureToWriteMainIniIsLogged) {
    StartWindow();
    // Opening a folder for writing fails for every user, root included, which taking away write
    // permission would not ensure.
    ASSERT_EQ(mkdir((user + "main.ini").c_str(), 0700), 0);  // a folder where the file would be
    ASSERT_NE(OpenFrame(), nullptr);
    std::string log;
    {
        // Captures only the click, so messages from the window's start cannot satisfy the check;
        // the text is taken before the capture ends.
        apptest::LogCapture capture;
        ClickFrame(kFirstImage);
        log = capture.Text();
    }
    // The new background is shown even though it could not be stored.
    EXPECT_STREQ(Root()->GetBkImage(), "file='skin/bg_ember.png'");
    EXPECT_NE(log.find("main.ini"), std::string::npos) << log;
}

TEST_F(SkinFrameTest, ThePopupClosesWhenItLosesTheFocus) {
    StartWindow();
    QWidget* frame = OpenFrame();
    ASSERT_NE(frame, nullptr);
    QWidget* main = wnd->GetWidget();
    main->activateWindow();
    main->setFocus();
    QFocusEvent focusOut(QEvent::FocusOut);
    // Sent directly and handled at once, so the test does not hinge on the platform moving the
    // focus between windows.
    QApplication::sendEvent(frame, &focusOut);
    EXPECT_TRUE(PumpUntil([] { return FrameWidget() == nullptr; }));
}

TEST_F(SkinFrameTest, AClickOnTheMainWindowClosesThePopup) {
    StartWindow();
    ASSERT_NE(OpenFrame(), nullptr);
    // OpenFrame has just clicked this same widget; without the pause the next click could count as
    // the second half of a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(wnd->GetWidget(), Qt::LeftButton, {}, QPoint(700, 100));
    EXPECT_TRUE(PumpUntil([] { return FrameWidget() == nullptr; }, 2000));
}

TEST_F(SkinFrameTest, AnOwnPictureThatHasGoneLeavesTheDefaultAtTheNextStart) {
    const std::string gone = home.Path() + "/gone.png";
    // Stored before the window starts, for a file that is never created; 1 marks an image, as in
    // FLAGS=1.
    ASSERT_TRUE(WriteSkinChoice(user, 1, gone));
    StartWindow();
    EXPECT_STREQ(Root()->GetBkImage(), "file='common/background.png'");
}

TEST_F(SkinFrameTest, BootstrapCopiesTheDefaultFilesAndReadsTheHostLightNames) {
    StartWindow();
    struct stat st {};
    EXPECT_EQ(stat((user + "brenx_gm.config").c_str(), &st), 0);
    EXPECT_EQ(stat((user + "soft_ver.json").c_str(), &st), 0);
    EXPECT_EQ(wnd->LightNames().keyboardDefault.size(), 16u);
    EXPECT_EQ(wnd->LightNames().mouseArea.size(), 5u);
    EXPECT_EQ(wnd->UsageStatistics().GetSmartEyesHour(), 9);
}

TEST(SkinChoice, AStoredChoiceIsReadBackAndALineBreakIsRefused) {
    apptest::TempHome home;
    const std::string folder = home.Path() + "/";
    SkinChangedParam choice;
    // No main.ini exists yet, and that must read as no choice.
    EXPECT_FALSE(ReadSkinChoice(folder, choice));
    // The section already holds its key in lower case and another section stands before it, so
    // writing has to replace the one and leave the other byte for byte, CRLF included.
    home.WriteFile(folder + "main.ini", "[Other]\r\nKEY=1\r\n[SKINIMAGE]\r\nflags=0\r\n");
    ASSERT_TRUE(WriteSkinChoice(folder, 1, "skin/bg_grove.png"));
    const std::string ini = ReadAll(folder + "main.ini");
    EXPECT_NE(ini.find("[Other]\r\nKEY=1\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("flags=0"), std::string::npos) << ini;
    ASSERT_TRUE(ReadSkinChoice(folder, choice));
    EXPECT_FALSE(choice.isColor);
    EXPECT_STREQ(choice.image, "skin/bg_grove.png");
    // Written as it stands, this name would put a second [SKINIMAGE] section with its own FLAGS
    // into the file. It is refused as a whole, and the read after it still gives the earlier
    // choice.
    EXPECT_FALSE(WriteSkinChoice(folder, 1, "a\n[SKINIMAGE]\nFLAGS=2"));
    ASSERT_TRUE(ReadSkinChoice(folder, choice));
    EXPECT_STREQ(choice.image, "skin/bg_grove.png");
}

}  // namespace
