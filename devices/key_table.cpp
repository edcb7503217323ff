/*
 * Finds where the program's logical keys sit in a device's key table and lays their assignments
 * over it. MatchPositions and FindPosition search by code, RecoverPositions fills gaps in the
 * position map, and Compose uses that map to build the table to write. Each search or copy bounds
 * the key count first, so that it stays inside the table.
 */
#include "devices/key_table.h"

#include <algorithm>

namespace key_table {

int FindPosition(const Table& table, int keyCount, Code code) {
    const int k = BoundedKeyCount(keyCount);
    for (int p = 0; p < k; ++p)
        if (CodeAt(table, p) == code) return p;
    return -1;
}

std::vector<int> MatchPositions(const Table& table, int keyCount, std::span<const Code> defaults, int none) {
    // Two defaults with the same code both get the same first position.
    std::vector<int> out(defaults.size(), none);
    for (std::size_t j = 0; j < defaults.size(); ++j) {
        const int p = FindPosition(table, keyCount, defaults[j]);
        if (p >= 0) out[j] = p;
    }
    return out;
}

std::vector<int> RecoverPositions(const Table& table, int keyCount, std::map<int, int>& positions,
                                  const std::vector<KeyListEntry>& keys, int none) {
    const int k = BoundedKeyCount(keyCount);
    std::vector<bool> claimed(static_cast<std::size_t>(k), false);
    for (const auto& [logical, p] : positions)
        if (p != none && p >= 0 && p < k) claimed[static_cast<std::size_t>(p)] = true;
    auto placeless = [&](int logical) {
        const auto it = positions.find(logical);
        return it == positions.end() || it->second == none || it->second < 0 || it->second >= k;
    };
    auto codeOf = [&](int logical) {
        const KeyListEntry& e = keys[static_cast<std::size_t>(logical)];
        return Code{e.type, e.data1, e.data2};
    };
    std::vector<int> placed;
    for (int j = 0; j < static_cast<int>(keys.size()); ++j) {
        if (!placeless(j)) continue;
        const Code c = codeOf(j);
        // Counts the placeless keys given this code, j among them, so 1 means that j has no rival.
        int wanted = 0;
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) wanted += placeless(i) && codeOf(i) == c;
        int found = -1, held = 0;
        for (int p = 0; p < k; ++p)
            if (!claimed[static_cast<std::size_t>(p)] && CodeAt(table, p) == c) found = p, ++held;
        // Two rivals or two free positions would make the match a guess, so the key stays without
        // a place.
        if (wanted != 1 || held != 1) continue;
        positions[j] = found;
        claimed[static_cast<std::size_t>(found)] = true;
        placed.push_back(j);
    }
    return placed;
}

Table Compose(const Table& deviceTable, int keyCount, const std::map<int, int>& positions,
              const std::vector<KeyListEntry>& keys, int none) {
    Table out{};
    const int k = BoundedKeyCount(keyCount);
    // With 100 keys the first 300 bytes come from the device and the other 212 stay zero.
    std::copy_n(deviceTable.begin(), 3 * k, out.begin());
    for (const auto& [logical, p] : positions) {
        if (p == none || p < 0 || p >= k || logical < 0 || static_cast<std::size_t>(logical) >= keys.size()) continue;
        const KeyListEntry& e = keys[static_cast<std::size_t>(logical)];
        out[3 * p] = e.type;
        out[3 * p + 1] = e.data1;
        out[3 * p + 2] = e.data2;
    }
    return out;
}

}  // namespace key_table
