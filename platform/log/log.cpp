/*
 * Decides which messages are logged and turns each accepted one into a single line. The level sits
 * in an atomic that the first GetLogLevel fills from PYR_LOG unless SetLogLevel came earlier.
 * LogWrite checks it, formats into a fixed buffer and strips trailing line ends; the text then
 * goes to the test sink if one is set, else to standard error behind the program name and level.
 */
#include "platform/log/log.h"

#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace pyr {

namespace {

// -1 until first asked: PYR_LOG is read once, on first use.
std::atomic<int> g_level{-1};

// A local static is built on first use, so logging also works from the constructors of other
// static objects.
std::mutex& SinkLock() {
    static std::mutex m;
    return m;
}
LogSink& Sink() {
    static LogSink s;
    return s;
}
// Lets LogWrite skip the lock while no sink is set.
std::atomic<bool> g_hasSink{false};

}  // namespace

bool ParseLogLevel(const char* text, LogLevel* out) {
    if (!text || !out) return false;
    struct Name { const char* text; LogLevel level; };
    static constexpr Name kNames[] = {{"off", LogLevel::Off},         {"quiet", LogLevel::Off},
                                      {"error", LogLevel::Error},     {"warning", LogLevel::Warning},
                                      {"warn", LogLevel::Warning},    {"info", LogLevel::Info},
                                      {"debug", LogLevel::Debug}};
    for (const Name& n : kNames) {
        if (strcasecmp(text, n.text) == 0) {
            *out = n.level;
            return true;
        }
    }
    return false;
}

const char* LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
    default: return "off";
    }
}

LogLevel GetLogLevel() {
    int v = g_level.load(std::memory_order_relaxed);
    if (v >= 0) return static_cast<LogLevel>(v);
    LogLevel level = LogLevel::Error;
    // A value that is not a level leaves the default: a typo must not silence errors.
    ParseLogLevel(std::getenv("PYR_LOG"), &level);
    int expected = -1;
    // Stores only over -1, so a level set by another thread in the meantime wins over the
    // environment.
    g_level.compare_exchange_strong(expected, static_cast<int>(level));
    return static_cast<LogLevel>(g_level.load());
}

void SetLogLevel(LogLevel level) { g_level.store(static_cast<int>(level)); }

void ResetLogLevelForTesting() { g_level.store(-1); }

void SetLogSinkForTesting(LogSink sink) {
    std::lock_guard<std::mutex> lock(SinkLock());
    Sink() = std::move(sink);
    g_hasSink = static_cast<bool>(Sink());
}

void LogWrite(LogLevel level, const char* format, ...) {
    if (!LogEnabled(level) || !format) return;
    const int savedErrno = errno;  // callers often log errno's text right after a failure
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would need: for 3000 characters the buffer holds,
    // and the body keeps, the first 2047.
    std::string body(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    if (g_hasSink) {
        std::lock_guard<std::mutex> lock(SinkLock());
        // Asked again under the lock, since the sink may have been removed after the flag was
        // read. The sink runs with the lock held, so it must not log an enabled message itself.
        if (Sink()) {
            Sink()(level, body);
            errno = savedErrno;
            return;
        }
    }
    std::string line;
    line.reserve(body.size() + 40);
    line += program_invocation_short_name;
    line += ": ";
    line += LogLevelName(level);
    line += ": ";
    line += body;
    line += '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    errno = savedErrno;
}

}  // namespace pyr
