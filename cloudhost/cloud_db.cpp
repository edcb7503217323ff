/*
 * Keeps accounts, login tokens, reset links, profiles with their grades, mails and picture paths
 * in one SQLite file and hands them out as plain rows. Open makes the file and its tables and, for
 * a new file, fills it from the seed. The queries run on a Lease, which lends one connection of a
 * small pool, through Stmt objects; in Kept mode the prepared statements stay with their
 * connection for later calls. Writers take turns on a mutex, while WAL lets readers go on beside
 * them. A method must end its lease before it calls another that takes one, or the thread may wait
 * for itself.
 */
#include "cloudhost/cloud_db.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "cloudhost/cloud_host.h"

namespace cloudhost {

namespace {

// Runs at every start, so each statement must do no harm to tables that exist; a changed column
// here does not reach an older file. NOCASE makes "Anna12" and "anna12" the same name, for the
// UNIQUE rule and for lookups. A NULL password_hash marks an account nobody can log in to.
// Deleting a user takes its tokens, reset links and grades along, but is refused while it owns
// profiles. The score of a profile is the rounded mean of its grades, stored by GradeProfile.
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
CREATE TABLE IF NOT EXISTS images (path TEXT PRIMARY KEY, user_id INTEGER NOT NULL, created_at TEXT NOT NULL);
)";

// Every connection's own settings (the journal mode is the file's).
constexpr const char* kLinkSettings = "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;";

// The largest number of connections: reads beyond it wait for one.
constexpr std::size_t kMaxLinks = 8;

// User reads these columns by position, so a change of their order must be made there too.
constexpr const char* kSelectUser = "SELECT id, name, email, password_hash, country_id, language_id FROM users WHERE ";
// A macro and not a constant, because adjacent string literals join at compile time: each query is
// then one literal with no string to build. Profiles reads the columns by position. The join adds
// the owner's name, country and language to each row.
#define PYR_PROFILE_SELECT                                                                                        \
    "SELECT p.id, p.user_id, p.name, p.path, p.original_name, p.category_id, p.score, p.is_share, p.updated_at, " \
    "u.name, u.country_id, u.language_id FROM profiles p JOIN users u ON u.id = p.user_id WHERE "

}  // namespace

