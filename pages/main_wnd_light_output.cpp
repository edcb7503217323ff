// The main window's software lighting: the light threads in their worker slots and the output timers that
// show the frame arrays on the device pictures and hand them to the stream workers.
#include <span>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

inline constexpr UINT kOutputPeriodMs = CLightOutputPace::kPeriodMs;
inline constexpr int kFirstLightSlot = 6;
inline constexpr const char* kKeyButtonInterface = "DeviceKeyButton";
// The key pictures are repainted at most this often, about 30 times a second: smooth enough for a light
// preview, and the paint of the whole keyboard picture is most of what a shown page costs beyond a hidden
// one. The streams keep their 5 ms.
inline constexpr DWORD kPreviewRepaintMs = 33;

void PreviewKey(CControlUI* control, LedRgba c) {
    if (!control || !control->IsVisible()) return;
    if (auto* key = static_cast<CDeviceKeyButtonUI*>(control->GetInterface(kKeyButtonInterface)))
        key->SetLedPreview(PreviewColour(c), c.a, 1);
}

void PreviewChanger(CControlUI* control, LedRgba c) {
    if (!control) return;
    control->SetChangerColor(PreviewColour(c));
    control->SetChangerAlpha(c.a);
}

struct OutputOf {
    UINT_PTR timer;
    CLightOutputPace::Output pace;
    LightThreadKind kind;
};

OutputOf OutputOfKind(LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Mouse: return {TIMER_MOUSE_PREVIEW, CLightOutputPace::Mouse, kind};
    case LightThreadKind::MousePad: return {TIMER_MOUSEPAD_PREVIEW, CLightOutputPace::MousePad, kind};
    case LightThreadKind::Hub: return {TIMER_HUB_PREVIEW, CLightOutputPace::Hub, kind};
    case LightThreadKind::Headset: return {TIMER_HEADSET_PREVIEW, CLightOutputPace::Headset, kind};
    default: return {TIMER_KEYBOARD_PREVIEW, CLightOutputPace::Keyboard, LightThreadKind::Keyboard};
    }
}

}  // namespace

CLightEngine& CMainWnd::LightEngine() {
    if (!lightEngine) {
        HostDeviceSettings& s = HostSettings();
        CLightOutputWorkers& workers = LightOutputWorkers();  // before any light thread can wake an output
        lightEngine = std::make_unique<CLightEngine>(
            LightChannels{&keyboardChannel, &mouseChannel, &secondMouseChannel, &mousePadChannel, &hubChannel,
                          &headsetChannel},
            LightRecords{&s.keyboardLight.light, &s.mouseLight.light, &s.mousePadLight.light, &s.hubLight.light,
                         &s.headsetLight, &s.syncLight});
        // On a light thread: the sleeping output of a device whose frame moved runs at its next 5 ms.
        lightEngine->SetOutputWake([this, &workers](LightThreadKind kind) {
            const OutputOf o = OutputOfKind(kind);
            if (m_hWnd) ::SetTimer(m_hWnd, o.timer, workers.pace.WakeDelay(o.pace, GetTickCount64()));
        });
    }
    return *lightEngine;
}

CLightOutputWorkers& CMainWnd::LightOutputWorkers() {
    if (!lightOutputWorkers)
        lightOutputWorkers = std::make_unique<CLightOutputWorkers>(keyboardChannel, mouseChannel, mousePadChannel, hubChannel);
    return *lightOutputWorkers;
}

void CMainWnd::StartLightThreads() {
    static constexpr LightThreadKind kOrder[kLightThreadCount] = {
        LightThreadKind::Keyboard, LightThreadKind::Mouse, LightThreadKind::MousePad,
        LightThreadKind::Sync,     LightThreadKind::Hub,   LightThreadKind::Headset};
    CLightEngine& engine = LightEngine();
    for (int k = 0; k < kLightThreadCount; ++k) {
        WorkerThreadSlot& slot = workerSlots[kFirstLightSlot + k];
        if (slot.HasThread()) continue;
        const LightThreadKind kind = kOrder[k];
        static constexpr const char* kNames[kLightThreadCount] = {"light host-kb", "light host-ms", "light host-pad",
                                                                  "light sync", "light host-hub", "light headset"};
        slot.SetName(kNames[k]);
        slot.Start([&engine, kind](WorkerThreadRecord* r) { return engine.Run(kind, r->stopEvent); });
    }
}

