/*
 * Offers Windows-style library calls on top of dlopen, dlsym and dlclose. Failures go through
 * Fail, which sets both the last error and a text kept per thread. Success does not clear that
 * text, so it is meaningful only straight after a failure.
 */
#include "platform/win/library.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/win/folders.h"

namespace {

thread_local std::string t_error;

void Fail(DWORD error, const char* text) {
    t_error = text ? text : "";
    SetLastError(error);
}

}  // namespace

HMODULE LoadLibrary(const char* name) {
    if (!name || !*name) {
        Fail(ERROR_INVALID_PARAMETER, "no library name");
        return nullptr;
    }
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else if (!std::strchr(name, '/') && std::strcmp(name, "..") != 0 && std::strcmp(name, ".") != 0) {
        std::string folder = GetProgramFolder();
        if (folder.empty()) {
            Fail(ERROR_PATH_NOT_FOUND, "program folder unknown");
            return nullptr;
        }
        // The folder puts a slash in the path, which keeps dlopen from searching its library path.
        path = folder + name;
    } else {
        Fail(ERROR_INVALID_PARAMETER, "library name must be a plain file name or an absolute path");
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Fail(ERROR_MOD_NOT_FOUND, ::dlerror());
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* entryName) {
    if (!module || !entryName) {
        Fail(ERROR_INVALID_PARAMETER, "no module or entry name");
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(module, entryName);
    if (!symbol) {
        // A symbol can exist with a null value; dlerror then gives null too, as older messages
        // were cleared before the look-up.
        const char* e = ::dlerror();
        Fail(ERROR_PROC_NOT_FOUND, e ? e : "entry point is null");
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) {
        Fail(ERROR_INVALID_HANDLE, "no module");
        return FALSE;
    }
    if (::dlclose(module) != 0) {
        Fail(ERROR_INVALID_HANDLE, ::dlerror());
        return FALSE;
    }
    return TRUE;
}

std::string GetLibraryErrorText() { return t_error; }