// One connection and the statements prepared on it, by their text.
struct CloudDb::Link {
    ~Link() {
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // some. The keys view text owned by the statements, so after this loop they must not be
        // read any more.
        for (auto& [text, stmt] : kept) sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    std::unordered_map<std::string_view, sqlite3_stmt*> kept;  // keys view the statements' own text
};

// A connection lent for one call; with write, also the writer's turn.
class CloudDb::Lease {
public:
    Lease(CloudDb& owner, bool write) : m_owner(owner) {
        // The writer's turn comes before the connection, so writers that wait for their turn do
        // not hold connections that readers could use. The mutex is not recursive: a second write
        // lease in the same thread would never get it.
        if (write) m_write = std::unique_lock<std::mutex>(owner.m_writeLock);
        m_link = owner.Acquire();
    }
    // The connection goes back first; the writer's turn ends after it, when the members are
    // destroyed.
    ~Lease() { m_owner.Release(m_link); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Link& link() const { return *m_link; }
    StatementMode mode() const { return m_owner.m_mode; }

private:
    CloudDb& m_owner;
    std::unique_lock<std::mutex> m_write;
    Link* m_link;
};

namespace {

// One statement of a lent connection; values are bound, never written into the text. A kept statement
// is reset for its next use when this ends, one made for the request is finalized.
class Stmt {
public:
    Stmt(const CloudDb::Lease& lease, const char* sql) : m_kept(lease.mode() == StatementMode::Kept) {
        CloudDb::Link& link = lease.link();
        if (m_kept) {
            // Found by content, not by address, so the same SQL written in two places shares one
            // statement. Two Stmt objects with the same text must therefore not be alive on one
            // lease: they would step and reset the same statement.
            auto it = link.kept.find(std::string_view(sql));
            if (it != link.kept.end()) {
                m_stmt = it->second;
                return;
            }
        }
        // On an SQL error the statement stays null. Step then answers SQLITE_ERROR, so callers
        // need to look only at the result of the step.
        sqlite3_prepare_v3(link.db, sql, -1, m_kept ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr);
        // The key views SQLite's own copy of the text, which lives as long as the statement; a
        // view of the argument could outlive it.
        if (m_kept && m_stmt) link.kept.emplace(std::string_view(sqlite3_sql(m_stmt)), m_stmt);
    }
    ~Stmt() {
        if (!m_kept) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            // The reset ends a read that stopped at a row, which would otherwise hold its snapshot
            // open on the pooled connection. Clearing the bindings keeps one request's values from
            // the next.
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Ok() const { return m_stmt != nullptr; }
    Stmt& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the value at once, so a temporary such as the result
        // of FormatUtc may be bound.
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
        // The text is fetched before its length, because the fetch may convert the value and the
        // length must be that of the result. NULL comes back as an empty string; where the
        // difference counts, ask IsNull first.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    bool IsNull(int col) { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

private:
    const bool m_kept;
    sqlite3_stmt* m_stmt = nullptr;
};

// Sets the error only on failure. The message belongs to SQLite and has to be given back with
// sqlite3_free, which accepts null.
bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : "the database failed";
    sqlite3_free(message);
    return false;
}

// A transaction's statements ("BEGIN", "COMMIT", ...), through the lease's statements too.
bool Run(const CloudDb::Lease& lease, const char* sql) { return Stmt(lease, sql).Step() == SQLITE_DONE; }

// A missing member or one of another kind gives 0, so the text "3" counts as 0, not as 3.
std::int64_t JsonInt(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isIntegral() ? m.asInt64() : 0;
}
std::string JsonText(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : std::string();
}

}  // namespace

// Gives UTC as "YYYY-MM-DD HH:MM:SS"; 86400 becomes "1970-01-02 00:00:00". With this fixed width
// the texts sort in the order of time. gmtime_r fills a local struct, so threads do not share a
// buffer.
std::string FormatUtc(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::shared_ptr<CloudDb> CloudDb::Open(const std::string& dataFolder, std::string& error, StatementMode mode) {
    const std::string path = dataFolder + "/" + kDatabaseFile;
    // Asked before the connection is opened, since opening creates the file.
    const bool fresh = !std::filesystem::exists(path);
    // One connection per hardware thread, within 2 and kMaxLinks: 4 threads give 4, 32 give 8, and
    // an unknown number, reported as 0, gives 2. PerRequest works with a single connection, so
    // there even two nested read leases would block for good.
    const std::size_t links =
        mode == StatementMode::PerRequest ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMaxLinks);
    std::shared_ptr<CloudDb> db(new CloudDb(mode, links));
    db->m_folder = dataFolder;
    db->m_path = path;
    // Called without the pool's lock, as no other thread knows this object yet. The rest of the
    // pool is opened by Acquire when it is needed. One working connection is required here, and
    // Acquire relies on that when it waits.
    if (!db->OpenLink(error)) return nullptr;
    sqlite3* first = db->m_links.front()->db;
    bool hadImages = false;
    if (!fresh) {
        // This must be asked before the schema runs, which creates the table and would hide that
        // it was missing.
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(first, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'images'", -1, &s, nullptr);
        hadImages = s && sqlite3_step(s) == SQLITE_ROW;
        sqlite3_finalize(s);
    }
    if (!Exec(first, "PRAGMA journal_mode = WAL;", error) || !Exec(first, kSchema, error)) return nullptr;
    if (fresh) {
        Json::Value seed;
        std::string why;
        const std::string seedPath = dataFolder + "/" + kSeedFile;
        // A folder without a seed file is fine: the database just starts empty.
        if (std::filesystem::exists(seedPath)) {
            bool seeded = false;
            {
                // The inner block ends the lease before the database may be dropped below; the
                // lease's destructor still needs it.
                Lease lease(*db, true);
                seeded = LoadJsonFile(seedPath, seed, why) && db->Seed(lease.link(), seed, why);
            }
            if (!seeded) {
                error = "the seed cannot be used: " + why;
                // The connection is closed before its file is removed. Without the file the next
                // start counts as fresh again and tries the seed anew, instead of going on with
                // empty tables.
                db.reset();
                std::filesystem::remove(path);
                return nullptr;
            }
        }
    } else if (!hadImages) {
        // A folder from before pictures had rows: the pictures it holds stay.
        std::error_code ec;
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        // With the error code a missing folder gives an empty loop and not an exception.
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/files/shared", ec)) {
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            if (name.starts_with(".") || !entry.is_regular_file(ec)) continue;
            // These pictures have no known uploader, so 0 stands for the user; the images table
            // has no foreign key that would refuse it. AddImage takes a lease of its own for each
            // row, so none may be held here.
            if (ext == ".png" || ext == ".jpg" || ext == ".gif" || ext == ".bmp") db->AddImage("/files/shared/" + name, 0, now);
        }
    }
    return db;
}

CloudDb::CloudDb(StatementMode mode, std::size_t links) : m_mode(mode), m_maxLinks(links) {}
// Defined here because m_links owns Link objects, and destroying them needs the full type, which
// only this file has.
CloudDb::~CloudDb() = default;

bool CloudDb::OpenLink(std::string& error) {
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own lock per connection. That is sound only because a lease
    // gives a connection to one call at a time.
    if (sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        error = m_path + " cannot be opened: " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        // SQLite may hand out a handle even when opening fails; it carries the message and must
        // still be closed. Closing null does nothing.
        sqlite3_close(raw);
        return false;
    }
    // From here the Link owns the handle, so the early return below closes it.
    auto link = std::make_unique<Link>();
    link->db = raw;
    // When another connection holds the lock it needs, a statement retries for up to 5000 ms
    // before it fails as busy.
    sqlite3_busy_timeout(raw, 5000);
    if (!Exec(raw, kLinkSettings, error)) return false;
    // m_free holds plain pointers and m_links the ownership. A pointer stays good when m_links
    // grows, because only the unique_ptr moves and not the Link.
    m_free.push_back(link.get());
    m_links.push_back(std::move(link));
    return true;
}

// Lends a free connection, else opens one more while the limit allows it, else waits until one is
// released. OpenLink runs under the lock, so the pool cannot grow past the limit, and it puts the
// new connection on the free list, where the next turn of the loop finds it.
CloudDb::Link* CloudDb::Acquire() {
    std::unique_lock<std::mutex> hold(m_linksLock);
    for (;;) {
        if (!m_free.empty()) {
            // The connection released last is lent first, so a quiet server keeps using the same
            // one, whose statements are already prepared.
            Link* link = m_free.back();
            m_free.pop_back();
            return link;
        }
        std::string error;
        // A connection that cannot be opened now leaves the calls to the ones there are.
        if (m_links.size() < m_maxLinks && OpenLink(error)) continue;
        m_linkFree.wait(hold, [&] { return !m_free.empty(); });
    }
}

void CloudDb::Release(Link* link) {
    {
        std::lock_guard<std::mutex> hold(m_linksLock);
        m_free.push_back(link);
    }
    // Notified after the lock is released, so the woken thread does not run straight into it. One
    // connection came back, so one waiter is enough.
    m_linkFree.notify_one();
}

// seed.json: {"countries": [{"code", "name"}], "languages": [{"id", "language"}], "owner": "name",
// "profiles": [{"name", "path", "original_name", "category_id", "score", "updated_at"}]}. The owner
// of the sample profiles has no password, so nobody logs in as it.
bool CloudDb::Seed(Link& link, const Json::Value& seed, std::string& error) {
    if (!seed.isObject()) {
        error = "not an object";
        return false;
    }
    sqlite3* db = link.db;
    // The whole seed is one transaction: a bad row leaves none of the others behind.
    if (!Exec(db, "BEGIN", error)) return false;
    bool ok = true;
    // Runs one insert, unless an earlier one failed: ok stays false from the first failure on, and
    // the remaining calls then do nothing. That also keeps the message of the first failure for
    // the end of the function.
    auto step = [&](const char* sql, auto&& bind) {
        sqlite3_stmt* s = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
        if (ok) bind(s);
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
    };
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    for (const Json::Value& c : seed["countries"])
        step("INSERT INTO countries (code, name) VALUES (?, ?)", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, JsonInt(c, "code"));
            text(s, 2, JsonText(c, "name"));
        });
    for (const Json::Value& l : seed["languages"])
        step("INSERT INTO languages (id, language) VALUES (?, ?)", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, JsonInt(l, "id"));
            text(s, 2, JsonText(l, "language"));
        });
    const Json::Value& profiles = seed["profiles"];
    // The owner is made only when there are profiles to own.
    if (ok && profiles.isArray() && !profiles.empty()) {
        // The address is formed from the name, so without an "owner" in the seed the account is
        // "samples" with "samples@localhost". Country and language are 0.
        const std::string owner = seed["owner"].isString() ? seed["owner"].asString() : "samples";
        const std::string now = FormatUtc(std::time(nullptr));
        step("INSERT INTO users (name, email, password_hash, country_id, language_id, created_at, updated_at) "
             "VALUES (?, ?, NULL, 0, 0, ?, ?)",
             [&](sqlite3_stmt* s) {
                 text(s, 1, owner);
                 text(s, 2, owner + "@localhost");
                 text(s, 3, now);
                 text(s, 4, now);
             });
        // Read before the profiles go in, because each insert on this connection changes the last
        // row id.
        const std::int64_t ownerId = sqlite3_last_insert_rowid(db);
        for (const Json::Value& p : profiles) {
            const std::string at = JsonText(p, "updated_at");
            step("INSERT INTO profiles (user_id, name, path, original_name, category_id, score, is_share, updated_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, 'public', ?)",
                 [&](sqlite3_stmt* s) {
                     sqlite3_bind_int64(s, 1, ownerId);
                     text(s, 2, JsonText(p, "name"));
                     text(s, 3, JsonText(p, "path"));
                     text(s, 4, JsonText(p, "original_name"));
                     sqlite3_bind_int64(s, 5, JsonInt(p, "category_id"));
                     sqlite3_bind_int64(s, 6, JsonInt(p, "score"));
                     text(s, 7, at.empty() ? now : at);
                 });
        }
    }
    if (!ok) {
        // The message is taken before the rollback, which would replace it.
        error = sqlite3_errmsg(db);
        std::string ignored;
        Exec(db, "ROLLBACK", ignored);
        return false;
    }
    return Exec(db, "COMMIT", error);
}

