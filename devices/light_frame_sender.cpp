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

void CLightFrameSender::Submit(const BYTE* frame, DWORD length) {
    length = std::min(length, kFrameCapacity);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (resendPauseMs_) {
            const DWORD now = GetTickCount();  // differences of it survive the wrap
            const bool same = lastAny_ && lastLength_ == length && std::memcmp(last_, frame, length) == 0;
            if (same && now - lastAt_ < resendPauseMs_) return;
            if (length) std::memcpy(last_, frame, length);
            lastLength_ = length;
            lastAt_ = now;
            lastAny_ = true;
        }
        if (hasPending_) dropped_.fetch_add(1);
        if (length) std::memcpy(pending_, frame, length);
        pendingLength_ = length;
        hasPending_ = true;
    }
    if (!slot_.HasThread()) {
        if (!slot_.Prepare(this) || !slot_.Start([this](WorkerThreadRecord* r) { return Run(r); })) return;
    }
    SetEvent(wake_);
}

void CLightFrameSender::Stop(DWORD ms) {
    if (!slot_.HasThread()) return;
    slot_.Stop(ms);
    slot_.Close();  // joins a thread that outlived the wait
    std::lock_guard<std::mutex> lock(mutex_);
    hasPending_ = false;
}

DWORD CLightFrameSender::Run(WorkerThreadRecord* record) {
    const HANDLE waits[2] = {record->stopEvent, wake_};
    BYTE frame[kFrameCapacity];
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        DWORD length = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!hasPending_) continue;
            length = pendingLength_;
            std::memcpy(frame, pending_, length);
            hasPending_ = false;
        }
        // A closed channel has nobody to send to; the frame is dropped.
        if (!channel_.IsOpen()) continue;
        if (channel_.StreamLightData(frame, length) == kResultAnswered) {
            sent_.fetch_add(1);
            continue;
        }
        failed_.fetch_add(1);
        if (WaitForSingleObject(record->stopEvent, backoffMs_) != WAIT_TIMEOUT) return 0;
    }
}
