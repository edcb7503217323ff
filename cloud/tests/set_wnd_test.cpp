// The settings window and its update list, headless, against cloudhost with signed stand-in packages.
// The window is built here without the main window; an owner window records what it is told, and the
// outside-message socket delivers the stand-in updater's reports to the window directly.
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "cloud/tests/cloud_test_support.h"
#include "cloud/tests/set_wnd_support.h"
#include "platform/win/single_instance.h"
#include "platform/win/time.h"

namespace {

using namespace setwndtest;

class Owner : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM wp, LPARAM) override {
        if (msg == UWM_LANGUAGE_CHANGED_MSG || msg == UWM_CLEAR_UPDATE_BADGE_MSG) got.emplace_back(msg, wp);
        return 0;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const auto& g : got) n += g.first == msg;
        return n;
    }
    std::vector<std::pair<UINT, WPARAM>> got;
};

class SetWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        setenv("PYR_STANDIN_RECORD", record.c_str(), 1);
        unsetenv("PYR_STANDIN_UPDATER");
        owner = CreateWindowHandle(&ownerProc);
        g_updaterState = -1;
        g_updateDownloadRequested = false;
    }
    void TearDown() override {
        ListenForOutsideMessages(nullptr);
        if (wnd) {
            wnd->StopWorkerThreads();
            if (wnd->GetHWND()) ::DestroyWindow(wnd->GetHWND());
            QCoreApplication::processEvents();
            wnd.reset();
        }
        DestroyWindowHandle(owner);
        unsetenv("PYR_STANDIN_RECORD");
        unsetenv("PYR_STANDIN_UPDATER");
        CResourceManager::GetInstance()->Release();
    }
    // Opens the window on these rows; it starts its workers on its first layout.
    void Open(const std::vector<DeviceModelInfo>& rows, int online = 1, HWND windowOwner = nullptr) {
        wnd = std::make_unique<CSetWnd>();
        ASSERT_NE(wnd->Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500), nullptr);
        wnd->SetOwnerAndLanguage(windowOwner ? windowOwner : owner, 1);
        wnd->SetDeviceList(rows, online);
        ListenForOutsideMessages(wnd->GetHWND());
        wnd->ShowWindow(true, false);
    }
    bool Checked() { return apptest::PumpUntil([&] { return wnd->UpdateChecksDone() > 0; }, 15000); }
    bool PumpUntil(const std::function<bool()>& f, int ms = 20000) { return apptest::PumpUntil(f, ms); }
    std::string Record() { return ReadFile(record); }
    std::string RowText(int row, const char* name) {
        CControlUI* c = wnd->Row(row) ? wnd->Row(row)->FindSubControl(name) : nullptr;
        return c ? std::string(c->GetText().GetData()) : "<none>";
    }

    apptest::TempHome home;
    SignedCloud cloud{home.Path() + "/cloud"};
    std::string record = home.Path() + "/started.txt";
    Owner ownerProc;
    HWND owner = nullptr;
    std::unique_ptr<CSetWnd> wnd;
};

