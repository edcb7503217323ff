// The cloud window, headless, against the cloudhost program on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "cloud/cloud_server.h"
#include "cloud/cloud_share_list_item.h"
#include "cloud/cloud_wnd.h"
#include "cloud/http_request.h"
#include "cloud/login_file.h"
#include "cloudhost/cloudhost_process.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/win/folders.h"
#include "platform/win/settings.h"

namespace {

using apptest::PumpUntil;

// Works the cloud window's controls as a user would and compares three places afterwards: the
// texts and rows on screen, the files in a temporary home, and the server's own answers. StartHost
// has to come before Open and before accounts or uploads, since it starts the server and puts its
// address into the environment. The helpers then wait on numbered worker slots before the checks
// read anything. CloudSharing adds this computer's local files and direct REST calls that play
// another computer. The plain tests further down need no server: they feed the input rules, the
// answer parser and the merge functions directly.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds one test's home folder, server and window. The usual order is StartHost, AddAccount where
// a login is needed, Open, then clicks. TearDown copes with a test that has closed the window
// itself, because Close returns at once when m_wnd is empty.
class CloudWindow : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        // The resource path is set first, since res.xml is then asked for by its bare name.
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        // The token is a global that outlives the fixture. Without this reset a login in one test
        // would still count as a login for the next one run in the same process.
        g_cloudToken.Set("");
    }
    void TearDown() override {
        // The window goes first, while its server and the environment variable still exist, and
        // the server goes before m_home, which holds its data folder.
        Close();
        m_host.reset();
        ::unsetenv(kCloudServerEnv);
        CResourceManager::GetInstance()->Release();
    }

    // A copy of the sample data, or of a seed of the test's own.
    void StartHost(const std::string& seed = {}, const std::vector<std::string>& extra = {}) {
        // The data lies inside the temporary home under a fixed name, so tests can reach the
        // server's files directly: Mails reads cloud/mails, and others add files to cloud/files.
        const std::string data = m_home.Path() + "/cloud";
        // The server works on a copy, so mails, accounts and uploads of one test do not reach the
        // shared sample data.
        std::filesystem::copy(PYR_CLOUDHOST_SAMPLE, data, std::filesystem::copy_options::recursive);
        // A seed replaces seed.json alone; the other copied sample files stay. The stream is a
        // temporary, closed at the end of the statement, so the text is on disk before the server
        // starts.
        if (!seed.empty()) std::ofstream(data + "/seed.json") << seed;
        m_host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data, extra);
        ASSERT_GT(m_host->Port(), 0);
        ::setenv(kCloudServerEnv, m_host->Server().c_str(), 1);
    }

    int Post(const char* path, const std::string& body) {
        // The answer's text is thrown away; callers get the HTTP status, which is read straight
        // after the request because it is that of the last one.
        std::vector<char> answer(4096, '\0');
        InitHttpSettings();
        // The length passed counts the closing zero byte of the string: a body of "a=b" is passed
        // as 4.
        HttpRequest("POST", m_host->Server() + path, body.c_str(), static_cast<int>(body.size() + 1), answer.data(),
                    answer.size());
        return GetHttpLastStatus();
    }
    void AddAccount(const std::string& name, const std::string& password, const std::string& email) {
        // The values go into the form body as they stand, without encoding, so names and passwords
        // given here must be free of characters such as "&" and "%". A status of 201 means the
        // account was created.
        ASSERT_EQ(Post("/api/users", "name=" + name + "&email=" + email + "&password=" + password +
                                         "&password_confirmation=" + password + "&country_id=156&language_id=1"),
                  201);
    }

    // The mails the server kept, in their order.
    std::string Mails() {
        std::vector<std::string> files;
        // Before a first mail there may be no such folder; the result is then an empty string and
        // not an error.
        const std::string folder = m_home.Path() + "/cloud/mails";
        if (std::filesystem::is_directory(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
        // A directory iterator gives files in no promised order, so the paths are sorted to make
        // the joined text the same on each run.
        std::sort(files.begin(), files.end());
        std::string all;
        for (const std::string& f : files) all += ReadAll(f) + "\n";
        return all;
    }

    // Opens the window and waits for its start-up worker.
    void Open(const std::string& interfaceLanguage = {}) {
        m_wnd = std::make_unique<CCloudWnd>();
        // The language is set before Create, so that it is already known when the start-up work
        // begins.
        m_wnd->SetInterfaceLanguage(interfaceLanguage);
        ASSERT_NE(m_wnd->Create(nullptr, "CloudWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        // "windowinit" starts the start-up worker; then it runs to its end.
        PumpUntil([&] { return m_wnd->IsSlotBusy(5); }, 300);
        // The wait has two steps. The one above gives the worker up to 300 ms to begin, since an
        // idle slot at that point may just mean not started yet; its result is ignored because a
        // quick worker may already be done. This one then demands that the slot is idle within 8
        // seconds.
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(5); }, 8000));
        Settle();
    }
    void Close() {
        if (!m_wnd) return;
        // Closing goes through the button, so the window's own shutdown runs. The object is
        // deleted further down only after the wait for its native window to vanish.
        Click("closebtn");
        PumpUntil([&] { return !::IsWindow(m_wnd->GetHWND()); }, 2000);
        m_wnd.reset();
    }
    // The UI tasks the workers handed over are run.
    void Settle() {
        // One handled event may post another, so the queue is worked through five times, each
        // round limited to 10 ms.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    CControlUI* C(const char* name) { return m_wnd->Find(name); }
    std::string Text(const char* name) { return C(name) ? C(name)->GetText().GetData() : "<none>"; }
    void Type(const char* name, const std::string& text) { C(name)->SetText(text.c_str()); }
    void Check(const char* name, bool on) { static_cast<CCheckBoxUI*>(C(name))->SetCheck(on, false); }
    // Sends the click notice straight to the window's handlers, without a mouse position. The
    // control therefore need not be on the page now shown.
    void Click(const char* name) { m_wnd->GetPaintManager()->SendNotify(C(name), DUI_MSGTYPE_CLICK); }
    // The page numbers the tests meet: 0 is the login, 1 the registration, 2 the notice that a
    // mail is on its way, 3 the account page with the password change, and 4 the lists shown after
    // a login.
    int Page() { return m_wnd->Pages()->GetCurSel(); }
    // Clicks and waits for the slot's worker and its UI tasks.
    void ClickAndWait(const char* name, int slot) {
        // The handler has to mark its slot busy before Click returns. Otherwise the wait below
        // would see an idle slot and end before the work had begun.
        Click(name);
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(slot); }, 8000)) << name;
        Settle();
    }
    // Fills in the login page and waits on slot 2. It does not judge the outcome, so it serves for
    // refused logins too; callers look at Page or at the "us_id" text.
    void LogIn(const std::string& name, const std::string& password, bool save) {
        Type("cloud_id_edit", name);
        Type("cloud_pw_edit", password);
        Check("save_cloud_information", save);
        ClickAndWait("cloud_load_btn", 2);
    }
    CListUI* List(const char* name) { return static_cast<CListUI*>(C(name)); }
    // The cast is a checked one: a row of some other type gives null, which some callers test
    // before they use it.
    CCloudShareListItemUI* Row(const char* list, int i) {
        return dynamic_cast<CCloudShareListItemUI*>(List(list)->GetItemAt(i));
    }
    std::string Ini() { return ReadAll(GetLoginIniPath()); }

    // Declared before the server and the window, so it is destroyed after them, and the folder
    // outlives what was using it.
    apptest::TempHome m_home;
    std::unique_ptr<cloudhost::CloudHostProcess> m_host;
    std::unique_ptr<CCloudWnd> m_wnd;
};

