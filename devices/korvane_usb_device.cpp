/*
 * Animates a device's LEDs in software and queues the commands that go to the device. The light
 * thread waits, makes up the passes it slept through and runs the effect that the mode table gives
 * for the current mode, which fills ledColors. RenderLightFrame later scales those colours by
 * their alpha and submits them to the frame sender. Setters store a change under its own lock and
 * then wake the light thread, which may have ended because a fixed colour needs no redraw. Many
 * operations here do nothing or return a fixed result, for derived controls to replace.
 */
#include "devices/korvane_usb_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/time.h"

namespace {

// The frame is built in a fixed buffer: three bytes per LED.
constexpr int kFrameBytes = 512;
// 512 / 3 gives 170 LEDs, which fill 510 bytes. SetLedCount clamps to this, so a frame cannot run
// past its buffer.
constexpr int kMaxLeds = kFrameBytes / 3;

// The brightness travels in the alpha and is multiplied into the colour only when RenderLightFrame
// builds the frame.
LedColor ColourOf(const light::Rgb& c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }

}  // namespace

DUI_IMPLEMENT_DYNCREATE(CKorvaneUSBDevice)

// An unchanged frame goes out again at the keep-alive rather than on every poll.
CKorvaneUSBDevice::CKorvaneUSBDevice() {
    frameSender.SetKeepAlive(CLightFrameSender::kKeepAliveMs);
    // Only the control's end stops its queue: the unit on the wire then finds the channel closed at once.
    deviceQueue.SetInterrupt([this] {
        // The flag is cleared before the events are set, so that a wait ended by an abort event
        // already finds the channel closed.
        commandChannel.open = 0;
        SetEvent(commandChannel.wiredInterface.GetAbortEvent());
        SetEvent(commandChannel.wirelessInterface.GetAbortEvent());
    });
}

CKorvaneUSBDevice::~CKorvaneUSBDevice() {
    // The order matters: queued steps and the light thread both use this object's members, so both
    // must have ended before anything below is released.
    deviceQueue.Stop();
    StopLightThread();
    // The light thread waits on this handle, so it is closed only after StopLightThread has joined
    // the thread.
    if (lightWake) CloseHandle(lightWake);
    lightWake = nullptr;
    frameSender.Stop();
    // The row must not call into a control that is gone.
    if (CDeviceOptionUI* row = ownerRow.exchange(nullptr)) row->UnbindDevice(this);
    selectPanel = nullptr;
    powerControl = nullptr;
    deviceIndex = -1;
    keyControls.clear();
    ledControls.clear();
    ledColors.Clear();
    customLedColors.Clear();
    displayColors.Clear();
    areaRecords.clear();
    effectList.clear();
}

LPCTSTR CKorvaneUSBDevice::GetClass() const { return "KorvaneUSBDevice"; }

// ---------------------------------------------------------------------------------------------
bool CKorvaneUSBDevice::ForgetKeyControlsWithoutPage() {
    // Without a page there are no buttons to bind, so the counts go back to zero and the caller is
    // told to stop there.
    if (!pageXmlName.IsEmpty()) return false;
    keyCount = 0;
    ledCount = 0;
    ledColors.Clear();
    ledControls.clear();
    keyControls.clear();
    return true;
}

// Takes the first SelectPanel among the direct children and sorts its key buttons into keyControls
// and ledControls. SetKeyCount and SetLedCount must have run before, because a number beyond
// either list is ignored. Returns 0 without a page or panel, and otherwise 1, even if no button
// matched.
int CKorvaneUSBDevice::BindKeyControls() {
    if (ForgetKeyControlsWithoutPage()) return 0;
    selectPanel = nullptr;
    for (int i = 0; i < GetCount() && !selectPanel; ++i) {
        CControlUI* child = GetItemAt(i);
        if (child && std::strcmp(child->GetClass(), "SelectPanel") == 0) selectPanel = static_cast<CSelectPanelUI*>(child);
    }
    if (!selectPanel) return 0;
    for (int i = 0; i < selectPanel->GetCount(); ++i) {
        CControlUI* child = selectPanel->GetItemAt(i);
        if (!child || std::strcmp(child->GetClass(), "DeviceKeyButton") != 0) continue;
        auto* button = static_cast<CDeviceKeyButtonUI*>(child);
        std::string prefix;
        int n = 0;
        // A button named "key_5" goes to keyControls[5]. Its user data is looked at separately, so
        // that the same button can also stand for a light with another number, such as "light_7".
        if (SplitIndexedName(button->GetName().GetData(), prefix, n) && StrEqNoCase(prefix.c_str(), "key_") && n >= 0 &&
            static_cast<std::size_t>(n) < keyControls.size())
            keyControls[n] = button;
        if (SplitIndexedName(button->GetUserData().GetData(), prefix, n) && StrEqNoCase(prefix.c_str(), "light_") &&
            n >= 0 && static_cast<std::size_t>(n) < ledControls.size()) {
            ledControls[n] = button;
            button->SetLedPreview(0xFFFFFF, 255, 1);
        }
    }
    return 1;
}

int CKorvaneUSBDevice::LoadFromProfile() { return 0; }

