// The device host's input recorder: every call of the injection libraries, in order.
#pragma once

#include <cstdint>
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
    // The entry point's result as the library returns it.
    std::int32_t Record(RecordedCall call);
    std::vector<RecordedCall> Calls() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedCall> m_calls;
};

}  // namespace emulator
