#include "pages/light_engine.h"

#include <algorithm>
#include <utility>

#include "devices/light_tables.h"
#include "platform/win/time.h"

namespace {

template <typename T>
std::uint8_t LoadByte(const T& b) {
    return std::atomic_ref<T>(const_cast<T&>(b)).load(std::memory_order_relaxed);
}
template <typename T>
void StoreByte(T& b, T v) {
    std::atomic_ref<T>(b).store(v, std::memory_order_relaxed);
}

constexpr LightThreadParams kParams[kLightThreadCount] = {
    {3000, 100, 4, true},    // keyboard
    {3000, 100, 1, true},    // mouse
    {3000, 1000, 1, false},  // mouse pad
    {3000, 100, 1, true},    // hub
    {3000, 100, 1, false},   // headset
    {0, 1000, 3, false},     // light synchronisation
};

// A thread waiting out ticks with no work still looks at its channels this often, for changes nobody
// announced.
constexpr unsigned kMaxIdleTicks = 50;
// No tick has work until a change is announced: a fixed frame that is there, a device with nothing to
// animate.
constexpr unsigned kUntilChanged = ~0u;
// How long a thread whose device the light synchronisation drives waits before it looks again unasked.
constexpr DWORD kHandedWaitMs = 100;

class RealLightClock final : public LightClock {
public:
    DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
        if (!wake) return WaitForSingleObject(stop, ms);
        const HANDLE both[2] = {stop, wake};
        return WaitForMultipleObjects(2, both, FALSE, ms);
    }
    ULONGLONG NowMs() override { return GetTickCount64(); }
};

bool IsOpen(const CDeviceCommandChannel* c) { return c && c->open.load() != 0; }
bool IsSynced(const CDeviceCommandChannel* c) { return c && c->lightSync.load() != 0; }

}  // namespace

LightClock& SystemLightClock() {
    static RealLightClock clock;
    return clock;
}

const LightThreadParams& LightThreadParamsOf(LightThreadKind kind) { return kParams[static_cast<int>(kind)]; }

LightModePlan PlanLightMode(LightThreadKind kind, unsigned mode) {
    using K = LightModePlan::Kind;
    auto paced = [](int row, bool fixed = false) { return LightModePlan{K::Paced, row, fixed}; };
    switch (kind) {
    case LightThreadKind::Keyboard:
        if (mode <= 10) return paced(static_cast<int>(mode), mode == 1);
        if (mode == 11) return paced(0);
        if (mode == 12) return paced(2);
        // 14 and 15 are hidden built-in lights: they show the off frame.
        if (mode == 13 || mode < kKeyboardBuiltInLights) return paced(13, true);
        return {K::Custom};
    case LightThreadKind::Mouse: {
        static constexpr int kRows[9] = {0, 1, 2, 2, 4, 5, 2, 1, 8};
        if (mode < 9) return paced(kRows[mode], mode == 3 || mode == 8);
        return {K::Custom};
    }
    case LightThreadKind::MousePad:
        if (mode <= 4) return paced(static_cast<int>(mode), mode == 1);
        // 6 to 9 are hidden built-in lights: they show the off frame.
        if (mode < kMousePadBuiltInLights) return paced(0, true);
        return {K::Custom};
    case LightThreadKind::Hub:
        if (mode <= 5) return paced(static_cast<int>(mode), mode == 1 || mode == 5);
        return {K::Custom};
    case LightThreadKind::Headset:
        if (mode <= 3) return paced(static_cast<int>(mode), mode == 1);
        if (mode == 4) return {K::EveryTick, 0, true};
        return {K::Custom};
    case LightThreadKind::Sync:
        if (mode <= 4) return paced(static_cast<int>(mode));
        return {K::Nothing};
    }
    return {K::Nothing};
}

unsigned LightPace(LightThreadKind kind, int row, unsigned speed) {
    const unsigned s = std::min(speed, 2u);
    switch (kind) {
    case LightThreadKind::Keyboard: return KeyboardSpeedTable[row][s];
    case LightThreadKind::Mouse: return MouseSpeedTable[row][s];
    case LightThreadKind::MousePad: return MousePadSpeedTable[row][s];
    case LightThreadKind::Hub: return HubSpeedTable[row][s];
    case LightThreadKind::Headset: return HeadsetSpeedTable[row][s];
    case LightThreadKind::Sync: return SyncSpeedTable[row][s];
    }
    return 0;
}

