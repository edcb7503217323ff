// The account requests: the registration lists, registration, login and token refresh, the
// forgotten-password mail, the password change and the account. Refusals are 4xx answers with a JSON
// "message". Passwords are kept as Argon2id hashes, tokens as hashes of 32 random bytes with an expiry;
// a refresh replaces the token.
//
// Mails (a registration's welcome, a forgotten password's link) go to the outbox table and are kept as
// files of the data folder (mailbox.h); the link of a forgotten password opens a page of this server
// where the new password is set ("/password/reset"), once, within an hour.
#include <httplib.h>
#include <sodium.h>

#include <ctime>
#include <regex>

#include "cloudhost/cloud_db.h"
#include "cloudhost/cloud_host.h"
#include "cloudhost/form.h"
#include "cloudhost/mailbox.h"

namespace cloudhost {

namespace {

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// 6 to 16 ASCII letters and digits: the rule the program applies to names and passwords.
bool ValidAccountText(const std::string& s) {
    if (s.size() < 6 || s.size() > 16) return false;
    // The size test counts bytes, but a byte outside ASCII fails here, so for an accepted text the
    // count is also its number of characters. "Anna12" passes with six; "Anna 1" also has six but
    // fails at the space.
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

bool ValidEmail(const std::string& s) {
    static const std::regex pattern(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)");
    // The length is tested first, which keeps an overlong text away from the regex and bounds the
    // work of matching.
    return s.size() <= 254 && std::regex_match(s, pattern);
}

// A plain hash without key or salt: the same token must give the same bytes each time, because the
// database finds a token by equality with its hash. That is enough for 32 random bytes, but would
// not be for a password. The result is raw bytes that may hold zeros, so it has to be bound as a
// blob, not as text.
std::string HashToken(const std::string& token) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string NewToken() {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // 32 bytes are 256 bits, at 6 bits a character 43 characters; the macro also counts the
    // closing zero, so the buffer has 44. The URL-safe alphabet lets a token stand in the query of
    // a link without escaping.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

// Writes the hash only on success; false means that the hashing failed, for example for want of
// memory. The text that libsodium returns carries its salt and cost settings, so VerifyPassword
// needs nothing besides it, and two accounts with the same password get different hashes.
bool HashPassword(const std::string& password, std::string& hash) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

// An account without a hash (or an unknown name) is checked against a hash of its own, so a
// refusal takes as long either way.
bool VerifyPassword(const std::optional<std::string>& hash, const std::string& password) {
    // Made once, on the first call, with the same cost settings as the real hashes; other settings
    // would make the two kinds of check differ in time.
    static const std::string dummy = [] {
        std::string h;
        HashPassword("no account has this password", h);
        return h;
    }();
    const std::string& against = hash ? *hash : dummy;
    // The check runs before the test for a hash, so that test cannot cut the work short.
    bool ok = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
    // A password that happens to equal the text behind the dummy hash is still refused, since
    // there is no hash of an account.
    return ok && hash.has_value();
}

Json::Value TokenAnswer(const std::string& token) {
    Json::Value a(Json::objectValue);
    a["access_token"] = token;
    a["token_type"] = "Bearer";
    // A duration in seconds, not a point in time; the expiry itself is kept in the database.
    a["expires_in"] = static_cast<Json::Int64>(kTokenLifetimeSeconds);
    return a;
}

// Takes decimal digits only, no sign and no spaces, and leaves the output untouched on failure.
// For "42" the value goes 0, 4, 42.
bool ParseId(const std::string& text, std::int64_t& out) {
    // The largest number of 18 digits is below 10^18, and a signed 64-bit integer reaches about
    // 9.2 * 10^18, so the sum below cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// How long the link of a forgotten password works.
constexpr std::int64_t kResetLinkSeconds = 3600;

void Mail(CloudDb& db, const std::string& to, const std::string& subject, const std::string& body) {
    db.AddMail(to, subject, body, Now());
    KeepMail(db.DataFolder(), to, subject, body);
}

// Escapes both kinds of quotes too, so the result fits in an attribute value as well as in text.
// It goes through the input once, character by character, so the ampersands it adds are not
// escaped again.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The title is plain text and is escaped here; the body is put in as HTML, so a caller must escape
// whatever in it came from a request, as ResetForm does.
void SendPage(httplib::Response& res, int status, const std::string& title, const std::string& bodyHtml) {
    res.status = status;
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
                        "</title></head>\n<body><h1>" + HtmlEscape(title) + "</h1>\n" + bodyHtml + "\n</body></html>\n",
                    "text/html; charset=utf-8");
}

// The new-password form of a link.
std::string ResetForm(const std::string& link, const std::string& message) {
    // An empty message leaves its paragraph out. The link's token travels in a hidden field, so
    // the POST can check it again without any state kept between the two requests.
    return (message.empty() ? std::string() : "<p>" + HtmlEscape(message) + "</p>\n") +
           "<form method=\"post\" action=\"/password/reset\">\n"
           "<input type=\"hidden\" name=\"token\" value=\"" + HtmlEscape(link) + "\">\n"
           "<p><label>New password <input type=\"password\" name=\"password\"></label></p>\n"
           "<p><label>Again <input type=\"password\" name=\"password_confirmation\"></label></p>\n"
           "<p><button type=\"submit\">Set the password</button></p>\n</form>";
}

// The key names are parameters because the two registration lists call the same pair differently:
// "code" and "name" for countries, "id" and "language" for languages.
Json::Value Named(const char* idKey, std::int64_t id, const char* nameKey, const std::string& name) {
    Json::Value v(Json::objectValue);
    v[idKey] = static_cast<Json::Int64>(id);
    v[nameKey] = name;
    return v;
}

}  // namespace

std::string BearerToken(const httplib::Request& req) {
    std::string value = req.get_header_value("Authorization");
    // Seven is the length of "bearer " with its space; a shorter value cannot hold the scheme, and
    // substr(0, 7) below is then always full.
    if (value.size() < 7) return {};
    std::string scheme = value.substr(0, 7);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return {};
    // More spaces after the scheme are skipped: "BEARER  abc" gives "abc". A header with the
    // scheme and nothing but spaces gives an empty text, the same as no header.
    std::size_t start = value.find_first_not_of(' ', 7);
    return start == std::string::npos ? std::string() : value.substr(start);
}

// Gives 0 for a missing, unknown or expired token alike, so a handler has to test for 0 before it
// uses the id. Only the hash of the token is looked up.
std::int64_t AuthorizedUser(CloudDb& db, const httplib::Request& req) {
    std::string token = BearerToken(req);
    return token.empty() ? 0 : db.TokenUser(HashToken(token), Now());
}

// Each handler captures the shared_ptr by value, so the database lives at least as long as the
// handlers in the server. The public address is copied into the one handler that needs it.
void RegisterAccountApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl) {
    server.Get("/api/users", [db](const httplib::Request&, httplib::Response& res) {
        Json::Value a(Json::objectValue);
        // Set as an array up front, so that an empty table answers with an empty list instead of
        // null.
        a["data"] = Json::Value(Json::arrayValue);
        for (const NamedRow& c : db->Countries()) a["data"].append(Named("code", c.id, "name", c.name));
        SendJson(res, 200, a);
    });

    server.Get("/api/country_language", [db](const httplib::Request&, httplib::Response& res) {
        Json::Value a(Json::objectValue);
        a["data"] = Json::Value(Json::arrayValue);
        for (const NamedRow& l : db->Languages()) a["data"].append(Named("id", l.id, "language", l.name));
        SendJson(res, 200, a);
    });

    server.Post("/api/users", [db](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        const std::string name = form["name"], email = form["email"], password = form["password"];
        std::int64_t country = 0, language = 0;
        // The checks go from cheap to costly: the text first, then the lookups, and the slow
        // password hash only when nothing else stands against the registration. The first failure
        // ends the request.
        if (!ValidAccountText(name)) return SendError(res, 422, "the name must be 6 to 16 letters and digits");
        if (!ValidEmail(email)) return SendError(res, 422, "the e-mail address is not valid");
        if (!ValidAccountText(password)) return SendError(res, 422, "the password must be 6 to 16 letters and digits");
        if (form["password_confirmation"] != password) return SendError(res, 422, "the two passwords differ");
        // ParseId must succeed before the lookup, since it sets the id only then.
        if (!ParseId(form["country_id"], country) || !db->CountryExists(country))
            return SendError(res, 422, "no such country");
        if (!ParseId(form["language_id"], language) || !db->LanguageExists(language))
            return SendError(res, 422, "no such language");
        // These two lookups serve to name the field that is taken; what really keeps names and
        // addresses unique is the database, in AddUser.
        if (db->UserByName(name)) return SendError(res, 422, "the name is taken");
        if (db->UserByEmail(email)) return SendError(res, 422, "the e-mail address is taken");
        // The hash starts as an empty string and not as an empty optional, because the next line
        // writes through it.
        UserRow user{0, name, email, std::string(), country, language};
        if (!HashPassword(password, *user.passwordHash)) return SendError(res, 500, "the password cannot be kept");
        std::int64_t id = db->AddUser(user, Now());
        // Two registrations of one name can both pass the lookups above. The UNIQUE columns then
        // refuse the second insert, and AddUser answers 0.
        if (id == 0) return SendError(res, 422, "the name or the e-mail address is taken");
        Mail(*db, email, "Your account " + name,
             "Welcome, " + name + ".\n\nYour account is ready: log in to the cloud with its name and your password.");
        Json::Value a(Json::objectValue);
        a["code"] = 0;
        a["data"] = Named("id", id, "name", name);
        a["data"]["email"] = email;
        SendJson(res, 201, a);
    });

    server.Post("/api/authorizations", [db](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        const std::string name = form["username"], password = form["password"];
        if (name.empty() || password.empty()) return SendError(res, 422, "the user name and the password are needed");
        std::optional<UserRow> user = db->UserByName(name);
        // VerifyPassword stands first so that an unknown name costs a hash check as well. After
        // this line the user is known to be there. One message serves both cases, so it does not
        // tell which part was wrong.
        if (!VerifyPassword(user ? user->passwordHash : std::nullopt, password) || !user)
            return SendError(res, 401, "the user name or the password is wrong");
        const std::string token = NewToken();
        // The database gets the hash only; the token itself leaves in the answer and cannot be
        // read back later.
        db->AddToken(HashToken(token), user->id, Now() + kTokenLifetimeSeconds);
        SendJson(res, 201, TokenAnswer(token));
    });

    // The program sends this with a multipart Content-Type and no body, which the library would
    // refuse as a broken form: the body is not read at all.
    server.Put("/api/authorizations/current", [db](const httplib::Request& req, httplib::Response& res,
                                                    const httplib::ContentReader&) {
        const std::string old = BearerToken(req);
        const std::string token = NewToken();
        // Read once, so that the check of the old token and the expiry of the new one rest on the
        // same moment.
        const std::int64_t now = Now();
        // The swap is one transaction: either the old token ends and the new one works, or nothing
        // changes and the new token is dropped unsent.
        if (old.empty() || !db->ReplaceToken(HashToken(old), HashToken(token), now, now + kTokenLifetimeSeconds))
            return SendError(res, 401, "the token is not valid");
        SendJson(res, 200, TokenAnswer(token));
    });

    // The link names the server's public address: a Host header of the asker's choosing would send the
    // account's owner, and the link's secret, to another site.
    server.Post("/api/password/email", [db, publicUrl](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        const std::string email = form["email"];
        if (!ValidEmail(email)) return SendError(res, 422, "the e-mail address is not valid");
        // The same answer whether or not an account has the address.
        if (std::optional<UserRow> user = db->UserByEmail(email); user && user->passwordHash) {
            // Only accounts with a password get here, so the owner of the seed's samples never
            // gets a link. Link hashes have their own table, so a link's token does not work as a
            // bearer token.
            const std::string link = NewToken();
            // Stored before the mail is written, so the link already works when the mail can be
            // read.
            db->AddPasswordReset(HashToken(link), user->id, Now() + kResetLinkSeconds);
            Mail(*db, user->email, "Your password",
                 "Someone asked to reset the password of the account " + user->name +
                     ".\n\nTo choose a new password, open this page (it works once, for an hour):\n" +
                     ServerUrl(publicUrl, "/password/reset?token=" + link) +
                     "\n\nIf you did not ask for it, nothing changes: your password stays as it is.");
        }
        Json::Value a(Json::objectValue);
        a["message"] = "if an account has this address, a mail is on its way";
        SendJson(res, 200, a);
    });

    // The page of a forgotten password's link, and its form.
    server.Get("/password/reset", [db](const httplib::Request& req, httplib::Response& res) {
        const std::string link = req.get_param_value("token");
        // With false the link is only looked at. Opening or reloading the page does not use it up.
        if (link.empty() || db->PasswordResetUser(HashToken(link), Now(), false) == 0)
            return SendPage(res, 404, "New password", "<p>This link is not valid any more: ask for a new mail.</p>");
        SendPage(res, 200, "New password", ResetForm(link, "6 to 16 letters and digits."));
    });
    server.Post("/password/reset", [db](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        const std::string link = form["token"], password = form["password"];
        // Checked again because the form may have stayed open past the hour, and still without
        // taking the link: a mistyped password below sends the form back with the same link, which
        // must go on working.
        if (link.empty() || db->PasswordResetUser(HashToken(link), Now(), false) == 0)
            return SendPage(res, 404, "New password", "<p>This link is not valid any more: ask for a new mail.</p>");
        if (!ValidAccountText(password))
            return SendPage(res, 422, "New password", ResetForm(link, "The password must be 6 to 16 letters and digits."));
        if (form["password_confirmation"] != password)
            return SendPage(res, 422, "New password", ResetForm(link, "The two passwords differ."));
        std::string hash;
        // Only now is the link taken. Of two forms sent at once with one link, both may pass the
        // check above, but just one gets the user here and the other gets 0.
        const std::int64_t user = db->PasswordResetUser(HashToken(link), Now(), true);
        // The order counts: the new password is stored only for a link that was really taken. If a
        // later step fails the link is already spent, which is why the page asks for a new mail.
        if (user == 0 || !HashPassword(password, hash) || !db->SetPassword(user, hash, Now()))
            return SendPage(res, 500, "New password", "<p>The password cannot be kept: ask for a new mail.</p>");
        SendPage(res, 200, "New password", "<p>The password is set. Log in with it.</p>");
    });

    server.Post("/api/password/reset", [db](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        // Here the bearer token proves who is asking; the old password is not part of the request.
        if (user == 0) return SendError(res, 401, "the token is not valid");
        auto form = ParseForm(req.body);
        const std::string password = form["password"];
        if (!ValidAccountText(password)) return SendError(res, 422, "the password must be 6 to 16 letters and digits");
        if (form["password_confirmation"] != password) return SendError(res, 422, "the two passwords differ");
        std::string hash;
        // SetPassword also drops the token this request came with, in the same transaction, so the
        // program must log in again afterwards.
        if (!HashPassword(password, hash) || !db->SetPassword(user, hash, Now()))
            return SendError(res, 500, "the password cannot be kept");
        // Every token of the account ends with the old password; the answer is empty.
        res.status = 204;
    });

    server.Get("/api/user", [db](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t id = AuthorizedUser(*db, req);
        std::optional<UserRow> user = id ? db->UserById(id) : std::nullopt;
        // One refusal covers both a token that is not valid and an account that is no longer
        // found.
        if (!user) return SendError(res, 401, "the token is not valid");
        Json::Value a(Json::objectValue);
        a["id"] = static_cast<Json::Int64>(user->id);
        a["name"] = user->name;
        a["email"] = user->email;
        a["country_id"] = static_cast<Json::Int64>(user->countryId);
        a["language_id"] = static_cast<Json::Int64>(user->languageId);
        SendJson(res, 200, a);
    });
}

}  // namespace cloudhost
