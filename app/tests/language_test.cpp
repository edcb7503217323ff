/*
 * Checks how the program picks its language, and what fonts and texts follow from it. The
 * LanguageTest cases write a language list and a stored id into a temporary home, then read back a
 * position in that list or one of its entries. Stored values are language ids while results are
 * positions, so the expected numbers depend on the order of the list each test writes. The other
 * tests need no home: they compare font and text functions with fixed tables.
 */
#include <gtest/gtest.h>

#include "app/language.h"
#include "app/tests/test_support.h"
#include "platform/win/settings.h"

namespace {

// Positions count from zero: id 2052 is 0, 1033 is 1, 1028 is 2, 3 is 3 and 7 is 4. The tests
// using this list expect these positions, so reordering it changes their results.
const char* kFiveLanguages = R"({ "Language": [
  {"Language_ID": 2052, "Language_name": "cn", "Language_file": "lan_cn.xml"},
  {"Language_ID": 1033, "Language_name": "en", "Language_file": "lan_en.xml"},
  {"Language_ID": 1028, "Language_name": "tw", "Language_file": "lan_tw.xml"},
  {"Language_ID": 3, "Language_name": "de", "Language_file": "lan_de.xml"},
  {"Language_ID": 7, "Language_name": "fr", "Language_file": "lan_fr.xml"}
]})";

// A new object, and with it a new home, is made for each test, so neither a list nor a stored
// choice carries over between tests.
class LanguageTest : public ::testing::Test {
protected:
    void WriteConfig(const char* text) { home.WriteFile(home.DefaultFolder() + kLanguageConfigName, text); }
    apptest::TempHome home;
};

// Runs one table of store and list states through the start-up lookup. Each row checks two
// results: the position chosen, and whether the stored value must be left as it is.
TEST_F(LanguageTest, StartUpIndexFollowsTheStoredIdAndItsFallbacks) {
    struct Case {
        const char* name;
        bool keyExists;
        const char* stored;  // nullptr: no value
        const char* config;  // nullptr: no file
        int expected;
        bool keepStored = false;  // the stored value is not to be replaced at start-up
    };
    // Id 7 stands at 0 here and at 4 in the full list, which shows that the lookup goes by id and
    // not by a remembered position.
    const char* reordered = R"({ "Language": [
      {"Language_ID": 7, "Language_name": "fr", "Language_file": "lan_fr.xml"},
      {"Language_ID": 2052, "Language_name": "cn", "Language_file": "lan_cn.xml"}]})";
    // A number that is merely unlisted, such as 99, falls back to 1 and may be replaced, while
    // text like "7x" falls back too but is kept. A missing list gives 0 when an id is stored, yet
    // 1 when there is no key.
    const Case cases[] = {
        {"no key", false, nullptr, kFiveLanguages, 1},
        {"no key and no list", false, nullptr, nullptr, 1},
        {"stored id listed", true, "7", kFiveLanguages, 4},
        {"list reordered", true, "7", reordered, 0},
        {"stored id not listed", true, "99", kFiveLanguages, 1},
        {"no value", true, nullptr, kFiveLanguages, 1},
        {"value not a number", true, "abc", kFiveLanguages, 1, true},
        {"value with trailing text", true, "7x", kFiveLanguages, 1, true},
        {"list missing", true, "7", nullptr, 0},
        // A broken list falls back to English (logged) and leaves the stored choice alone.
        {"list not JSON", true, "7", "{ nope", 1, true},
        {"list empty", true, "7", "", 1, true},
        {"list broken, no key", false, nullptr, "{ nope", 1},
        {"list of the wrong type", true, "7", R"({"Language": {"Language_ID": 7}})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the value alone would leave the key with its "other" value from the previous
        // row, and the "no key" rows would then find a key. Removing the settings file clears that
        // as well.
        DeleteSettingValue(kLanguageKeyPath, kLanguageValueName);
        std::remove((home.DefaultFolder() + kLanguageConfigName).c_str());
        std::remove(SettingsFilePath().c_str());
        // An unrelated value creates the key, so a row can have the key without a language value
        // in it.
        if (c.keyExists) WriteSettingString(kLanguageKeyPath, "other", "x");
        if (c.stored) WriteSettingString(kLanguageKeyPath, kLanguageValueName, c.stored);
        if (c.config) WriteConfig(c.config);
        // Starts as the opposite of what is expected, so a lookup that never sets the flag fails
        // in either direction.
        bool keep = !c.keepStored;
        EXPECT_EQ(ReadStoredLanguageIndex(home.DefaultFolder(), &keep), c.expected);
        EXPECT_EQ(keep, c.keepStored);
    }
    // A value the store cannot read at all is kept as well.
    home.WriteFile(SettingsFilePath(), "[SOFTWARE\\PYR.]\nLANGUAGE=\"broken\\q\"\n");
    // The last row left a list of the wrong type behind. With a good list in its place, only the
    // unreadable value, with its \q escape, can cause the fallback.
    WriteConfig(kFiveLanguages);
    bool keep = false;
    EXPECT_EQ(ReadStoredLanguageIndex(home.DefaultFolder(), &keep), 1);
    EXPECT_TRUE(keep);
}

