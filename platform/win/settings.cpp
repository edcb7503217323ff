/*
 * Keeps settings and private-profile values in INI text files and edits only the lines a call
 * touches. Each call loads its file afresh into lines, finds or changes entries and, for a write,
 * joins the lines again and replaces the file; only a PrivateProfile object keeps values between
 * calls. The settings half goes through Read and Write and stores typed text, while the profile
 * half stores plain text and cuts the file into blocks, so that many sections can change in one
 * replacement. Both share g_mutex, which a write holds from its load until the replacement is
 * done.
 */
#include "platform/win/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
    // The casts matter: std::tolower is undefined for negative values, and bytes above 127 are
    // negative where char is signed.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // LoadIni strips a CR only before an LF, so a last line may still end in a lone CR; dropping
    // it here lets such a header or value match.
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A key path holds no line breaks or brackets; surrounding backslashes do not count.
std::optional<std::string> NormalKey(const char* keyPath) {
    if (!keyPath) return std::nullopt;
    std::string k(keyPath);
    while (!k.empty() && k.front() == '\\') k.erase(0, 1);
    while (!k.empty() && k.back() == '\\') k.pop_back();
    // Brackets and line breaks would change how the header line is parsed, and outer blanks are
    // lost when Section trims it, so such a key could not be found again. By now "\SOFTWARE\X\"
    // has become "SOFTWARE\X"; a path of backslashes alone is empty and refused.
    if (k.empty() || k.find_first_of("[]\r\n") != std::string::npos || Trim(k) != k) return std::nullopt;
    return k;
}

bool ValidValueName(const char* name) {
    if (!name || !*name) return false;
    std::string n(name);
    // Each refused form would read back as something else: "=" would end the name early, a leading
    // "[" would end the section, and outer blanks are trimmed in the lookup. As no valid name
    // starts with ";" or "#", a line commented out with either cannot match.
    return n.find_first_of("=\r\n") == std::string::npos && n[0] != '[' && n[0] != ';' && n[0] != '#' &&
           Trim(n) == n;
}

// Makes the value fit on one line and survive trimming: the quotes guard outer blanks, the escapes
// guard line breaks and zero bytes. C:\new is stored as "C:\\new", so Unescape does not take the
// \n in it for a line break.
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

// Undoes Escape. Text without surrounding quotes or with an unknown escape gives nullopt, so a
// stored dword is never returned as a string.
std::optional<std::string> Unescape(const std::string& v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // The character after a backslash must lie before the closing quote. In the four
        // characters "a\" the backslash is at 2, i becomes 3, and 3 + 1 > 3 refuses the text,
        // because that quote belongs to the escape.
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
                    // A line that starts with "[" ends the body even without its closing bracket,
                    // although only a complete "[name]" can begin a section.
                    if (!u.empty() && u.front() == '[') break;
                    ++end;
                }
                // With the header at index 2 and the next one at 5 this gives {3, 5}; a section
                // without lines gives two equal numbers, not nullopt.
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
            // Only the first "=" separates, so a value may hold more of them. A line without one
            // is passed over.
            std::size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            if (SameName(Trim(text.substr(0, eq)), name)) {
                if (raw) *raw = Trim(text.substr(eq + 1));
                // The index lets Write replace or erase this very line; the text in raw is still
                // in its stored, escaped form.
                return i;
            }
        }
        return std::nullopt;
    }

    // Indexes at or after `at` move up by one, so positions found before an insert must not be
    // reused after it.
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
DWORD LoadIni(const std::string& path, IniFile* file, std::size_t maxBytes = kMaxSettingsFileBytes) {
    std::string text;
    switch (ReadWholeFile(path, maxBytes, text)) {
    case FileReadResult::Ok: break;
    // The caller sees success and no lines: a read then finds nothing, and a write creates the
    // file.
    case FileReadResult::Missing: return ERROR_SUCCESS;
    case FileReadResult::TooLarge: LogRefused(path, "larger than its bound"); return ERROR_GEN_FAILURE;
    case FileReadResult::Unreadable: return ERROR_ACCESS_DENIED;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        Line line;
        line.text = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl != std::string::npos) {
            line.end.assign(1, '\n');  // GCC 12 misreads a literal assignment here in Release
            // The CR goes into end, not text, so replacing the text leaves the line's own ending
            // in place: "a=1\r\n" becomes "a=1" and "\r\n".
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
        }
        file->lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        // After a final LF start equals text.size() and the loop ends without an extra empty line,
        // so TextOf returns an unchanged file exactly as it was read.
        start = nl + 1;
    }
    // The first line decides for all added lines, even where the endings are mixed; a single line
    // without an end leaves the default LF.
    if (!file->lines.empty() && !file->lines.front().end.empty()) file->newline = file->lines.front().end;
    return ERROR_SUCCESS;
}

