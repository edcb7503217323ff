/*
 * Converts between UTF-8, wide and locale text, and reads control names, macro events and LED
 * records into plain fields. Wide text is the hub: Utf8ToCStringW decodes, AppendUtf8 encodes, and
 * Utf8ToDuiString runs both to repair text, while WideToLocale goes through iconv. Characters that
 * cannot be converted are replaced and numbers out of range are clamped or cut to their low bits,
 * rather than reported as errors. The functions keep no state between calls, but the locale
 * conversions depend on the LC_CTYPE in force.
 */
#include "device_io/text_utils.h"

#include "device_io/json_access.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// atoi's reading of a decimal number, without its undefined overflow: the result is clamped.
int ParseDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Capped at 2147483648 after each digit, so the next multiplication cannot overflow. The cap
    // is one above INT_MAX because its negative is exactly INT_MIN: "-99999999999" gives INT_MIN,
    // and the same digits without the sign give INT_MAX.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Writes the lead byte with the top bits, then six bits per following byte. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Goes one level deep at most: kReplacement is below 0x10000 and takes the three-byte
        // branch.
        AppendUtf8(out, kReplacement);
    }
}

std::string WideToLocale(std::wstring_view text)
{
    std::string out;
    if (text.empty())
        return out;
    // The character set is looked up on each call, so a later setlocale takes effect at once.
    // iconv_open takes the target first, then the source.
    iconv_t cd = ::iconv_open(::nl_langinfo(CODESET), "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter for the locale's set: keep what ASCII can say.
        for (const wchar_t c : text)
            out += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
        return out;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(wchar_t);
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at, because iconv may convert part of the input and
        // then fail; in and inLeft have already moved past that part.
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r != static_cast<std::size_t>(-1))
            break;
        // The buffer was full, and the next pass goes on from the same place with an empty one.
        if (errno == E2BIG)
            continue;
        // Only an unconvertible character is replaced; another error ends the loop and keeps the
        // text so far. The length check keeps the subtraction below from wrapping.
        if (errno != EILSEQ || inLeft < sizeof(wchar_t))
            break;
        // A character the set cannot hold, as the system's conversion shows it.
        out += '?';
        in += sizeof(wchar_t);
        inLeft -= sizeof(wchar_t);
    }
    // A call without input writes the bytes that bring a stateful character set back to its
    // initial state.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    ::iconv_close(cd);
    return out;
}

}  // namespace

bool SplitIndexedName(const std::string& name, std::string& prefix, int& index)
{
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos)
        return false;
    // name is read again for the index, so prefix must not be the same string.
    prefix = name.substr(0, underscore + 1);
    index = ParseDecimal(std::string_view(name).substr(underscore + 1));
    return true;
}

// All four bytes are written even when event is not an object; the result only tells whether it
// was one.
bool ParseMacroEvent(const Json::Value& event, MacroEvent& out)
{
    const bool press = JsonString(event, "Action") == "down";
    // Only the low 16 bits of the delay are kept: 70000 becomes 0x1170, which is 4464.
    const unsigned delay = static_cast<unsigned>(ParseDecimal(JsonString(event, "Delay")));
    out.delayLow = static_cast<std::uint8_t>(delay & 0xFF);
    out.delayHigh = static_cast<std::uint8_t>((delay >> 8) & 0xFF);
    out.type = static_cast<std::uint8_t>(JsonInt(event, "Type") & 0xFF);
    if (press)
        out.type |= 0x80;
    out.code = static_cast<std::uint8_t>(JsonInt(event, "Button") & 0xFF);
    return event.isObject();
}

bool ParseLedEffectList(const Json::Value& list, std::vector<DeviceLightState>& out, std::size_t count)
{
    const std::size_t fill = count < out.size() ? count : out.size();
    for (std::size_t i = 0; i < fill; ++i) {
        const Json::Value& entry = JsonAt(list, static_cast<Json::ArrayIndex>(i));
        DeviceLightState& record = out[i];
        const bool present = entry.isObject();
        // These casts keep the low 8 bits without a range check, so 256 is stored as 0.
        record.mode = static_cast<std::uint8_t>(JsonInt(entry, "LEDREGMode"));
        record.brightness = static_cast<std::uint8_t>(JsonInt(entry, "LEDBrightness"));
        record.speed = static_cast<std::uint8_t>(JsonInt(entry, "LEDSpeed"));
        record.direction = JsonBool(entry, "LEDDirection") ? 1 : 0;
        record.multiColor = JsonBool(entry, "LEDMultiColor") ? 1 : 0;
        record.red = static_cast<std::uint8_t>(JsonInt(entry, "red"));
        record.green = static_cast<std::uint8_t>(JsonInt(entry, "green"));
        record.blue = static_cast<std::uint8_t>(JsonInt(entry, "blue"));
        record.enabled = present ? 1 : 0;
    }
    return count <= out.size();
}

std::wstring Utf8ToCStringW(const char* text)
{
    // Tested first because building a string_view from a null pointer is undefined.
    return text ? Utf8ToCStringW(std::string_view(text)) : std::wstring();
}

std::wstring Utf8ToCStringW(std::string_view text)
{
    std::wstring out;
    // Enough for the whole result, since each byte yields at most one wide character.
    out.reserve(text.size());
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byteAt(i);
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            // E0 80 to E0 9F would encode values below 0x800, which fit in two bytes, and ED A0 to
            // ED BF would encode surrogates.
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            // F0 80 to F0 8F would encode values below 0x10000, and F4 90 upwards would pass
            // U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each is replaced alone.
        if (length == 0) {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // The narrowed range holds for the second byte only and is then reset. C3 A9 gives (3 <<
        // 6) | 0x29 = 0xE9. A byte out of range is not consumed: E2 82 41 stops with taken at 2,
        // gives one U+FFFD, and 41 is then read as A.
        std::size_t taken = 1;
        for (; taken < length && i + taken < text.size(); ++taken) {
            const unsigned char b = byteAt(i + taken);
            if (b < low || b > high)
                break;
            cp = (cp << 6) | (b & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        out += static_cast<wchar_t>(taken == length ? cp : kReplacement);
        i += taken;
    }
    return out;
}

std::string Utf8ToDuiString(const std::string& text)
{
    return WideToUtf8(Utf8ToCStringW(std::string_view(text)));
}

std::string WideToUtf8(const wchar_t* text)
{
    return text ? WideToUtf8(std::wstring_view(text)) : std::string();
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    // Goes through uint32_t so that a negative wchar_t becomes a value above 0x10FFFF and is
    // replaced.
    for (const wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(c)));
    return out;
}

std::string WideToAnsiAlloc(const wchar_t* text)
{
    return text ? WideToLocale(std::wstring_view(text)) : std::string();
}

std::string CStringWToOemAlloc(const std::wstring& text)
{
    // Converts the full length, embedded zero characters included, where WideToAnsiAlloc ends at
    // the first one.
    return WideToLocale(text);
}

std::string HexText32(std::uint32_t value)
{
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string& RemoveCharInPlace(std::string& text, char byte)
{
    std::erase(text, byte);
    return text;
}

bool IsSafeFileToken(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id) {
        // Compared by range rather than with isalnum, so the locale has no influence. Dots and
        // slashes fail, so an id cannot name another directory, and so do all bytes of a
        // multi-byte UTF-8 character.
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}
