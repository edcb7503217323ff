// The key assignment table a device keeps in its memory: three bytes (type, data1, data2) per device key
// position, in a buffer of at most 512 bytes. Shared by the keyboard and the mouse: matching the device's
// positions to the program's logical keys, and composing the table of a game-mode slot to write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "device_io/profile_types.h"

namespace key_table {

inline constexpr std::size_t kTableBytes = 512;
// Positions whose three bytes lie wholly inside the table: 0 to 169.
inline constexpr int kMaxPositions = static_cast<int>(kTableBytes / 3);

using Table = std::array<std::uint8_t, kTableBytes>;

struct Code {
    std::uint8_t type = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    bool operator==(const Code&) const = default;
};

// The key count as far as the table holds it (0 to 170).
inline int BoundedKeyCount(int keyCount) { return keyCount < 0 ? 0 : keyCount > kMaxPositions ? kMaxPositions : keyCount; }

inline Code CodeAt(const Table& table, int position) {
    return {table[3 * position], table[3 * position + 1], table[3 * position + 2]};
}

// The first device position below the key count whose code equals code; -1 when there is none.
int FindPosition(const Table& table, int keyCount, Code code);

// For each logical key j of `defaults`: the first device position holding its factory code, or `none`.
// The result has one entry per logical key.
std::vector<int> MatchPositions(const Table& table, int keyCount, std::span<const Code> defaults, int none);

// Logical keys that `positions` leaves without a place (their factory code is gone from the device, as after
// the program wrote another code there and was started again), placed where the table read on open holds the
// code each is given now: what the program wrote to that slot before, as it writes it again. Only a code that
// one such key is given and one unclaimed position holds is taken, so that no key takes another's place. For
// the keys of the slot whose table was read; returns the keys placed.
std::vector<int> RecoverPositions(const Table& table, int keyCount, std::map<int, int>& positions,
                                  const std::vector<KeyListEntry>& keys, int none);

// The table of one slot: the device's own first 3 x key count bytes (so that positions no logical key
// claims keep their codes), then the current assignment of each key of `keys` whose logical key has a
// device position below the key count in `positions`. Positions equal to `none` are skipped.
Table Compose(const Table& deviceTable, int keyCount, const std::map<int, int>& positions,
              const std::vector<KeyListEntry>& keys, int none);

}  // namespace key_table
