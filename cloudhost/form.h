// Form bodies and query texts: "name=value&..." with percent-encoding and "+" for a space.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cloudhost {

// The decoded fields; a later field of the same name wins. Zero bytes at the end of the text are not
// part of it (the program sends its form text with its terminating zero).
std::map<std::string, std::string> ParseForm(std::string_view text);

// Percent-decoding; "+" becomes a space. A "%" not followed by two hexadecimal digits stays as it is.
std::string DecodeFormValue(std::string_view text);

}  // namespace cloudhost