DeviceLightState LoadLightRecord(const DeviceLightState& r) {
    DeviceLightState v;
    v.mode = LoadByte(r.mode);
    v.brightness = LoadByte(r.brightness);
    v.speed = LoadByte(r.speed);
    v.direction = LoadByte(r.direction);
    v.multiColor = LoadByte(r.multiColor);
    v.red = LoadByte(r.red);
    v.green = LoadByte(r.green);
    v.blue = LoadByte(r.blue);
    v.colorIndex = LoadByte(r.colorIndex);
    v.spare9 = LoadByte(r.spare9);
    v.enabled = LoadByte(r.enabled);
    return v;
}

SyncLightSettings LoadSyncRecord(const SyncLightSettings& r) {
    SyncLightSettings v;
    v.mode = LoadByte(r.mode);
    v.brightness = LoadByte(r.brightness);
    v.speed = LoadByte(r.speed);
    v.direction = LoadByte(r.direction);
    v.multiColor = LoadByte(r.multiColor);
    v.red = LoadByte(r.red);
    v.green = LoadByte(r.green);
    v.blue = LoadByte(r.blue);
    return v;
}

void StoreLightRecord(DeviceLightState& r, const DeviceLightState& v) {
    StoreByte(r.mode, v.mode);
    StoreByte(r.brightness, v.brightness);
    StoreByte(r.speed, v.speed);
    StoreByte(r.direction, v.direction);
    StoreByte(r.multiColor, v.multiColor);
    StoreByte(r.red, v.red);
    StoreByte(r.green, v.green);
    StoreByte(r.blue, v.blue);
    StoreByte(r.colorIndex, v.colorIndex);
    StoreByte(r.spare9, v.spare9);
    StoreByte(r.enabled, v.enabled);
}

void StoreSyncRecord(SyncLightSettings& r, const SyncLightSettings& v) {
    StoreByte(r.mode, v.mode);
    StoreByte(r.brightness, v.brightness);
    StoreByte(r.speed, v.speed);
    StoreByte(r.direction, v.direction);
    StoreByte(r.multiColor, v.multiColor);
    StoreByte(r.red, v.red);
    StoreByte(r.green, v.green);
    StoreByte(r.blue, v.blue);
}

CLightEngine::CLightEngine(LightChannels channels, LightRecords records)
    : channels_(channels), records_(records), clock_(&SystemLightClock()) {
    for (auto& w : wake_) w = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // A closed device's thread sleeps until its channel opens; the sync thread looks at every channel.
    ForEachChannelWake([](CDeviceCommandChannel& c, HANDLE wake) { c.open.AddOpenWake(wake); });
}

CLightEngine::~CLightEngine() {
    ForEachChannelWake([](CDeviceCommandChannel& c, HANDLE wake) { c.open.RemoveOpenWake(wake); });
    for (auto w : wake_)
        if (w) CloseHandle(w);
}

void CLightEngine::ForEachChannelWake(const std::function<void(CDeviceCommandChannel&, HANDLE)>& fn) {
    const std::pair<CDeviceCommandChannel*, LightThreadKind> owners[] = {
        {channels_.keyboard, LightThreadKind::Keyboard}, {channels_.mouse, LightThreadKind::Mouse},
        {channels_.secondMouse, LightThreadKind::Mouse},  {channels_.mousePad, LightThreadKind::MousePad},
        {channels_.hub, LightThreadKind::Hub},            {channels_.headset, LightThreadKind::Headset}};
    for (const auto& [channel, kind] : owners) {
        if (!channel) continue;
        fn(*channel, wake_[Index(kind)]);
        fn(*channel, wake_[Index(LightThreadKind::Sync)]);
    }
}

void CLightEngine::WakeThread(LightThreadKind kind) { SetEvent(wake_[Index(kind)]); }

void CLightEngine::NotifyChanged() {
    changes_.fetch_add(1);
    for (auto w : wake_)
        if (w) SetEvent(w);
}

