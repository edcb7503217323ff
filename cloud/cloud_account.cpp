// The cloud account: login, token refresh, registration with its lists, the forgotten password,
// the account page and the password change; the input rules and the mail providers.
#include <json/reader.h>

#include <cstring>
#include <regex>

#include "device_io/json_access.h"
#include "device_io/main_messages.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "cloud/cloud_server.h"
#include "cloud/cloud_wnd.h"
#include "cloud/http_request.h"
#include "cloud/login_file.h"
#include "platform/win/process.h"

namespace {

// Shown where a request ended with status 0, that is, without any HTTP answer. An answer with an
// error status gets the refusal text or a text of its own page instead.
constexpr const char* kNetworkText = "网络连接可能存在问题，无法连接到服务器";
constexpr std::size_t kAnswerSize = 102400;
constexpr std::size_t kSmallAnswerSize = 26000;

// Null and empty text count as a failure before the reader is asked. The length comes from strlen,
// so the text must be zero-terminated. True says only that the text is JSON: its root may still be
// an array or a number, so callers that index it check the type first.
bool ParseJson(const char* text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return text && *text && reader->parse(text, text + std::strlen(text), &out, &errors);
}

// Callers take an empty result as "no such value". RefreshLoginToken relies on this even for a
// document that failed to parse.
std::string Member(const Json::Value& doc, const char* key) {
    return JsonStringOnly(doc, key);
}

// Joins the fields in the order given: {"sex", "0"} and {"country_id", "7"} become
// "sex=0&country_id=7". Only the values are encoded, so the names must be plain literals that need
// no escaping.
std::string FormBody(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // After the first field the body holds at least its name and "=", so an empty first value
        // does not cost the separator.
        if (!body.empty()) body += '&';
        body += name;
        body += '=';
        body += EncodeFormValue(value);
    }
    return body;
}

// The form request, sent with the form text's terminating zero; the answer is a terminated text.
struct FormAnswer {
    std::vector<char> bytes;
    int copied = 0;
    // Zero stands for no HTTP answer at all; Reached() and the choice of kNetworkText rest on it.
    int status = 0;
    std::string refusal;
    bool Reached() const { return status != 0; }
    bool Succeeded() const { return status >= 200 && status <= 299; }
    // The pointer leads into bytes, so it is good only while this FormAnswer lives and its buffer
    // is left alone.
    const char* Text() const { return bytes.data(); }
};

// Blocks until the request is over, which is why the callers run on worker threads and hand their
// results to the window through SetTextLater and RunOnUi.
FormAnswer SendForm(const char* verb, const std::string& url, const std::string& body, std::size_t size) {
    FormAnswer a;
    // The zero fill makes Text() an empty string when the request writes nothing, and ParseJson
    // turns that down.
    a.bytes.assign(size, '\0');
    InitHttpSettings();
    a.copied = HttpRequest(verb, url, body.c_str(), static_cast<int>(body.size() + 1), a.bytes.data(), a.bytes.size());
    // Status and refusal describe the last request, so both are copied before another request can
    // replace them.
    a.status = GetHttpLastStatus();
    a.refusal = GetHttpLastRefusal();
    return a;
}

// An empty base gives an empty URL and not a bare path without a host.
std::string Url(const std::string& host, const char* path) {
    std::string base = CloudServerBaseUrl(host);
    return base.empty() ? std::string() : base + path;
}

