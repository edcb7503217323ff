// The device host's input recorder: every call of the injection libraries, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

struct RecordedCall {
    std::string entry;
    std::vector<std::int32_t> args;
    std::string text;
    bool operator==(const RecordedCall&) const = default;
};

class InputRecorder {
public:
    // The latest calls stay, so that a host left running does not grow without end.
    static constexpr std::size_t kMaxCalls = 4096;

    // The entry point's result as the library returns it.
    std::int32_t Record(RecordedCall call);
    std::vector<RecordedCall> Calls() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::deque<RecordedCall> m_calls;
};

}  // namespace emulator
