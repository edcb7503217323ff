/*
 * Splits the text at "&" and each pair at its first "=" before decoding names and values, so an
 * encoded "%26" or "%3D" ends up inside a field instead of dividing it.
 */
#include "cloudhost/form.h"

namespace cloudhost {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string DecodeFormValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a literal "+"; the skip below keeps its two digits
            // from being copied too.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> ParseForm(std::string_view text) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            // Without "=", eq is npos and the whole pair becomes the name; "a=b=c" gives "a" and
            // "b=c".
            std::string name = DecodeFormValue(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : DecodeFormValue(pair.substr(eq + 1));
            fields[name] = value;
        }
        // After the last pair this passes text.size() and ends the loop: for "a=1", end is 3 and
        // start 4.
        start = end + 1;
    }
    return fields;
}

}  // namespace cloudhost