// The row states as they show: text id, progress, done mark, check box and the three name colours.
TEST_F(SetWndTest, EveryRowStateShowsItsTextMarksCheckBoxAndColours) {
    Open({});
    ASSERT_TRUE(Checked());
    ASSERT_EQ(wnd->AddUpdateListItem(CUpdateCheckResult{}), 1);
    CUpdateInfoListItemUI* row = wnd->Row(0);
    ASSERT_NE(row, nullptr);
    auto sub = [&](const char* n) { return row->FindSubControl(n); };
    auto* check = static_cast<COptionUI*>(sub("check_name_select"));
    struct Case {
        int state;
        const char* text;
        bool progress, done, enabled;
        DWORD color, selected, disabled;
    } cases[] = {
        {1, "NeedUpdateText", false, false, true, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {2, "NeedUpdateText", false, false, true, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {3, "DownloadWaitText", false, false, false, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {4, "DownloadIngText", true, false, false, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {5, "DownloadOkText", false, true, false, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {6, "UpdateIngText", true, false, false, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {7, "UpdateOkText", false, false, false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF666666},
        {8, "UpdateFailText", false, false, true, 0xFF0099FF, 0xFF0099FF, 0xFF0078C8},
        {0, "LessUpdateText", false, false, false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF666666},
    };
    CControlUI* status = sub("update_status_text");
    for (const Case& c : cases) {
        row->SetState(c.state);
        EXPECT_EQ(row->GetState(), c.state);
        EXPECT_EQ(std::string(status->GetText().GetData()),
                  std::string(CResourceManager::GetInstance()->GetText(c.text).GetData())) << c.state;
        EXPECT_EQ(sub("update_status_ing")->IsVisible(), c.progress) << c.state;
        EXPECT_EQ(sub("update_progress_value")->IsVisible(), c.progress) << c.state;
        EXPECT_EQ(sub("update_status_ok")->IsVisible(), c.done) << c.state;
        EXPECT_EQ(check->IsEnabled(), c.enabled) << c.state;
        EXPECT_EQ(check->GetTextColor(), c.color) << c.state;
        EXPECT_EQ(check->GetSelectedTextColor(), c.selected) << c.state;
        EXPECT_EQ(check->GetDisabledTextColor(), c.disabled) << c.state;
    }

    // The same state again changes nothing, even what was changed meanwhile; above 8 is only kept.
    row->SetState(1);
    check->SetEnabled(false);
    row->SetState(1);
    EXPECT_FALSE(check->IsEnabled());
    row->SetState(9);
    EXPECT_EQ(row->GetState(), 9);
    EXPECT_FALSE(check->IsEnabled());

    row->SetState(4);
    EXPECT_EQ(RowText(0, "update_progress_value"), "0%");
    row->SetProgress(37);
    EXPECT_EQ(RowText(0, "update_progress_value"), "37%");
    row->SetNewVersionText("V0102");
    EXPECT_TRUE(sub("updateRev")->IsVisible());
    EXPECT_STREQ(row->GetNewVersionText(), "V0102");
    row->SetNewVersionText("");
    EXPECT_FALSE(sub("updateRev")->IsVisible());

    // A row skin without the done mark (or any other part) leaves its setter without effect.
    CDialogBuilder builder;
    CControlUI* bare = builder.Create("<UpdateInfoListItemUI><Label name=\"OldRev\"/></UpdateInfoListItemUI>", nullptr,
                                      wnd.get(), wnd->GetPaintManager());
    ASSERT_NE(bare, nullptr);
    auto* plain = static_cast<CUpdateInfoListItemUI*>(bare);
    plain->ShowDone(true);
    plain->SetState(5);
    plain->SetChecked(true);
    EXPECT_FALSE(plain->IsChecked());
    EXPECT_EQ(plain->GetNewVersionText(), nullptr);
    delete bare;
}

TEST_F(SetWndTest, TheCheckOffersNewerVersionsAndShowsTheRestAsTheyAre) {
    cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "K5_0102.bin", "0102") + "," +
                SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "M3_0100.bin", "0100"));
    // Packages an earlier pass left behind go when the window opens.
    const std::string folder = std::string(CSetWnd::GetUpdateDownloadPath());
    ASSERT_FALSE(folder.empty());
    for (const char* old : {"K5.exe", "M3.exe", "AP.exe"}) std::ofstream(folder + old) << "an earlier pass";
    // The application is not in the table: the server answers that it has no package for it.
    Open({ModelRow(kRowApp, 100), ModelRow(kRowK5, 0x0100), ModelRow(kRowM3, 0x0100)});
    ASSERT_TRUE(Checked());
    for (const char* old : {"K5.exe", "M3.exe", "AP.exe"})
        EXPECT_FALSE(std::filesystem::exists(folder + old)) << old << " of an earlier pass is still there";
    ASSERT_EQ(wnd->RowCount(), 3);
    EXPECT_EQ(State(*wnd, 0), 7);
    EXPECT_EQ(State(*wnd, 1), 1);
    EXPECT_EQ(State(*wnd, 2), 7);
    EXPECT_TRUE(wnd->Row(1)->IsChecked());
    EXPECT_FALSE(wnd->Row(2)->IsChecked());
    EXPECT_FALSE(static_cast<COptionUI*>(wnd->Row(2)->FindSubControl("check_name_select"))->IsEnabled());
    EXPECT_EQ(RowText(1, "check_name_select"), "K5");
    EXPECT_EQ(RowText(1, "OldRev"), "V0100");
    EXPECT_EQ(RowText(1, "updateRev"), "V0102");
    EXPECT_FALSE(wnd->Row(2)->FindSubControl("updateRev")->IsVisible()) << "no offered version when up to date";
    EXPECT_TRUE(Shown(*wnd, "update_fw_and_ap"));
    EXPECT_EQ(wnd->UpdateStatus(), 1);
    EXPECT_EQ(ownerProc.Count(UWM_CLEAR_UPDATE_BADGE_MSG), 0);
    const CUpdateCheckResult* k5 = wnd->Record(1);
    ASSERT_NE(k5, nullptr);
    EXPECT_EQ(k5->localFile, std::string(CSetWnd::GetUpdateDownloadPath()) + "K5.exe");

    // The date of the check, without leading zeros.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char today[32];
    std::snprintf(today, sizeof today, "%d-%d-%d", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(wnd->LastUpdateText(), today);
    EXPECT_NE(ReadFile(std::string(CSetWnd::GetUserDataPath()) + kUpdateTimeConfigName).find(std::string("\"") + today + "\""),
              std::string::npos);

    // Unchecking every row hides the update button; OK then downloads nothing.
    wnd->Row(1)->SetChecked(false);
    EXPECT_FALSE(Shown(*wnd, "update_fw_and_ap"));
    ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
    EXPECT_EQ(State(*wnd, 1), 1);
    EXPECT_FALSE(static_cast<COptionUI*>(wnd->Row(1)->FindSubControl("check_name_select"))->IsEnabled());
}

// Rows without an answer show 0, and "up to date" (which clears the badge) needs an answer for every row;
// a window opened while no check is due asks nothing, and the last answer (none) counts as up to date.
TEST_F(SetWndTest, TheStatusLineSaysUpToDateOnlyWhenEveryRowHadAnAnswer) {
    struct Case {
        const char* what;
        bool serve;
        int online;
        std::vector<DeviceModelInfo> rows;
        int rowState;
        int status;
    } cases[] = {
        {"all up to date", true, 1, {ModelRow(kRowM3, 0x0100)}, 7, 4},
        {"server unreachable", false, 1, {ModelRow(kRowM3, 0x0100), ModelRow(kRowK5, 0x0100)}, 0, 2},
        {"not asked", true, 0, {ModelRow(kRowM3, 0x0100), ModelRow(kRowApp, 100)}, 7, 4},
        {"no rows", true, 1, {}, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.serve) cloud.Serve(SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "M3_0100.bin", "0100"));
        else setenv("PYR_CLOUD_SERVER", ("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort())).c_str(), 1);
        ownerProc.got.clear();
        Open(c.rows, c.online);
        ASSERT_TRUE(Checked());
        for (int i = 0; i < wnd->RowCount(); ++i) EXPECT_EQ(State(*wnd, i), c.rowState);
        EXPECT_EQ(wnd->UpdateStatus(), c.status);
        EXPECT_EQ(ownerProc.Count(UWM_CLEAR_UPDATE_BADGE_MSG), c.status == 4 ? 1 : 0);
        EXPECT_FALSE(Shown(*wnd, "update_fw_and_ap"));
        wnd->StopWorkerThreads();
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
        cloud.Stop();
    }
}

TEST_F(SetWndTest, OkDownloadsChecksAndRunsTheUpdaterWhoseReportsMoveTheRow) {
    cloud.AddPackage("K5_0102.bin", PYR_STANDIN_UPDATER, "BRENX_2_BX5160_THK05_1", "0102");
    cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "K5_0102.bin", "0102"));
    Open({ModelRow(kRowK5, 0x0100)});
    ASSERT_TRUE(Checked());
    ASSERT_EQ(State(*wnd, 0), 1);
    ASSERT_TRUE(Click(*wnd, "update_fw_and_ap"));
    ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
    EXPECT_TRUE(State(*wnd, 0) == 3 || State(*wnd, 0) == 4);

    int downloadProgress = -1, installProgress = -1;
    bool refusedWhileBusy = false;
    ASSERT_TRUE(PumpUntil([&] {
        const int s = State(*wnd, 0);
        if (s == 4) downloadProgress = std::max(downloadProgress, wnd->Row(0)->GetProgress());
        if (s == 6) installProgress = std::max(installProgress, wnd->Row(0)->GetProgress());
        if (s >= 3 && s <= 6 && !refusedWhileBusy) {
            // Closing is refused while the row is busy, and the workers go on.
            refusedWhileBusy = !wnd->CloseIfIdle() && wnd->WorkersRunning();
        }
        return s == 7 || s == 8;
    }));
    EXPECT_EQ(State(*wnd, 0), 7);
    EXPECT_TRUE(refusedWhileBusy);
    EXPECT_GT(installProgress, 0) << "the updater's progress shows";
    EXPECT_GE(downloadProgress, 0);
    EXPECT_EQ(RowText(0, "OldRev"), "V0102");
    EXPECT_FALSE(wnd->Row(0)->FindSubControl("updateRev")->IsVisible());
    EXPECT_FALSE(wnd->Row(0)->IsChecked());
    EXPECT_EQ(g_updaterState.load(), 0);
    EXPECT_EQ(wnd->UpdateStatus(), 4);
    EXPECT_EQ(Record().rfind("updater ", 0), 0u) << Record();
    const std::string package = wnd->Record(0)->localFile;
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(package); })) << "the installed package is removed";
    // The download folder is the user's own.
    struct stat st {};
    ASSERT_EQ(stat(std::string(CSetWnd::GetUpdateDownloadPath()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(wnd->CloseIfIdle());
}

// Two firmware rows downloaded together install one after the other, each from its own package.
TEST_F(SetWndTest, TwoFirmwareRowsInstallOneAfterTheOther) {
    cloud.AddPackage("K5_0102.bin", PYR_STANDIN_UPDATER, "BRENX_2_BX5160_THK05_1", "0102");
    cloud.AddPackage("M3_0200.bin", PYR_STANDIN_UPDATER, "BRENX_1_BX3210_LRM03_1", "0200");
    cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "K5_0102.bin", "0102") + "," +
                SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "M3_0200.bin", "0200"));
    Open({ModelRow(kRowK5, 0x0100), ModelRow(kRowM3, 0x0100)});
    ASSERT_TRUE(Checked());
    ASSERT_TRUE(wnd->Row(0)->IsChecked() && wnd->Row(1)->IsChecked());
    ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
    ASSERT_TRUE(PumpUntil([&] { return State(*wnd, 0) >= 7 && State(*wnd, 1) >= 7; }, 30000));
    EXPECT_EQ(State(*wnd, 0), 7);
    EXPECT_EQ(State(*wnd, 1), 7);
    EXPECT_EQ(RowText(0, "OldRev"), "V0102");
    EXPECT_EQ(RowText(1, "OldRev"), "V0200");
    // start, end, start, end: the second updater starts only once the first has ended.
    std::istringstream lines(Record());
    std::vector<std::string> kinds;
    for (std::string kind, pid; lines >> kind >> pid;) kinds.push_back(kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"updater", "updater-end", "updater", "updater-end"})) << Record();
    EXPECT_EQ(wnd->UpdateStatus(), 4);
}

