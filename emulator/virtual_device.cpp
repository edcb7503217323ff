/*
 * Emulates the device side of a HID command protocol. The constructor builds the report descriptor
 * and, in step with it, the list of top-level collections whose index addresses a report.
 * HandleOutput takes a report for the command collection, logs and counts it, lets a planned fault
 * step in, and otherwise has Answer read or change the Memories; the reply gets its check value
 * last. Devices given the same Memories see each other's writes, while logs, faults and the count
 * of bad check values belong to one device.
 */
#include "emulator/virtual_device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "devices/keyboard_key_codes.h"

namespace emu {

namespace {

// Report descriptor pieces, one top-level collection each.
void AppendKeyboard(std::vector<std::uint8_t>& d) {
    // The logical maximum 255 takes the two-byte item 0x26, since item data is signed and a single
    // byte 0xFF would read as -1.
    const std::uint8_t k[] = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,  // keyboard, report 1
                              0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
                              0x75, 0x01, 0x95, 0x08, 0x81, 0x02,              // modifiers
                              0x95, 0x01, 0x75, 0x08, 0x81, 0x01,              // reserved
                              0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00,
                              0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00,        // key array
                              0xC0};
    d.insert(d.end(), std::begin(k), std::end(k));
}

void AppendMouse(std::vector<std::uint8_t>& d) {
    // Five button bits and three padding bits fill one byte, so the 16-bit X and Y start on a byte
    // boundary. With its id the report is 1 + 1 + 4 + 1 = 7 bytes long.
    const std::uint8_t m[] = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01,  // mouse, report 1
                              0x09, 0x01, 0xA1, 0x00,
                              0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01,
                              0x95, 0x05, 0x75, 0x01, 0x81, 0x02,              // buttons
                              0x95, 0x01, 0x75, 0x03, 0x81, 0x01,              // padding
                              0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x16, 0x01, 0x80, 0x26, 0xFF, 0x7F,
                              0x75, 0x10, 0x95, 0x02, 0x81, 0x06,              // X, Y
                              0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06,  // wheel
                              0xC0, 0xC0};
    d.insert(d.end(), std::begin(m), std::end(m));
}

void AppendSystemControl(std::vector<std::uint8_t>& d) {
    const std::uint8_t s[] = {0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02,  // system control, report 2
                              0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25, 0x01,
                              0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};
    d.insert(d.end(), std::begin(s), std::end(s));
}

// The event channel: one 16-bit value per report (0x401, 0x5xx, 0x6xx, ...).
void AppendConsumer(std::vector<std::uint8_t>& d) {
    // The maximum 0xFFFF needs the four-byte item 0x27; in a two-byte item it would read as -1,
    // below the minimum of 0.
    const std::uint8_t c[] = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, kInputReportId,
                              0x09, 0x01, 0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00,
                              0x75, 0x10, 0x95, 0x01, 0x81, 0x02, 0xC0};
    d.insert(d.end(), std::begin(c), std::end(c));
}

// The command collection: 63 data bytes each way behind report id 4.
void AppendVendor(std::vector<std::uint8_t>& d, std::uint16_t page, std::uint8_t usage) {
    // Items hold values low byte first, so page 0xFF00 is written as 0x00, 0xFF.
    const std::uint8_t v[] = {0x06, static_cast<std::uint8_t>(page & 0xFF), static_cast<std::uint8_t>(page >> 8),
                              0x09, usage, 0xA1, 0x01, 0x85, kCommandReportId,
                              0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
                              0x09, 0x01, 0x81, 0x02,
                              0x09, 0x02, 0x91, 0x02, 0xC0};
    d.insert(d.end(), std::begin(v), std::end(v));
}

// Factory key codes of a mouse, by which the program recognises the buttons.
const std::uint8_t kMouseKeys[][3] = {
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x10, 0x10, 0x00}, {0x10, 0x08, 0x00},
    {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00}, {0xA0, 0x03, 0x00}, {0x16, 0x90, 0x01},
    {0x10, 0x10, 0x01}, {0x10, 0x08, 0x01}, {0x30, 0x23, 0x02}, {0xD0, 0x01, 0x00}, {0xD0, 0x02, 0x00},
    {0x20, 0x00, 0x59}, {0x20, 0x00, 0x5A}, {0x20, 0x00, 0x5B}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x5D},
    {0x20, 0x00, 0x5E}, {0x00, 0x00, 0x00}};
