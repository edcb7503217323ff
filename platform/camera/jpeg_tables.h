// Motion-JPEG pictures from cameras usually leave out their Huffman tables (DHT) and rely on the
// standard ones; a picture written to a file needs them inside to decode anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camera {

// The picture with the standard tables inserted before its first frame header when it has no DHT
// segment; unchanged otherwise (also when it is not a JPEG picture).
std::vector<std::uint8_t> WithHuffmanTables(const std::uint8_t* data, std::size_t length);

}  // namespace camera
