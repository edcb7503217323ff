// Sends a device control's light frames from the streaming threads every sender shares, so that a slow or
// absent device never holds up the UI thread and a static light keeps no thread of its own. The UI thread
// hands over frames; only the latest one waits to be sent, earlier ones that were not sent yet are dropped.
// One sender's frames go out one at a time, in order; a device that does not answer holds up only one
// streaming thread (another starts for the other senders). After a stream that fails the sender backs off
// 200 ms. A streaming thread with nothing to send for a while ends.
#pragma once

#include <cstdint>
#include <mutex>

#include "device_io/command_channel.h"
#include "platform/win/thread.h"

class CLightFrameSender {
public:
    static constexpr DWORD kFrameCapacity = 512;
    static constexpr DWORD kFailureBackoffMs = 200;
    // How often a frame that does not change goes out again, so that a device that lost it (it was reset,
    // or its chunks gave way to a command) shows the right colours again soon.
    static constexpr DWORD kKeepAliveMs = 1000;

    // failureBackoffMs: how long the worker waits after a stream that failed.
    explicit CLightFrameSender(CDeviceCommandChannel& channel, DWORD failureBackoffMs = kFailureBackoffMs);
    ~CLightFrameSender();
    CLightFrameSender(const CLightFrameSender&) = delete;
    CLightFrameSender& operator=(const CLightFrameSender&) = delete;

    // Replaces the frame waiting to be sent (at most kFrameCapacity bytes) and hands the sender to the
    // streaming threads.
    // With a keep-alive, a frame equal to the last one taken is dropped until the keep-alive has gone by
    // since that one, unless that one did not reach the device whole (the stream failed, the channel was
    // closed or busy with a command). A closed channel takes nothing. True when the
    // frame was taken. nowMs: the tick count of the call
    // (GetTickCount when not given); one sender keeps to one kind of tick count.
    bool Submit(const BYTE* frame, DWORD length);
    bool Submit(const BYTE* frame, DWORD length, ULONGLONG nowMs);
    // 0: every frame is taken.
    void SetKeepAlive(DWORD ms) { keepAliveMs_ = ms; }
    // Milliseconds until the last frame taken is due to go out again (0: nothing is due, or it is due now).
    ULONGLONG KeepAliveDueIn(ULONGLONG nowMs) const;
    // The next frame is taken whatever went before (the device was opened again and shows nothing).
    void Forget();
    // Drops the frame waiting and waits for a stream in progress to end; a later Submit sends again.
    void Stop();
    // A frame waits, is being streamed or waits out a back-off.
    bool IsRunning() const;

    // What happened so far: frames streamed, streams that failed, frames replaced before they were sent.
    std::uint32_t SentCount() const { return sent_.load(); }
    std::uint32_t FailedCount() const { return failed_.load(); }
    std::uint32_t DroppedCount() const { return dropped_.load(); }

    // Streaming threads alive in the process (they end after kStreamRetireMs without a frame).
    static std::size_t StreamThreadCount();
    static constexpr DWORD kStreamRetireMs = 5000;

private:
    friend class CLightStreamPool;
    // On a streaming thread: streams the waiting frame; false when the stream failed.
    bool StreamPending();
    // The streaming thread's word on the frame it took: whether it reached the device whole.
    void Delivered(std::uint64_t sequence, bool whole);

    CDeviceCommandChannel& channel_;
    DWORD backoffMs_;
    mutable std::mutex mutex_;
    BYTE pending_[kFrameCapacity] = {};
    DWORD pendingLength_ = 0;
    bool hasPending_ = false;
    std::uint64_t pendingSequence_ = 0;
    std::atomic<std::uint32_t> sent_{0};
    std::atomic<std::uint32_t> failed_{0};
    std::atomic<std::uint32_t> dropped_{0};
    DWORD keepAliveMs_ = 0;
    // Under mutex_: the last frame taken, when, its number, and whether it is known to have gone astray.
    BYTE last_[kFrameCapacity] = {};
    DWORD lastLength_ = 0;
    ULONGLONG lastAt_ = 0;
    std::uint64_t lastSequence_ = 0;
    bool lastAny_ = false;
    bool lastLost_ = false;
};
