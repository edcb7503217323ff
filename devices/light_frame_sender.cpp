#include "devices/light_frame_sender.h"

#include <algorithm>
#include <cstring>

#include "platform/win/sync.h"
#include "platform/win/time.h"

CLightFrameSender::CLightFrameSender(CDeviceCommandChannel& channel, DWORD failureBackoffMs)
    : channel_(channel), backoffMs_(failureBackoffMs) {
    wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CLightFrameSender::~CLightFrameSender() {
    Stop();
    if (wake_) CloseHandle(wake_);
}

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
    if (!slot_.HasThread()) {
        if (!slot_.Prepare(this) || !slot_.Start([this](WorkerThreadRecord* r) { return Run(r); })) return true;
    }
    SetEvent(wake_);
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

void CLightFrameSender::Stop(DWORD ms) {
    if (!slot_.HasThread()) return;
    slot_.Stop(ms);
    slot_.Close();  // joins a thread that outlived the wait
    std::lock_guard<std::mutex> lock(mutex_);
    if (hasPending_) lastLost_ = true;  // it never went out
    hasPending_ = false;
}

DWORD CLightFrameSender::Run(WorkerThreadRecord* record) {
    const HANDLE waits[2] = {record->stopEvent, wake_};
    BYTE frame[kFrameCapacity];
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        DWORD length = 0;
        std::uint64_t sequence = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!hasPending_) continue;
            length = pendingLength_;
            sequence = pendingSequence_;
            std::memcpy(frame, pending_, length);
            hasPending_ = false;
        }
        // A closed channel has nobody to send to; the frame is dropped.
        if (!channel_.IsOpen()) {
            Delivered(sequence, false);
            continue;
        }
        // The stream skips its chunks while a command has the channel: such a frame did not arrive whole.
        const bool clear = !channel_.busy.load();
        if (channel_.StreamLightData(frame, length) == kResultAnswered) {
            sent_.fetch_add(1);
            Delivered(sequence, clear && !channel_.busy.load());
            continue;
        }
        failed_.fetch_add(1);
        Delivered(sequence, false);
        if (WaitForSingleObject(record->stopEvent, backoffMs_) != WAIT_TIMEOUT) return 0;
    }
}
