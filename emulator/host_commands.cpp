// The control requests of the device host, shared by the socket's control service and the CLI.
#include <cstdio>
#include <sstream>

#include "emulator/device_host.h"

namespace emu {

namespace {

// Appends a line to a list of lines (kept apart from operator+ chains, which GCC 12 misreads in Release).
void AppendLine(std::string& out, const std::string& line) {
    // The line break goes before a new line, not after it, so the finished text does not end in
    // one.
    if (!out.empty()) out += '\n';
    out += line;
}

// Accepts a string only if all of it is a number from 0 to max. Base 0 lets the prefix decide:
// 0x11 is 17, 011 is 9 and 11 is eleven. On failure out is left as it was, so a caller's default
// survives.
bool ParseNumber(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty()) return false;
    try {
        std::size_t used = 0;
        unsigned long v = std::stoul(s, &used, 0);
        // stoul stops quietly at the first character it cannot use, so 12x is caught by comparing
        // used with the size. It also takes a leading minus and wraps the value around, hence the
        // test for the sign.
        if (used != s.size() || v > max || s[0] == '-') return false;
        *out = v;
        return true;
    } catch (...) {
        // stoul throws both for text without a number and for a value too large for its type;
        // either is a plain refusal here.
        return false;
    }
}

// Joins the words before cutting them into pairs, so 01 02 and 0102 give the same two bytes. No
// digits or an odd number of them fails. Bytes before a bad pair are already in out, so out counts
// only when the result is true.
bool ParseHexBytes(const std::vector<std::string>& words, std::size_t from, std::vector<std::uint8_t>* out) {
    std::string hex;
    for (std::size_t i = from; i < words.size(); ++i) hex += words[i];
    if (hex.empty() || hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned long v;
        // The prefix forces base 16; without it the pair 10 would be read as ten.
        if (!ParseNumber("0x" + hex.substr(i, 2), 0xFF, &v)) return false;
        out->push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Rows break every 16 bytes from the start of the given bytes, not at round addresses: with base 5
// the first two rows are labelled 000005 and 000015.
std::string HexDump(const std::vector<std::uint8_t>& bytes, std::size_t base) {
    std::string out;
    char line[16];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            std::snprintf(line, sizeof line, "%s%06zx:", i ? "\n" : "", base + i);
            out += line;
        }
        std::snprintf(line, sizeof line, " %02x", bytes[i]);
        out += line;
    }
    return out;
}

bool ParseFault(const std::string& s, FaultKind* kind) {
    static const std::pair<const char*, FaultKind> names[] = {
        {"status-ff", FaultKind::StatusFF},         {"status-fe", FaultKind::StatusFE},
        {"no-answer", FaultKind::NoAnswer},         {"wrong-echo", FaultKind::WrongEcho},
        {"write-timeout", FaultKind::WriteTimeout}, {"unplug-during-write", FaultKind::UnplugDuringWrite},
        {"calibration-fails", FaultKind::CalibrationFails}};
    for (auto& [n, k] : names) {
        if (s == n) {
            *kind = k;
            return true;
        }
    }
    return false;
}

std::string Describe(const DeviceSummary& s) {
    std::ostringstream o;
    o << s.id << ' ' << s.product << (s.present ? " plugged" : " unplugged");
    // A partner id of 0 means the device has none.
    if (s.partner) o << " partner " << s.partner;
    for (const auto& p : s.paths) o << "\n  " << p;
    return o.str();
}

}  // namespace