namespace {

// Expects a whole number in the first column and a text in the second, whatever their names.
std::vector<NamedRow> NamedRows(const CloudDb::Lease& lease, const char* sql) {
    std::vector<NamedRow> rows;
    Stmt s(lease, sql);
    while (s.Step() == SQLITE_ROW) rows.push_back({s.Int(0), s.Text(1)});
    return rows;
}

}  // namespace

std::vector<NamedRow> CloudDb::Countries() {
    Lease lease(*this, false);
    return NamedRows(lease, "SELECT code, name FROM countries ORDER BY code");
}

std::vector<NamedRow> CloudDb::Languages() {
    Lease lease(*this, false);
    return NamedRows(lease, "SELECT id, language FROM languages ORDER BY id");
}

bool CloudDb::CountryExists(std::int64_t code) {
    Lease lease(*this, false);
    return Stmt(lease, "SELECT 1 FROM countries WHERE code = ?").Bind(1, code).Step() == SQLITE_ROW;
}

bool CloudDb::LanguageExists(std::int64_t id) {
    Lease lease(*this, false);
    return Stmt(lease, "SELECT 1 FROM languages WHERE id = ?").Bind(1, id).Step() == SQLITE_ROW;
}

// Shared by the three lookups of an account. A text, when given, is bound to the one parameter;
// otherwise the id is. The SQL must begin with kSelectUser.
std::optional<UserRow> CloudDb::User(const char* sql, const std::string* text, std::int64_t id) {
    Lease lease(*this, false);
    Stmt s(lease, sql);
    if (text) s.Bind(1, *text);
    else s.Bind(1, id);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    UserRow u{s.Int(0), s.Text(1), s.Text(2), std::nullopt, s.Int(4), s.Int(5)};
    // Set only when the column is not NULL, so an account without a password stays apart from one
    // with an empty text; the login depends on that.
    if (!s.IsNull(3)) u.passwordHash = s.Text(3);
    return u;
}

