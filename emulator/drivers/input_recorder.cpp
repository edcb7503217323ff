/*
 * Keeps the most recent injection calls in order, each stamped with milliseconds since the
 * recorder was made unless SetClock installs another clock.
 */
#include "emulator/drivers/input_recorder.h"

#include <chrono>

namespace emulator {

InputRecorder::InputRecorder() {
    const auto start = std::chrono::steady_clock::now();
    m_clock = [start] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
}

void InputRecorder::SetClock(Clock clock) {
    std::lock_guard lock(m_mutex);
    // An empty clock is ignored, so Record can call m_clock without a test.
    if (clock) m_clock = std::move(clock);
}

std::int32_t InputRecorder::Record(RecordedCall call) {
    std::lock_guard lock(m_mutex);
    call.atMs = m_clock();
    // When full, the oldest call makes room.
    if (m_calls.size() >= kMaxCalls) m_calls.pop_front();
    m_calls.push_back(std::move(call));
    return 1;
}

std::vector<RecordedCall> InputRecorder::Calls() const {
    std::lock_guard lock(m_mutex);
    return {m_calls.begin(), m_calls.end()};
}

void InputRecorder::Clear() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

}  // namespace emulator
