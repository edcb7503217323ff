// The mouse surface calibration window on its own, headless, with a stand-in for the main window that
// records what the window asks of the mouse: the list, a calibration run to its end, saving and closing.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/program_values.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"

namespace {

using Sent = std::tuple<UINT, int, int>;

// Stands in for the main window: keeps the start and apply requests.
class MainStandIn : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return _T("MainStandIn"); }
    // Both parameters are narrowed to int so that a message compares directly with the Start and
    // Apply tuples. Every message still goes on to the base class, so recording changes nothing in
    // how the window behaves.
    LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
        if (m == UWM_CORRECT_START_MSG || m == UWM_CORRECT_APPLY_MSG) sent.emplace_back(m, static_cast<int>(w), static_cast<int>(l));
        return CWindowWnd::HandleMessage(m, w, l);
    }
    // Kept in order of arrival and emptied only by a test: back() checks the latest request, while
    // a comparison with the whole list also proves that nothing else was sent.
    std::vector<Sent> sent;
};

constexpr Sent Start{UWM_CORRECT_START_MSG, 0, 0};
// The order is CorrectMinSq, then CorrectPixThresh: a stored entry with 5 and 6 is expected as
// Apply(5, 6).
Sent Apply(int a, int b) { return {UWM_CORRECT_APPLY_MSG, a, b}; }

class MouseCorrectTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadSkin());
        ASSERT_NE(main.Create(nullptr, "MainStandIn", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
        mainWindowHandle = main.GetHWND();
    }
    void TearDown() override {
        // Cleared before the window is destroyed, so the global never holds the handle of a dead
        // window.
        mainWindowHandle = nullptr;
        ::DestroyWindow(main.GetHWND());
        ReleaseSkin();
    }
    // A profile whose mouse element holds these stored calibrations.
    void WriteEntries(const std::string& entries) {
        // The entries are pasted in as raw JSON, so a test can pass an array or the bare word
        // null. They belong to element 1 of "Device"; element 0 is an empty filler.
        home.WriteFile(path, R"({"Device": [{}, {"CorrectInfo": )" + entries + "}]}");
    }
    // Loads the file afresh on each call, so it sees what was really saved and not the window's
    // own copy.
    Json::Value Stored() { return CJsonFile::Load(path)["Device"][1]["CorrectInfo"]; }

    // Opens the window on the profile in the file, so WriteEntries has to come first. The window
    // is a local and is gone when Run returns; the result is the modal loop's exit code, 0 for a
    // normal close.
    int Run(const std::function<void(CBrenxMoueseCorrectWnd&)>& act) {
        CBrenxMoueseCorrectWnd w;
        EXPECT_TRUE(CreateShown(w, "CorrectWnd"));
        w.SetProfile(CJsonFile::Load(path), CDuiString(path.c_str()), 96);
        return devsettest::RunModal(w, act);
    }
    static CControlUI* Find(CBrenxMoueseCorrectWnd& w, const std::string& name) {
        return w.GetPaintManager()->FindControl(name.c_str());
    }
    // Hands the window a click notification built by hand, without mouse input or a check that the
    // control is enabled. A missing control fails the test but leaves only this helper, so the
    // caller's next steps still run.
    static void Click(CBrenxMoueseCorrectWnd& w, const std::string& name) {
        CControlUI* c = Find(w, name);
        ASSERT_NE(c, nullptr) << name;
        TNotifyUI msg;
        msg.sType = DUI_MSGTYPE_CLICK;
        msg.pSender = c;
        w.OnClick(msg);
    }
    // Setting the text is followed by an explicit change notification, sent directly and not
    // queued, because the tests check the name's effect on the very next line.
    static void Type(CBrenxMoueseCorrectWnd& w, const std::string& text) {
        CControlUI* c = Find(w, "correct_name_edit");
        c->SetText(text.c_str());
        w.GetPaintManager()->SendNotify(c, DUI_MSGTYPE_TEXTCHANGED, 0, 0, false);
    }
    // The tests meet three pages: 0 to choose or name an entry, 1 while a calibration runs, 2 when
    // it has finished.
    static int Page(CBrenxMoueseCorrectWnd& w) {
        return static_cast<CTabLayoutUI*>(Find(w, "correct_status")->GetInterface(DUI_CTR_TABLAYOUT))->GetCurSel();
    }
    // False for a row that does not exist as well as for one that is not selected.
    static bool Checked(CBrenxMoueseCorrectWnd& w, int n) {
        auto* c = Find(w, "correct_name_check_" + std::to_string(n));
        return c && static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION))->IsSelected();
    }
    // The mouse's result arrives through the main window; the finished page follows its 100 ms timer.
    static void Finish(CBrenxMoueseCorrectWnd& w, int a, int b) {
        ::SendMessage(w.GetHWND(), UWM_CORRECT_DONE_MSG, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
        // The wait ends as soon as page 2 shows; 2000 ms is only the limit after which the test
        // fails.
        EXPECT_TRUE(apptest::PumpUntil([&] { return Page(w) == 2; }, 2000));
    }

    MainStandIn main;
};

