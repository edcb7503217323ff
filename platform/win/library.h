// Shared libraries loaded at run time from the program folder.
#pragma once

#include <string>

#include "platform/win/types.h"

struct PyrModule;
using HMODULE = PyrModule*;
using FARPROC = void (*)();

// A plain file name is looked up in the program folder only (never the search path); an
// absolute path is taken as it is; anything else is refused. nullptr with ERROR_MOD_NOT_FOUND
// (or ERROR_INVALID_PARAMETER) on failure, never fatal; GetLibraryErrorText() says why.
HMODULE LoadLibrary(const char* name);
// nullptr with ERROR_PROC_NOT_FOUND when the entry point is missing.
FARPROC GetProcAddress(HMODULE module, const char* entryName);
BOOL FreeLibrary(HMODULE module);

// The loader's message for the calling thread's last failure.
std::string GetLibraryErrorText();

// Typed look-up: auto add = GetProcAddressAs<int (*)(int, int)>(module, "Add");
template <class F>
F GetProcAddressAs(HMODULE module, const char* entryName) {
    return reinterpret_cast<F>(GetProcAddress(module, entryName));
}