// ---------------------------------------------------------------------------------------------
std::uint8_t CKorvaneUSBDevice::NextEffectStep(std::uint8_t forward, std::uint8_t count, std::uint8_t value,
                                               std::uint8_t step) {
    return light::NextEffectStep(forward, count, value, step);
}

std::uint8_t CKorvaneUSBDevice::BrightnessOf(const DeviceLightState& s) { return light::BrightnessAlphaAt(s.brightness); }

// A row or speed outside the table and a negative entry all give kNeverDue, which callers test
// before they compare, so a bad speed from a profile stops the stepping instead of reading past
// the table.
std::uint32_t CKorvaneUSBDevice::SpeedTicks(unsigned row, unsigned speed) const {
    if (row >= speedTable.size() || speed >= speedTable[row].size() || speedTable[row][speed] < 0) return light::kNeverDue;
    return static_cast<std::uint32_t>(speedTable[row][speed]);
}

void CKorvaneUSBDevice::FillLeds(LedColor c) { ledColors.Fill(c); }

// Leaves lightGeneration alone: the effect's own progress is not a change of the settings and must
// not wake the light thread.
void CKorvaneUSBDevice::StoreColorIndex(std::uint8_t index) {
    std::lock_guard<std::mutex> lock(lightStateMutex);
    lightState.colorIndex = index;
}

void CKorvaneUSBDevice::EffectBreathing() {
    // One copy is used for the whole step, so a change made meanwhile by another thread cannot mix
    // two states in one frame.
    const DeviceLightState s = GetLightState();
    effectStep = NextEffectStep(s.direction, 128, effectStep, 2);
    std::uint8_t index = s.colorIndex;
    if (effectStep == 0) {
        // The colour moves on by 16 wheel entries when the step comes back to 0. Starting from 0
        // this gives nine colours, 0 to 128: the next sum, 144, is past the limit and starts again
        // at 0.
        index = static_cast<std::uint8_t>(index + 16);
        if (index > 128) index = 0;
        StoreColorIndex(index);
    }
    // Curve and brightness are multiplied and brought back to a byte: a curve value of 200 at
    // brightness 128 gives 25600 >> 8 = 100.
    const std::uint8_t alpha = static_cast<std::uint8_t>(BreathingCurve[effectStep] * BrightnessOf(s) >> 8);
    // The index stays below 192 for the walk above; one from a profile may be anything in a byte.
    FillLeds(s.multiColor ? ColourOf(ColourWheel[index], alpha) : LedColor{s.red, s.green, s.blue, alpha});
}

void CKorvaneUSBDevice::EffectBreathingFourColors() {
    const DeviceLightState s = GetLightState();
    effectStep = NextEffectStep(s.direction, 128, effectStep, 1);
    std::uint8_t index = s.colorIndex;
    if (effectStep == 0) {
        // After 3 comes 4, which goes back to 0. An index of 200 from a profile also ends at 0
        // here.
        index = static_cast<std::uint8_t>(index + 1);
        if (index > 3) index = 0;
        StoreColorIndex(index);
    }
    const std::uint8_t alpha = static_cast<std::uint8_t>(BreathingCurve[effectStep] * BrightnessOf(s) >> 8);
    // An index from a profile beyond the four colours starts again at the first.
    FillLeds(ColourOf(FourColorList[index < 4 ? index : 0], alpha));
}

void CKorvaneUSBDevice::EffectStatic() {
    const DeviceLightState s = GetLightState();
    FillLeds({s.red, s.green, s.blue, BrightnessOf(s)});
}

// All LEDs share one colour, which moves through the 192 wheel entries three at a time. The
// state's own colour and its multiColor flag play no part.
void CKorvaneUSBDevice::EffectSpectrum() {
    const DeviceLightState s = GetLightState();
    effectStep = NextEffectStep(s.direction, 192, effectStep, 3);
    FillLeds(ColourOf(ColourWheel[effectStep], BrightnessOf(s)));
}

void CKorvaneUSBDevice::EffectFlash() {
    const DeviceLightState s = GetLightState();
    // The device kind selects the row of the speed table: kinds 1 and 3 use row 2, kind 2 uses row
    // 1 and the others use row 0.
    const unsigned row = (kind == 1 || kind == 3) ? 2 : kind == 2 ? 1 : 0;
    const std::uint32_t ticks = SpeedTicks(row, s.speed);
    const DWORD now = GetTickCount();
    // A flash keeps its own time in units of 200 ms, so a table value of 3 toggles after 600 ms.
    // The unsigned difference stays right when the tick count wraps, and the 64-bit product cannot
    // overflow.
    if (ticks != light::kNeverDue && static_cast<std::uint64_t>(now - lastToggleTick) >= std::uint64_t(ticks) * 200) {
        flashPhase = !flashPhase;
        lastToggleTick = now;
        // The wheel moves on at both edges of a flash, so one lit phase is normally 28 entries
        // from the last. At 182 the sum is 196, which starts again at 0.
        effectStep = static_cast<std::uint8_t>(effectStep + 14);
        if (effectStep >= 192) effectStep = 0;
    }
    if (flashPhase)
        FillLeds(s.multiColor ? ColourOf(ColourWheel[effectStep], BrightnessOf(s))
                              : LedColor{s.red, s.green, s.blue, BrightnessOf(s)});
    else
        FillLeds({0, 0, 0, 0});
}