std::string TextOf(const IniFile& file) {
    std::string text;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const Line& l = file.lines[i];
        // A last line without its end gets one when lines now follow it.
        text += l.text;
        text += l.end.empty() && i + 1 < file.lines.size() ? file.newline : l.end;
    }
    return text;
}

// Callers already hold g_mutex, which is not recursive, so neither this function nor LoadIni may
// lock it.
DWORD SaveText(const std::string& path, const std::string& text) {
    std::string dir = path.substr(0, path.rfind('/') + 1);
    if (!CreateFolders(dir)) return ERROR_ACCESS_DENIED;
    FileReplaceOptions options;
    options.mode = 0600;
    options.keepMode = false;
    return ReplaceFileAtomically(path, text, options) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

DWORD Save(const std::string& path, const IniFile& file) { return SaveText(path, TextOf(file)); }

// Hands back the value in its stored form, and each public reader checks the type itself. A
// missing config folder, file, section or value all give ERROR_FILE_NOT_FOUND.
DWORD Read(const char* keyPath, const char* valueName, std::string* raw) {
    auto key = NormalKey(keyPath);
    if (!key || !ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    std::string path = SettingsFilePath();
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (DWORD r = LoadIni(path, &file); r != ERROR_SUCCESS) return r;
    return file.Value(*key, valueName, raw) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Stores raw as the value's text, or deletes the value's line when raw is nullopt. The branches
// edit only the lines in memory and the last statement alone writes to disk, so an early return
// leaves the file as it was.
DWORD Write(const char* keyPath, const char* valueName, const std::optional<std::string>& raw) {
    auto key = NormalKey(keyPath);
    if (!key || !ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    std::string path = SettingsFilePath();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // Held across load, edit and save. If it were released in between, two threads could load the
    // same lines and the later save would drop the earlier change.
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (DWORD r = LoadIni(path, &file); r != ERROR_SUCCESS) return r;  // never overwrite what we could not read
    auto at = file.Value(*key, valueName, nullptr);
    if (!raw) {
        if (!at) return ERROR_FILE_NOT_FOUND;
        // The header stays even when its last value goes, so SettingsKeyExists still returns TRUE
        // for the key.
        file.lines.erase(file.lines.begin() + static_cast<long>(*at));
    } else if (at) {
        // Only the text changes: the line keeps its own ending, while the name takes the caller's
        // spelling.
        file.lines[*at].text = std::string(valueName) + "=" + *raw;
    } else if (auto s = file.Section(*key)) {
        // One past the body, where the next header stands. With a body of a=1 and a blank line,
        // the new value goes between the two, and the blank still separates the sections.
        std::size_t insert = s->second;
        while (insert > s->first && Trim(file.lines[insert - 1].text).empty()) --insert;  // before trailing blanks
        file.Insert(insert, std::string(valueName) + "=" + *raw);
    } else {
        // A new section is set off by a blank line unless the file is empty or already ends in
        // one. Each Insert must ask for lines.size() again, as the one before has raised it.
        if (!file.lines.empty() && !Trim(file.lines.back().text).empty()) file.Insert(file.lines.size(), "");
        file.Insert(file.lines.size(), "[" + *key + "]");
        file.Insert(file.lines.size(), std::string(valueName) + "=" + *raw);
    }
    return Save(path, file);
}

}  // namespace

std::string SettingsFilePath() {
    std::string config = GetConfigFolder();
    // Joined without a separator, so this relies on GetConfigFolder ending its path with a slash.
    return config.empty() ? std::string() : config + "PYR./settings.ini";
}

DWORD ReadSettingString(const char* keyPath, const char* valueName, std::string* value) {
    std::string raw;
    if (DWORD r = Read(keyPath, valueName, &raw); r != ERROR_SUCCESS) return r;
    // A dword is stored without quotes and fails here, which is how the other type is noticed;
    // *value is written only on success.
    auto v = Unescape(raw);
    if (!v) return ERROR_INVALID_DATA;
    if (value) *value = *v;
    return ERROR_SUCCESS;
}

DWORD ReadSettingDword(const char* keyPath, const char* valueName, DWORD* value) {
    std::string raw;
    if (DWORD r = Read(keyPath, valueName, &raw); r != ERROR_SUCCESS) return r;
    // Accepts just the length WriteSettingDword makes, a prefix of 6 characters and 8 digits.
    // Eight hex digits fill 32 bits, so v cannot overflow.
    if (raw.size() != 14 || raw.compare(0, 6, "dword:") != 0) return ERROR_INVALID_DATA;
    DWORD v = 0;
    for (std::size_t i = 6; i < raw.size(); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return ERROR_INVALID_DATA;
        // For the last two digits of dword:0000002a, v becomes 2 and then 2 * 16 + 10 = 42.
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
    // The prefix, eight digits and the zero take 15 of the 16 bytes. The zero padding is needed
    // because ReadSettingDword refuses any other length.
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
    // FALSE also stands for a file that cannot be read, so it does not prove that the key is
    // absent.
    if (LoadIni(path, &file) != ERROR_SUCCESS) return FALSE;
    return file.Section(*key) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Private-profile files: the same line parser, with values stored as they are written.

namespace {

// A login file holds a section per listed cloud profile: far more than a settings file.
constexpr std::size_t kMaxProfileFileBytes = 64u << 20;

// Nearly the limits of NormalKey, but surrounding backslashes belong to the name here and are
// kept.
bool ValidSectionName(const std::string& s) {
    return !s.empty() && s.find_first_of("[]\r\n") == std::string::npos && Trim(s) == s;
}

bool ValidProfileValue(const std::string& v) {
    // The explicit length 3 is needed: without it the view would end before the zero byte and
    // never search for it.
    return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// What a reader gets back from a line's text after "=": trimmed, and one pair of quotes removed.
std::string ProfileValue(const std::string& raw) {
    std::string v = Trim(raw);
    // Only one matching pair goes, so a doubly quoted value keeps its inner quotes; a lone quote
    // character is too short to be a pair and stays.
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) return v.substr(1, v.size() - 2);
    return v;
}

// A value that reading would change (surrounding blanks, or a pair of quotes) is written quoted.
std::string StoredProfileValue(const std::string& v) {
    // Whatever ProfileValue would strip gets an extra pair for it to strip: 'a' with its own
    // quotes is stored as "'a'" and reads back as 'a'. Inner quotes need no escape, because only
    // the outer pair is looked at.
    bool needsQuotes = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' ||
                                      v.back() == '\t' || (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
    return needsQuotes ? "\"" + v + "\"" : v;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The file cut into the lines before the first section and one block per section (header first).
struct ProfileBlocks {
    // Block 0 holds the lines before the first header and may be empty, so a named section has an
    // index of at least 1.
    std::vector<std::vector<Line>> blocks;
    std::map<std::string, std::size_t> byName;  // lower-case name -> first block of that name
    std::string newline;

    explicit ProfileBlocks(IniFile&& file) : newline(file.newline) {
        blocks.emplace_back();
        for (Line& l : file.lines) {
            std::string t = Trim(l.text);
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
                blocks.emplace_back();
                // emplace leaves an existing entry alone, so a repeated name still leads to its
                // first block, the one PrivateProfile::Load reads.
                byName.emplace(Lower(t.substr(1, t.size() - 2)), blocks.size() - 1);
            }
            blocks.back().push_back(std::move(l));
        }
    }

    void Apply(const PrivateProfileSection& section) {
        auto found = byName.find(Lower(section.name));
        if (found == byName.end()) {
            bool anyValue = false;
            // A section that only removes keys must not leave an empty header behind.
            for (const auto& kv : section.values) anyValue = anyValue || kv.second.has_value();
            if (!anyValue) return;
            // A blank line between sections, as the file's own writes leave them.
            std::vector<Line>& last = blocks.back();
            // `last` refers into blocks and may dangle after the next emplace_back, so this has to
            // come first.
            if (!last.empty() && !Trim(last.back().text).empty()) last.push_back(Line{"", newline});
            blocks.emplace_back();
            blocks.back().push_back(Line{"[" + section.name + "]", newline});
            found = byName.emplace(Lower(section.name), blocks.size() - 1).first;
        }
        std::vector<Line>& body = blocks[found->second];
        for (const auto& [key, value] : section.values) {
            std::size_t at = 0;
            for (std::size_t i = 1; i < body.size() && !at; ++i) {
                std::size_t eq = body[i].text.find('=');
                if (eq != std::string::npos && SameName(Trim(body[i].text.substr(0, eq)), key)) at = i;
            }
            if (!value) {
                if (at) body.erase(body.begin() + static_cast<long>(at));
            } else if (at) {
                body[at].text = key + "=" + StoredProfileValue(*value);
            } else {
                // Steps back over trailing blank lines, but never past index 1, so the header
                // stays first.
                std::size_t insert = body.size();
                while (insert > 1 && Trim(body[insert - 1].text).empty()) --insert;
                body.insert(body.begin() + static_cast<long>(insert), Line{key + "=" + StoredProfileValue(*value), newline});
            }
        }
    }

    // Callable only on an rvalue, because it moves the lines out and leaves the blocks hollow.
    IniFile Join() && {
        IniFile file;
        file.newline = newline;
        for (auto& b : blocks)
            for (Line& l : b) file.lines.push_back(std::move(l));
        return file;
    }
};

bool ValidProfileSection(const PrivateProfileSection& s) {
    if (!ValidSectionName(s.name)) return false;
    for (const auto& [key, value] : s.values)
        if (!ValidValueName(key.c_str()) || (value && !ValidProfileValue(*value))) return false;
    return true;
}

}  // namespace

bool PrivateProfile::Load(const std::string& path) {
    // Cleared first, so a failed Load leaves the object empty rather than with the values of the
    // file before.
    m_sections.clear();
    IniFile file;
    {
        std::lock_guard lock(g_mutex);
        if (LoadIni(path, &file, kMaxProfileFileBytes) != ERROR_SUCCESS) return false;
    }
    std::map<std::string, std::string>* current = nullptr;
    for (const Line& l : file.lines) {
        std::string t = Trim(l.text);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            // A second section of the same name adds nothing a reader would see.
            auto [it, added] = m_sections.try_emplace(Lower(t.substr(1, t.size() - 2)));
            // A null pointer skips the lines under a repeated header, just as those before the
            // first one. A set pointer stays valid while the map grows, since std::map does not
            // move its elements.
            current = added ? &it->second : nullptr;
            continue;
        }
        std::size_t eq = l.text.find('=');
        if (!current || eq == std::string::npos) continue;
        current->try_emplace(Lower(Trim(l.text.substr(0, eq))), ProfileValue(l.text.substr(eq + 1)));
    }
    return true;
}

// The pointer leads into this object and lasts until the next Load. Null means that the value is
// absent, which an empty value is not.
const std::string* PrivateProfile::Find(const std::string& section, const std::string& key) const {
    auto s = m_sections.find(Lower(section));
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(Lower(key));
    return k == s->second.end() ? nullptr : &k->second;
}

std::string PrivateProfile::Get(const std::string& section, const std::string& key, const std::string& def) const {
    const std::string* v = Find(section, key);
    return v ? *v : def;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName) {
    if (!buffer || size == 0) return 0;
    std::string value = defaultValue ? defaultValue : "";
    PrivateProfile file;
    if (section && key && fileName && file.Load(fileName))
        if (const std::string* v = file.Find(section, key)) value = *v;
    // One byte is kept for the zero: "abcdef" with size 4 copies min(6, 3) = 3 bytes, and the
    // caller gets "abc" and 3.
    std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
    if (!section || !key || !fileName) return FALSE;
    PrivateProfileSection s{section, {}};
    // A null pointer becomes a value without text, which Apply takes as a removal, whereas an
    // empty string is stored as an empty value.
    s.values.emplace_back(key, value ? std::optional<std::string>(value) : std::nullopt);
    return WritePrivateProfileSections(fileName, {s});
}

BOOL WritePrivateProfileSections(const std::string& fileName, const std::vector<PrivateProfileSection>& sections) {
    // The whole batch is checked before the file is touched, so one bad name or value changes
    // nothing.
    for (const PrivateProfileSection& s : sections)
        if (!ValidProfileSection(s)) return FALSE;
    if (fileName.empty()) return FALSE;
    std::lock_guard lock(g_mutex);
    IniFile file;
    if (LoadIni(fileName, &file, kMaxProfileFileBytes) != ERROR_SUCCESS) return FALSE;  // never overwrite what we could not read
    // A write that changes nothing leaves the file alone: a cloud list reload rewrites the same
    // cached entries, and each replace costs two fsyncs.
    const bool existed = !file.lines.empty();
    // Must be taken before the lines are moved into the blocks.
    std::string before = existed ? TextOf(file) : std::string();
    // Has to be set before ProfileBlocks copies it, as the lines that Apply adds take their ending
    // from there.
    if (file.lines.empty()) file.newline = "\r\n";
    ProfileBlocks blocks(std::move(file));
    for (const PrivateProfileSection& s : sections) blocks.Apply(s);
    std::string after = TextOf(std::move(blocks).Join());
    if (existed && after == before) return TRUE;
    return SaveText(fileName, after) == ERROR_SUCCESS ? TRUE : FALSE;
}