// A package that fails the check is deleted and never starts, and its row says why; a failing updater,
// or one that ends without reporting success, leaves its row failed; a report from anyone but the updater
// counts not. Once no row works any more, the status line and the update button say so at once.
TEST_F(SetWndTest, RefusedPackagesAndFailedUpdatesEndInEight) {
    const auto stranger = cloudhost::MakeSigningKey();
    enum class Change { None, OtherKey, Tamper, NoSignature, OtherFile };
    struct Case {
        const char* what;
        Change change;
        const char* updaterMode;
        bool started;
        const char* rowText;  // the text id of the row's status
    } cases[] = {
        {"signed by another key", Change::OtherKey, "", false, "UpdateRefusedUnknownKeyText"},
        {"changed after signing", Change::Tamper, "", false, "UpdateRefusedMismatchText"},
        {"without a signature", Change::NoSignature, "", false, "UpdateRefusedUnsignedText"},
        {"signed for another file", Change::OtherFile, "", false, "UpdateRefusedOtherFileText"},
        {"updater reports failure", Change::None, "fail", true, "UpdateFailText"},
        {"updater ends silently, a stranger reports success", Change::None, "silent", true, "UpdateFailText"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record);
        const std::string files = cloud.Folder() + "/files/";
        cloud.AddPackage("K5_0102.bin", PYR_STANDIN_UPDATER, "BRENX_2_BX5160_THK05_1", "0102",
                         c.change == Change::OtherKey ? &stranger : nullptr);
        if (c.change == Change::OtherFile) cloud.SignAs("K5_0102.bin", {"M3_0100.bin", "BRENX_2_BX5160_THK05_1", "0102"});
        if (c.change == Change::Tamper) std::ofstream(files + "K5_0102.bin", std::ios::binary | std::ios::app) << "x";
        if (c.change == Change::NoSignature) std::filesystem::remove(files + "K5_0102.bin" + kSignatureSuffix);
        setenv("PYR_STANDIN_UPDATER", c.updaterMode, 1);
        cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "K5_0102.bin", "0102"));
        Open({ModelRow(kRowK5, 0x0100)});
        ASSERT_TRUE(Checked());
        ASSERT_TRUE(Click(*wnd, "update_fw_and_ap"));
        ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
        bool reported = false;
        ASSERT_TRUE(PumpUntil([&] {
            if (!reported && State(*wnd, 0) == 6 && std::string(c.updaterMode) == "silent" && !Record().empty()) {
                reported = PostOutsideMessage(kUpdateToolMessageText, 1, 0) > 0;
            }
            return State(*wnd, 0) == 8 || State(*wnd, 0) == 7;
        }));
        EXPECT_EQ(State(*wnd, 0), 8);
        EXPECT_EQ(RowText(0, "update_status_text"), CResourceManager::GetInstance()->GetText(c.rowText).GetData());
        // The pass is over as the row fails: the row can be tried again.
        EXPECT_EQ(wnd->UpdateStatus(), 1);
        EXPECT_TRUE(Shown(*wnd, "update_fw_and_ap"));
        EXPECT_EQ(!Record().empty(), c.started) << Record();
        // A started updater's package goes once its process has ended, which may follow its report.
        const std::string package = wnd->Record(0)->localFile;
        EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(package); })) << "no package is kept";
        EXPECT_TRUE(static_cast<COptionUI*>(wnd->Row(0)->FindSubControl("check_name_select"))->IsEnabled());
        EXPECT_TRUE(wnd->CloseIfIdle()) << "a failed row holds nothing";
        QCoreApplication::processEvents();
        wnd.reset();
        cloud.Stop();
        for (const auto& f : std::filesystem::directory_iterator(files)) std::filesystem::remove(f.path());
    }
}

