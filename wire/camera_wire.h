// Messages of the camera service on the device host's socket, framed as wire/wire.h frames every message.
#pragma once

#include <cstdint>

namespace wire {

inline constexpr std::uint16_t kServiceCamera = 4;
inline constexpr int kCameraAudioRate = 48000;

enum CameraType : std::uint16_t {
    kCameraEnumerate = 1,       // none -> kCameraEnumerateReply
    kCameraEnumerateReply = 2,  // u16 count, count strings: the capture-interface paths
    kCameraWatch = 3,           // none: answered by one kCameraChanged, then one after every plug and unplug
    kCameraChanged = 4,         // host to client (watcher): cameras came or went
    kCameraCall = 5,            // string path, u8 op, u32 id, u32 value, u32 flags, blob data -> kCameraCallReply
    kCameraCallReply = 6,       // u32 result (0 done), u32 value, u32 flags, blob data
    // string path, u16 width, u16 height, u8 with sound -> kCameraStreamReply, then frames on this
    // connection until the client closes it or one kCameraStreamEnded (the camera left or failed).
    kCameraStream = 7,
    kCameraStreamReply = 8,     // u32 result (0 streaming)
    kCameraVideoFrame = 9,      // u64 time in ns, blob: one JPEG picture
    kCameraAudioFrame = 10,     // u64 time in ns, blob: S16LE samples, kCameraAudioRate Hz, mono
    kCameraStreamEnded = 11,
};

// What a call asks of one camera.
enum CameraOp : std::uint8_t {
    kCamPropertyGet = 1,
    kCamPropertySet = 2,
    kCamControlGet = 3,
    kCamControlSet = 4,
    kCamPowerLineGet = 5,
    kCamPowerLineSet = 6,
    kCamXuRead = 7,   // value: the number of bytes; data back
    kCamXuWrite = 8,  // data: the record
    kCamFirmware = 9, // value: the buffer's capacity; data back (the text, no terminator)
    kCamPropertyRange = 10,  // value, flags back: the minimum and the maximum
    kCamControlRange = 11,
};

}  // namespace wire