void CKorvaneUSBDevice::EffectFlashFourColors() {
    const DeviceLightState s = GetLightState();
    // Row 0 is used for every device kind here, unlike in EffectFlash.
    const std::uint32_t ticks = SpeedTicks(0, s.speed);
    const DWORD now = GetTickCount();
    if (ticks != light::kNeverDue && static_cast<std::uint64_t>(now - lastToggleTick) >= std::uint64_t(ticks) * 200) {
        flashPhase = !flashPhase;
        lastToggleTick = now;
        effectStep = static_cast<std::uint8_t>(effectStep + 1);
        if (effectStep > 3) effectStep = 0;
    }
    if (flashPhase)
        FillLeds(ColourOf(FourColorList[effectStep < 4 ? effectStep : 0], BrightnessOf(s)));
    else
        FillLeds({0, 0, 0, 0});
}

void CKorvaneUSBDevice::EffectOff() { FillLeds({0, 0, 0, 0}); }

// ---------------------------------------------------------------------------------------------
void CKorvaneUSBDevice::SequenceStepWave(const DeviceLightState& step, std::uint8_t q) {
    const std::uint8_t level = BrightnessOf(step);
    const unsigned p = q % 192u;  // a phase from outside the player's range still reads the wheel
    // The start entry runs up the wheel for direction 0 and down it otherwise. For p = 191 that is
    // 0 going up and 1 going down, and x stays within 0 to 191 for every p.
    unsigned x = step.direction == 0 ? (p + 1 == 192 ? 0 : p + 1) : (p == 0 ? 191 : 192 - p);
    const LedColor single{step.red, step.green, step.blue, 0};
    for (std::size_t i = 0; i < ledColors.size(); ++i) {
        if (step.multiColor) {
            ledColors.Set(i, ColourOf(ColourWheel[x], level));
            // Neighbouring LEDs are 12 entries apart, so 16 LEDs show the whole wheel and the
            // seventeenth repeats the first.
            x += 12;
            if (x >= 192) x -= 192;
        } else {
            // In a single colour the wave is in the brightness. The curve repeats after 96
            // entries, which is eight LEDs, and x is folded into that range before the first read
            // because it can start as high as 191.
            x = (x + 12) % 96;
            LedColor c = single;
            c.a = static_cast<std::uint8_t>(level * WaveCurve[x] >> 8);
            ledColors.Set(i, c);
        }
    }
}

// The breath's position comes from q alone, so unlike EffectBreathing nothing is kept from one
// call to the next and the colour stays the same through the breath.
void CKorvaneUSBDevice::SequenceStepBreathing(const DeviceLightState& step, std::uint8_t q) {
    const std::uint8_t alpha = static_cast<std::uint8_t>(BreathingCurve[q % 128] * BrightnessOf(step) >> 8);
    FillLeds(step.multiColor ? ColourOf(ColourWheel[0], alpha) : LedColor{step.red, step.green, step.blue, alpha});
}

void CKorvaneUSBDevice::SequenceStepStatic(const DeviceLightState& step, std::uint8_t) {
    FillLeds({step.red, step.green, step.blue, BrightnessOf(step)});
}

void CKorvaneUSBDevice::SequenceStepSpectrum(const DeviceLightState& step, std::uint8_t q) {
    FillLeds(ColourOf(ColourWheel[q], BrightnessOf(step)));
}

// Keeps its toggle state apart from that of EffectFlash. The speed is the control's and not the
// step's, while colour and brightness come from the step.
void CKorvaneUSBDevice::SequenceStepFlash(const DeviceLightState& step, std::uint8_t q) {
    const std::uint32_t ticks = SpeedTicks(0, GetLightState().speed);
    const DWORD now = GetTickCount();
    if (ticks != light::kNeverDue && static_cast<std::uint64_t>(now - sequenceFlashLastToggle) >= std::uint64_t(ticks) * 200) {
        sequenceFlashOn = !sequenceFlashOn;
        sequenceFlashLastToggle = now;
        // The wheel entry is taken from q only at a toggle, so the colour holds through a lit
        // phase although q moves on. A q of 100 gives 114; a q of 180 would give 194 and becomes
        // 0.
        sequenceFlashWheel = static_cast<std::uint8_t>(q + 14u >= 192u ? 0 : q + 14);
    }
    if (sequenceFlashOn)
        FillLeds(step.multiColor ? ColourOf(ColourWheel[sequenceFlashWheel], BrightnessOf(step))
                                 : LedColor{step.red, step.green, step.blue, BrightnessOf(step)});
    else
        FillLeds({0, 0, 0, 0});
}

