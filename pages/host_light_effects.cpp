/*
 * Gives each light thread's work to the effect object of its device and carries the UI thread's
 * keyboard events over to the keyboard's thread. A built-in step runs on a copy of the device's
 * record, with the mode the caller supplies. Push fills a ring under queueLock_, and the
 * keyboard's step, custom light and area pass each call DrainKeyboardQueue before their own work.
 * A new document, new area records or a loaded light end in NotifyChanged, while a key event wakes
 * the keyboard's thread alone.
 */
#include "pages/host_light_effects.h"

#include "devices/light_tables.h"

namespace {
// A set built without the sync record steps a synchronisation that stays at zero.
const SyncLightSettings& NoSyncRecord() {
    static const SyncLightSettings zero{};
    return zero;
}
}  // namespace

LightRecords CHostLightEffects::WithOwnRecords(const DeviceLightState& keyboard, std::array<DeviceLightState, 4>& own) {
    // The set holds non-const pointers, hence the cast. The null last entry makes the constructor
    // fall back on NoSyncRecord.
    return LightRecords{const_cast<DeviceLightState*>(&keyboard), &own[0], &own[1], &own[2], &own[3], nullptr};
}

CHostLightEffects::CHostLightEffects(CLightEngine& engine, const DeviceLightState& keyboardRecord, LightClock& clock)
    : CHostLightEffects(engine, WithOwnRecords(keyboardRecord, ownRecords_), clock) {}

// The keyboard, mouse, mouse pad, hub and headset pointers are dereferenced here and must not be
// null; sync alone may be. The effect objects keep working on these records later, so the records
// must outlive the set.
CHostLightEffects::CHostLightEffects(CLightEngine& engine, const LightRecords& records, LightClock& clock)
    : records_(records),
      engine_(engine),
      keyboardRecord_(*records.keyboard),
      keyboard_(engine.KeyboardLeds, clock, hueCounter_),
      areas_(engine.KeyboardLeds, engine.MouseLeds, engine.HubLeds, clock),
      mouse_(engine.MouseLeds, *records.mouse, clock, hueCounter_),
      pad_(FamilyMember::MousePad, engine.MousePadLeds, *records.mousePad, clock),
      hub_(FamilyMember::Hub, engine.HubLeds, *records.hub, clock),
      headset_(FamilyMember::Headset, engine.HeadsetLeds, *records.headset, clock),
      players_(engine, keyboard_, records.mousePad, clock),
      sync_(engine, records.sync ? *records.sync : NoSyncRecord(), clock) {}

bool CHostLightEffects::StepsDark(LightThreadKind kind, const DeviceLightState& record) const {
    const bool family = kind == LightThreadKind::MousePad || kind == LightThreadKind::Hub || kind == LightThreadKind::Headset;
    return family && light::BrightnessAlphaAt(record.brightness) == 0;
}

void CHostLightEffects::Step(LightThreadKind kind, unsigned mode) {
    auto record = [&](const DeviceLightState* r) {
        DeviceLightState v = LoadLightRecord(*r);
        // The mode passed in replaces the record's own, in the copy alone, and is cut to eight
        // bits.
        v.mode = static_cast<std::uint8_t>(mode);
        return v;
    };
    switch (kind) {
    case LightThreadKind::Keyboard: {
        DrainKeyboardQueue();
        DeviceLightState r = record(&keyboardRecord_);
        // The hidden built-in lights beyond the effects show the off frame.
        if (r.mode > 13 && r.mode < kKeyboardBuiltInLights) r.mode = 13;
        keyboard_.Step(r);
        break;
    }
    case LightThreadKind::Mouse: mouse_.Step(record(records_.mouse)); break;
    case LightThreadKind::MousePad: pad_.Step(record(records_.mousePad)); break;
    case LightThreadKind::Hub: hub_.Step(record(records_.hub)); break;
    case LightThreadKind::Headset: headset_.Step(record(records_.headset)); break;
    case LightThreadKind::Sync: sync_.Step(mode); break;
    }
}

void CHostLightEffects::PlayCustomLight(LightThreadKind kind, unsigned) {
    // Key events that arrive while a custom light plays still reach the ripple, glow and area
    // state, and the ring does not fill up.
    if (kind == LightThreadKind::Keyboard) DrainKeyboardQueue();
    players_.Play(kind, engine_.StopEventOf(kind));
}

