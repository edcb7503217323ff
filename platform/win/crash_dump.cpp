/*
 * Writes a text dump when a fatal signal arrives (signal, registers, backtrace and memory map),
 * then lets the signal's default action end the process. InstallCrashDumpHandler works out the
 * folder, the UTC offset and the unwinder ahead of time, since the handler should neither allocate
 * nor lock; what the two share is g_prepared and a few atomics. Other threads call
 * PrepareThreadForCrashDump after the installation, as before it the call does nothing.
 * LockCrashDumpHandler comes last: from then on neither the folder nor the filter can be changed.
 */
#include "platform/win/crash_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win/folders.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The handler's own buffers (path 4160 bytes, output 512, frames 512 on a 64-bit machine, copy
// chunk 4096) take some 9 KB; the rest is for the unwinder and the filter.
constexpr std::size_t kAltStackSize = 64 * 1024;

// Everything the handler needs is prepared here, so that it only formats numbers and calls
// write(2).
struct Prepared {
    // Install refuses a folder of 4096 characters or more, which leaves room for the closing null.
    char folder[4096];  // ends with '/'
    std::size_t folderLength;
    long utcOffsetSeconds;  // local time = UTC + offset, taken when installed
};

Prepared g_prepared;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_locked{false};
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Counts entries into the handler and is not reset: the thread that finds 0 writes the dump.
std::atomic<int> g_crashing{0};
std::atomic<pid_t> g_dumpingThread{0};
std::mutex g_installMutex;

// Small async-signal-safe text builder.
struct Out {
    // Text collects in the buffer until it is full or Flush is called. No destructor writes the
    // rest, so flush before the descriptor is closed or written to directly.
    int fd;
    char buffer[512];
    std::size_t used = 0;

    // Goes on after a partial write. On an error the remainder is dropped, so that the dump can
    // continue with its next part.
    void Flush() {
        std::size_t done = 0;
        while (done < used) {
            ssize_t n = ::write(fd, buffer + done, used - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used = 0;
    }
    void Text(const char* s) {
        while (*s) {
            if (used == sizeof buffer) Flush();
            buffer[used++] = *s++;
        }
    }
    // Digits come out lowest first and are then sent in reverse: 255 in base 16 with width 4 is
    // stored as f, f, 0, 0 and written as 00ff. Zero still gives one digit, and a 64-bit value in
    // base 10 needs at most 20 of the 32 places.
    void Unsigned(unsigned long long v, unsigned base = 10, int width = 0) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < width && n < 32) digits[n++] = '0';
        while (n) {
            char c[2] = {digits[--n], 0};
            Text(c);
        }
    }
    void Hex(unsigned long long v) {
        Text("0x");
        Unsigned(v, 16, 16);
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int* y, unsigned* m, unsigned* d) {
    // Shifts the count to start at 1 March of year 0, so that a leap day falls at the end of its
    // year. Then 146097 days make one 400-year era. For z = 0: 719468 is era 4, day 135080; that
    // is year 369 of the era and day 306 of the year, month index 10 counted from March, so 1
    // January, and the year goes up by one from 1969 to 1970.
    z += 719468;
    // Division truncates toward zero; the shift for negative values makes it round down.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long yy = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yy + (*m <= 2));
}

// "%Y-%m-%d %H-%M-%S.dmp" into out (at least 32 bytes).
void DumpName(char* out) {
    // Uses the offset saved at installation, because localtime_r is not async-signal-safe.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long local = static_cast<long long>(now.tv_sec) + g_prepared.utcOffsetSeconds;
    // Rounds down before 1970 too: local = -1 gives day -1 and second 86399.
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long long secs = local - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    unsigned fields[] = {static_cast<unsigned>(y), m, d, static_cast<unsigned>(secs / 3600),
                         static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60)};
    const char* separators[] = {"-", "-", " ", "-", "-", ".dmp"};
    int widths[] = {4, 2, 2, 2, 2, 2};
    char* p = out;
    // Four digits for the year and two for the others make 23 characters with the separators, plus
    // the closing null.
    for (int i = 0; i < 6; ++i) {
        char digits[8];
        int n = 0;
        unsigned v = fields[i];
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 8);
        while (n < widths[i]) digits[n++] = '0';
        while (n) *p++ = digits[--n];
        for (const char* s = separators[i]; *s; ++s) *p++ = *s;
    }
    *p = 0;
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteRegisters(Out& o, const void* context) {
#if defined(__x86_64__)
    // The context holds the registers as they were when the signal struck, not those of the
    // handler.
    const auto* uc = static_cast<const ucontext_t*>(context);
    static const struct {
        const char* name;
        int index;
    } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto& r : regs) {
        o.Text(r.name);
        o.Text(" ");
        o.Hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]));
        o.Text("\n");
    }
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    o.Text("pc ");
    o.Hex(uc->uc_mcontext.pc);
    o.Text("\nsp ");
    o.Hex(uc->uc_mcontext.sp);
    o.Text("\n");
    for (int i = 0; i < 31; ++i) {
        o.Text("x");
        o.Unsigned(static_cast<unsigned>(i));
        o.Text(" ");
        o.Hex(uc->uc_mcontext.regs[i]);
        o.Text("\n");
    }
#else
    (void)context;
    o.Text("(registers not recorded on this architecture)\n");
#endif
}

