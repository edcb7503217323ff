// The cloud window, headless, against the cloudhost program on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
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
#include "platform/win/settings.h"

namespace {

using apptest::PumpUntil;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CloudWindow : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        g_cloudToken.Set("");
    }
    void TearDown() override {
        Close();
        m_host.reset();
        ::unsetenv(kCloudServerEnv);
        CResourceManager::GetInstance()->Release();
    }

    // A copy of the sample data, or of a seed of the test's own.
    void StartHost(const std::string& seed = {}, const std::vector<std::string>& extra = {}) {
        const std::string data = m_home.Path() + "/cloud";
        std::filesystem::copy(PYR_CLOUDHOST_SAMPLE, data, std::filesystem::copy_options::recursive);
        if (!seed.empty()) std::ofstream(data + "/seed.json") << seed;
        m_host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data, extra);
        ASSERT_GT(m_host->Port(), 0);
        ::setenv(kCloudServerEnv, m_host->Server().c_str(), 1);
    }

    int Post(const char* path, const std::string& body) {
        std::vector<char> answer(4096, '\0');
        InitHttpSettings();
        HttpRequest("POST", m_host->Server() + path, body.c_str(), static_cast<int>(body.size() + 1), answer.data(),
                    answer.size());
        return GetHttpLastStatus();
    }
    void AddAccount(const std::string& name, const std::string& password, const std::string& email) {
        ASSERT_EQ(Post("/api/users", "name=" + name + "&email=" + email + "&password=" + password +
                                         "&password_confirmation=" + password + "&country_id=156&language_id=1"),
                  201);
    }

    // Opens the window and waits for its start-up worker.
    void Open() {
        m_wnd = std::make_unique<CCloudWnd>();
        ASSERT_NE(m_wnd->Create(nullptr, "CloudWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        // "windowinit" starts the start-up worker; then it runs to its end.
        PumpUntil([&] { return m_wnd->IsSlotBusy(5); }, 300);
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(5); }, 8000));
        Settle();
    }
    void Close() {
        if (!m_wnd) return;
        Click("closebtn");
        PumpUntil([&] { return !::IsWindow(m_wnd->GetHWND()); }, 2000);
        m_wnd.reset();
    }
    // The UI tasks the workers handed over are run.
    void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    CControlUI* C(const char* name) { return m_wnd->Find(name); }
    std::string Text(const char* name) { return C(name) ? C(name)->GetText().GetData() : "<none>"; }
    void Type(const char* name, const std::string& text) { C(name)->SetText(text.c_str()); }
    void Check(const char* name, bool on) { static_cast<CCheckBoxUI*>(C(name))->SetCheck(on, false); }
    void Click(const char* name) { m_wnd->GetPaintManager()->SendNotify(C(name), DUI_MSGTYPE_CLICK); }
    int Page() { return m_wnd->Pages()->GetCurSel(); }
    // Clicks and waits for the slot's worker and its UI tasks.
    void ClickAndWait(const char* name, int slot) {
        Click(name);
        ASSERT_TRUE(PumpUntil([&] { return !m_wnd->IsSlotBusy(slot); }, 8000)) << name;
        Settle();
    }
    void LogIn(const std::string& name, const std::string& password, bool save) {
        Type("cloud_id_edit", name);
        Type("cloud_pw_edit", password);
        Check("save_cloud_information", save);
        ClickAndWait("cloud_load_btn", 2);
    }
    CListUI* List(const char* name) { return static_cast<CListUI*>(C(name)); }
    CCloudShareListItemUI* Row(const char* list, int i) {
        return dynamic_cast<CCloudShareListItemUI*>(List(list)->GetItemAt(i));
    }
    std::string Ini() { return ReadAll(GetLoginIniPath()); }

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
    EXPECT_EQ(countries->GetCount(), 11);
    EXPECT_EQ(static_cast<CComboUI*>(C("language_combo"))->GetCount(), 3);
    countries->SelectItem(2, false, false);  // China, 156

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
        EXPECT_EQ(Page(), 1);
    }
    Type("id_edit", "doraX1");
    ClickAndWait("cloud_ask_of_apply_btn", 4);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(Text("cloud_email_"), "dora@example.com");
    EXPECT_EQ(Post("/api/authorizations", "username=doraX1&password=secret1"), 201);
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
    LogIn("erinX1", "secret1", true);
    const std::string token = g_cloudToken.Get();
    ASSERT_FALSE(token.empty());
    const std::string ini = Ini();
    EXPECT_EQ(ini.find("secret1"), std::string::npos);
    EXPECT_EQ(ini.find(token), std::string::npos);
    EXPECT_EQ(ReadLoginValue("ID", "0"), "erinX1");
    EXPECT_EQ(ReadLoginToken(), token);
    Close();

    g_cloudToken.Set("");  // as after a new start of the program
    Open();
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(Text("cloud_personal_share_id_name"), "erinX1'Cloud");
    EXPECT_FALSE(g_cloudToken.Get().empty());
    EXPECT_NE(g_cloudToken.Get(), token);  // refreshed, and the old one replaced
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
    Click("cloud_edit_save_btn");
    EXPECT_EQ(Text("tipe_worng"), "两次输入的密码不相同");
    Type("revise_password_re", "newpass1");
    ClickAndWait("cloud_edit_save_btn", 12);
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(ReadLoginValue("TOKEN", "x"), "0");
    EXPECT_EQ(Post("/api/authorizations", "username=finnX1&password=secret1"), 401);
    EXPECT_EQ(Post("/api/authorizations", "username=finnX1&password=newpass1"), 201);

    // The server gone, a change is not counted.
    m_host->Stop();
    ASSERT_TRUE(SaveLoginToken("kept"));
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
    PrivateProfile cache;
    ASSERT_TRUE(cache.Load(GetLoginIniPath()));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        CCloudShareListItemUI* row = Row(kPublicListName, i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::string(row->GetProfileName().GetData()), names[i]);
        CControlUI* slider = row->FindSubControl("grade_slider");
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
    EXPECT_EQ(list->GetCount(), 8);
    ClickAndWait("share_cloud_list", 0);
    EXPECT_EQ(list->GetCount(), 3);  // the game modes only
}