TEST_F(CloudWindow, RegistrationIsRefusedPerFieldAndAccepted) {
    StartHost();
    Open();
    ClickAndWait("cloud_register_btn", 1);
    EXPECT_EQ(Page(), 1);
    auto* countries = static_cast<CComboUI*>(C("country_combo"));
    ASSERT_GT(countries->GetCount(), 0);
    ClickAndWait("cloud_register_btn", 1);  // a second opening does not list them twice
    // The page has now been opened twice. The 11 countries and 3 languages are what the sample
    // data yields once, so doubled lists would show up here.
    EXPECT_EQ(countries->GetCount(), 11);
    EXPECT_EQ(static_cast<CComboUI*>(C("language_combo"))->GetCount(), 3);
    countries->SelectItem(2, false, false);  // China, 156

    // Each case breaks one rule and leaves the other fields valid, so the message can be traced to
    // that rule. "abc12" has five characters where six are the least, and "SECRET1" differs from
    // "secret1" in case alone. "samples" meets the text rule with its seven letters and is refused
    // because the account exists.
    struct Case {
        const char *name, *email, *password, *confirmation;
        bool terms;
        const char* label;
        const char* text;
    } cases[] = {
        {"abc12", "dora@example.com", "secret1", "secret1", true, "error_text", "ID错误"},
        {"doraX1", "dora.example.com", "secret1", "secret1", true, "error_text", "邮箱错误"},
        {"doraX1", "dora@example.com", "short", "short", true, "pass_err", "密码不合法"},
        {"doraX1", "dora@example.com", "secret1", "SECRET1", true, "pass_err", "两次输入的内容不相同"},
        {"doraX1", "dora@example.com", "secret1", "secret1", false, "pass_err", "请同意条约"},
        {"samples", "dora@example.com", "secret1", "secret1", true, "error_text", "the name is taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Type("id_edit", c.name);
        Type("email_edit", c.email);
        Type("password_edit", c.password);
        Type("password_config_edit", c.confirmation);
        Check("term_check", c.terms);
        ClickAndWait("cloud_ask_of_apply_btn", 4);
        EXPECT_EQ(Text(c.label), c.text);
        // A refusal must leave the user on the form; the next case types over the fields in place.
        EXPECT_EQ(Page(), 1);
    }
    // Only the name is typed anew. The last case left a valid address, matching passwords and the
    // ticked terms in the form, so the taken name was the one thing in the way.
    Type("id_edit", "doraX1");
    ClickAndWait("cloud_ask_of_apply_btn", 4);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(Text("cloud_email_"), "dora@example.com");
    // Logging in past the window shows that the server really stored this name with this password.
    EXPECT_EQ(Post("/api/authorizations", "username=doraX1&password=secret1"), 201);
    // The form keeps no typed password once left; the mail that is on its way is there.
    EXPECT_EQ(Text("password_edit"), "");
    EXPECT_EQ(Text("password_config_edit"), "");
    EXPECT_NE(Mails().find("To: dora@example.com"), std::string::npos);
    EXPECT_NE(Mails().find("doraX1"), std::string::npos);
    // Page 2 remembers where it was reached from: after a registration Back leads to the form,
    // after a forgotten password it leads to the login page.
    Click("cloud_ask_of_back_btn");
    EXPECT_EQ(Page(), 1);
}

// The registration's language starts as the language the program speaks.
TEST_F(CloudWindow, TheRegistrationsLanguageIsTheInterfacesLanguage) {
    StartHost();
    for (const char* language : {"English", "繁體中文"}) {
        SCOPED_TRACE(language);
        // The language is handed over before the window is created, so each language needs a
        // window of its own.
        Open(language);
        ClickAndWait("cloud_register_btn", 1);
        auto* languages = static_cast<CComboUI*>(C("language_combo"));
        // Checked before the index is used below, since a combo with nothing selected has no item
        // to ask for its text.
        ASSERT_GE(languages->GetCurSel(), 0);
        EXPECT_EQ(std::string(languages->GetItemAt(languages->GetCurSel())->GetText().GetData()), language);
        // Closed within the loop, because the next Open puts a new object into m_wnd and would
        // destroy the old one without its shutdown.
        Close();
    }
}

// A forgotten password, by hand as a user finishes it: the window's request, the kept mail, its link's page
// and the new password, which then logs in.
TEST_F(CloudWindow, AForgottenPasswordIsSetAgainThroughTheMailsLink) {
    StartHost();
    AddAccount("hanaX1", "secret1", "hana@example.com");
    Open();
    Type("cloud_email_forget", "hana@example.com");
    ClickAndWait("cloud_forget_password_btn", 3);
    EXPECT_EQ(Page(), 2);
    // Back goes where the request came from: the login page.
    Click("cloud_ask_of_back_btn");
    EXPECT_EQ(Page(), 0);
    std::smatch link;
    // Kept in a variable because the match results point into this string; they would dangle if
    // the text were a temporary.
    const std::string mails = Mails();
    // Group 1 takes the token out of the link. It allows letters, digits, "_" and "-", so the
    // token can go into the form body below without encoding.
    ASSERT_TRUE(std::regex_search(mails, link, std::regex("http://\\S+/password/reset\\?token=([A-Za-z0-9_-]+)"))) << mails;
    EXPECT_EQ(Post("/password/reset", "token=" + link[1].str() + "&password=newpass1&password_confirmation=newpass1"),
              200);
    // The new password is tried through the window, which closes the circle: reaching page 4 with
    // a token set means that the reset took effect.
    LogIn("hanaX1", "newpass1", false);
    EXPECT_EQ(Page(), 4);
    EXPECT_FALSE(g_cloudToken.Get().empty());
}

TEST_F(CloudWindow, ASavedLoginComesBackByItsTokenAndNothingSecretIsInClear) {
    StartHost();
    AddAccount("erinX1", "secret1", "erin@example.com");
    Open();
    LogIn("erinX1", "wrong12", false);
    EXPECT_EQ(Text("us_id"), "用户名或者密码错误！");
    LogIn("erinX1", "secret1", false);
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(Text("cloud_personal_share_id_name"), "erinX1'Cloud");
    // The login was made without the save box, so neither section may appear in the file although
    // the login itself succeeded.
    EXPECT_EQ(Ini().find("[ID]"), std::string::npos);
    EXPECT_EQ(Ini().find("[TOKEN]"), std::string::npos);
    Close();
    Open();
    EXPECT_EQ(Page(), 0);  // nothing saved: no refresh
    Close();

    // An earlier version's clear password and token: the token is not sent, the password goes.
    std::ofstream(GetLoginIniPath(), std::ios::binary) << "[ID]\r\n0=erinX1\r\n[PASSWORD]\r\n0=secret1\r\n[TOKEN]\r\n0=cleartoken\r\n";
    Open();
    EXPECT_EQ(Page(), 0);
    // This login saves, over the file written above, so it must both store the new login and clear
    // away the readable password.
    LogIn("erinX1", "secret1", true);
    const std::string token = g_cloudToken.Get();
    ASSERT_FALSE(token.empty());
    const std::string ini = Ini();
    // Neither the password nor the token may be found as plain text anywhere in the file. The name
    // stays readable, and ReadLoginToken still gives back the very same token, so what is stored
    // can be turned back into it.
    EXPECT_EQ(ini.find("secret1"), std::string::npos);
    EXPECT_EQ(ini.find(token), std::string::npos);
    EXPECT_EQ(ReadLoginValue("ID", "0"), "erinX1");
    EXPECT_EQ(ReadLoginToken(), token);
    Close();

    // With the global empty, the token in the file is the one thing that can log the next window
    // in.
    g_cloudToken.Set("");  // as after a new start of the program
    Open();
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(Text("cloud_personal_share_id_name"), "erinX1'Cloud");
    EXPECT_FALSE(g_cloudToken.Get().empty());
    EXPECT_NE(g_cloudToken.Get(), token);  // refreshed, and the old one replaced
    // The refreshed token must be written back as well. The next start would otherwise offer the
    // one that has just been replaced.
    EXPECT_EQ(ReadLoginToken(), g_cloudToken.Get());
}

TEST_F(CloudWindow, APasswordChangeEndsTheSavedLoginAndTheOldPassword) {
    StartHost();
    AddAccount("finnX1", "secret1", "finn@example.com");
    Open();
    LogIn("finnX1", "secret1", true);
    ClickAndWait("cloud_personal_share_id_name", 13);
    EXPECT_EQ(Page(), 3);
    EXPECT_EQ(Text("NameCloud"), "finnX1");
    EXPECT_EQ(Text("EmailCloud"), "finn@example.com");

    Type("revise_password", "newpass1");
    Type("revise_password_re", "NEWPASS1");
    // A plain Click is enough: the two texts differ in case, and the message is expected at once,
    // with no worker to wait for.
    Click("cloud_edit_save_btn");
    EXPECT_EQ(Text("tipe_worng"), "两次输入的密码不相同");
    Type("revise_password_re", "newpass1");
    ClickAndWait("cloud_edit_save_btn", 12);
    EXPECT_EQ(Page(), 0);
    // After the change the saved login has to be gone; the test sees that by this entry reading
    // "0". The two requests below check the server's side, where the old password gives 401 and
    // the new one 201.
    EXPECT_EQ(ReadLoginValue("TOKEN", "x"), "0");
    EXPECT_EQ(Post("/api/authorizations", "username=finnX1&password=secret1"), 401);
    EXPECT_EQ(Post("/api/authorizations", "username=finnX1&password=newpass1"), 201);

    // The server gone, a change is not counted.
    m_host->Stop();
    // The successful change above ended the saved login, so a token is put back here. If the
    // failed change wrongly counted as done, "kept" would disappear.
    ASSERT_TRUE(SaveLoginToken("kept"));
    // The window is back on page 0 by now, but the fields of page 3 can still be found by name and
    // filled.
    Type("revise_password", "other123");
    Type("revise_password_re", "other123");
    ClickAndWait("cloud_edit_save_btn", 12);
    EXPECT_EQ(Text("tipe_worng"), "网络连接可能存在问题，无法连接到服务器");
    EXPECT_EQ(ReadLoginToken(), "kept");
}

TEST_F(CloudWindow, PublicRowsComeInCategoryOrderWithTagsAndCache) {
    StartHost();
    Open();
    // The sample data's public profiles: categories 1, 1, 2, 3, 3, 4, 4, 4.
    const int categories[] = {1, 1, 2, 3, 3, 4, 4, 4};
    const char* names[] = {"Build order macro", "连点宏", "Spare slot", "Aurora wave", "夜間呼吸", "Arena shooter",
                           "MOBA 团战", "Racing"};
    CListUI* list = List(kPublicListName);
    ASSERT_EQ(list->GetCount(), 8);
    // The login file doubles as a cache of the listed rows: one section per share id, with keys
    // such as NAME, FILE for the category, and URL.
    PrivateProfile cache;
    ASSERT_TRUE(cache.Load(GetLoginIniPath()));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        CCloudShareListItemUI* row = Row(kPublicListName, i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::string(row->GetProfileName().GetData()), names[i]);
        CControlUI* slider = row->FindSubControl("grade_slider");
        // The slider carries its row number as text, "share_cloud_list_0" for the first row, so it
        // has to match the row's place in the list.
        EXPECT_EQ(std::string(slider->GetUserData().GetData()), "share_cloud_list_" + std::to_string(i));
        EXPECT_EQ(std::string(row->FindSubControl("sharelanguage")->GetText().GetData()), "tw");
        EXPECT_EQ(std::string(row->FindSubControl("shareName")->GetText().GetData()), "0");
        const std::string id = row->GetShareIdText().GetData();
        EXPECT_EQ(cache.Get(id, "NAME", ""), names[i]);
        EXPECT_EQ(cache.Get(id, "FILE", ""), std::to_string(categories[i]));
        EXPECT_EQ(cache.Get(id, "INAME", ""), "0");
        EXPECT_EQ(cache.Get(id, "LANGUAGE", ""), "tw");
        EXPECT_EQ(cache.Get(id, "URL", ""), std::string(row->GetUrl().GetData()));
    }
    EXPECT_EQ(List(kPersonalListName)->GetCount(), 0);  // no token: no own list

    // The public refresh empties the list first.
    ClickAndWait("cloud_public_refresh", 11);
    // Eight again and not sixteen: the new answer takes the place of the old rows.
    EXPECT_EQ(list->GetCount(), 8);
    ClickAndWait("share_cloud_list", 0);
    // Category 4 stands three times in the array above, for the last three names.
    EXPECT_EQ(list->GetCount(), 3);  // the game modes only
}

