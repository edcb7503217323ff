// Injection into an X11 desktop through the XTest extension.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// X.h names an event type KeyPress; here it is an entry point.
#undef KeyPress

#include <mutex>
#include <set>

#include "platform/hook/set1_keys.h"
#include "platform/injector/injector_backend.h"

namespace injector {

namespace {

// Letters and digits are computed from the start of their keysym range: 0x43 gives XK_a + 2, which
// is XK_c. The lower-case symbol is used because a key code names a key and Shift is a key of its
// own. A code that matches nothing becomes NoSymbol, which Sym answers with 0 without sending
// anything.
KeySym VirtualKeyToKeysym(int vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    // The code without a side and the left-hand code give the same symbol, so a press sent as 0x10
    // can be released as 0xA0.
    case 0x10: case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0x11: case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0x12: case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2C: return XK_Print;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0x5D: return XK_Menu;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    // The media symbols are written as numbers because X11/keysym.h has no names for them.
    case 0xAD: return 0x1008FF12;  // audio mute
    case 0xAE: return 0x1008FF11;  // volume down
    case 0xAF: return 0x1008FF13;  // volume up
    case 0xB0: return 0x1008FF17;  // next track
    case 0xB1: return 0x1008FF16;  // previous track
    case 0xB2: return 0x1008FF15;  // stop
    case 0xB3: return 0x1008FF14;  // play
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return NoSymbol;
    }
}

// Set-1 make code (E0 flag 2, E1 flag 4) to the evdev key number; X key codes are 8 above it.
int MakeCodeToEvdev(int make, int flags) {
    // E1 is tested first, so flags with both bits set select kE1. Bit 1 plays no part in finding
    // the key; MakeCode reads it as the release flag.
    const set1::Prefix prefix = (flags & 4) ? set1::kE1 : (flags & 2) ? set1::kE0 : set1::kNone;
    const set1::Key* key = set1::ByMake(static_cast<unsigned>(make), prefix);
    // 0 stands for "no such key" and MakeCode tests for it before adding the offset.
    return key ? key->evdev : 0;
}

// Drives one X connection, which it owns. Key calls of every kind end in Key and button calls in
// Button; these two, the motion calls and BackInKbClearStatus take m_mutex themselves, so nothing
// that already holds it may call them. Each request is followed by XSync, so the server has
// processed it before the call returns. A result of 1 says that the request was issued, not that a
// window reacted to it.
class XTestBackend : public Backend {
public:
    explicit XTestBackend(Display* d) : m_display(d) {}
    ~XTestBackend() override {
        // Waits for a call still inside the lock before the connection it uses is closed.
        std::lock_guard lock(m_mutex);
        XCloseDisplay(m_display);
    }

    int Init() override { return 1; }
    int End() override { return 1; }

    int KeyPress(int vk, int count) override {
        // Starting at 0 makes a count of zero or less report 0 with nothing sent. The release is
        // tried only after a successful press.
        int ok = 0;
        for (int i = 0; i < count; ++i) ok = Vk(vk, true) > 0 && Vk(vk, false) > 0;
        return ok;
    }
    // Repeated presses go out with no release between them; m_heldKeys still keeps the key once,
    // so one release clears it.
    int KeyDown(int vk, int count) override { return Repeat(count, [&] { return Vk(vk, true); }); }
    int KeyUp(int vk, int count) override { return Repeat(count, [&] { return Vk(vk, false); }); }

    // X numbers the buttons 1 left, 2 middle and 3 right, hence 3 for the right one.
    int LeftClick(int count) override { return Click(1, count); }
    int RightClick(int count) override { return Click(3, count); }
    int MiddleClick(int count) override { return Click(2, count); }
    // One double click is two full clicks: count 1 sends press, release, press, release.
    int LeftDoubleClick(int count) override { return Click(1, 2 * count); }
    int LeftDown(int count) override { return Repeat(count, [&] { return Button(1, true); }); }
    int LeftUp(int count) override { return Repeat(count, [&] { return Button(1, false); }); }
    int RightDown(int count) override { return Repeat(count, [&] { return Button(3, true); }); }
    int RightUp(int count) override { return Repeat(count, [&] { return Button(3, false); }); }
    int MiddleDown(int count) override { return Repeat(count, [&] { return Button(2, true); }); }
    int MiddleUp(int count) override { return Repeat(count, [&] { return Button(2, false); }); }
    // X uses buttons 4 to 7 for scrolling, so the two side buttons are 8 and 9.
    int Button4Down(int count) override { return Repeat(count, [&] { return Button(8, true); }); }
    int Button4Up(int count) override { return Repeat(count, [&] { return Button(8, false); }); }
    int Button5Down(int count) override { return Repeat(count, [&] { return Button(9, true); }); }
    int Button5Up(int count) override { return Repeat(count, [&] { return Button(9, false); }); }

