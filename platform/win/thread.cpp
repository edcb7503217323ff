/*
 * Runs every thread as a detached std::thread that shares one ThreadObject with its handle: exit
 * code, id and signal state. StartThread is the common path; CreateThread and
 * WorkerThreadSlot::Start only wrap their function for it. Whether the body returns or ExitThread
 * unwinds it, the code passes through EndSignal into the object, which is then signalled. The
 * worker slots build on this: Prepare makes the event and record, Start hands them to the thread,
 * and Close joins it and drops both.
 */
#include "platform/win/thread.h"

#include <pthread.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/log/log.h"
#include "platform/win/crash_dump.h"
#include "platform/win/internal/objects.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

using namespace pyr_win;

namespace {

struct ThreadObject : WaitableObject {
    ThreadObject() : WaitableObject(true, false) {}
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    // 0 means not yet published. StartThread waits for it to change, which works because Linux
    // thread ids are positive.
    std::atomic<DWORD> id{0};
};

// Carries the code from ExitThread up to the handler in StartThread. It has no std::exception
// base, so a body's catch of that type lets it through, but a catch (...) that does not rethrow
// would swallow the exit.
struct ExitThreadSignal {
    DWORD code;
};

// Marks threads that have the ExitThreadSignal handler at their base. Anywhere else the throw
// could find no handler.
thread_local bool t_startedHere = false;

// Destroyed after every thread_local created later on this thread, so the handle is signalled
// only when the thread's own clean-up is done.
struct EndSignal {
    std::shared_ptr<ThreadObject> object;
    DWORD code = 0;
    ~EndSignal() {
        // Stored before the signal, so a waiter that wakes reads the final code and not
        // STILL_ACTIVE.
        object->exitCode.store(code);
        SignalObject(*object);
    }
};

void Report(const char* what, DWORD id, DWORD ms) {
    PYR_LOG_WARNING("worker thread %u %s %u ms after its stop event", id, what, ms);
}

}  // namespace

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// Linux rejects a name over 16 bytes with its terminator instead of cutting it, hence the cut to
// 15. "dev-queue 1215" is 14 bytes and fits whole.
void SetCurrentThreadName(const std::string& name) {
    if (name.empty()) return;
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

HANDLE StartThread(std::function<DWORD()> body, DWORD* threadId) {
    auto object = std::make_shared<ThreadObject>();
    if (!body) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::thread([object, body = std::move(body)]() mutable {
            thread_local EndSignal end{object};
            t_startedHere = true;
            PrepareThreadForCrashDump();
            object->id.store(GetCurrentThreadId());
            object->id.notify_all();
            DWORD code = 0;
            try {
                code = body();
            } catch (const ExitThreadSignal& e) {
                code = e.code;
            }
            end.code = code;
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The thread may already have ended by now; the shared object still holds its id and code for
    // the handle.
    object->id.wait(0);
    if (threadId) *threadId = object->id.load();
    return InsertObject(object);
}

HANDLE CreateThread(const void*, std::size_t, LPTHREAD_START_ROUTINE proc, LPVOID param, DWORD flags,
                    DWORD* threadId) {
    if (!proc || flags != 0) {
        SetLastError(flags != 0 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return StartThread([proc, param] { return proc(param); }, threadId);
}

void ExitThread(DWORD exitCode) {
    if (!t_startedHere) {
        PYR_LOG_ERROR("ExitThread on a thread not started by CreateThread");
        std::abort();
    }
    throw ExitThreadSignal{exitCode};
}

// A thread that itself returns 259 cannot be told from a running one here; wait on the handle to
// be sure.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto t = LookupAs<ThreadObject>(thread);
    if (!t || !exitCode) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = t->exitCode.load();
    return TRUE;
}

HANDLE GetCurrentThreadStopEvent() { return CurrentStopEventSlot(); }
void SetCurrentThreadStopEvent(HANDLE stopEvent) { CurrentStopEventSlot() = stopEvent; }

DWORD WaitOrStop(HANDLE handle, DWORD ms) {
    HANDLE stop = CurrentStopEventSlot();
    if (!stop) return WaitForSingleObject(handle, ms);
    // The order fixes the result: index 0 is the handle, so WAIT_OBJECT_0 means the same as in the
    // plain wait above.
    HANDLE both[2] = {handle, stop};
    return WaitForMultipleObjects(2, both, FALSE, ms);
}

BOOL SleepOrStop(DWORD ms) {
    HANDLE stop = CurrentStopEventSlot();
    if (!stop) {
        Sleep(ms);
        return FALSE;
    }
    return WaitForSingleObject(stop, ms) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

// Only WAIT_TIMEOUT continues the loop, so a failed wait ends it too instead of running passes
// that nothing can stop.
DWORD RunWorkerLoop(const WorkerThreadRecord& record, const std::function<void()>& pass) {
    while (WaitForSingleObject(record.stopEvent, 1) == WAIT_TIMEOUT) pass();
    return 0;
}

BOOL StopWorkerThread(HANDLE thread, HANDLE stopEvent, DWORD ms) {
    if (stopEvent) SetEvent(stopEvent);
    if (!thread) return TRUE;
    DWORD r = WaitForSingleObject(thread, ms);
    if (r == WAIT_OBJECT_0) return TRUE;
    auto t = LookupAs<ThreadObject>(thread);
    Report("still running", t ? t->id.load() : 0, ms);
    return FALSE;
}

// Reusing a slot joins its previous thread first, which can block without limit.
BOOL WorkerThreadSlot::Prepare(void* owner) {
    Close();
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!stop) return FALSE;
    // The event closes with the last reference to the record. The thread's body holds one, so the
    // event outlives the slot's own reference while the body runs.
    m_record = std::shared_ptr<WorkerThreadRecord>(new WorkerThreadRecord{owner, stop}, [](WorkerThreadRecord* r) {
        CloseHandle(r->stopEvent);
        delete r;
    });
    return TRUE;
}

BOOL WorkerThreadSlot::Start(WorkerProc proc) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Start(std::function<DWORD(WorkerThreadRecord*)>(proc));
}

// Refused while a thread handle is held, even if that thread has ended. Close also drops the
// record, so a restart needs Prepare again.
BOOL WorkerThreadSlot::Start(std::function<DWORD(WorkerThreadRecord*)> body) {
    if (!m_record || m_thread || !body) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<WorkerThreadRecord> record = m_record;
    // Reset here rather than in the new thread: a stop asked for before the thread gets to run
    // must not be wiped out by its reset.
    ResetEvent(record->stopEvent);
    m_thread = StartThread([record, body = std::move(body), name = m_name] {
        SetCurrentThreadName(name);
        SetCurrentThreadStopEvent(record->stopEvent);
        return body(record.get());
    });
    return m_thread ? TRUE : FALSE;
}

void WorkerThreadSlot::SignalStop() {
    if (m_record) SetEvent(m_record->stopEvent);
}

BOOL WorkerThreadSlot::Wait(DWORD ms) {
    if (!m_thread) return TRUE;
    if (WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0) return TRUE;
    auto t = LookupAs<ThreadObject>(m_thread);
    Report("still running", t ? t->id.load() : 0, ms);
    return FALSE;
}

// Must not be called on the slot's own thread, which would wait for itself for ever.
void WorkerThreadSlot::Close() {
    if (m_thread) {
        if (WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0) {
            SignalStop();
            WaitForSingleObject(m_thread, INFINITE);  // joined late rather than cut off
        }
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_record.reset();
}

// All events are signalled before the first wait, so the workers wind down in parallel. The limit
// is per slot: 20 slots at 500 ms can take 10 s, and Close then waits for late ones without limit.
std::size_t StopWorkerSlots(WorkerThreadSlot* slots, std::size_t count, DWORD ms) {
    for (std::size_t i = 0; i < count; ++i) slots[i].SignalStop();
    std::size_t late = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!slots[i].Wait(ms)) ++late;
    for (std::size_t i = 0; i < count; ++i) slots[i].Close();
    return late;
}