TEST_F(CloudWindow, TheFourSortsKeepOrRevertEqualKeysAsTheirOrderSays) {
    StartHost(R"({"owner": "samples", "profiles": [
        {"name": "A", "original_name": "a.mac", "path": "/files/a", "category_id": 1, "score": 3, "updated_at": "2026-01-01 00:00:01"},
        {"name": "X", "original_name": "x.mac", "path": "/files/x", "category_id": 1, "score": 5, "updated_at": "2026-01-01 00:00:03"},
        {"name": "B", "original_name": "b.mac", "path": "/files/b", "category_id": 1, "score": 3, "updated_at": "2026-01-01 00:00:01"}]})");
    Open();
    ASSERT_EQ(List(kPublicListName)->GetCount(), 3);
    // X has both the highest score and the latest time, while A and B are equal in both, and the
    // listed order is A, X, B. ranking_1 and ranking_3 put X first, ranking_2 and ranking_4 put it
    // last. ranking_1 and ranking_4 turn the equal pair round to B, A; ranking_2 and ranking_3
    // keep A, B. An item that is no sort leaves A, X, B.
    struct Case {
        const char* item;
        const char* order;
    } cases[] = {{"ranking_1", "XBA"}, {"ranking_2", "ABX"}, {"ranking_3", "XAB"}, {"ranking_4", "BAX"}, {"other", "AXB"}};
    // Tells the menu handler which list to sort; the value 2 makes it act on the public list, as
    // the checks below show.
    g_cloudSortTarget = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each sort starts from the listed order.
        ClickAndWait("cloud_public_refresh", 11);
        Row(kPublicListName, 0)->SetChecked(true);
        TMenuCmd cmd;
        cmd.szName = c.item;
        // The message carries the address of a local object. That works because SendMessage
        // returns only after the window has handled it.
        m_wnd->SendMessage(WM_MENUCLICK, reinterpret_cast<WPARAM>(&cmd), 0);
        std::string order;
        for (int i = 0; i < List(kPublicListName)->GetCount(); ++i) {
            order += Row(kPublicListName, i)->GetProfileName().GetData();
            // Sorting moves rows, so the numbers in their sliders must be given out again from the
            // top.
            EXPECT_EQ(std::string(Row(kPublicListName, i)->FindSubControl("grade_slider")->GetUserData().GetData()),
                      "share_cloud_list_" + std::to_string(i));
        }
        EXPECT_EQ(order, c.order);
        // A was checked in the first place. A sort drops the checks: ranking_2 leaves A in front
        // and it is still unchecked. The item that does not sort keeps it checked.
        EXPECT_EQ(Row(kPublicListName, 0)->IsChecked(), std::string(c.item) == "other");
    }
}

TEST_F(CloudWindow, ClosingWhileTheServerWithholdsAnAnswerReturnsAtOnce) {
    StartHost({}, {"--withhold", "/api/authorizations"});
    // Only the login path is withheld, so creating the account is still answered.
    AddAccount("gwenX1", "secret1", "gwen@example.com");
    Open();
    Type("cloud_id_edit", "gwenX1");
    Type("cloud_pw_edit", "secret1");
    // Click and not ClickAndWait, since the worker would stay busy for as long as the answer is
    // held back.
    Click("cloud_load_btn");
    ASSERT_TRUE(m_wnd->IsSlotBusy(2));
    Click("cloud_load_btn");  // the busy slot keeps its worker
    // Gives the worker time to get into its request, so that the close meets a waiting connection
    // and not one about to start.
    QTest::qWait(100);
    ASSERT_TRUE(m_wnd->IsSlotBusy(2));
    const auto t0 = std::chrono::steady_clock::now();
    Click("closebtn");
    const auto took = std::chrono::steady_clock::now() - t0;
    // The slot must be idle as soon as the click returns, which means that closing ends the
    // waiting worker and does not leave it behind.
    EXPECT_FALSE(m_wnd->IsSlotBusy(2));
    EXPECT_LT(took, std::chrono::seconds(2));  // the request would wait 30 s
    // The native window goes a little later than the click, through the event loop, so events are
    // run until the handle is no longer valid.
    PumpUntil([&] { return !::IsWindow(m_wnd->GetHWND()); }, 2000);
    EXPECT_FALSE(::IsWindow(m_wnd->GetHWND()));
    m_wnd.reset();
}

// ---------------------------------------------------------------------------------------------

TEST(CloudInputRules, AccountTextAndEmailAddresses) {
    // Account text is 6 to 16 ASCII letters or digits: 6 and 16 characters pass, 5 and 17 fail, as
    // do a blank, "_" and an accented letter. An address needs something before the "@" and a dot
    // in the domain, and may not have two dots in a row. The accented literal is split in two
    // because "12" would otherwise be read as part of the hex escape.
    struct Case {
        const char* text;
        bool account;
        bool email;
    } cases[] = {
        {"abc123", true, false},           {"abcdefghij123456", true, false},
        {"abc12", false, false},           {"abcdefghij1234567", false, false},
        {"abc 123", false, false},         {"abc_123", false, false},
        {"abc\xC3\xA9" "12", false, false}, {"a.b-c+d@mail.example.com", false, true},
        {"user@localhost", false, false},  {"@example.com", false, false},
        {"a@b.c", false, true},            {"a..b@example.com", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCloudWnd::IsValidAccountText(c.text), c.account) << c.text;
        EXPECT_EQ(CCloudWnd::IsValidEmail(c.text), c.email) << c.text;
    }
    // "@example.com" has 12 bytes, so 242 letters in front give 254, the longest address accepted;
    // one letter more makes 255.
    const std::string longLocal(242, 'a');
    EXPECT_TRUE(CCloudWnd::IsValidEmail(longLocal + "@example.com"));    // 254 bytes
    EXPECT_FALSE(CCloudWnd::IsValidEmail(longLocal + "a@example.com"));  // 255
    // A text far beyond the limit has to be answered with false as well, like the one that is a
    // single byte too long.
    EXPECT_FALSE(CCloudWnd::IsValidEmail(std::string(100000, 'a') + "@example.com"));
}

TEST(CloudInputRules, WebmailPagesByDomain) {
    EXPECT_EQ(CCloudWnd::GetEmailDomain("a@b@qq.com"), "qq.com");
    EXPECT_EQ(CCloudWnd::GetEmailDomain("nobody"), "nobody");
    // Domains are compared without regard to case. One that is not known gives an empty page, as
    // the last check shows.
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@GMAIL.COM"), CCloudWnd::GetWebmailPage("x@gmail.com"));
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@gmail.com"), "mail.google.com");
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@unknown.example"), "");
}

TEST(CloudProfileAnswer, IdsMustBeShortDecimalsAndMissingFieldsReadEmpty) {
    // Of the seven entries three are kept: 7, "12" and the one of 18 digits. Dropped are the id
    // with a bracket, the one of 19 digits, the negative one and the entry without an id. The ids
    // become section names in the login file, where a "]" would end the name early. The comment
    // after the closing brace must not make the answer fail.
    const std::string answer = R"({"data": [
        {"id": 7, "name": "seven", "path": "http://h/7", "original_name": "7.json", "updated_at": "2026-01-02 03:04:05",
         "category_id": 4, "score": 5},
        {"id": "12", "name": "line\nbreak"},
        {"id": "1]2"}, {"id": "1234567890123456789"}, {"id": -3}, {"name": "no id"},
        {"id": 123456789012345678, "path": 5, "score": "4"}
    ]} // a comment)";
    std::vector<CloudProfileEntry> e;
    ASSERT_TRUE(ParseProfileEntries(answer.data(), answer.size(), e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].id, "7");
    EXPECT_EQ(e[0].categoryId, 4);
    EXPECT_EQ(e[0].score, 5);
    EXPECT_EQ(e[1].id, "12");
    // The line break becomes a blank. Names are cached as ini values, which take one line each.
    EXPECT_EQ(e[1].name, "line break");
    EXPECT_EQ(e[1].path, "");
    EXPECT_EQ(e[1].categoryId, 0);
    EXPECT_EQ(e[2].id, "123456789012345678");
    // A field of the wrong type reads like a missing one: the number 5 gives no path, and the text
    // "4" gives a score of 0.
    EXPECT_EQ(e[2].path, "");
    EXPECT_EQ(e[2].score, 0);
    std::vector<CloudProfileEntry> none;
    // Text that is no JSON is reported by the return value; 8 is its length in bytes.
    EXPECT_FALSE(ParseProfileEntries("not json", 8, none));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sharing: the local list, uploads, share and backup, download and merge, grades and removal.

