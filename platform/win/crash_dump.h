// Crash dumps: a handler for fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that
// writes "<folder>/%Y-%m-%d %H-%M-%S.dmp" (local time of the crash) and ends the process.
// The dump is text: the signal, the registers, a backtrace and the loaded modules.
#pragma once

#include "platform/win/types.h"

// Installs the handler writing into `folder` (nullptr: the user data folder). FALSE when the
// handler is locked or the folder cannot be prepared.
BOOL InstallCrashDumpHandler(const char* folder = nullptr);

// From now on InstallCrashDumpHandler and SetUnhandledExceptionFilter change nothing.
BOOL LockCrashDumpHandler();

// Called with the signal number after the dump has been written, on the crashing thread, on
// the alternate stack: it must be async-signal-safe. Returns the previous one; once locked,
// returns nullptr and keeps the one in place.
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(void* crashInfo);
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Gives the calling thread an alternate signal stack so that a stack overflow still produces a
// dump. Threads started by CreateThread / StartThread get one automatically.
void PrepareThreadForCrashDump();
// How many threads hold such a stack now.
int CrashStacksHeldForTesting();
