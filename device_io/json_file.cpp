#include "device_io/json_file.h"

#include <json/reader.h>
#include <json/writer.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <list>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/win/file_io.h"

namespace {

// The one place this file reports what it refused.
void LogRefused(const std::string& path, const char* why)
{
    PYR_LOG_WARNING("json file %s refused: %s", path.c_str(), why);
}

// Reads the whole file; the result tells a missing file from one that cannot be read.
JsonFileState ReadBounded(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    switch (ReadWholeFile(path, maxBytes, bytes)) {
    case FileReadResult::Ok: return bytes.empty() ? JsonFileState::Empty : JsonFileState::Parsed;
    case FileReadResult::Missing: return JsonFileState::Missing;
    case FileReadResult::TooLarge:
        LogRefused(path, "larger than the bound for its kind");
        return JsonFileState::TooLarge;
    case FileReadResult::Unreadable: break;
    }
    return JsonFileState::Unreadable;
}

// The last few large files parsed, by their exact bytes: a file read again unchanged (the shown game's
// profile, which every loader of a page reload reads) is not parsed again. The value depends on the bytes
// alone, so an entry can never be stale.
class ParsedFiles {
public:
    static constexpr std::size_t kMinBytes = 16 * 1024;

    bool Find(const std::string& path, const std::string& bytes, Json::Value& out)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path || it->bytes != bytes)
                continue;
            out = it->value;
            if (it != entries_.begin())
                entries_.splice(entries_.begin(), entries_, it);
            return true;
        }
        return false;
    }
    void Keep(const std::string& path, std::string bytes, const Json::Value& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->path == path) {
                entries_.erase(it);
                break;
            }
        entries_.push_front(Entry{path, std::move(bytes), value});
        if (entries_.size() > kEntries)
            entries_.pop_back();
    }

private:
    struct Entry {
        std::string path;
        std::string bytes;
        Json::Value value;
    };
    static constexpr std::size_t kEntries = 4;
    std::mutex mutex_;
    std::list<Entry> entries_;
};

ParsedFiles& Parsed()
{
    static ParsedFiles* files = new ParsedFiles;  // used by threads that may outlive static destruction
    return *files;
}

