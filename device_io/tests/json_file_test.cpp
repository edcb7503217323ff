/*
 * Tests the CJsonFile functions for styled text, saving, loading and timestamp ids, then the Json
 * access helpers that read and write values of an unexpected type. The file tests work on real
 * files: the fixture gives each test a fresh temporary folder, Write puts exact bytes there, and
 * the test then checks what Save or Load returned and what is left on disk. Loading is judged by a
 * JsonFileState beside the value, since a null value alone does not say what went wrong. The
 * access helpers are tested in memory, with fallbacks that show when a value was refused.
 */
#include "device_io/json_access.h"
#include "device_io/json_file.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Json {
// Readable failure messages.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.toStyledString(); }
}  // namespace Json

namespace {

// Owns one temporary folder per test. GoogleTest builds a new fixture object for each TEST_F, so
// no file or path carries over from one test to the next.
class JsonFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty TMPDIR counts as unset; otherwise the folder would be asked for at the root of
        // the file system.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pyr-json-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
        // pattern holds the real folder name only after this call. A fatal failure here skips the
        // test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The overloads taking an error code report a failure through it instead of throwing out
        // of the teardown.
        std::error_code ec;
        // A test may have taken write permission from the folder. Without it the entries could not
        // be deleted, so it is given back before the removal.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the next call reads them. Binary mode and the string's own length keep line ends
        // and zero bytes as given.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Lists this folder's own entries and does not descend, so a file inside a subfolder does
        // not show up.
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // The iterator's order is unspecified; sorting lets tests compare against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader reader;
    // Text that does not parse fails the test with the text shown, but the function still returns,
    // so the caller goes on with whatever was read.
    EXPECT_TRUE(reader.parse(text, v)) << text;
    return v;
}

TEST_F(JsonFileTest, StyledTextIsByteExact)
{
    // The members are given out of order because Json::Value keeps them sorted by name. The
    // two-number list fits on one line, "d" is broken up because it holds a non-empty object, and
    // "long" because its strings are too wide together.
    const Json::Value v = Parse(R"({"b":1,"a":[1,2],"c":{"x":"y"},"e":[],"d":[{"k":null}],"s":"\u00e9","f":2.5,)"
                                R"("long":["aaaaaaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbbbbbbbbbbb","cccccccccccccccccccc"]})");
    const std::string expected =
        "{\r\n"
        "   \"a\" : [ 1, 2 ],\r\n"
        "   \"b\" : 1,\r\n"
        "   \"c\" : {\r\n"
        "      \"x\" : \"y\"\r\n"
        "   },\r\n"
        "   \"d\" : [\r\n"
        "      {\r\n"
        "         \"k\" : null\r\n"
        "      }\r\n"
        "   ],\r\n"
        "   \"e\" : [],\r\n"
        "   \"f\" : 2.5,\r\n"
        "   \"long\" : [\r\n"
        "      \"aaaaaaaaaaaaaaaaaaaaaaaa\",\r\n"
        "      \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\r\n"
        "      \"cccccccccccccccccccc\"\r\n"
        "   ],\r\n"
        "   \"s\" : \"\\u00e9\"\r\n"
        "}\r\n"
        "\r\n";
    EXPECT_EQ(CJsonFile::StyledText(v), expected);
    // A bare null document gets the same ending: one line end after the value and one more blank
    // line.
    EXPECT_EQ(CJsonFile::StyledText(Json::Value()), "null\r\n\r\n");

    ASSERT_TRUE(CJsonFile::Save(Path("a.json"), v));
    // Compares the bytes on disk, which shows that saving adds nothing to the styled text and
    // changes no line end.
    EXPECT_EQ(CJsonFile::ReadText(Path("a.json")), expected);
    EXPECT_EQ(CJsonFile::Load(Path("a.json")), v);
}

