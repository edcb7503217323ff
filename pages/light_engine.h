// The software light engine of the main window's own devices: six threads (keyboard, mouse, mouse pad,
// hub, headset and the light synchronisation) pace their device's effect by its speed table and let the
// effect step write one colour per LED into the frame arrays, which the UI thread shows and streams.
//
// Sharing: every LED of a frame array is one relaxed atomic word, so a reader sees for each LED a colour
// some step wrote (a frame may mix two steps, never a torn LED). The light records are read byte by byte
// through relaxed atomic loads; the UI thread writes them with StoreLightRecord and announces the change
// with NotifyChanged: a thread whose frame cannot change sleeps until a change is announced or its
// channel opens.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "device_io/command_channel.h"
#include "device_io/profile_types.h"
#include "pages/host_device_settings.h"
#include "platform/win/sync.h"

struct LedRgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const LedRgba&) const = default;
};

template <std::size_t N>
class LedFrame {
public:
    static constexpr std::size_t kSize = N;

    LedRgba Get(std::size_t i) const {
        const std::uint32_t v = leds_[i].load(std::memory_order_relaxed);
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    }
    void Set(std::size_t i, LedRgba c) {
        leds_[i].store(std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24,
                       std::memory_order_relaxed);
    }
    void Fill(LedRgba c) {
        for (std::size_t i = 0; i < N; ++i) Set(i, c);
    }
    std::array<LedRgba, N> Snapshot() const {
        std::array<LedRgba, N> out;
        for (std::size_t i = 0; i < N; ++i) out[i] = Get(i);
        return out;
    }

private:
    std::array<std::atomic<std::uint32_t>, N> leds_{};
};

enum class LightThreadKind { Keyboard, Mouse, MousePad, Hub, Headset, Sync };
inline constexpr int kLightThreadCount = 6;

// Built-in light counts: a mode at or above the count plays custom light (mode minus count).
inline constexpr unsigned kKeyboardBuiltInLights = 16, kMouseBuiltInLights = 9, kMousePadBuiltInLights = 10,
                          kHubBuiltInLights = 6, kHeadsetBuiltInLights = 5;

// What a thread does with the mode of its record on a tick.
struct LightModePlan {
    enum class Kind { Paced, EveryTick, Custom, Nothing } kind = Kind::Nothing;
    int row = 0;  // speed-table row of a paced mode
    // The step writes fixed colours from the record (static, off): once written, a later step with the
    // same record writes the same frame.
    bool fixedColours = false;
};
LightModePlan PlanLightMode(LightThreadKind kind, unsigned mode);
// Ticks between two steps of a paced mode (0: every tick). Speeds beyond 2 count as 2.
unsigned LightPace(LightThreadKind kind, int row, unsigned speed);

struct LightThreadParams {
    DWORD startDelay;
    DWORD closedWait;
    DWORD tickSleep;
    bool areaPass;
};
const LightThreadParams& LightThreadParamsOf(LightThreadKind kind);

// The light data a thread reads, as relaxed atomic loads of the record bytes.
DeviceLightState LoadLightRecord(const DeviceLightState& record);
SyncLightSettings LoadSyncRecord(const SyncLightSettings& record);
// The UI thread's write of a record the light threads read.
void StoreLightRecord(DeviceLightState& record, const DeviceLightState& value);
void StoreSyncRecord(SyncLightSettings& record, const SyncLightSettings& value);

// The effect steps, custom light players and area passes the threads call. Each is called on its device's
// thread (the sync effects on the sync thread).
class LightEffectSteps {
public:
    virtual ~LightEffectSteps() = default;
    // One step of `mode` (paced modes; the headset's mode 4 on every tick).
    virtual void Step(LightThreadKind kind, unsigned mode) = 0;
    // One tick of the custom light that `mode` selects (a mode at or above a device's built-in count is
    // custom light mode minus that count; the keyboard plays from mode 14, the mouse pad from mode 6).
    virtual void PlayCustomLight(LightThreadKind kind, unsigned mode) = 0;
    // The per-key area effects over the frame (keyboard, mouse and hub, every tick).
    virtual void ApplyAreaEffects(LightThreadKind) {}
    // False when the device has no area effect: its thread may then sleep until its next due step.
    virtual bool HasAreaEffects(LightThreadKind) const { return true; }
    // False when Step and PlayCustomLight write nothing for the device: with no area effect either, its
    // thread only counts its ticks.
    virtual bool Animates(LightThreadKind) const { return true; }
    // True when every step of the device's built-in light (record: what the step would take) leaves its
    // frame dark, whatever the effect: one computed frame holds until the record changes.
    virtual bool StepsDark(LightThreadKind, const DeviceLightState&) const { return false; }
    // A device control of the device list whose channel is open and light-synced.
    virtual bool DeviceListSynced() { return false; }
    // After a step that fills each frame it writes with one colour: a key of what it left there (the same
    // key, the same frames), so the thread need not read the frames back. Nothing: the frames are compared.
    virtual std::optional<std::uint64_t> FilledFramesKey(LightThreadKind) const { return std::nullopt; }
};

// The waits of the threads; tests put a virtual clock here.
class LightClock {
public:
    virtual ~LightClock() = default;
    // Waits up to ms for `stop` (or `wake`, when given); WAIT_OBJECT_0 stop, WAIT_OBJECT_0 + 1 wake,
    // WAIT_TIMEOUT, or a failure.
    virtual DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) = 0;
    virtual ULONGLONG NowMs() = 0;
};
LightClock& SystemLightClock();