namespace {

// Neither the parse result nor the error text leaves this function. A caller notices a bad answer
// by what its own checks find in the value.
Json::Value ParseText(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string e;
    r->parse(text.data(), text.data() + text.size(), &v, &e);
    return v;
}

// Clicks the buttons of the message boxes shown one after another, in order.
void AnswerMessageBoxes(std::vector<const char*> buttons, std::size_t next = 0) {
    if (next >= buttons.size()) return;
    // Must be armed before the click that opens the first box: the timer fires from the event loop
    // while the box is up. The list of buttons is captured by copy, because this call has long
    // returned by then.
    QTimer::singleShot(60, [buttons, next] {
        CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
        if (!pm) return AnswerMessageBoxes(buttons, next);  // not shown yet
        // Rendered first, so that the box is laid out before the button's position is read.
        pm->Render();
        CControlUI* c = pm->FindControl(buttons[next]);
        ASSERT_NE(c, nullptr) << buttons[next];
        // The click goes to the middle of the button: edges at 10 and 50 give 30.
        const RECT r = c->GetPos();
        QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        // The next box is looked up afresh after another 60 ms, so a test lists one button for
        // each box it expects.
        AnswerMessageBoxes(buttons, next + 1);
    });
}

// Adds the local side of sharing to the window fixture: index files and profile files in the
// user's folder, the rows made from them, and REST calls that reach the account without the
// window. Tests write their local files before Open, so that the window finds them when it starts.
class CloudSharing : public CloudWindow {
protected:
    std::string Folder() { return GetUserDataFolder(); }
    // Names are joined to Folder() directly, so the folder text must end with a separator. The
    // same holds for a folder handed to WriteGameFile.
    void Write(const std::string& name, const Json::Value& v) { ASSERT_TRUE(CJsonFile::Save(Folder() + name, v)); }
    // Builds an entry as the game-mode index holds it. The bar flag is stored as the number 1 or
    // 0, not as a JSON boolean.
    static Json::Value Game(const std::string& uuid, const std::string& name, bool bar, const char* image = "gamemode/no_image.png") {
        Json::Value g(Json::objectValue);
        g["game_uuid"] = uuid;
        g["game_mode"] = name;
        g["GamePosition"] = bar ? 1 : 0;
        g["GameImagePath"] = image;
        return g;
    }
    // A game-mode file as the editor writes it.
    void WriteGameFile(const std::string& uuid, const std::string& name, const std::string& folder = {}) {
        Json::Value g = Game(uuid, name, true);
        g["AppLink"] = true;
        g["AppPath"] = "/opt/" + name;
        // The colours are nested here, while the index has flat fields: the green value of 20
        // comes back after a merge as GameLEDColourGreen.
        g["SynchroLight"]["LightInfo"]["Red"] = 10;
        g["SynchroLight"]["LightInfo"]["Green"] = 20;
        g["SynchroLight"]["LightInfo"]["Blue"] = 30;
        ASSERT_TRUE(CJsonFile::Save((folder.empty() ? Folder() : folder) + uuid + ".json", g));
    }
    // Logs in over REST and takes the token from the answer, so a test can fill an account before
    // the window is opened.
    std::string Token(const std::string& name, const std::string& password) {
        std::vector<char> answer(4096, '\0');
        CRestClient().PostForm("", m_host->Server(), "username=" + name + "&password=" + password,
                               "/api/authorizations", answer.data(), answer.size());
        return ParseText(answer.data())["access_token"].asString();
    }
    // An upload from another computer: the file from a folder of the test's own.
    void Upload(const std::string& token, const std::string& path, const std::string& name, int category, bool pub) {
        std::vector<char> answer(26000, '\0');
        // The name goes into a query string and is therefore encoded; an "&" in it would otherwise
        // start a new parameter.
        const std::string q = "/api/profiles?name=" + EncodeFormValue(name) + "&category_id=" + std::to_string(category) +
                              "&is_share=" + (pub ? "public" : "private");
        ASSERT_GT(CRestClient().UploadProfile(path, m_host->Server(), token, q, answer.data(), answer.size()), 0) << path;
    }
    Json::Value Own(const std::string& token, int category) {
        // One megabyte, since this answer lists all profiles of a category and grows with them.
        std::vector<char> answer(1 << 20, '\0');
        CRestClient().Get(m_host->Server(), token, "", answer.data(), answer.size(),
                          "/api/user/profiles?category_id=" + std::to_string(category), "GET");
        return ParseText(answer.data())["data"];
    }
    // Counts the account's profiles with this file name and this sharing state. A private and a
    // public copy of one file are thus told apart, and a double shows as 2.
    int CountOwn(const std::string& token, int category, const std::string& file, const char* share) {
        int n = 0;
        for (const Json::Value& e : Own(token, category))
            n += e["original_name"].asString() == file && e["is_share"].asString() == share;
        return n;
    }
    std::string Fetch(const std::string& url) {
        const std::string path = m_home.Path() + "/fetched";
        // The previous result is removed first, so a failed download cannot be taken for a good
        // one by reading old content.
        std::filesystem::remove(path);
        CRestClient().DownloadFile(url, path, nullptr, nullptr);
        return ReadAll(path);
    }
    // The kinds of the combo are 0 for game modes, 1 for macros and 2 for lights. The local list
    // is filled again for the kind chosen.
    void ShowKind(int kind) {
        auto* combo = static_cast<CComboUI*>(C("Game_mode_share"));
        combo->SelectItem(kind, false, true);
        Settle();
    }
    void CheckBox(const std::string& name) {
        auto* box = static_cast<CCheckBoxUI*>(m_wnd->Find(name.c_str()));
        ASSERT_NE(box, nullptr) << name;
        box->Selected(true);
    }
    // Joins name and text of the check box that comes first in each row, giving for example
    // "gamemode_name_check_1=One". One comparison then covers the numbering, the order and the
    // labels.
    std::vector<std::string> LocalRowNames() {
        std::vector<std::string> names;
        CListUI* list = List("gamemode_list");
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* row = static_cast<CContainerUI*>(list->GetItemAt(i));
            CControlUI* box = row->GetItemAt(0);
            names.push_back(std::string(box->GetName().GetData()) + "=" + box->GetText().GetData());
        }
        return names;
    }
    std::vector<std::string> FolderFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Folder())) names.push_back(e.path().filename().string());
        // Sorted, so that two listings taken at different times can be compared as a whole.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Sends the window the notice that an option was chosen but does not change the option itself,
    // then waits on slot 8 for the request.
    void Grade(const char* list, int row, int option) {
        CControlUI* o = Row(list, row)->FindSubControl(("grade_option_" + std::to_string(option)).c_str());
        ASSERT_NE(o, nullptr);
        m_wnd->GetPaintManager()->SendNotify(o, DUI_MSGTYPE_SELECTCHANGED);
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(8); }, 8000));
        Settle();
    }
};