std::string CommandHelp() {
    return "  products                         the products that can be plugged\n"
           "  list                             the devices with their interface paths\n"
           "  plug PRODUCT...                  plug new devices (a wireless mouse comes with its receiver)\n"
           "  unplug ID | replug ID            take a device off the bus and back (its memories stay)\n"
           "  input ID USAGE...                send event reports (e.g. 0x401, 0x505, 0x605)\n"
           "  profile ID N                     press the device's own profile button: game mode N (0-255) in\n"
           "                                   settings byte 0, then the event report 0x401\n"
           "  dump ID [MEMORY [OFFSET [LENGTH]]]  show a memory: info settings keytable keybytes macro status light\n"
           "  poke ID MEMORY OFFSET HEXBYTES   change a memory\n"
           "  fault ID KIND [COMMAND [COUNT]]  status-ff status-fe no-answer wrong-echo write-timeout\n"
           "                                   unplug-during-write calibration-fails; COUNT -1 until cleared\n"
           "  fault ID clear                   drop every pending fault\n"
           "  delay ID|all MS                  per-report delay (1 models a full-speed interrupt endpoint)\n"
           "  reach ID on|off                  whether a wireless mouse is within its receiver's reach\n"
           "  calibration ID MS B0 B1          how long a surface calibration takes and the two bytes it leaves\n"
           "  stats ID                         what the device received: reports per command, sessions, light reports\n";
}

