// One small logging facility for every layer and program. Quiet by default: only errors reach standard
// error. PYR_LOG=debug (or info, warning, error, off) in the environment chooses how much is written.
//
//   PYR_LOG_DEBUG("main window: shown");
//   PYR_LOG_WARNING("hid: %s cannot be opened: %s", path, strerror(errno));
//
// Each line goes out with one write, as "<program>: <level>: <text>", so that lines of several threads
// never interleave. The macros evaluate their arguments only when the level is written.
#pragma once

#include <functional>
#include <string>

namespace pyr {

enum class LogLevel { Off = 0, Error = 1, Warning = 2, Info = 3, Debug = 4 };

// The level in force: the one set by SetLogLevel, else PYR_LOG's, else Error.
LogLevel GetLogLevel();
void SetLogLevel(LogLevel level);
// "off", "error", "warning" ("warn"), "info", "debug", without regard to case; false for anything else.
bool ParseLogLevel(const char* text, LogLevel* out);
const char* LogLevelName(LogLevel level);

inline bool LogEnabled(LogLevel level) { return level != LogLevel::Off && level <= GetLogLevel(); }

void LogWrite(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests see the lines (without the program prefix) instead of standard error; an empty sink restores it.
using LogSink = std::function<void(LogLevel, const std::string&)>;
void SetLogSinkForTesting(LogSink sink);
// Forgets the level in force, so that the next use reads PYR_LOG again.
void ResetLogLevelForTesting();

}  // namespace pyr

#define PYR_LOG_AT(level, ...)                                      \
    do {                                                            \
        if (::pyr::LogEnabled(level)) ::pyr::LogWrite(level, __VA_ARGS__); \
    } while (0)
#define PYR_LOG_ERROR(...) PYR_LOG_AT(::pyr::LogLevel::Error, __VA_ARGS__)
#define PYR_LOG_WARNING(...) PYR_LOG_AT(::pyr::LogLevel::Warning, __VA_ARGS__)
#define PYR_LOG_INFO(...) PYR_LOG_AT(::pyr::LogLevel::Info, __VA_ARGS__)
#define PYR_LOG_DEBUG(...) PYR_LOG_AT(::pyr::LogLevel::Debug, __VA_ARGS__)