TEST_F(CloudSharing, CheckedGameModesMacrosAndLightsGoUpWithCoversAndTheLightRowsAreOnePerLight) {
    StartHost();
    AddAccount("sharer1", "secret1", "s@x.cn");
    Json::Value gm(Json::objectValue);
    // The default picture is spelled here in other letter case. It must still be recognised, as
    // the cover expected for g1 is the plain no_image.png.
    gm["gamemodeinfo"].append(Game("g1", "One", true, "GAMEMODE/No_Image.png"));
    gm["gamemodeinfo"].append(Game("g2", "Two", true));
    gm["gamemodeinfo"].append(Game("g3", "Gone", true));  // its file is missing
    // A picture of its own after two default ones: each cover is its game's picture.
    const std::string ownPicture = std::string("GIF89a") + "own picture";
    std::ofstream(Folder() + "own.gif", std::ios::binary) << ownPicture;
    // Only this index entry names the picture; g4.json, written below, names the default one. The
    // server is expected to get the own picture, so the index decides which cover goes up.
    gm["gamemodeinfo"].append(Game("g4", "Four", false, (Folder() + "own.gif").c_str()));
    Write("brenx_gm.config", gm);
    // The files carry the names g1, g2 and g4, while the index says One, Two and Four. The public
    // rows are later looked up by the index names.
    for (const char* g : {"g1", "g2", "g4"}) WriteGameFile(g, g);
    Json::Value macros(Json::objectValue);
    macros["MacroInfo"][0]["Guid"] = "m1";
    // Sent without encoding, this name would add a parameter of its own to the query and turn a
    // private upload public.
    macros["MacroInfo"][0]["MacroName"] = "x&is_share=public";
    Write("brenx_macro.config", macros);
    Write("m1.mac", macros["MacroInfo"][0]);
    Json::Value lights(Json::objectValue);
    // LightInfo is an array of arrays, first by device and then by light: L1 and L2 belong to
    // device 0, L3 to device 1.
    for (auto [d, guid] : {std::pair{0, "L1"}, {0, "L2"}, {1, "L3"}}) {
        Json::Value l(Json::objectValue);
        l["Guid"] = guid;
        l["LightName"] = std::string("Light ") + guid;
        lights["LightInfo"][d].append(l);
        Write(std::string(guid) + ".light", l);
    }
    Write("brenx_light.config", lights);

    Open();
    LogIn("sharer1", "secret1", false);
    const std::string token = g_cloudToken.Get();
    EXPECT_EQ(LocalRowNames(), (std::vector<std::string>{"gamemode_name_check_1=One", "gamemode_name_check_2=Two",
                                                         "gamemode_name_check_3=Gone", "gamemode_name_check_4=Four"}));
    for (int n = 1; n <= 4; ++n) CheckBox("gamemode_name_check_" + std::to_string(n));
    ClickAndWait("upload_cloud", 5);

    // Three covers and three profiles; the missing one is passed over.
    const std::string noImage = ReadAll(apptest::StagedSkinFolder() + "gamemode/no_image.png");
    ASSERT_FALSE(noImage.empty());
    for (const char* g : {"g1", "g2", "g4"}) {
        EXPECT_EQ(CountOwn(token, 4, std::string(g) + ".json", "public"), 1) << g;
        const std::string cover = CJsonFile::Load(Folder() + g + ".json")["GameImagePath"].asString();
        // A find from the back limited to position 0 asks whether the text begins with the prefix.
        // The upload has rewritten GameImagePath in the local file from a local picture to the
        // server's URL.
        EXPECT_EQ(cover.rfind(m_host->Server() + "/files/shared/", 0), 0u) << cover;
        EXPECT_EQ(Fetch(cover), std::string(g) == "g4" ? ownPicture : noImage) << g;
    }
    EXPECT_EQ(Own(token, 4).size(), 3u);
    // The server holds each game file as it was saved here, cover URL and all.
    for (const Json::Value& p : Own(token, 4)) {
        const std::string file = p["original_name"].asString();
        EXPECT_NE(ReadAll(Folder() + file).find(m_host->Server() + "/files/shared/"), std::string::npos) << file;
        EXPECT_EQ(Fetch(p["path"].asString()), ReadAll(Folder() + file)) << file;
    }
    // Each reload emptied the list first: the 8 samples and the three, once each.
    EXPECT_EQ(List(kPublicListName)->GetCount(), 11);
    EXPECT_EQ(Text("down_time"), "上传完成");
    // After a success the text is set but the label is hidden again; after a failure it stays
    // visible.
    EXPECT_FALSE(C("down_time")->IsVisible());
    // The reloads cached every listed profile, the three new game modes (category 4) among them.
    {
        PrivateProfile cache;
        ASSERT_TRUE(cache.Load(GetLoginIniPath()));
        int newGames = 0;
        for (int i = 0; i < 11; ++i) {
            CCloudShareListItemUI* row = Row(kPublicListName, i);
            ASSERT_NE(row, nullptr);
            const std::string id = row->GetShareIdText().GetData();
            EXPECT_EQ(cache.Get(id, "NAME", "-"), std::string(row->GetProfileName().GetData())) << id;
            EXPECT_EQ(cache.Get(id, "URL", "-"), std::string(row->GetUrl().GetData())) << id;
            const std::string name = row->GetProfileName().GetData();
            if (name == "One" || name == "Two" || name == "Four") {
                ++newGames;
                EXPECT_EQ(cache.Get(id, "FILE", ""), "4") << name;
            }
        }
        EXPECT_EQ(newGames, 3);
    }

    // A macro, private, its name whole.
    ShowKind(1);
    EXPECT_EQ(LocalRowNames(), (std::vector<std::string>{"gamemode_macro_check_1=x&is_share=public"}));
    CheckBox("gamemode_macro_check_1");
    ClickAndWait("upload_personal_cloud", 6);
    ASSERT_EQ(Own(token, 1).size(), 1u);
    EXPECT_EQ(Own(token, 1)[0]["name"].asString(), "x&is_share=public");
    EXPECT_EQ(Own(token, 1)[0]["is_share"].asString(), "private");

    // One row per light of every device; the third is the second device's light.
    ShowKind(2);
    EXPECT_EQ(LocalRowNames(), (std::vector<std::string>{"gamemode_lighting_check_1=Light L1",
                                                         "gamemode_lighting_check_2=Light L2",
                                                         "gamemode_lighting_check_3=Light L3"}));
    // The rows run on across the devices, so row 3 has to be led back to device 1, light 0. Taking
    // the third entry of device 0 would find nothing.
    CheckBox("gamemode_lighting_check_3");
    ClickAndWait("upload_cloud", 5);
    ASSERT_EQ(Own(token, 3).size(), 1u);
    EXPECT_EQ(Own(token, 3)[0]["original_name"].asString(), "L3.light");

    // Deleting the second light removes that light and its file only.
    static_cast<CCheckBoxUI*>(C("gamemode_lighting_check_3"))->Selected(false);
    // Light 3 was unchecked just above, so the deletion below has this one light to act on.
    CheckBox("gamemode_lighting_check_2");
    // The answer is prepared before the click, because the question is on screen while that click
    // is still being handled.
    AnswerMessageBoxes({"confirm_btn"});
    Click("delete_slecte");
    Settle();
    const Json::Value after = CJsonFile::Load(Folder() + "brenx_light.config");
    // Both device arrays must remain. If an array fell out, the lights of the later device would
    // slide to another device.
    ASSERT_EQ(after["LightInfo"].size(), 2u);
    ASSERT_EQ(after["LightInfo"][0].size(), 1u);
    EXPECT_EQ(after["LightInfo"][0][0]["Guid"].asString(), "L1");
    EXPECT_EQ(after["LightInfo"][1][0]["Guid"].asString(), "L3");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "L2.light"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "L1.light"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "L3.light"));
    // The row below moved up and took the number of its place.
    EXPECT_EQ(LocalRowNames(), (std::vector<std::string>{"gamemode_lighting_check_1=Light L1", "gamemode_lighting_check_2=Light L3"}));
}

