// Threads and the workers' stop protocol.
//
// A worker owns a manual-reset stop event and polls it (1 ms waits) between passes of its work.
// Stopping signals the event and waits a bounded time. Threads are never killed: one that has
// not ended in time is reported, and its slot joins it when closed, so its record stays valid.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/types.h"


using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID param);

// Starts a thread at once (flags must be 0). The handle is signalled when the thread ends and
// must be closed with CloseHandle; closing it does not affect the thread.
HANDLE CreateThread(const void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE proc, LPVOID param,
                    DWORD flags, DWORD* threadId);
HANDLE StartThread(std::function<DWORD()> body, DWORD* threadId = nullptr);

// Ends the calling thread with the code, unwinding its stack. Only for threads started here.
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);  // STILL_ACTIVE while it runs
DWORD GetCurrentThreadId();
// Names the calling thread for profilers and /proc (at most 15 bytes are kept).
void SetCurrentThreadName(const std::string& name);

// The argument of every long-running worker. The thread reads it and never writes it.
struct WorkerThreadRecord {
    void* owner = nullptr;
    HANDLE stopEvent = nullptr;
};

// The stop event of the calling thread: set for threads started by a WorkerThreadSlot; others
// can set their own. SendMessage and the waits below give up when it is signalled.
HANDLE GetCurrentThreadStopEvent();
void SetCurrentThreadStopEvent(HANDLE stopEvent);

// Waits for `handle` or the calling thread's stop event: WAIT_OBJECT_0 for the handle,
// WAIT_OBJECT_0 + 1 when stopped, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitOrStop(HANDLE handle, DWORD ms);
// Sleeps up to ms; TRUE when the stop event cut it short.
BOOL SleepOrStop(DWORD ms);

// The worker loop: runs `pass` while a 1 ms wait on the stop event times out. Returns 0 when
// stopped. WorkerThreadSlot::Start resets the event before the thread starts.
DWORD RunWorkerLoop(const WorkerThreadRecord& record, const std::function<void()>& pass);

// Sets the stop event and waits up to ms for the thread. FALSE (reported on stderr) when the
// thread is still running.
BOOL StopWorkerThread(HANDLE thread, HANDLE stopEvent, DWORD ms);

using WorkerProc = DWORD (*)(WorkerThreadRecord* record);

// One worker slot of a window: stop event, record, thread.
class WorkerThreadSlot {
public:
    WorkerThreadSlot() = default;
    ~WorkerThreadSlot() { Close(); }
    WorkerThreadSlot(const WorkerThreadSlot&) = delete;
    WorkerThreadSlot& operator=(const WorkerThreadSlot&) = delete;

    // Creates the stop event (manual reset, not signalled) and the record {owner, stop event}.
    BOOL Prepare(void* owner);
    // Starts the thread with the record; the stop event becomes the thread's own.
    BOOL Start(WorkerProc proc);
    BOOL Start(std::function<DWORD(WorkerThreadRecord*)> body);
    // The name the next thread started here takes ("dev-queue 1215", "light 1205", ...).
    void SetName(std::string name) { m_name = std::move(name); }

    void SignalStop();
    // FALSE (reported) when the thread has not ended within ms.
    BOOL Wait(DWORD ms);
    BOOL Stop(DWORD ms) {
        SignalStop();
        return Wait(ms);
    }
    // Closes the handles and frees the record. A thread still running is waited for first.
    void Close();

    bool HasThread() const { return m_thread != nullptr; }
    HANDLE ThreadHandle() const { return m_thread; }
    HANDLE StopEvent() const { return m_record ? m_record->stopEvent : nullptr; }
    WorkerThreadRecord* Record() const { return m_record.get(); }

private:
    std::shared_ptr<WorkerThreadRecord> m_record;  // shared with the running thread
    HANDLE m_thread = nullptr;
    std::string m_name;
};

inline constexpr std::size_t kWorkerSlotCount = 20;

// Signals every slot's stop event, waits for each thread up to ms (in slot order), then closes
// every slot. Returns how many threads had to be waited for beyond ms.
std::size_t StopWorkerSlots(WorkerThreadSlot* slots, std::size_t count, DWORD ms);