TEST_F(MouseCorrectTest, ACalibrationRunToItsEndIsStoredInEverySelectedEntryAndSurvivesTheClose) {
    WriteEntries(R"([{"CorrectName": "Cloth", "CorrectMinSq": 5, "CorrectPixThresh": 6, "CorrectSelect": true}])");
    EXPECT_EQ(Run([&](CBrenxMoueseCorrectWnd& w) {
        EXPECT_TRUE(Checked(w, 0));
        EXPECT_TRUE(main.sent.empty()) << "filling the list applies nothing";
        Click(w, "add_correct_name");
        Type(w, "cloth");
        EXPECT_FALSE(Find(w, "correct_status")->IsEnabled()) << "a taken name, whatever its case";
        EXPECT_EQ(devsettest::RawText(Find(w, "message_tishi")), "message_text_5");
        Type(w, "Desk");
        EXPECT_TRUE(Find(w, "correct_status")->IsEnabled());
        Click(w, "start_correct_name_btn");
        EXPECT_EQ(Page(w), 1);
        // Comparing the whole list shows that adding a row and typing names sent nothing before
        // the start.
        EXPECT_EQ(main.sent, std::vector<Sent>{Start});
        Finish(w, 0x31, 0x07);
        Click(w, "save_correct_name_btn");
        EXPECT_EQ(main.sent.back(), Apply(0x31, 0x07)) << "the new entry is applied";
        ASSERT_NE(Find(w, "correct_name_check_1"), nullptr);
        Click(w, "closebtn");
    }), 0);
    const Json::Value stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        EXPECT_EQ(stored[i]["CorrectName"].asString(), i == 0 ? "Cloth" : "Desk");
        // Cloth began with 5 and 6 and was never calibrated itself; it takes 0x31 and 0x07 because
        // it was still selected when Desk was saved.
        EXPECT_EQ(stored[i]["CorrectMinSq"].asInt(), 0x31) << "every selected entry takes the result";
        EXPECT_EQ(stored[i]["CorrectPixThresh"].asInt(), 0x07);
        EXPECT_TRUE(stored[i]["CorrectSelect"].asBool());
    }
}

// Here Save is clicked without a start, so there is no result to store: Desk gets no row, and
// Cloth keeps 5 and 6.
TEST_F(MouseCorrectTest, ASaveWithoutACalibrationKeepsTheEntriesAndAddsNone) {
    WriteEntries(R"([{"CorrectName": "Cloth", "CorrectMinSq": 5, "CorrectPixThresh": 6, "CorrectSelect": true}])");
    Run([&](CBrenxMoueseCorrectWnd& w) {
        Click(w, "add_correct_name");
        Type(w, "Desk");
        Click(w, "save_correct_name_btn");
        EXPECT_EQ(Find(w, "correct_name_check_1"), nullptr);
        Click(w, "closebtn");
    });
    const Json::Value stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["CorrectMinSq"].asInt(), 5);
    EXPECT_EQ(stored[0]["CorrectPixThresh"].asInt(), 6);
}

