// Text helpers used across the program. Text is UTF-8 in std::string; wide text (wchar_t, one code point
// each) appears only where a caller needs it. The "ANSI" and "OEM" code pages are the character set of
// the current locale (LC_CTYPE).
#pragma once

#include "device_io/profile_types.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits a control name such as "DPI_slider_3" at its last underscore: prefix "DPI_slider_", index 3.
// The index is read like atoi (leading white space, a sign, digits up to the first other character; 0
// when there are none; clamped to the int range). Without an underscore returns false and leaves both outs.
bool SplitIndexedName(const std::string& name, std::string& prefix, int& index);

// A macro event object {"Action", "Button", "Delay", "Type"} as its 4 bytes.
bool ParseMacroEvent(const Json::Value& event, MacroEvent& out);

// Fills records 0 to count-1 of out from the entries of an "LEDEffectList" array: bytes 0 to 7 and the
// enabled flag (byte 10); a null entry (or one that is not an object) gives zeros with enabled 0. Bytes 8
// and 9 keep what the caller had. Never writes past out: returns false when count exceeds its size (the
// records that fit are filled).
bool ParseLedEffectList(const Json::Value& list, std::vector<DeviceLightState>& out, std::size_t count);

// UTF-8 to wide text and back. Invalid sequences become U+FFFD, one per maximal invalid subpart; wide
// values that are not Unicode scalar values do too. A null pointer gives empty text.
std::wstring Utf8ToCStringW(const char* text);
std::wstring Utf8ToCStringW(std::string_view text);
// UTF-8 text made valid for the user interface (through the wide form: invalid sequences become U+FFFD).
std::string Utf8ToDuiString(const std::string& text);
std::string WideToUtf8(const wchar_t* text);
std::string WideToUtf8(std::wstring_view text);

// Wide text in the locale's character set; characters it cannot represent become '?'. A null pointer
// gives empty text.
std::string WideToAnsiAlloc(const wchar_t* text);
std::string CStringWToOemAlloc(const std::wstring& text);

// Exactly 8 upper-case hexadecimal digits, most significant first.
std::string HexText32(std::uint32_t value);

// Removes every occurrence of byte from text.
std::string& RemoveCharInPlace(std::string& text, char byte);

// Whether an id may become (part of) a file name: 1 to 64 characters of [0-9A-Za-z_-].
bool IsSafeFileToken(std::string_view id);
