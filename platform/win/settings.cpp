#include "platform/win/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/file_io.h"
#include "platform/win/folders.h"
#include "platform/log/log.h"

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

// One line of the file and what ended it ("\r\n", "\n", or nothing for a last line without one).
struct Line {
    std::string text;
    std::string end;
};

// The file as lines; values are found by scanning, so unknown lines survive a rewrite byte for byte.
struct IniFile {
    std::vector<Line> lines;
    std::string newline = "\n";  // for lines we add: the file's own line end

    // Index range [begin, end) of the section's body, or nullopt.
    std::optional<std::pair<std::size_t, std::size_t>> Section(const std::string& key) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string t = Trim(lines[i].text);
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']' && SameName(t.substr(1, t.size() - 2), key)) {
                std::size_t end = i + 1;
                while (end < lines.size()) {
                    std::string u = Trim(lines[end].text);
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
            const std::string& text = lines[i].text;
            std::size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            if (SameName(Trim(text.substr(0, eq)), name)) {
                if (raw) *raw = Trim(text.substr(eq + 1));
                return i;
            }
        }
        return std::nullopt;
    }

    void Insert(std::size_t at, std::string text) {
        lines.insert(lines.begin() + static_cast<long>(at), Line{std::move(text), newline});
    }
};


// Far above any real settings file.
constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;

// The one place this file reports what it refused.
void LogRefused(const std::string& path, const char* why) {
    PYR_LOG_WARNING("settings file %s refused: %s", path.c_str(), why);
}

// Reads the file; a missing file is an empty store.
DWORD Load(const std::string& path, IniFile* file) {
    std::string text;
    switch (ReadWholeFile(path, kMaxSettingsFileBytes, text)) {
    case FileReadResult::Ok: break;
    case FileReadResult::Missing: return ERROR_SUCCESS;
    case FileReadResult::TooLarge: LogRefused(path, "larger than 1 MiB"); return ERROR_GEN_FAILURE;
    case FileReadResult::Unreadable: return ERROR_ACCESS_DENIED;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        Line line;
        line.text = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl != std::string::npos) {
            line.end.assign(1, '\n');  // GCC 12 misreads a literal assignment here in Release
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
        }
        file->lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (!file->lines.empty() && !file->lines.front().end.empty()) file->newline = file->lines.front().end;
    return ERROR_SUCCESS;
}

DWORD Save(const std::string& path, const IniFile& file) {
    std::string dir = path.substr(0, path.rfind('/') + 1);
    if (!CreateFolders(dir)) return ERROR_ACCESS_DENIED;
    std::string text;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const Line& l = file.lines[i];
        // A last line without its end gets one when lines now follow it.
        text += l.text + (l.end.empty() && i + 1 < file.lines.size() ? file.newline : l.end);
    }
    FileReplaceOptions options;
    options.mode = 0600;
    options.keepMode = false;
    return ReplaceFileAtomically(path, text, options) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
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
        file.lines[*at].text = std::string(valueName) + "=" + *raw;
    } else if (auto s = file.Section(*key)) {
        std::size_t insert = s->second;
        while (insert > s->first && Trim(file.lines[insert - 1].text).empty()) --insert;  // before trailing blanks
        file.Insert(insert, std::string(valueName) + "=" + *raw);
    } else {
        if (!file.lines.empty() && !Trim(file.lines.back().text).empty()) file.Insert(file.lines.size(), "");
        file.Insert(file.lines.size(), "[" + *key + "]");
        file.Insert(file.lines.size(), std::string(valueName) + "=" + *raw);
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