// ---------------------------------------------------------------------------------------------
void CKorvaneUSBDevice::RenderLightFrame() {
    if (!lightControl.load()) return;
    BYTE frame[kFrameBytes] = {};
    const int leds = std::min<int>(static_cast<int>(ledColors.size()), kMaxLeds);
    const bool synced = commandChannel.lightSync.load() != 0;
    // SetAreaRecords can replace the whole vector from another thread, so the lock is held for as
    // long as its entries are read.
    CSingleLock lock(&areaLock, TRUE);
    for (int i = 0; i < leds; ++i) {
        LedColor c = ledColors.Get(i);
        // An enabled area shows its custom colour in place of the effect's, except under light
        // sync. The sizes are checked one by one because SetAreaRecords accepts a list of any
        // length.
        if (static_cast<std::size_t>(i) < areaRecords.size() && areaRecords[i].enabled && !synced &&
            static_cast<std::size_t>(i) < customLedColors.size()) {
            c = customLedColors.Get(i);
            // Written back so that GetLedColor reports the colour that is really shown.
            ledColors.Set(i, c);
        }
        if (static_cast<std::size_t>(i) < ledControls.size() && ledControls[i] && ledControls[i]->IsVisible())
            ledControls[i]->SetLedPreview(PreviewColorOf(c), c.a, 1);
        // Red 200 at alpha 128 becomes 25600 >> 8 = 100. Full red at full alpha comes out as 254,
        // since the shift divides by 256.
        frame[3 * i] = static_cast<BYTE>(c.r * c.a >> 8);
        frame[3 * i + 1] = static_cast<BYTE>(c.g * c.a >> 8);
        frame[3 * i + 2] = static_cast<BYTE>(c.b * c.a >> 8);
    }
    lock.Unlock();
    // The frame goes out from the sender's worker: the UI thread never waits for the device here.
    const DWORD bytes = static_cast<DWORD>(3 * std::min(ledCount, kMaxLeds));
    // A closed channel takes no frame: its sender's worker was given back when the device went.
    if (bytes && commandChannel.IsOpen() && !commandChannel.wireless.load() && hidInterface.kind != kKindWebcam)
        frameSender.Submit(frame, bytes);
}

void CKorvaneUSBDevice::SetLedColor(int index, LedColor colour) {
    if (index >= 0 && static_cast<std::size_t>(index) < ledColors.size()) ledColors.Set(index, colour);
}

LedColor CKorvaneUSBDevice::GetLedColor(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < ledColors.size()) return ledColors.Get(index);
    return {};
}

// Stores the colour only: it shows once the area record of the same index is enabled. An index out
// of range is ignored.
void CKorvaneUSBDevice::SetCustomLedColor(int index, LedColor colour) {
    if (index >= 0 && static_cast<std::size_t>(index) < customLedColors.size()) customLedColors.Set(index, colour);
}

LedColor CKorvaneUSBDevice::GetCustomLedColor(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < customLedColors.size()) return customLedColors.Get(index);
    return {};
}

void CKorvaneUSBDevice::SetAreaRecords(const std::vector<DeviceLightState>& records) {
    {
        CSingleLock lock(&areaLock, TRUE);
        areaRecords = records;
    }
    // Called after the lock is released, because the light thread takes areaLock itself to see
    // whether an area is enabled. An enabled area ends a held frame.
    WakeLightThread();
}

std::vector<DeviceLightState> CKorvaneUSBDevice::GetAreaRecords() {
    CSingleLock lock(&areaLock, TRUE);
    return areaRecords;
}

// ---------------------------------------------------------------------------------------------
void CKorvaneUSBDevice::OnDeviceOpened() {}

void CKorvaneUSBDevice::OnDeviceGone() {
    // This also clears lightThreadWanted, so later changes of the light state start no thread
    // until StartLightThread is called again.
    StopLightThread(1000);
    frameSender.Stop();
}
int CKorvaneUSBDevice::ReadLightSettings() { return 0; }
void CKorvaneUSBDevice::ReadDeviceStatus() {}
int CKorvaneUSBDevice::LoadUserConfig() { return 0; }
void CKorvaneUSBDevice::RefreshSettingsPage() {}
void CKorvaneUSBDevice::ResetToDefault() {}
int CKorvaneUSBDevice::WriteKeyTable(int, const std::vector<KeyListEntry>&) { return 0; }
int CKorvaneUSBDevice::ApplyProfileKeyTable(int) { return 0; }
int CKorvaneUSBDevice::WriteMacros(const std::vector<int>&) { return 0; }
int CKorvaneUSBDevice::WriteLightSettings(int, int, int, int, int) { return 0; }
int CKorvaneUSBDevice::SetLightMode(int) { return 0; }
void CKorvaneUSBDevice::LoadMacroAndLightNames() {}

// ---------------------------------------------------------------------------------------------
void CKorvaneUSBDevice::DecayLedLevel(std::uint8_t led, std::uint8_t mode) {
    if (led >= kReactiveLedCount) return;
    // Bright levels fall fast and faint ones slowly. From 255 the calls give 215, 175, 135, 95,
    // 65, 35, 25, 17 and 9, then one less each time down to 0; in mode 5 the end is 5, 1, 0.
    std::uint8_t& level = ledLevels[led];
    int step = 0;
    if (level >= 128) step = 40;
    else if (level >= 64) step = 30;
    else if (level >= 32) step = 10;
    else if (level >= 17) step = 8;
    else if (level >= 1) step = mode == 5 ? 4 : 1;
    // The subtraction is done in int: 1 minus 4 in a byte would wrap to 253 and light the LED
    // again.
    level = static_cast<std::uint8_t>(std::max(0, level - step));
}

// Position n of the queue stands for LED n. A non-zero entry sets that LED to full level, and a
// zero leaves it to its decay.
void CKorvaneUSBDevice::TriggerQueuedLeds() {
    for (int n = 0; n < 9; ++n)
        if (ledQueue[n]) ledLevels[n] = 255;
}

