// The accounts, tokens and shared profiles of the local cloud server: one SQLite file in the data
// folder, made (and seeded from seed.json when there is one) on first start. Every statement takes
// its values as bound parameters. A few connections, each lent to one request at a time and keeping
// its prepared statements, so that reads run side by side; writes take turns under one lock. Slow work
// (password hashes) happens outside both.
#pragma once

#include <json/value.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cloudhost {

inline constexpr const char* kDatabaseFile = "cloud.db";
inline constexpr const char* kSeedFile = "seed.json";
// How long a token stays valid after it was given or refreshed.
inline constexpr std::int64_t kTokenLifetimeSeconds = 30LL * 24 * 3600;

struct UserRow {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::optional<std::string> passwordHash;  // none: the account cannot log in
    std::int64_t countryId = 0;
    std::int64_t languageId = 0;
};

struct ProfileRow {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string name;
    std::string path;
    std::string originalName;
    std::int64_t categoryId = 0;
    std::int64_t score = 0;
    std::string isShare;  // "public" or "private"
    std::string updatedAt;
    std::string ownerName;
    std::int64_t ownerCountry = 0;
    std::int64_t ownerLanguage = 0;
};

struct NamedRow {
    std::int64_t id = 0;
    std::string name;
};

// How statements are made: kept prepared on each of several connections, or prepared for each request
// and finalized after it on one connection under one lock (the earlier way, kept as the benchmark's
// baseline).
enum class StatementMode { Kept, PerRequest };

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string FormatUtc(std::int64_t unixSeconds);

class CloudDb {
public:
    // Opens (or makes and seeds) the database of the data folder; null with the reason on failure.
    static std::shared_ptr<CloudDb> Open(const std::string& dataFolder, std::string& error,
                                         StatementMode mode = StatementMode::Kept);
    ~CloudDb();
    CloudDb(const CloudDb&) = delete;
    CloudDb& operator=(const CloudDb&) = delete;

    const std::string& DataFolder() const { return m_folder; }

    std::vector<NamedRow> Countries();
    std::vector<NamedRow> Languages();
    bool CountryExists(std::int64_t code);
    bool LanguageExists(std::int64_t id);

    std::optional<UserRow> UserByName(const std::string& name);
    std::optional<UserRow> UserById(std::int64_t id);
    std::optional<UserRow> UserByEmail(const std::string& email);
    // The new user's id; 0 when the name or the address is taken.
    std::int64_t AddUser(const UserRow& user, std::int64_t now);
    // Sets the hash and ends every token of the user.
    bool SetPassword(std::int64_t userId, const std::string& hash, std::int64_t now);

    // Tokens are kept as their hashes only.
    void AddToken(const std::string& tokenHash, std::int64_t userId, std::int64_t expiresAt);
    // The user of a token that has not expired; 0 otherwise.
    std::int64_t TokenUser(const std::string& tokenHash, std::int64_t now);
    // Replaces a valid token by a new one; false when the old one is unknown or expired.
    bool ReplaceToken(const std::string& oldHash, const std::string& newHash, std::int64_t now, std::int64_t expiresAt);

    void AddMail(const std::string& email, const std::string& subject, const std::string& body, std::int64_t now);
    // The links of the forgotten-password mails, kept as hashes: the user a link (not expired) is for,
    // 0 otherwise; with take the link is used up (and expired ones go).
    void AddPasswordReset(const std::string& linkHash, std::int64_t userId, std::int64_t expiresAt);
    std::int64_t PasswordResetUser(const std::string& linkHash, std::int64_t now, bool take);

    // Public profiles of a category, or one user's own of every share kind, in id order.
    std::vector<ProfileRow> PublicProfiles(std::int64_t category);
    std::vector<ProfileRow> UserProfiles(std::int64_t userId, std::int64_t category);
    std::optional<ProfileRow> ProfileById(std::int64_t id);
    // Adds a profile, or replaces the one its owner keeps under the same original name and share kind
    // (its id and grades stay). The profile's id (0 on failure); replacedPath takes the path the
    // replaced profile had ("" for a new one).
    std::int64_t PutProfile(const ProfileRow& profile, std::int64_t now, std::string& replacedPath);
    // Keeps the user's grade (one per user and profile) and sets the profile's score to the rounded
    // mean of its grades; that score, or -1 when the profile is gone.
    std::int64_t GradeProfile(std::int64_t profileId, std::int64_t userId, std::int64_t score);
    // Removes the profile and its grades; false when there was none.
    bool DeleteProfile(std::int64_t id);

    // The stored pictures (covers), by their URL paths: one is added once its file is in place.
    void AddImage(const std::string& path, std::int64_t userId, std::int64_t now);
    // Every URL path a row names: the profiles' files and the pictures.
    std::vector<std::string> StoredPaths();

    struct Link;
    class Lease;

private:
    CloudDb(StatementMode mode, std::size_t links);
    Link* Acquire();
    void Release(Link* link);
    bool OpenLink(std::string& error);
    bool Seed(Link& link, const Json::Value& seed, std::string& error);
    std::vector<ProfileRow> Profiles(const char* sql, const std::vector<std::int64_t>& values);
    std::optional<UserRow> User(const char* sql, const std::string* text, std::int64_t id);

    const StatementMode m_mode;
    const std::size_t m_maxLinks;
    std::string m_path;
    std::string m_folder;
    std::mutex m_linksLock;
    std::condition_variable m_linkFree;
    std::vector<std::unique_ptr<Link>> m_links;  // every link opened
    std::vector<Link*> m_free;                   // those not lent
    std::mutex m_writeLock;                      // one writer at a time: no transaction meets a busy database
};

}  // namespace cloudhost
