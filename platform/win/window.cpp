#include "platform/win/window.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <QThread>
#include <cctype>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/internal/objects.h"
#include "platform/win/internal/runtime_dir.h"
#include "platform/win/internal/timer_wake.h"
#include "platform/win/sync.h"

using namespace pyr_win;

namespace {

const QEvent::Type kPostedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kTimerSyncEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kModalCheckEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct ThreadState;
struct WindowObject;

struct SendRequest {
    std::uintptr_t target;
    std::shared_ptr<WindowObject> window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    std::atomic<bool> claimed{false};  // taken by the handling side or given up by the sender
    std::atomic<bool> done{false};
    std::shared_ptr<WaitableObject> senderWake;
};

void Complete(SendRequest& r, LRESULT result) {
    r.result = result;
    r.done.store(true, std::memory_order_release);
    if (r.senderWake) SignalObject(*r.senderWake);
}

struct TimerWant {
    UINT ms;
    void* proc;
    std::uint64_t generation;
    std::int64_t armedAt;  // CLOCK_MONOTONIC ns of the SetTimer call: the first period starts there
    std::int64_t slack;    // ns it may wait to share a wake; -1: the default for its period
};

std::int64_t MonotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct WindowObject {
    std::uintptr_t value;
    IWindowProc* proc;
    std::shared_ptr<ThreadState> owner;
    std::atomic<bool> destroyed{false};  // set when it leaves the registry, read without its lock
    std::mutex mutex;  // guards `timers`
    std::map<UINT_PTR, TimerWant> timers;
    std::uint64_t nextGeneration = 1;
};

struct LoopFrame {
    QEventLoop* loop;
    std::function<bool()> done;  // empty for the outer message loop
};

class Dispatcher;

struct ThreadState {
    std::shared_ptr<WaitableObject> wake = std::make_shared<WaitableObject>(false, false, false);

    std::mutex mutex;  // guards the fields up to `loopEnded`
    std::deque<std::shared_ptr<SendRequest>> incoming;
    bool ended = false;
    bool loopEnded = false;

    // Held by other threads while they post to the dispatcher, so that it cannot be deleted
    // meanwhile. A lock of its own: the thread that drains `incoming` never waits for a post.
    std::mutex dispatcherMutex;
    Dispatcher* dispatcher = nullptr;

    // Set while the thread waits in a SendMessage of its own, where a send to it must wake it.
    std::atomic<bool> waitingInSend{false};

    // Touched on the owning thread only.
    std::vector<LoopFrame*> loops;
    bool quitPending = false;
    bool quitSeen = false;
    int quitCode = 0;