bool CLightEngine::SleepOutput(LightThreadKind kind, unsigned generation) {
    const int i = Index(kind);
    outputAsleep_[i].store(true);
    // A pass that came between the output's read and now finds the output awake and wakes nobody.
    if (frameGen_[i].load() != generation && outputAsleep_[i].exchange(false)) return false;
    return true;
}

void CLightEngine::FrameMoved(LightThreadKind kind) {
    auto moved = [this](int i) {
        frameGen_[i].fetch_add(1);
        if (outputAsleep_[i].exchange(false) && outputWake_) outputWake_(static_cast<LightThreadKind>(i));
    };
    if (kind != LightThreadKind::Sync) return moved(Index(kind));
    for (int i = 0; i < kLightThreadCount; ++i)
        if (i != Index(LightThreadKind::Sync)) moved(i);
}

// A built-in light whose every step is dark holds its frame like a fixed colour.
bool CLightEngine::StepsDark(LightThreadKind kind, const DeviceLightState& record, const LightModePlan& plan) const {
    const bool builtIn = plan.kind == LightModePlan::Kind::Paced || plan.kind == LightModePlan::Kind::EveryTick;
    return builtIn && effects_ && effects_->StepsDark(kind, record);
}

bool CLightEngine::FrameHolds(LightThreadKind kind, const DeviceLightState& record, const LightModePlan& plan) const {
    if (!(plan.fixedColours || StepsDark(kind, record, plan)) || kind == LightThreadKind::Sync) return false;
    if (LightThreadParamsOf(kind).areaPass && effects_ && effects_->HasAreaEffects(kind)) return false;
    const Fixed& f = fixed_[Index(kind)];
    return f.valid && f.record == record && f.changes == changes_.load();
}

bool CLightEngine::SyncRunning() const {
    const CDeviceCommandChannel* all[6] = {channels_.keyboard, channels_.mouse, channels_.secondMouse,
                                           channels_.mousePad, channels_.hub,   channels_.headset};
    bool anyOpen = false, anySynced = false;
    for (auto* c : all) {
        anyOpen = anyOpen || IsOpen(c);
        anySynced = anySynced || IsSynced(c);
    }
    if (anyOpen && anySynced) return true;
    return effects_ && effects_->DeviceListSynced();
}

CLightEngine::Gate CLightEngine::GateOf(LightThreadKind kind) const {
    if (kind == LightThreadKind::Mouse) {
        const bool first = IsOpen(channels_.mouse), second = IsOpen(channels_.secondMouse);
        if (!first && !second) return Gate::Closed;
        if ((first && !IsSynced(channels_.mouse)) || (second && !IsSynced(channels_.secondMouse))) return Gate::Run;
        return Gate::Handed;
    }
    const CDeviceCommandChannel* c = kind == LightThreadKind::Keyboard  ? channels_.keyboard
                                     : kind == LightThreadKind::MousePad ? channels_.mousePad
                                     : kind == LightThreadKind::Hub      ? channels_.hub
                                                                         : channels_.headset;
    if (!IsOpen(c)) return Gate::Closed;
    return IsSynced(c) ? Gate::Handed : Gate::Run;
}

DeviceLightState CLightEngine::RecordOf(LightThreadKind kind) const {
    const DeviceLightState* r = nullptr;
    switch (kind) {
    case LightThreadKind::Keyboard: r = records_.keyboard; break;
    case LightThreadKind::Mouse: r = records_.mouse; break;
    case LightThreadKind::MousePad: r = records_.mousePad; break;
    case LightThreadKind::Hub: r = records_.hub; break;
    case LightThreadKind::Headset: r = records_.headset; break;
    case LightThreadKind::Sync:
        if (records_.sync) {
            const SyncLightSettings s = LoadSyncRecord(*records_.sync);
            DeviceLightState v;
            v.mode = s.mode;
            v.speed = s.speed;
            return v;
        }
        break;
    }
    return r ? LoadLightRecord(*r) : DeviceLightState{};
}

