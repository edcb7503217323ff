/*
 * Carries device work from the thread that owns the queue to a worker and brings the results back.
 * Enqueue puts a unit in waiting_ and Wake starts or wakes the worker; Run takes units from the
 * front and puts their completions in finished_; a message to window_ then has RunCompletions call
 * them. mutex_ guards both lists, the repeat and the two state flags, and is not held while a
 * unit, a check or a completion runs.
 */
#include "devices/device_queue.h"

#include <algorithm>

#include "platform/log/log.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

namespace {
constexpr UINT kMsgFinished = WM_USER + 1;
}  // namespace

const char* DeviceFailureText(const DeviceWorkResult& r) {
    // The order of the tests matters: a dropped unit also has no commands, and a unit that sent
    // nothing still has the default failure kResultAnswered, which the switch would call "no
    // failure".
    if (r.dropped) return "the device went away before it was sent";
    if (r.commands == 0) return "nothing was sent (the channel is closed)";
    switch (r.failure) {
    case kResultAnswered: return "no failure";
    case kResultNotSent: return "no answer";
    case kResultNotWritten: return "the write did not complete";
    case kResultOutOfReach: return "the receiver cannot reach the device";
    case kResultStatusFF: return "refused (status 0xFF)";
    case kResultStatusFE: return "refused (status 0xFE)";
    case kResultBadProfile: return "no such profile";
    default: return "failed";
    }
}

DeviceStep FixedStep(int result) { return {[result] { return result; }, {}}; }

DeviceStep Sequence(std::vector<DeviceStep> steps) {
    // Both closures share one vector, which lives until the last of them is gone.
    auto shared = std::make_shared<std::vector<DeviceStep>>(std::move(steps));
    DeviceStep out;
    out.transfer = [shared] {
        // A transfer that fails does not stop the later ones, and its result is overwritten:
        // transfers giving 1 and then 2 yield 2. Steps without a transfer leave r alone.
        int r = kResultNotSent;
        for (const DeviceStep& s : *shared)
            if (s.transfer) r = s.transfer();
        return r;
    };
    out.apply = [shared] {
        for (const DeviceStep& s : *shared)
            if (s.apply) s.apply();
    };
    return out;
}

int RunHere(const DeviceStep& step) {
    const int r = step.transfer ? step.transfer() : kResultNotSent;
    if (step.apply) step.apply();
    return r;
}

DeviceWork Work(std::string key, DeviceStep step, std::function<void(const DeviceWorkResult&)> done) {
    DeviceWork w;
    w.key = std::move(key);
    w.run = std::move(step.transfer);
    w.done = [apply = std::move(step.apply), done = std::move(done)](const DeviceWorkResult& r) {
        if (!r.dropped && apply) apply();
        if (done) done(r);
    };
    return w;
}

CDeviceQueue::CDeviceQueue(std::string name) : name_(std::move(name)) {
    window_ = CreateWindowHandle(this);
    wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CDeviceQueue::~CDeviceQueue() {
    // The worker waits on wake_ and posts to window_, so it must have ended before either is
    // destroyed.
    Stop();
    if (window_) DestroyWindowHandle(window_);
    window_ = nullptr;
    if (wake_) CloseHandle(wake_);
}

void CDeviceQueue::Enqueue(DeviceWork work) {
    bool retired = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the flag and adding the unit under one lock settles the race with a worker about
        // to retire: it either finds the unit and stays, or has set retired_ already and Wake
        // replaces it.
        retired = retired_;
        retired_ = false;
        if (!work.key.empty()) {
            const auto before = waiting_.size();
            waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                          [&](const DeviceWork& w) { return w.key == work.key; }),
                           waiting_.end());
            replaced_.fetch_add(static_cast<std::uint32_t>(before - waiting_.size()));
        }
        waiting_.push_back(std::move(work));
    }
    Wake(retired);
}

void CDeviceQueue::Wake(bool retired) {
    if (retired) slot_.Close();  // it ended, or is about to: nothing is left for it
    if (!slot_.HasThread()) {
        if (!slot_.Prepare(this) || !slot_.Start([this](WorkerThreadRecord* r) { return Run(r); })) {
            PYR_LOG_ERROR("%s: the device's worker cannot be started", name_.c_str());
            EndRepeat();
            // Without a worker the queued units would never complete, so they finish as dropped.
            Drop();
            return;
        }
    }
    // The event stays set until a wait takes it, so a wake sent while the worker is busy is not
    // lost. Several may merge into one, but Run empties waiting_ before it waits again.
    SetEvent(wake_);
}

void CDeviceQueue::Repeat(DWORD periodMs, std::function<bool()> check) {
    bool retired = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired = retired_;
        retired_ = false;
        repeat_ = std::move(check);
        repeatPeriodMs_ = periodMs ? periodMs : 1;
        repeatDue_ = GetTickCount64();
    }
    Wake(retired);
}

void CDeviceQueue::EndRepeat() {
    std::lock_guard<std::mutex> lock(mutex_);
    repeat_ = nullptr;
}