void CMainWnd::StartLightOutput(UINT_PTR timerId) {
    // A device opened again shows nothing: its first frame goes out even when it repeats the last one.
    switch (timerId) {
    case TIMER_KEYBOARD_PREVIEW: LightOutputWorkers().Forget(CLightOutputWorkers::Keyboard); break;
    case TIMER_MOUSE_PREVIEW: LightOutputWorkers().Forget(CLightOutputWorkers::Mouse); break;
    case TIMER_MOUSEPAD_PREVIEW: LightOutputWorkers().Forget(CLightOutputWorkers::MousePad); break;
    case TIMER_HUB_PREVIEW: LightOutputWorkers().Forget(CLightOutputWorkers::Hub); break;
    default: break;
    }
    ::SetTimer(m_hWnd, timerId, timerId == TIMER_KEYBOARD_PREVIEW ? 10 : kOutputPeriodMs);
}

bool CMainWnd::OnLightOutputTimer(UINT_PTR id) {
    int row = -1;
    bool open = false;
    LightThreadKind kind = LightThreadKind::Keyboard;
    switch (id) {
    case TIMER_KEYBOARD_PREVIEW: row = 1, open = keyboardChannel.IsOpen(); break;
    case TIMER_MOUSE_PREVIEW: row = 0, open = mouseChannel.IsOpen() || secondMouseChannel.IsOpen(), kind = LightThreadKind::Mouse; break;
    case TIMER_MOUSEPAD_PREVIEW: row = 2, open = mousePadChannel.IsOpen(), kind = LightThreadKind::MousePad; break;
    case TIMER_HEADSET_PREVIEW: row = 3, open = headsetChannel.IsOpen(), kind = LightThreadKind::Headset; break;
    case TIMER_HUB_PREVIEW: row = 4, open = hubChannel.IsOpen(), kind = LightThreadKind::Hub; break;
    default: return false;
    }
    ::KillTimer(m_hWnd, id);
    CLightEngine& engine = LightEngine();
    CLightOutputWorkers& workers = LightOutputWorkers();
    const OutputOf output = OutputOfKind(kind);
    engine.OutputAwake(kind);
    // Taken before the frame is read: a step after this point wakes the output again.
    const unsigned frameGeneration = engine.FrameGeneration(kind);
    const unsigned handedBefore = workers.HandedOn();
    if (hostLightControl) {
        switch (id) {
        case TIMER_KEYBOARD_PREVIEW: StreamKeyboardLight(); break;
        case TIMER_MOUSE_PREVIEW: StreamMouseLight(); break;
        case TIMER_MOUSEPAD_PREVIEW: StreamMousePadLight(); break;
        case TIMER_HEADSET_PREVIEW: PreviewHeadsetLight(); break;
        default: StreamHubLight(); break;
        }
    }
    // Of the shown page only the key buttons whose drawn preview changed are painted again; the other LED
    // controls repaint themselves when their colour changes. An idle page paints nothing.
    bool repaint = false;
    if (SelectedDeviceRow == row && WindowActive && (id != TIMER_KEYBOARD_PREVIEW || open)) {
        using Keys = std::span<CControlUI* const>;
        const Keys keys = id == TIMER_KEYBOARD_PREVIEW ? Keys(hostKeyboardKeys)
                          : id == TIMER_HUB_PREVIEW    ? Keys(hostHubKeys)
                                                       : Keys();
        DWORD& last = previewRepaintTick[id == TIMER_KEYBOARD_PREVIEW ? 0 : 1];
        const DWORD tick = GetTickCount();
        if (keys.empty() || tick - last >= kPreviewRepaintMs) {
            CInvalidateBatch batch(&m_pm);
            for (CControlUI* control : keys) {
                if (!control) continue;
                if (auto* key = static_cast<CDeviceKeyButtonUI*>(control->GetInterface(kKeyButtonInterface)))
                    repaint = key->RepaintPreview() || repaint;
            }
            if (repaint) last = tick;
        } else {
            repaint = true;  // a change meanwhile is painted on a later pass: the output stays awake for it
        }
    }
    // A pass that moved nothing, sent nothing and painted nothing has nothing to do until the frame
    // moves (the light thread wakes the output) or is due to go out again.
    const ULONGLONG now = GetTickCount64();
    const std::uint32_t gameLed =
        kind == LightThreadKind::Mouse
            ? (activeLedColor & 0xFFFFFFu) | std::uint32_t{LoadLightRecord(HostSettings().mouseLight.light).brightness} << 24
            : 0;
    const bool moved = !workers.pace.Unchanged(output.pace, frameGeneration, gameLed);
    const bool idle = !moved && !repaint && workers.HandedOn() == handedBefore;
    workers.pace.Ran(output.pace, now);
    // A closed channel leaves the timer off until the channel opens again.
    if (!open) return true;
    if (!idle) {
        ::SetTimer(m_hWnd, id, kOutputPeriodMs);
        return true;
    }
    ULONGLONG dueIn = 0;
    if (hostLightControl) {
        switch (id) {
        case TIMER_KEYBOARD_PREVIEW: dueIn = workers.ResendDueIn(CLightOutputWorkers::Keyboard, now); break;
        case TIMER_MOUSE_PREVIEW:
            if (mouseChannel.IsOpen()) dueIn = workers.ResendDueIn(CLightOutputWorkers::Mouse, now);
            break;
        case TIMER_MOUSEPAD_PREVIEW: dueIn = workers.ResendDueIn(CLightOutputWorkers::MousePad, now); break;
        case TIMER_HUB_PREVIEW: dueIn = workers.ResendDueIn(CLightOutputWorkers::Hub, now); break;
        default: break;
        }
    }
    ::SetTimer(m_hWnd, id, CLightOutputPace::IdleDelay(GetTickCount(), dueIn));
    if (!engine.SleepOutput(kind, frameGeneration)) ::SetTimer(m_hWnd, id, kOutputPeriodMs);
    return true;
}