void CopyFile(Out& o, const char* path) {
    // The copy below bypasses the buffer, so text already collected has to go out first to keep
    // its place.
    o.Flush();
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n <= 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(o.fd, chunk + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
    ::close(in);
}

void Handler(int sig, siginfo_t* info, void* context) {
    if (g_crashing.fetch_add(1) != 0) {
        // Another thread writes the dump and then ends the process: ending it here would cut the
        // dump short. Bounded, in case that thread is stuck; its own second fault goes on at once.
        if (g_dumpingThread.load() != ::gettid()) {
            // 10000 pauses of 1 ms, about 10 seconds.
            for (int i = 0; i < 10000; ++i) {
                timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
        }
    } else {  // one dump, by the first thread that crashes
        g_dumpingThread.store(::gettid());
        char path[4096 + 64];
        // Copied without its null: DumpName writes the file name straight after the slash and ends
        // the string.
        std::memcpy(path, g_prepared.folder, g_prepared.folderLength);
        DumpName(path + g_prepared.folderLength);
        // Cuts off the final slash in place for mkdir and puts it back, which spares a second path
        // buffer. mkdir's result is ignored, as the folder normally exists.
        g_prepared.folder[g_prepared.folderLength - 1] = 0;
        ::mkdir(g_prepared.folder, 0700);  // created again when removed meanwhile
        g_prepared.folder[g_prepared.folderLength - 1] = '/';
        int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Out o{fd, {}, 0};
            o.Text("crash dump\nsignal ");
            o.Unsigned(static_cast<unsigned>(sig));
            o.Text(" (");
            o.Text(SignalName(sig));
            o.Text(") code ");
            o.Unsigned(static_cast<unsigned>(info ? info->si_code : 0));
            o.Text(" address ");
            o.Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
            o.Text("\npid ");
            o.Unsigned(static_cast<unsigned>(::getpid()));
            o.Text(" thread ");
            o.Unsigned(static_cast<unsigned>(::gettid()));
            o.Text("\n\nregisters\n");
            WriteRegisters(o, context);
            o.Text("\nbacktrace\n");
            // backtrace_symbols_fd writes to the descriptor itself, without allocating, so the
            // buffered text must be out before it.
            o.Flush();
            void* frames[64];
            int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            o.Text("\nmodules\n");
            CopyFile(o, "/proc/self/maps");
            o.Flush();
            ::close(fd);
        }
        // Runs after the dump is closed, and also when no file could be opened. The filter
        // receives the signal number in place of a pointer, and its result is not used.
        if (auto filter = g_filter.load()) filter(reinterpret_cast<void*>(static_cast<intptr_t>(sig)));
    }
    // End with the signal's own default action, as if nothing had caught it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    // The signal is blocked while its handler runs, so the raise above only leaves it pending.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);  // the pending signal ends the process here
    ::_exit(128 + sig);
}

std::atomic<int> g_altStacksHeld{0};

// The alternate stack of a thread, given back when the thread ends.
struct ThreadAltStack {
    // The kernel must let go of the stack before it is freed, or a later signal would run on freed
    // memory. If switching it off fails, the memory is kept and stays counted.
    void* memory = nullptr;
    ~ThreadAltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) {
            std::free(memory);
            g_altStacksHeld.fetch_sub(1);
        }
    }
};
thread_local ThreadAltStack t_altStack;

// Seconds east of UTC, so 3600 for a zone one hour ahead. Read once per installation: a later
// change of zone or summer time does not show in the dump names.
long UtcOffset() {
    time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

// Alternate stacks belong to single threads. Without one, a thread that overflows its stack has no
// room to run the handler.
void PrepareThreadForCrashDump() {
    if (!g_installed.load()) return;
    stack_t current{};
    // A thread that already has an alternate stack keeps it, so repeated calls allocate nothing
    // more.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = std::malloc(kAltStackSize);
    if (!memory) return;
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackSize;
    if (::sigaltstack(&alt, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_altStack.memory = memory;  // kept until the thread ends
    g_altStacksHeld.fetch_add(1);
}

int CrashStacksHeldForTesting() { return g_altStacksHeld.load(); }

BOOL InstallCrashDumpHandler(const char* folder) {
    std::lock_guard lock(g_installMutex);
    if (g_locked.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string dir = folder ? std::string(folder) : GetUserDataFolder();
    // A relative folder would depend on the working directory at the time of the crash.
    if (dir.empty() || dir[0] != '/') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The handler relies on this slash: it appends the file name right after it and overwrites it
    // for mkdir.
    if (dir.back() != '/') dir += '/';
    if (dir.size() >= sizeof g_prepared.folder || !CreateFolders(dir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Loads the unwinder now: its first use may allocate, which the handler must not.
    void* warm[4];
    ::backtrace(warm, 4);

    // Block the signals while the prepared data changes under a possibly running handler.
    sigset_t set, old;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    std::memcpy(g_prepared.folder, dir.c_str(), dir.size() + 1);
    g_prepared.folderLength = dir.size();
    g_prepared.utcOffsetSeconds = UtcOffset();
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    // SA_ONSTACK selects the thread's alternate stack where it has one; SA_SIGINFO supplies the
    // fault address and the registers.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Blocks the whole set while the handler runs, so that another of these signals sent to the
    // same thread does not interrupt the dump.
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    // Must be set before PrepareThreadForCrashDump below, which otherwise returns without giving
    // this thread a stack.
    g_installed.store(true);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    PrepareThreadForCrashDump();
    return TRUE;
}

BOOL LockCrashDumpHandler() {
    std::lock_guard lock(g_installMutex);
    // Locking needs an installed handler, or a later installation would be refused and no dump
    // could be written.
    if (!g_installed.load()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    g_locked.store(true);
    return TRUE;
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    std::lock_guard lock(g_installMutex);
    // Once locked, the filter stays as it is; the null returned looks the same as having had no
    // filter before.
    if (g_locked.load()) return nullptr;
    return g_filter.exchange(filter);
}
