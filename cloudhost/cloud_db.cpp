#include "cloudhost/cloud_db.h"

#include <ctime>
#include <filesystem>

#include "cloudhost/cloud_host.h"

namespace cloudhost {

namespace {

constexpr const char* kSchema = R"(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS countries (code INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS languages (id INTEGER PRIMARY KEY, language TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT, country_id INTEGER NOT NULL, language_id INTEGER NOT NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS profiles (
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), name TEXT NOT NULL, path TEXT NOT NULL,
  original_name TEXT NOT NULL, category_id INTEGER NOT NULL, score INTEGER NOT NULL DEFAULT 0,
  is_share TEXT NOT NULL DEFAULT 'public', updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS grades (
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, score INTEGER NOT NULL,
  PRIMARY KEY (profile_id, user_id));
CREATE INDEX IF NOT EXISTS profiles_by_owner ON profiles (user_id, original_name, is_share);
CREATE INDEX IF NOT EXISTS profiles_by_category ON profiles (category_id, is_share);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY, email TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS password_resets (
  hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, expires_at INTEGER NOT NULL);
)";

// One prepared statement; values are bound, never written into the text.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Ok() const { return m_stmt != nullptr; }
    Stmt& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v) {
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindOptional(int i, const std::optional<std::string>& v) {
        if (v) return Bind(i, *v);
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    bool IsNull(int col) { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::int64_t JsonInt(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isIntegral() ? m.asInt64() : 0;
}
std::string JsonText(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : std::string();
}

}  // namespace

std::string FormatUtc(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::shared_ptr<CloudDb> CloudDb::Open(const std::string& dataFolder, std::string& error) {
    const std::string path = dataFolder + "/" + kDatabaseFile;
    const bool fresh = !std::filesystem::exists(path);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        error = path + " cannot be opened: " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        sqlite3_close(raw);
        return nullptr;
    }
    std::shared_ptr<CloudDb> db(new CloudDb(raw));
    db->m_folder = dataFolder;
    sqlite3_busy_timeout(raw, 5000);
    if (!db->Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", error) || !db->Exec(kSchema, error))
        return nullptr;
    if (fresh) {
        Json::Value seed;
        std::string why;
        const std::string seedPath = dataFolder + "/" + kSeedFile;
        if (std::filesystem::exists(seedPath)) {
            if (!LoadJsonFile(seedPath, seed, why) || !db->Seed(seed, why)) {
                error = "the seed cannot be used: " + why;
                db.reset();
                std::filesystem::remove(path);
                return nullptr;
            }
        }
    }
    return db;
}

CloudDb::~CloudDb() { sqlite3_close(m_db); }

bool CloudDb::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : "the database failed";
    sqlite3_free(message);
    return false;
}

// seed.json: {"countries": [{"code", "name"}], "languages": [{"id", "language"}], "owner": "name",
// "profiles": [{"name", "path", "original_name", "category_id", "score", "updated_at"}]}. The owner
// of the sample profiles has no password, so nobody logs in as it.
bool CloudDb::Seed(const Json::Value& seed, std::string& error) {
    if (!seed.isObject()) {
        error = "not an object";
        return false;
    }
    if (!Exec("BEGIN", error)) return false;
    bool ok = true;
    for (const Json::Value& c : seed["countries"])
        ok = ok && Stmt(m_db, "INSERT INTO countries (code, name) VALUES (?, ?)").Bind(1, JsonInt(c, "code")).Bind(2, JsonText(c, "name")).Step() == SQLITE_DONE;
    for (const Json::Value& l : seed["languages"])
        ok = ok && Stmt(m_db, "INSERT INTO languages (id, language) VALUES (?, ?)").Bind(1, JsonInt(l, "id")).Bind(2, JsonText(l, "language")).Step() == SQLITE_DONE;
    const Json::Value& profiles = seed["profiles"];
    if (ok && profiles.isArray() && !profiles.empty()) {
        const std::string owner = seed["owner"].isString() ? seed["owner"].asString() : "samples";
        const std::string now = FormatUtc(std::time(nullptr));
        Stmt user(m_db, "INSERT INTO users (name, email, password_hash, country_id, language_id, created_at, updated_at) "
                        "VALUES (?, ?, NULL, 0, 0, ?, ?)");
        ok = user.Bind(1, owner).Bind(2, owner + "@localhost").Bind(3, now).Bind(4, now).Step() == SQLITE_DONE;
        const std::int64_t ownerId = sqlite3_last_insert_rowid(m_db);
        Stmt add(m_db, "INSERT INTO profiles (user_id, name, path, original_name, category_id, score, is_share, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, 'public', ?)");
        for (const Json::Value& p : profiles) {
            if (!ok) break;
            std::string at = JsonText(p, "updated_at");
            ok = add.Bind(1, ownerId).Bind(2, JsonText(p, "name")).Bind(3, JsonText(p, "path"))
                     .Bind(4, JsonText(p, "original_name")).Bind(5, JsonInt(p, "category_id"))
                     .Bind(6, JsonInt(p, "score")).Bind(7, at.empty() ? now : at).Step() == SQLITE_DONE;
            add.Reset();
        }
    }
    if (!ok) {
        error = sqlite3_errmsg(m_db);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

namespace {

std::vector<NamedRow> NamedRows(sqlite3* db, const char* sql) {
    std::vector<NamedRow> rows;
    Stmt s(db, sql);
    while (s.Step() == SQLITE_ROW) rows.push_back({s.Int(0), s.Text(1)});
    return rows;
}

}  // namespace

std::vector<NamedRow> CloudDb::Countries() {
    std::lock_guard lock(m_mutex);
    return NamedRows(m_db, "SELECT code, name FROM countries ORDER BY code");
}

std::vector<NamedRow> CloudDb::Languages() {
    std::lock_guard lock(m_mutex);
    return NamedRows(m_db, "SELECT id, language FROM languages ORDER BY id");
}

bool CloudDb::CountryExists(std::int64_t code) {
    std::lock_guard lock(m_mutex);
    return Stmt(m_db, "SELECT 1 FROM countries WHERE code = ?").Bind(1, code).Step() == SQLITE_ROW;
}

bool CloudDb::LanguageExists(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return Stmt(m_db, "SELECT 1 FROM languages WHERE id = ?").Bind(1, id).Step() == SQLITE_ROW;
}

std::optional<UserRow> CloudDb::User(const char* where, const std::string* text, std::int64_t id) {
    std::lock_guard lock(m_mutex);
    std::string sql = std::string("SELECT id, name, email, password_hash, country_id, language_id FROM users WHERE ") + where;
    Stmt s(m_db, sql.c_str());
    if (text) s.Bind(1, *text);
    else s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    UserRow u{s.Int(0), s.Text(1), s.Text(2), std::nullopt, s.Int(4), s.Int(5)};
    if (!s.IsNull(3)) u.passwordHash = s.Text(3);
    return u;
}

std::optional<UserRow> CloudDb::UserByName(const std::string& name) { return User("name = ?", &name, 0); }
std::optional<UserRow> CloudDb::UserById(std::int64_t id) { return User("id = ?", nullptr, id); }
std::optional<UserRow> CloudDb::UserByEmail(const std::string& email) { return User("email = ?", &email, 0); }

std::int64_t CloudDb::AddUser(const UserRow& user, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    const std::string at = FormatUtc(now);
    Stmt s(m_db, "INSERT INTO users (name, email, password_hash, country_id, language_id, created_at, updated_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, user.name).Bind(2, user.email).BindOptional(3, user.passwordHash).Bind(4, user.countryId)
        .Bind(5, user.languageId).Bind(6, at).Bind(7, at);
    return s.Step() == SQLITE_DONE ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool CloudDb::SetPassword(std::int64_t userId, const std::string& hash, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    std::string error;
    if (!Exec("BEGIN", error)) return false;
    bool ok = Stmt(m_db, "UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?")
                      .Bind(1, hash).Bind(2, FormatUtc(now)).Bind(3, userId).Step() == SQLITE_DONE &&
              sqlite3_changes(m_db) == 1 &&
              Stmt(m_db, "DELETE FROM tokens WHERE user_id = ?").Bind(1, userId).Step() == SQLITE_DONE;
    return Exec(ok ? "COMMIT" : "ROLLBACK", error) && ok;
}

void CloudDb::AddToken(const std::string& tokenHash, std::int64_t userId, std::int64_t expiresAt) {
    std::lock_guard lock(m_mutex);
    Stmt(m_db, "INSERT INTO tokens (hash, user_id, expires_at) VALUES (?, ?, ?)")
        .BindBlob(1, tokenHash).Bind(2, userId).Bind(3, expiresAt).Step();
}

std::int64_t CloudDb::TokenUser(const std::string& tokenHash, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT user_id FROM tokens WHERE hash = ? AND expires_at > ?");
    s.BindBlob(1, tokenHash).Bind(2, now);
    return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

bool CloudDb::ReplaceToken(const std::string& oldHash, const std::string& newHash, std::int64_t now,
                           std::int64_t expiresAt) {
    std::lock_guard lock(m_mutex);
    std::string error;
    if (!Exec("BEGIN", error)) return false;
    std::int64_t user = 0;
    {
        Stmt s(m_db, "SELECT user_id FROM tokens WHERE hash = ? AND expires_at > ?");
        s.BindBlob(1, oldHash).Bind(2, now);
        if (s.Step() == SQLITE_ROW) user = s.Int(0);
    }
    bool ok = user != 0 &&
              Stmt(m_db, "DELETE FROM tokens WHERE hash = ?").BindBlob(1, oldHash).Step() == SQLITE_DONE &&
              Stmt(m_db, "INSERT INTO tokens (hash, user_id, expires_at) VALUES (?, ?, ?)")
                      .BindBlob(1, newHash).Bind(2, user).Bind(3, expiresAt).Step() == SQLITE_DONE;
    // Expired tokens go with any refresh.
    ok = ok && Stmt(m_db, "DELETE FROM tokens WHERE expires_at <= ?").Bind(1, now).Step() == SQLITE_DONE;
    return Exec(ok ? "COMMIT" : "ROLLBACK", error) && ok;
}

void CloudDb::AddMail(const std::string& email, const std::string& subject, const std::string& body, std::int64_t now) {
    std::lock_guard lock(m_mutex);
    Stmt(m_db, "INSERT INTO outbox (email, subject, body, created_at) VALUES (?, ?, ?, ?)")
        .Bind(1, email).Bind(2, subject).Bind(3, body).Bind(4, FormatUtc(now)).Step();
}

void CloudDb::AddPasswordReset(const std::string& linkHash, std::int64_t userId, std::int64_t expiresAt) {
    std::lock_guard lock(m_mutex);
    Stmt(m_db, "INSERT INTO password_resets (hash, user_id, expires_at) VALUES (?, ?, ?)")
        .BindBlob(1, linkHash).Bind(2, userId).Bind(3, expiresAt).Step();
}

std::int64_t CloudDb::PasswordResetUser(const std::string& linkHash, std::int64_t now, bool take) {
    std::lock_guard lock(m_mutex);
    std::int64_t user = 0;
    {
        Stmt s(m_db, "SELECT user_id FROM password_resets WHERE hash = ? AND expires_at > ?");
        s.BindBlob(1, linkHash).Bind(2, now);
        if (s.Step() == SQLITE_ROW) user = s.Int(0);
    }
    if (take) Stmt(m_db, "DELETE FROM password_resets WHERE hash = ? OR expires_at <= ?").BindBlob(1, linkHash).Bind(2, now).Step();
    return user;
}

std::vector<ProfileRow> CloudDb::Profiles(const char* where, const std::vector<std::int64_t>& values) {
    std::lock_guard lock(m_mutex);
    return ProfilesLocked(where, values);
}

std::vector<ProfileRow> CloudDb::ProfilesLocked(const char* where, const std::vector<std::int64_t>& values) {
    std::string sql = std::string(
        "SELECT p.id, p.user_id, p.name, p.path, p.original_name, p.category_id, p.score, p.is_share, p.updated_at, "
        "u.name, u.country_id, u.language_id FROM profiles p JOIN users u ON u.id = p.user_id WHERE ") + where +
        " ORDER BY p.id";
    Stmt s(m_db, sql.c_str());
    for (std::size_t i = 0; i < values.size(); ++i) s.Bind(static_cast<int>(i + 1), values[i]);
    std::vector<ProfileRow> rows;
    while (s.Step() == SQLITE_ROW)
        rows.push_back({s.Int(0), s.Int(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5), s.Int(6), s.Text(7), s.Text(8),
                        s.Text(9), s.Int(10), s.Int(11)});
    return rows;
}

std::vector<ProfileRow> CloudDb::PublicProfiles(std::int64_t category) {
    return Profiles("p.category_id = ? AND p.is_share = 'public'", {category});
}

std::vector<ProfileRow> CloudDb::UserProfiles(std::int64_t userId, std::int64_t category) {
    return Profiles("p.user_id = ? AND p.category_id = ?", {userId, category});
}

std::optional<ProfileRow> CloudDb::ProfileById(std::int64_t id) {
    std::vector<ProfileRow> rows = Profiles("p.id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::int64_t CloudDb::PutProfile(const ProfileRow& p, std::int64_t now, std::string& replacedPath) {
    std::lock_guard lock(m_mutex);
    replacedPath.clear();
    std::string error;
    if (!Exec("BEGIN IMMEDIATE", error)) return 0;
    std::int64_t id = 0;
    {
        Stmt s(m_db, "SELECT id, path FROM profiles WHERE user_id = ? AND original_name = ? AND is_share = ? "
                     "ORDER BY id LIMIT 1");
        s.Bind(1, p.userId).Bind(2, p.originalName).Bind(3, p.isShare);
        if (s.Step() == SQLITE_ROW) {
            id = s.Int(0);
            replacedPath = s.Text(1);
        }
    }
    const std::string at = FormatUtc(now);
    bool ok;
    if (id != 0) {
        ok = Stmt(m_db, "UPDATE profiles SET name = ?, path = ?, category_id = ?, updated_at = ? WHERE id = ?")
                 .Bind(1, p.name).Bind(2, p.path).Bind(3, p.categoryId).Bind(4, at).Bind(5, id).Step() == SQLITE_DONE;
    } else {
        ok = Stmt(m_db, "INSERT INTO profiles (user_id, name, path, original_name, category_id, score, is_share, "
                        "updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)")
                 .Bind(1, p.userId).Bind(2, p.name).Bind(3, p.path).Bind(4, p.originalName).Bind(5, p.categoryId)
                 .Bind(6, p.isShare).Bind(7, at).Step() == SQLITE_DONE;
        if (ok) id = sqlite3_last_insert_rowid(m_db);
    }
    if (!Exec(ok ? "COMMIT" : "ROLLBACK", error) || !ok) {
        replacedPath.clear();
        return 0;
    }
    return id;
}

std::int64_t CloudDb::GradeProfile(std::int64_t profileId, std::int64_t userId, std::int64_t score) {
    std::lock_guard lock(m_mutex);
    std::string error;
    if (!Exec("BEGIN IMMEDIATE", error)) return -1;
    bool ok = Stmt(m_db, "INSERT INTO grades (profile_id, user_id, score) VALUES (?, ?, ?) "
                         "ON CONFLICT (profile_id, user_id) DO UPDATE SET score = excluded.score")
                  .Bind(1, profileId).Bind(2, userId).Bind(3, score).Step() == SQLITE_DONE;
    std::int64_t mean = -1;
    if (ok) {
        Stmt s(m_db, "SELECT SUM(score), COUNT(*) FROM grades WHERE profile_id = ?");
        s.Bind(1, profileId);
        if (s.Step() == SQLITE_ROW && s.Int(1) > 0) mean = (2 * s.Int(0) + s.Int(1)) / (2 * s.Int(1));  // half up
        ok = mean >= 0 && Stmt(m_db, "UPDATE profiles SET score = ? WHERE id = ?").Bind(1, mean).Bind(2, profileId)
                                  .Step() == SQLITE_DONE;
    }
    if (!Exec(ok ? "COMMIT" : "ROLLBACK", error) || !ok) return -1;
    return mean;
}

bool CloudDb::DeleteProfile(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return Stmt(m_db, "DELETE FROM profiles WHERE id = ?").Bind(1, id).Step() == SQLITE_DONE &&
           sqlite3_changes(m_db) == 1;
}

}  // namespace cloudhost
