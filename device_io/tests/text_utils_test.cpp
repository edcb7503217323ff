/*
 * Runs the text helpers against tables of inputs and expected results: splitting indexed names,
 * packing JSON macro events and LED records into byte fields, converting between UTF-8, wide and
 * locale text, and the small string helpers. Out-parameters hold recognisable values before a
 * call, so a check can tell a written zero from a field left alone. The locale test changes
 * process-wide state through a scoped object that puts the earlier setting back.
 */
#include "device_io/text_utils.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <clocale>
#include <climits>
#include <string>

namespace {

// EXPECT_TRUE is used because a fatal assertion needs a function that returns void. On bad JSON
// the test is marked as failed and goes on with whatever the reader left in v.
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, v)) << text;
    return v;
}

TEST(SplitIndexedName, SplitsAtTheLastUnderscore)
{
    struct Case {
        const char* name;
        bool found;
        const char* prefix;
        int index;
    };
    const Case cases[] = {
        {"DPI_slider_3", true, "DPI_slider_", 3},
        {"light_0_12", true, "light_0_", 12},
        {"key_", true, "key_", 0},
        {"_7", true, "_", 7},
        {"led_ -7x", true, "led_", -7},
        {"led_+5", true, "led_", 5},
        {"led_x9", true, "led_", 0},
        {"led_99999999999", true, "led_", INT_MAX},
        {"led_-99999999999", true, "led_", INT_MIN},
        {"closebtn", false, "unchanged", 42},
        {"", false, "unchanged", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These start values must come back as they were when there is no underscore, as for
        // "closebtn" and the empty name.
        std::string prefix = "unchanged";
        int index = 42;
        EXPECT_EQ(SplitIndexedName(c.name, prefix, index), c.found);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(index, c.index);
    }
}

TEST(ParseMacroEvent, PacksDelayTypeAndCode)
{
    struct Case {
        const char* json;
        bool ok;
        MacroEvent bytes;
    };
    // 300 is 0x012C, so the first two bytes are 0x2C and 0x01, and type 1 with a press becomes
    // 0x81. 70000 is 0x11170, of which 0x70 and 0x11 remain, and button 260 is 0x104, stored as
    // 0x04. "Down" with a capital does not count as a press, so type 3 stays 0x03.
    const Case cases[] = {
        {R"({"Action":"down","Button":4,"Delay":"300","Type":1})", true, {0x2C, 0x01, 0x81, 0x04}},
        {R"({"Action":"up","Button":4,"Delay":"300","Type":1})", true, {0x2C, 0x01, 0x01, 0x04}},
        {R"({"Action":"down","Button":260,"Delay":70000,"Type":2})", true, {0x70, 0x11, 0x82, 0x04}},
        {R"({"Action":"Down","Button":1,"Delay":" 12ms","Type":3})", true, {0x0C, 0x00, 0x03, 0x01}},
        {R"({"Action":["down"],"Button":"4","Delay":{},"Type":1e30})", true, {0, 0, 0, 0}},
        {R"([1, 2])", false, {0, 0, 0, 0}},
        {R"(null)", false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The nines make an unwritten byte visible: the two rows that return false still expect
        // four zero bytes.
        MacroEvent e{9, 9, 9, 9};
        EXPECT_EQ(ParseMacroEvent(Parse(c.json), e), c.ok);
        EXPECT_EQ(e, c.bytes);
    }
}

TEST(ParseLedEffectList, FillsRecordsAndKeepsBytesEightAndNine)
{
    const Json::Value list = Parse(R"([null,
        {"LEDREGMode":3,"LEDBrightness":4,"LEDSpeed":2,"LEDDirection":5,"LEDMultiColor":true,
         "red":255,"green":256,"blue":1},
        "not an object"])");
    // mode, red and enabled start nonzero because a null entry must clear them; colorIndex and
    // spare9 start nonzero because they must survive.
    DeviceLightState preset;
    preset.mode = preset.red = 0x77;
    preset.colorIndex = 8;
    preset.spare9 = 9;
    preset.enabled = 1;
    std::vector<DeviceLightState> out(4, preset);

    EXPECT_TRUE(ParseLedEffectList(list, out, 4));
    DeviceLightState off;
    off.colorIndex = 8;
    off.spare9 = 9;
    EXPECT_EQ(out[0], off);
    EXPECT_EQ(out[2], off);
    EXPECT_EQ(out[3], off);  // beyond the array: as a null entry
    DeviceLightState on = off;
    on.mode = 3;
    on.brightness = 4;
    on.speed = 2;
    // The input 5 counts as true and is stored as 1.
    on.direction = 1;
    on.multiColor = 1;
    on.red = 255;
    // 256 keeps only its low 8 bits.
    on.green = 0;
    on.blue = 1;
    on.enabled = 1;
    EXPECT_EQ(out[1], on);

    // A count beyond the destination fills what fits and says so.
    std::vector<DeviceLightState> small(1, preset);
    EXPECT_FALSE(ParseLedEffectList(list, small, 3));
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0], off);
}

