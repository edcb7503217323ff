// What the webcam page sends to its camera, as a list built on the UI thread and run on the webcam's
// worker: the property and control writes, the power line and the light record, in the order given.
#pragma once

#include <vector>

#include "device_io/profile_types.h"

struct CameraCall {
    enum Kind { Property, Control, PowerLine, Light } kind = Property;
    long id = 0;
    long value = 0;
    long flags = 0;  // 1 automatic, 2 manual
    bool operator==(const CameraCall&) const = default;
};
using CameraCalls = std::vector<CameraCall>;

// The whole record: image properties, power line, zoom, white balance, focus, then the light level.
CameraCalls PropertyCalls(const WebCamProperties& p);
// The calls of colour preset n; nothing for a number outside 0..4.
CameraCalls PresetCalls(int n);
// The record with preset n's values (any other number takes preset 0's; CoolWarmTone is left alone).
WebCamProperties WithPresetValues(WebCamProperties p, int n);

// Runs the calls on camera index of the camera layer (holding its lock); a failed call does not stop
// the rest. The light record goes as the light level with the game-mode slot given. False when a light
// record did not reach the camera (or the camera could not be selected).
bool RunCameraCalls(int cameraIndex, const CameraCalls& calls, int gameModeSlot);

// The ranges camera index reports for the page's sliders (the light slider is the page's own); a slider
// the camera reports nothing for is left out.
struct WebCamSliderRange;
std::vector<WebCamSliderRange> ReadCameraRanges(int cameraIndex);

// The camera's values, read on camera index: image properties, white balance, focus, zoom and power line;
// what the camera lacks or does not answer keeps the value of stored. The automatic flags are set unless
// the camera reports manual. The fields no camera holds (Gamma, ColorEnable, Gain, MicorScroll,
// DeviceLight, CoolWarmTone) are 0.
WebCamProperties ReadCameraProperties(int cameraIndex, const WebCamProperties& stored);
