// Sends a device control's light frames from a worker of its own, so that a slow or absent device never
// holds up the UI thread. The UI thread hands over frames; only the latest one waits to be sent, earlier
// ones that were not sent yet are dropped. After a stream that fails the worker backs off 200 ms.
#pragma once

#include <cstdint>
#include <mutex>

#include "device_io/command_channel.h"
#include "platform/win/thread.h"

class CLightFrameSender {
public:
    static constexpr DWORD kFrameCapacity = 512;
    static constexpr DWORD kFailureBackoffMs = 200;

    // failureBackoffMs: how long the worker waits after a stream that failed.
    explicit CLightFrameSender(CDeviceCommandChannel& channel, DWORD failureBackoffMs = kFailureBackoffMs);
    ~CLightFrameSender();
    CLightFrameSender(const CLightFrameSender&) = delete;
    CLightFrameSender& operator=(const CLightFrameSender&) = delete;

    // Replaces the frame waiting to be sent (at most kFrameCapacity bytes); starts the worker when needed.
    // With a resend pause, a frame equal to the last one handed over is taken again only once the pause
    // has gone by since that one: a light that stands still does not keep the link busy.
    void Submit(const BYTE* frame, DWORD length);
    void SetResendPause(DWORD ms) { resendPauseMs_ = ms; }
    // Stops the worker (waiting up to ms, then joining it); a later Submit starts it again.
    void Stop(DWORD ms = 1000);
    bool IsRunning() const { return slot_.HasThread(); }

    // What happened so far: frames streamed, streams that failed, frames replaced before they were sent.
    std::uint32_t SentCount() const { return sent_.load(); }
    std::uint32_t FailedCount() const { return failed_.load(); }
    std::uint32_t DroppedCount() const { return dropped_.load(); }

private:
    DWORD Run(WorkerThreadRecord* record);

    CDeviceCommandChannel& channel_;
    DWORD backoffMs_;
    std::mutex mutex_;
    BYTE pending_[kFrameCapacity] = {};
    DWORD pendingLength_ = 0;
    bool hasPending_ = false;
    HANDLE wake_ = nullptr;  // auto-reset: a frame is waiting
    WorkerThreadSlot slot_;
    std::atomic<std::uint32_t> sent_{0};
    std::atomic<std::uint32_t> failed_{0};
    std::atomic<std::uint32_t> dropped_{0};
    DWORD resendPauseMs_ = 0;
    BYTE last_[kFrameCapacity] = {};  // under mutex_: the last frame handed over, and when
    DWORD lastLength_ = 0;
    DWORD lastAt_ = 0;
    bool lastAny_ = false;
};