// Turns the first n entries by one place and loses none. With n = 4, the entries 1 0 0 0 become 0
// 1 0 0 forward and 0 0 0 1 backward.
void CKorvaneUSBDevice::RotateLedQueue(std::uint8_t forward, int n) {
    // At least two entries are needed for a turn, and the upper limit keeps n - 1 inside the
    // queue.
    n = std::clamp(n, 2, kLedQueueLength);
    if (forward) {
        const std::uint8_t last = ledQueue[n - 1];
        // Runs from the end down, so that each entry is read before it is overwritten; the last
        // one was saved for the front.
        for (int i = n - 1; i > 0; --i) ledQueue[i] = ledQueue[i - 1];
        ledQueue[0] = last;
    } else {
        const std::uint8_t first = ledQueue[0];
        for (int i = 0; i < n - 1; ++i) ledQueue[i] = ledQueue[i + 1];
        ledQueue[n - 1] = first;
    }
}

void CKorvaneUSBDevice::ResetLedLevels() {
    ledLevels.fill(0);
    ledQueue.fill(0);
}

// Only these two product ids have their writes put in a session. For the others, and on a closed
// channel, nothing is sent and the result is 0.
int CKorvaneUSBDevice::BeginDeviceWrite() {
    if (!commandChannel.IsOpen() || (hidInterface.pid != 0x1269 && hidInterface.pid != 0x1278)) return 0;
    return commandChannel.BeginSession();
}

int CKorvaneUSBDevice::EndDeviceWrite() {
    if (!commandChannel.IsOpen() || (hidInterface.pid != 0x1269 && hidInterface.pid != 0x1278)) return 0;
    return commandChannel.EndSession(1);
}

int CKorvaneUSBDevice::IsLinkReady() { return RunHere(LinkStep()); }

// ---------------------------------------------------------------------------------------------
// Steps of the device's queue. A control without the operation sends nothing.
DeviceStep CKorvaneUSBDevice::KeyTableStep(int, const std::vector<KeyListEntry>&) { return FixedStep(0); }
DeviceStep CKorvaneUSBDevice::ProfileKeyTableStep(int) { return FixedStep(0); }
DeviceStep CKorvaneUSBDevice::MacrosStep(const std::vector<int>&) { return FixedStep(0); }
DeviceStep CKorvaneUSBDevice::LightSettingsStep(int, int, int, int, int) { return FixedStep(0); }
DeviceStep CKorvaneUSBDevice::LightReadStep() { return FixedStep(0); }
DeviceStep CKorvaneUSBDevice::StatusReadStep() { return FixedStep(0); }
// Reports a ready link without asking the device: 1 is the value that QueueLinkTest passes on as
// true.
DeviceStep CKorvaneUSBDevice::LinkStep() { return FixedStep(1); }
DeviceStep CKorvaneUSBDevice::OpenStep() { return {{}, [this] { OnDeviceOpened(); }}; }

// Puts a step's transfer between the begin and the end of a session and leaves the rest of the
// step as it was. Other product ids get their step back unchanged.
DeviceStep CKorvaneUSBDevice::DeviceWriteStep(DeviceStep inner) {
    if (hidInterface.pid != 0x1269 && hidInterface.pid != 0x1278) return inner;
    CDeviceCommandChannel& ch = commandChannel;
    // The transfer is moved into shared storage, so that copies of the new callable share one
    // body.
    auto body = std::make_shared<std::function<int()>>(std::move(inner.transfer));
    inner.transfer = [&ch, body] {
        // Begin and end go out only while the channel is open, as BeginDeviceWrite and EndDeviceWrite.
        if (ch.IsOpen()) ch.BeginSession();
        // A step may have no transfer, which counts as not sent. The end follows even when the
        // transfer failed, and the caller gets the transfer's result, not that of the session.
        const int r = *body ? (*body)() : kResultNotSent;
        if (ch.IsOpen()) ch.EndSession(1);
        return r;
    };
    return inner;
}

void CKorvaneUSBDevice::QueueStep(std::string key, DeviceStep step, std::function<void(const DeviceWorkResult&)> done) {
    if (filterDriverMode && done) {
        // A filter-driver mouse's steps call its drivers, which send no command: a step that ran counts as
        // one sent, which its result tells.
        done = [done = std::move(done)](const DeviceWorkResult& result) {
            DeviceWorkResult r = result;
            // A dropped step never ran, so its count stays as it is and the caller can still tell
            // the two apart.
            if (!r.dropped && r.commands == 0) r.commands = 1;
            done(r);
        };
    }
    deviceQueue.Enqueue(Work(std::move(key), std::move(step), std::move(done)));
}

void CKorvaneUSBDevice::QueueLightRead() {
    deviceQueue.Enqueue(Work("light-read", LightReadStep(), [this](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_DEBUG("%s: light settings not read (%d)", deviceQueue.Name().c_str(), r.failure);
    }));
}

void CKorvaneUSBDevice::QueueStatusRead() { deviceQueue.Enqueue(Work("status", StatusReadStep())); }

