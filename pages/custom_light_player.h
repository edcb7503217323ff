// The custom light players of the host keyboard, mouse, mouse pad, hub and headset: a custom light is a
// list of steps (a light file's "LEDEffectList"), each shown for its time and painted by one of the
// device's step effects, paced by the device's speed table.
//
// The light loaders hand each device's light file over on the UI thread (SetDocument, under the device's
// lock); the player, on the device's light thread, takes the lock only to see whether the document is new,
// and parses a new one's steps once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <json/value.h>

#include "device_io/profile_types.h"
#include "pages/keyboard_effects.h"
#include "pages/light_engine.h"

// The direction fold of the step effects: direction 0 counts p + 1 up to L (then 0), any other L - p (L - 1
// in place of L).
std::uint8_t FoldDirection(std::uint8_t direction, std::uint8_t p, unsigned limit);

class CCustomLightPlayers {
public:
    // padRecord: the mouse pad's light record, whose speed paces the pad's flash step.
    CCustomLightPlayers(CLightEngine& engine, CKeyboardEffects& keyboard, const DeviceLightState* padRecord,
                        LightClock& clock);

    // UI thread: the light file now chosen for a device (null: none). False when it is the document the
    // device holds already, which then keeps playing where it is.
    bool SetDocument(LightThreadKind kind, const Json::Value& document);
    // The device's light thread: one tick of its custom light. stop: the thread's stop event, which ends
    // a step's wait early.
    void Play(LightThreadKind kind, HANDLE stop);

    // What the device's player plays (its thread's; tests).
    int StepIndex(LightThreadKind kind) const { return players_[Slot(kind)].index; }
    int StepCount(LightThreadKind kind) const { return players_[Slot(kind)].count; }
    std::uint8_t Phase(LightThreadKind kind) const { return players_[Slot(kind)].phase; }

    // How long the keyboard's wave step holds its thread.
    static constexpr DWORD kWaveHoldMs = 50;

private:
    static constexpr int kDevices = 5;
    static int Slot(LightThreadKind kind) { return static_cast<int>(kind) % kDevices; }

    struct Document {
        mutable std::mutex lock;
        Json::Value document;
        unsigned generation = 0;
        // The generation, readable without the lock: a tick that finds its own takes no lock at all.
        std::atomic<unsigned> published{0};
    };
    // The values of one step, as the effects read them.
    struct StepValues {
        DeviceLightState s;  // mode, brightness (at most 4), speed (at most 2), direction, colours
        std::uint32_t time = 1;
        std::int32_t cycle = 0, cycleTimes = 0;
        std::uint8_t alpha = 0;  // the brightness's alpha, looked up once per step, not per tick
    };
    static const StepValues& DarkStep();
    struct Player {
        unsigned generation = 0;
        std::vector<StepValues> steps;
        int index = 0, count = 0;
        bool started = false;
        std::uint32_t stepStart = 0;
        std::uint32_t tickTime = 0;  // the clock at this tick's start: one read serves the whole tick
        unsigned pacing = 0;
        std::uint8_t phase = 0, colourIndex = 0;
        int periods = 0;
        // Step-effect state of their own.
        std::uint8_t flashOn = 0, flashIndex = 0;
        std::uint32_t flashTime = 0;
        std::uint8_t ownColour = 0, lastFold = 0;
        std::array<std::uint8_t, kKeyboardLeds> sweepLevels{}, sweepHues{};
    };

    void TakeDocument(int slot, Player& p, std::uint32_t now);
    void PaceAndPaint(LightThreadKind kind, Player& p, const StepValues& v, HANDLE stop);
    void Advance(LightThreadKind kind, Player& p, const StepValues& v, std::uint32_t now);
    template <typename Fill>
    void Flash(Player& p, const StepValues& v, std::uint32_t halfPeriodMs, Fill fill);

    void Keyboard(int mode, Player& p, const StepValues& v, HANDLE stop);
    void Mouse(int mode, Player& p, const StepValues& v);
    void MousePad(int mode, Player& p, const StepValues& v);
    void Hub(int mode, Player& p, const StepValues& v);
    void Headset(int mode, Player& p, const StepValues& v);

    CLightEngine& engine_;
    CKeyboardEffects& keyboard_;
    const DeviceLightState* padRecord_;
    LightClock& clock_;
    std::array<Document, kDevices> documents_;
    std::array<Player, kDevices> players_;
};
