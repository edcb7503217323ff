// The custom lights the light benchmarks play: per host device, a step mode that paints on every tick and
// the built-in effect of the same kind.
#pragma once

#include <json/value.h>

#include "pages/light_engine.h"

namespace benchlight {

// A three-step light of `mode` whose steps last far beyond a run.
inline Json::Value Light(int mode) {
    Json::Value l;
    l["Guid"] = "2024_01_01_00_00_00_000";
    l["LightName"] = "bench";
    for (int i = 0; i < 3; ++i) {
        Json::Value s;
        s["LEDREGMode"] = mode, s["LEDSpeed"] = 2, s["LEDBrightness"] = 3, s["LEDDirection"] = false;
        s["LEDMultiColor"] = true, s["red"] = 10 * i, s["green"] = 20, s["blue"] = 30;
        s["Time"] = 100000, s["Cyle"] = 0, s["CyleTime"] = 1, s["ActualCyle"] = 0;
        l["LEDEffectList"].append(s);
    }
    return l;
}

struct DeviceCase {
    LightThreadKind kind;
    int customMode;   // a step mode that paints on every tick (the hub's pace is 7 ticks at its fastest)
    int builtInMode;  // the built-in effect of the same kind
    unsigned builtInCount;  // the record's first custom light mode
};
inline constexpr DeviceCase kCases[] = {
    {LightThreadKind::Keyboard, 3, 4, kKeyboardBuiltInLights},  // sweep
    {LightThreadKind::Mouse, 2, 1, kMouseBuiltInLights},        // flash
    {LightThreadKind::MousePad, 4, 4, kMousePadBuiltInLights},  // spectrum
    {LightThreadKind::Hub, 0, 0, kHubBuiltInLights},            // breathing
    {LightThreadKind::Headset, 2, 2, kHeadsetBuiltInLights},    // flash
};

}  // namespace benchlight