void CLightEngine::TickWork(LightThreadKind kind, unsigned& count) {
    const unsigned changes = changes_.load();  // before the record: a later change is seen next time
    const DeviceLightState rec = RecordOf(kind);
    const LightModePlan plan = PlanLightMode(kind, rec.mode);
    bool moved = false;
    // A fixed-colour step whose frame is already there computes nothing until the record changes.
    auto step = [&] {
        if (!effects_ || FrameHolds(kind, rec, plan)) return;
        effects_->Step(kind, rec.mode);
        fixed_[Index(kind)] = Fixed{plan.fixedColours || StepsDark(kind, rec, plan), rec, changes};
        moved = true;
    };
    switch (plan.kind) {
    case LightModePlan::Kind::Paced:
        if (count >= LightPace(kind, plan.row, rec.speed)) {
            count = 0;
            step();
        }
        break;
    case LightModePlan::Kind::EveryTick: step(); break;
    case LightModePlan::Kind::Custom:
        if (effects_) effects_->PlayCustomLight(kind, rec.mode), moved = true;
        break;
    case LightModePlan::Kind::Nothing: break;
    }
    if (LightThreadParamsOf(kind).areaPass && effects_) {
        effects_->ApplyAreaEffects(kind);
        moved = moved || effects_->HasAreaEffects(kind);
    }
    if (kind == LightThreadKind::Mouse && count == 255) count = 0;
    if (!moved) return;
    // With a key, an announced change (a flag, a record) counts as a move: another writer may have been in
    // the frames since the last pass.
    const std::optional<std::uint64_t> key = effects_ ? effects_->FilledFramesKey(kind) : std::nullopt;
    const std::uint64_t digest = key ? *key ^ std::uint64_t{changes} << 40 : FrameDigest(kind);
    if (digest == lastDigest_[Index(kind)]) return;
    lastDigest_[Index(kind)] = digest;
    FrameMoved(kind);
}

namespace {
template <std::size_t N>
void Digest(std::uint64_t& h, const LedFrame<N>& frame) {
    for (std::size_t i = 0; i < N; ++i) {
        const LedRgba c = frame.Get(i);
        h = (h ^ (std::uint64_t{c.r} | std::uint64_t{c.g} << 8 | std::uint64_t{c.b} << 16 | std::uint64_t{c.a} << 24)) *
            0x100000001B3ull;
    }
}
}  // namespace

std::uint64_t CLightEngine::FrameDigest(LightThreadKind kind) const {
    std::uint64_t h = 0xCBF29CE484222325ull;
    const bool all = kind == LightThreadKind::Sync;
    if (all || kind == LightThreadKind::Keyboard) Digest(h, KeyboardLeds);
    if (all || kind == LightThreadKind::Mouse) Digest(h, MouseLeds);
    if (all || kind == LightThreadKind::MousePad) Digest(h, MousePadLeds);
    if (all || kind == LightThreadKind::Hub) Digest(h, HubLeds);
    if (all || kind == LightThreadKind::Headset) Digest(h, HeadsetLeds);
    return h;
}

unsigned CLightEngine::IdleTicks(LightThreadKind kind, unsigned count, const DeviceLightState& rec) const {
    if (!effects_) return kMaxIdleTicks;  // no effect to run: the ticks only count
    if (LightThreadParamsOf(kind).areaPass && effects_->HasAreaEffects(kind)) return 0;
    if (!effects_->Animates(kind)) return kUntilChanged;  // its due steps would write nothing
    const LightModePlan plan = PlanLightMode(kind, rec.mode);
    if (FrameHolds(kind, rec, plan)) return kUntilChanged;
    if (plan.kind != LightModePlan::Kind::Paced) return 0;
    const unsigned due = LightPace(kind, plan.row, rec.speed);
    // The tick that brings count to `due` has work; the ones before it have none.
    if (due <= count + 1) return 0;
    return std::min(due - count - 1, kMaxIdleTicks);
}

