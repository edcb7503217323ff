// The effect steps the light engine's threads call for the host devices: the built-in effects of the
// keyboard, mouse, mouse pad, hub and headset, their custom light players and the area passes of the
// keyboard, mouse and hub, and the light synchronisation's effects.
//
// Key events come from the UI thread; they wait in a small queue that the keyboard's thread drains at the
// start of its work on each tick, so the ripple, glow and area key state have one writer and a press and a
// release between two ticks both take effect, in order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include <json/value.h>

#include "pages/area_effects.h"
#include "pages/custom_light_player.h"
#include "pages/host_device_effects.h"
#include "pages/keyboard_effects.h"
#include "pages/light_engine.h"
#include "pages/sync_light_effects.h"

class CHostLightEffects final : public LightEffectSteps {
public:
    // keyboardRecord: the keyboard's light record the UI thread writes (read with LoadLightRecord).
    CHostLightEffects(CLightEngine& engine, const DeviceLightState& keyboardRecord, LightClock& clock);
    // records: every device's light record (the mouse's and headset's colour steps move with their
    // breathing effects).
    CHostLightEffects(CLightEngine& engine, const LightRecords& records, LightClock& clock);

    void Step(LightThreadKind kind, unsigned mode) override;
    void PlayCustomLight(LightThreadKind kind, unsigned mode) override;
    void ApplyAreaEffects(LightThreadKind kind) override;
    bool HasAreaEffects(LightThreadKind kind) const override;
    // The mouse pad's, hub's and headset's built-in lights take every LED's alpha from the brightness.
    bool StepsDark(LightThreadKind kind, const DeviceLightState& record) const override;
    bool DeviceListSynced() override { return sync_.AnyTargetSynced(); }
    std::optional<std::uint64_t> FilledFramesKey(LightThreadKind kind) const override {
        if (kind != LightThreadKind::Sync) return std::nullopt;
        return sync_.FramesKey();
    }

    // UI thread: a key event of a keyboard LED (press 1, release 2) for the keyboard's thread. When the
    // queue is full the oldest event goes, so the latest state of the keys wins.
    void QueueKeyEvent(int led, int action);
    // UI thread: the keyboard's light was loaded; on the keyboard's thread, before its next step, the
    // reactive buffers start clean when the mode changed, then the automatic ripple is seeded (mode 9) or
    // the LEDs get their rainbow hues.
    void QueueKeyboardLightLoaded(bool modeChanged, std::uint8_t mode);
    // UI thread: the loader's new area records of a device (see CAreaEffects::ReplaceRecords); the
    // threads look at their work again.
    void ReplaceAreaRecords(AreaDevice device, std::span<const AreaLightRecord> records);

    // UI thread: the light file a device's loader chose (null: none). A different document restarts the
    // device's custom light at its first step; the same one keeps playing. True when it was different.
    bool SetCustomLight(LightThreadKind kind, const Json::Value& document);
    // UI thread: the mouse page was shown; the marquee starts over from slot 0.
    void SeedMouseMarquee() { mouse_.SeedMouseMarquee(); }

    // The queued keyboard work, on the keyboard's thread (the steps and the area pass call it first).
    void DrainKeyboardQueue();

    CKeyboardEffects& Keyboard() { return keyboard_; }
    CAreaEffects& Areas() { return areas_; }
    CMouseEffects& Mouse() { return mouse_; }
    CFamilyEffects<kMousePadLeds>& MousePad() { return pad_; }
    CFamilyEffects<kHubLeds>& Hub() { return hub_; }
    CFamilyEffects<kHeadsetLeds>& Headset() { return headset_; }
    CCustomLightPlayers& CustomLights() { return players_; }
    CSyncLightEffects& Sync() { return sync_; }
    // The hue counter of the multicolour ripples, which the mouse's marquee advances too.
    std::atomic<std::uint8_t>& EffectHueCounter() { return hueCounter_; }

    static constexpr std::size_t kQueueCapacity = 256;

private:
    struct Queued {
        enum Kind : std::uint8_t { Key, Loaded } kind = Key;
        std::uint8_t led = 0, action = 0;  // Key
        std::uint8_t modeChanged = 0, mode = 0;  // Loaded
    };
    void Push(const Queued& q);

    static LightRecords WithOwnRecords(const DeviceLightState& keyboard, std::array<DeviceLightState, 4>& own);

    std::array<DeviceLightState, 4> ownRecords_{};  // for a set built with the keyboard's record alone
    LightRecords records_;
    CLightEngine& engine_;
    const DeviceLightState& keyboardRecord_;
    std::atomic<std::uint8_t> hueCounter_{0};
    CKeyboardEffects keyboard_;
    CAreaEffects areas_;
    CMouseEffects mouse_;
    CFamilyEffects<kMousePadLeds> pad_;
    CFamilyEffects<kHubLeds> hub_;
    CFamilyEffects<kHeadsetLeds> headset_;
    CCustomLightPlayers players_;
    CSyncLightEffects sync_;

    std::mutex queueLock_;
    std::array<Queued, kQueueCapacity> queue_{};
    std::size_t head_ = 0, size_ = 0;
    std::atomic<bool> queued_{false};
};