void CKorvaneUSBDevice::QueueOpen(std::function<void()> done) {
    deviceQueue.Enqueue(Work("", OpenStep(), [this, done = std::move(done)](const DeviceWorkResult& r) {
        // A dropped open queues no status read and does not call done, so a caller must not count
        // on done to learn that the open was given up.
        if (r.dropped) return;
        // Queued before done runs, so the status read is already in the queue when done adds work
        // of its own.
        if (OpenReadsStatus()) QueueStatusRead();
        if (done) done();
    }));
}

void CKorvaneUSBDevice::QueueLinkTest(std::function<void(bool)> done) {
    deviceQueue.Enqueue(Work("link", LinkStep(), [done = std::move(done)](const DeviceWorkResult& r) {
        // A dropped test counts as no link, so done hears of that case too.
        if (done) done(!r.dropped && r.value == 1);
    }));
}

void CKorvaneUSBDevice::SetFilterDriverMode(int on) {
    filterDriverMode = on;
    if (!on) deviceQueue.EndRepeat();  // the stage check is the filter-driver mode's
}

// ---------------------------------------------------------------------------------------------
void CKorvaneUSBDevice::SetKeyCount(int n) {
    // A negative count becomes 0. Controls that still fit keep their pointers, and new places stay
    // null until BindKeyControls fills them.
    n = std::max(n, 0);
    if (n != keyCount) keyControls.resize(static_cast<std::size_t>(n), nullptr);
    keyCount = n;
}

void CKorvaneUSBDevice::SetLedCount(int n) {
    n = std::clamp(n, 0, kMaxLeds);
    if (n != ledCount) {
        ledControls.resize(static_cast<std::size_t>(n), nullptr);
        ledColors.Resize(static_cast<std::size_t>(n));
        customLedColors.Resize(static_cast<std::size_t>(n));
        displayColors.Resize(static_cast<std::size_t>(n));
        CSingleLock lock(&areaLock, TRUE);
        areaRecords.resize(static_cast<std::size_t>(n));
    }
    ledCount = n;
    // Runs even when the count is unchanged: each call clears the area records and both colour
    // lists, while the bound controls stay.
    CSingleLock lock(&areaLock, TRUE);
    for (int i = 0; i < n; ++i) {
        areaRecords[i] = DeviceLightState{};
        ledColors.Set(i, {});
        customLedColors.Set(i, {});
    }
}

// The flag and the control may be set in either order: whichever comes second applies the
// visibility.
void CKorvaneUSBDevice::SetPowerIndicator(int on) {
    powerIndicator = on;
    if (powerControl) powerControl->SetPowerLayoutVisible(on != 0);
}

void CKorvaneUSBDevice::SetPowerControl(CMpDevicePowerUI* control) {
    powerControl = control;
    if (control) control->SetPowerLayoutVisible(powerIndicator != 0);
}

void CKorvaneUSBDevice::SetHidInterface(const HidInterfaceInfo& row) {
    // Stored first, because PidText below reads the product id from it.
    hidInterface = row;
    char name[48];
    std::snprintf(name, sizeof name, "device %04x:%04x", row.vid, row.pid);
    deviceQueue.SetName(name);
    deviceQueue.SetThreadName("dev-queue " + PidText());
    lightThread.SetName("light " + PidText());
    SetDeviceKind(row.kind, 0);
    SetSubKind(row.role);
}

std::string CKorvaneUSBDevice::PidText() const {
    char pid[8];
    std::snprintf(pid, sizeof pid, "%04x", hidInterface.pid);
    return pid;
}

void CKorvaneUSBDevice::SetDeviceKind(int deviceKind, int deviceSubKind) {
    kind = deviceKind;
    subKind = deviceSubKind;
}

void CKorvaneUSBDevice::SetSubKind(int deviceSubKind) {
    if (subKind != deviceSubKind) subKind = deviceSubKind;
}

void CKorvaneUSBDevice::SetLightState(const DeviceLightState& state) {
    {
        std::lock_guard<std::mutex> lock(lightStateMutex);
        lightState = state;
    }
    WakeLightThread();
}

// The change must be stored before this call. The light thread reads the generation first and the
// state second, so raising the number too early could let it draw the old state and hold it as the
// new one. The event reaches a waiting thread, and ResumeLightThread replaces one that has ended.
void CKorvaneUSBDevice::WakeLightThread() {
    lightGeneration.fetch_add(1);
    if (HANDLE wake = LightWakeEvent()) SetEvent(wake);  // a light thread in a long wait looks again
    ResumeLightThread();
}

DeviceLightState CKorvaneUSBDevice::GetLightState() const {
    std::lock_guard<std::mutex> lock(lightStateMutex);
    return lightState;
}

void CKorvaneUSBDevice::SetLightControl(int on) {
    lightControl = on;
    // Turning control off sends nothing, it only stops RenderLightFrame. Turning it on sends the
    // command for keyboards alone.
    if (!on || kind != kKindKeyboard) return;
    CDeviceCommandChannel& ch = commandChannel;
    deviceQueue.Enqueue(DeviceWork{"light-control", [&ch] { return ch.SendCommand1C(); }, {}});
}

void CKorvaneUSBDevice::SetStatusPollPaused(int paused) {
    // Without a power indicator the request is ignored and the flag keeps its value.
    if (powerIndicator) statusPollPaused = paused;
}

