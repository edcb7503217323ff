// Where a benchmark process's resident memory lies, printed to stderr for attributing an RSS figure:
// /proc/self/smaps summed by kind (heap, malloc arenas, thread stacks, other anonymous, each file) and
// glibc's arenas from malloc_info (their system bytes against what they hold free).
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace benchmem {

// One smaps entry, covering addresses from start up to but not including end. rssKb and anonKb
// stay 0 until the entry's own attribute lines are read.
struct Mapping {
    unsigned long long start = 0, end = 0;
    std::string perms, path;
    long rssKb = 0, anonKb = 0;
    long SizeKb() const { return static_cast<long>((end - start) / 1024); }
};

// Returns the mappings in the kernel's address order, which KindOf relies on when it looks at
// neighbours. If the file cannot be opened, the list is empty.
inline std::vector<Mapping> ReadSmaps() {
    std::vector<Mapping> out;
    std::ifstream in("/proc/self/smaps");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long a = 0, b = 0;
        char perms[8] = {};
        // Tells an entry's header from its attribute lines: a header's first colon is in the
        // device field, after a space, while in "Rss: 12 kB" the colon comes first.
        if (std::sscanf(line.c_str(), "%llx-%llx %7s", &a, &b, perms) == 3 && line.find(':') > line.find(' ')) {
            Mapping m{a, b, perms, "", 0, 0};
            std::istringstream fields(line);
            std::string f;
            // Skips range, permissions, offset, device and inode. The rest of the line is the
            // path, spaces kept; an anonymous mapping has nothing left, so its path stays empty.
            for (int i = 0; i < 5 && fields >> f; ++i) {}
            std::getline(fields >> std::ws, m.path);
            out.push_back(std::move(m));
        } else if (!out.empty() && line.rfind("Rss:", 0) == 0) {
            // Belongs to the latest header, hence out.back(). atol skips the padding after the
            // colon and stops before "kB".
            out.back().rssKb = std::atol(line.c_str() + 4);
        } else if (!out.empty() && line.rfind("Anonymous:", 0) == 0) {
            out.back().anonKb = std::atol(line.c_str() + 10);
        }
    }
    return out;
}

// The kind of one mapping. glibc reserves each secondary arena as a 64 MiB aligned region (its unused part
// mapped without access right behind it); a thread stack is an anonymous read-write mapping right above
// its guard page.
inline std::string KindOf(const std::vector<Mapping>& maps, size_t i) {
    // Named mappings are settled first, so the neighbour tests below judge only mappings without a
    // path.
    const Mapping& m = maps[i];
    if (m.path == "[heap]") return "heap (main arena)";
    if (m.path == "[stack]") return "main stack";
    if (!m.path.empty() && m.path[0] == '[') return m.path;
    if (!m.path.empty()) return "file " + m.path;
    // A guard is a single 4 kB page without access that ends exactly where this mapping starts.
    const bool guardBelow = i > 0 && maps[i - 1].end == m.start && maps[i - 1].perms.rfind("---", 0) == 0 &&
                            maps[i - 1].SizeKb() == 4;
    const bool noneAbove = i + 1 < maps.size() && maps[i + 1].start == m.end && maps[i + 1].perms.rfind("---", 0) == 0;
    // Tested before the guard page, so an aligned arena that happens to follow one is not counted
    // as a stack. An arena grown to its full 64 MiB (65536 kB) has no inaccessible tail left, so
    // its size alone qualifies it.
    if ((m.start % (64ULL << 20)) == 0 && (noneAbove || m.SizeKb() == 65536)) return "malloc arenas";
    if (guardBelow) return "thread stacks";
    return "other anonymous";
}

// One arena of malloc_info: its number, system bytes and the bytes it holds free.
struct Arena {
    int nr = 0;
    long long systemBytes = 0, freeBytes = 0;
};

inline std::vector<Arena> ReadArenas() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    if (!f) return {};
    malloc_info(0, f);
    // Closing the stream brings buf and len up to date; the buffer then belongs to this function,
    // which copies it and frees it.
    std::fclose(f);
    const std::string xml(buf, len);
    std::free(buf);
    std::vector<Arena> out;
    // [\s\S] also matches line breaks, which a dot would not, and the lazy repeat stops at the
    // first closing tag, so each match holds one arena. The process-wide totals after the last
    // heap stay out.
    const std::regex heap("<heap nr=\"(\\d+)\">([\\s\\S]*?)</heap>");
    const std::regex total("<total type=\"(?:fast|rest)\" count=\"\\d+\" size=\"(\\d+)\"/>");
    const std::regex system("<system type=\"current\" size=\"(\\d+)\"/>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), heap); it != std::sregex_iterator(); ++it) {
        Arena a;
        a.nr = std::stoi((*it)[1]);
        const std::string body = (*it)[2];
        // Free bytes are the fast and rest totals added up: sizes 1000 and 5000 give 6000.
        for (auto t = std::sregex_iterator(body.begin(), body.end(), total); t != std::sregex_iterator(); ++t)
            a.freeBytes += std::stoll((*t)[1]);
        std::smatch s;
        if (std::regex_search(body, s, system)) a.systemBytes = std::stoll(s[1]);
        out.push_back(a);
    }
    return out;
}