// Runs one request and returns the text to show, for success and failure alike; ok tells which it
// was. ok is cleared first and set only just before a successful return, so an early return is a
// refusal without further code. args[0] names the request and the rest are its arguments.
std::string ExecuteCommand(DeviceHost& host, const std::vector<std::string>& args, bool* ok) {
    *ok = false;
    if (args.empty()) return "no request; requests:\n" + CommandHelp();
    const std::string& cmd = args[0];
    unsigned long id = 0;
    // Fills id as a side effect, so it has to succeed before id is used. It checks only that the
    // word is a number that fits an int, which the casts below rely on; whether such a device
    // exists shows in the host call's result.
    auto needId = [&]() -> bool { return args.size() >= 2 && ParseNumber(args[1], 0x7FFFFFFF, &id); };

    if (cmd == "products") {
        std::string out;
        for (const auto& p : Products()) AppendLine(out, p.name);
        *ok = true;
        return out;
    }
    if (cmd == "list") {
        std::string out;
        for (const auto& s : host.List()) AppendLine(out, Describe(s));
        *ok = true;
        return out;
    }
    if (cmd == "plug") {
        if (args.size() < 2) return "plug needs a product name";
        std::string out;
        // Names are checked before the first plug, so a misspelt last name leaves the host as it
        // was.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!FindProduct(args[i])) return "unknown product " + args[i] + " (see: products)";
        }
        for (std::size_t i = 1; i < args.size(); ++i) {
            auto ids = host.Plug(args[i]);
            // The name is known by now, so no ids means the host is full. Devices plugged earlier
            // in this request stay and are listed in the reply, although the request as a whole
            // counts as failed.
            if (ids.empty()) {
                AppendLine(out, "the host holds at most " + std::to_string(DeviceHost::kMaxDevices) + " devices; " +
                                    args[i] + " and later ones were not plugged");
                return out;
            }
            // One product can bring several devices, such as a wireless mouse with its receiver;
            // each gets its own entry.
            for (int n : ids) {
                if (auto s = host.Describe(n)) AppendLine(out, Describe(*s));
            }
        }
        *ok = true;
        return out;
    }
    if (cmd == "unplug" || cmd == "replug") {
        if (!needId()) return cmd + " needs a device id";
        bool done = cmd == "unplug" ? host.Unplug(static_cast<int>(id)) : host.Replug(static_cast<int>(id));
        if (!done) return "device " + args[1] + (cmd == "unplug" ? " is not plugged" : " is not unplugged");
        *ok = true;
        // The suffix turns the request name into unplugged or replugged.
        return cmd + "ged " + args[1];
    }
    if (cmd == "input") {
        if (!needId() || args.size() < 3) return "input needs a device id and usages";
        std::vector<std::uint16_t> usages;
        // The usages are parsed before the first is sent, so a bad one means that no report goes
        // out.
        for (std::size_t i = 2; i < args.size(); ++i) {
            unsigned long u;
            if (!ParseNumber(args[i], 0xFFFF, &u)) return "bad usage " + args[i];
            usages.push_back(static_cast<std::uint16_t>(u));
        }
        for (auto u : usages) {
            if (!host.SendInput(static_cast<int>(id), u)) return "device " + args[1] + " is not plugged";
        }
        *ok = true;
        return "sent";
    }
    if (cmd == "profile") {
        unsigned long index;
        if (!needId() || args.size() < 3 || !ParseNumber(args[2], 0xFF, &index))
            return "profile needs a device id and a game-mode number 0-255";
        // Presence is asked first, so an unplugged device gets its own message and its settings
        // stay unchanged.
        if (auto d = host.Describe(static_cast<int>(id)); !d || !d->present) return "device " + args[1] + " is not plugged";
        // The new mode is stored before the report goes out, so a client that reads the settings
        // on seeing 0x401 finds it there.
        if (!host.Poke(static_cast<int>(id), "settings", 0, {static_cast<std::uint8_t>(index)}))
            return "device " + args[1] + " keeps no settings";
        if (!host.SendInput(static_cast<int>(id), 0x401)) return "device " + args[1] + " is not plugged";
        *ok = true;
        return "profile " + std::to_string(index);
    }
    if (cmd == "dump") {
        if (!needId()) return "dump needs a device id";
        // Without a memory name, each one in Names() is dumped in turn, with the same offset and
        // length.
        std::vector<std::string> names = args.size() >= 3 ? std::vector<std::string>{args[2]} : Memories::Names();
        unsigned long offset = 0, length = 0xFFFFFFFF;
        if (args.size() >= 4 && !ParseNumber(args[3], 0xFFFFFF, &offset)) return "bad offset " + args[3];
        if (args.size() >= 5 && !ParseNumber(args[4], 0xFFFFFF, &length)) return "bad length " + args[4];
        std::string out;
        for (const auto& n : names) {
            auto bytes = host.Dump(static_cast<int>(id), n);
            if (!bytes) return "no device " + args[1] + " or no memory " + n;
            // Limiting the offset first keeps the subtraction on the next line from wrapping below
            // zero. In a memory of 100 bytes, offset 90 and length 50 show bytes 90 to 99, and
            // offset 200 shows none.
            std::size_t from = std::min<std::size_t>(offset, bytes->size());
            std::size_t to = from + std::min<std::size_t>(length, bytes->size() - from);
            std::vector<std::uint8_t> part(bytes->begin() + static_cast<std::ptrdiff_t>(from),
                                           bytes->begin() + static_cast<std::ptrdiff_t>(to));
            // The heading gives the size of the whole memory even when only a part is shown, and
            // the rows are labelled with offsets in that memory.
            AppendLine(out, n + " (" + std::to_string(bytes->size()) + " bytes)\n" + HexDump(part, from));
        }
        *ok = true;
        return out;
    }
    if (cmd == "stats") {
        if (!needId()) return "stats needs a device id";
        auto m = host.Snapshot(static_cast<int>(id));
        if (!m) return "no device " + args[1];
        std::ostringstream o;
        o << "sessions begun " << m->sessionsBegun << "\nsessions ended " << m->sessionsEnded << "\nlight reports "
          << m->lightReports << "\ncalibrations " << m->calibrations << "\nbad check values "
          << host.BadChecksums(static_cast<int>(id)) << "\ncommands:";
        bool any = false;
        // Shows only the commands received at least once, in order of their code.
        for (int c = 0; c < 256; ++c) {
            if (!m->commandCounts[static_cast<std::size_t>(c)]) continue;
            char name[8];
            std::snprintf(name, sizeof name, "0x%02X", c);
            o << "\n  " << name << ' ' << m->commandCounts[static_cast<std::size_t>(c)];
            any = true;
        }
        if (!any) o << " none";
        *ok = true;
        return o.str();
    }
    if (cmd == "poke") {
        unsigned long offset;
        std::vector<std::uint8_t> bytes;
        // The bytes may be spread over several words: poke 3 settings 0x10 01 02 changes two bytes
        // from offset 16 on.
        if (!needId() || args.size() < 5 || !ParseNumber(args[3], 0xFFFFFF, &offset) || !ParseHexBytes(args, 4, &bytes))
            return "poke needs a device id, a memory, an offset and hex bytes";
        if (!host.Poke(static_cast<int>(id), args[2], offset, bytes)) return "no such device or memory, or out of range";
        *ok = true;
        return "poked " + std::to_string(bytes.size()) + " bytes";
    }
    if (cmd == "fault") {
        if (!needId() || args.size() < 3) return "fault needs a device id and a kind";
        if (args[2] == "clear") {
            if (!host.ClearFaults(static_cast<int>(id))) return "no device " + args[1];
            *ok = true;
            return "cleared";
        }
        // Without a command or count word, the defaults of Fault stand.
        Fault f;
        if (!ParseFault(args[2], &f.kind)) return "unknown fault " + args[2];
        unsigned long command;
        if (args.size() >= 4) {
            if (args[3] != "any" && !ParseNumber(args[3], 0xFF, &command)) return "bad command " + args[3];
            // -1 stands for any command. In that case ParseNumber has not run and command holds no
            // value, so it must not be read.
            f.command = args[3] == "any" ? -1 : static_cast<int>(command);
        }
        if (args.size() >= 5) {
            unsigned long count;
            // ParseNumber refuses a minus sign, so -1, which lasts until cleared, is compared as
            // text. Other counts run from 1 to 1000000; 0 is refused.
            if (args[4] == "-1") f.count = -1;
            else if (ParseNumber(args[4], 1000000, &count) && count > 0) f.count = static_cast<int>(count);
            else return "bad count " + args[4];
        }
        if (!host.AddFault(static_cast<int>(id), f)) return "no device " + args[1];
        *ok = true;
        return "armed";
    }
    if (cmd == "delay") {
        unsigned long ms;
        // The id is not parsed here because the word all may stand in its place; needId runs only
        // in the branch where it does not.
        if (args.size() < 3 || !ParseNumber(args[2], 10000, &ms)) return "delay needs a device id (or all) and milliseconds";
        if (args[1] == "all") {
            host.SetDelayAll(static_cast<std::uint32_t>(ms));
        } else if (!needId() || !host.SetDelay(static_cast<int>(id), static_cast<std::uint32_t>(ms))) {
            return "no device " + args[1];
        }
        *ok = true;
        return "delay set";
    }
    if (cmd == "reach") {
        // Other words are refused here, so comparing with on is enough to tell the two states
        // apart below.
        if (!needId() || args.size() < 3 || (args[2] != "on" && args[2] != "off")) return "reach needs a device id and on or off";
        if (!host.SetInReach(static_cast<int>(id), args[2] == "on")) return "no device " + args[1];
        *ok = true;
        return "reach " + args[2];
    }
    if (cmd == "calibration") {
        unsigned long ms, first, second;
        // The size test comes before the words are indexed, and the chain stops at the first
        // failure, so a short request never reads past the end of args. The time may be up to
        // 600000 ms, ten minutes.
        if (!needId() || args.size() < 5 || !ParseNumber(args[2], 600000, &ms) || !ParseNumber(args[3], 0xFF, &first) ||
            !ParseNumber(args[4], 0xFF, &second))
            return "calibration needs a device id, milliseconds and two bytes";
        if (!host.SetCalibration(static_cast<int>(id), static_cast<std::uint32_t>(ms), static_cast<std::uint8_t>(first),
                                 static_cast<std::uint8_t>(second)))
            return "no device " + args[1];
        *ok = true;
        return "calibration set";
    }
    return "unknown request " + cmd + "; requests:\n" + CommandHelp();
}

}  // namespace emu