TEST_F(CloudWindow, TheFourSortsKeepOrRevertEqualKeysAsTheirOrderSays) {
    StartHost(R"({"owner": "samples", "profiles": [
        {"name": "A", "original_name": "a.mac", "path": "/files/a", "category_id": 1, "score": 3, "updated_at": "2026-01-01 00:00:01"},
        {"name": "X", "original_name": "x.mac", "path": "/files/x", "category_id": 1, "score": 5, "updated_at": "2026-01-01 00:00:03"},
        {"name": "B", "original_name": "b.mac", "path": "/files/b", "category_id": 1, "score": 3, "updated_at": "2026-01-01 00:00:01"}]})");
    Open();
    ASSERT_EQ(List(kPublicListName)->GetCount(), 3);
    struct Case {
        const char* item;
        const char* order;
    } cases[] = {{"ranking_1", "XBA"}, {"ranking_2", "ABX"}, {"ranking_3", "XAB"}, {"ranking_4", "BAX"}, {"other", "AXB"}};
    g_cloudSortTarget = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each sort starts from the listed order.
        ClickAndWait("cloud_public_refresh", 11);
        Row(kPublicListName, 0)->SetChecked(true);
        TMenuCmd cmd;
        cmd.szName = c.item;
        m_wnd->SendMessage(WM_MENUCLICK, reinterpret_cast<WPARAM>(&cmd), 0);
        std::string order;
        for (int i = 0; i < List(kPublicListName)->GetCount(); ++i) {
            order += Row(kPublicListName, i)->GetProfileName().GetData();
            EXPECT_EQ(std::string(Row(kPublicListName, i)->FindSubControl("grade_slider")->GetUserData().GetData()),
                      "share_cloud_list_" + std::to_string(i));
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Row(kPublicListName, 0)->IsChecked(), std::string(c.item) == "other");
    }
}

TEST_F(CloudWindow, ClosingWhileTheServerWithholdsAnAnswerReturnsAtOnce) {
    StartHost({}, {"--withhold", "/api/authorizations"});
    AddAccount("gwenX1", "secret1", "gwen@example.com");
    Open();
    Type("cloud_id_edit", "gwenX1");
    Type("cloud_pw_edit", "secret1");
    Click("cloud_load_btn");
    ASSERT_TRUE(m_wnd->IsSlotBusy(2));
    Click("cloud_load_btn");  // the busy slot keeps its worker
    QTest::qWait(100);
    ASSERT_TRUE(m_wnd->IsSlotBusy(2));
    const auto t0 = std::chrono::steady_clock::now();
    Click("closebtn");
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(m_wnd->IsSlotBusy(2));
    EXPECT_LT(took, std::chrono::seconds(2));  // the request would wait 30 s
    PumpUntil([&] { return !::IsWindow(m_wnd->GetHWND()); }, 2000);
    EXPECT_FALSE(::IsWindow(m_wnd->GetHWND()));
    m_wnd.reset();
}

// ---------------------------------------------------------------------------------------------

TEST(CloudInputRules, AccountTextAndEmailAddresses) {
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
    const std::string longLocal(242, 'a');
    EXPECT_TRUE(CCloudWnd::IsValidEmail(longLocal + "@example.com"));    // 254 bytes
    EXPECT_FALSE(CCloudWnd::IsValidEmail(longLocal + "a@example.com"));  // 255
    EXPECT_FALSE(CCloudWnd::IsValidEmail(std::string(100000, 'a') + "@example.com"));
}

TEST(CloudInputRules, WebmailPagesByDomain) {
    EXPECT_EQ(CCloudWnd::GetEmailDomain("a@b@qq.com"), "qq.com");
    EXPECT_EQ(CCloudWnd::GetEmailDomain("nobody"), "nobody");
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@GMAIL.COM"), CCloudWnd::GetWebmailPage("x@gmail.com"));
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@gmail.com"), "mail.google.com");
    EXPECT_EQ(CCloudWnd::GetWebmailPage("x@unknown.example"), "");
}

TEST(CloudProfileAnswer, IdsMustBeShortDecimalsAndMissingFieldsReadEmpty) {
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
    EXPECT_EQ(e[1].name, "line break");
    EXPECT_EQ(e[1].path, "");
    EXPECT_EQ(e[1].categoryId, 0);
    EXPECT_EQ(e[2].id, "123456789012345678");
    EXPECT_EQ(e[2].path, "");
    EXPECT_EQ(e[2].score, 0);
    std::vector<CloudProfileEntry> none;
    EXPECT_FALSE(ParseProfileEntries("not json", 8, none));
}

}  // namespace
