#include "platform/win/sync.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/win/internal/objects.h"

namespace pyr_win {

// A waiter sleeps on its own futex word with the state lock given up, so that a wake needs neither a
// condition variable's re-lock (whose unlock after every timed wait is a system call) nor the lock at all.
struct Waiter {
    std::atomic<std::uint32_t> wakes{0};  // bumped by every signal the waiter is registered for
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4);
};

namespace {

std::mutex& StateMutex() {
    static std::mutex m;
    return m;
}

// Handles are looked up far more often than made or closed (every SetEvent and wait), so a lookup takes
// no lock of the table: it finds its slot from the handle and holds only that slot's own lock. A handle
// names its slot and the slot's generation; a slot is used again only under a new generation, so a
// stale handle stays invalid.
constexpr unsigned kIndexBits = 22;  // slots live at once
constexpr unsigned kChunkBits = 10;  // slots a chunk
constexpr std::uintptr_t kHandleBase = 0x100;

struct Slot {
    std::atomic_flag busy;                  // this object's lock
    std::uint64_t generation = 0;           // of the handle made last; under busy
    std::shared_ptr<KernelObject> object;   // null once closed; under busy
    WaitableObject* waitable = nullptr;     // object as a waitable, cast once when made; under busy
};

class SlotGuard {
public:
    explicit SlotGuard(Slot& s) : s_(s) {
        while (s_.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~SlotGuard() { s_.busy.clear(std::memory_order_release); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    Slot& s_;
};

struct HandleTable {
    std::mutex mutex;  // the free slots and the chunks made so far; lookups never take it
    std::vector<std::uint32_t> free;
    std::uint32_t used = 0;
    std::array<std::atomic<Slot*>, (1u << (kIndexBits - kChunkBits))> chunks{};
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of callers
    return *table;
}

HANDLE HandleOf(std::uint32_t index, std::uint64_t generation) {
    return reinterpret_cast<HANDLE>(kHandleBase + (((generation << kIndexBits) | index) << 2));
}

// The slot a handle names and the generation it was made under; nullptr for no handle of this table.
Slot* SlotOf(HANDLE handle, std::uint64_t& generation) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kHandleBase || (value - kHandleBase) % 4) return nullptr;
    const std::uintptr_t bits = (value - kHandleBase) >> 2;
    const auto index = static_cast<std::uint32_t>(bits & ((1u << kIndexBits) - 1));
    generation = bits >> kIndexBits;
    Slot* chunk = Table().chunks[index >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk[index & ((1u << kChunkBits) - 1)] : nullptr;
}

struct EventObject : WaitableObject {
    using WaitableObject::WaitableObject;
};

struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<EventObject>> events;
};

NameTable& Names() {
    static NameTable* names = new NameTable;
    return *names;
}

// Caller holds StateMutex().
void SetLocked(WaitableObject& o) {
    if (!o.signalled) {
        o.signalled = true;
        if (o.fd >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t r = ::write(o.fd, &one, sizeof one);
        }
    }
}

void ClearLocked(WaitableObject& o) {
    if (o.signalled) {
        o.signalled = false;
        if (o.fd >= 0) {
            std::uint64_t value;
            [[maybe_unused]] ssize_t r = ::read(o.fd, &value, sizeof value);
        }
    }
}

void ConsumeLocked(WaitableObject& o) {
    if (!o.manual) ClearLocked(o);
}

}  // namespace

WaitableObject::WaitableObject(bool manualReset, bool initialState, bool pollable)
    : manual(manualReset), pollable(pollable) {
    if (initialState) {
        std::lock_guard lock(StateMutex());
        SetLocked(*this);
    }
}

WaitableObject::~WaitableObject() {
    if (fd >= 0) ::close(fd);
}

HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::uint32_t index;
    Slot* chunk;
    {
        std::lock_guard lock(t.mutex);
        if (!t.free.empty()) {
            index = t.free.back();
            t.free.pop_back();
        } else {
            if (t.used >> kChunkBits >= t.chunks.size()) return nullptr;
            index = t.used++;
            if (!t.chunks[index >> kChunkBits].load(std::memory_order_relaxed))
                t.chunks[index >> kChunkBits].store(new Slot[1u << kChunkBits], std::memory_order_release);
        }
        chunk = t.chunks[index >> kChunkBits].load(std::memory_order_relaxed);
    }
    Slot& s = chunk[index & ((1u << kChunkBits) - 1)];
    WaitableObject* waitable = dynamic_cast<WaitableObject*>(object.get());
    SlotGuard guard(s);
    s.object = std::move(object);
    s.waitable = waitable;
    return HandleOf(index, ++s.generation);
}

