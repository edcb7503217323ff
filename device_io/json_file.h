// Whole JSON files: loading that never fails loudly, saving that never leaves a half-written file, and the
// timestamp ids that name new macros, lights and game modes.
#pragma once

#include <json/value.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// A moment of local wall-clock time, as the timestamp ids show it.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local time at the given moment (under the process's time zone).
LocalTime LocalTimeOf(std::chrono::system_clock::time_point moment);

// What Load found at a path. Callers that are about to replace a file use it to tell a file that holds
// nothing from one that holds something they cannot read, which must be kept.
enum class JsonFileState {
    Missing,     // no such file
    Empty,       // a file of zero bytes
    Parsed,      // valid JSON
    Invalid,     // has content that is not valid JSON (up to its first zero byte)
    Unreadable,  // exists but could not be opened or read
    TooLarge,    // larger than the bound for its kind: not read at all
    Trailing,    // the file goes on after its value (a zero byte, or more than white space): unreadable too
};

// Whether a file in that state holds something this program cannot read, and so must not write over.
inline bool IsUnusable(JsonFileState state)
{
    return state == JsonFileState::Invalid || state == JsonFileState::Unreadable ||
           state == JsonFileState::TooLarge || state == JsonFileState::Trailing;
}

// Bounds on what is read as JSON, far above any real file: every profile, macro or light file.
inline constexpr std::size_t kMaxJsonFileBytes = 16u << 20;

class CJsonFile {
public:
    // "%d_%02d_%02d_%02d_%02d_%02d_%03d": year, month, day, hour, minute, second, millisecond.
    static std::string MakeTimestampId();  // of the current local time
    static std::string MakeTimestampId(const LocalTime& time);

    // The file's bytes up to its first zero byte; empty when it cannot be opened or read whole, or is
    // larger than maxBytes.
    static std::string ReadText(const std::string& path, std::size_t maxBytes = kMaxJsonFileBytes);

    // The parsed file, or a null value when it is missing, empty, unreadable, larger than maxBytes or
    // not valid JSON. A file with more after its value (state Trailing) gives null as well: a save of the
    // value alone would drop the rest, so every caller that rewrites what it loaded leaves it alone.
    // Refused files are logged. A large file read again with the same bytes is not parsed again.
    static Json::Value Load(const std::string& path);
    static Json::Value Load(const std::string& path, JsonFileState& state,
                            std::size_t maxBytes = kMaxJsonFileBytes);

    // Writes the styled text of value in place of the file. The text goes to a temporary file in the same
    // folder that is then renamed over the old one, so on any failure the old file stays as it was.
    // A path that is a symbolic link saves into the file it points to. Returns whether the file was replaced.
    static bool Save(const std::string& path, const Json::Value& value);

    // Moves a file that cannot be used aside as "<path>.bad" and logs it, saying why; false, and logged
    // too, when it cannot be moved. Earlier copies are kept: each one set aside before moves one age up
    // ("<path>.bad.1" the one before the newest, and so on); of kSetAsideCopies, the oldest goes.
    static bool SetAside(const std::string& path, const std::string& why);
    static constexpr int kSetAsideCopies = 10;
    // The name of the copy of that age: 0 the newest.
    static std::string SetAsideName(const std::string& path, int age);

    // The exact bytes Save writes: the styled text (3-space indent, keys in byte order) with CR LF line
    // ends and one more CR LF at the end.
    static std::string StyledText(const Json::Value& value);

    // Save's file replacement for any bytes. beforeReplace, when given, runs once the temporary file is
    // complete and before it replaces the target; returning false abandons the save (the temporary file
    // is removed).
    static bool SaveText(const std::string& path, const std::string& bytes,
                         const std::function<bool(const std::string& tempPath)>& beforeReplace = {});

    // Told of every save's outcome (the path, whether the file was replaced), on the saving thread; the
    // window uses it to tell the person that a change was not saved. Empty: nobody is told.
    using SaveListener = std::function<void(const std::string& path, bool saved)>;
    static void SetSaveListener(SaveListener listener);
};