// Each output builds its frame on the UI thread and hands it to the device's worker: the stream, and the
// pause after a failed one, happen there, so a device that does not answer never holds up the window.
void CMainWnd::StreamKeyboardLight() {
    const auto leds = LightEngine().KeyboardLeds.Snapshot();
    for (std::size_t i = 0; i < leds.size(); ++i) PreviewKey(hostKeyboardKeys[i], leds[i]);
    const auto frame = BuildKeyboardFrame(leds);
    LightOutputWorkers().Offer(CLightOutputWorkers::Keyboard, frame.data(), frame.size(), GetTickCount64());
}

void CMainWnd::StreamMouseLight() {
    CLightEngine& engine = LightEngine();
    const std::uint8_t brightness = LoadLightRecord(HostSettings().mouseLight.light).brightness;
    engine.MouseLeds.Set(kGameModeMouseLed, GameModeLed(activeLedColor, brightness));
    const auto leds = engine.MouseLeds.Snapshot();
    for (std::size_t i = 0; i < leds.size(); ++i) {
        if (hostMouseLeds[i] && hostMouseLeds[i]->IsVisible()) PreviewChanger(hostMouseLeds[i], leds[i]);
        if (i < hostMouseLedsSecond.size()) PreviewChanger(hostMouseLedsSecond[i], leds[i]);
    }
    if (!mouseChannel.IsOpen()) return;
    const auto frame = BuildMouseFrame(leds);
    LightOutputWorkers().Offer(CLightOutputWorkers::Mouse, frame.data(), frame.size(), GetTickCount64());
}

void CMainWnd::StreamMousePadLight() {
    const auto leds = LightEngine().MousePadLeds.Snapshot();
    for (int zone = 0; zone < 8; ++zone)
        for (auto& row : hostMousePadPreview)
            if (row[zone] && row[zone]->IsVisible()) PreviewChanger(row[zone], leds[zone]);
    const auto frame = BuildMousePadFrame(leds);
    LightOutputWorkers().Offer(CLightOutputWorkers::MousePad, frame.data(), frame.size(), GetTickCount64());
}

void CMainWnd::StreamHubLight() {
    const auto leds = LightEngine().HubLeds.Snapshot();
    for (std::size_t i = 0; i < leds.size(); ++i) PreviewKey(hostHubKeys[i], leds[i]);
    const auto frame = BuildHubFrame(leds);
    LightOutputWorkers().Offer(CLightOutputWorkers::Hub, frame.data(), frame.size(), GetTickCount64());
}

void CMainWnd::PreviewHeadsetLight() {
    if (hostHeadsetLed && hostHeadsetLed->IsVisible()) PreviewChanger(hostHeadsetLed, LightEngine().HeadsetLeds.Get(0));
}