std::shared_ptr<KernelObject> LookupObject(HANDLE handle) {
    std::uint64_t generation = 0;
    Slot* s = SlotOf(handle, generation);
    if (!s) return nullptr;
    SlotGuard guard(*s);
    return s->generation == generation ? s->object : nullptr;
}

std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle) {
    std::uint64_t generation = 0;
    Slot* s = SlotOf(handle, generation);
    if (!s) return nullptr;
    SlotGuard guard(*s);
    if (s->generation != generation || !s->waitable) return nullptr;
    return std::shared_ptr<WaitableObject>(s->object, s->waitable);  // shares the object's ownership
}

namespace {

void WakeWaiter(Waiter& w) {
    w.wakes.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, &w.wakes, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Returns once the waiter's word is no longer `seen`, at the deadline (steady clock), or early (a signal,
// EINTR): the caller checks again.
void SleepOn(Waiter& w, std::uint32_t seen, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    timespec at{};
    if (deadline) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        at.tv_sec = static_cast<time_t>(ns / 1000000000);
        at.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    // Without FUTEX_CLOCK_REALTIME the absolute time is on CLOCK_MONOTONIC, the steady clock's.
    ::syscall(SYS_futex, &w.wakes, FUTEX_WAIT_BITSET_PRIVATE, seen, deadline ? &at : nullptr, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void SignalObject(WaitableObject& object) {
    // The waiters are notified once the lock is given up, so that a woken waiter does not at once
    // block on it.
    // Most objects have a waiter or two: those are held on the stack, no allocation per signal.
    constexpr std::size_t kInline = 8;
    std::array<std::shared_ptr<Waiter>, kInline> few;
    std::vector<std::shared_ptr<Waiter>> many;
    std::size_t n = 0;
    {
        std::lock_guard lock(StateMutex());
        SetLocked(object);
        n = object.waiters.size();
        if (n <= kInline) std::copy(object.waiters.begin(), object.waiters.end(), few.begin());
        else many = object.waiters;
    }
    if (n <= kInline)
        for (std::size_t i = 0; i < n; ++i) WakeWaiter(*few[i]);
    else
        for (auto& w : many) WakeWaiter(*w);
}

void UnsignalObject(WaitableObject& object) {
    std::lock_guard lock(StateMutex());
    ClearLocked(object);
}

HANDLE& CurrentStopEventSlot() {
    thread_local HANDLE stop = nullptr;
    return stop;
}

}  // namespace pyr_win

using namespace pyr_win;

namespace {

std::shared_ptr<EventObject> LookupEvent(HANDLE h) {
    auto e = LookupAs<EventObject>(h);
    if (!e) SetLastError(ERROR_INVALID_HANDLE);
    return e;
}

// A thread keeps its waiter for its next waits once no signaller holds it any more: no allocation per
// wait. Waits from the thread's last clean-up, after the kept one is gone, make their own.
thread_local bool t_spareGone = false;  // trivial: readable until the thread's very end
struct SpareWaiter {
    std::shared_ptr<Waiter> waiter;
    ~SpareWaiter() { t_spareGone = true; }
};

std::shared_ptr<Waiter> ThreadWaiter() {
    if (t_spareGone) return std::make_shared<Waiter>();
    thread_local SpareWaiter spare;
    if (!spare.waiter || spare.waiter.use_count() != 1) spare.waiter = std::make_shared<Waiter>();
    return spare.waiter;
}

DWORD WaitOn(const std::shared_ptr<WaitableObject>* objects, std::size_t count, bool waitAll, DWORD ms) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (ms != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(ms);

    std::unique_lock lock(StateMutex());
    // Shared with the signalling side, which may notify it after this wait has ended.
    std::shared_ptr<Waiter> waiter;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (std::size_t i = 0; i < count; ++i) all = all && objects[i]->signalled;
            if (all) {
                for (std::size_t i = 0; i < count; ++i) ConsumeLocked(*objects[i]);
                result = WAIT_OBJECT_0;
                break;
            }
        } else {
            bool found = false;
            for (std::size_t i = 0; i < count; ++i) {
                if (objects[i]->signalled) {
                    ConsumeLocked(*objects[i]);
                    result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        if (deadline && Clock::now() >= *deadline) break;
        if (!waiter) {
            // The kept waiter is in no object's list (its last wait took it out under this lock), so no
            // signaller can take a new copy; one still holding an old copy may at most wake this wait
            // early, which the loop checks again.
            waiter = ThreadWaiter();
            for (std::size_t i = 0; i < count; ++i) objects[i]->waiters.push_back(waiter);
        }
        // Read under the lock: a signal after this section bumps the word after this read.
        const std::uint32_t seen = waiter->wakes.load(std::memory_order_acquire);
        lock.unlock();
        SleepOn(*waiter, seen, deadline);
        lock.lock();
    }
    if (waiter) {
        for (std::size_t i = 0; i < count; ++i) {
            auto& w = objects[i]->waiters;
            for (auto it = w.begin(); it != w.end(); ++it) {
                if (*it == waiter) {
                    w.erase(it);
                    break;
                }
            }
        }
    }
    return result;
}

}  // namespace

DWORD pyr_win::WaitForAnyObject(const std::shared_ptr<WaitableObject>* objects, std::size_t count, DWORD ms) {
    return WaitOn(objects, count, false, ms);
}

HANDLE CreateEvent(const void*, BOOL manualReset, BOOL initialState, const char* name) {
    if (name && *name) {
        NameTable& names = Names();
        std::lock_guard lock(names.mutex);
        auto& slot = names.events[name];
        if (auto existing = slot.lock()) {
            HANDLE h = InsertObject(existing);
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
        auto e = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
        slot = e;
        HANDLE h = InsertObject(e);
        SetLastError(ERROR_SUCCESS);
        return h;
    }
    auto e = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    HANDLE h = InsertObject(e);
    SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

BOOL SetEvent(HANDLE event) {
    auto e = LookupEvent(event);
    if (!e) return FALSE;
    SignalObject(*e);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookupEvent(event);
    if (!e) return FALSE;
    UnsignalObject(*e);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released;  // destroyed outside the slot's lock
    std::uint64_t generation = 0;
    Slot* s = SlotOf(handle, generation);
    if (s) {
        SlotGuard guard(*s);
        if (s->generation == generation) {
            released = std::move(s->object);
            s->waitable = nullptr;
        }
    }
    if (!released) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HandleTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.free.push_back(static_cast<std::uint32_t>(((reinterpret_cast<std::uintptr_t>(handle) - kHandleBase) >> 2) &
                                                ((1u << kIndexBits) - 1)));
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    return WaitForMultipleObjects(1, &handle, FALSE, ms);
}

DWORD WaitForMultipleObjects(DWORD n, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Nearly every wait is on one to three handles: those are held on the stack, no allocation per wait.
    constexpr DWORD kInline = 8;
    std::array<std::shared_ptr<WaitableObject>, kInline> few;
    std::vector<std::shared_ptr<WaitableObject>> many;
    if (n > kInline) many.resize(n);
    std::shared_ptr<WaitableObject>* objects = n > kInline ? many.data() : few.data();
    for (DWORD i = 0; i < n; ++i) {
        auto o = LookupWaitable(handles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll) {
            for (DWORD j = 0; j < i; ++j) {
                if (objects[j] == o) {  // the same object twice cannot be waited for as "all"
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
        objects[i] = std::move(o);
    }
    return WaitOn(objects, n, waitAll != FALSE, ms);
}

int GetEventFd(HANDLE event) {
    auto e = LookupAs<WaitableObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Made on the first ask, in the object's state: most objects are never polled, and their signals then
    // cost no system call.
    std::lock_guard lock(StateMutex());
    if (e->fd < 0 && e->pollable) {
        e->fd = ::eventfd(e->signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (e->fd < 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return e->fd;
}

void ReleaseEventFd(HANDLE event) {
    auto e = LookupAs<WaitableObject>(event);
    if (!e) return;
    std::lock_guard lock(StateMutex());
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

BOOL CCriticalSection::Lock(DWORD timeout) {
    if (timeout == INFINITE) {
        m_mutex.lock();
        return TRUE;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(timeout)) ? TRUE : FALSE;
}

BOOL CCriticalSection::Unlock() {
    m_mutex.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object) {
    if (initialLock) Lock();
}

CSingleLock::~CSingleLock() {
    if (m_locked) Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    if (m_locked) return TRUE;  // one guard holds the object at most once
    if (!m_object || !m_object->Lock(timeout)) return FALSE;
    m_locked = true;
    return TRUE;
}

BOOL CSingleLock::Unlock() {
    if (!m_locked) return FALSE;
    m_locked = false;
    return m_object->Unlock();
}
