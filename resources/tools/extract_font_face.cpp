// Writes one face of a font collection (.ttc) as a font file of its own; any other font file is
// copied unchanged. Usage: pyr_extract_font_face <input> <family> <output>
//
// Debian ships some of our private fonts only inside collections of many faces; loading a collection
// makes the font database read every face of it at start-up, while the program uses one.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t U32(const Bytes& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t U16(const Bytes& b, std::size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

struct Table {
    std::uint32_t tag, checksum, offset, length;
};

// The table records of the face whose offset table starts at `at`; empty when they do not fit.
std::vector<Table> Tables(const Bytes& b, std::size_t at) {
    std::vector<Table> tables;
    const std::uint16_t count = U16(b, at + 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t r = at + 12 + 16 * i;
        Table t{U32(b, r), U32(b, r + 4), U32(b, r + 8), U32(b, r + 12)};
        if (r + 16 > b.size() || std::uint64_t(t.offset) + t.length > b.size()) return {};
        tables.push_back(t);
    }
    return tables;
}

constexpr std::uint32_t Tag(const char (&s)[5]) {
    return std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8 | std::uint32_t(s[3]);
}

// The Windows-platform (UTF-16BE) family names of a face, as plain ASCII where they are ASCII.
std::vector<std::string> FamilyNames(const Bytes& b, const std::vector<Table>& tables) {
    std::vector<std::string> names;
    for (const Table& t : tables) {
        if (t.tag != Tag("name")) continue;
        const std::size_t base = t.offset;
        const std::uint16_t count = U16(b, base + 2);
        const std::size_t strings = base + U16(b, base + 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t r = base + 6 + 12 * i;
            const std::uint16_t platform = U16(b, r), nameId = U16(b, r + 6);
            const std::uint16_t length = U16(b, r + 8), offset = U16(b, r + 10);
            if (platform != 3 || (nameId != 1 && nameId != 16)) continue;
            std::string name;
            for (std::size_t k = 0; k + 1 < length; k += 2) {
                const std::uint16_t c = U16(b, strings + offset + k);
                name += c < 0x80 ? static_cast<char>(c) : '?';
            }
            names.push_back(name);
        }
    }
    return names;
}

// A font file of the face's tables, each on a four-byte boundary, with head's checksum adjusted.
Bytes Standalone(const Bytes& b, std::size_t at, const std::vector<Table>& tables) {
    Bytes out(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 12 + 16 * tables.size()));
    std::size_t headAt = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const Table& t = tables[i];
        const std::size_t offset = out.size();
        out.insert(out.end(), b.begin() + t.offset, b.begin() + t.offset + t.length);
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
        PutU32(out, 12 + 16 * i + 8, static_cast<std::uint32_t>(offset));
        if (t.tag == Tag("head") && t.length >= 12) headAt = offset;
    }
    if (headAt) {
        PutU32(out, headAt + 8, 0);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < out.size(); i += 4) sum += U32(out, i);
        PutU32(out, headAt + 8, 0xB1B0AFBAu - sum);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <input> <family> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    Bytes b(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size())) || b.empty()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    Bytes out = b;
    if (U32(b, 0) == Tag("ttcf")) {
        out.clear();
        const std::uint32_t faces = U32(b, 8);
        for (std::uint32_t i = 0; i < faces && out.empty(); ++i) {
            const std::size_t at = U32(b, 12 + 4 * i);
            const auto tables = Tables(b, at);
            for (const std::string& name : FamilyNames(b, tables))
                if (name == argv[2]) {
                    out = Standalone(b, at, tables);
                    break;
                }
        }
        if (out.empty()) {
            std::fprintf(stderr, "%s: no face of the family \"%s\"\n", argv[1], argv[2]);
            return 1;
        }
    }
    // Written beside and renamed over: a running program that maps the old file keeps reading it.
    const std::string temporary = std::string(argv[3]) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!file.good()) return 1;
    }
    return std::rename(temporary.c_str(), argv[3]) == 0 ? 0 : 1;
}