struct LightChannels {
    CDeviceCommandChannel* keyboard = nullptr;
    CDeviceCommandChannel* mouse = nullptr;
    CDeviceCommandChannel* secondMouse = nullptr;
    CDeviceCommandChannel* mousePad = nullptr;
    CDeviceCommandChannel* hub = nullptr;
    CDeviceCommandChannel* headset = nullptr;
};

struct LightRecords {
    DeviceLightState* keyboard = nullptr;
    DeviceLightState* mouse = nullptr;
    DeviceLightState* mousePad = nullptr;
    DeviceLightState* hub = nullptr;
    DeviceLightState* headset = nullptr;
    SyncLightSettings* sync = nullptr;
};

class CLightEngine {
public:
    CLightEngine(LightChannels channels, LightRecords records);
    ~CLightEngine();
    CLightEngine(const CLightEngine&) = delete;
    CLightEngine& operator=(const CLightEngine&) = delete;

    void SetEffects(LightEffectSteps* effects) { effects_ = effects; }
    // The channels whose light-sync flags choose the frames the sync effects write.
    const LightChannels& Channels() const { return channels_; }
    void SetClock(LightClock* clock) { clock_ = clock ? clock : &SystemLightClock(); }

    // The thread procedure of one light thread; returns 0 once `stop` is set.
    DWORD Run(LightThreadKind kind, HANDLE stop);
    // A record, mode or light-sync flag changed: threads sleeping towards their next step, or waiting while
    // the light synchronisation drives their device, look again.
    void NotifyChanged();
    // Work for one thread that changes no record (a key event its area pass takes): it runs its next tick.
    void WakeThread(LightThreadKind kind);

    // The frame output of a device may sleep while the device's frame does not move. It takes the frame's
    // generation before it reads the frame and, having found nothing to do, calls SleepOutput with it; the
    // device's next effect pass then calls the wake function once, on the light thread. False: the frame
    // moved meanwhile, so the output must not sleep.
    void SetOutputWake(std::function<void(LightThreadKind)> wake) { outputWake_ = std::move(wake); }
    unsigned FrameGeneration(LightThreadKind kind) const { return frameGen_[Index(kind)].load(); }
    bool SleepOutput(LightThreadKind kind, unsigned generation);
    // The output runs again on its own (a timer): it needs no wake.
    void OutputAwake(LightThreadKind kind) { outputAsleep_[Index(kind)].store(false); }
    // A pass wrote the device's frame (the sync thread's: every device's); the light threads call it, and
    // so does whoever else writes a frame.
    void FrameMoved(LightThreadKind kind);

    // The stop event a running thread was given (null before it runs): a step that waits ends its wait
    // on it.
    HANDLE StopEventOf(LightThreadKind kind) const { return stops_[Index(kind)].load(); }

    // The pacing count of a thread (tests).
    unsigned Count(LightThreadKind kind) const { return counts_[Index(kind)].load(std::memory_order_relaxed); }

    LedFrame<126> KeyboardLeds;
    LedFrame<26> MouseLeds;
    LedFrame<15> MousePadLeds;
    LedFrame<12> HubLeds;
    LedFrame<1> HeadsetLeds;

private:
    enum class Gate { Closed, Handed, Run };
    static int Index(LightThreadKind kind) { return static_cast<int>(kind); }
    Gate GateOf(LightThreadKind kind) const;
    bool SyncRunning() const;
    DeviceLightState RecordOf(LightThreadKind kind) const;
    // One tick's work after its sleep: the step, custom light or nothing, then the area pass.
    void TickWork(LightThreadKind kind, unsigned& count);
    // Ticks that may pass with no work before the next due step (0: the next tick has work).
    unsigned IdleTicks(LightThreadKind kind, unsigned count, const DeviceLightState& record) const;
    // The count after `ticks` ticks without work under `record`, as counting tick by tick gives it, for
    // any number of ticks.
    unsigned CountIdleTicks(LightThreadKind kind, unsigned count, unsigned ticks, const DeviceLightState& record) const;
    // Whether a due step of a fixed-colour mode would write what the frame already holds.
    bool FrameHolds(LightThreadKind kind, const DeviceLightState& record, const LightModePlan& plan) const;
    bool StepsDark(LightThreadKind kind, const DeviceLightState& record, const LightModePlan& plan) const;

    void ForEachChannelWake(const std::function<void(CDeviceCommandChannel&, HANDLE)>& fn);

    LightChannels channels_;
    LightRecords records_;
    LightEffectSteps* effects_ = nullptr;
    LightClock* clock_;
    std::array<std::atomic<unsigned>, kLightThreadCount> counts_{};
    std::array<std::atomic<HANDLE>, kLightThreadCount> stops_{};
    std::array<HANDLE, kLightThreadCount> wake_{};
    // What the last fixed-colour step of each thread wrote from (touched by that thread only), and the
    // announcements seen then: an announced change may have replaced what the frame shows.
    struct Fixed {
        bool valid = false;
        DeviceLightState record;
        unsigned changes = 0;
    };
    std::array<Fixed, kLightThreadCount> fixed_{};
    std::atomic<unsigned> changes_{0};
    // Indexed by the device threads' kinds (the sync thread's effect moves them all).
    std::array<std::atomic<unsigned>, kLightThreadCount> frameGen_{};
    std::array<std::atomic<bool>, kLightThreadCount> outputAsleep_{};
    // A digest of what each thread's last pass left in its frames (or the key its effects give, with the
    // announcements seen), kept by that thread: a pass that wrote the colours already there has moved
    // nothing.
    std::uint64_t FrameDigest(LightThreadKind kind) const;
    std::array<std::uint64_t, kLightThreadCount> lastDigest_{};
    std::function<void(LightThreadKind)> outputWake_;
};
