/*
 * Turns per-LED colours into the packed frames the devices take, three bytes to a position, and
 * works out when an output may run again. The builders look up or count out each LED's device
 * position, scale its colour by its alpha and write it into a zeroed frame, so positions without
 * an LED stay black. A finished frame goes through Offer to its device's sender, which decides
 * whether it is handed on. The pace methods derive timer delays from the last run and from when a
 * frame is due again.
 */
#include "pages/light_output.h"

#include <algorithm>

#include "devices/light_tables.h"

namespace {
constexpr std::uint16_t N = kNoKeyboardPosition;
}

// The highest position here is 130, whose bytes end at 393 and so fit the 396-byte frame.
const std::array<std::uint16_t, 126> KeyboardLedOrder = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  15,  16,  17,  N,   N,   N,   N,   N,
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  N,
    67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  80,  84,  85,  86,  N,   N,   N,   N,   N,
    89,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 102, 104, 106, 107, 108, N,   N,   N,   N,   N,
    111, N,   113, 114, 115, 112, 117, 119, 125, 126, 127, 129, 130, 109, 65,  22,  44,  66,  88,  110, 116,
};

// LEDs 12 and 13 share position 13 and the last two LEDs have none, so positions 12, 24 and 25 of
// the frame stay zero.
const std::array<std::uint8_t, 26> MouseLedOrder = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, kNoMousePosition,
    kNoMousePosition,
};

namespace {
template <std::size_t Bytes>
void Put(std::array<std::uint8_t, Bytes>& frame, std::size_t position, LedRgba c) {
    const std::size_t at = position * 3;
    // A position past the end is dropped. In the keyboard frame 131 is the last that fits: 393 + 3
    // = 396.
    if (at + 3 > Bytes) return;
    // The product is divided by 256, so full colour at full alpha gives 255 * 255 >> 8 = 254.
    frame[at] = Premultiply(c.r, c.a);
    frame[at + 1] = Premultiply(c.g, c.a);
    frame[at + 2] = Premultiply(c.b, c.a);
}
}  // namespace

std::array<std::uint8_t, kKeyboardFrameBytes> BuildKeyboardFrame(const std::array<LedRgba, 126>& leds) {
    std::array<std::uint8_t, kKeyboardFrameBytes> frame{};
    for (std::size_t i = 0; i < leds.size(); ++i)
        if (KeyboardLedOrder[i] != kNoKeyboardPosition) Put(frame, KeyboardLedOrder[i], leds[i]);
    return frame;
}

std::array<std::uint8_t, kMouseFrameBytes> BuildMouseFrame(const std::array<LedRgba, 26>& leds) {
    std::array<std::uint8_t, kMouseFrameBytes> frame{};
    // In LED order, so position 13 carries LED 13 over LED 12.
    for (std::size_t i = 0; i < leds.size(); ++i)
        if (MouseLedOrder[i] != kNoMousePosition) Put(frame, MouseLedOrder[i], leds[i]);
    return frame;
}

std::array<std::uint8_t, kMousePadFrameBytes> BuildMousePadFrame(const std::array<LedRgba, 15>& leds) {
    std::array<std::uint8_t, kMousePadFrameBytes> frame{};
    // Only the first eight of the 15 LEDs are sent; they fill the 24 bytes.
    for (std::size_t zone = 0; zone < 8; ++zone) Put(frame, zone, leds[zone]);
    return frame;
}

std::array<std::uint8_t, kHubFrameBytes> BuildHubFrame(const std::array<LedRgba, 12>& leds) {
    std::array<std::uint8_t, kHubFrameBytes> frame{};
    for (std::size_t i = 0; i < leds.size(); ++i) Put(frame, i, leds[i]);
    return frame;
}

// The top byte of argb is ignored, as the alpha comes from the brightness: 0x80102030 gives red
// 0x10, green 0x20, blue 0x30.
LedRgba GameModeLed(std::uint32_t argb, std::uint8_t brightness) {
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb),
            light::BrightnessAlphaAt(brightness)};
}

CLightOutputWorkers::CLightOutputWorkers(CDeviceCommandChannel& keyboardChannel, CDeviceCommandChannel& mouseChannel,
                                         CDeviceCommandChannel& mousePadChannel, CDeviceCommandChannel& hubChannel)
    : keyboard(keyboardChannel), mouse(mouseChannel, kMouseBackoffMs), mousePad(mousePadChannel), hub(hubChannel) {
    for (CLightFrameSender* s : {&keyboard, &mouse, &mousePad, &hub}) s->SetKeepAlive(static_cast<DWORD>(kKeepAliveMs));
}

CLightFrameSender& CLightOutputWorkers::Sender(Device device) {
    // The order must match the Device enumerators, which index this array.
    CLightFrameSender* const senders[kDeviceCount] = {&keyboard, &mouse, &mousePad, &hub};
    return *senders[device];
}

const CLightFrameSender& CLightOutputWorkers::Sender(Device device) const {
    return const_cast<CLightOutputWorkers*>(this)->Sender(device);
}

bool CLightOutputWorkers::Offer(Device device, const std::uint8_t* frame, std::size_t length, ULONGLONG nowMs) {
    if (!Sender(device).Submit(frame, static_cast<DWORD>(length), nowMs)) return false;
    ++handedOn_;
    return true;
}

UINT CLightOutputPace::WakeDelay(Output output, ULONGLONG nowMs) const {
    const ULONGLONG since = nowMs - lastRun_[output].load(std::memory_order_relaxed);
    // A pass 2 ms ago leaves 3 ms; after 5 ms or more the delay is 1, not 0.
    return since >= kPeriodMs ? 1 : static_cast<UINT>(kPeriodMs - since);
}

UINT CLightOutputPace::IdleDelay(DWORD nowTick, ULONGLONG resendDueInMs) {
    // At tick 1020 with a frame due in 12 ms, 1032 is rounded up to 1050 and the delay is 30.
    const DWORD wait =
        resendDueInMs == 0 ? kIdleMs : static_cast<DWORD>(std::clamp<ULONGLONG>(resendDueInMs, kPeriodMs, kIdleMs));
    // Tick counts and their differences wrap alike, as the rows' own grid does.
    const DWORD at = (nowTick + wait + kPollGridMs - 1) / kPollGridMs * kPollGridMs;
    return at - nowTick;
}

bool CLightOutputPace::Unchanged(Output output, unsigned generation, std::uint32_t gameLed) {
    Seen& seen = seen_[output];
    const bool same = seen.any && seen.generation == generation && seen.gameLed == gameLed;
    seen = {true, generation, gameLed};
    return same;
}

void CLightOutputWorkers::StopAll() {
    keyboard.Stop();
    mouse.Stop();
    mousePad.Stop();
    hub.Stop();
}