// A server that holds its answers: every row says from the start that it has no answer yet (and shows its
// installed version as the check writes it), and every product is asked at once, so that the pass waits
// for one answer's time at most.
TEST_F(SetWndTest, RowsWithoutAnAnswerSaySoAndEveryProductIsAskedAtOnce) {
    std::atomic<int> waiting{0};
    std::atomic<bool> release{false};
    RecordingServer held([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/updates") return;
        ++waiting;
        for (int i = 0; i < 20000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        res.set_content("{\"name\": \"p\", \"path\": \"/files/p.bin\", \"version\": \"0\", \"version_name\": \"0\", "
                        "\"device_id\": 2}",
                        "application/json");
    });
    setenv("PYR_CLOUD_SERVER", held.Host().c_str(), 1);
    Open({ModelRow(kRowApp, 100), ModelRow(kRowK5, 0x0102), ModelRow(kRowM3, 0x0100)});
    ASSERT_TRUE(PumpUntil([&] { return wnd->RowCount() == 3; }));
    const char* names[] = {"AP", "K5", "M3"};
    // The application's installed version is its row's version text.
    const char* installed[] = {"V1008.08", "V0102", "V0100"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(State(*wnd, i), 0) << names[i];
        EXPECT_EQ(RowText(i, "check_name_select"), names[i]);
        EXPECT_EQ(RowText(i, "OldRev"), installed[i]);
    }
    EXPECT_TRUE(PumpUntil([&] { return waiting.load() == 3; }, 10000)) << waiting.load() << " of 3 asked at once";
    EXPECT_EQ(wnd->UpdateStatus(), 0);
    EXPECT_EQ(wnd->UpdateChecksDone(), 0);
    release = true;
    ASSERT_TRUE(Checked());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(State(*wnd, i), 7) << names[i];
    EXPECT_EQ(wnd->UpdateStatus(), 4);
}

// A validly signed package is started only for the row it was signed for: another product's, an older
// version's or another file's is refused, and the row learns why.
TEST_F(SetWndTest, APackageSignedForAnotherRowIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        cloudhost::PackageIdentity signedFor;
        SignatureVerdict verdict;
        const char* rowText;  // the text id of the row's status
    } cases[] = {
        {"another product", {"K5_0102.bin", "BRENX_1_BX3210_LRM03_1", "0102"}, SignatureVerdict::WrongProduct,
         "UpdateRefusedOtherProductText"},
        {"an older version", {"K5_0102.bin", "BRENX_2_BX5160_THK05_1", "0101"}, SignatureVerdict::OlderThanOffered,
         "UpdateRefusedOlderText"},
        {"a version older than the installed one", {"K5_0102.bin", "BRENX_2_BX5160_THK05_1", "0099"},
         SignatureVerdict::OlderThanInstalled, "UpdateRefusedOlderText"},
        {"another file", {"M3_0102.bin", "BRENX_2_BX5160_THK05_1", "0102"}, SignatureVerdict::WrongFile,
         "UpdateRefusedOtherFileText"},
        {"this row", {"K5_0102.bin", "BRENX_2_BX5160_THK05_1", "0102"}, SignatureVerdict::Valid, "UpdateOkText"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record);
        cloud.AddPackage("K5_0102.bin", PYR_STANDIN_UPDATER, "BRENX_2_BX5160_THK05_1", "0102");
        cloud.SignAs("K5_0102.bin", c.signedFor);
        cloud.Serve(SignedCloud::Entry("BRENX_2_BX5160_THK05_1", 2, "K5_0102.bin", "0102"));
        Open({ModelRow(kRowK5, 0x0100)});
        ASSERT_TRUE(Checked());
        ASSERT_EQ(State(*wnd, 0), 1);
        ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
        ASSERT_TRUE(PumpUntil([&] { return State(*wnd, 0) == 8 || State(*wnd, 0) == 7; }));
        const bool refused = c.verdict != SignatureVerdict::Valid;
        EXPECT_EQ(State(*wnd, 0), refused ? 8 : 7);
        EXPECT_EQ(wnd->PackageRefusal(0), c.verdict) << SignatureVerdictText(wnd->PackageRefusal(0));
        EXPECT_EQ(RowText(0, "update_status_text"), CResourceManager::GetInstance()->GetText(c.rowText).GetData());
        EXPECT_EQ(Record().empty(), refused) << Record();
        ASSERT_TRUE(PumpUntil([&] { return wnd->CloseIfIdle(); }, 5000));
        QCoreApplication::processEvents();
        wnd.reset();
        cloud.Stop();
    }
}