// Messages to the main window are posted: a send could wait on a UI thread that is joining us.
void TellMainWindow(UINT message) {
    // Without a main window there is nobody to tell, and the message is dropped.
    if (mainWindowHandle) ::PostMessage(mainWindowHandle, message, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input rules and mail providers.

bool CCloudWnd::IsValidAccountText(const std::string& text) {
    // The length counts bytes and both ends are included: "abc12" is too short, "abc123" passes.
    // The fixed character ranges below keep the locale out of the decision, and the bytes of
    // non-ASCII UTF-8 letters fall outside them.
    if (text.size() < 6 || text.size() > 16) return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// No address is longer than 254 bytes; the pattern is not run on longer text, where the regular
// expression engine's recursion would overflow the stack.
bool CCloudWnd::IsValidEmail(const std::string& text) {
    if (text.size() > 254) return false;
    static const std::regex pattern(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)", std::regex::ECMAScript);
    return std::regex_match(text, pattern);
}

// The last "@" decides. Text without one comes back whole, so a bare "qq.com" is treated as a
// domain.
std::string CCloudWnd::GetEmailDomain(const std::string& address) {
    std::size_t at = address.rfind('@');
    return at == std::string::npos ? address : address.substr(at + 1);
}

namespace {

struct MailProvider {
    const char* domain;
    const char* page;
};
// Public mail domains and their providers' webmail sites.
constexpr MailProvider kMailProviders[] = {
    {"hotmail.com", "outlook.live.com"}, {"outlook.com", "outlook.live.com"}, {"live.com", "outlook.live.com"},
    {"gmail.com", "mail.google.com"},    {"googlemail.com", "mail.google.com"},
    {"qq.com", "mail.qq.com"},           {"foxmail.com", "mail.qq.com"},
    {"163.com", "mail.163.com"},         {"126.com", "mail.126.com"},
    {"yeah.net", "mail.yeah.net"},       {"sina.com", "mail.sina.com.cn"},
    {"sohu.com", "mail.sohu.com"},       {"yahoo.com", "mail.yahoo.com"},
    {"aliyun.com", "mail.aliyun.com"},   {"139.com", "mail.10086.cn"},
    {"icloud.com", "www.icloud.com/mail"}, {"aol.com", "mail.aol.com"},
    {"gmx.com", "www.gmx.com"},          {"yandex.com", "mail.yandex.com"},
    {"mail.ru", "e.mail.ru"},            {"zoho.com", "mail.zoho.com"},
    {"naver.com", "mail.naver.com"},     {"21cn.com", "mail.21cn.com"},
};

// Comparing the lengths first makes this a match of the whole text: "qq.com.cn" is not "qq.com".
// The casts to unsigned char are needed because tolower is undefined for negative values, which
// bytes above 0x7F can be.
bool SameAsciiText(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::string CCloudWnd::GetWebmailPage(const std::string& address) {
    const std::string domain = GetEmailDomain(address);
    for (const MailProvider& p : kMailProviders)
        if (SameAsciiText(domain, p.domain)) return p.page;
    return {};
}

// A domain in no row opens nothing; the webmail sites are opened over https.
void CCloudWnd::OpenWebmailPage() {
    // The address is read back from the control that RegisterUser and RequestPasswordEmail fill
    // before they turn to page 2.
    const std::string page = GetWebmailPage(ControlText("cloud_email_"));
    if (!page.empty()) ShellOpen("https://" + page);
}

// ---------------------------------------------------------------------------------------------
// Login and token refresh.

DWORD CCloudWnd::LoginThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    // Login gets a reference to the member, not a copy, so m_loginInput must not change until this
    // thread is done.
    self->Login(self->m_loginInput);
    return 0;
}

// Both input rules are checked before anything is sent. Every outcome is reported in "us_id", and
// the first failure ends the login with the token and the lists untouched.
void CCloudWnd::Login(const LoginInput& input) {
    if (!IsValidAccountText(input.name)) return SetTextLater("us_id", "用户名不合法");
    if (!IsValidAccountText(input.password)) return SetTextLater("us_id", "密码不合法");
    FormAnswer a = SendForm("POST", Url(Host(), "/api/authorizations"),
                            FormBody({{"username", input.name}, {"password", input.password}}), kAnswerSize);
    if (!a.Reached()) return SetTextLater("us_id", kNetworkText);
    Json::Value doc;
    // A status outside 200 to 299, text that is not JSON and a missing access_token all end in an
    // empty token, and so in the same message.
    const std::string token = a.Succeeded() && ParseJson(a.Text(), doc) ? Member(doc, "access_token") : std::string();
    if (token.empty()) return SetTextLater("us_id", "用户名或者密码错误！");
    SetTextLater("us_id", "登录中，正在获取云端数据");
    // The token must be in place before the lists are reloaded, because FetchList sends
    // g_cloudToken with each request.
    g_cloudToken.Set(token);
    SetTextLater("cloud_personal_share_id_name", input.name + "'Cloud");
    // The lists are listed anew for the account, in place of what the window's start listed: one login
    // gives one list.
    ReloadCloudList(kPublicListName);
    // The result of the reload is not looked at, so a list that failed does not stop the login. A
    // stop request does: it leaves here before the page changes and before the account is saved.
    if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return;
    ReloadCloudList(kPersonalListName);
    if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return;
    SelectPageLater(4);
    // The main window is told only when saving was asked for and reported success. Otherwise the
    // new token is kept in g_cloudToken alone.
    if (input.save && SaveLoginAccount(input.name, token)) TellMainWindow(UWM_CLOUD_LOGIN_MSG);
    SyncPersonalProfiles();
}

// Trades the stored token for a new one. StartupThread runs this before it asks for lists, so that
// they are requested with the renewed token. With nothing stored it returns quietly and the window
// stays on its page.
void CCloudWnd::RefreshLoginToken() {
    const std::string stored = ReadLoginToken();
    if (stored.empty()) return;
    auto answer = std::unique_ptr<char[]>(new char[kSmallAnswerSize]());
    restClient.Put(stored, Host(), "/api/authorizations/current", answer.get(), kSmallAnswerSize);
    const int status = CRestClient::LastStatus();
    if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return;
    Json::Value doc;
    const bool parsed = ParseJson(answer.get(), doc);
    const std::string token = Member(doc, "access_token");
    if (token.empty()) {
        // The reason is picked in order: status 0 gives the network text, a 2xx answer that is not
        // JSON gives "解析失败", and anything else gives the server's refusal. A 200 answer in good
        // JSON but without access_token and without a refusal ends in "解析失败" through the next
        // line.
        std::string text = status == 0 ? kNetworkText : !parsed && status >= 200 && status <= 299 ? "解析失败" : CRestClient::LastRefusal();
        if (text.empty()) text = "解析失败";
        // The box belongs on the UI thread. The text is captured by value because this function
        // returns without waiting for the box.
        RunOnUi([this, text] { ShowMessageBox(m_hWnd, "提示", text.c_str(), 96, false, 1); });
        return;
    }
    // The token is set and written out before the message is posted, so the main window does not
    // hear of the login ahead of that.
    g_cloudToken.Set(token);
    SaveLoginToken(token);
    TellMainWindow(UWM_CLOUD_LOGIN_MSG);
    SetTextLater("cloud_personal_share_id_name", ReadLoginValue("ID", "0") + "'Cloud");
    SelectPageLater(4);
}

// ---------------------------------------------------------------------------------------------
// Registration.

DWORD CCloudWnd::RegisterPageThread(WorkerThreadRecord* record) {
    Owner(record)->LoadRegisterPage();
    return 0;
}

// The preferred entry is looked for by its shown text, not by its data. Without a match the first
// item is selected, and of several equal texts the last one wins. It touches controls directly, so
// it belongs on the UI thread.
void CCloudWnd::FillCombo(const char* name, const std::vector<std::pair<std::string, std::string>>& items,
                          const std::string& preferred) {
    auto* combo = static_cast<CComboUI*>(Find(name));
    if (!combo) return;
    combo->RemoveAll();
    int selected = 0;
    for (const auto& [text, data] : items) {
        auto* item = new CListLabelElementUI;
        item->SetText(text.c_str());
        item->SetUserData(data.c_str());
        // The count before Add is the index the new item is about to get: 0 for the first, 1 for
        // the second.
        if (!preferred.empty() && text == preferred) selected = combo->GetCount();
        combo->Add(item);
    }
    if (!items.empty()) combo->SelectItem(selected, false, false);
}

// Both lists are fetched on the worker thread, then a single UI task fills the two combos and
// turns to page 1. A list that could not be fetched is merely empty, and the page opens all the
// same.
void CCloudWnd::LoadRegisterPage() {
    const std::string host = Host();
    auto list = [&](const char* path, const char* textKey, const char* dataKey) {
        std::vector<std::pair<std::string, std::string>> items;
        FormAnswer a = SendForm("GET", Url(host, path), " ", kSmallAnswerSize);
        Json::Value doc;
        // The root must be known to be an object before "data" is looked up, because JsonCpp
        // refuses a lookup by name in an array or a plain value.
        if (!a.Succeeded() || !ParseJson(a.Text(), doc) || !doc.isObject() || !doc["data"].isArray()) return items;
        for (const Json::Value& e : doc["data"]) {
            if (!e.isObject()) continue;
            const Json::Value& data = e[dataKey];
            // The key may arrive as a number or as text: 7 and "7" both become "7". Any other type
            // leaves the data empty but keeps the item in the list.
            std::string value = data.isString() || data.isInt64() || data.isUInt64() ? JsonAsString(data) : "";
            items.emplace_back(Member(e, textKey), value);
        }
        return items;
    };
    auto countries = list("/api/users", "name", "code");
    auto languages = list("/api/country_language", "language", "id");
    RunOnUi([this, countries, languages] {
        FillCombo("country_combo", countries);
        // The language of the account starts as the language the program speaks.
        FillCombo("language_combo", languages, m_interfaceLanguage);
        if (CTabLayoutUI* tabs = Pages()) tabs->SelectItem(1);
    });
}

DWORD CCloudWnd::RegisterUserThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    self->RegisterUser(self->m_registerInput);
    return 0;
}

// The rules are checked one at a time and the first broken one ends the attempt. Name, e-mail and
// server errors go to "error_text"; password and terms errors go to "pass_err". Both are cleared
// first, so no message from an earlier attempt remains.
void CCloudWnd::RegisterUser(const RegisterInput& in) {
    SetTextLater("error_text", "");
    SetTextLater("pass_err", "");
    if (!IsValidAccountText(in.name)) return SetTextLater("error_text", "ID错误");
    if (!IsValidEmail(in.email)) return SetTextLater("error_text", "邮箱错误");
    if (!IsValidAccountText(in.password)) return SetTextLater("pass_err", "密码不合法");
    if (in.confirmation != in.password) return SetTextLater("pass_err", "两次输入的内容不相同");
    if (!in.termsAccepted) return SetTextLater("pass_err", "请同意条约");
    FormAnswer a = SendForm("POST", Url(Host(), "/api/users"),
                            FormBody({{"name", in.name}, {"email", in.email}, {"password", in.password},
                                      {"password_confirmation", in.password}, {"sex", "0"},
                                      {"country_id", in.countryId}, {"language_id", in.languageId}}),
                            kAnswerSize);
    if (!a.Reached()) return SetTextLater("error_text", kNetworkText);
    if (!a.Succeeded()) return SetTextLater("error_text", a.refusal.empty() ? "注册失败" : a.refusal);
    SetTextLater("cloud_email_", in.email);
    // Remembers which form led to page 2: 1 for registration, 0 for the forgotten password. It is
    // queued ahead of the page change.
    RunOnUi([this] { m_mailSentFrom = 1; });
    SelectPageLater(2);
}

// ---------------------------------------------------------------------------------------------
// Forgotten password.

DWORD CCloudWnd::PasswordEmailThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    self->RequestPasswordEmail(self->m_forgottenEmail);
    return 0;
}

// The old message in "email_err" stays until this attempt has a result: a new error replaces it,
// and success clears it before page 2 is shown.
void CCloudWnd::RequestPasswordEmail(const std::string& email) {
    if (!IsValidEmail(email)) return SetTextLater("email_err", "邮箱错误");
    FormAnswer a = SendForm("POST", Url(Host(), "/api/password/email"), FormBody({{"email", email}}), kAnswerSize);
    if (!a.Reached()) return SetTextLater("email_err", kNetworkText);
    if (!a.Succeeded()) return SetTextLater("email_err", a.refusal.empty() ? "邮箱错误" : a.refusal);
    SetTextLater("email_err", "");
    SetTextLater("cloud_email_", email);
    RunOnUi([this] { m_mailSentFrom = 0; });
    SelectPageLater(2);
}

// ---------------------------------------------------------------------------------------------
// Password change and account page.

void CCloudWnd::ResetPassword() {
    // Reads and writes the controls directly, unlike the functions on worker threads, which go
    // through SetTextLater. Both checks end here, before a thread is started.
    const std::string password = ControlText("revise_password");
    if (!IsValidAccountText(password)) {
        if (CControlUI* c = Find("tipe_worng")) c->SetText("密码不合法");
        return;
    }
    if (ControlText("revise_password_re") != password) {
        if (CControlUI* c = Find("tipe_worng")) c->SetText("两次输入的密码不相同");
        return;
    }
    // This test must come before m_newPassword is written: a password change still running in slot
    // 12 works on a reference to that member.
    if (IsSlotBusy(12)) return;
    if (CControlUI* c = Find("tipe_worng")) c->SetText("");
    m_newPassword = password;
    // The thread function captures nothing and receives only its record, so the password travels
    // through the member.
    StartSlot(12, [](WorkerThreadRecord* record) -> DWORD {
        CCloudWnd* self = Owner(record);
        self->ChangePassword(self->m_newPassword);
        return 0;
    });
}

// Only an answer of success counts: the saved token ends and the login page comes back.
void CCloudWnd::ChangePassword(const std::string& password) {
    auto answer = std::unique_ptr<char[]>(new char[kSmallAnswerSize]());
    restClient.PostForm(g_cloudToken.Get(), Host(), FormBody({{"password", password}, {"password_confirmation", password}}),
                        "/api/password/reset", answer.get(), kSmallAnswerSize);
    const int status = CRestClient::LastStatus();
    if (status == 0) return SetTextLater("tipe_worng", kNetworkText);
    if (status < 200 || status > 299) {
        const std::string why = CRestClient::LastRefusal();
        return SetTextLater("tipe_worng", why.empty() ? "修改密码失败" : why);
    }
    // With an empty stored token, RefreshLoginToken has nothing to renew at the next start.
    SaveLoginToken("");
    TellMainWindow(UWM_CLOUD_PASSWORD_RESET_MSG);
    RunOnUi([this] {
        if (CControlUI* c = Find("cloud_pw_edit")) c->SetText("");
        if (CTabLayoutUI* tabs = Pages()) tabs->SelectItem(0);
    });
}

void CCloudWnd::OpenAccountPage() {
    StartSlot(13, [](WorkerThreadRecord* record) -> DWORD {
        Owner(record)->LoadAccountPage();
        return 0;
    });
}

// The name comes from the login file, so it is shown before the server answers. Page 3 opens
// whatever the request brings; if the answer is not JSON, "EmailCloud" keeps the text it had.
void CCloudWnd::LoadAccountPage() {
    const std::string name = ReadLoginValue("ID", "0");
    SetTextLater("edit_id_name", name + "'Cloud");
    SetTextLater("NameCloud", name);
    auto answer = std::unique_ptr<char[]>(new char[kSmallAnswerSize]());
    restClient.Get(Host(), g_cloudToken.Get(), "", answer.get(), kSmallAnswerSize, "/api/user?include=country,language", "GET");
    Json::Value doc;
    if (ParseJson(answer.get(), doc)) SetTextLater("EmailCloud", Member(doc, "email"));
    SelectPageLater(3);
}