bool CDeviceQueue::Repeating() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(repeat_);
}

void CDeviceQueue::Drop() {
    std::deque<DeviceWork> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        repeat_ = nullptr;  // a device that went has nothing to check
        // Swapped out so that the lock is free when PostFinished takes it: the mutex is not
        // recursive.
        dropped.swap(waiting_);
    }
    if (dropped.empty()) return;
    PYR_LOG_ERROR("%s: the device went away; %zu waiting request(s) failed", name_.c_str(), dropped.size());
    for (DeviceWork& w : dropped) {
        DeviceWorkResult r;
        r.dropped = true;
        PostFinished({std::move(w.done), r});
    }
}

void CDeviceQueue::Stop() {
    if (slot_.HasThread()) {
        // Set before the interrupt, so that a unit cut short is followed by Run's stop test and
        // the worker takes no further unit.
        slot_.SignalStop();
        if (interrupt_) interrupt_();
        slot_.Wait(1000);
        slot_.Close();  // joins a unit that outlived the wait: it is never cut off
    }
    std::lock_guard<std::mutex> lock(mutex_);
    retired_ = false;
    repeat_ = nullptr;
    waiting_.clear();
    finished_.clear();
    running_ = false;
}

bool CDeviceQueue::Idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.empty() && !running_ && finished_.empty();
}

bool CDeviceQueue::HasWorker() const {
    if (!slot_.HasThread()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A retired worker's thread stays in the slot until the next start, so HasThread alone is not
    // enough.
    return !retired_;
}

std::size_t CDeviceQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

void CDeviceQueue::PostFinished(Finished finished) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(std::move(finished));
    }
    if (window_) PostMessage(window_, kMsgFinished, 0, 0);
}

// One at a time, so that a completion that runs a nested loop (a message box) leaves the rest in order.
void CDeviceQueue::RunCompletions() {
    for (;;) {
        Finished f;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_.empty()) return;
            f = std::move(finished_.front());
            finished_.pop_front();
        }
        // Called without the lock, since a completion may enqueue the next unit.
        if (f.done) f.done(f.result);
    }
}

LRESULT CDeviceQueue::WindowProc(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == kMsgFinished) RunCompletions();
    return 0;
}

DWORD CDeviceQueue::Run(WorkerThreadRecord* record) {
    // When both are set the wait reports the lowest index, so the stop event comes first.
    const HANDLE waits[2] = {record->stopEvent, wake_};
    for (;;) {
        DeviceWork work;
        std::function<bool()> check;
        DWORD wait = kRetireMs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!waiting_.empty()) {
                work = std::move(waiting_.front());
                waiting_.pop_front();
                running_ = true;
            } else if (repeat_) {
                const ULONGLONG now = GetTickCount64();
                if (now >= repeatDue_) {
                    // A copy, because the call is made unlocked and Repeat or EndRepeat may change
                    // repeat_ meanwhile. With a period of 100 and a check due at 1000, one made at
                    // 1030 puts the next at 1100, and one made at 1350 puts it at 1351.
                    check = repeat_;
                    running_ = true;
                    // A late check does not push the next ones back, nor do missed ones pile up.
                    repeatDue_ = std::max(repeatDue_ + repeatPeriodMs_, now + 1);
                } else {
                    wait = static_cast<DWORD>(repeatDue_ - now);
                }
            }
        }
        if (check) {
            // The check reports to the window itself when it finds something: it posts no completion.
            const bool more = check();
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            if (!more) repeat_ = nullptr;
            continue;
        }
        if (!work.run && !work.done) {
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, wait);
            if (woke == WAIT_TIMEOUT) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Work may have arrived between the timeout and the lock, and a wait shortened to
                // a repeat's due time also ends here; in both cases the loop goes round again.
                if (!waiting_.empty() || repeat_) continue;
                retired_ = true;
                return 0;
            }
            if (woke != WAIT_OBJECT_0 + 1) return 0;
            continue;
        }
        DeviceWorkResult r;
        {
            CCommandTally tally;
            r.value = work.run ? work.run() : kResultNotSent;
            r.commands = tally.Commands();
            r.failure = tally.FirstFailure();
        }
        // A unit that sent no command counts as failed too, as Reached wants at least one.
        if (!r.Reached()) failed_.fetch_add(1);
        // A unit without a completion has nothing to run on the queue's thread: it does not wake it (a
        // poll that finds nothing new costs the window nothing).
        const bool post = static_cast<bool>(work.done);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared in the same lock that adds the completion, so Idle never reports true
            // between the two.
            running_ = false;
            if (post) finished_.push_back({std::move(work.done), r});
        }
        if (post && window_) {
            posted_.fetch_add(1);
            PostMessage(window_, kMsgFinished, 0, 0);
        }
        // While units are waiting the loop does not get to the wait above, so the stop event is
        // tested here after each one.
        if (WaitForSingleObject(record->stopEvent, 0) != WAIT_TIMEOUT) return 0;
    }
}