TEST_F(SetWndTest, TheApplicationsInstallerStartsWithoutHoldingTheWindow) {
    cloud.AddPackage("Dravik_setup.bin", PYR_STANDIN_APP, "BRENX_0_ALL_BXGEAR_1", "130");
    cloud.Serve(SignedCloud::Entry("BRENX_0_ALL_BXGEAR_1", 1, "Dravik_setup.bin", "130"));
    Open({ModelRow(kRowApp, 127)});
    ASSERT_TRUE(Checked());
    ASSERT_EQ(State(*wnd, 0), 1);
    ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
    ASSERT_TRUE(PumpUntil([&] { return Record().find("app ") == 0; }));
    EXPECT_EQ(State(*wnd, 0), 6);
    // The installer's package is removed, and with nothing left to do the pass is over.
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(wnd->Record(0)->localFile); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return wnd->UpdateStatus() == 4; }, 5000)) << wnd->UpdateStatus();
    ASSERT_TRUE(PumpUntil([&] { return wnd->CloseIfIdle(); }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wnd->GetHWND()); }, 2000));
    EXPECT_FALSE(wnd->WorkersRunning());
}

// A server that answers without a length: the download fails (the client keeps no partial file).
TEST_F(SetWndTest, ADownloadWithoutALengthFails) {
    const std::string bytes = "package bytes";
    const auto key = cloudhost::MakeSigningKey();
    WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, cloudhost::PublicKeyLine(key));
    const std::string signature = cloudhost::SignBytes(bytes, {"K5.bin", "BRENX_2_BX5160_THK05_1", "0102"}, key);
    RecordingServer files([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/files/K5.bin.minisig") {
            res.set_content(signature, "text/plain");
        } else if (req.path == "/files/K5.bin") {
            res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
                sink.write(bytes.data(), bytes.size());
                sink.done();
                return true;
            });
        }
    });
    cloud.Serve("\"BRENX_2_BX5160_THK05_1\": {\"device_id\": 2, \"name\": \"K5\", \"path\": \"" + files.Host() +
                "/files/K5.bin\", \"version\": \"0102\", \"version_name\": \"1.02\"}");
    Open({ModelRow(kRowK5, 0x0100)});
    ASSERT_TRUE(Checked());
    ASSERT_TRUE(Click(*wnd, "update_OK_btn"));
    ASSERT_TRUE(PumpUntil([&] { return State(*wnd, 0) == 8; }));
    EXPECT_FALSE(std::filesystem::exists(wnd->Record(0)->localFile));
    EXPECT_TRUE(Record().empty());
}