TEST_F(CloudSharing, AShareAndTwoBackupPassesLeaveOnePrivateCopyPerRow) {
    StartHost();
    AddAccount("backer1", "secret1", "b@x.cn");
    const std::string token = Token("backer1", "secret1");
    WriteGameFile("g5", "Five");
    Json::Value m(Json::objectValue);
    m["Guid"] = "m5";
    m["MacroName"] = "Five";
    Write("m5.mac", m);
    Upload(token, Folder() + "g5.json", "Five", 4, false);
    Upload(token, Folder() + "m5.mac", "Five macro", 1, false);

    Open();
    LogIn("backer1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 2);
    // Rows come in category order, the macro of category 1 before the game mode of category 4, so
    // the game is row 1.
    Row(kPersonalListName, 1)->SetChecked(true);  // g5.json
    ClickAndWait("cloud_personal_upload", 9);
    EXPECT_EQ(CountOwn(token, 4, "g5.json", "public"), 1);
    // The shared copy is one of the user's own too: both lists show it at once.
    EXPECT_EQ(List(kPersonalListName)->GetCount(), 3);
    // The eight samples and the copy just shared.
    EXPECT_EQ(List(kPublicListName)->GetCount(), 9);

    // Called directly, with no slot to wait for. The second pass is the point of the test: it has
    // to replace the private copies of the first pass and not add to them.
    m_wnd->BackupProfiles();
    m_wnd->BackupProfiles();
    Settle();
    EXPECT_EQ(CountOwn(token, 4, "g5.json", "private"), 1);
    EXPECT_EQ(CountOwn(token, 4, "g5.json", "public"), 1);
    // The backup sends a ".mac" row as category 3, so its private copy moves there.
    EXPECT_EQ(CountOwn(token, 1, "m5.mac", "private") + CountOwn(token, 3, "m5.mac", "private"), 1);
    // The private and the public g5.json and the one macro.
    EXPECT_EQ(List(kPersonalListName)->GetCount(), 3);
}

TEST_F(CloudSharing, ALoginOnAFreshFolderMergesEveryOwnGameModeAndMacroAndHostileRowsChangeNothing) {
    // Public rows no server of ours would give: names with ".." or "\", a foreign URL.
    const std::string seed = R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}],
        "owner": "samples", "profiles": [
        {"name": "up", "original_name": "../evil.json", "path": "/files/evil.json", "category_id": 4},
        {"name": "back", "original_name": "..\\evil.mac", "path": "/files/evil.mac", "category_id": 1},
        {"name": "far", "original_name": "far.json", "path": "http://127.0.0.2:9/files/far.json", "category_id": 4},
        {"name": "gone", "original_name": "gone.light", "path": "/files/gone.light", "category_id": 3}]})";
    StartHost(seed);
    // The files behind the hostile rows do exist on the server. That nothing lands must therefore
    // come from the window turning the rows down, not from a failed download.
    std::ofstream(m_home.Path() + "/cloud/files/evil.json") << R"({"game_uuid": "evil"})";
    std::ofstream(m_home.Path() + "/cloud/files/evil.mac") << R"({"Guid": "evil"})";
    AddAccount("mover1", "secret1", "m@x.cn");
    const std::string token = Token("mover1", "secret1");

    // The other computer's files.
    const std::string other = m_home.Path() + "/other/";
    std::filesystem::create_directories(other);
    WriteGameFile("a1", "Alpha", other);
    WriteGameFile("a2", "Beta", other);
    Json::Value wrong = Game("not_me", "Wrong", true);
    ASSERT_TRUE(CJsonFile::Save(other + "mm.json", wrong));  // names another uuid than its file
    Json::Value mA(Json::objectValue);
    mA["Guid"] = "mA";
    mA["MacroName"] = "Macro A";
    ASSERT_TRUE(CJsonFile::Save(other + "mA.mac", mA));
    // A copy of mA under another Guid, with the name still "Macro A". Macros are told apart by
    // Guid and file, not by name.
    Json::Value mE = mA;
    mE["Guid"] = "mE";
    ASSERT_TRUE(CJsonFile::Save(other + "mE.mac", mE));
    ASSERT_TRUE(CJsonFile::Save(other + "lA.light", mA));
    Upload(token, other + "a1.json", "Alpha", 4, false);
    Upload(token, other + "a2.json", "Beta", 4, true);
    Upload(token, other + "mm.json", "Wrong", 4, false);
    Upload(token, other + "mA.mac", "Macro A", 1, false);
    Upload(token, other + "mE.mac", "Macro E", 1, false);
    Upload(token, other + "lA.light", "Light A", 3, false);

    // This computer: four bar games and one library game; a macro file of its own named mE.
    Json::Value gm(Json::objectValue);
    // Four entries leave one place on the bar, so the two games that arrive meet both cases: the
    // last free place and a full bar.
    for (int i = 0; i < 4; ++i) gm["gamemodeinfo"].append(Game("b" + std::to_string(i), "Bar", true));
    gm["gamemodeinfo"].append(Game("lib", "Library", false));
    Write("brenx_gm.config", gm);
    Json::Value macros(Json::objectValue);
    macros["MacroInfo"] = Json::Value(Json::arrayValue);
    Write("brenx_macro.config", macros);
    // A local file with content of its own under a name the account has too; if the download
    // replaced it, the text "mine" would be lost.
    Write("mE.mac", Json::Value("mine"));
    Write("brenx_light.config", Json::Value(Json::objectValue));
    const std::string lightIndex = ReadAll(Folder() + "brenx_light.config");

    Open();
    // The combo is moved to the lights on purpose, so that its return to the game modes after the
    // login can be seen.
    ShowKind(2);
    LogIn("mover1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 6);
    const Json::Value merged = CJsonFile::Load(Folder() + "brenx_gm.config")["gamemodeinfo"];
    // Five local entries and two arrivals. a1 takes place 4 and the bar, a2 follows at place 5
    // with GamePosition 0, and the library game moves from 4 to 6. mm.json is not among them, as
    // its content names another uuid than its file.
    ASSERT_EQ(merged.size(), 7u);
    // After the last bar game; the fifth bar game fills the bar, so the next goes to the library.
    EXPECT_EQ(merged[4]["game_uuid"].asString(), "a1");
    EXPECT_TRUE(merged[4]["GamePosition"].asBool());
    EXPECT_EQ(merged[4]["GameImagePath"].asString(), "gamemode/no_image.png");
    EXPECT_EQ(merged[4]["GameLEDColourGreen"].asInt(), 20);
    EXPECT_TRUE(merged[4]["AppLink"].asBool());
    EXPECT_EQ(merged[5]["game_uuid"].asString(), "a2");
    EXPECT_FALSE(merged[5]["GamePosition"].asBool());
    EXPECT_EQ(merged[6]["game_uuid"].asString(), "lib");
    const Json::Value macrosNow = CJsonFile::Load(Folder() + "brenx_macro.config")["MacroInfo"];
    // Only mA is new. mE was not fetched, since a file of that name was there, and so it is not
    // entered in the index either.
    ASSERT_EQ(macrosNow.size(), 1u);
    EXPECT_EQ(macrosNow[0]["Guid"].asString(), "mA");
    EXPECT_EQ(macrosNow[0]["MacroName"].asString(), "Macro A");
    // The file that was there is not fetched; the mismatching game is removed; the light only lands.
    EXPECT_EQ(CJsonFile::Load(Folder() + "mE.mac").asString(), "mine");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "mm.json"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "lA.light"));
    // Compared byte for byte: a light's file is stored, but the index of lights is not even
    // written again.
    EXPECT_EQ(ReadAll(Folder() + "brenx_light.config"), lightIndex);
    // The local list shows the last kind merged: the game modes; the combo, showing lights before,
    // follows, so that select all and the uploads act on these rows.
    EXPECT_EQ(List("gamemode_list")->GetCount(), 7);
    EXPECT_EQ(static_cast<CComboUI*>(C("Game_mode_share"))->GetCurSel(), 0);

    // The hostile public rows, all checked and downloaded: nothing changes on disk.
    const std::vector<std::string> before = FolderFiles();
    const std::string gmBefore = ReadAll(Folder() + "brenx_gm.config");
    ClickAndWait("cloud_public_allselect", 0);
    ClickAndWait("cloud_public_download", 7);
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_EQ(ReadAll(Folder() + "brenx_gm.config"), gmBefore);
    // FolderFiles sees only the inside of the user's folder, so a name with ".." needs this look
    // outside it.
    EXPECT_FALSE(std::filesystem::exists(m_home.Path() + "/data/evil.json"));
    // The row whose file the server lacks is said, with why; the hostile rows are not asked for.
    EXPECT_EQ(Text("down_time"), std::string(CResourceManager::GetInstance()->GetText("cloud_download_failed_text").GetData()) +
                                     "gone (" + CResourceManager::GetInstance()->GetText("cloud_reason_missing").GetData() + ")");
    EXPECT_TRUE(C("down_time")->IsVisible());
}

TEST_F(CloudSharing, ALoginsSyncAppendsTheMissingOwnMacrosInRowOrderAndTheLocalListShowsTheIndex) {
    // The seed names no profiles, so whatever arrives here comes from the account's own uploads.
    StartHost(R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}]})");
    AddAccount("order1", "secret1", "o@x.cn");
    const std::string token = Token("order1", "secret1");
    const std::string other = m_home.Path() + "/other/";
    std::filesystem::create_directories(other);
    for (const char* guid : {"mA", "mB", "mC", "mD"}) {
        Json::Value m(Json::objectValue);
        m["Guid"] = guid;
        m["MacroName"] = std::string("Macro ") + guid;
        ASSERT_TRUE(CJsonFile::Save(other + guid + ".mac", m));
        Upload(token, other + guid + ".mac", m["MacroName"].asString(), 1, false);
    }
    // This computer lists mC under a name of its own but has no file of it: the file comes, the entry stays.
    Json::Value macros(Json::objectValue);
    Json::Value mine(Json::objectValue);
    mine["Guid"] = "mC";
    mine["MacroName"] = "Mine C";
    macros["MacroInfo"].append(mine);
    Write("brenx_macro.config", macros);
    Write("brenx_gm.config", Json::Value(Json::objectValue));

    Open();
    LogIn("order1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 4);
    // The entry that was there keeps its first place and its own name. The other three follow in
    // the order of the personal list, which is read from the rows and not assumed.
    std::vector<std::string> expected = {"Mine C"};
    for (int i = 0; i < 4; ++i)
        if (Row(kPersonalListName, i)->GetFileName() != "mC.mac") expected.push_back(Row(kPersonalListName, i)->GetProfileName().GetData());
    ASSERT_EQ(expected.size(), 4u);

    std::vector<std::string> names;
    // Held in a variable, because the loop below walks a part of it; a temporary would be gone
    // before the first pass.
    const Json::Value index = CJsonFile::Load(Folder() + "brenx_macro.config");
    for (const Json::Value& e : index["MacroInfo"]) names.push_back(e["MacroName"].asString());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "mC.mac"));
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < expected.size(); ++i)
        rows.push_back("gamemode_macro_check_" + std::to_string(i + 1) + "=" + expected[i]);
    EXPECT_EQ(LocalRowNames(), rows);
    EXPECT_EQ(static_cast<CComboUI*>(C("Game_mode_share"))->GetCurSel(), 1);
}

// Two own rows name one file. The first row's file names another macro, so its check removes it; the
// second row's file is then fetched and merged, as it would be had the first never come.
TEST_F(CloudSharing, ARowWhoseFileItsCheckRemovedLeavesTheNameToTheNextRow) {
    StartHost(R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}]})");
    AddAccount("twice1", "secret1", "t@x.cn");
    const std::string token = Token("twice1", "secret1");
    for (const char* who : {"wrong", "right"}) {
        const std::string other = m_home.Path() + "/" + who + "/";
        std::filesystem::create_directories(other);
        Json::Value m(Json::objectValue);
        // Both files are called mM.mac, but the first says Guid mX inside. That mismatch is what
        // makes its check remove it.
        m["Guid"] = std::string(who) == "right" ? "mM" : "mX";
        m["MacroName"] = who;
        ASSERT_TRUE(CJsonFile::Save(other + "mM.mac", m));
        // A private and a public copy: the server keeps one private copy per file name.
        Upload(token, other + "mM.mac", who, 1, std::string(who) == "right");
    }
    Json::Value macros(Json::objectValue);
    macros["MacroInfo"] = Json::Value(Json::arrayValue);
    Write("brenx_macro.config", macros);
    Write("brenx_gm.config", Json::Value(Json::objectValue));

    Open();
    LogIn("twice1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 2);
    ASSERT_EQ(Row(kPersonalListName, 0)->GetFileName(), "mM.mac");
    ASSERT_EQ(Row(kPersonalListName, 1)->GetFileName(), "mM.mac");
    // The test means something only if the mismatching row is handled first, so this order is
    // asserted and not taken for granted.
    ASSERT_STREQ(Row(kPersonalListName, 0)->GetProfileName().GetData(), "wrong") << "the row to be removed comes first";
    // The name was free again after the removal, so the second row's file was fetched. Had the
    // name been remembered as done, no file would be here.
    EXPECT_EQ(CJsonFile::Load(Folder() + "mM.mac")["MacroName"].asString(), "right");
    const Json::Value index = CJsonFile::Load(Folder() + "brenx_macro.config")["MacroInfo"];
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0]["Guid"].asString(), "mM");
    EXPECT_EQ(index[0]["MacroName"].asString(), "right");
}

