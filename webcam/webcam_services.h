// What the rest of the program uses of the webcam: its property record, the capture state the preview,
// photo and recording share, and the folder of its photos.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device_io/profile_types.h"
#include "platform/win/types.h"

// The webcam's property record, WebCamProperties, is the profile's (device_io/profile_types.h).

// The capture state. The frame callbacks run on the camera's threads and meet the window only here.
struct WebCamCaptureState {
    std::atomic<std::uint8_t> photoRequested{0};
    std::atomic<std::uint8_t> recording{0};
    std::atomic<std::uint8_t> recordingEnded{0};
    std::atomic<DWORD> recordingStartTick{0};
    // Set before a camera opens, read by the frame callback while it runs.
    std::string pictureFolder;
    // The preview window over the main window: open or not, and where (relative to the main window).
    bool previewOpen = false;
    int previewX = 0, previewY = 0, previewWidth = 0, previewHeight = 0;
};
WebCamCaptureState& WebCamCapture();

// "WebCam Picture" under the user's documents folder, created when missing; ends with a separator.
std::string GetWebCamPictureFolder();

// The camera's frame callback during a preview: a requested photo is written as it came.
int SaveSnapshotCallback(unsigned char* data, long length);

// The recording's frame callback: once a recording stopped, its start tick goes back to 0.
int RecordingFrameCallback(unsigned char* data, long length);

// The program's one recording graph.
class VideoCapture;
VideoCapture& WebCamVideoCapture();

// The recording clock's text of elapsed milliseconds: hours (of a day), minutes and seconds.
struct RecordClock {
    int hours, minutes, seconds;
};
RecordClock RecordClockTime(DWORD elapsedMs);