// For each unusable list the lookup must give the fallback position, and LanguageAt must still
// supply a complete English entry there while refusing position 0.
TEST_F(LanguageTest, ABrokenOrOversizedListGivesEnglish) {
    // Well-formed JSON of the bound plus 16 bytes, 14 before the spaces and 2 after, so it tests
    // the size and not the syntax.
    const std::string oversized = "{\"Language\": [" + std::string(kMaxLanguageConfigBytes, ' ') + "]}";
    for (const std::string& config : {std::string("{ nope"), std::string("[1,"), oversized}) {
        // Shortened because the oversized text would otherwise fill the failure message.
        SCOPED_TRACE(config.substr(0, 20));
        WriteConfig(config.c_str());
        WriteSettingString(kLanguageKeyPath, kLanguageValueName, "2052");
        EXPECT_EQ(ReadStoredLanguageIndex(home.DefaultFolder()), kFallbackLanguageIndex);
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(home.DefaultFolder(), kFallbackLanguageIndex, entry));
        EXPECT_EQ(entry.id, 1033);
        EXPECT_EQ(entry.name, "en");
        EXPECT_EQ(entry.file, "lan_en.xml");
        EXPECT_FALSE(LanguageAt(home.DefaultFolder(), 0, entry));
    }
    // Just within the bound the list is read.
    std::string within = R"({"Language": [{"Language_ID": 2052, "Language_name": "cn", "Language_file": "lan_cn.xml"}]})";
    // Spaces after the closing brace are valid JSON, so the text is padded to exactly the bound,
    // which must still be accepted.
    within.resize(kMaxLanguageConfigBytes, ' ');
    WriteConfig(within.c_str());
    // Id 2052 is still stored from the loop and stands at 0 in this list. The fallback position
    // would show that the list had been refused.
    EXPECT_EQ(ReadStoredLanguageIndex(home.DefaultFolder()), 0);
}

// The key is confirmed absent first, so the successful read afterwards proves that StoreLanguageId
// made it. Id 7 is stored as text and found again at position 4.
TEST_F(LanguageTest, StoringCreatesTheKeySoTheChoiceSurvives) {
    WriteConfig(kFiveLanguages);
    ASSERT_FALSE(SettingsKeyExists(kLanguageKeyPath));
    ASSERT_TRUE(StoreLanguageId(7));
    std::string stored;
    EXPECT_EQ(ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "7");
    EXPECT_EQ(ReadStoredLanguageIndex(home.DefaultFolder()), 4);
}

// Position 0 is a plain entry and 5 names a file in a subfolder; both are accepted. Between them
// are a missing file name, an id given as text, a path leading upwards and an absolute path.
// Refused elements keep their positions, which is why the last good one is 5 and not 1.
TEST_F(LanguageTest, ElementsOutsideTheListOrUnusableAreRefused) {
    WriteConfig(R"({ "Language": [
      {"Language_ID": 2052, "Language_name": "cn", "Language_file": "lan_cn.xml"},
      {"Language_ID": 1033, "Language_name": "en"},
      {"Language_ID": "1", "Language_name": "x", "Language_file": "lan_x.xml"},
      {"Language_ID": 5, "Language_name": "up", "Language_file": "../../secret.xml"},
      {"Language_ID": 6, "Language_name": "abs", "Language_file": "/etc/passwd"},
      {"Language_ID": 8, "Language_name": "sub", "Language_file": "lang/lan_de.xml"}
    ]})");
    LanguageEntry entry;
    ASSERT_TRUE(LanguageAt(home.DefaultFolder(), 0, entry));
    EXPECT_EQ(entry.id, 2052);
    EXPECT_EQ(entry.name, "cn");
    EXPECT_EQ(entry.file, "lan_cn.xml");
    ASSERT_TRUE(LanguageAt(home.DefaultFolder(), 5, entry));
    EXPECT_EQ(entry.file, "lang/lan_de.xml");
    // Besides the four unusable elements this tries a negative position, the first one past the
    // end (6) and one far beyond it.
    for (int index : {-1, 1, 2, 3, 4, 6, 100}) {
        SCOPED_TRACE(index);
        LanguageEntry untouched;
        // A marker that no entry of the list uses: a refused lookup must leave the caller's entry
        // alone rather than half filled.
        untouched.id = -5;
        EXPECT_FALSE(LanguageAt(home.DefaultFolder(), index, untouched));
        EXPECT_EQ(untouched.id, -5);
    }
    // Position 0 was readable a moment ago, so the refusal comes from the missing file alone.
    std::remove((home.DefaultFolder() + kLanguageConfigName).c_str());
    EXPECT_FALSE(LanguageAt(home.DefaultFolder(), 0, entry));
}

