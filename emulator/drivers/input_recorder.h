// The device host's input recorder: every call of the injection libraries, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

struct RecordedCall {
    std::string entry;
    std::vector<std::int32_t> args;
    std::string text;
    // When the host took the call, in milliseconds of the recorder's clock; not part of what was called.
    std::uint32_t atMs = 0;
    bool operator==(const RecordedCall& o) const { return entry == o.entry && args == o.args && text == o.text; }
};

class InputRecorder {
public:
    // The latest calls stay, so that a host left running does not grow without end.
    static constexpr std::size_t kMaxCalls = 4096;

    InputRecorder();

    // Milliseconds for the calls' times: a steady clock by default; tests give their own.
    using Clock = std::function<std::uint32_t()>;
    void SetClock(Clock clock);

    // The entry point's result as the library returns it.
    std::int32_t Record(RecordedCall call);
    std::vector<RecordedCall> Calls() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    Clock m_clock;
    std::deque<RecordedCall> m_calls;
};

}  // namespace emulator