TEST_F(MouseCorrectTest, RowsAddedAfterADeletionTakeANumberAboveTheHighestInUse) {
    WriteEntries(R"([{"CorrectName": "A", "CorrectMinSq": 1, "CorrectPixThresh": 1},
                     {"CorrectName": "B", "CorrectMinSq": 2, "CorrectPixThresh": 2, "CorrectSelect": true},
                     {"CorrectName": "C", "CorrectMinSq": 3, "CorrectPixThresh": 3}])");
    Run([&](CBrenxMoueseCorrectWnd& w) {
        // The selected row goes, which is B with number 1. A and C keep numbers 0 and 2, so the
        // next row gets 3; counting the rows left would give 2, which C still holds.
        Click(w, "sub_correct_name");
        EXPECT_EQ(Find(w, "correct_name_check_1"), nullptr);
        EXPECT_TRUE(Checked(w, 0)) << "the first row is selected after a deletion";
        EXPECT_EQ(main.sent.back(), Apply(1, 1));
        Click(w, "add_correct_name");
        Type(w, "D");
        Click(w, "start_correct_name_btn");
        Finish(w, 4, 4);
        Click(w, "save_correct_name_btn");
        EXPECT_NE(Find(w, "correct_name_check_3"), nullptr);
        EXPECT_EQ(Find(w, "correct_name_check_1"), nullptr) << "no second row takes C's number";
        Click(w, "closebtn");
    });
    const Json::Value stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    // The position in the file is independent of the row number: D is row 3 on screen but index 2
    // in the array, after A and C.
    EXPECT_EQ(stored[2]["CorrectName"].asString(), "D");
}

// The system close takes the close button's way: the selection is stored, a fresh unsaved result is
// replaced by the first selected stored entry again, and no quit is left for the program's own loop.
TEST_F(MouseCorrectTest, TheSystemCloseAfterAnUnsavedCalibrationGivesTheMouseItsStoredEntryBack) {
    WriteEntries(R"([{"CorrectName": "A", "CorrectMinSq": 5, "CorrectPixThresh": 6},
                     {"CorrectName": "B", "CorrectMinSq": 9, "CorrectPixThresh": 10, "CorrectSelect": true}])");
    EXPECT_EQ(Run([&](CBrenxMoueseCorrectWnd& w) {
        // The row's own button recalibrates A and selects it too. B stays selected, which is why
        // both entries are stored as selected at the end.
        Click(w, "correct_name_btn_0");
        EXPECT_EQ(Page(w), 1);
        EXPECT_TRUE(Checked(w, 0));
        EXPECT_EQ(main.sent, (std::vector<Sent>{Apply(5, 6), Start})) << "the stored result first, then the start";
        Finish(w, 1, 2);
        // Emptied so that the check after the close sees only what the close itself sent.
        main.sent.clear();
        ::SendMessage(w.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
    }), 0);
    // A comes before B in the list, so its 5 and 6 are sent, not B's 9 and 10 or the unsaved 1 and
    // 2.
    EXPECT_EQ(main.sent, std::vector<Sent>{Apply(5, 6)}) << "the first selected entry";
    const Json::Value stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["CorrectMinSq"].asInt(), 5) << "the close stores no result";
    EXPECT_EQ(stored[1]["CorrectMinSq"].asInt(), 9);
    EXPECT_TRUE(stored[0]["CorrectSelect"].asBool());
    EXPECT_TRUE(stored[1]["CorrectSelect"].asBool());
    // A quit left over from the window's modal loop would end this loop at once with another code.
    // Getting 42 shows that the loop ran until the timer posted its own quit.
    QTimer::singleShot(20, [] { PostQuitMessage(42); });
    EXPECT_EQ(RunMessageLoop(), 42);
}

TEST_F(MouseCorrectTest, AFailedCalibrationSaysSoAndReturnsToTheFirstPage) {
    WriteEntries("null");
    Run([&](CBrenxMoueseCorrectWnd& w) {
        Click(w, "add_correct_name");
        Type(w, "Desk");
        Click(w, "start_correct_name_btn");
        std::string text;
        QObject scope;
        // The answer has to be arranged before the message is sent: SendMessage returns only once
        // the window has handled it, and the message box opens during that handling.
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
        ::SendMessage(w.GetHWND(), UWM_CORRECT_FAILED_MSG, 0, 0);
        EXPECT_FALSE(text.empty());
        // Waits for the page and the enabled state together, since the return to the first page
        // need not be complete when SendMessage comes back.
        EXPECT_TRUE(apptest::PumpUntil([&] { return Page(w) == 0 && Find(w, "correct_status")->IsEnabled(); }, 2000));
        Click(w, "closebtn");
    });
    EXPECT_TRUE(Stored().isNull()) << "an empty list is stored as null";
}

}  // namespace
