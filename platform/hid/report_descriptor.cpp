/*
 * Turns the bytes of a HID report descriptor into a list of application collections, then answers
 * queries about one of them and unpacks its reports. ParseDescriptor walks the items once,
 * carrying global and local state, and records for each data field its place in the report
 * together with the report lengths of the whole device. Preparsed takes one collection and those
 * lengths, and its query methods read them without changing anything. The unpacking calls pick
 * fields by type, usage page and the report id in the first byte, check the report length, and
 * only then read bits. Offsets inside fields start after the id byte, while lengths include it.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace hid {
namespace {

// Reports longer than this cannot be described by the 16-bit byte lengths (which include the id byte).
constexpr std::uint64_t kMaxReportBits = 0xFFFEull * 8;

// A single usage (min equals max) or an inclusive span of usages on one page. Usage lists are
// walked by size, so the order of items decides which element or array index gets which usage.
struct UsageItem {
    std::uint16_t page = 0;
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    bool isRange = false;
    // Computed in 32 bits because the full span 0 to 0xFFFF holds 65536 usages, one more than 16
    // bits can count. It needs min <= max, which Locals::Resolve ensures by swapping reversed
    // ends.
    std::uint32_t Size() const { return std::uint32_t(max) - min + 1; }
};

// One non-constant main item of a collection: count elements of bitSize bits each, packed from
// bitOffset. A variable field gives each element its own usage, while an array element holds an
// index into the usage list. An array is also marked as a button field, so the value lookups meet
// variable fields only.
struct Field {
    ReportType type = ReportType::Input;
    std::uint8_t reportId = 0;
    std::uint32_t bitOffset = 0;  // from the first byte after the id byte
    std::uint16_t bitSize = 0;
    std::uint16_t count = 0;
    bool array = false;
    bool button = false;
    std::int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
    std::vector<UsageItem> usages;  // never empty

    // Usage of element j of a variable field: elements past the list repeat the last usage.
    UsageItem VariableUsage(std::uint32_t j) const {
        // With usages 1..3 followed by 0x30, element 1 gives 2, element 3 leaves the first item
        // with j reduced to 0 and gives 0x30, and element 5 runs off the list and gives 0x30
        // again.
        for (const UsageItem& u : usages) {
            if (j < u.Size()) return {u.page, std::uint16_t(u.min + j), std::uint16_t(u.min + j), false};
            j -= u.Size();
        }
        const UsageItem& last = usages.back();
        return {last.page, last.max, last.max, false};
    }
    // Usage at an index of an array field's list; nullopt past its end.
    std::optional<UsageItem> ArrayUsage(std::uint32_t index) const {
        for (const UsageItem& u : usages) {
            // Only page and min mean anything in this result. max stays 0, so Size() must not be
            // called on it.
            if (index < u.Size()) return UsageItem{u.page, std::uint16_t(u.min + index), 0, false};
            index -= u.Size();
        }
        return std::nullopt;
    }
    bool HasPage(std::uint16_t page) const {
        return std::any_of(usages.begin(), usages.end(), [&](const UsageItem& u) { return u.page == page; });
    }
};

// The enum order is the index into the three-element arrays of ids, bit counts and byte lengths,
// so the enumerators must stay 0, 1 and 2.
constexpr int TypeIndex(ReportType t) { return static_cast<int>(t); }
// A caller can cast any integer to ReportType, so the unpacking calls check it before it is used
// as an array index.
bool ValidType(ReportType t) { return TypeIndex(t) >= 0 && TypeIndex(t) <= 2; }

using BitsById = std::map<std::uint8_t, std::uint64_t>;

struct Collection {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::vector<Field> fields;
    std::array<std::set<std::uint8_t>, 3> ids;  // ids with any item of that type in this collection
};

// What a successful parse yields. Only application collections at the outermost level are listed,
// and the position in this list is the collectionIndex that PreparsedData::Parse takes.
struct Descriptor {
    std::vector<Collection> collections;
    std::array<BitsById, 3> bits;  // report lengths, device-wide, per type and id
};

// State that stays in force from one main item to the next until another global item changes it.
// Push and pop copy the whole struct, but the running report offsets live in Descriptor::bits, so
// a pop never moves an offset back.
struct Globals {
    std::uint16_t usagePage = 0;
    std::int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
    std::int32_t unitExponent = 0;
    std::uint32_t unit = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct PendingUsage {
    std::uint32_t value = 0;
    bool extended = false;  // a 4-byte item carries its own page in the high half
};

// Usages gathered for the next main item, which resolves and then clears them. The list keeps
// declaration order, since that order assigns usages to elements.
struct Locals {
    std::vector<std::pair<PendingUsage, std::optional<PendingUsage>>> items;  // single usage or min..max
    std::optional<PendingUsage> min, max;

    // The two ends may arrive in either order, so this runs after each of them and appends the
    // range once both are present. Clearing them lets the next pair start afresh.
    void AddRangeIfComplete() {
        if (min && max) {
            items.emplace_back(*min, *max);
            min.reset();
            max.reset();
        }
    }
    // Pages are settled here, at the main item, so a short usage takes the page in force now and
    // not the one in force when it was declared. The call empties the pending minimum and maximum,
    // and the caller then resets the whole struct.
    std::vector<UsageItem> Resolve(std::uint16_t globalPage) {
        // A minimum without a maximum (or the reverse) counts as one usage.
        if (min) items.emplace_back(*min, std::nullopt);
        if (max) items.emplace_back(*max, std::nullopt);
        min.reset();
        max.reset();
        std::vector<UsageItem> out;
        for (const auto& [first, second] : items) {
            auto pageOf = [&](const PendingUsage& p) {
                return p.extended ? std::uint16_t(p.value >> 16) : globalPage;
            };
            UsageItem u;
            u.page = pageOf(first);
            u.min = std::uint16_t(first.value);
            if (second) {
                // A range has a single page. The minimum's own page wins, and the maximum's is
                // used only when the minimum carries none.
                if (!first.extended && second->extended) u.page = pageOf(*second);
                u.max = std::uint16_t(second->value);
                u.isRange = true;
                // Reversed ends are put in order so that Size() cannot wrap around.
                if (u.max < u.min) std::swap(u.min, u.max);
            } else {
                u.max = u.min;
            }
            out.push_back(u);
        }
        return out;
    }
};

// Returns nullopt for a truncated item, unbalanced collections, a pop with nothing pushed, an
// out-of-range size, count or id, or a report that grows too long. An empty input parses to a
// descriptor without collections.
std::optional<Descriptor> ParseDescriptor(const std::vector<std::uint8_t>& d) {
    Descriptor out;
    Globals g;
    std::vector<Globals> stack;
    Locals locals;
    int depth = 0;
    int top = -1;  // current top-level collection, -1 outside one (or inside a non-application one)

    std::size_t pos = 0;
    while (pos < d.size()) {
        const std::uint8_t prefix = d[pos];
        if (prefix == 0xFE) {  // long item: skipped, but it must fit
            if (pos + 3 > d.size()) return std::nullopt;
            const std::size_t size = d[pos + 1];
            if (pos + 3 + size > d.size()) return std::nullopt;
            pos += 3 + size;
            continue;
        }
        // The low two bits of the prefix encode the data size, where 3 stands for four bytes. An
        // item without data reads as 0.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + size > d.size()) return std::nullopt;
        std::uint32_t u = 0;
        // Item data is little-endian. It is kept both unsigned (u) and sign-extended from its own
        // width (s): the single byte 0xFF gives u = 255 and s = -1, while the two bytes 0xFF 0x00
        // give 255 for both.
        for (std::size_t i = 0; i < size; ++i) u |= std::uint32_t(d[pos + 1 + i]) << (8 * i);
        std::int32_t s = static_cast<std::int32_t>(u);
        if (size == 1) s = static_cast<std::int8_t>(u);
        if (size == 2) s = static_cast<std::int16_t>(u);
        pos += 1 + size;

        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 0) {  // main
            switch (tag) {
            case 0x8:
            case 0x9:
            case 0xB: {
                const ReportType rt = tag == 0x8 ? ReportType::Input : tag == 0x9 ? ReportType::Output
                                                                                  : ReportType::Feature;
                const std::uint64_t width = std::uint64_t(g.reportSize) * g.reportCount;
                // The offset advances for fields outside an application collection too, because
                // reports are laid out across the whole device. The lookup also creates the entry
                // when the width is 0, and the Preparsed constructor relies on finding an entry
                // for each id of a collection.
                std::uint64_t& offset = out.bits[TypeIndex(rt)][g.reportId];
                const std::uint64_t start = offset;
                offset += width;
                // Size and count are each at most 0xFFFF, so the 64-bit sum cannot overflow before
                // this check. Passing it also means that the start offset fits the 32-bit
                // bitOffset.
                if (offset > kMaxReportBits) return std::nullopt;
                auto usages = locals.Resolve(g.usagePage);
                if (top >= 0) {
                    Collection& c = out.collections[top];
                    // Recorded before the constant test, so an id whose items are all padding
                    // still gives the collection a report length.
                    c.ids[TypeIndex(rt)].insert(g.reportId);
                    // Bit 0 marks constant data, which is padding. It has already moved the offset
                    // and needs no field.
                    const bool constant = u & 1;
                    if (!constant && width > 0) {
                        Field f;
                        f.type = rt;
                        f.reportId = g.reportId;
                        f.bitOffset = static_cast<std::uint32_t>(start);
                        f.bitSize = static_cast<std::uint16_t>(g.reportSize);
                        f.count = static_cast<std::uint16_t>(g.reportCount);
                        // Bit 1 set means variable, clear means array. Arrays count as buttons
                        // whatever their element size, and variable fields only when their
                        // elements are one bit wide.
                        f.array = !(u & 2);
                        f.button = f.array || g.reportSize == 1;
                        f.logicalMin = g.logicalMin;
                        f.logicalMax = g.logicalMax;
                        f.physicalMin = g.physicalMin;
                        f.physicalMax = g.physicalMax;
                        // Without a declared usage the field gets usage 0 on the current page.
                        // This keeps the list non-empty, as VariableUsage needs when it takes the
                        // last item.
                        f.usages = usages.empty() ? std::vector<UsageItem>{{g.usagePage, 0, 0, false}} : usages;
                        c.fields.push_back(std::move(f));
                    }
                }
                locals = {};
                break;
            }
            case 0xA: {  // collection
                auto usages = locals.Resolve(g.usagePage);
                // Only an outermost collection can become a listed one. Nested collections just
                // raise the depth, so their fields go to the enclosing top-level collection.
                if (depth == 0) {
                    top = -1;
                    // Type 1 is an application collection. For another type top stays -1, and the
                    // items inside still move the report offsets but are stored nowhere.
                    if (u == 1) {
                        Collection c;
                        if (!usages.empty()) {
                            // The first declared usage names the collection. If there is none,
                            // page and usage stay 0.
                            c.usagePage = usages.front().page;
                            c.usage = usages.front().min;
                        }
                        out.collections.push_back(std::move(c));
                        top = static_cast<int>(out.collections.size()) - 1;
                    }
                }
                ++depth;
                locals = {};
                break;
            }
            case 0xC:  // end collection
                if (depth == 0) return std::nullopt;
                if (--depth == 0) top = -1;
                locals = {};
                break;
            // Other main items also end the scope of the local items.
            default:
                locals = {};
                break;
            }
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x0: g.usagePage = static_cast<std::uint16_t>(u); break;
            case 0x1: g.logicalMin = s; break;
            case 0x2: g.logicalMax = s; break;
            case 0x3: g.physicalMin = s; break;
            case 0x4: g.physicalMax = s; break;
            case 0x5: g.unitExponent = s; break;
            case 0x6: g.unit = u; break;
            case 0x7:
                if (u > 0xFFFF) return std::nullopt;
                g.reportSize = u;
                break;
            case 0x8:
                // Id 0 is refused because 0 is the value Globals starts with, and so stands for a
                // device that declares no ids.
                if (u == 0 || u > 0xFF) return std::nullopt;
                g.reportId = static_cast<std::uint8_t>(u);
                break;
            case 0x9:
                if (u > 0xFFFF) return std::nullopt;
                g.reportCount = u;
                break;
            case 0xA: stack.push_back(g); break;
            case 0xB:
                if (stack.empty()) return std::nullopt;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 2) {  // local
            // The page in the high half counts only for a four-byte item. Shorter items wait for
            // the global page in Resolve.
            const PendingUsage p{u, size == 4};
            switch (tag) {
            case 0x0: locals.items.emplace_back(p, std::nullopt); break;
            case 0x1:
                locals.min = p;
                locals.AddRangeIfComplete();
                break;
            case 0x2:
                locals.max = p;
                locals.AddRangeIfComplete();
                break;
            default: break;  // designators, strings and delimiters carry nothing we use
            }
        }
    }
    // A collection left open makes the whole descriptor malformed.
    if (depth != 0) return std::nullopt;
    return out;
}

// Reads bits starting from the lowest bit of each byte and may cross byte borders. With bytes 0xF0
// 0x0A, offset 4 and size 8, the low four result bits come from the first byte and the high four
// from the second, giving 0xAF. Fields wider than 32 bits yield their lowest 32. There is no
// bounds check here, so callers must compare the report length first.
std::uint32_t ExtractBits(const std::uint8_t* data, std::uint64_t bitOffset, std::uint32_t bitSize) {
    std::uint32_t v = 0;
    const std::uint32_t n = std::min<std::uint32_t>(bitSize, 32);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t b = bitOffset + i;
        if ((data[b >> 3] >> (b & 7)) & 1) v |= 1u << i;
    }
    return v;
}

// Flips the sign bit and subtracts its weight. For 8 bits, 0xFF becomes 0x7F - 0x80 = -1, and 0x7F
// becomes 0xFF - 0x80 = 0x7F. The input must have no bits set above the given width, which
// ExtractBits ensures.
std::int32_t SignExtend(std::uint32_t v, std::uint32_t bits) {
    if (bits == 0 || bits >= 32) return static_cast<std::int32_t>(v);
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((v ^ sign) - sign);
}

// Owns one collection and the byte lengths of its reports. Nothing changes after construction, so
// the const methods can run on several threads at once.
class Preparsed final : public PreparsedData {
public:
    Preparsed(Collection c, const std::array<BitsById, 3>& bits) : c_(std::move(c)) {
        // Rounds the bits up to whole bytes and adds the id byte: 9 bits give (9 + 7) / 8 + 1 = 3.
        // The parser's limit keeps the largest result at 0xFFFF. The ids are read from c_ because
        // c has been moved from by now.
        for (int t = 0; t < 3; ++t)
            for (std::uint8_t id : c_.ids[t]) bytes_[t][id] = static_cast<std::uint16_t>((bits[t].at(id) + 7) / 8 + 1);
    }

    Caps GetCaps() const override {
        Caps caps;
        caps.usage = c_.usage;
        caps.usagePage = c_.usagePage;
        caps.inputReportByteLength = ByteLength(ReportType::Input);
        caps.outputReportByteLength = ByteLength(ReportType::Output);
        caps.featureReportByteLength = ByteLength(ReportType::Feature);
        // Counts are taken from the lists themselves, so they match what GetButtonCaps and
        // GetValueCaps return.
        caps.numberInputButtonCaps = static_cast<std::uint16_t>(GetButtonCaps(ReportType::Input).size());
        caps.numberInputValueCaps = static_cast<std::uint16_t>(GetValueCaps(ReportType::Input).size());
        caps.numberOutputButtonCaps = static_cast<std::uint16_t>(GetButtonCaps(ReportType::Output).size());
        caps.numberOutputValueCaps = static_cast<std::uint16_t>(GetValueCaps(ReportType::Output).size());
        caps.numberFeatureButtonCaps = static_cast<std::uint16_t>(GetButtonCaps(ReportType::Feature).size());
        caps.numberFeatureValueCaps = static_cast<std::uint16_t>(GetValueCaps(ReportType::Feature).size());
        return caps;
    }

    // An array yields one entry per usage item, however many slots it has. A type outside the enum
    // matches no field and gives an empty list.
    std::vector<ButtonCaps> GetButtonCaps(ReportType type) const override {
        std::vector<ButtonCaps> out;
        for (const Field& f : c_.fields) {
            if (f.type != type || !f.button) continue;
            ForEachCap(f, [&](const UsageItem& u, std::uint32_t) {
                out.push_back({u.page, f.reportId, u.isRange, u.min, u.max});
            });
        }
        return out;
    }

    std::vector<ValueCaps> GetValueCaps(ReportType type) const override {
        std::vector<ValueCaps> out;
        for (const Field& f : c_.fields) {
            if (f.type != type || f.button) continue;
            ForEachCap(f, [&](const UsageItem& u, std::uint32_t count) {
                ValueCaps v;
                v.usagePage = u.page;
                v.reportId = f.reportId;
                v.isRange = u.isRange;
                v.usageMin = u.min;
                v.usageMax = u.max;
                v.logicalMin = f.logicalMin;
                v.logicalMax = f.logicalMax;
                v.physicalMin = f.physicalMin;
                v.physicalMax = f.physicalMax;
                v.bitSize = f.bitSize;
                // The number of elements this entry covers, not the field's total. Two single
                // usages over two elements give two entries of 1, while one usage over three
                // elements gives one entry of 3.
                v.reportCount = static_cast<std::uint16_t>(count);
                out.push_back(v);
            });
        }
        return out;
    }

    // An upper bound for sizing the buffer of GetUsages. It adds up fields of all report ids and
    // takes a field's full count even if only some of its usages are on the page. Page 0 matches
    // any page.
    std::uint32_t MaxUsageListLength(ReportType type, std::uint16_t usagePage) const override {
        std::uint32_t n = 0;
        for (const Field& f : c_.fields)
            if (f.type == type && f.button && (usagePage == 0 || f.HasPage(usagePage))) n += f.count;
        return n;
    }

    // Lists the usages that are on in one report. The error returns leave *count as it was; it is
    // written only on success or when the buffer is too small.
    HidStatus GetUsages(ReportType type, std::uint16_t usagePage, std::uint16_t* usages, std::uint32_t* count,
                        const std::uint8_t* report, std::size_t length) const override {
        if (!ValidType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
        // A null buffer is accepted with a count of 0, which lets a caller ask for the needed size
        // first.
        if (!count || !report || (!usages && *count > 0)) return HIDP_STATUS_NULL;
        if (length == 0) return HIDP_STATUS_INVALID_REPORT_LENGTH;
        const std::uint32_t capacity = *count;
        std::uint32_t found = 0;
        bool pageSeen = false, idSeen = false;
        auto add = [&](std::uint16_t usage) {
            // Counting goes on past the capacity without writing, so the final count tells how
            // large the buffer must be.
            if (found < capacity) usages[found] = usage;
            ++found;
        };
        for (const Field& f : c_.fields) {
            if (f.type != type || !f.button || !f.HasPage(usagePage)) continue;
            pageSeen = true;
            if (f.reportId != report[0]) continue;
            idSeen = true;
            // Matching fields share the type and the id in report[0], so they share one length
            // too. A short report is therefore refused at the first of them, before any usage is
            // written.
            if (length < ReportLength(type, f.reportId)) return HIDP_STATUS_INVALID_REPORT_LENGTH;
            const std::uint8_t* data = report + 1;
            for (std::uint32_t j = 0; j < f.count; ++j) {
                const std::uint64_t bit = f.bitOffset + std::uint64_t(j) * f.bitSize;
                if (!f.array) {
                    if (!ExtractBits(data, bit, 1)) continue;
                    const UsageItem u = f.VariableUsage(j);
                    if (u.page == usagePage) add(u.min);
                    continue;
                }
                std::uint32_t raw = ExtractBits(data, bit, f.bitSize);
                // The sign of the logical minimum alone decides whether the raw bits are signed.
                // 64 bits hold either reading without loss.
                const std::int64_t v = f.logicalMin < 0 ? SignExtend(raw, f.bitSize) : std::int64_t(raw);
                if (v < f.logicalMin || v > f.logicalMax) continue;  // out of range: no usage in this slot
                // Array values count from the logical minimum. With a minimum of 1 and usages
                // 0x10..0x14, the value 3 is index 2 and gives 0x12. Usage 0 means that nothing is
                // pressed in that slot and is left out.
                const auto u = f.ArrayUsage(static_cast<std::uint32_t>(v - f.logicalMin));
                if (u && u->page == usagePage && u->min != 0) add(u->min);
            }
        }
        // The two flags separate a page that no button field of this type has from one that exists
        // only under other report ids.
        if (!pageSeen) return HIDP_STATUS_USAGE_NOT_FOUND;
        if (!idSeen) return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
        *count = found;
        return found > capacity ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
    }

    // Returns the raw bits without sign extension, even when the logical minimum is negative.
    // GetScaledUsageValue is the call that applies the sign.
    HidStatus GetUsageValue(ReportType type, std::uint16_t usagePage, std::uint16_t usage, std::uint32_t* value,
                            const std::uint8_t* report, std::size_t length) const override {
        const Field* f = nullptr;
        std::uint64_t bit = 0;
        const HidStatus st = FindValue(type, usagePage, usage, report, length, &f, &bit);
        if (st != HIDP_STATUS_SUCCESS) return st;
        if (!value) return HIDP_STATUS_NULL;
        *value = ExtractBits(report + 1, bit, f->bitSize);
        return HIDP_STATUS_SUCCESS;
    }

    HidStatus GetScaledUsageValue(ReportType type, std::uint16_t usagePage, std::uint16_t usage, std::int32_t* value,
                                  const std::uint8_t* report, std::size_t length) const override {
        const Field* f = nullptr;
        std::uint64_t bit = 0;
        const HidStatus st = FindValue(type, usagePage, usage, report, length, &f, &bit);
        if (st != HIDP_STATUS_SUCCESS) return st;
        if (!value) return HIDP_STATUS_NULL;
        // A physical range of 0 to 0 means none was given, and the logical value is then returned
        // unscaled.
        const bool hasPhysical = f->physicalMin != 0 || f->physicalMax != 0;
        // Equal logical limits are refused only when scaling is needed, since their difference is
        // the divisor below.
        if (f->logicalMin > f->logicalMax ||
            (hasPhysical && (f->physicalMin > f->physicalMax || f->logicalMin == f->logicalMax)))
            return HIDP_STATUS_BAD_LOG_PHY_VALUES;
        const std::uint32_t raw = ExtractBits(report + 1, bit, f->bitSize);
        const std::int64_t v = f->logicalMin < 0 ? SignExtend(raw, f->bitSize) : std::int64_t(raw);
        if (v < f->logicalMin || v > f->logicalMax) {
            *value = 0;
            return HIDP_STATUS_VALUE_OUT_OF_RANGE;
        }
        if (!hasPhysical) {
            *value = static_cast<std::int32_t>(v);
            return HIDP_STATUS_SUCCESS;
        }
        // Both spans reach 2^32 - 1 for full 32-bit ranges, so their product needs more than 64 bits.
        __extension__ using Wide = __int128;
        // Multiplies before dividing to keep precision, and the quotient rounds down because
        // neither factor is negative. For logical 0..255, physical -100..100 and value 128, 128 *
        // 200 / 255 is 100, and adding -100 gives 0. The result lies between the physical limits,
        // so it fits 32 bits.
        const Wide scaled = f->physicalMin + Wide(v - f->logicalMin) * (std::int64_t(f->physicalMax) - f->physicalMin) /
                                                 (std::int64_t(f->logicalMax) - f->logicalMin);
        *value = static_cast<std::int32_t>(scaled);
        return HIDP_STATUS_SUCCESS;
    }

private:
    // One capability per usage item that receives at least one element; the last one also takes the
    // elements past the usage list (they repeat its last usage). An array's items all cover the whole array.
    template <typename Fn>
    static void ForEachCap(const Field& f, Fn fn) {
        // With usages 1..3 and 5 over five elements, the first item takes three and the last takes
        // the remaining two. Over two elements, the first item is cut to 1..2 and the second is
        // not reported.
        std::uint32_t remaining = f.count;
        for (std::size_t i = 0; i < f.usages.size(); ++i) {
            UsageItem u = f.usages[i];
            if (f.array) {
                fn(u, f.count);
                continue;
            }
            if (remaining == 0) break;
            const bool last = i + 1 == f.usages.size();
            std::uint32_t n = std::min(remaining, u.Size());
            if (n < u.Size()) u.max = static_cast<std::uint16_t>(u.min + n - 1);
            // This must come after the trimming of u.max, which depends on the count before the
            // surplus elements are added.
            if (last) n = remaining;
            remaining -= n;
            fn(u, n);
        }
    }

    // The longest report of the type over the collection's ids, or 0 when it has none.
    std::uint16_t ByteLength(ReportType type) const {
        std::uint16_t n = 0;
        for (const auto& [id, len] : bytes_[TypeIndex(type)]) n = std::max(n, len);
        return n;
    }
    std::size_t ReportLength(ReportType type, std::uint8_t id) const {
        const auto& m = bytes_[TypeIndex(type)];
        const auto it = m.find(id);
        return it == m.end() ? 0 : it->second;
    }

    // Finds the first value element with the given usage in a report with the id in report[0]. On
    // success it sets the field and the bit position after the id byte; otherwise both are left
    // alone. The field pointer refers into c_ and lives as long as this object.
    HidStatus FindValue(ReportType type, std::uint16_t usagePage, std::uint16_t usage, const std::uint8_t* report,
                        std::size_t length, const Field** field, std::uint64_t* bit) const {
        if (!ValidType(type)) return HIDP_STATUS_INVALID_REPORT_TYPE;
        if (!report) return HIDP_STATUS_NULL;
        if (length == 0) return HIDP_STATUS_INVALID_REPORT_LENGTH;
        bool usageSeen = false;
        for (const Field& f : c_.fields) {
            if (f.type != type || f.button) continue;
            std::optional<std::uint32_t> element;
            for (std::uint32_t j = 0; j < f.count; ++j) {
                const UsageItem u = f.VariableUsage(j);
                if (u.page == usagePage && u.min == usage) {
                    element = j;
                    break;
                }
                // Past the list every element repeats the last usage: no need to look further.
                if (j >= TotalUsages(f)) break;
            }
            if (!element) continue;
            usageSeen = true;
            // The same usage may also occur in a report with another id, so the search goes on
            // instead of failing here.
            if (f.reportId != report[0]) continue;
            if (length < ReportLength(type, f.reportId)) return HIDP_STATUS_INVALID_REPORT_LENGTH;
            *field = &f;
            *bit = f.bitOffset + std::uint64_t(*element) * f.bitSize;
            return HIDP_STATUS_SUCCESS;
        }
        return usageSeen ? HIDP_STATUS_INCOMPATIBLE_REPORT_ID : HIDP_STATUS_USAGE_NOT_FOUND;
    }

    static std::uint32_t TotalUsages(const Field& f) {
        std::uint32_t n = 0;
        for (const UsageItem& u : f.usages) n += u.Size();
        return n;
    }

    Collection c_;
    std::array<std::map<std::uint8_t, std::uint16_t>, 3> bytes_;
};

}  // namespace

// Gathers the ids of the three report types into one ascending list without duplicates. Id 0 is
// dropped because it only says that no id was declared.
std::vector<CollectionInfo> ListCollections(const std::vector<std::uint8_t>& descriptor) {
    std::vector<CollectionInfo> out;
    const auto parsed = ParseDescriptor(descriptor);
    if (!parsed) return out;
    for (const Collection& c : parsed->collections) {
        CollectionInfo info;
        info.usagePage = c.usagePage;
        info.usage = c.usage;
        std::set<std::uint8_t> ids;
        for (const auto& perType : c.ids) ids.insert(perType.begin(), perType.end());
        ids.erase(0);
        info.reportIds.assign(ids.begin(), ids.end());
        out.push_back(std::move(info));
    }
    return out;
}

// Parses the whole descriptor even for one collection, since the report lengths depend on the
// items of all of them. The chosen collection is moved out of the temporary result, while the
// lengths are a separate member and stay intact.
std::shared_ptr<const PreparsedData> PreparsedData::Parse(const std::vector<std::uint8_t>& descriptor,
                                                          int collectionIndex) {
    auto parsed = ParseDescriptor(descriptor);
    if (!parsed || collectionIndex < 0 || collectionIndex >= static_cast<int>(parsed->collections.size()))
        return nullptr;
    return std::make_shared<Preparsed>(std::move(parsed->collections[collectionIndex]), parsed->bits);
}

}  // namespace hid
