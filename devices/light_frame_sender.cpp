#include "devices/light_frame_sender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/win/sync.h"
#include "platform/win/time.h"

// The streaming threads: a ready list of senders with a frame waiting, each sender on at most one thread at
// a time. A sender that is streamed when a new frame comes is handed on again after its stream.
class CLightStreamPool {
public:
    static CLightStreamPool& Shared() {
        static CLightStreamPool* pool = new CLightStreamPool;  // its threads may outlive static destruction
        return *pool;
    }

    void Schedule(CLightFrameSender* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& e = entries_[s];
        if (e.streaming) {
            e.again = true;
            return;
        }
        if (e.queued) return;
        e.queued = true;
        ready_.push_back(s);
        // A thread woken already and not yet at the list takes this sender too: the frames handed over
        // together (the keep-alives of every device come on the same tick) go out from one wake.
        if (waking_ > 0) return;
        // Every thread busy (a device that does not answer holds one up to its time-out): one more.
        if (idle_ == 0 && threads_ < kMaxThreads) {
            if (HANDLE t = StartThread([this] {
                    SetCurrentThreadName("frames");
                    Run();
                    return DWORD{0};
                })) {
                ++threads_;
                ++waking_;
                CloseHandle(t);
            }
            return;
        }
        ++waking_;
        wake_.notify_one();
    }

    // The sender is in no list and on no thread once this returns.
    void Cancel(CLightFrameSender* s) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = entries_.find(s);
        if (it == entries_.end()) return;
        ready_.erase(std::remove(ready_.begin(), ready_.end(), s), ready_.end());
        it->second.queued = it->second.again = false;
        done_.wait(lock, [&] { return !entries_[s].streaming; });
        entries_.erase(s);
    }

    bool Holds(const CLightFrameSender* s) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(const_cast<CLightFrameSender*>(s));
        if (it == entries_.end()) return false;
        const Entry& e = it->second;
        return e.queued || e.streaming || Clock::now() < e.notBefore;
    }

    std::size_t Threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxThreads = 4;
    struct Entry {
        bool queued = false;
        bool streaming = false;
        bool again = false;
        Clock::time_point notBefore{};
    };

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            auto pick = ready_.end();
            for (auto it = ready_.begin(); it != ready_.end(); ++it) {
                const Clock::time_point at = entries_[*it].notBefore;
                if (at <= now) {
                    pick = it;
                    break;
                }
                next = std::min(next, at);
            }
            if (pick != ready_.end()) {
                CLightFrameSender* s = *pick;
                ready_.erase(pick);
                waking_ = 0;  // a thread is at the list: a sender handed over from now on wakes another
                Entry& e = entries_[s];
                e.queued = false;
                e.streaming = true;
                lock.unlock();
                const bool ok = s->StreamPending();
                lock.lock();
                Entry& after = entries_[s];
                after.streaming = false;
                if (!ok) after.notBefore = Clock::now() + std::chrono::milliseconds(s->backoffMs_);
                if (after.again) {
                    after.again = false;
                    after.queued = true;
                    ready_.push_back(s);
                }
                done_.notify_all();
                continue;
            }
            waking_ = 0;  // it has looked at the list: the next sender handed over wakes a thread
            ++idle_;
            if (ready_.empty()) {
                // A wake for a sender cancelled meanwhile finds the list empty: the next sender wakes a thread.
                const bool woken = wake_.wait_for(lock, std::chrono::milliseconds(CLightFrameSender::kStreamRetireMs), [&] {
                    if (!ready_.empty()) return true;
                    waking_ = 0;
                    return false;
                });
                if (!woken) {
                    --idle_;
                    --threads_;
                    return;
                }
            } else {
                wake_.wait_until(lock, next);  // the end of the first back-off, or a new frame
            }
            --idle_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a sender became ready
    std::condition_variable done_;  // a stream ended
    std::deque<CLightFrameSender*> ready_;
    std::unordered_map<CLightFrameSender*, Entry> entries_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t waking_ = 0;  // threads notified that have not yet taken a sender
};

CLightFrameSender::CLightFrameSender(CDeviceCommandChannel& channel, DWORD failureBackoffMs)
    : channel_(channel), backoffMs_(failureBackoffMs) {}

CLightFrameSender::~CLightFrameSender() { Stop(); }

std::size_t CLightFrameSender::StreamThreadCount() { return CLightStreamPool::Shared().Threads(); }

bool CLightFrameSender::IsRunning() const { return CLightStreamPool::Shared().Holds(this); }

// The tick count of the time layer, whose clock tests replace; a wrap of it only lets one frame through early.
bool CLightFrameSender::Submit(const BYTE* frame, DWORD length) { return Submit(frame, length, GetTickCount()); }

bool CLightFrameSender::Submit(const BYTE* frame, DWORD length, ULONGLONG nowMs) {
    // A closed channel has nobody to send to: no worker waits for it (one that went is given back).
    if (!channel_.IsOpen()) return false;
    length = std::min(length, kFrameCapacity);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keepAliveMs_) {
            const bool same = lastAny_ && lastLength_ == length && std::memcmp(last_, frame, length) == 0;
            if (same && !lastLost_ && nowMs - lastAt_ < keepAliveMs_) return false;
            if (length) std::memcpy(last_, frame, length);
            lastLength_ = length;
            lastAt_ = nowMs;
            lastAny_ = true;
            lastLost_ = false;
        }
        if (hasPending_) dropped_.fetch_add(1);
        if (length) std::memcpy(pending_, frame, length);
        pendingLength_ = length;
        hasPending_ = true;
        pendingSequence_ = ++lastSequence_;
    }
    CLightStreamPool::Shared().Schedule(this);
    return true;
}

ULONGLONG CLightFrameSender::KeepAliveDueIn(ULONGLONG nowMs) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!keepAliveMs_ || !lastAny_ || lastLost_ || nowMs - lastAt_ >= keepAliveMs_) return 0;
    return keepAliveMs_ - (nowMs - lastAt_);
}

void CLightFrameSender::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    lastAny_ = false;
}

void CLightFrameSender::Delivered(std::uint64_t sequence, bool whole) {
    if (whole) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest frame taken matters: a later one replaces what this one would have shown.
    if (sequence == lastSequence_) lastLost_ = true;
}

void CLightFrameSender::Stop() {
    CLightStreamPool::Shared().Cancel(this);
    std::lock_guard<std::mutex> lock(mutex_);
    if (hasPending_) lastLost_ = true;  // it never went out
    hasPending_ = false;
}

bool CLightFrameSender::StreamPending() {
    BYTE frame[kFrameCapacity];
    DWORD length = 0;
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasPending_) return true;
        length = pendingLength_;
        sequence = pendingSequence_;
        std::memcpy(frame, pending_, length);
        hasPending_ = false;
    }
    // A closed channel has nobody to send to; the frame is dropped.
    if (!channel_.IsOpen()) {
        Delivered(sequence, false);
        return true;
    }
    // The stream skips its chunks while a command has the channel: such a frame did not arrive whole.
    const bool clear = !channel_.busy.load();
    if (channel_.StreamLightData(frame, length) == kResultAnswered) {
        sent_.fetch_add(1);
        Delivered(sequence, clear && !channel_.busy.load());
        return true;
    }
    failed_.fetch_add(1);
    Delivered(sequence, false);
    return false;
}
