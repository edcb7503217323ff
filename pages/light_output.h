// What the output timers make of the frame arrays: the preview colours of the LED controls and the frames
// the devices take (colours premultiplied by alpha, in each device's LED order), and the workers that
// stream those frames so that a device that does not answer never holds up the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/light_frame_sender.h"
#include "pages/light_engine.h"

// Device position of each keyboard LED; kNoKeyboardPosition: the LED has none.
inline constexpr std::uint16_t kNoKeyboardPosition = 256;
extern const std::array<std::uint16_t, 126> KeyboardLedOrder;
// Device position of each mouse LED; kNoMousePosition: none.
inline constexpr std::uint8_t kNoMousePosition = 126;
extern const std::array<std::uint8_t, 26> MouseLedOrder;

inline constexpr std::size_t kKeyboardFrameBytes = 396, kMouseFrameBytes = 78, kMousePadFrameBytes = 24,
                             kHubFrameBytes = 36;
// The mouse LED that shows the game mode's colour.
inline constexpr int kGameModeMouseLed = 19;

// The preview colour of a control: red in bits 0 to 7, blue 8 to 15, green 16 to 23.
constexpr std::uint32_t PreviewColour(LedRgba c) {
    return std::uint32_t{c.r} | std::uint32_t{c.b} << 8 | std::uint32_t{c.g} << 16;
}
constexpr std::uint8_t Premultiply(std::uint8_t value, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((unsigned{value} * alpha) >> 8);
}

std::array<std::uint8_t, kKeyboardFrameBytes> BuildKeyboardFrame(const std::array<LedRgba, 126>& leds);
std::array<std::uint8_t, kMouseFrameBytes> BuildMouseFrame(const std::array<LedRgba, 26>& leds);
std::array<std::uint8_t, kMousePadFrameBytes> BuildMousePadFrame(const std::array<LedRgba, 15>& leds);
std::array<std::uint8_t, kHubFrameBytes> BuildHubFrame(const std::array<LedRgba, 12>& leds);

// The game mode's colour (ARGB, red in bits 16 to 23) on its mouse LED, at the mouse record's brightness.
LedRgba GameModeLed(std::uint32_t argb, std::uint8_t brightness);

// When an output timer may run next. An output whose pass found nothing to do (no frame moved, nothing
// to send or paint) sleeps until its device's frame is due again, at most kIdleMs, and then to the next
// point of the wired rows' poll grid (their polls keep to multiples of kPollGridMs of the tick count), so
// that it shares the window's wake with them; the device's light thread wakes it when the frame moves,
// and a woken output keeps kPeriodMs from its last pass. The last-run times are read on the light
// threads, the rest only on the UI thread.
class CLightOutputPace {
public:
    static constexpr UINT kPeriodMs = 5;
    static constexpr UINT kIdleMs = 100;
    static constexpr UINT kPollGridMs = 50;
    enum Output { Keyboard, Mouse, MousePad, Hub, Headset, kOutputCount };

    void Ran(Output output, ULONGLONG nowMs) { lastRun_[output].store(nowMs, std::memory_order_relaxed); }
    // The delay a wake arms the output's timer with: what is left of kPeriodMs since its last pass.
    UINT WakeDelay(Output output, ULONGLONG nowMs) const;
    // The delay of a pass that found nothing to do at tick count nowTick, given when the device's frame is
    // due again (0: no frame is due, as with the light control off or a device that takes none).
    static UINT IdleDelay(DWORD nowTick, ULONGLONG resendDueInMs);
    // Whether the pass saw the same frame generation and game-mode LED as the last one (and notes them).
    bool Unchanged(Output output, unsigned generation, std::uint32_t gameLed = 0);

private:
    std::array<std::atomic<ULONGLONG>, kOutputCount> lastRun_{};
    struct Seen {
        bool any = false;
        unsigned generation = 0;
        std::uint32_t gameLed = 0;
    };
    std::array<Seen, kOutputCount> seen_{};
};

// One streaming worker per device; the mouse backs off 20 ms after a failed stream, the others 200 ms.
// A frame equal to the one last handed on goes out again only at the workers' keep-alive: a static light
// does not keep the link busy, and a device that lost its frame gets it back within a second.
class CLightOutputWorkers {
public:
    static constexpr DWORD kMouseBackoffMs = 20;
    static constexpr ULONGLONG kKeepAliveMs = CLightFrameSender::kKeepAliveMs;
    enum Device { Keyboard, Mouse, MousePad, Hub, kDeviceCount };

    CLightOutputWorkers(CDeviceCommandChannel& keyboard, CDeviceCommandChannel& mouse, CDeviceCommandChannel& mousePad,
                        CDeviceCommandChannel& hub);
    // Hands the frame to the device's worker unless it repeats the last one within the keep-alive; true
    // when handed on.
    bool Offer(Device device, const std::uint8_t* frame, std::size_t length, ULONGLONG nowMs);
    void StopAll();
    // Frames handed on so far: a pass of an output timer that hands none on sent nothing.
    unsigned HandedOn() const { return handedOn_; }
    // Milliseconds until the device's last frame is due to go out again (0: none went out).
    ULONGLONG ResendDueIn(Device device, ULONGLONG nowMs) const { return Sender(device).KeepAliveDueIn(nowMs); }
    // The device's next frame goes out whatever went before (it was opened again and shows nothing).
    void Forget(Device device) { Sender(device).Forget(); }

    CLightFrameSender keyboard, mouse, mousePad, hub;
    CLightOutputPace pace;

private:
    CLightFrameSender& Sender(Device device);
    const CLightFrameSender& Sender(Device device) const;
    unsigned handedOn_ = 0;
};
