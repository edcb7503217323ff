/*
 * Finds the user's standard folders from environment variables, falling back on the password
 * database and user-dirs.dirs, and creates folders on demand. A variable counts only when it holds
 * an absolute path; a relative one is treated as unset. Nothing is cached, so a call reads the
 * environment, and where needed the file, afresh.
 */
#include "platform/win/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win/types.h"

namespace {

// An empty path stays empty, so a failed look-up is not turned into "/".
std::string WithSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The result may lack a trailing slash, so callers add one before they join a sub-folder. The
// password entry is copied into a string at once, because getpwuid reuses its storage.
std::string Home() {
    std::string h = Env("HOME");
    if (!h.empty() && h[0] == '/') return h;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// An absolute path from an XDG variable, else `fallback` under home.
std::string XdgBase(const char* variable, const char* fallback) {
    std::string v = Env(variable);
    if (!v.empty() && v[0] == '/') return WithSlash(v);
    std::string h = Home();
    if (h.empty()) return {};
    return WithSlash(WithSlash(h) + fallback);
}

bool IsFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One entry of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents". Only absolute paths and
// paths under $HOME are taken; the file is never executed.
std::string UserDirsEntry(const char* key) {
    std::string config = GetConfigFolder();
    if (config.empty()) return {};
    std::ifstream in(config + "user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        // The prefix includes "=", so a longer key that starts the same does not match. The first
        // matching line decides: if its value is malformed, the search ends with "".
        if (line.rfind(prefix, 0) != 0) continue;
        std::string v = line.substr(prefix.size());
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') return {};
        v = v.substr(1, v.size() - 2);
        // "$HOME" is five characters: with home /home/u, "$HOME/Documents" leaves "/Documents" and
        // becomes "/home/u/Documents/".
        if (v.rfind("$HOME", 0) == 0) {
            std::string h = Home();
            if (h.empty()) return {};
            v = h + v.substr(5);
        }
        if (v.empty() || v[0] != '/') return {};
        return WithSlash(v);
    }
    return {};
}

// The fallback under home is returned without checking that it exists.
std::string UserDir(const char* key, const char* fallback) {
    std::string v = Env(key);
    if (!v.empty() && v[0] == '/') return WithSlash(v);
    v = UserDirsEntry(key);
    if (!v.empty()) return v;
    std::string h = Home();
    return h.empty() ? std::string() : WithSlash(WithSlash(h) + fallback);
}

}  // namespace

std::string GetProgramFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string GetConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config"); }

std::string GetLocalAppDataFolder() { return XdgBase("XDG_DATA_HOME", ".local/share"); }

std::string GetUserDataFolder() {
    std::string base = GetLocalAppDataFolder();
    if (base.empty()) return {};
    std::string folder = base + "PYR./";
    if (!CreateFolders(folder)) return {};
    return folder;
}

std::string GetDocumentsFolder() { return UserDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string GetPicturesFolder() { return UserDir("XDG_PICTURES_DIR", "Pictures"); }

std::string GetTempFolder() {
    std::string t = Env("TMPDIR");
    if (!t.empty() && t[0] == '/' && IsFolder(t)) return WithSlash(t);
    return "/tmp/";
}

// Creates one level per step. "/a/b/" tries "/a", "/a/b" and then "/a/b/"; searching from pos + 1
// skips the leading slash. Levels already there give EEXIST and are passed over.
bool CreateFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
            return false;
        }
    }
    // EEXIST is also what a plain file of that name gives, so the end result is checked.
    if (!IsFolder(path)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}