// Resident stack kB per thread name: each thread's stack pointer (from its syscall file, while it waits)
// names the mapping that is its stack.
inline std::map<std::string, std::pair<long, int>> StacksByThreadName(const std::vector<Mapping>& maps) {
    // Maps a thread name to its summed resident kB and its thread count. Threads sharing a name
    // add up: two with 40 and 60 kB give 100 and 2.
    std::map<std::string, std::pair<long, int>> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm"), syscall(e.path() / "syscall");
        std::string name, line;
        std::getline(comm, name);
        if (!std::getline(syscall, line)) continue;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string x; fields >> x;) f.push_back(x);
        // The line ends with stack pointer and program counter, whether six arguments or none
        // precede them, so the pointer is second from last. A running thread gives just the word
        // "running" and is skipped.
        if (f.size() < 3) continue;
        const unsigned long long sp = std::strtoull(f[f.size() - 2].c_str(), nullptr, 16);
        for (const Mapping& m : maps)
            if (sp >= m.start && sp < m.end) {
                out[name].first += m.rssKb;
                out[name].second += 1;
                break;
            }
    }
    return out;
}

inline void PrintMemory(const char* what) {
    // This one snapshot serves the kinds, the thread stacks and the large mappings, so those
    // sections agree with each other. The malloc figures are read live further down and include
    // what this report itself has allocated.
    const std::vector<Mapping> maps = ReadSmaps();
    std::map<std::string, std::pair<long, long>> byKind;  // rss, anonymous
    std::map<std::string, int> counts;
    long total = 0;
    for (size_t i = 0; i < maps.size(); ++i) {
        const std::string kind = KindOf(maps, i);
        byKind[kind].first += maps[i].rssKb;
        byKind[kind].second += maps[i].anonKb;
        // Adds 1 only for a mapping with resident pages, so reserved but untouched ones do not
        // raise the count.
        counts[kind] += maps[i].rssKb > 0;
        // Summed before the 256 kB cut below, so the printed kinds can add up to less than the
        // headline figure.
        total += maps[i].rssKb;
    }
    std::vector<std::pair<std::string, std::pair<long, long>>> sorted(byKind.begin(), byKind.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    std::fprintf(stderr, "memory %s: rss %.1f MB\n", what, total / 1024.0);
    for (const auto& [kind, kb] : sorted)
        if (kb.first >= 256)
            std::fprintf(stderr, "  %8.1f MB rss %8.1f MB anon  %3d  %s\n", kb.first / 1024.0, kb.second / 1024.0,
                         counts[kind], kind.c_str());
    std::fprintf(stderr, "  stacks by thread name (rss, threads):\n");
    for (const auto& [name, kb] : StacksByThreadName(maps))
        std::fprintf(stderr, "    %8ld kB %3d  %s\n", kb.first, kb.second, name.c_str());
    // Holds pointers into maps, which must therefore stay unchanged until the loop below has
    // printed them.
    std::vector<const Mapping*> anon;
    for (const Mapping& m : maps)
        if (m.path.empty() && m.rssKb >= 1024) anon.push_back(&m);
    std::sort(anon.begin(), anon.end(), [](const Mapping* a, const Mapping* b) { return a->rssKb > b->rssKb; });
    std::fprintf(stderr, "  anonymous mappings of 1 MB or more (size, rss):\n");
    for (const Mapping* m : anon)
        std::fprintf(stderr, "    %llx %8ld kB %8ld kB %s\n", m->start, m->SizeKb(), m->rssKb, m->perms.c_str());
    const struct mallinfo2 mi = mallinfo2();
    std::fprintf(stderr, "  malloc: arena %.1f MB, mmapped %.1f MB (%zu), in use %.1f MB, free %.1f MB, top pad %.1f MB\n",
                 mi.arena / 1048576.0, mi.hblkhd / 1048576.0, mi.hblks, mi.uordblks / 1048576.0,
                 mi.fordblks / 1048576.0, mi.keepcost / 1048576.0);
    // Arenas under 256 kB of system memory are left out, the same threshold as for the kinds
    // above.
    for (const Arena& a : ReadArenas())
        if (a.systemBytes >= (256 << 10))
            std::fprintf(stderr, "    arena %2d: system %6.1f MB, free %6.1f MB\n", a.nr, a.systemBytes / 1048576.0,
                         a.freeBytes / 1048576.0);
}

}  // namespace benchmem