// Null means either an index out of range or a place to which no button was bound.
CDeviceKeyButtonUI* CKorvaneUSBDevice::GetKeyControl(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < keyControls.size() ? keyControls[i] : nullptr;
}

CDeviceKeyButtonUI* CKorvaneUSBDevice::GetLedControl(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < ledControls.size() ? ledControls[i] : nullptr;
}

CDuiString CKorvaneUSBDevice::GetDefaultDataFolder() { return CPaintManagerUI::GetInstancePath() + "DefaultData/"; }
CDuiString CKorvaneUSBDevice::GetDefaultGamePath() { return GetDefaultDataFolder() + "DefaultGame.json"; }
CDuiString CKorvaneUSBDevice::GetDefault7604GamePath() { return GetDefaultDataFolder() + "Default7604Game.json"; }
// The leading :: picks the free function; without it the method would call itself.
CDuiString CKorvaneUSBDevice::GetUserDataFolder() { return CDuiString(::GetUserDataFolder()); }

// ---------------------------------------------------------------------------------------------
// The light loop: a wait on the stop event per wake, which makes up the 1 ms passes it slept through; a
// closed channel sleeps until it opens; a light-synchronised channel is left to the synchronisation;
// otherwise the mode table says which step is due once enough tick changes have been counted.
bool CKorvaneUSBDevice::StartLightThread() {
    std::lock_guard<std::mutex> lock(lightThreadMutex);
    // A thread that ended on a held frame still occupies its slot, so HasThread alone does not
    // show that one is running.
    if (lightThread.HasThread() && !lightThreadEnded) return true;
    // Joining under the mutex cannot deadlock here, because a thread that has set lightThreadEnded
    // does not take the mutex again.
    lightThread.Close();  // one that ended on a held frame, or is about to
    lightThreadEnded = false;
    if (!lightThread.Prepare(this) ||
        !lightThread.Start([this](WorkerThreadRecord* r) { return LightThreadBody(r); }))
        return false;
    lightThreadWanted = true;
    return true;
}

void CKorvaneUSBDevice::ResumeLightThread() {
    if (!lightThreadWanted.load()) return;
    std::lock_guard<std::mutex> lock(lightThreadMutex);
    // Tested again under the mutex, since StopLightThread may have cleared the flag after the
    // first test.
    if (!lightThreadWanted.load() || !lightThreadEnded) return;  // stopped, or the running thread sees the wake
    lightThread.Close();
    lightThreadEnded = false;
    if (!lightThread.Prepare(this) || !lightThread.Start([this](WorkerThreadRecord* r) { return LightThreadBody(r); })) {
        PYR_LOG_ERROR("%s: the light thread cannot be started again", deviceQueue.Name().c_str());
        // Marked as ended again, so that the next wake makes another attempt.
        lightThreadEnded = true;
    }
}

void CKorvaneUSBDevice::StopLightThread(DWORD ms) {
    {
        // Once no longer wanted, no wake starts it again: the slot is this thread's alone.
        std::lock_guard<std::mutex> lock(lightThreadMutex);
        lightThreadWanted = false;
    }
    if (!lightThread.HasThread()) return;
    // Done without the mutex: a running thread may need it to decide whether to end, and a join
    // that held it would then never return.
    lightThread.Stop(ms);  // reports a thread that is late
    lightThread.Close();   // and joins it: it is never cut off
    std::lock_guard<std::mutex> lock(lightThreadMutex);
    lightThreadEnded = false;
}

DWORD CKorvaneUSBDevice::LightThreadBody(WorkerThreadRecord* record) {
    // Each new thread starts its pacing afresh, so the time in which no thread ran is not made up
    // as passes.
    lightLastTick = GetTickCount();
    lightCount = 0;
    lightPacingStarted = false;
    // The stop event comes first because the wait reports the lowest signalled index, so a stop
    // wins over a wake.
    const HANDLE handles[2] = {record->stopEvent, LightWakeEvent()};
    const DWORD count = handles[1] ? 2 : 1;
    if (handles[1]) commandChannel.open.AddOpenWake(handles[1]);  // the open of the channel wakes it too
    for (;;) {
        const DWORD wait = LightWaitMs();
        // Preset to the wake's result, so that a wake found by the held-frame check below goes on
        // like one from the normal wait.
        DWORD woken = WAIT_OBJECT_0 + 1;
        if (wait == INFINITE && commandChannel.IsOpen()) {
            // The frame is held: nothing is left for the thread until a wake, which starts another. A wake
            // set before the end is decided is taken here instead.
            std::lock_guard<std::mutex> lock(lightThreadMutex);
            // No change is lost here. A wake sets the event before it asks for the mutex, so it is
            // either found by this test or finds lightThreadEnded set afterwards and starts a new
            // thread.
            if (WaitForSingleObject(handles[1], 0) != WAIT_OBJECT_0) {
                lightThreadEnded = true;
                break;
            }
        } else {
            woken = WaitForMultipleObjects(count, handles, FALSE, wait);
        }
        // A stop ends the loop, and so does a failed wait, which would otherwise spin.
        if (woken != WAIT_TIMEOUT && woken != WAIT_OBJECT_0 + 1) break;
        // Away from its device the thread no longer knows what the frame shows: its next step runs.
        if (!commandChannel.IsOpen() || commandChannel.lightSync.load()) {
            fixedStepGeneration = 0;
            continue;
        }
        LightPass();
    }
    // The channel must let go of the event before the destructor closes its handle.
    if (handles[1]) commandChannel.open.RemoveOpenWake(handles[1]);
    return 0;
}