// A member name with a zero character in it keeps the whole name and the same layout; two such names
// that agree up to the zero stay two members, and text that reads like what stands in for one is left alone.
TEST_F(JsonFileTest, StyledTextKeepsNamesWithAZeroInside)
{
    // Both outer names start with a zero character. Handled as C strings they would both be empty
    // and collapse into one member.
    const Json::Value v = Parse(R"({"\u00009\u0001":0,"\u0000a":[1,2],"b":{"\u0000y":"y","c":[{"k":null}]},)"
                                R"("s":"\u0001pyr-name-0-0\u0001"})");
    // Checks that the parsed input really has both names before the writer is judged on it.
    ASSERT_EQ(v.size(), 4u);
    // The order follows the characters after the zero: '9' sorts before 'a', and both names come
    // before "b".
    const std::string expected =
        "{\r\n"
        "   \"\\u00009\\u0001\" : 0,\r\n"
        "   \"\\u0000a\" : [ 1, 2 ],\r\n"
        "   \"b\" : {\r\n"
        "      \"\\u0000y\" : \"y\",\r\n"
        "      \"c\" : [\r\n"
        "         {\r\n"
        "            \"k\" : null\r\n"
        "         }\r\n"
        "      ]\r\n"
        "   },\r\n"
        "   \"s\" : \"\\u0001pyr-name-0-0\\u0001\"\r\n"
        "}\r\n"
        "\r\n";
    EXPECT_EQ(CJsonFile::StyledText(v), expected);
    ASSERT_TRUE(CJsonFile::Save(Path("z.json"), v));
    EXPECT_EQ(CJsonFile::Load(Path("z.json")), v);

    // A member named like a stand-in beside a name with a zero: both stay.
    const Json::Value beside = Parse(R"({"\u0000":1,"\u0001pyr-name-0-0\u0001":2})");
    ASSERT_EQ(beside.size(), 2u);
    ASSERT_TRUE(CJsonFile::Save(Path("b.json"), beside));
    EXPECT_EQ(CJsonFile::Load(Path("b.json")), beside);
}

