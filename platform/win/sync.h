// Events, waits and critical sections.
#pragma once

#include <mutex>

#include "platform/win/types.h"

// Events live in this process only. A name makes later CreateEvent calls with the same name
// open the same event (GetLastError() == ERROR_ALREADY_EXISTS); the flags then are ignored.
HANDLE CreateEvent(const void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Closes any handle of this layer (events, threads, processes). Objects live on while a wait
// that started before still holds them.
BOOL CloseHandle(HANDLE handle);

// Events, thread handles (signalled when the thread ends) and process handles can be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// waitAll FALSE: returns WAIT_OBJECT_0 + the lowest signalled index. An auto-reset event is
// consumed by exactly one waiter. n must be 1..MAXIMUM_WAIT_OBJECTS.
DWORD WaitForMultipleObjects(DWORD n, const HANDLE* handles, BOOL waitAll, DWORD ms);

// A descriptor that polls readable while the event is signalled. Polling it never consumes the
// event; it stays owned by the event (do not read, write or close it). -1 for a bad handle.
int GetEventFd(HANDLE event);
// Closes the descriptor GetEventFd made for the event, which keeps its state; the next GetEventFd makes
// a new one. Only while nobody polls it: for an event that stays while what polled it went.
void ReleaseEventFd(HANDLE event);

// Recursive lock with the Windows calls. Initialize/Delete are kept for the calling code's
// sake; the lock is usable from construction.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// MFC-style lockable object and its guard.
class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Recursive. A finite time-out other than INFINITE tries for that long.
    BOOL Lock(DWORD timeout = INFINITE) override;
    BOOL Unlock() override;

private:
    std::recursive_timed_mutex m_mutex;
};

// Locks on construction when initialLock is TRUE; unlocks on destruction if still locked.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_locked ? TRUE : FALSE; }

private:
    CSyncObject* m_object;
    bool m_locked = false;
};
