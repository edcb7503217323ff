// Named mutexes between processes of the same user, and the few registered messages that other
// processes may deliver to this one.
//
// A named mutex is a lock file in the user's runtime folder ($XDG_RUNTIME_DIR/PYR./, else a
// 0700 folder /tmp/PYR.-<uid>/) held with an open-file-description lock: the kernel drops it
// however the holder ends, and started programs never inherit it.
#pragma once

#include "platform/win/types.h"
#include "platform/win/window.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Creates and holds the named mutex. When another handle (in this or another process) holds
// it already, returns a handle that does not hold it and sets ERROR_ALREADY_EXISTS. nullptr
// with the error when the runtime folder or lock file cannot be used. Unnamed mutexes are not
// supported. CloseHandle releases it.
HANDLE CreateMutex(const void* security, BOOL initialOwner, const char* name);

enum class NamedMutexState {
    Held,   // a live process holds it
    Free,   // nobody holds it
    Error,  // it could not be checked (see GetLastError); never means "ended"
};
NamedMutexState QueryNamedMutex(const char* name);

// A handle while the mutex is held (the handle does not hold it); otherwise nullptr with
// ERROR_FILE_NOT_FOUND when free, or another error when it could not be checked.
HANDLE OpenMutex(DWORD access, BOOL inherit, const char* name);

// The messages other processes may deliver, by name; every other message is refused.
inline constexpr const char* kShowMessageName = "PYR_Dusk_Harrow_001";
inline constexpr const char* kOutsideMessageNames[] = {
    "PYR_Dusk_Harrow_001",
    "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}",
    "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}",
    "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}",
};

// Starts (or, with nullptr, stops) this process's message socket. Accepted messages from
// processes of the same user are posted to `window` with this process's registered id and the
// sender's process id as the kernel gives it (GetMessageSenderProcessId while it is handled).
BOOL ListenForOutsideMessages(HWND window);

inline constexpr DWORD BSF_POSTMESSAGE = 0x00000010;
inline constexpr DWORD BSM_APPLICATIONS = 0x00000008;

// Posts a registered message to every listening process of the user (this one included).
// Only the names above cross; a private message is refused with -1 (ERROR_INVALID_PARAMETER).
// Returns 1 when sent, -1 on failure.
long BroadcastSystemMessage(DWORD flags, DWORD* recipients, UINT msg, WPARAM wParam, LPARAM lParam);

// The same by name, for tools that have not registered the message. Returns how many
// processes took it, or -1.
int PostOutsideMessage(const char* name, WPARAM wParam, LPARAM lParam);