TEST_F(SetWndTest, TheLanguageComboTellsTheOwner) {
    cloud.Serve("");
    Open({});
    ASSERT_TRUE(Checked());
    auto* combo = static_cast<CComboUI*>(wnd->GetPaintManager()->FindControl("Language_combox_info"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3) << "the languages of Language.config";
    EXPECT_EQ(combo->GetCurSel(), 1);
    combo->SelectItem(2);
    ASSERT_EQ(ownerProc.Count(UWM_LANGUAGE_CHANGED_MSG), 1);
    EXPECT_EQ(ownerProc.got.back().second, 2u);
    EXPECT_EQ(wnd->LanguageIndex(), 2);

    // Without an owner the choice changes nothing.
    wnd->SetOwnerAndLanguage(nullptr, 2);
    combo->SelectItem(0);
    EXPECT_EQ(ownerProc.Count(UWM_LANGUAGE_CHANGED_MSG), 1);
    EXPECT_EQ(wnd->LanguageIndex(), 2);
}

// The window grows and shrinks with its contents: 900 x 500 at 96 is 1350 x 750 at 144 and 675 x 375 at 72.
TEST_F(SetWndTest, TheWindowIsSizedByItsDpi) {
    cloud.Serve("");
    struct Case {
        int dpi, width, height;
    } cases[] = {{144, 1350, 750}, {72, 675, 375}, {96, 900, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Open({});
        wnd->SetDPI(c.dpi);
        RECT r{};
        ::GetClientRect(wnd->GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        // The root fills the window once laid out, so nothing of it lies outside.
        ASSERT_TRUE(PumpUntil([&] {
            CControlUI* root = wnd->GetPaintManager()->GetRoot();
            return root && root->GetPos().right == c.width && root->GetPos().bottom == c.height;
        }, 10000));
        // Leaving the update tip sets the window's size again, at its DPI.
        ASSERT_TRUE(Click(*wnd, "set_in_update_wnd_btn"));
        ::GetClientRect(wnd->GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, c.width);
        wnd->StopWorkerThreads();
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
    }
}

// Opening the language list and picking a language keeps the window's rows, their answers and the status
// line: only the texts follow.
TEST_F(SetWndTest, ALanguageChangeKeepsTheListAndTheStatus) {
    cloud.Serve(SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "M3_0100.bin", "0100"));
    Open({ModelRow(kRowM3, 0x0100), ModelRow(kRowApp, 100)});
    ASSERT_TRUE(Checked());
    ASSERT_EQ(wnd->RowCount(), 2);
    ASSERT_EQ(wnd->UpdateStatus(), 4);
    auto* combo = static_cast<CComboUI*>(wnd->GetPaintManager()->FindControl("Language_combox_info"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3);
    // The drop-down is a window of its own, with a first layout of its own.
    ASSERT_TRUE(combo->Activate());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    combo->SelectItem(2);
    combo->CloseDropDown();
    ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, 0, 0);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // A second pass would add its rows and answer for the first two only.
    ASSERT_FALSE(PumpUntil([&] { return wnd->RowCount() != 2 || wnd->UpdateChecksDone() != 1; }, 1000));
    EXPECT_EQ(wnd->RowCount(), 2);
    EXPECT_EQ(wnd->UpdateChecksDone(), 1);
    EXPECT_EQ(wnd->UpdateStatus(), 4);
    EXPECT_EQ(combo->GetCount(), 3) << "the languages are listed once";
    EXPECT_EQ(ownerProc.Count(UWM_LANGUAGE_CHANGED_MSG), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(State(*wnd, i), 7);
}

// The date said as "last checked" is the date a server last answered: a pass that nobody answered keeps
// the one before. A window that asks nothing after such a pass says the server could not be reached
// rather than that everything is up to date.
TEST_F(SetWndTest, APassNobodyAnsweredIsNotTakenForAnUpToDateCheck) {
    const std::string file = std::string(CSetWnd::GetUserDataPath()) + kUpdateTimeConfigName;
    std::ofstream(file) << "{\"updatelasttime\": {\"value\": \"2024-3-5\"}}";
    setenv("PYR_CLOUD_SERVER", ("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort())).c_str(), 1);
    Open({ModelRow(kRowM3, 0x0100), ModelRow(kRowK5, 0x0100)});
    ASSERT_TRUE(Checked());
    EXPECT_EQ(wnd->UpdateStatus(), 2);
    EXPECT_NE(ReadFile(file).find("\"2024-3-5\""), std::string::npos) << ReadFile(file);
    wnd->StopWorkerThreads();
    const CUpdateCheckResult last = wnd->LastAnswer();
    EXPECT_TRUE(last.IsServerUnreachable());
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    wnd.reset();

    // The next opening asks nothing and goes by that answer.
    cloud.Serve(SignedCloud::Entry("BRENX_1_BX3210_LRM03_1", 2, "M3_0100.bin", "0100"));
    ownerProc.got.clear();
    wnd = std::make_unique<CSetWnd>();
    ASSERT_NE(wnd->Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500), nullptr);
    wnd->SetOwnerAndLanguage(owner, 1);
    wnd->SetDeviceList({ModelRow(kRowM3, 0x0100), ModelRow(kRowK5, 0x0100)}, 0);
    wnd->SetLastAnswer(last);
    wnd->ShowWindow(true, false);
    ASSERT_TRUE(Checked());
    EXPECT_EQ(wnd->UpdateStatus(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(State(*wnd, i), 0);
    EXPECT_EQ(ownerProc.Count(UWM_CLEAR_UPDATE_BADGE_MSG), 0);
    EXPECT_EQ(wnd->LastUpdateText(), "2024-3-5");
    wnd->StopWorkerThreads();
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    wnd.reset();

    // A pass the server answers writes today's date.
    Open({ModelRow(kRowM3, 0x0100)});
    ASSERT_TRUE(Checked());
    EXPECT_EQ(wnd->UpdateStatus(), 4);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string today = std::to_string(now.wYear) + "-" + std::to_string(now.wMonth) + "-" + std::to_string(now.wDay);
    EXPECT_NE(ReadFile(file).find("\"" + today + "\""), std::string::npos) << ReadFile(file);
}

TEST_F(SetWndTest, DpiTakesOnlyTheKnownSteps) {
    CSetWnd w;
    struct Case {
        int in, out;
    } cases[] = {{100, 96}, {144, 144}, {48, 48}, {192, 192}, {200, 96}, {144, 144}};
    for (const Case& c : cases) {
        w.SetDPI(c.in);
        EXPECT_EQ(w.GetDPI(), c.out) << c.in;
    }
}

}  // namespace
