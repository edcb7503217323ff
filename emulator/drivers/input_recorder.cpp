#include "emulator/drivers/input_recorder.h"

namespace emulator {

std::int32_t InputRecorder::Record(RecordedCall call) {
    std::lock_guard lock(m_mutex);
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