    ~ThreadState();
    void EnsureDispatcher();
    bool Post(QEvent* e, int priority);  // false (event deleted) when the thread is gone
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowObject>> windows;
    std::uintptr_t next = 0x10010;
};

Registry& Windows() {
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<WindowObject> Find(std::uintptr_t value) {
    Registry& r = Windows();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(value);
    return it == r.windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowObject> Find(HWND hwnd) { return Find(reinterpret_cast<std::uintptr_t>(hwnd)); }

HWND ToHwnd(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

struct ThreadHolder {
    std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
    ~ThreadHolder();
};

ThreadHolder& Holder() {
    thread_local ThreadHolder holder;
    return holder;
}

std::shared_ptr<ThreadState>& Current() { return Holder().state; }

struct PostedEvent : QEvent {
    PostedEvent(std::uintptr_t w, UINT m, WPARAM wp, LPARAM lp, DWORD from = 0)
        : QEvent(kPostedEvent), window(w), msg(m), wParam(wp), lParam(lp), sender(from) {}
    std::uintptr_t window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD sender;  // 0: this process
};

// The sender of the message the calling thread is handling; 0 for this process.
thread_local DWORD t_messageSender = 0;

struct SenderScope {
    explicit SenderScope(DWORD sender) : was(t_messageSender) { t_messageSender = sender; }
    ~SenderScope() { t_messageSender = was; }
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;
    DWORD was;
};

struct TimerSyncEvent : QEvent {
    TimerSyncEvent(std::uintptr_t w, UINT_PTR i, bool all) : QEvent(kTimerSyncEvent), window(w), id(i), killAll(all) {}
    std::uintptr_t window;
    UINT_PTR id;
    bool killAll;
};

void CheckModals(ThreadState& s) {
    for (LoopFrame* f : s.loops)
        if (f->done && f->done()) f->loop->exit(0);
}

LRESULT CallProc(const std::shared_ptr<WindowObject>& w, UINT msg, WPARAM wp, LPARAM lp) {
    return w->proc ? w->proc->WindowProc(ToHwnd(w->value), msg, wp, lp) : 0;
}

// Runs the sends queued for the calling thread's windows.
void DrainIncoming(ThreadState& s) {
    for (;;) {
        std::shared_ptr<SendRequest> r;
        {
            std::lock_guard lock(s.mutex);
            if (s.incoming.empty()) return;
            r = std::move(s.incoming.front());
            s.incoming.pop_front();
        }
        if (r->claimed.exchange(true)) continue;  // the sender gave up
        const auto& w = r->window;
        LRESULT result = 0;
        SenderScope own(0);
        if (!w->destroyed.load() && w->owner.get() == &s) result = CallProc(w, r->msg, r->wParam, r->lParam);
        Complete(*r, result);
    }
}

// Gives senders waiting on `window` (or, with 0, on any window of the thread) their 0.
void ReleaseIncoming(ThreadState& s, std::uintptr_t window) {
    std::vector<std::shared_ptr<SendRequest>> released;
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.incoming.begin(); it != s.incoming.end();) {
            if (window == 0 || (*it)->target == window) {
                released.push_back(std::move(*it));
                it = s.incoming.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& r : released)
        if (!r->claimed.exchange(true)) Complete(*r, 0);
}

class Dispatcher : public QObject {
public:
    explicit Dispatcher(ThreadState* s) : m_state(s) {}

    bool event(QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == kPostedEvent) {
            auto* p = static_cast<PostedEvent*>(e);
            auto w = Find(p->window);
            SenderScope from(p->sender);
            if (w && w->owner.get() == m_state) CallProc(w, p->msg, p->wParam, p->lParam);
            CheckModals(*m_state);
            return true;
        }
        if (t == kSentEvent) {
            DrainIncoming(*m_state);
            CheckModals(*m_state);
            return true;
        }
        if (t == kTimerSyncEvent) {
            auto* p = static_cast<TimerSyncEvent*>(e);
            if (p->killAll)
                KillAll(p->window);
            else
                Sync(p->window, p->id);
            return true;
        }
        if (t == kQuitEvent) {
            m_state->quitPending = false;
            m_state->quitSeen = true;
            for (LoopFrame* f : m_state->loops) f->loop->exit(-1);
            // A thread that runs Qt's own loop instead of ours ends it the same way. With no loop
            // running, Qt would keep the exit and end every later loop at once.
            if (m_state->loops.empty() && QCoreApplication::instance() &&
                QCoreApplication::instance()->thread() == QThread::currentThread() &&
                QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(m_state->quitCode);
            return true;
        }
        if (t == kModalCheckEvent) {
            CheckModals(*m_state);
            return true;
        }
        return QObject::event(e);
    }

    ~Dispatcher() override {
        delete m_notifier;
        if (m_timerFd >= 0) ::close(m_timerFd);
    }

    // Brings the live timer of (window, id) in line with what SetTimer/KillTimer asked for.
    void Sync(std::uintptr_t window, UINT_PTR id) {
        auto w = Find(window);
        std::optional<TimerWant> want;
        if (w) {
            std::lock_guard lock(w->mutex);
            auto it = w->timers.find(id);
            if (it != w->timers.end()) want = it->second;
        }
        auto key = std::make_pair(window, id);
        auto live = m_live.find(key);
        if (live != m_live.end() && want && live->second.generation == want->generation) return;
        if (live != m_live.end()) m_live.erase(live);
        if (want) {
            std::int64_t period = static_cast<std::int64_t>(want->ms) * 1000000;
            m_live[key] = Live{want->generation, want->armedAt + period, period, TimerSlack(period, want->slack)};
        }
        Rearm();
    }

    void KillAll(std::uintptr_t window) {
        for (auto it = m_live.lower_bound({window, 0}); it != m_live.end() && it->first.first == window;)
            it = m_live.erase(it);
        Rearm();
    }

    // Points the thread's timer descriptor at the earliest due timer. While timers are being delivered
    // (a handler that kills and sets its own timer again, as one-shot use does), the descriptor is set
    // once after the last of them, not on every call; a handler that runs a loop of its own gets it set
    // before that loop waits.
    void Rearm() {
        if (m_deliveryDepth > 0) {
            m_rearmPending = true;
            return;
        }
        RearmNow();
    }

private:
    void RearmNow() {
        m_rearmPending = false;
        if (!EnsureTimerFd()) return;
        // Timers due close together are delivered in one wake; once delivered together, timers set again
        // from their handlers stay together.
        std::vector<TimerDue> dues;
        dues.reserve(m_live.size());
        for (auto& [key, live] : m_live) dues.push_back({live.due, live.due + live.slack});
        const std::int64_t earliest = SharedWakeTime(std::move(dues));
        if (earliest == m_armed) return;
        m_armed = earliest;
        itimerspec spec{};
        if (earliest > 0) {
            spec.it_value.tv_sec = static_cast<time_t>(earliest / 1000000000);
            spec.it_value.tv_nsec = static_cast<long>(earliest % 1000000000);
        }
        ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    // Qt's own timers round to whole milliseconds; a timerfd keeps the schedule exact.
    bool EnsureTimerFd() {
        if (m_notifier) return true;
        QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
        if (!QCoreApplication::instance() || !events) return false;
        if (m_timerFd < 0) m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd < 0) return false;
        m_notifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { Fire(); });
        // A loop run inside a timer handler must not wait on a descriptor that is still to be set.
        QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, m_notifier, [this] {
            if (m_rearmPending) RearmNow();
        });
        return true;
    }

    void Fire() {
        std::uint64_t expirations;
        [[maybe_unused]] ssize_t r = ::read(m_timerFd, &expirations, sizeof expirations);
        const TimerWakeForTesting outer = m_wake;
        m_wake = {++m_wakes, m_armed};
        m_armed = 0;  // a descriptor that expired is disarmed
        const std::int64_t now = MonotonicNow();
        ++m_deliveryDepth;
        // Each due timer fires once; one that fell behind skips the missed periods, as
        // WM_TIMER never piles up.
        for (;;) {
            auto next = m_live.end();
            for (auto it = m_live.begin(); it != m_live.end(); ++it)
                if (it->second.due <= now && (next == m_live.end() || it->second.due < next->second.due)) next = it;
            if (next == m_live.end()) break;
            auto [window, id] = next->first;
            Live& live = next->second;
            live.due += live.period;
            if (live.due <= now) live.due = now + live.period;
            Deliver(window, id);
        }
        --m_deliveryDepth;
        m_wake = outer;
        RearmNow();
    }

public:
    TimerWakeForTesting CurrentWake() const { return m_wake; }

private:

    void Deliver(std::uintptr_t window, UINT_PTR id) {
        auto w = Find(window);
        if (!w) {
            KillAll(window);
            return;
        }
        void* proc = nullptr;
        {
            std::lock_guard lock(w->mutex);
            auto it = w->timers.find(id);
            if (it == w->timers.end()) return;  // killed from another thread; its sync is on the way
            proc = it->second.proc;
        }
        CallProc(w, WM_TIMER, id, reinterpret_cast<LPARAM>(proc));
        CheckModals(*m_state);
    }

    struct Live {
        std::uint64_t generation;
        std::int64_t due;  // CLOCK_MONOTONIC ns
        std::int64_t period;
        std::int64_t slack;  // how much later it may fire to share a wake (TimerSlack)
    };
    ThreadState* m_state;
    std::map<std::pair<std::uintptr_t, UINT_PTR>, Live> m_live;
    int m_timerFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::int64_t m_armed = 0;  // what the descriptor is set to (0: disarmed)
    int m_deliveryDepth = 0;   // Fire calls in progress (a handler's own loop may fire again)
    bool m_rearmPending = false;
    std::uint64_t m_wakes = 0;
    TimerWakeForTesting m_wake;  // the wake being delivered
};

void ThreadState::EnsureDispatcher() {
    // Qt gives a thread not started by QThread its event dispatcher with its first event loop;
    // timers need it before that.
    if (QCoreApplication::instance() && !QAbstractEventDispatcher::instance()) QEventLoop makesDispatcher;
    std::lock_guard lock(dispatcherMutex);
    if (!dispatcher) dispatcher = new Dispatcher(this);
}

// Arms timers that were set before the thread could run them.
void SyncAllTimers(ThreadState& s) {
    std::vector<std::pair<std::uintptr_t, UINT_PTR>> wanted;
    {
        Registry& r = Windows();
        std::lock_guard lock(r.mutex);
        for (auto& [value, w] : r.windows) {
            if (w->owner.get() != &s) continue;
            std::lock_guard wl(w->mutex);
            for (auto& [id, want] : w->timers) wanted.emplace_back(value, id);
        }
    }
    for (auto& [value, id] : wanted) s.dispatcher->Sync(value, id);
    s.dispatcher->Rearm();
}

bool ThreadState::Post(QEvent* e, int priority) {
    std::lock_guard lock(dispatcherMutex);
    if (!dispatcher) {  // not made yet, or the thread has ended
        delete e;
        return false;
    }
    QCoreApplication::postEvent(dispatcher, e, priority);
    return true;
}

ThreadState::~ThreadState() = default;

ThreadHolder::~ThreadHolder() {
    // The thread ends: its windows go, and whoever waits on them gets 0.
    // The dispatcher goes first, so that posts fail from here on; sends queued meanwhile are
    // released below.
    Dispatcher* d = nullptr;
    {
        std::lock_guard lock(state->dispatcherMutex);
        d = state->dispatcher;
        state->dispatcher = nullptr;
    }
    {
        std::lock_guard lock(state->mutex);
        state->ended = true;
    }
    ReleaseIncoming(*state, 0);
    std::vector<std::shared_ptr<WindowObject>> gone;
    {
        Registry& r = Windows();
        std::lock_guard lock(r.mutex);
        for (auto it = r.windows.begin(); it != r.windows.end();) {
            if (it->second->owner == state) {
                it->second->destroyed = true;
                gone.push_back(std::move(it->second));
                it = r.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    delete d;
}

void RequestSync(const std::shared_ptr<WindowObject>& w, UINT_PTR id) {
    if (w->owner == Current()) {
        w->owner->EnsureDispatcher();
        w->owner->dispatcher->Sync(w->value, id);
    } else {
        w->owner->Post(new TimerSyncEvent(w->value, id, false), Qt::HighEventPriority);
    }
}

}  // namespace

HWND CreateWindowHandle(IWindowProc* proc) {
    auto state = Current();
    state->EnsureDispatcher();
    {
        // A thread that makes a window after its loop ended serves messages again (a later loop, a modal
        // loop or its own pumping): senders wait for it as for any window.
        std::lock_guard lock(state->mutex);
        state->loopEnded = false;
    }
    auto w = std::make_shared<WindowObject>();
    w->proc = proc;
    w->owner = state;
    Registry& r = Windows();
    std::lock_guard lock(r.mutex);
    w->value = r.next;
    r.next += 0x10;
    r.windows.emplace(w->value, w);
    return ToHwnd(w->value);
}

void DestroyWindowHandle(HWND hwnd) {
    std::shared_ptr<WindowObject> w;
    {
        Registry& r = Windows();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
        if (it == r.windows.end()) return;
        w = std::move(it->second);
        r.windows.erase(it);
        w->destroyed = true;
    }
    {
        std::lock_guard lock(w->mutex);
        w->timers.clear();
    }
    ReleaseIncoming(*w->owner, w->value);
    if (w->owner == Current()) {
        if (w->owner->dispatcher) w->owner->dispatcher->KillAll(w->value);
    } else {
        w->owner->Post(new TimerSyncEvent(w->value, 0, true), Qt::HighEventPriority);
    }
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) ? TRUE : FALSE; }

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageFromProcess(hwnd, msg, wParam, lParam, 0);
}

BOOL PostMessageFromProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderProcessId) {
    const DWORD sender = senderProcessId == static_cast<DWORD>(::getpid()) ? 0 : senderProcessId;
    auto w = Find(hwnd);
    if (!w || !w->owner->Post(new PostedEvent(w->value, msg, wParam, lParam, sender), Qt::NormalEventPriority)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetMessageSenderProcessId() {
    return t_messageSender ? t_messageSender : static_cast<DWORD>(::getpid());
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto self = Current();
    if (w->owner == self) {
        SenderScope own(0);
        LRESULT r = CallProc(w, msg, wParam, lParam);
        return r;
    }

    auto req = std::make_shared<SendRequest>();
    req->target = w->value;
    req->window = w;
    req->msg = msg;
    req->wParam = wParam;
    req->lParam = lParam;
    req->senderWake = self->wake;
    ThreadState& target = *w->owner;
    {
        std::lock_guard lock(target.mutex);
        if (target.ended || target.loopEnded) return 0;
        target.incoming.push_back(req);
    }
    bool posted = false;
    {
        std::lock_guard lock(target.dispatcherMutex);
        if (target.dispatcher) {
            QCoreApplication::postEvent(target.dispatcher, new QEvent(kSentEvent), Qt::HighEventPriority);
            posted = true;
        }
    }
    // Nothing will run the queue unless the target happens to be in a send of its own.
    if (!posted && !req->claimed.exchange(true)) return 0;
    // Either the target drains the queue after this push or it set the flag before it drained.
    if (target.waitingInSend.load()) SignalObject(*target.wake);
    // A window destroyed between the lookup and the queueing must not leave us waiting.
    if (w->destroyed.load()) ReleaseIncoming(target, w->value);

    // The wake object is waited on directly: a handle for each send would cost table look-ups.
    std::shared_ptr<WaitableObject> waits[2] = {self->wake, nullptr};
    struct Waiting {
        ThreadState& state;
        bool outer;  // a nested send (from a handler run meanwhile) leaves the flag to this one
        explicit Waiting(ThreadState& s) : state(s), outer(!s.waitingInSend.exchange(true)) {}
        ~Waiting() {
            if (outer) state.waitingInSend = false;
        }
    } waiting(*self);
    for (;;) {
        if (req->done.load(std::memory_order_acquire)) break;
        DrainIncoming(*self);
        if (req->done.load(std::memory_order_acquire)) break;
        HANDLE stop = CurrentStopEventSlot();
        waits[1] = stop ? LookupAs<WaitableObject>(stop) : nullptr;
        // Stopped (or the stop event was closed): give up; the handler's result is dropped.
        if ((stop && !waits[1]) || WaitForAnyObject(waits, waits[1] ? 2 : 1, INFINITE) != WAIT_OBJECT_0) {
            req->claimed.store(true);
            return 0;
        }
    }
    return req->result;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc) {
    return SetCoalescableTimer(hwnd, id, ms, timerProc, TIMERV_DEFAULT_COALESCING);
}

UINT_PTR SetCoalescableTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc, ULONG toleranceDelay) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (ms == 0) ms = 1;  // a zero period would spin the loop
    {
        std::lock_guard lock(w->mutex);
        const std::int64_t slack = toleranceDelay == TIMERV_DEFAULT_COALESCING ? -1
                                   : toleranceDelay == TIMERV_NO_COALESCING   ? 0
                                                                              : std::int64_t{toleranceDelay} * 1000000;
        w->timers[id] = TimerWant{ms, timerProc, w->nextGeneration++, MonotonicNow(), slack};
    }
    RequestSync(w, id);
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool existed;
    {
        std::lock_guard lock(w->mutex);
        existed = w->timers.erase(id) > 0;
    }
    if (!existed) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    RequestSync(w, id);
    return TRUE;
}

namespace {

struct MessageNames {
    std::mutex mutex;
    std::map<std::string, UINT> ids;  // by lower-case name
    std::map<UINT, std::string> names;
    UINT next = 0xC000;
};

MessageNames& Names() {
    static MessageNames* n = new MessageNames;
    return *n;
}

}  // namespace

UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    MessageNames& n = Names();
    std::lock_guard lock(n.mutex);
    auto it = n.ids.find(key);
    if (it != n.ids.end()) return it->second;
    if (n.next > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    n.ids.emplace(key, n.next);
    n.names.emplace(n.next, name);
    return n.next++;
}

std::string pyr_win::RegisteredMessageName(UINT id) {
    MessageNames& n = Names();
    std::lock_guard lock(n.mutex);
    auto it = n.names.find(id);
    return it == n.names.end() ? std::string() : it->second;
}

void PostQuitMessage(int exitCode) {
    auto s = Current();
    s->EnsureDispatcher();
    s->quitCode = exitCode;
    if (s->quitPending) return;
    s->quitPending = true;
    // Low priority: messages posted earlier are handled first.
    s->Post(new QEvent(kQuitEvent), Qt::LowEventPriority);
}

void TakeQuitForTesting() {
    auto s = Current();
    s->EnsureDispatcher();
    while (s->quitPending) QCoreApplication::processEvents();
    s->quitSeen = false;
}

TimerWakeForTesting CurrentTimerWakeForTesting() {
    auto s = Current();
    std::lock_guard lock(s->dispatcherMutex);
    return s->dispatcher ? s->dispatcher->CurrentWake() : TimerWakeForTesting{};
}

int RunMessageLoop() {
    if (!QCoreApplication::instance()) return -1;
    auto s = Current();
    s->EnsureDispatcher();
    SyncAllTimers(*s);
    {
        std::lock_guard lock(s->mutex);
        s->loopEnded = false;
    }
    int result = 0;
    if (!s->quitSeen) {
        QEventLoop loop;
        LoopFrame frame{&loop, {}};
        s->loops.push_back(&frame);
        result = loop.exec();
        s->loops.pop_back();
    }
    if (s->quitSeen) {
        s->quitSeen = false;
        result = s->quitCode;
    }
    if (s->loops.empty()) {
        // Nobody handles this thread's messages any more: senders must not wait for it.
        {
            std::lock_guard lock(s->mutex);
            s->loopEnded = true;
        }
        ReleaseIncoming(*s, 0);
    }
    return result;
}

int RunModalLoop(HWND owner, const std::function<bool()>& done) {
    if (!QCoreApplication::instance()) return -1;
    auto s = Current();
    s->EnsureDispatcher();
    SyncAllTimers(*s);
    std::uintptr_t ownerValue = reinterpret_cast<std::uintptr_t>(owner);
    bool finished = false;
    auto check = [&] {
        if (done && done()) finished = true;
        return finished || (ownerValue && !Find(ownerValue));
    };
    if (s->quitSeen || check()) return finished ? 0 : -1;

    QEventLoop loop;
    LoopFrame frame{&loop, check};
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&] {
                         if (check()) loop.exit(0);
                     });
    s->loops.push_back(&frame);
    loop.exec();
    s->loops.pop_back();
    return finished ? 0 : -1;
}

int CModalLoop::Run() {
    auto s = Current();
    s->EnsureDispatcher();
    {
        std::lock_guard lock(m_mutex);
        m_thread = s;
    }
    int r = RunModalLoop(m_owner, [this] {
        std::lock_guard lock(m_mutex);
        return m_ended;
    });
    std::lock_guard lock(m_mutex);
    m_thread.reset();
    int code = (r == 0) ? m_code : -1;
    m_ended = false;
    m_code = -1;
    return code;
}

void CModalLoop::End(int code) {
    std::shared_ptr<ThreadState> thread;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_code = code;
        thread = std::static_pointer_cast<ThreadState>(m_thread);
    }
    if (thread && thread != Current()) thread->Post(new QEvent(kModalCheckEvent), Qt::HighEventPriority);
}