unsigned CLightEngine::CountIdleTicks(LightThreadKind kind, unsigned count, unsigned ticks,
                                      const DeviceLightState& rec) const {
    const LightModePlan plan = PlanLightMode(kind, rec.mode);
    const bool paced = plan.kind == LightModePlan::Kind::Paced;
    const bool mouse = kind == LightThreadKind::Mouse;
    const unsigned due = paced ? LightPace(kind, plan.row, rec.speed) : 0;
    auto tick = [&] {
        ++count;
        if (paced && count >= due) count = 0;  // a fixed-colour step that the frame holds already
        if (mouse && count == 255) count = 0;
    };
    // The count settles into a cycle: a paced one starts again at its due tick, the mouse's at 255. A
    // sleep of any length is counted by the cycle, once the first ticks have brought the count into it.
    const unsigned cycle = paced ? (mouse && due > 255 ? 255 : due) : (mouse ? 255 : 0);
    for (int first = 0; first < 2 && ticks > 0 && (cycle == 0 || count >= cycle); ++first, --ticks) tick();
    if (ticks == 0) return count;
    if (cycle == 0) return paced ? 0 : count + ticks;  // every tick due, or a count that only rises
    if (count >= cycle) return count + ticks;          // a mouse count past its wrap only rises
    return static_cast<unsigned>((static_cast<unsigned long long>(count) + ticks) % cycle);
}

// The Parts of a tick (the 1 ms wait on the stop event, the gate, the count, the tick sleep, the work) are
// done as one wait of the whole period followed by the count and the work, so steps land on the same
// ticks with one wake per working tick.
DWORD CLightEngine::Run(LightThreadKind kind, HANDLE stop) {
    const int i = Index(kind);
    const LightThreadParams& p = LightThreadParamsOf(kind);
    const DWORD period = 1 + p.tickSleep;
    stops_[i].store(stop);
    auto stopped = [&](DWORD ms) { return clock_->Wait(stop, nullptr, ms) != WAIT_TIMEOUT; };
    // The start delay waits on the stop event too, so a shut-down during it is seen.
    if (p.startDelay && stopped(p.startDelay)) return 0;
    unsigned count = counts_[i].load(std::memory_order_relaxed);
    auto publish = [&] { counts_[i].store(count, std::memory_order_relaxed); };
    for (;;) {
        const Gate gate = kind == LightThreadKind::Sync ? (SyncRunning() ? Gate::Run : Gate::Closed) : GateOf(kind);
        // Away from its device (closed, or driven by the light synchronisation) the thread no longer
        // knows what the frame shows: its next step is computed.
        if (gate != Gate::Run) fixed_[i].valid = false;
        if (gate == Gate::Closed) {
            // A channel that opens sets the thread's wake; the sync thread, which also waits for a
            // channel's light-sync flag, keeps looking at its own pace.
            const DWORD r = clock_->Wait(stop, wake_[i], kind == LightThreadKind::Sync ? 1 + p.closedWait : INFINITE);
            if (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + 1) return 0;
            continue;
        }
        if (gate == Gate::Handed) {
            // The light synchronisation drives the device; whoever clears its flag announces it, so the
            // thread takes the device back on the next tick without polling every millisecond meanwhile.
            const DWORD r = clock_->Wait(stop, wake_[i], kHandedWaitMs);
            if (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + 1) return 0;
            continue;
        }
        // Ticks that would only count are waited out together with the next working tick, in one wait. A
        // change announced meanwhile ends the wait: the ticks whose work time has passed are counted, and
        // the next one works at its own time.
        const DeviceLightState rec = RecordOf(kind);  // the ticks waited out are counted by what held then
        const unsigned idle = IdleTicks(kind, count, rec);
        const bool untilChanged = idle == kUntilChanged;
        const ULONGLONG start = clock_->NowMs();  // tick k of the wait works at start + k x period
        const DWORD r = clock_->Wait(stop, idle ? wake_[i] : nullptr, untilChanged ? INFINITE : (idle + 1) * period);
        if (r == WAIT_OBJECT_0 + 1) {
            const ULONGLONG now = clock_->NowMs();
            const ULONGLONG limit = untilChanged ? ~0u - 1 : idle;
            const unsigned passed =
                now > start ? static_cast<unsigned>(std::min<ULONGLONG>((now - start - 1) / period, limit)) : 0;
            count = CountIdleTicks(kind, count, passed, rec);
            const ULONGLONG due = start + (passed + 1) * ULONGLONG{period};
            if (due > now && stopped(static_cast<DWORD>(due - now))) return 0;
        } else if (r == WAIT_TIMEOUT) {
            count = CountIdleTicks(kind, count, idle, rec);
        } else {
            return 0;
        }
        ++count;
        TickWork(kind, count);
        publish();
    }
}
