/*
 * Turns the words of a control request into calls on the filter drivers and the recorder, and
 * formats the outcome as text. ExecuteDriverCommand picks a branch by the first word and checks
 * the arguments before it changes any state. An empty optional means the word belongs to some
 * other handler, text with *ok false is a refusal, and text with *ok true is a result. Nothing is
 * kept here between requests: all state lives in the two objects passed in.
 */
#include "emulator/drivers/driver_commands.h"

#include <cstdio>
#include <string_view>

namespace emu {

namespace {

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8, "10" gives 10. *out is
// written only on success, so a default set by the caller survives a failure.
bool ParseNumber(const std::string& s, unsigned long max, unsigned long* out) {
    // stoul accepts a minus sign and wraps the value into the unsigned range, so a leading sign is
    // refused before the conversion.
    if (s.empty() || s[0] == '-') return false;
    try {
        std::size_t used = 0;
        unsigned long v = std::stoul(s, &used, 0);
        // stoul stops at the first character it cannot use: for "12x" used is 2 while the size is
        // 3, and the word is refused.
        if (used != s.size() || v > max) return false;
        *out = v;
        return true;
    } catch (...) {
        // Reached for text without digits and for numbers beyond unsigned long, both of which
        // stoul reports by throwing.
        return false;
    }
}

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
    std::string out;
    char cell[8];
    for (std::size_t i = 0; i < N; ++i) {
        // Rows hold 24 bytes. Byte 24 starts a new row indented by two spaces, which lines up with
        // the indent the callers put before the first row. The longest piece is a newline, two
        // spaces and two digits, 6 characters with the terminator.
        std::snprintf(cell, sizeof cell, "%s%02x", i == 0 ? "" : (i % 24 == 0 ? "\n  " : " "), bytes[i]);
        out += cell;
    }
    return out;
}

}  // namespace

std::string DriverCommandHelp() {
    // These names are matched by hand in ExecuteDriverCommand, so a command added or renamed there
    // needs its line here too.
    return "  button FLAG                      a mouse button event through the remap table (e.g. 0x1 left down)\n"
           "  key MAKE [FLAGS]                 a key through the key remap table (FLAGS: 1 break, 2 E0, 4 E1)\n"
           "  sensor                           the mouse sensor's registers\n"
           "  stage N                          the filter-driver mouse's DPI button: its sensor reports stage N (0-4)\n"
           "  tables                           the remap tables, HID block and movement scale last set\n"
           "  recorded [clear]                 the calls of the injection libraries, in order, each with the time since the one before\n";
}

bool IsFilterDriverMouse(const std::string& product) {
    return product == "mouse-1193" || product == "mouse-1204" || product == "mouse-1210";
}

std::optional<std::string> ExecuteDriverCommand(emulator::FilterDrivers& drivers, emulator::InputRecorder& recorder,
                                                const std::vector<std::string>& args, bool* ok) {
    *ok = false;
    if (args.empty()) return std::nullopt;
    const std::string& cmd = args[0];
    if (cmd == "button") {
        unsigned long flag;
        if (args.size() != 2 || !ParseNumber(args[1], 0xFFFF, &flag)) return "button needs a button flag";
        if (!drivers.Present()) return std::string("no filter-driver mouse is plugged");
        auto passed = drivers.MouseButton(static_cast<std::uint16_t>(flag));
        *ok = true;
        if (!passed) return std::string("swallowed");
        char text[32];
        std::snprintf(text, sizeof text, "passed 0x%04x", *passed);
        return std::string(text);
    }
    if (cmd == "key") {
        unsigned long make, flags = 0;
        // The size tests come first so that args[1] and args[2] are read only when they exist. The
        // limit 7 is all three flag bits together, 1 + 2 + 4.
        if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[1], 0xFFFF, &make) ||
            (args.size() == 3 && !ParseNumber(args[2], 7, &flags)))
            return "key needs a make code and optional flags";
        if (!drivers.Present()) return std::string("no filter-driver mouse is plugged");
        bool passed = drivers.Key(static_cast<std::uint16_t>(make), static_cast<std::uint16_t>(flags));
        *ok = true;
        return std::string(passed ? "passed" : "swallowed");
    }
    if (cmd == "sensor") {
        std::string out;
        char line[48];
        for (unsigned reg = 0; reg < emulator::SensorRegisters::kRegisterCount; ++reg) {
            // The newline leads every line but the first, so the status line below brings its own.
            std::snprintf(line, sizeof line, "%s0x%02x: 0x%02x", reg ? "\n" : "", reg, drivers.Sensor().Register(static_cast<std::uint8_t>(reg)));
            out += line;
        }
        std::snprintf(line, sizeof line, "\nstatus: 0x%02x", drivers.Sensor().StatusRegister());
        out += line;
        *ok = true;
        return out;
    }
    if (cmd == "stage") {
        unsigned long stage;
        if (args.size() != 2 || !ParseNumber(args[1], 4, &stage)) return "stage needs a stage 0 to 4";
        if (!drivers.Present()) return std::string("no filter-driver mouse is plugged");
        // The stage shows in the three low bits of register 2 read with the gate closed.
        const std::uint8_t status = drivers.Sensor().StatusRegister();
        // Only the stage bits change: status 0x2d with stage 3 becomes 0x28 | 3 = 0x2b.
        drivers.Sensor().SetStatusRegister(static_cast<std::uint8_t>((status & ~0x07u) | stage));
        *ok = true;
        return "stage " + std::to_string(stage);
    }
    if (cmd == "tables") {
        char scale[64];
        std::snprintf(scale, sizeof scale, "scale %g, preset %g", drivers.Scale(), drivers.ScalePreset());
        *ok = true;
        return "mouse remap\n  " + Hex(drivers.MouseRemapTable()) + "\nkey remap\n  " + Hex(drivers.KeyRemapTable()) +
               "\nhid block\n  " + Hex(drivers.HidBlock()) + "\n" + scale;
    }
    if (cmd == "recorded") {
        if (args.size() == 2 && args[1] == "clear") {
            recorder.Clear();
            *ok = true;
            return std::string("cleared");
        }
        // Each call with the time since the one before it, so that a macro's delays show.
        std::string out;
        std::uint32_t previous = 0;
        bool first = true;
        for (const auto& call : recorder.Calls()) {
            char delay[24];
            // The oldest call still held shows +0ms. The unsigned difference stays right when the
            // millisecond count wraps: 0x10 after 0xfffffff0 gives 32.
            std::snprintf(delay, sizeof delay, "+%ums ", first ? 0u : call.atMs - previous);
            previous = call.atMs;
            first = false;
            // Appended piece by piece: GCC 12 misreads operator+ chains of strings in Release.
            if (!out.empty()) out += '\n';
            out += delay;
            out += call.entry;
            out += '(';
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                if (i) out += ", ";
                out += std::to_string(call.args[i]);
            }
            if (!call.text.empty()) {
                // The text follows the numbers as a last, quoted argument, as in f(3, "abc"), or
                // stands alone as in f("abc").
                out += call.args.empty() ? "\"" : ", \"";
                out += call.text;
                out += '"';
            }
            out += ')';
        }
        *ok = true;
        return out;
    }
    return std::nullopt;
}

}  // namespace emu