    int MoveTo(int x, int y) override {
        std::lock_guard lock(m_mutex);
        // Screen -1 means the screen the pointer is on now.
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
        return 1;
    }
    int MoveR(int dx, int dy) override {
        std::lock_guard lock(m_mutex);
        XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
        XSync(m_display, False);
        return 1;
    }
    int RMoveR(int dx, int dy) override { return MoveR(dx, dy); }
    int MouseWheel(int notches) override {
        // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release per
        // notch. So -3 clicks button 5 three times, while 0 sends nothing and returns 0.
        const unsigned button = notches > 0 ? 4 : 5;
        const int n = notches > 0 ? notches : -notches;
        int ok = 0;
        for (int i = 0; i < n; ++i) ok = Button(button, true) > 0 && Button(button, false) > 0;
        return ok;
    }

    int KbdVirtualKeySingle(int vk, int up) override { return Vk(vk, up == 0); }
    int KbdVirtualKeyAsync(int vk, int up) override { return Vk(vk, up == 0); }
    int KbdVirtualKeySync(int vk, int up) override { return Vk(vk, up == 0); }
    // Latin-1 characters have keysyms equal to their codes, so the low byte serves directly: 0x61
    // is XK_a.
    int KbdAkeysSingle(int ch, int up) override { return Sym(static_cast<KeySym>(ch & 0xFF), up == 0); }
    int KbdAkeysAsync(const char* text) override { return Type(text); }
    int KbdAkeysSync(const char* text) override { return Type(text); }
    int KbdAkeysSeq(const char* text) override { return Type(text); }
    int KbdWinMakeCodeSingle(int make, int flags) override { return MakeCode(make, flags); }
    int KbdWinMakeCodeAsync(int make, int flags) override { return MakeCode(make, flags); }
    int KbdWinMakeCodeSync(int make, int flags) override { return MakeCode(make, flags); }
    // Both delay setters accept the value without keeping it; no call here waits between events.
    int KbdSetDelayTime(int) override { return 1; }
    int MouSetDelayTime(int) override { return 1; }
    int MouAction(int action, int x, int y) override {
        if (action == 0) return MoveTo(x, y);
        if (action == 1) return MoveR(x, y);
        return 0;
    }

    // Releases what this library holds pressed and forgets it.
    int BackInKbClearStatus() override {
        // Only keys pressed through Key are in the set. Mouse buttons are not tracked and stay as
        // they are. One XSync after the loop covers all the releases.
        std::lock_guard lock(m_mutex);
        for (KeyCode k : m_heldKeys) XTestFakeKeyEvent(m_display, k, False, CurrentTime);
        m_heldKeys.clear();
        XSync(m_display, False);
        return 1;
    }

private:
    template <class F>
    static int Repeat(int count, F f) {
        int ok = 0;
        for (int i = 0; i < count; ++i) ok = f();
        return ok;
    }

    int Key(KeyCode code, bool down) {
        // XKeysymToKeycode gives 0 for a symbol that no key carries, so such a key ends here as a
        // failure.
        if (!code) return 0;
        std::lock_guard lock(m_mutex);
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
        XSync(m_display, False);
        // The set changes under the same lock as the event, so its content follows the order in
        // which presses and releases were sent.
        if (down)
            m_heldKeys.insert(code);
        else
            m_heldKeys.erase(code);
        return 1;
    }
    int Sym(KeySym sym, bool down) {
        if (sym == NoSymbol) return 0;
        KeyCode code;
        {
            // The lock covers only the lookup and must end before Key, which takes the same
            // non-recursive mutex and would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            code = XKeysymToKeycode(m_display, sym);
        }
        return Key(code, down);
    }
    int Vk(int vk, bool down) { return Sym(VirtualKeyToKeysym(vk), down); }
    int MakeCode(int make, int flags) {
        const int evdev = MakeCodeToEvdev(make & 0xFF, flags);
        // Make code 0x1E without a prefix is evdev key 30, so X key code 38. Flags 0 presses it
        // and flags 1 releases it.
        return evdev ? Key(static_cast<KeyCode>(evdev + 8), (flags & 1) == 0) : 0;
    }
    int Type(const char* text) {
        if (!text) return 0;
        int ok = 1;
        for (const char* p = text; *p; ++p) {
            // Going through unsigned char keeps a byte such as 0xE9 at 233 instead of
            // sign-extending it into a huge keysym.
            const auto sym = static_cast<KeySym>(static_cast<unsigned char>(*p));
            // With ok tested last, the characters after a failed one are still sent, yet a single
            // failure makes the whole result 0. An empty text returns 1.
            ok = Sym(sym, true) > 0 && Sym(sym, false) > 0 && ok;
        }
        return ok;
    }
    int Button(unsigned button, bool down) {
        std::lock_guard lock(m_mutex);
        XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
        XSync(m_display, False);
        return 1;
    }
    int Click(unsigned button, int count) {
        int ok = 0;
        for (int i = 0; i < count; ++i) ok = Button(button, true) > 0 && Button(button, false) > 0;
        return ok;
    }

    // Guards both the connection and m_heldKeys.
    std::mutex m_mutex;
    Display* m_display;
    std::set<KeyCode> m_heldKeys;
};

}  // namespace

// Returns null when the server cannot be reached or lacks XTest; in the second case the connection
// is closed here. On success the backend takes it over and closes it.
std::unique_ptr<Backend> MakeXTestBackend(const char* display) {
    Display* d = XOpenDisplay(display);
    if (!d) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    return std::make_unique<XTestBackend>(d);
}

}  // namespace injector