// Going to or from 0, 2 or 15 needs a rebuild, while moves among 1, 3 and 4 do not. Coming from
// -1, which is no position, needs one even for 1.
TEST(LanguageFonts, RebuildOnlyAroundTheLanguagesWithFacesOfTheirOwn) {
    // The target comes first, as in the call below, although the trace prints the move from old to
    // new.
    struct Case { int to, from; bool rebuild; };
    const Case cases[] = {
        {1, -1, true}, {0, 1, true}, {1, 0, true}, {2, 1, true}, {1, 2, true}, {15, 1, true},
        {1, 15, true}, {3, 1, false}, {1, 3, false}, {4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(LanguageNeedsFontRebuild(c.to, c.from), c.rebuild);
    }
    EXPECT_STREQ(LanguageFontFace(15), "Noto Sans Thai");
    EXPECT_STREQ(LanguageFontFace(2), "Noto Sans CJK TC");
    // Every language without a face of its own shares one, so skipping the rebuild between them is right.
    EXPECT_STREQ(LanguageFontFace(1), LanguageFontFace(3));
}

// Calls SetSharedWindowFonts on a manager that already has a font, then checks the whole set by
// id. Among the ids listed, only 1 is underlined and only 50 is bold.
TEST(LanguageFonts, FontSetHasEveryIdWithItsSizeAndStyle) {
    apptest::EnsureApp();
    CPaintManagerUI pm;
    pm.Init(nullptr, "fonts");
    // A font of the window's own, added so that there is something for SetSharedWindowFonts to
    // remove; the count of zero further down depends on it.
    pm.AddFont(42, "Serif", 9, false, false, false, false);
    SetSharedWindowFonts(pm, "Play");
    struct Row { int id, size; bool bold, underline; };
    const Row rows[] = {{0, 15, false, false}, {1, 14, false, true}, {2, 18, false, false}, {3, 30, false, false},
                        {4, 16, false, false}, {5, 20, false, false}, {6, 22, false, false}, {7, 14, false, false},
                        {8, 12, false, false}, {9, 11, false, false}, {10, 10, false, false}, {11, 28, false, false},
                        {50, 18, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        TFontInfo* fi = pm.GetFontInfo(r.id);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->sFontName, "Play");
        EXPECT_EQ(fi->iSize, r.size);
        EXPECT_EQ(fi->bBold, r.bold);
        EXPECT_EQ(fi->bUnderline, r.underline);
    }
    EXPECT_EQ(pm.GetCustomFontCount(false), 0u);  // the window's own fonts went
    // Of the sizes in the table only id 0 has 15, so the default font matches that entry.
    EXPECT_EQ(pm.GetDefaultFontInfo()->iSize, 15);
    EXPECT_EQ(pm.GetDefaultFontInfo()->sFontName, "Play");
    // Another window sees the same shared set.
    CPaintManagerUI other;
    // This manager is given no fonts itself, so finding id 50 in it shows that the set is shared
    // between managers.
    other.Init(nullptr, "other");
    EXPECT_EQ(other.GetFontInfo(50)->bBold, true);
    // Shared fonts outlast the manager that added them, so they are removed here; otherwise later
    // tests in the process would start with them.
    pm.RemoveAllFonts(true);
}

// The id is matched without regard to case, the language is not: "EN" gets the same answer as
// "cn". Every other id must give null, which the caller can tell apart from an empty text.
TEST(LanguageTexts, MainWindowAnswersOnlyItsTwoIds) {
    struct Case { const char* id; const char* language; const char* answer; };
    const Case cases[] = {
        {"titletext", "en", "Duilib Demo v1.1"},
        {"TitleText", "en", "Duilib Demo v1.1"},
        {"hometext", "en", "{a}Home Page{/a}"},
        {"titletext", "cn", "mouse"},
        {"titletext", "EN", "mouse"},
        {"hometext", "", "{a}演示官网{/a}"},
        {"other", "en", nullptr},
        {"message_text_9", "cn", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.language);
        LPCTSTR got = QueryMainWindowText(c.id, c.language);
        if (c.answer) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.answer);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

// The delay is (option + 1) * 250 ms in the tested cases, so option 0 gives 250 and option 3 gives
// 1000. The prefix is used as passed, with no separator added, so a translation brings its own
// colon and space.
TEST(LanguageTexts, RepeatDelayLabelShowsTheDelayOfTheOption) {
    EXPECT_EQ(RepeatDelayLabelText("Repeat delay: ", 0), "Repeat delay: 250ms");
    EXPECT_EQ(RepeatDelayLabelText("Repeat delay: ", 2), "Repeat delay: 750ms");
    EXPECT_EQ(RepeatDelayLabelText("重复延迟：", 3), "重复延迟：1000ms");
}

}  // namespace