TEST_F(CloudSharing, AGradeReachesTheScoreARefusedOneIsUndoneAndDeletesGoAfterTheirQuestions) {
    StartHost();
    AddAccount("grader1", "secret1", "g@x.cn");
    const std::string token = Token("grader1", "secret1");
    const std::string other = m_home.Path() + "/other/";
    std::filesystem::create_directories(other);
    for (const char* d : {"d1", "d2", "d3", "d4"}) {
        WriteGameFile(d, d, other);
        Upload(token, other + d + ".json", d, 4, false);
    }
    Open();
    LogIn("grader1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 4);

    Grade(kPersonalListName, 0, 3);
    EXPECT_EQ(Row(kPersonalListName, 0)->GetGrade(), 3);
    // The score is read back from the server, so the grade has reached it and is not just shown in
    // the row.
    EXPECT_EQ(Own(token, 4)[0]["score"].asInt(), 3);

    // d4 is gone from the server: its grade is refused, undone and said.
    const Json::Value own = Own(token, 4);
    std::vector<char> answer(26000, '\0');
    CRestClient().Delete(token, m_host->Server(), "", "/api/profiles/" + own[3]["id"].asString(), answer.data(), answer.size());
    // The grade from before the attempt is what the row has to return to once the server refuses.
    const int before = Row(kPersonalListName, 3)->GetGrade();
    Grade(kPersonalListName, 3, 5);
    EXPECT_EQ(Row(kPersonalListName, 3)->GetGrade(), before);
    EXPECT_TRUE(C("down_time")->IsVisible());
    EXPECT_EQ(Text("down_time").rfind("评分失败", 0), 0u) << Text("down_time");

    // OK, OK, Cancel over the first three rows, asked from the bottom: the lower two go.
    for (int i = 0; i < 3; ++i) Row(kPersonalListName, i)->SetChecked(true);
    AnswerMessageBoxes({"confirm_btn", "confirm_btn", "cancel_btn"});
    Click("cloud_personal_delete");
    // Waits for the list as well as the slot: the slot is idle until the questions are answered,
    // so it alone would not show that the rows have gone.
    ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(14) && List(kPersonalListName)->GetCount() == 2; }, 8000));
    EXPECT_EQ(std::string(Row(kPersonalListName, 0)->GetFileName().GetData()), "d1.json");
    // The questions run upwards: d3 and d2 are confirmed, d1 is cancelled. d4 was not checked and
    // keeps its row, although the server no longer has it; that is why the server's count below is
    // 1 while the list shows 2.
    EXPECT_EQ(std::string(Row(kPersonalListName, 1)->GetFileName().GetData()), "d4.json");
    const Json::Value left = Own(token, 4);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["original_name"].asString(), "d1.json");

    // Grading after rows before it left still grades the row that holds the option.
    Grade(kPersonalListName, 0, 4);
    EXPECT_EQ(Own(token, 4)[0]["score"].asInt(), 4);
}

// Every row has its grade of its own, shown as that many marks: grading one row leaves the others' as
// they were.
TEST_F(CloudSharing, EachRowShowsItsOwnGradeAsThatManyMarks) {
    StartHost();
    AddAccount("grader2", "secret1", "g2@x.cn");
    const std::string token = Token("grader2", "secret1");
    const std::string other = m_home.Path() + "/other/";
    std::filesystem::create_directories(other);
    for (const char* d : {"e1", "e2"}) {
        WriteGameFile(d, d, other);
        Upload(token, other + d + ".json", d, 4, false);
    }
    Open();
    LogIn("grader2", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 2);
    // Writes the five options as text, "*" for a selected one and "." otherwise, so a grade of 3
    // reads "***..". An option that cannot be found counts as not selected.
    auto marks = [&](int row) {
        std::string shown;
        for (int i = 1; i <= 5; ++i) {
            auto* o = static_cast<COptionUI*>(Row(kPersonalListName, row)->FindSubControl(("grade_option_" + std::to_string(i)).c_str()));
            shown += o && o->IsSelected() ? '*' : '.';
        }
        return shown;
    };
    // As a click does: the option itself changes first, then the window hears of it.
    auto click = [&](int row, int option) {
        CControlUI* o = Row(kPersonalListName, row)->FindSubControl(("grade_option_" + std::to_string(option)).c_str());
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->Activate());
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(8); }, 8000));
        Settle();
    };
    click(0, 3);
    EXPECT_EQ(marks(0), "***..");
    EXPECT_EQ(Row(kPersonalListName, 0)->GetGrade(), 3);
    click(1, 5);
    EXPECT_EQ(marks(1), "*****");
    EXPECT_EQ(marks(0), "***..") << "another row's grade leaves this one's";
    // Going down from 5 to 2 has to take three marks away again, not just leave the ones already
    // set.
    click(1, 2);
    EXPECT_EQ(marks(1), "**...");
    EXPECT_EQ(marks(0), "***..");
    // The same grade again stays.
    click(0, 3);
    EXPECT_EQ(marks(0), "***..");
    // Keyed by file name, so the check does not hang on the order in which the server lists the
    // profiles.
    std::map<std::string, int> scores;
    for (const Json::Value& p : Own(token, 4)) scores[p["original_name"].asString()] = p["score"].asInt();
    EXPECT_EQ(scores["e1.json"], 3);
    EXPECT_EQ(scores["e2.json"], 2);
}

// An own macro named in capitals comes down under its name as it stands and goes up again from there; a
// game mode merged from the cloud is put on the bar with the number 1.
TEST_F(CloudSharing, AnOwnProfileKeepsItsNamesLetterCaseAndAMergedGameTakesTheBarAsOne) {
    StartHost();
    AddAccount("caser1", "secret1", "c@x.cn");
    const std::string token = Token("caser1", "secret1");
    const std::string other = m_home.Path() + "/other/";
    std::filesystem::create_directories(other);
    Json::Value m1(Json::objectValue);
    m1["Guid"] = "m1";
    m1["MacroName"] = "Macro one";
    ASSERT_TRUE(CJsonFile::Save(other + "m1.MAC", m1));
    Upload(token, other + "m1.MAC", "Macro one", 1, false);
    WriteGameFile("c1", "Cee", other);
    Upload(token, other + "c1.json", "Cee", 4, false);
    Json::Value gm(Json::objectValue);
    gm["gamemodeinfo"].append(Game("b0", "Bar", true));
    Write("brenx_gm.config", gm);
    Json::Value macros(Json::objectValue);
    macros["MacroInfo"] = Json::Value(Json::arrayValue);
    Write("brenx_macro.config", macros);

    Open();
    LogIn("caser1", "secret1", false);
    ASSERT_EQ(List(kPersonalListName)->GetCount(), 2);
    const std::vector<std::string> files = FolderFiles();
    // Both spellings are looked for: the capital one must be there and a small one must not, which
    // would betray a name changed on the way.
    EXPECT_NE(std::find(files.begin(), files.end(), "m1.MAC"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "m1.mac"), files.end());
    EXPECT_EQ(CJsonFile::Load(Folder() + "brenx_macro.config")["MacroInfo"][0]["Guid"].asString(), "m1");
    const Json::Value merged = CJsonFile::Load(Folder() + "brenx_gm.config")["gamemodeinfo"];
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1]["game_uuid"].asString(), "c1");
    // The type is checked as well as the value, since a JSON true would also read as 1 through
    // asInt.
    EXPECT_TRUE(merged[1]["GamePosition"].isInt()) << merged[1]["GamePosition"].toStyledString();
    EXPECT_EQ(merged[1]["GamePosition"].asInt(), 1);

    // Shared with everyone from the personal list: the file is found under its name.
    for (int i = 0; i < 2; ++i) {
        CCloudShareListItemUI* row = Row(kPersonalListName, i);
        // Sets the check on one row and clears it on the other, so that the macro alone is sent.
        row->SetChecked(std::string(row->GetFileName().GetData()) == "m1.MAC");
    }
    const unsigned before = m_wnd->ListReloads(false);
    ClickAndWait("cloud_personal_upload", 9);
    // The macro came from category 1 and is shared as category 3, as the backup does with its
    // ".mac" rows.
    EXPECT_EQ(CountOwn(token, 3, "m1.MAC", "public"), 1);
    EXPECT_EQ(m_wnd->ListReloads(false), before + 1);
}

// Several selected game modes: the list that shows them is listed again after each one goes up.
TEST_F(CloudSharing, EveryUploadedGameModeIsFollowedByAReloadOfItsList) {
    StartHost();
    AddAccount("loader1", "secret1", "l@x.cn");
    Json::Value gm(Json::objectValue);
    for (const char* g : {"r1", "r2", "r3"}) {
        gm["gamemodeinfo"].append(Game(g, g, true));
        WriteGameFile(g, g);
    }
    Write("brenx_gm.config", gm);
    Open();
    LogIn("loader1", "secret1", false);
    // The counter is read before the clicks and compared by difference, because opening and
    // logging in have already reloaded the lists. The argument chooses the list: false for the
    // public one, true for the personal one.
    const unsigned publicBefore = m_wnd->ListReloads(false);
    for (int n = 1; n <= 3; ++n) CheckBox("gamemode_name_check_" + std::to_string(n));
    ClickAndWait("upload_cloud", 5);
    EXPECT_EQ(m_wnd->ListReloads(false), publicBefore + 3);
    const unsigned personalBefore = m_wnd->ListReloads(true);
    ClickAndWait("upload_personal_cloud", 6);
    EXPECT_EQ(m_wnd->ListReloads(true), personalBefore + 3);
    // The account now has three public and three private copies, and its own list shows both
    // kinds.
    EXPECT_EQ(List(kPersonalListName)->GetCount(), 6);
}

}  // namespace