std::string CutAtZero(std::string bytes)
{
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

// White space and whole comments: the reader keeps a file's comments, and the writer puts one that came
// after the root value after it again.
bool OnlySpaceOrCommentsFrom(const std::string& text, std::size_t from)
{
    std::size_t i = from;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find_first_of("\r\n", i + 2);  // as the reader, a line comment ends at either
            if (i == std::string::npos)
                return true;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                return false;
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

std::mutex& SaveListenerLock()
{
    static std::mutex* lock = new std::mutex;  // saving threads may outlive static destruction
    return *lock;
}

CJsonFile::SaveListener& SaveListenerSlot()
{
    static CJsonFile::SaveListener* slot = new CJsonFile::SaveListener;
    return *slot;
}

}  // namespace

LocalTime LocalTimeOf(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(moment.time_since_epoch()).count();
    const long long msPart = ((ms % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((ms - msPart) / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(msPart);
    return t;
}

std::string CJsonFile::MakeTimestampId()
{
    return MakeTimestampId(LocalTimeOf(std::chrono::system_clock::now()));
}

std::string CJsonFile::MakeTimestampId(const LocalTime& t)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d_%02d_%02d_%02d_%02d_%02d_%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

std::string CJsonFile::ReadText(const std::string& path, std::size_t maxBytes)
{
    std::string bytes;
    ReadBounded(path, maxBytes, bytes);
    return CutAtZero(std::move(bytes));
}

Json::Value CJsonFile::Load(const std::string& path)
{
    JsonFileState state;
    return Load(path, state);
}

Json::Value CJsonFile::Load(const std::string& path, JsonFileState& state, std::size_t maxBytes)
{
    std::string bytes;
    state = ReadBounded(path, maxBytes, bytes);
    if (state != JsonFileState::Parsed)
        return Json::Value();
    const bool cached = bytes.size() >= ParsedFiles::kMinBytes;
    if (Json::Value known; cached && Parsed().Find(path, bytes, known))
        return known;
    std::string kept = cached ? bytes : std::string();
    const bool zeroInside = bytes.find('\0') != std::string::npos;
    std::string text = CutAtZero(std::move(bytes));
    // Some editors begin a UTF-8 file with a byte-order mark; the reader would take it for garbage.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    Json::Value root;
    bool ok = false;
    try {
        Json::Reader reader;
        ok = !text.empty() && reader.parse(text, root, true);
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its limit.
        ok = false;
    }
    if (!ok) {
        state = JsonFileState::Invalid;
        return Json::Value();
    }
    // The reader stops after the root value and takes whatever follows (even text) as fine.
    if (zeroInside || !OnlySpaceOrCommentsFrom(text, static_cast<std::size_t>(root.getOffsetLimit()))) {
        state = JsonFileState::Trailing;
        LogRefused(path, "more follows its value");
        return Json::Value();
    }
    if (cached)
        Parsed().Keep(path, std::move(kept), root);
    return root;
}

std::string CJsonFile::SetAsideName(const std::string& path, int age)
{
    return age == 0 ? path + ".bad" : path + ".bad." + std::to_string(age);
}

bool CJsonFile::SetAside(const std::string& path, const std::string& why)
{
    const std::string aside = SetAsideName(path, 0);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        PYR_LOG_WARNING("json file %s %s, and it cannot be moved aside: left as it is", path.c_str(), why.c_str());
        return false;
    }
    // The earlier copies move one age up; only the oldest beyond the bound goes.
    for (int age = kSetAsideCopies - 1; age > 0; --age) {
        const std::string older = SetAsideName(path, age - 1);
        if (::lstat(older.c_str(), &st) == 0 && std::rename(older.c_str(), SetAsideName(path, age).c_str()) != 0)
            PYR_LOG_WARNING("json file %s cannot be moved to %s", older.c_str(), SetAsideName(path, age).c_str());
    }
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        PYR_LOG_WARNING("json file %s %s, and it cannot be moved aside: left as it is", path.c_str(), why.c_str());
        return false;
    }
    PYR_LOG_WARNING("json file %s %s: kept as %s", path.c_str(), why.c_str(), aside.c_str());
    return true;
}

namespace {

bool HasNameWithZero(const Json::Value& value)
{
    if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const char* end = nullptr;
            const char* name = it.memberName(&end);
            if (std::char_traits<char>::find(name, static_cast<std::size_t>(end - name), '\0'))
                return true;
            if (HasNameWithZero(*it))
                return true;
        }
    } else if (value.isArray()) {
        for (const Json::Value& item : value)
            if (HasNameWithZero(item))
                return true;
    }
    return false;
}

// The styled writer cuts member names at a zero character ("\u0000" in a file), which renames the member
// and can merge two into one. Such names go out as stand-ins, each then replaced by the name written the
// way the writer writes a string value.
Json::Value WithStandIns(const Json::Value& value, const std::string& tag,
                         std::vector<std::pair<std::string, std::string>>& names, bool& taken)
{
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& item : value)
            out.append(WithStandIns(item, tag, names, taken));
        return out;
    }
    if (!value.isObject())
        return value;
    Json::Value out(Json::objectValue);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const char* end = nullptr;
        const char* begin = it.memberName(&end);
        std::string name(begin, end);
        if (name.find('\0') != std::string::npos) {
            const std::string standIn = tag + std::to_string(names.size()) + "\x01";
            // A member of that name beside it would be merged with the stand-in.
            taken = taken || value.isMember(standIn);
            std::string written = Json::StyledWriter().write(Json::Value(name));
            written.pop_back();
            names.emplace_back(Json::StyledWriter().write(Json::Value(standIn)), std::move(written));
            names.back().first.pop_back();
            name = standIn;
        }
        out[name] = WithStandIns(*it, tag, names, taken);
    }
    return out;
}

std::string StyledWithWholeNames(const Json::Value& value)
{
    for (int round = 0;; ++round) {
        std::vector<std::pair<std::string, std::string>> names;
        const std::string tag = "\x01pyr-name-" + std::to_string(round) + "-";
        bool taken = false;
        std::string styled = Json::StyledWriter().write(WithStandIns(value, tag, names, taken));
        // A stand-in that the document also holds somewhere takes another tag.
        bool alone = !taken;
        for (const auto& [standIn, name] : names) {
            const std::size_t first = styled.find(standIn);
            alone = alone && first != std::string::npos && styled.find(standIn, first + 1) == std::string::npos;
        }
        if (!alone)
            continue;
        for (const auto& [standIn, name] : names)
            styled.replace(styled.find(standIn), standIn.size(), name);
        return styled;
    }
}

}  // namespace

std::string CJsonFile::StyledText(const Json::Value& value)
{
    const std::string styled =
        HasNameWithZero(value) ? StyledWithWholeNames(value) : Json::StyledWriter().write(value);
    std::string text;
    text.reserve(styled.size() + styled.size() / 8 + 2);
    for (const char c : styled) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    text += "\r\n";
    return text;
}

bool CJsonFile::Save(const std::string& path, const Json::Value& value)
{
    return SaveText(path, StyledText(value));
}

bool CJsonFile::SaveText(const std::string& path, const std::string& bytes,
                         const std::function<bool(const std::string& tempPath)>& beforeReplace)
{
    FileReplaceOptions options;
    options.beforeReplace = beforeReplace;
    const bool saved = ReplaceFileAtomically(path, bytes, options);
    if (!saved)
        PYR_LOG_WARNING("json file %s cannot be written: the change is not saved", path.c_str());
    SaveListener listener;
    {
        std::lock_guard<std::mutex> lock(SaveListenerLock());
        listener = SaveListenerSlot();
    }
    if (listener)
        listener(path, saved);
    return saved;
}

void CJsonFile::SetSaveListener(SaveListener listener)
{
    std::lock_guard<std::mutex> lock(SaveListenerLock());
    SaveListenerSlot() = std::move(listener);
}