// Must have as many rows as kMouseKeys, because Factory bounds its index by the size of that table
// for both.
const std::uint8_t kMouseKeys1310[][3] = {
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00},
    {0x13, 0x03, 0x00}, {0xA0, 0x03, 0x00}, {0x16, 0x90, 0x01}, {0x10, 0x10, 0x01}, {0x10, 0x08, 0x01},
    {0xD0, 0x01, 0x00}, {0xD0, 0x02, 0x00}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x59}, {0x10, 0x10, 0x00},
    {0x20, 0x00, 0x5D}, {0x20, 0x00, 0x5A}, {0x10, 0x08, 0x00}, {0x20, 0x00, 0x5E}, {0x20, 0x00, 0x5B},
    {0x30, 0x23, 0x02}, {0x00, 0x00, 0x00}};

}  // namespace

key_table::Code KeyboardPositionCode(std::size_t position) {
    if (position >= DefaultKeyCodeTable.size()) return {0x20, 0x00, static_cast<std::uint8_t>(0x04 + position)};
    // The factor 5 reaches each entry exactly once as long as the table size is not a multiple of
    // 5. With 126 entries, position 25 gives 128 mod 126 = 2.
    return DefaultKeyCodeTable[(5 * position + 3) % DefaultKeyCodeTable.size()];
}

// The pointer leads into this object and is valid only while it lives; an unknown name gives null.
// A name added here belongs in Names too.
std::vector<std::uint8_t>* Memories::ByName(const std::string& name) {
    if (name == "info") return &info;
    if (name == "settings") return &settings;
    if (name == "keytable") return &keyTable;
    if (name == "keybytes") return &keyBytes;
    if (name == "macro") return &macro;
    if (name == "status") return &status;
    if (name == "light") return &light;
    return nullptr;
}

const std::vector<std::string>& Memories::Names() {
    static const std::vector<std::string> names = {"info", "settings", "keytable", "keybytes",
                                                   "macro", "status", "light"};
    return names;
}

std::shared_ptr<Memories> Memories::Factory(const ProductSpec& spec) {
    auto m = std::make_shared<Memories>();
    m->info[0] = static_cast<std::uint8_t>(spec.pid & 0xFF);
    m->info[1] = static_cast<std::uint8_t>(spec.pid >> 8);
    m->info[2] = 0x01;  // firmware version 1.0
    m->info[3] = 0x00;
    m->info[4] = static_cast<std::uint8_t>(spec.kind);
    m->info[5] = spec.keyCount;
    m->info[6] = spec.macroUnits;
    m->info[7] = 1;  // wireless light on
    m->info[8] = spec.wideKeyTable;
    // The size has to agree with info[6]: 2 units give 256 bytes. With 0 units Answer refuses
    // every macro write that carries data.
    m->macro.assign(128u * spec.macroUnits, 0);
    // Each position maps to itself, but there are 512 entries and a byte wraps at 256, so entry
    // 300 holds 44.
    for (std::size_t i = 0; i < m->keyBytes.size(); ++i) m->keyBytes[i] = static_cast<std::uint8_t>(i);
    const std::size_t keys = spec.wideKeyTable == 1 ? 30 : spec.keyCount;
    for (std::size_t k = 0; k < keys; ++k) {
        // This code stays for mouse keys past the 22 table rows: key 22 keeps 0x04 + 22 = 0x1A.
        std::uint8_t code[3] = {0x20, 0x00, static_cast<std::uint8_t>(0x04 + k)};
        if (spec.kind == kKindMouse || spec.kind == kKindReceiver) {
            const auto& table = spec.pid == 0x1310 ? kMouseKeys1310 : kMouseKeys;
            if (k < std::size(kMouseKeys)) std::copy(table[k], table[k] + 3, code);
        } else if (spec.kind == kKindKeyboard) {
            // A keyboard holds the factory codes of its keys in an order of its own.
            const key_table::Code c = KeyboardPositionCode(k);
            code[0] = c.type, code[1] = c.data1, code[2] = c.data2;
        } else if (k == 0) {
            code[2] = 0x29;  // Esc
        }
        // All ten slots start out alike. A key takes three bytes, so key 5 of slot 2 begins at 2 *
        // 512 + 15 = 1039.
        for (std::size_t slot = 0; slot < 10; ++slot) std::copy(code, code + 3, &m->keyTable[slot * 512 + 3 * k]);
    }
    m->status[0] = 80;  // battery percentage
    if (spec.kind == kKindMouse || spec.kind == kKindReceiver) m->status[4] = 4;  // no special game mode
    if (spec.kind == kKindMousePad) {
        // A pad leaves the factory with a static light in each of its ten profiles, profile 0 active.
        for (std::size_t p = 0; p < 10; ++p) {
            // Byte 0 is skipped in source and target: profile 3 fills bytes 193 to 200, and byte
            // 192 keeps its zero.
            const std::uint8_t record[9] = {0, 1, 4, 1, 0, 0, 0x00, 0x99, 0xFF};
            std::copy(std::begin(record) + 1, std::end(record), &m->settings[p * 64 + 1]);
        }
    }
    return m;
}