TEST(TextConversion, Utf8ToWideReplacesInvalidSequences)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    // The number of U+FFFD shows how much is skipped at once. E2 82 is a valid start and counts as
    // one, while 80 cannot follow E0, so E0 80 AF gives three.
    const Case cases[] = {
        {"ascii", "Key 1", L"Key 1"},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E9\u20AC\U0001F600"},
        {"truncated at end", "a\xC3", L"a\uFFFD"},
        {"truncated before ascii", "\xE2\x82" "A", L"\uFFFDA"},
        {"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone continuation", "\x80x", L"\uFFFDx"},
        {"invalid byte", "\xFF", L"\uFFFD"},
        {"empty", "", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCStringW(c.utf8.c_str()), c.wide);
        // Going back from the expected wide text gives the repaired input, not the raw bytes,
        // since a replaced sequence cannot be restored.
        EXPECT_EQ(WideToUtf8(c.wide.c_str()), Utf8ToDuiString(c.utf8));
    }
    EXPECT_EQ(Utf8ToCStringW(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(Utf8ToDuiString("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(Utf8ToDuiString("bad \xC3"), "bad \xEF\xBF\xBD");
}

TEST(TextConversion, WideToUtf8ReplacesNonScalarValues)
{
    EXPECT_EQ(WideToUtf8(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    // Cast from numbers, since an escape in a literal cannot name a surrogate or a value above
    // 10FFFF.
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b', 0};
    EXPECT_EQ(WideToUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

// Switches LC_CTYPE for one test and back.
class CtypeLocale {
public:
    // The current name is copied into old_ before the constructor's body runs, because the next
    // setlocale call may overwrite the string that was returned.
    explicit CtypeLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr))
    {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

TEST(TextConversion, WideToLocaleCharacterSet)
{
    {
        CtypeLocale c("C");
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(WideToAnsiAlloc(L"h\u00E9llo \u20AC"), "h?llo ?");
        EXPECT_EQ(CStringWToOemAlloc(L"caf\u00E9"), "caf?");
    }
    {
        CtypeLocale utf8("C.UTF-8");
        // GTEST_SKIP returns from the whole test, so the checks after this block do not run
        // either; the destructor still restores the locale.
        if (!utf8.ok())
            GTEST_SKIP() << "no C.UTF-8 locale";
        EXPECT_EQ(WideToAnsiAlloc(L"h\u00E9llo \u20AC"), "h\xC3\xA9llo \xE2\x82\xAC");
        EXPECT_EQ(CStringWToOemAlloc(L"caf\u00E9"), "caf\xC3\xA9");
        const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
        EXPECT_EQ(WideToAnsiAlloc(bad), "a?b");
    }
    EXPECT_EQ(WideToAnsiAlloc(nullptr), "");
    EXPECT_EQ(WideToAnsiAlloc(L""), "");
}

TEST(TextUtils, HexRemovalAndFileTokens)
{
    EXPECT_EQ(HexText32(0), "00000000");
    EXPECT_EQ(HexText32(255), "000000FF");
    EXPECT_EQ(HexText32(0xFF0099FFu), "FF0099FF");
    EXPECT_EQ(HexText32(0xFFFFFFFFu), "FFFFFFFF");

    std::string date = "2024-03-07-";
    EXPECT_EQ(RemoveCharInPlace(date, '-'), "20240307");
    std::string version = "1.2.10";
    EXPECT_EQ(RemoveCharInPlace(version, '.'), "1210");

    struct Case {
        std::string id;
        bool safe;
    };
    // The explicit length keeps the zero byte inside the three-character id; a plain literal would
    // end there and pass as "a".
    const Case cases[] = {
        {"2024_03_07_09_05_02_041", true}, {"a-B_9", true}, {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},     {"", false},     {"../escape", false},
        {"a/b", false},                    {"a.b", false},  {"a b", false},
        {std::string("a\0b", 3), false},   {"\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeFileToken(c.id), c.safe) << c.id;
}

}  // namespace