TEST_F(JsonFileTest, SaveReplacesTheFileAndKeepsItsPermissions)
{
    // The mode set next, 0640, is neither the 0600 that mkstemp gives nor the 0644 of a plain
    // create under umask 022, so a save that merely left a new file's own mode would show.
    Write("p.json", "{\"old\": true}");
    ::chmod(Path("p.json").c_str(), 0640);
    Json::Value v;
    v["new"] = 1;
    ASSERT_TRUE(CJsonFile::Save(Path("p.json"), v));
    EXPECT_EQ(CJsonFile::Load(Path("p.json")), v);
    struct stat st {};
    ASSERT_EQ(::stat(Path("p.json").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The target is the sole entry, so no temporary file stays behind after a successful save.
    EXPECT_EQ(Names(), std::vector<std::string>{"p.json"});
}

TEST_F(JsonFileTest, SaveThroughSymbolicLinkWritesTheTarget)
{
    Write("real.json", "{}");
    fs::create_symlink(Path("real.json"), Path("link.json"));
    Json::Value v;
    v["x"] = 2;
    ASSERT_TRUE(CJsonFile::Save(Path("link.json"), v));
    // A rename onto the link's own name would have replaced the link, so the save has to resolve
    // it first.
    EXPECT_TRUE(fs::is_symlink(Path("link.json")));
    EXPECT_EQ(CJsonFile::Load(Path("real.json")), v);

    // A chain of relative links into another folder, and a link whose file does not exist yet.
    fs::create_directory(Path("sub"));
    Write("sub/deep.json", "{}");
    // A relative target counts from the folder the link lies in, not from the working directory:
    // first.json leads to sub/middle.json, and from there "deep.json" means sub/deep.json.
    fs::create_symlink("sub/middle.json", Path("first.json"));
    fs::create_symlink("deep.json", Path("sub/middle.json"));
    fs::create_symlink("sub/new.json", Path("dangling.json"));
    ASSERT_TRUE(CJsonFile::Save(Path("first.json"), v));
    ASSERT_TRUE(CJsonFile::Save(Path("dangling.json"), v));
    EXPECT_TRUE(fs::is_symlink(Path("first.json")));
    EXPECT_TRUE(fs::is_symlink(Path("sub/middle.json")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling.json")));
    EXPECT_EQ(CJsonFile::Load(Path("sub/deep.json")), v);
    EXPECT_EQ(CJsonFile::Load(Path("sub/new.json")), v);

    // A link out of the folder (up, or on to another folder through a link that stays inside): the file
    // it leads to is never changed; the link becomes a file of its own.
    const fs::path outside = dir_.string() + "-outside";
    // The outside folder's path begins with the whole text of dir_, so a check that merely
    // compared path prefixes as strings would take it for inside.
    fs::create_directory(outside);
    std::ofstream(outside / "theirs.json", std::ios::binary) << "{\"theirs\": 1}";
    fs::create_symlink(outside / "theirs.json", Path("out.json"));
    fs::create_symlink(outside / "theirs.json", Path("sub/far.json"));
    // The first step of this link stays in the folder and the second leaves it, so looking at the
    // first target alone is not enough.
    fs::create_symlink("sub/far.json", Path("via.json"));
    for (const char* name : {"out.json", "via.json"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(CJsonFile::Save(Path(name), v));
        EXPECT_FALSE(fs::is_symlink(Path(name)));
        EXPECT_EQ(CJsonFile::Load(Path(name)), v);
        EXPECT_EQ(CJsonFile::ReadText((outside / "theirs.json").string()), "{\"theirs\": 1}");
    }
    // This folder lies beside dir_, so TearDown does not reach it.
    fs::remove_all(outside);
}

TEST_F(JsonFileTest, LoadGivesNullForBadFiles)
{
    // One file content and what Load must report for it. The bytes are a std::string, built with
    // an explicit length where they hold a zero.
    struct Case {
        const char* name;
        std::string bytes;  // not written when the case is about a missing file
        bool write;
        JsonFileState state;
        const char* value;  // expected JSON, or null
    };
    // JsonCpp's reader throws when nesting passes its limit, so this case also shows that Load
    // turns the exception into a state.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // Empty means no bytes at all: a file with just white space is Invalid. Trailing means a
    // complete value was read and something other than white space or finished comments follows
    // it. A lone carriage return ends a line comment, so the x after it counts as content.
    const Case cases[] = {
        {"missing", "", false, JsonFileState::Missing, nullptr},
        {"empty", "", true, JsonFileState::Empty, nullptr},
        {"brace", "{", true, JsonFileState::Invalid, nullptr},
        {"blank", " \r\n", true, JsonFileState::Invalid, nullptr},
        {"garbage", "not json", true, JsonFileState::Invalid, nullptr},
        {"zero first", std::string("\0{}", 3), true, JsonFileState::Invalid, nullptr},
        {"zero inside value", std::string("{\"a\":\0 1}", 9), true, JsonFileState::Invalid, nullptr},
        {"too deep", deep, true, JsonFileState::Invalid, nullptr},
        // More after the value: unreadable, as a save of the value alone would drop the rest.
        {"zero after value", std::string("{\"a\":1}\0garbage", 15), true, JsonFileState::Trailing, nullptr},
        {"zero at the end", std::string("{\"a\":1}\r\n\0", 10), true, JsonFileState::Trailing, nullptr},
        {"text after value", "{\"a\":1} tail", true, JsonFileState::Trailing, nullptr},
        {"second value", "[1][2]", true, JsonFileState::Trailing, nullptr},
        {"white space after value", "{\"a\":1} \r\n\t\n", true, JsonFileState::Parsed, R"({"a":1})"},
        {"number then text", "12 x", true, JsonFileState::Trailing, nullptr},
        {"comments", "// c\n{\"a\": /* x */ 1}", true, JsonFileState::Parsed, R"({"a":1})"},
        // A comment after the value is no content: a save puts one there itself.
        {"comments after value", "{\"a\":1} // c\r\n/* d */\r\n", true, JsonFileState::Parsed, R"({"a":1})"},
        {"open comment after value", "{\"a\":1} /* c", true, JsonFileState::Trailing, nullptr},
        {"text after a comment", "{\"a\":1} /* c */ x", true, JsonFileState::Trailing, nullptr},
        {"text after a line comment's return", "{\"a\":1} // c\rx", true, JsonFileState::Trailing, nullptr},
    };
    // The cases share one file name, so the case about a missing file has to delete it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write)
            Write("f.json", c.bytes);
        else
            fs::remove(Path("f.json"));
        // Starts as Parsed, so a Load that forgot to set the state would fail the cases that
        // expect another one.
        JsonFileState state = JsonFileState::Parsed;
        Json::Value v;
        EXPECT_NO_THROW(v = CJsonFile::Load(Path("f.json"), state));
        EXPECT_EQ(state, c.state);
        if (c.value)
            EXPECT_EQ(v, Parse(c.value));
        else
            EXPECT_TRUE(v.isNull());
    }

    // Larger than the bound: not read at all.
    Write("big.json", "[1, 2, 3]");
    // The text is 9 bytes long: a bound of 8 refuses it and a bound of 9 reads it, so the bound
    // itself is still allowed.
    JsonFileState big = JsonFileState::Parsed;
    EXPECT_TRUE(CJsonFile::Load(Path("big.json"), big, 8).isNull());
    EXPECT_EQ(big, JsonFileState::TooLarge);
    EXPECT_EQ(CJsonFile::ReadText(Path("big.json"), 8), "");
    EXPECT_EQ(CJsonFile::Load(Path("big.json"), big, 9), Parse("[1, 2, 3]"));
    EXPECT_EQ(big, JsonFileState::Parsed);

    // A folder exists but has no content to read, so it is told apart from a missing file.
    fs::create_directory(Path("folder"));
    JsonFileState state;
    EXPECT_TRUE(CJsonFile::Load(Path("folder"), state).isNull());
    EXPECT_EQ(state, JsonFileState::Unreadable);
    EXPECT_EQ(CJsonFile::ReadText(Path("folder")), "");
}

TEST_F(JsonFileTest, ReadTextStopsAtTheFirstZeroByte)
{
    // The explicit length 5 is needed, as the literal alone would end at its zero byte.
    Write("t", std::string("ab\0cd", 5));
    EXPECT_EQ(CJsonFile::ReadText(Path("t")), "ab");
    // A missing file gives the same empty text as an empty one; a caller who must tell them apart
    // needs the state from Load.
    EXPECT_EQ(CJsonFile::ReadText(Path("none")), "");
}

TEST_F(JsonFileTest, FailedSaveKeepsTheOldFile)
{
    const std::string old = "{\"keep\": 1}";
    Json::Value v;
    v["replaced"] = true;

    Write("p.json", old);
    std::string seenTemp;
    // The callback gets the temporary file's path before the rename, and returning false abandons
    // the save there. The temporary file must lie in the target's own folder, because a rename
    // cannot cross file systems.
    EXPECT_FALSE(CJsonFile::SaveText(Path("p.json"), CJsonFile::StyledText(v), [&](const std::string& temp) {
        seenTemp = temp;
        EXPECT_EQ(fs::path(temp).parent_path(), dir_);
        return false;  // interrupted before the rename
    }));
    // Proves that the callback ran, so the failure came from the interruption and not from an
    // earlier step.
    EXPECT_FALSE(seenTemp.empty());
    EXPECT_EQ(CJsonFile::ReadText(Path("p.json")), old);
    // The abandoned temporary file is removed as well.
    EXPECT_EQ(Names(), std::vector<std::string>{"p.json"});

    // A folder in the way of the target, and a folder that does not exist.
    fs::create_directory(Path("busy.json"));
    Write("busy.json/inside", "x");
    // A file cannot be renamed over a folder, so this save fails at its last step and must still
    // clean up.
    EXPECT_FALSE(CJsonFile::Save(Path("busy.json"), v));
    EXPECT_TRUE(fs::is_directory(Path("busy.json")));
    EXPECT_FALSE(CJsonFile::Save(Path("no/such/folder.json"), v));
    EXPECT_FALSE(CJsonFile::Save("", v));
    // After three more failed saves the folder holds what the test put there and nothing else.
    EXPECT_EQ(Names(), (std::vector<std::string>{"busy.json", "p.json"}));

    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        // Without write permission on the folder no file can be created or renamed in it, even
        // though p.json itself stays writable.
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(CJsonFile::Save(Path("p.json"), v));
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(CJsonFile::ReadText(Path("p.json")), old);
    }
}

// Sets the process's time zone for one test; each test runs in a process of its own under ctest.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        // The old value is copied because the pointer from getenv may no longer be valid once
        // setenv has run.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        // An unset TZ and an empty one mean different zones, so a variable that was not set is
        // removed again instead of being set to empty.
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Holds no value when TZ was not set at all.
    std::optional<std::string> old_;
};

TEST(JsonTimestampId, FormatsLocalTimeWithMilliseconds)
{
    struct Case {
        LocalTime time;
        const char* id;
    };
    // Every field is padded to a fixed width, 41 milliseconds becoming 041, so ids sort as text in
    // time order.
    const Case cases[] = {
        {{2024, 3, 7, 9, 5, 2, 41}, "2024_03_07_09_05_02_041"},
        {{1999, 12, 31, 23, 59, 59, 999}, "1999_12_31_23_59_59_999"},
        {{2025, 1, 1, 0, 0, 0, 0}, "2025_01_01_00_00_00_000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CJsonFile::MakeTimestampId(c.time), c.id);

    using namespace std::chrono;
    const auto moment = system_clock::time_point(seconds(1709802302) + milliseconds(41));  // 2024-03-07 09:05:02Z
    {
        TimeZone utc("UTC0");
        EXPECT_EQ(CJsonFile::MakeTimestampId(LocalTimeOf(moment)), "2024_03_07_09_05_02_041");
        // One millisecond before the epoch must be split downwards into second -1 and 999
        // milliseconds. Cutting towards zero would give second 0 with a negative rest.
        EXPECT_EQ(CJsonFile::MakeTimestampId(LocalTimeOf(system_clock::time_point(milliseconds(-1)))),
                  "1969_12_31_23_59_59_999");
    }
    {
        // POSIX zone strings count hours west of UTC as positive, so -2 lies east and 09:05
        // becomes 11:05.
        TimeZone east("XYZ-2");  // two hours ahead of UTC
        EXPECT_EQ(CJsonFile::MakeTimestampId(LocalTimeOf(moment)), "2024_03_07_11_05_02_041");
    }
    // Without an argument the id comes from the current time, so its shape is all that can be
    // checked.
    EXPECT_TRUE(std::regex_match(CJsonFile::MakeTimestampId(), std::regex(R"(\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d_\d{3})")));
}

TEST(JsonAccess, WrongTypesReadAsMissing)
{
    // Entry i belongs to rows[i] below, so a value added here needs its row at the same place.
    const Json::Value values =
        Parse(R"([null, -5, 4000000000, 3.7, 1e20, true, "12", [1], {"a": 1}, 0, -2.5, 4294967296, 255.9, 256])");
    // What each helper must return for one value. The numeric fallbacks are chosen so that a
    // refused value can be told from a converted one; for bool the fallback false looks the same
    // as a real false.
    struct Row {
        int asInt;
        unsigned asUInt;
        bool asBool;
        const char* asString;
        double asDouble;
        int asByte;  // within 0 to 255
    };
    // Fallbacks: int 77, unsigned 88, bool false, text "-", double -1, byte -1.
    const Row rows[] = {
        {77, 88, false, "-", -1, -1},                   // null
        {-5, 88, true, "-5", -5, -1},                   // negative integer
        {77, 4000000000u, true, "4000000000", 4e9, -1},  // beyond int
        {3, 3, true, "3.7000000000000002", 3.7, 3},    // real, truncated
        {77, 88, true, "1e+20", 1e20, -1},              // real beyond both
        {1, 1, true, "true", 1, 1},                     // boolean
        {77, 88, false, "12", -1, -1},                  // text
        {77, 88, false, "-", -1, -1},                   // array
        {77, 88, false, "-", -1, -1},                   // object
        {0, 0, false, "0", 0, 0},                       // zero
        {-2, 88, true, "-2.5", -2.5, -1},               // negative real: out of range before truncation
        {77, 88, true, "4294967296", 4294967296.0, -1},  // beyond unsigned
        {255, 255, true, "255.90000000000001", 255.9, -1},  // real above the top before its truncation
        {256, 256, true, "256", 256, -1},               // just above it
    };
    // Must stop the test on a mismatch, or the loop would read past the end of rows.
    ASSERT_EQ(values.size(), std::size(rows));
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const Json::Value& v = values[i];
        EXPECT_EQ(JsonAsInt(v, 77), rows[i].asInt);
        EXPECT_EQ(JsonAsUInt(v, 88), rows[i].asUInt);
        EXPECT_EQ(JsonAsBool(v, false), rows[i].asBool);
        EXPECT_EQ(JsonAsString(v, "-"), rows[i].asString);
        EXPECT_DOUBLE_EQ(JsonAsDouble(v, -1), rows[i].asDouble);
        // The range is checked before the fraction is cut off: 255.9 is refused although it would
        // truncate to 255, while 3.7 gives 3.
        EXPECT_EQ(JsonAsIntIn(v, 0, 255, -1), rows[i].asByte);

        // Containers of the wrong type give null and stay as they were.
        const Json::Value before = v;
        // Just the object entry has a member "a", so every other value must give null here.
        // JsonCpp's own operator[] would throw or change the value instead.
        EXPECT_TRUE(JsonMember(v, "a").isNull() || v.isObject());
        EXPECT_TRUE(JsonAt(v, 0).isNull() || v.isArray());
        // Null for the object entry too, because its "a" is a number and not a list.
        EXPECT_TRUE(JsonArray(v, "a").isNull());
        EXPECT_TRUE(JsonObject(v, "a").isNull());
        EXPECT_EQ(JsonInt(v, "missing", 9), 9);
        // Compares with the copy taken before, so a helper that added a member or changed a type
        // while reading would fail.
        EXPECT_EQ(v, before);
    }
    // An index past the end gives null and does not make the list longer.
    EXPECT_TRUE(JsonAt(values, 99).isNull());
    EXPECT_EQ(JsonAt(values, 1), Json::Value(-5));
    EXPECT_EQ(JsonInt(values[8], "a"), 1);
    EXPECT_EQ(JsonString(values[8], "a"), "1");
    // The stored 1 lies outside 2 to 9, so the fallback comes back; it is not moved to the nearest
    // bound.
    EXPECT_EQ(JsonIntIn(values[8], "a", 2, 9, -1), -1);
    // Text only: a number is no name.
    EXPECT_EQ(JsonStringOnly(values[8], "a", "-"), "-");
    EXPECT_EQ(JsonStringOnly(Parse(R"({"a": "x1"})"), "a", "-"), "x1");
}

TEST(JsonAccess, WritesReplaceValuesOfTheWrongType)
{
    Json::Value root = Parse(R"({"obj": 5, "arr": "x", "keep": 1})");
    // The number 5 is replaced by an object before the member is set.
    JsonWriteObject(root, "obj")["k"] = 1;
    // The text "x" becomes a list, and writing at index 2 fills positions 0 and 1 with null.
    JsonWriteAt(JsonWriteArray(root, "arr"), 2) = 7;
    EXPECT_EQ(root, Parse(R"({"obj": {"k": 1}, "arr": [null, null, 7], "keep": 1})"));

    // The root value itself may have the wrong type: the 3 is dropped and becomes an object.
    Json::Value notObject(3);
    JsonWriteMember(notObject, "a") = true;
    EXPECT_EQ(notObject, Parse(R"({"a": true})"));
}

}  // namespace

// What some editors write at the start of a UTF-8 file.
TEST_F(JsonFileTest, AByteOrderMarkIsReadPast)
{
    // The first three bytes are the UTF-8 byte order mark; the JSON begins right after them.
    Write("bom.json", "\xEF\xBB\xBF{\"Device\": [ {\"LightInfo\": {\"Red\": 7}} ]}\r\n");
    JsonFileState state;
    const Json::Value v = CJsonFile::Load(Path("bom.json"), state);
    EXPECT_EQ(state, JsonFileState::Parsed);
    EXPECT_EQ(v["Device"][0]["LightInfo"]["Red"].asInt(), 7);
    // Only at the start: the mark anywhere else is no JSON.
    Write("late.json", "{\"a\": 1}\xEF\xBB\xBF");
    // The state variable still says Parsed from the first load, so this call has to overwrite it.
    EXPECT_TRUE(CJsonFile::Load(Path("late.json"), state).isNull());
    EXPECT_TRUE(IsUnusable(state));
}

// Every save tells the listener how it went; a failed one is logged too.
TEST_F(JsonFileTest, TheSaveListenerHearsEverySave)
{
    std::vector<std::pair<std::string, bool>> heard;
    // The listener is set on the class, not on an object, and refers to the local list, so it must
    // be taken off before the test ends.
    CJsonFile::SetSaveListener([&](const std::string& path, bool saved) { heard.emplace_back(path, saved); });
    fs::create_directory(Path("busy.json"));
    Json::Value v(Json::objectValue);
    EXPECT_TRUE(CJsonFile::Save(Path("ok.json"), v));
    EXPECT_FALSE(CJsonFile::Save(Path("busy.json"), v));
    CJsonFile::SetSaveListener({});
    // Saved after the listener was removed, so this save must not appear in the list below.
    EXPECT_TRUE(CJsonFile::Save(Path("ok.json"), v));
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{Path("ok.json"), true}, {Path("busy.json"), false}}));
}