VirtualDevice::VirtualDevice(int id, const ProductSpec& spec, std::shared_ptr<Memories> memories)
    : id_(id), spec_(spec), mem_(std::move(memories)) {
    // Each append to descriptor_ needs an add in the same order, since a collection's index is its
    // place in the descriptor.
    auto add = [&](std::uint16_t page, std::uint16_t usage, std::uint8_t rid) {
        collections_.push_back({page, usage, rid});
    };
    // Page 0xFF00 puts the command collection first, at index 0; for other pages it comes last, at
    // index 3. The event channel has index 2 either way.
    if (spec.commandUsagePage == 0xFF00) {
        AppendVendor(descriptor_, 0xFF00, 0x01);
        add(0xFF00, 0x01, kCommandReportId);
        AppendMouse(descriptor_);
        add(0x01, 0x02, 1);
        commandCollection_ = 0;
    } else {
        if (spec.kind == kKindMouse || spec.kind == kKindReceiver) {
            AppendMouse(descriptor_);
            add(0x01, 0x02, 1);
        } else {
            AppendKeyboard(descriptor_);
            add(0x01, 0x06, 1);
        }
        AppendSystemControl(descriptor_);
        add(0x01, 0x80, 2);
    }
    AppendConsumer(descriptor_);
    add(0x0C, 0x01, kInputReportId);
    inputCollection_ = static_cast<int>(collections_.size()) - 1;
    if (spec.commandUsagePage != 0xFF00) {
        AppendVendor(descriptor_, spec.commandUsagePage, 0x92);
        add(spec.commandUsagePage, 0x92, kCommandReportId);
        commandCollection_ = static_cast<int>(collections_.size()) - 1;
    }
}

std::string VirtualDevice::Path(int collectionIndex) const {
    char buf[160];
    // The col part counts from 1 and the last field from 0, both in hex: index 9 gives col0a and
    // 0009. Adding the id keeps devices with equal vendor and product ids apart.
    std::snprintf(buf, sizeof buf,
                  "\\\\?\\hid#vid_%04x&pid_%04x&mi_01&col%02x#8&%x&0&%04x#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  spec_.vid, spec_.pid, collectionIndex + 1, 0x1d2c0000u + static_cast<unsigned>(id_),
                  collectionIndex);
    return buf;
}

std::uint16_t VirtualDevice::CheckValue(const Report& r) {
    unsigned sum = 0;
    // The sum leaves out bytes 1 and 2, where it is stored, so setting it does not change it. It
    // is at most 61 * 255 = 15555 and fits 16 bits.
    for (std::size_t i = 3; i < kReportSize; ++i) sum += r[i];
    return static_cast<std::uint16_t>(sum);
}

void VirtualDevice::SetCheckValue(Report& r) {
    std::uint16_t v = CheckValue(r);
    r[1] = static_cast<std::uint8_t>(v & 0xFF);
    r[2] = static_cast<std::uint8_t>(v >> 8);
}

Report VirtualDevice::InputReport(std::uint16_t usage) const {
    Report r{};
    r[0] = kInputReportId;
    r[1] = static_cast<std::uint8_t>(usage & 0xFF);
    r[2] = static_cast<std::uint8_t>(usage >> 8);
    return r;
}

std::optional<Fault> VirtualDevice::TakeFault(std::uint8_t command) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->command >= 0 && it->command != command) continue;
        if (it->kind == FaultKind::CalibrationFails && command != 0x19) continue;
        // Copied before the erase below destroys the element. A count of 2 serves two matching
        // reports; a negative count is not decremented, so the fault stays until ClearFaults.
        Fault f = *it;
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        return f;
    }
    return std::nullopt;
}