namespace {

// A login lists each list once, in place of what the window's start listed, and so does a second login.
TEST_F(CloudSharing, ALoginGivesOneListOfEachProfile) {
    StartHost();
    AddAccount("ivyXX1", "secret1", "ivy@example.com");
    const std::string token = Token("ivyXX1", "secret1");
    WriteGameFile("iv1", "Ivy");
    Upload(token, Folder() + "iv1.json", "Ivy", 4, false);
    Open();
    ASSERT_EQ(List(kPublicListName)->GetCount(), 8);  // the samples, without a login
    for (int login = 0; login < 2; ++login) {
        SCOPED_TRACE(login);
        LogIn("ivyXX1", "secret1", false);
        EXPECT_EQ(List(kPublicListName)->GetCount(), 8);
        EXPECT_EQ(List(kPersonalListName)->GetCount(), 1);
        // A count of eight could hide one profile listed twice and another left out; eight
        // different ids cannot.
        std::set<std::string> ids;
        for (int i = 0; i < List(kPublicListName)->GetCount(); ++i) ids.insert(Row(kPublicListName, i)->GetShareIdText().GetData());
        EXPECT_EQ(ids.size(), 8u);
    }
}

// The run command's samples come down whole: game modes onto the bar, macros into a library that a new
// user does not have yet, lights into the folder; a public upload shows in both lists at once.
TEST_F(CloudSharing, TheSampleProfilesDownloadIntoTheGameModesAndANewMacroLibrary) {
    StartHost();
    AddAccount("jakeX1", "secret1", "jake@example.com");
    Json::Value gm(Json::objectValue);
    gm["gamemodeinfo"].append(Game("own1", "Own", true));
    Write("brenx_gm.config", gm);
    WriteGameFile("own1", "Own");
    // Makes sure of the starting point: the macro library must be created by the download, not
    // merely added to.
    ASSERT_FALSE(std::filesystem::exists(Folder() + "brenx_macro.config"));
    Open();
    LogIn("jakeX1", "secret1", false);
    ASSERT_EQ(List(kPublicListName)->GetCount(), 8);
    ClickAndWait("cloud_public_allselect", 0);
    ClickAndWait("cloud_public_download", 7);
    EXPECT_EQ(Text("down_time"), "下载完成");
    EXPECT_FALSE(C("down_time")->IsVisible()) << Text("down_time");
    std::set<std::string> games;
    const Json::Value gameIndex = CJsonFile::Load(Folder() + "brenx_gm.config");
    for (const Json::Value& g : gameIndex["gamemodeinfo"]) games.insert(g["game_mode"].asString());
    // "Spare slot" is the sample row of category 2. It is merged among the game modes, beside the
    // three of category 4 and the user's own.
    EXPECT_EQ(games, (std::set<std::string>{"Own", "Arena shooter", "MOBA 团战", "Racing", "Spare slot"}));
    std::set<std::string> macros;
    const Json::Value macroIndex = CJsonFile::Load(Folder() + "brenx_macro.config");
    for (const Json::Value& m : macroIndex["MacroInfo"]) macros.insert(m["MacroName"].asString());
    EXPECT_EQ(macros, (std::set<std::string>{"Build order macro", "连点宏"}));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "9a1b2c3d-4e5f-4607-8891-a2b3c4d5e6f7.light"));

    // An own game mode shared with everyone is one of the own profiles too.
    ShowKind(0);
    // Merged games are added behind the existing entry, so the first row is still the user's own
    // game.
    CheckBox("gamemode_name_check_1");
    ClickAndWait("upload_cloud", 5);
    EXPECT_EQ(List(kPublicListName)->GetCount(), 9);
    // The account had no profiles before, so the shared copy is its first.
    EXPECT_EQ(List(kPersonalListName)->GetCount(), 1);
}

// A library that is there but does not read is not replaced by a download.
TEST_F(CloudSharing, AMacroLibraryThatDoesNotReadIsLeftAsItIs) {
    StartHost();
    std::ofstream(Folder() + "brenx_macro.config") << "{ not json";
    Open();
    for (int i = 0; i < List(kPublicListName)->GetCount(); ++i)
        if (std::string(Row(kPublicListName, i)->GetFileName().GetData()).ends_with(".mac")) Row(kPublicListName, i)->SetChecked(true);
    // Only macro rows are checked, so each download here would need the macro index that cannot be
    // parsed.
    ClickAndWait("cloud_public_download", 7);
    EXPECT_EQ(ReadAll(Folder() + "brenx_macro.config"), "{ not json");
}

// A request that fails says so in the window, and what the lists show stays: a refresh, an upload and a
// download with the server gone, and a file the server does not have.
TEST_F(CloudSharing, FailedRequestsAreSaidAndKeepWhatIsShown) {
    const std::string seed = R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}],
        "owner": "samples", "profiles": [
        {"name": "here", "original_name": "here1.json", "path": "/files/here1.json", "category_id": 4},
        {"name": "gone", "original_name": "gone1.json", "path": "/files/gone1.json", "category_id": 4}]})";
    StartHost(seed);
    Json::Value here = Game("here1", "Here", true);
    // Written after the server has started: one of the two seeded rows now has a file behind it
    // and the other does not.
    ASSERT_TRUE(CJsonFile::Save(m_home.Path() + "/cloud/files/here1.json", here));
    Json::Value gm(Json::objectValue);
    gm["gamemodeinfo"].append(Game("own2", "Own", true));
    Write("brenx_gm.config", gm);
    WriteGameFile("own2", "Own");
    AddAccount("kimXX1", "secret1", "kim@example.com");
    Open();
    LogIn("kimXX1", "secret1", false);
    ASSERT_EQ(List(kPublicListName)->GetCount(), 2);
    // Builds the expected line from the same resource texts the window uses. With names it ends in
    // "gone (reason)"; without names the reason follows the message directly.
    auto said = [&](const char* what, const std::string& names, const char* why) {
        CResourceManager* texts = CResourceManager::GetInstance();
        const std::string reason = texts->GetText(why).GetData();
        return std::string(texts->GetText(what).GetData()) + (names.empty() ? reason : names + " (" + reason + ")");
    };

    // The server has no file for a row.
    ClickAndWait("cloud_public_allselect", 0);
    ClickAndWait("cloud_public_download", 7);
    // One failed row does not stop the others: this file arrives although the next row's is
    // missing.
    EXPECT_TRUE(std::filesystem::exists(Folder() + "here1.json"));
    EXPECT_EQ(Text("down_time"), said("cloud_download_failed_text", "gone", "cloud_reason_missing"));
    EXPECT_TRUE(C("down_time")->IsVisible());

    m_host->Stop();
    ClickAndWait("cloud_public_refresh", 11);
    EXPECT_EQ(List(kPublicListName)->GetCount(), 2) << "the rows shown stay";
    EXPECT_EQ(Text("down_time"), said("cloud_list_failed_text", "", "cloud_reason_unreachable"));

    ShowKind(0);
    CheckBox("gamemode_name_check_1");
    ClickAndWait("upload_cloud", 5);
    EXPECT_EQ(Text("down_time"), said("cloud_upload_failed_text", "Own", "cloud_reason_unreachable"));
    EXPECT_TRUE(C("down_time")->IsVisible());
    EXPECT_EQ(List(kPublicListName)->GetCount(), 2);

    // A file already in the folder is not fetched again, so it is removed to have both rows ask
    // the server. Their checks are still set, because the failed refresh kept the rows.
    std::filesystem::remove(Folder() + "here1.json");
    ClickAndWait("cloud_public_download", 7);
    EXPECT_EQ(Text("down_time"), said("cloud_download_failed_text", "here, gone", "cloud_reason_unreachable"));
}

TEST(CloudMerge, MergesFromManyThreadsAreAllKeptAndAnIndexThatDoesNotParseIsNeverReplaced) {
    // Created before the folder is asked for, so that the paths below lie in the temporary home.
    apptest::TempHome home;
    const std::string folder = GetUserDataFolder();
    const std::string index = folder + "brenx_macro.config";
    Json::Value empty(Json::objectValue);
    empty["MacroInfo"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(CJsonFile::Save(index, empty));
    // No window is created from this object and no server runs; the merge functions work on the
    // two paths they are given.
    CCloudWnd wnd;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                std::string guid = "m";  // appended, not "m" + ...: g++ 12's -Wrestrict misfires on that
                guid += std::to_string(t);
                guid += "_";
                guid += std::to_string(i);
                Json::Value m(Json::objectValue);
                m["Guid"] = guid;
                m["MacroName"] = guid;
                CJsonFile::Save(folder + guid + ".mac", m);
                // Eight threads read, extend and write back the same index. Unless the merges take
                // turns, one write would overwrite another's entry.
                wnd.MergeMacro(folder + guid + ".mac", index);
            }
        });
    for (auto& t : threads) t.join();
    // Eight threads with five macros each make 40; a lost update would leave fewer.
    EXPECT_EQ(CJsonFile::Load(index)["MacroInfo"].size(), 40u);

    // A file of the same Guid again adds nothing.
    EXPECT_FALSE(wnd.MergeMacro(folder + "m0_0.mac", index));
    EXPECT_EQ(CJsonFile::Load(index)["MacroInfo"].size(), 40u);

    // An index cut off in the middle, as a half-written file would be.
    const std::string broken = "{\"gamemodeinfo\": [ {\"game_uuid\": \"a\"";
    std::ofstream(folder + "brenx_gm.config") << broken;
    Json::Value game(Json::objectValue);
    game["game_uuid"] = "g9";
    // The game file itself is well formed, so the refusal below can only come from the index.
    ASSERT_TRUE(CJsonFile::Save(folder + "g9.json", game));
    EXPECT_FALSE(wnd.MergeGameMode(folder + "g9.json", folder + "brenx_gm.config"));
    // The text must be unchanged to the byte. Writing a new index holding g9 alone would throw
    // away what could still be recovered by hand.
    EXPECT_EQ(ReadAll(folder + "brenx_gm.config"), broken);
}

}  // namespace
