#include "platform/win/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/folders.h"

namespace {

std::mutex g_mutex;  // one writer at a time within the process

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A key path holds no line breaks or brackets; surrounding backslashes do not count.
std::optional<std::string> NormalKey(const char* keyPath) {
    if (!keyPath) return std::nullopt;
    std::string k(keyPath);
    while (!k.empty() && k.front() == '\\') k.erase(0, 1);
    while (!k.empty() && k.back() == '\\') k.pop_back();
    if (k.empty() || k.find_first_of("[]\r\n") != std::string::npos || Trim(k) != k) return std::nullopt;
    return k;
}

bool ValidValueName(const char* name) {
    if (!name || !*name) return false;
    std::string n(name);
    return n.find_first_of("=\r\n") == std::string::npos && n[0] != '[' && n[0] != ';' && n[0] != '#' &&
           Trim(n) == n;
}

std::string Escape(const std::string& v) {
    std::string out = "\"";
    for (char c : v) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::optional<std::string> Unescape(const std::string& v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i + 1 > v.size() - 1) return std::nullopt;
        switch (v[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The file as lines; values are found by scanning, so unknown lines survive a rewrite.
struct IniFile {
    std::vector<std::string> lines;

    // Index range [begin, end) of the section's body, or nullopt.
    std::optional<std::pair<std::size_t, std::size_t>> Section(const std::string& key) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string t = Trim(lines[i]);
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']' && SameName(t.substr(1, t.size() - 2), key)) {
                std::size_t end = i + 1;
                while (end < lines.size()) {
                    std::string u = Trim(lines[end]);
                    if (!u.empty() && u.front() == '[') break;
                    ++end;
                }
                return std::make_pair(i + 1, end);
            }
        }
        return std::nullopt;
    }

    std::optional<std::size_t> Value(const std::string& key, const std::string& name, std::string* raw) const {
        auto s = Section(key);
        if (!s) return std::nullopt;
        for (std::size_t i = s->first; i < s->second; ++i) {
            std::size_t eq = lines[i].find('=');
            if (eq == std::string::npos) continue;
            if (SameName(Trim(lines[i].substr(0, eq)), name)) {
                if (raw) *raw = Trim(lines[i].substr(eq + 1));
                return i;
            }
        }
        return std::nullopt;
    }
};

DWORD ErrorFromErrno(int e) {
    return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
}

// Reads the file; a missing file is an empty store.
DWORD Load(const std::string& path, IniFile* file) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ErrorFromErrno(errno);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return ErrorFromErrno(e);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        file->lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return ERROR_SUCCESS;
}

DWORD Save(const std::string& path, const IniFile& file) {
    std::string dir = path.substr(0, path.rfind('/') + 1);
    if (!CreateFolders(dir)) return ERROR_ACCESS_DENIED;
    std::string text;
    for (const std::string& l : file.lines) text += l + "\n";
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ErrorFromErrno(errno);
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

DWORD Read(const char* keyPath, const char* valueName, std::string* raw) {
    auto key = NormalKey(keyPath);
    if (!key || !ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    std::string path = SettingsFilePath();
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (DWORD r = Load(path, &file); r != ERROR_SUCCESS) return r;
    return file.Value(*key, valueName, raw) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD Write(const char* keyPath, const char* valueName, const std::optional<std::string>& raw) {
    auto key = NormalKey(keyPath);
    if (!key || !ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    std::string path = SettingsFilePath();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (DWORD r = Load(path, &file); r != ERROR_SUCCESS) return r;  // never overwrite what we could not read
    auto at = file.Value(*key, valueName, nullptr);
    if (!raw) {
        if (!at) return ERROR_FILE_NOT_FOUND;
        file.lines.erase(file.lines.begin() + static_cast<long>(*at));
    } else if (at) {
        file.lines[*at] = std::string(valueName) + "=" + *raw;
    } else if (auto s = file.Section(*key)) {
        std::size_t insert = s->second;
        while (insert > s->first && Trim(file.lines[insert - 1]).empty()) --insert;  // before trailing blanks
        file.lines.insert(file.lines.begin() + static_cast<long>(insert), std::string(valueName) + "=" + *raw);
    } else {
        if (!file.lines.empty() && !Trim(file.lines.back()).empty()) file.lines.push_back("");
        file.lines.push_back("[" + *key + "]");
        file.lines.push_back(std::string(valueName) + "=" + *raw);
    }
    return Save(path, file);
}

}  // namespace

std::string SettingsFilePath() {
    std::string config = GetConfigFolder();
    return config.empty() ? std::string() : config + "PYR./settings.ini";
}

DWORD ReadSettingString(const char* keyPath, const char* valueName, std::string* value) {
    std::string raw;
    if (DWORD r = Read(keyPath, valueName, &raw); r != ERROR_SUCCESS) return r;
    auto v = Unescape(raw);
    if (!v) return ERROR_INVALID_DATA;
    if (value) *value = *v;
    return ERROR_SUCCESS;
}

DWORD ReadSettingDword(const char* keyPath, const char* valueName, DWORD* value) {
    std::string raw;
    if (DWORD r = Read(keyPath, valueName, &raw); r != ERROR_SUCCESS) return r;
    if (raw.size() != 14 || raw.compare(0, 6, "dword:") != 0) return ERROR_INVALID_DATA;
    DWORD v = 0;
    for (std::size_t i = 6; i < raw.size(); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return ERROR_INVALID_DATA;
        v = v * 16 + static_cast<DWORD>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (value) *value = v;
    return ERROR_SUCCESS;
}

DWORD WriteSettingString(const char* keyPath, const char* valueName, const std::string& value) {
    return Write(keyPath, valueName, Escape(value));
}

DWORD WriteSettingDword(const char* keyPath, const char* valueName, DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", value);
    return Write(keyPath, valueName, std::string(text));
}

DWORD DeleteSettingValue(const char* keyPath, const char* valueName) {
    return Write(keyPath, valueName, std::nullopt);
}

BOOL SettingsKeyExists(const char* keyPath) {
    auto key = NormalKey(keyPath);
    std::string path = SettingsFilePath();
    if (!key || path.empty()) return FALSE;
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (Load(path, &file) != ERROR_SUCCESS) return FALSE;
    return file.Section(*key) ? TRUE : FALSE;
}