bool CHostLightEffects::SetCustomLight(LightThreadKind kind, const Json::Value& document) {
    // An unchanged document returns early, so the threads are not disturbed for it.
    if (!players_.SetDocument(kind, document)) return false;
    engine_.NotifyChanged();
    return true;
}

void CHostLightEffects::ApplyAreaEffects(LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard:
        DrainKeyboardQueue();
        areas_.ApplyKeyboardAreaEffects();
        break;
    case LightThreadKind::Mouse: areas_.ApplyMouseAreaEffects(); break;
    case LightThreadKind::Hub: areas_.ApplyHubAreaEffects(); break;
    default: break;
    }
}

bool CHostLightEffects::HasAreaEffects(LightThreadKind kind) const {
    switch (kind) {
    case LightThreadKind::Keyboard: return areas_.HasMovingEffects(AreaDevice::Keyboard);
    case LightThreadKind::Mouse: return areas_.HasMovingEffects(AreaDevice::Mouse);
    case LightThreadKind::Hub: return areas_.HasMovingEffects(AreaDevice::Hub);
    default: return false;
    }
}

void CHostLightEffects::Push(const Queued& q) {
    std::lock_guard<std::mutex> hold(queueLock_);
    // A full ring gives up its oldest entry. With head_ 255 and size_ 256, head_ becomes 0 and
    // size_ 255, so the new entry lands in slot (0 + 255) % 256 = 255, the one just freed.
    if (size_ == kQueueCapacity) {
        head_ = (head_ + 1) % kQueueCapacity;
        --size_;
    }
    queue_[(head_ + size_) % kQueueCapacity] = q;
    ++size_;
    // Set and cleared under the same lock, so a drain cannot wipe the flag of an entry it did not
    // take.
    queued_.store(true, std::memory_order_release);
}

void CHostLightEffects::QueueKeyEvent(int led, int action) {
    // The range check also guarantees that led fits the byte it is stored in.
    if (led < 0 || led >= kKeyboardLeds || (action != kKeyPress && action != kKeyRelease)) return;
    Queued q;
    q.kind = Queued::Key;
    q.led = static_cast<std::uint8_t>(led);
    q.action = static_cast<std::uint8_t>(action);
    Push(q);
    engine_.WakeThread(LightThreadKind::Keyboard);  // a keyboard that sleeps on a fixed frame takes it now
}

void CHostLightEffects::QueueKeyboardLightLoaded(bool modeChanged, std::uint8_t mode) {
    Queued q;
    q.kind = Queued::Loaded;
    q.modeChanged = modeChanged ? 1 : 0;
    q.mode = mode;
    // Loads share the ring with key events, so a reset takes effect between the keys queued before
    // it and those after it.
    Push(q);
    engine_.NotifyChanged();
}

void CHostLightEffects::ReplaceAreaRecords(AreaDevice device, std::span<const AreaLightRecord> records) {
    areas_.ReplaceRecords(device, records);
    engine_.NotifyChanged();
}

void CHostLightEffects::DrainKeyboardQueue() {
    // An idle tick costs one atomic read and no lock. An entry pushed just after this read waits
    // for the next drain.
    if (!queued_.load(std::memory_order_acquire)) return;
    std::array<Queued, kQueueCapacity> taken;
    std::size_t n = 0;
    {
        // The entries are copied out under the lock and handled after it, so the UI thread never
        // waits for effect work.
        std::lock_guard<std::mutex> hold(queueLock_);
        for (; n < size_; ++n) taken[n] = queue_[(head_ + n) % kQueueCapacity];
        head_ = 0;
        size_ = 0;
        queued_.store(false, std::memory_order_relaxed);
    }
    // Read once per drain: a key is routed by the record's mode now, not by the mode at the time
    // it was queued.
    const unsigned mode = LoadLightRecord(keyboardRecord_).mode;
    for (std::size_t i = 0; i < n; ++i) {
        const Queued& q = taken[i];
        if (q.kind == Queued::Key) {
            keyboard_.RouteKeyEffect(q.led, q.action, mode);
            areas_.RecordKeyboardAreaKey(q.led, q.action);
        } else {
            // The reset must come before the seed, or it would wipe the planes and hues just
            // written.
            if (q.modeChanged) keyboard_.ResetKeyEffectBuffers();
            if (q.mode == 9) keyboard_.SeedKeyboardAutoRipple();
            else keyboard_.InitKeyboardRainbowHues();
        }
    }
}