WriteOutcome VirtualDevice::HandleOutput(int collectionIndex, const std::uint8_t* report, std::size_t length) {
    WriteOutcome out;
    // Reports for other collections or ids complete without a reply and are not logged. The length
    // is tested before the first byte is read.
    if (collectionIndex != commandCollection_ || length == 0 || report[0] != kCommandReportId) return out;
    Report req{};
    // A short report is padded with zeros and a long one cut to 64 bytes, so later code can index
    // freely.
    std::copy(report, report + std::min(length, kReportSize), req.begin());
    static std::atomic<std::uint64_t> arrivals{0};
    // Both queues drop their oldest entry together, which keeps entry i of one matched with entry
    // i of the other.
    if (outputLog_.size() >= 4096) {
        outputLog_.pop_front();
        outputOrder_.pop_front();
    }
    outputLog_.push_back(req);
    outputOrder_.push_back(++arrivals);
    ++mem_->commandCounts[req[3]];
    // Such a device still logs and counts the report, but uses up no fault and changes no other
    // memory.
    if (!spec_.answersCommands) return out;

    std::optional<Fault> fault = TakeFault(req[3]);
    if (fault) {
        switch (fault->kind) {
        case FaultKind::WriteTimeout: out.completes = false; return out;
        case FaultKind::UnplugDuringWrite: out.completes = false; out.unplug = true; return out;
        case FaultKind::NoAnswer: return out;
        default: break;
        }
    }
    Report reply{};
    if (fault && (fault->kind == FaultKind::StatusFF || fault->kind == FaultKind::StatusFE)) {
        // Answer is not called here, so no memory changes; the reply echoes the request's header
        // with its data cleared.
        reply = req;
        std::fill(reply.begin() + 8, reply.end(), 0);
        reply[7] = fault->kind == FaultKind::StatusFF ? 0xFF : 0xFE;
    } else {
        reply = Answer(req);
    }
    // Answer has already run, so the request took effect although the echo is wrong: 0x05 comes
    // back as 0x85.
    if (fault && fault->kind == FaultKind::WrongEcho) reply[3] = static_cast<std::uint8_t>(req[3] ^ 0x80);
    // The echo test rules out a wrong echo (0x99) and an unreachable mouse (0xAA), the status test
    // a refused request.
    if (req[3] == 0x19 && reply[7] == 0 && reply[3] == 0x19) {
        out.calibrationStarted = true;
        out.calibrationFails = fault && fault->kind == FaultKind::CalibrationFails;
    }
    // Has to follow the last change to the reply, or the sum would not match its bytes.
    SetCheckValue(reply);
    out.replies.push_back(reply);
    return out;
}

// The device's own answer to one command report.
Report VirtualDevice::Answer(const Report& req) {
    Report reply{};
    reply[0] = kCommandReportId;
    reply[3] = req[3];
    reply[4] = req[4];
    reply[5] = req[5];
    reply[6] = req[6];
    const std::uint8_t command = req[3];
    const std::size_t len = req[4];
    const std::size_t offset = req[5] | (req[6] << 8);
    Memories& m = *mem_;

    // Tested before the check value, so an unreachable mouse adds nothing to badChecksums_.
    if (spec_.kind == kKindReceiver && !m.inReach) {
        reply[3] = 0xAA;  // the receiver cannot reach its mouse
        return reply;
    }
    // The calibration request carries no check value.
    if (command != 0x19 && CheckValue(req) != static_cast<std::uint16_t>(req[1] | (req[2] << 8))) {
        ++badChecksums_;
        reply[7] = 0xFF;
        return reply;
    }

    auto read = [&](const std::uint8_t* src, std::size_t size) {
        // The 56-byte limit is what fits behind the 8 header bytes. For the 45 bytes of info,
        // offset 40 with length 5 passes and length 6 is refused as a whole, not shortened.
        if (len > kMaxChunk || offset + len > size) return false;
        std::copy(src + offset, src + offset + len, reply.begin() + 8);
        return true;
    };
    auto write = [&](std::uint8_t* dst, std::size_t size) {
        if (len > kMaxChunk || offset + len > size) return false;
        std::copy(req.begin() + 8, req.begin() + 8 + static_cast<std::ptrdiff_t>(len), dst + offset);
        return true;
    };

    bool ok = true;
    switch (command) {
    case 0x01: m.sessionOpen = true; ++m.sessionsBegun; break;
    case 0x02: m.sessionOpen = false; ++m.sessionsEnded; break;
    case 0x1C: break;
    case 0x03: ok = read(m.info.data(), m.info.size()); break;
    case 0x05: ok = read(m.settings.data(), m.settings.size()); break;
    case 0x06: ok = write(m.settings.data(), m.settings.size()); break;
    case 0x07: ok = read(m.keyTable.data(), m.keyTable.size()); break;
    case 0x09: ok = write(m.keyTable.data(), m.keyTable.size()); break;
    case 0x1B: ok = read(m.keyBytes.data(), m.keyBytes.size()); break;
    case 0x15: ok = write(m.macro.data(), m.macro.size()); break;
    case 0x12:
        ok = write(m.light.data(), m.light.size());
        if (ok) ++m.lightReports;
        break;
    case 0x19: ++m.calibrations; break;
    case 0x1A: ok = read(m.status.data(), m.status.size()); break;
    // Byte 8 tells this answer from the unreachable reply, which also carries 0xAA in byte 3 but
    // leaves byte 8 at zero.
    case 0xAA: reply[8] = 0xFF; break;  // the link answers
    default: ok = false; break;
    }
    if (!ok) reply[7] = 0xFF;
    return reply;
}

}  // namespace emu