// Compares the method itself and not the mode number, so a derived control's own effect counts as
// one that moves.
bool CKorvaneUSBDevice::IsFixedColourStep(const LightModeEntry& entry) {
    return entry.effect == &CKorvaneUSBDevice::EffectStatic || entry.effect == &CKorvaneUSBDevice::EffectOff;
}

bool CKorvaneUSBDevice::FixedColourMode() const {
    const std::uint8_t mode = PacingRecord().mode;
    for (const LightModeEntry& entry : LightModeTable())
        if (entry.mode == mode) return IsFixedColourStep(entry);
    return false;  // custom light: a sequence that moves
}

// A fixed-colour mode without area effects or light sync: 1 once its step has written the frame, which then
// holds until the light state changes; 0 before that; -1 for a frame that moves.
int CKorvaneUSBDevice::FixedFrameState() const {
    if (!FixedColourMode() || commandChannel.lightSync.load()) return -1;
    {
        CSingleLock lock(const_cast<CCriticalSection*>(&areaLock), TRUE);
        for (const DeviceLightState& area : areaRecords)
            if (area.enabled) return -1;
    }
    // At generation 7 the frame counts as written if the stored number is 8. A change raises the
    // generation to 8, and the stored 8 no longer matches. The offset leaves 0 free to mean not
    // written.
    return fixedStepGeneration.load() == lightGeneration.load() + 1 ? 1 : 0;
}

bool CKorvaneUSBDevice::FrameHeld() const {
    return lightThreadWanted.load() && LightWakeEvent() != nullptr && commandChannel.IsOpen() && FixedFrameState() == 1;
}

DWORD CKorvaneUSBDevice::LightWaitMs() const {
    // Without a wake event nothing but the stop could end a long wait.
    const bool wakeable = LightWakeEvent() != nullptr;
    if (!commandChannel.IsOpen()) return wakeable ? INFINITE : kMaxCatchUpPasses;
    // A fixed frame not yet written gets a short wait, so that its step runs soon. Once written it
    // needs no further pass.
    if (const int fixed = FixedFrameState(); fixed >= 0) return wakeable && fixed == 1 ? INFINITE : kMaxCatchUpPasses;
    const DWORD period = renderPeriod.load(std::memory_order_relaxed);
    if (period == 0) return kLightWaitMs;
    // Wake a millisecond before the render, so that the frame it reads has made up every pass.
    const auto left = static_cast<std::int32_t>(nextRenderTick.load(std::memory_order_relaxed) - GetTickCount());
    // With the render 10 ms away the wait is 9. If it was due 3 ms ago and the period is 16, the
    // next one is aimed at: -3 + 16 - 1 = 12. The signed difference also holds when the tick count
    // wraps.
    std::int64_t wait = left > 1 ? left - 1 : left + static_cast<std::int64_t>(period) - 1;
    return static_cast<DWORD>(std::clamp<std::int64_t>(wait, 1, kMaxCatchUpPasses));
}

void CKorvaneUSBDevice::LightPass() {
    const DWORD now = GetTickCount();
    if (!lightPacingStarted) {
        lightPacingStarted = true;
        // Makes the first call exactly one pass, whatever an earlier thread left in lightPassTick.
        lightPassTick = now - 1;
    }
    // At least one pass runs even if the tick has not moved. After a long stall only
    // kMaxCatchUpPasses are made up and the rest of the time is dropped.
    const DWORD passes = std::clamp<DWORD>(now - lightPassTick, 1, kMaxCatchUpPasses);
    lightPassTick = now;
    // Goes from the oldest missed tick to the present: three passes run at now - 2, now - 1 and
    // now.
    for (DWORD i = passes; i-- > 0;) LightEffectPassAt(now - i);
}

void CKorvaneUSBDevice::LightEffectPassAt(DWORD now) {
    // Counts only when the tick has moved by more than one. After 100, the passes at 101 to 104
    // count at 102 and 104, so one count is about 2 ms.
    if (now - lightLastTick > 1) {
        lightLastTick = now;
        ++lightCount;
    }
    const unsigned generation = LightGeneration();  // before the record: a later change is seen next time
    const DeviceLightState record = PacingRecord();
    for (const LightModeEntry& entry : LightModeTable()) {
        if (entry.mode != record.mode) continue;
        const std::uint32_t due = SpeedTicks(entry.speedRow, record.speed);
        if (due != light::kNeverDue && lightCount >= due) {
            // The count restarts at the entry's own value and not always at 0: with 5 due and a
            // countAfter of 2, the next step comes after three more counts.
            lightCount = entry.countAfter;
            (this->*entry.effect)();
            if (IsFixedColourStep(entry)) NoteFixedStep(generation);
        }
        // Leaves even when the step was not yet due, so the custom sequence runs only for a mode
        // that the table does not list.
        return;
    }
    RunCustomLightSequence();
}