std::optional<UserRow> CloudDb::UserByName(const std::string& name) {
    // Built once. The name is compared without regard to ASCII case, as the column's collation
    // says, so a login as "ANNA12" finds "Anna12".
    static const std::string sql = std::string(kSelectUser) + "name = ?";
    return User(sql.c_str(), &name, 0);
}
std::optional<UserRow> CloudDb::UserById(std::int64_t id) {
    static const std::string sql = std::string(kSelectUser) + "id = ?";
    return User(sql.c_str(), nullptr, id);
}
std::optional<UserRow> CloudDb::UserByEmail(const std::string& email) {
    static const std::string sql = std::string(kSelectUser) + "email = ?";
    return User(sql.c_str(), &email, 0);
}

std::int64_t CloudDb::AddUser(const UserRow& user, std::int64_t now) {
    Lease lease(*this, true);
    const std::string at = FormatUtc(now);
    Stmt s(lease, "INSERT INTO users (name, email, password_hash, country_id, language_id, created_at, updated_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, user.name).Bind(2, user.email).BindOptional(3, user.passwordHash).Bind(4, user.countryId)
        .Bind(5, user.languageId).Bind(6, at).Bind(7, at);
    // The row id belongs to this connection, which the lease still holds, so no other insert can
    // come in between. 0 means that the insert failed, for instance on a name or address that is
    // taken.
    return s.Step() == SQLITE_DONE ? sqlite3_last_insert_rowid(lease.link().db) : 0;
}

// Stores the hash and ends all logins of the account, both or neither. The count of changed rows
// is read right after the UPDATE, before the DELETE replaces it; an unknown user changes 0 rows,
// and the transaction is then rolled back.
bool CloudDb::SetPassword(std::int64_t userId, const std::string& hash, std::int64_t now) {
    Lease lease(*this, true);
    if (!Run(lease, "BEGIN")) return false;
    bool ok = Stmt(lease, "UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?")
                      .Bind(1, hash).Bind(2, FormatUtc(now)).Bind(3, userId).Step() == SQLITE_DONE &&
              sqlite3_changes(lease.link().db) == 1 &&
              Stmt(lease, "DELETE FROM tokens WHERE user_id = ?").Bind(1, userId).Step() == SQLITE_DONE;
    // The rollback itself may succeed, so ok is needed as well to report the failure.
    return Run(lease, ok ? "COMMIT" : "ROLLBACK") && ok;
}

void CloudDb::AddToken(const std::string& tokenHash, std::int64_t userId, std::int64_t expiresAt) {
    Lease lease(*this, true);
    Stmt(lease, "INSERT INTO tokens (hash, user_id, expires_at) VALUES (?, ?, ?)")
        .BindBlob(1, tokenHash).Bind(2, userId).Bind(3, expiresAt).Step();
}

// Gives 0 when no row fits. A token counts only while its expiry lies after now: at the very
// second of expiry it is already refused, which matches the "<=" of the cleanup in ReplaceToken.
std::int64_t CloudDb::TokenUser(const std::string& tokenHash, std::int64_t now) {
    Lease lease(*this, false);
    Stmt s(lease, "SELECT user_id FROM tokens WHERE hash = ? AND expires_at > ?");
    s.BindBlob(1, tokenHash).Bind(2, now);
    return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

bool CloudDb::ReplaceToken(const std::string& oldHash, const std::string& newHash, std::int64_t now,
                           std::int64_t expiresAt) {
    Lease lease(*this, true);
    // IMMEDIATE takes SQLite's write lock at the start, so the row read below cannot be changed by
    // another connection before it is replaced.
    if (!Run(lease, "BEGIN IMMEDIATE")) return false;
    std::int64_t user = 0;
    {
        // The braces end this SELECT before the deletes and the end of the transaction follow. The
        // blocks in PutProfile and GradeProfile do the same.
        Stmt s(lease, "SELECT user_id FROM tokens WHERE hash = ? AND expires_at > ?");
        s.BindBlob(1, oldHash).Bind(2, now);
        if (s.Step() == SQLITE_ROW) user = s.Int(0);
    }
    // Each step runs only if the one before succeeded; with an unknown or expired old token
    // nothing is written.
    bool ok = user != 0 &&
              Stmt(lease, "DELETE FROM tokens WHERE hash = ?").BindBlob(1, oldHash).Step() == SQLITE_DONE &&
              Stmt(lease, "INSERT INTO tokens (hash, user_id, expires_at) VALUES (?, ?, ?)")
                      .BindBlob(1, newHash).Bind(2, user).Bind(3, expiresAt).Step() == SQLITE_DONE;
    // Expired tokens go with any refresh.
    ok = ok && Stmt(lease, "DELETE FROM tokens WHERE expires_at <= ?").Bind(1, now).Step() == SQLITE_DONE;
    return Run(lease, ok ? "COMMIT" : "ROLLBACK") && ok;
}

void CloudDb::AddMail(const std::string& email, const std::string& subject, const std::string& body, std::int64_t now) {
    Lease lease(*this, true);
    Stmt(lease, "INSERT INTO outbox (email, subject, body, created_at) VALUES (?, ?, ?, ?)")
        .Bind(1, email).Bind(2, subject).Bind(3, body).Bind(4, FormatUtc(now)).Step();
}

void CloudDb::AddPasswordReset(const std::string& linkHash, std::int64_t userId, std::int64_t expiresAt) {
    Lease lease(*this, true);
    Stmt(lease, "INSERT INTO password_resets (hash, user_id, expires_at) VALUES (?, ?, ?)")
        .BindBlob(1, linkHash).Bind(2, userId).Bind(3, expiresAt).Step();
}

// Finds the user of a link that has not expired, or 0. With take the link is also removed, so the
// next call with it gets 0; without take nothing is written and a read lease is enough.
std::int64_t CloudDb::PasswordResetUser(const std::string& linkHash, std::int64_t now, bool take) {
    // Taking a link is a write: two at once cannot both use it.
    Lease lease(*this, take);
    std::int64_t user = 0;
    {
        Stmt s(lease, "SELECT user_id FROM password_resets WHERE hash = ? AND expires_at > ?");
        s.BindBlob(1, linkHash).Bind(2, now);
        if (s.Step() == SQLITE_ROW) user = s.Int(0);
    }
    // The cleanup of expired links rides along here, whether or not the link asked for was found.
    if (take) Stmt(lease, "DELETE FROM password_resets WHERE hash = ? OR expires_at <= ?").BindBlob(1, linkHash).Bind(2, now).Step();
    return user;
}

std::vector<ProfileRow> CloudDb::Profiles(const char* sql, const std::vector<std::int64_t>& values) {
    Lease lease(*this, false);
    Stmt s(lease, sql);
    // SQLite counts parameters from 1, so the first value goes to the first question mark.
    for (std::size_t i = 0; i < values.size(); ++i) s.Bind(static_cast<int>(i + 1), values[i]);
    std::vector<ProfileRow> rows;
    // The values stand in the order of PYR_PROFILE_SELECT and of the fields of ProfileRow; all
    // three have to change together.
    while (s.Step() == SQLITE_ROW)
        rows.push_back({s.Int(0), s.Int(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5), s.Int(6), s.Text(7), s.Text(8),
                        s.Text(9), s.Int(10), s.Int(11)});
    return rows;
}

std::vector<ProfileRow> CloudDb::PublicProfiles(std::int64_t category) {
    return Profiles(PYR_PROFILE_SELECT "p.category_id = ? AND p.is_share = 'public' ORDER BY p.id", {category});
}

// Has no condition on is_share, so profiles that are not public are listed too; whoever calls it
// must know that the asker may see them.
std::vector<ProfileRow> CloudDb::UserProfiles(std::int64_t userId, std::int64_t category) {
    return Profiles(PYR_PROFILE_SELECT "p.user_id = ? AND p.category_id = ? ORDER BY p.id", {userId, category});
}

std::optional<ProfileRow> CloudDb::ProfileById(std::int64_t id) {
    std::vector<ProfileRow> rows = Profiles(PYR_PROFILE_SELECT "p.id = ? ORDER BY p.id", {id});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// Stores a profile under its owner, original name and sharing state. If that combination exists
// the row is updated and keeps its id, score and grades; otherwise a new one starts with score 0.
// The same name once public and once not makes two rows. The result is the row's id, or 0 on
// failure.
std::int64_t CloudDb::PutProfile(const ProfileRow& p, std::int64_t now, std::string& replacedPath) {
    Lease lease(*this, true);
    replacedPath.clear();
    if (!Run(lease, "BEGIN IMMEDIATE")) return 0;
    std::int64_t id = 0;
    {
        Stmt s(lease, "SELECT id, path FROM profiles WHERE user_id = ? AND original_name = ? AND is_share = ? "
                      "ORDER BY id LIMIT 1");
        s.Bind(1, p.userId).Bind(2, p.originalName).Bind(3, p.isShare);
        if (s.Step() == SQLITE_ROW) {
            id = s.Int(0);
            // The path the row had before, for the caller. It stays empty after an insert and is
            // cleared again when the transaction fails, since the old path is then still in use.
            replacedPath = s.Text(1);
        }
    }
    const std::string at = FormatUtc(now);
    bool ok;
    if (id != 0) {
        ok = Stmt(lease, "UPDATE profiles SET name = ?, path = ?, category_id = ?, updated_at = ? WHERE id = ?")
                 .Bind(1, p.name).Bind(2, p.path).Bind(3, p.categoryId).Bind(4, at).Bind(5, id).Step() == SQLITE_DONE;
    } else {
        ok = Stmt(lease, "INSERT INTO profiles (user_id, name, path, original_name, category_id, score, is_share, "
                         "updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)")
                 .Bind(1, p.userId).Bind(2, p.name).Bind(3, p.path).Bind(4, p.originalName).Bind(5, p.categoryId)
                 .Bind(6, p.isShare).Bind(7, at).Step() == SQLITE_DONE;
        if (ok) id = sqlite3_last_insert_rowid(lease.link().db);
    }
    if (!Run(lease, ok ? "COMMIT" : "ROLLBACK") || !ok) {
        replacedPath.clear();
        return 0;
    }
    return id;
}

// Records one user's grade and gives back the new mean, or -1 if nothing was stored. A second
// grade by the same user replaces the first and does not add to the count. A profile or user that
// does not exist is refused by the foreign keys.
std::int64_t CloudDb::GradeProfile(std::int64_t profileId, std::int64_t userId, std::int64_t score) {
    Lease lease(*this, true);
    if (!Run(lease, "BEGIN IMMEDIATE")) return -1;
    bool ok = Stmt(lease, "INSERT INTO grades (profile_id, user_id, score) VALUES (?, ?, ?) "
                          "ON CONFLICT (profile_id, user_id) DO UPDATE SET score = excluded.score")
                  .Bind(1, profileId).Bind(2, userId).Bind(3, score).Step() == SQLITE_DONE;
    std::int64_t mean = -1;
    if (ok) {
        {
            Stmt s(lease, "SELECT SUM(score), COUNT(*) FROM grades WHERE profile_id = ?");
            s.Bind(1, profileId);
            // Rounds in whole numbers by adding half the count before dividing, with both sides
            // doubled. Grades 4 and 5 give (2 * 9 + 2) / (2 * 2) = 5; grades 3, 3 and 4 give (2 *
            // 10 + 3) / (2 * 3) = 3.
            if (s.Step() == SQLITE_ROW && s.Int(1) > 0) mean = (2 * s.Int(0) + s.Int(1)) / (2 * s.Int(1));  // half up
        }
        // The mean is stored in the profile, so lists can show it without adding up grades. A
        // negative mean counts as a failure and rolls the grade back.
        ok = mean >= 0 && Stmt(lease, "UPDATE profiles SET score = ? WHERE id = ?").Bind(1, mean).Bind(2, profileId)
                                  .Step() == SQLITE_DONE;
    }
    if (!Run(lease, ok ? "COMMIT" : "ROLLBACK") || !ok) return -1;
    return mean;
}

// True only if a row was there. The profile's grades go with it through the cascade, and SQLite
// does not count those rows here, so the number is 1 however many grades there were.
bool CloudDb::DeleteProfile(std::int64_t id) {
    Lease lease(*this, true);
    return Stmt(lease, "DELETE FROM profiles WHERE id = ?").Bind(1, id).Step() == SQLITE_DONE &&
           sqlite3_changes(lease.link().db) == 1;
}

// The path is the key: adding one that is already there changes nothing, and the first user and
// time stay.
void CloudDb::AddImage(const std::string& path, std::int64_t userId, std::int64_t now) {
    Lease lease(*this, true);
    Stmt(lease, "INSERT OR IGNORE INTO images (path, user_id, created_at) VALUES (?, ?, ?)")
        .Bind(1, path).Bind(2, userId).Bind(3, FormatUtc(now)).Step();
}

std::vector<std::string> CloudDb::StoredPaths() {
    Lease lease(*this, false);
    std::vector<std::string> paths;
    // UNION, unlike UNION ALL, drops duplicates, so a path that both tables hold or that several
    // profiles share comes back once.
    Stmt s(lease, "SELECT path FROM profiles UNION SELECT path FROM images");
    while (s.Step() == SQLITE_ROW) paths.push_back(s.Text(0));
    return paths;
}

}  // namespace cloudhost
