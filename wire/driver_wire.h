// Messages of the filter-driver and input-recorder services on the device host's socket, framed as
// wire/wire.h frames every message.
#pragma once

#include <cstdint>

namespace wire {

inline constexpr std::uint16_t kServiceDrivers = 2;
inline constexpr std::uint16_t kServiceInputRecorder = 3;

// One opened filter device per connection.
enum DriverType : std::uint16_t {
    kDriverOpen = 1,            // string device name -> kDriverOpenReply
    kDriverOpenReply = 2,       // u32 error (0: opened)
    kDriverIoControl = 3,       // u32 code, u32 out capacity, blob in -> kDriverIoControlReply
    kDriverIoControlReply = 4,  // u32 error, blob out
    kDriverSignal = 5,          // host to client: u64 event value from one of this connection's tables
};

enum RecorderType : std::uint16_t {
    kRecorderCall = 1,   // string entry point, u16 count, count u32 arguments, string text -> kRecorderReply
    kRecorderReply = 2,  // u32 result
};

inline constexpr std::uint32_t kMaxIoControlOutput = 4096;

}  // namespace wire
