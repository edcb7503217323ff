// The host light effects on a light engine whose clock is virtual: each wait passes at once and moves the
// time on; a run ends (as a stop) when a wait would pass `limit`.
#pragma once

#include <array>
#include <vector>

#include "pages/host_light_effects.h"
#include "pages/light_engine.h"
#include "platform/win/sync.h"

namespace fxtest {

class VirtualClock final : public LightClock {
public:
    DWORD Wait(HANDLE, HANDLE, DWORD ms) override {
        if (now + ms > limit) {
            now = limit;
            return WAIT_OBJECT_0;
        }
        now += ms;
        return WAIT_TIMEOUT;
    }
    ULONGLONG NowMs() override { return now; }
    ULONGLONG now = 0;
    ULONGLONG limit = ~0ull;
};

struct Rig {
    Rig()
        : engine(LightChannels{&keyboard, &mouse, &secondMouse, &pad, &hub, &headset},
                 LightRecords{&settings.keyboardLight.light, &settings.mouseLight.light, &settings.mousePadLight.light,
                              &settings.hubLight.light, &settings.headsetLight, &settings.syncLight}),
          effects(engine,
                  LightRecords{&settings.keyboardLight.light, &settings.mouseLight.light, &settings.mousePadLight.light,
                               &settings.hubLight.light, &settings.headsetLight, &settings.syncLight},
                  clock) {
        engine.SetClock(&clock);
        engine.SetEffects(&effects);
    }
    // The keyboard's light record: brightness 3 (alpha 175) and colour 200, 100, 50 unless given.
    void Keyboard(std::uint8_t mode, std::uint8_t direction = 1, std::uint8_t multi = 0, std::uint8_t speed = 0) {
        DeviceLightState r;
        r.mode = mode, r.brightness = 3, r.speed = speed, r.direction = direction, r.multiColor = multi;
        r.red = 200, r.green = 100, r.blue = 50;
        StoreLightRecord(settings.keyboardLight.light, r);
    }
    // One keyboard tick with a due step: the step of the record's mode, then the area pass.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            effects.Step(LightThreadKind::Keyboard, LoadLightRecord(settings.keyboardLight.light).mode);
            effects.ApplyAreaEffects(LightThreadKind::Keyboard);
        }
    }
    LedRgba Led(int i) const { return engine.KeyboardLeds.Get(static_cast<std::size_t>(i)); }

    CDeviceCommandChannel keyboard, mouse, secondMouse, pad, hub, headset;
    HostDeviceSettings settings;
    VirtualClock clock;
    CLightEngine engine;
    CHostLightEffects effects;
};

// An area record of a type: brightness 4 (alpha 255), colour 10, 20, 30, present.
inline AreaLightRecord Area(std::uint8_t type, std::uint8_t speed = 0, std::uint8_t multi = 0, std::uint8_t direction = 1) {
    AreaLightRecord r;
    r.mode = type, r.brightness = 4, r.speed = speed, r.direction = direction, r.multiColor = multi;
    r.red = 10, r.green = 20, r.blue = 30;
    r.enabled = 1;
    return r;
}

}  // namespace fxtest
