/*
 * Tests the profile classes that keep one device's element of the "Device" list in a shared JSON
 * file. LoadDevice takes the element at the object's index into memory, from the factory file if
 * the user file lacks it; getters read from memory, setters change it, and Save puts just that
 * element back into the file as it then stands. TakeSave splits this in two: the element is taken
 * now and written later, on the caller's thread, another thread or the saver. The tests write raw
 * files, run these steps and compare the resulting file and structs, down to files of quite the
 * wrong shape. LightEffectTest adds the path from the selected light mode through the config's
 * Guid to a .light file.
 */
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "device_io/text_utils.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Json {
// Has to be in namespace Json, as GoogleTest finds PrintTo through the namespace of the printed
// type.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.toStyledString(); }
}  // namespace Json

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader reader;
    // A typing error in a test's own JSON fails the test here with the text shown.
    EXPECT_TRUE(reader.parse(text, v)) << text;
    return v;
}

// Exposes the element held in memory, to show that reads leave it as it was.
template <class Profile>
class Probe : public Profile {
public:
    using CBasicProfiledata::Element;
};

// Gives each test its own folder and the usual pair of files, user.json and factory.json. Neither
// exists until a test writes it, so a test without a factory file also covers that case.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pyr-profile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The slash is part of dir_, because Path simply joins two strings.
        dir_ = pattern + "/";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // ReadText ends at the first zero byte, so this cannot compare contents that hold one.
    std::string Read(const std::string& name) const { return CJsonFile::ReadText(Path(name)); }
    Json::Value Load(const std::string& name) const { return CJsonFile::Load(Path(name)); }

    // A profile object on user.json with the factory file factory.json.
    template <class Profile = CBasicProfiledata>
    void Prepare(Profile& p, int index) const
    {
        // Sets the paths and index but loads nothing. Save uses the path stored here, while
        // LoadDevice is given its path by the caller.
        p.SetProfilePath(Path("user.json"));
        p.SetDefaultProfilePath(Path("factory.json"));
        p.SetDeviceIndex(index);
    }

    std::string dir_;
};

TEST_F(ProfileTest, MissingElementComesFromTheFactoryFileAndIsStored)
{
    const char* element = R"({"LightInfo": {"SelectItem": 4}})";
    // Puts the wanted element at index 2, after two others that must not be copied into the user
    // file.
    Write("factory.json", std::string(R"({"Device": [{"a": 0}, {"b": 1}, )") + element + "]}");
    // One starting state of the user file, with the file and the returned element expected after a
    // load.
    struct Case {
        const char* name;
        const char* user;  // nullptr: no user file
        int index;
        const char* fileAfter;
        const char* returned;
    };
    // Positions below the index are filled with null, never with the factory's elements for other
    // devices. At index 5, where the factory has nothing either, the load returns null and the
    // list still grows to six entries.
    const Case cases[] = {
        {"no user file", nullptr, 2, R"({"Device": [null, null, ELEMENT]})", element},
        {"empty user file", "", 2, R"({"Device": [null, null, ELEMENT]})", element},
        {"other devices kept", R"({"Device": [{"mine": 0}], "Other": 1})", 2,
         R"({"Device": [{"mine": 0}, null, ELEMENT], "Other": 1})", element},
        {"null entry replaced", R"({"Device": [null, null, null, {"x": 3}]})", 2,
         R"({"Device": [null, null, ELEMENT, {"x": 3}]})", element},
        {"not in the factory file either", R"({"Device": []})", 5,
         R"({"Device": [null, null, null, null, null, null]})", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its file behind, and the first case is about having none.
        fs::remove(Path("user.json"));
        if (c.user)
            Write("user.json", c.user);
        CBasicProfiledata p;
        Prepare(p, c.index);
        EXPECT_EQ(p.LoadDevice(Path("user.json")), Parse(c.returned));
        std::string after = c.fileAfter;
        // Swaps the seven letters of ELEMENT for the real element. The last case has no such word,
        // so finding nothing is no error.
        if (const std::size_t at = after.find("ELEMENT"); at != std::string::npos)
            after.replace(at, 7, element);
        EXPECT_EQ(Load("user.json"), Parse(after));
        // Beyond the equal content, the bytes must be the styled form that other saves produce.
        EXPECT_EQ(Read("user.json"), CJsonFile::StyledText(Parse(after)));
    }
}

TEST_F(ProfileTest, ExistingElementIsUsedWithoutWriting)
{
    // Since the spacing differs from the styled form, any rewrite would show in the bytes even if
    // the content stayed equal.
    const std::string user = "{\"Device\": [null, {\"LightInfo\": {\"Red\": 9}}]}\n";  // not in styled form
    Write("user.json", user);
    Write("factory.json", R"({"Device": [null, {"LightInfo": {"Red": 1}}]})");
    CBasicProfiledata p;
    Prepare(p, 1);
    p.LoadDevice(Path("user.json"));
    // 9 is the user file's value and 1 the factory's, so the number tells which file was used.
    EXPECT_EQ(p.GetLightInfo().red, 9);
    EXPECT_EQ(Read("user.json"), user);
}

TEST_F(ProfileTest, UserFileThatIsNotAProfileIsNeverReplaced)
{
    // Texts that do not parse, values whose shape is not that of a profile, and a good profile
    // with more content after it. Overwriting any of them would lose something the profile classes
    // did not write.
    const std::string contents[] = {"{\"Device\": [", "not json", "[1, 2]", "\"text\"", R"({"Device": 5})",
                                    R"({"Device": {"0": {}}})",
                                    // A value and then more: the reader takes the value, but the file is not ours.
                                    R"({"Device": []} trailing text)", R"({"Device": []}{"Device": []})",
                                    std::string("{\"Device\": []}\0{\"more\": 1}", 27),
                                    std::string("{\"Device\": []}\r\n\0", 17)};
    Write("factory.json", R"({"Device": [{"LightInfo": {"Green": 7}}]})");
    // Reads every byte, as some of these contents have a zero byte in the middle.
    auto wholeFile = [&](const char* name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const std::string& text : contents) {
        SCOPED_TRACE(text);
        Write("user.json", text);
        CBasicProfiledata p;
        Prepare(p, 0);
        // The factory element still serves from memory.
        p.LoadDevice(Path("user.json"));
        // Green 7 comes from the factory file, so the device still has its settings although the
        // user file is refused.
        EXPECT_EQ(p.GetLightInfo().green, 7);
        EXPECT_FALSE(p.Save());
        // Both ways of saving must refuse: the one using the stored path and element, and the one
        // given an element and a path.
        EXPECT_FALSE(p.SaveDevice(Json::Value(Json::objectValue), Path("user.json")));
        EXPECT_EQ(wholeFile("user.json"), text);
    }

    // A folder where the file should be cannot be read: also kept.
    fs::create_directory(Path("dir.json"));
    // The save goes to the path passed in, not to the user.json set by Prepare.
    CBasicProfiledata p;
    Prepare(p, 0);
    EXPECT_FALSE(p.SaveDevice(Json::Value(Json::objectValue), Path("dir.json")));
    EXPECT_TRUE(fs::is_directory(Path("dir.json")));

    // Without a path, Save reports failure instead of writing somewhere.
    CBasicProfiledata noPath;
    EXPECT_FALSE(noPath.Save());
    noPath.SetProfilePath("");
    EXPECT_EQ(noPath.GetProfilePath(), "");
}

TEST_F(ProfileTest, SaveChangesOnlyThisDevicesElement)
{
    Write("user.json", R"({"Device": [{"LightInfo": {"Red": 1}, "KeyList": [{"Assignment": 5}]},
                                      {"Custom": "kept", "LightInfo": {"Blue": 2, "Old": 1}}], "Version": 3})");
    // Both objects load before either saves, so each starts from a file that the other then
    // changes.
    CBasicProfiledata first, second;
    Prepare(first, 0);
    Prepare(second, 1);
    first.LoadDevice(Path("user.json"));
    second.LoadDevice(Path("user.json"));

    DeviceLightState s;
    s.mode = 2;
    s.brightness = 3;
    s.direction = 1;
    s.red = 10;
    s.green = 20;
    s.blue = 30;
    s.colorIndex = 5;  // not stored
    // Replaces the whole LightInfo object, so the unknown key "Old" disappears, while "Custom"
    // beside it in the element stays.
    second.SetLightInfo(s);
    ASSERT_TRUE(second.Save());

    // A device saving later rereads the file, so the other device's save stays.
    DeviceLightState t;
    t.red = 99;
    first.SetLightInfo(t);
    // The first object loaded its file before the second saved. Writing back that old copy would
    // undo the second device's colours.
    ASSERT_TRUE(first.Save());

    EXPECT_EQ(Load("user.json"), Parse(R"({"Device": [
        {"LightInfo": {"SelectItem": 0, "Light": 0, "Speed": 0, "Direction": 0, "MultiColor": 0,
                       "Red": 99, "Green": 0, "Blue": 0}, "KeyList": [{"Assignment": 5}]},
        {"Custom": "kept", "LightInfo": {"SelectItem": 2, "Light": 3, "Speed": 0, "Direction": 1,
                                         "MultiColor": 0, "Red": 10, "Green": 20, "Blue": 30}}],
        "Version": 3})"));
}

// A device that saves again keeps whatever changed in the file since its own last save.
TEST_F(ProfileTest, RepeatedSavesKeepWhatOthersWroteInBetween)
{
    // What happens to the file between two saves of one object, and what the second save must make
    // of it.
    struct Case {
        const char* what;
        std::function<void()> between;
        bool saved;
        const char* expected;  // the file after the second save
    };
    const char* start = R"({"Device": [{"LightInfo": {"Red": 1}}, {"Other": 1}]})";
    // In the hand edit the device's own Red 5 gives way to the saved 7, while the other device's 3
    // and the new "V" stay. When the file has turned into a plain list, the second save fails and
    // leaves it alone.
    const Case cases[] = {
        {"nothing", [] {}, true, R"({"Device": [{"LightInfo": {"Red": 7}}, {"Other": 1}]})"},
        {"another device's save", [&] {
             CBasicProfiledata other;
             Prepare(other, 1);
             other.LoadDevice(Path("user.json"));
             // A failed ASSERT returns from this lambda only; the test itself goes on.
             ASSERT_TRUE(other.SaveDevice(Parse(R"({"Other": 2})"), Path("user.json")));
         }, true, R"({"Device": [{"LightInfo": {"Red": 7}}, {"Other": 2}]})"},
        {"a hand edit", [&] { Write("user.json", R"({"Device": [{"LightInfo": {"Red": 5}}, {"Other": 3}], "V": 1})"); },
         true, R"({"Device": [{"LightInfo": {"Red": 7}}, {"Other": 3}], "V": 1})"},
        {"a file that is no profile", [&] { Write("user.json", "[1, 2]"); }, false, "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("user.json", start);
        CBasicProfiledata p;
        Prepare(p, 0);
        p.LoadDevice(Path("user.json"));
        // The object now has a save of its own behind it, so anything it remembers from that save
        // is out of date once the file is changed below.
        ASSERT_TRUE(p.SaveDevice(Parse(R"({"LightInfo": {"Red": 6}})"), Path("user.json")));
        c.between();
        EXPECT_EQ(p.SaveDevice(Parse(R"({"LightInfo": {"Red": 7}})"), Path("user.json")), c.saved);
        EXPECT_EQ(Load("user.json"), Parse(c.expected));
    }
}

// A whole-file edit made outside the profile objects (a page's own load, change and save) holds the files:
// a device's save handed to the saver meanwhile waits and then lands beside the edit; neither is lost.
TEST_F(ProfileTest, AWholeFileEditUnderTheHoldAndASaveOnTheSaverBothLand)
{
    Write("user.json", R"({"Device": [{"Page": 1}, {"Mouse": 1}]})");
    // Probe opens up the element held in memory, so the test can replace it without going through
    // a setter.
    Probe<CBasicProfiledata> mouse;
    Prepare(mouse, 1);
    mouse.LoadDevice(Path("user.json"));
    // Declared outside the block so that it can be waited on after the hold is released.
    std::shared_future<bool> saved;
    {
        // Keeps the saver off the files until the closing brace. The document must be loaded after
        // this line, or a save could land between the load and the write below and be overwritten.
        const auto held = HoldProfileFiles();
        Json::Value doc = CJsonFile::Load(Path("user.json"));
        mouse.Element() = Parse(R"({"Mouse": 2})");
        // The element is taken here, with Mouse 2 in it; only the write is left to the saver.
        saved = mouse.TakeSave().RunOnSaver();
        // Time for the saver to run, had the hold not kept it out.
        EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
        doc["Device"][0]["Page"] = 2;
        // This thread can write the file while it has the hold itself.
        ASSERT_TRUE(CJsonFile::Save(Path("user.json"), doc));
    }
    // Waits for the saver to finish. Inside the block this would never return, because the saver
    // waits for the hold.
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(Load("user.json"), Parse(R"({"Device": [{"Page": 2}, {"Mouse": 2}]})"));
}

// A save taken now and run later (on a device's worker): whatever order the saves run in, the file ends
// with the element taken last, and a taken save that never ran is written before a load or at the end.
TEST_F(ProfileTest, SavesTakenForLaterLeaveTheFileWithTheNewestElement)
{
    // A script of taken saves. It gets a take function that sets Red to a number and takes a save
    // without running it; red is the value the file must end with.
    struct Case {
        const char* what;
        std::function<void(CBasicProfiledata&, const std::function<CProfileSave(int)>& take)> run;
        int red;  // of the element in the file afterwards
    };
    // Running a save that has been overtaken still returns true, but must not bring the older
    // colour back. In the cases that drop the save or its future, the element has to reach the
    // file through a later load or the end of the profile object.
    const Case cases[] = {
        {"run in order", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2), b = take(3);
             EXPECT_TRUE(a.Run());
             EXPECT_TRUE(b.Run());
         }, 3},
        {"the older runs last", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2), b = take(3);
             EXPECT_TRUE(b.Run());
             EXPECT_TRUE(a.Run()) << "a newer element is in the file";
         }, 3},
        {"only the older runs", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2);
             take(3);
             EXPECT_TRUE(a.Run());
         }, 3},
        {"a save at once after one taken", [](CBasicProfiledata& p, auto take) {
             const CProfileSave a = take(2);
             // This newer state was never taken as a save of its own, yet it must win over the one
             // taken before it.
             p.SetLightInfo(DeviceLightState{.red = 4});
             EXPECT_TRUE(p.Save());
             EXPECT_TRUE(a.Run());
         }, 4},
        {"on another thread", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2), b = take(3);
             // The two saves may run at the same moment in either order; the result must be 3 both
             // times. The thread uses a by reference, so it is joined before the lambda ends.
             std::thread worker([&] { EXPECT_TRUE(a.Run()); });
             EXPECT_TRUE(b.Run());
             worker.join();
         }, 3},
        // The saver runs behind: saves handed to it queue behind one another and behind saves made at once.
        {"queued on the saver in order", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2), b = take(3);
             const std::shared_future<bool> first = a.RunOnSaver(), second = b.RunOnSaver();
             EXPECT_TRUE(first.get());
             EXPECT_TRUE(second.get());
         }, 3},
        {"the older queued on the saver last", [](CBasicProfiledata&, auto take) {
             const CProfileSave a = take(2), b = take(3);
             // Queues the newer save first, so the saver meets the older one after the file
             // already has the newer element.
             const std::shared_future<bool> second = b.RunOnSaver(), first = a.RunOnSaver();
             EXPECT_TRUE(second.get());
             EXPECT_TRUE(first.get());
         }, 3},
        {"a save at once while one waits on the saver", [](CBasicProfiledata& p, auto take) {
             // The queued save may run before or after the direct one; in both cases 4 must
             // remain.
             const std::shared_future<bool> queued = take(2).RunOnSaver();
             p.SetLightInfo(DeviceLightState{.red = 4});
             EXPECT_TRUE(p.Save());
             EXPECT_TRUE(queued.get());
         }, 4},
        {"queued on the saver, then the end", [](CBasicProfiledata&, auto take) { take(7).RunOnSaver(); }, 7},
        {"never run, then a load", [](CBasicProfiledata& p, auto take) {
             take(5);
             // The load must return the element that was taken, Red 5, and not the 1 still in the
             // file when the load begins.
             EXPECT_EQ(JsonInt(JsonObject(p.LoadDevice(p.GetProfilePath()), "LightInfo"), "Red"), 5);
         }, 5},
        {"never run, then the end", [](CBasicProfiledata&, auto take) { take(6); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("user.json", R"({"Device": [{"LightInfo": {"Red": 1}}, {"Other": 1}]})");
        {
            // The block ends the object's life before the file is read, as some cases rely on its
            // destruction to write the pending save.
            CBasicProfiledata p;
            Prepare(p, 0);
            p.LoadDevice(Path("user.json"));
            c.run(p, [&](int red) {
                // The cast is needed because braces do not accept an int for an 8-bit field.
                p.SetLightInfo(DeviceLightState{.red = static_cast<std::uint8_t>(red)});
                return p.TakeSave();
            });
        }
        const Json::Value file = Load("user.json");
        EXPECT_EQ(file["Device"][0]["LightInfo"]["Red"], c.red);
        EXPECT_EQ(file["Device"][1], Parse(R"({"Other": 1})")) << "the other device's element stays";
    }
}

// Saves in a row style only the changed element: the file's bytes stay those the whole file styles to.
TEST_F(ProfileTest, SavesInARowWriteTheTextTheWholeFileStylesTo)
{
    // A file and a position in it. The position matters because the commas and line ends around an
    // element depend on its neighbours.
    struct Case {
        const char* what;
        const char* file;
        int index;
    };
    // Mixes what the styled form treats differently: escapes, short and long lists, nested rows
    // and empty containers. The result also depends on depth, as the element is indented inside
    // the document.
    const char* element = R"({"LightInfo": {"Red": 1, "Name": "a\nb \u00e9"}, "List": [1, 2, 3],
        "Rows": [{"K": [4, 5]}, {"L": {}}], "E": [], "Long": [1111111111, 2222222222, 3333333333, 4444444444, 5555555555, 6666666666, 7777777777]})";
    // Both devices start with the same element, so a save that looked for its place by the
    // element's text would find the first one for both.
    const std::string two = std::string(R"({"A": 1, "Device": [)") + element + ", " + element + R"(], "V": {"W": [1]}})";
    // Index 3 in a list of one makes the load fill the gap with nulls, and the element itself
    // starts as null before the setter turns it into an object.
    const Case cases[] = {
        {"the first of two", two.c_str(), 0},
        {"the second of two", two.c_str(), 1},
        {"beside a null and an empty element", R"({"Device": [null, {}, {"X": 1}]})", 2},
        {"an element added at the end", R"({"Device": [{"X": 1}]})", 3},
        {"the only element", R"({"Device": [{"X": [1, {"Y": 2}]}]})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("user.json", c.file);
        CBasicProfiledata p;
        Prepare(p, c.index);
        p.LoadDevice(Path("user.json"));
        // Three saves by one object without a load in between, so the second and third build on
        // what the save before left.
        for (int red : {7, 8, 9}) {
            DeviceLightState light;
            light.red = static_cast<std::uint8_t>(red);
            p.SetLightInfo(light);
            ASSERT_TRUE(p.Save());
            const Json::Value file = Load("user.json");
            // Reads the file back and styles it as a whole; any slip in indentation, commas or
            // line ends makes the bytes differ.
            EXPECT_EQ(Read("user.json"), CJsonFile::StyledText(file)) << red;
            EXPECT_EQ(file["Device"][c.index]["LightInfo"]["Red"], red);
        }
    }
}

// A save taken into a file that is no profile fails when it runs, and keeps the file.
TEST_F(ProfileTest, ASaveTakenIntoAFileThatIsNoProfileFailsWhenItRuns)
{
    Write("user.json", R"({"Device": [{"LightInfo": {"Red": 1}}]})");
    CBasicProfiledata p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    // Taken while the file is still a good profile, so the check for the file's shape has to
    // happen again when the save runs.
    const CProfileSave save = p.TakeSave();
    Write("user.json", "[1, 2]");
    EXPECT_FALSE(save.Run());
    // The same taken save can be run a second time, and the saver reports the failure through the
    // future.
    EXPECT_FALSE(save.RunOnSaver().get()) << "on the saver too";
    EXPECT_EQ(Read("user.json"), "[1, 2]");
}

TEST_F(ProfileTest, LightInfoAndLightList)
{
    // An element as stored and the light state it must read as.
    struct Case {
        const char* element;
        DeviceLightState state;
    };
    // A LightInfo that is missing, null or a list reads as the default state. In the last case Red
    // 300 keeps its low 8 bits, 300 - 256 = 44, the text "7" for Green reads as 0, Direction 5
    // becomes 1 and true becomes 1.
    const Case cases[] = {
        {R"({})", {}},
        {R"({"LightInfo": null})", {}},
        {R"({"LightInfo": [1, 2]})", {}},
        {R"({"LightInfo": {"SelectItem": 3, "Light": 4, "Speed": 1, "Direction": 5, "MultiColor": true,
                           "Red": 300, "Green": "7", "Blue": 255}})",
         {3, 4, 1, 1, 1, 44, 0, 255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Write("user.json", std::string(R"({"Device": [)") + c.element + "]}");
        CBasicProfiledata p;
        Prepare(p, 0);
        p.LoadDevice(Path("user.json"));
        EXPECT_EQ(p.GetLightInfo(), c.state);
    }

    // Entries of LightList use other key names than LightInfo, "LEDREGMode" and a lower-case
    // "red".
    Write("user.json", R"({"Device": [{"LightList": [null, {"LEDREGMode": 2, "red": 5}]}]})");
    CBasicProfiledata p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    const auto list = p.GetLightList();
    ASSERT_EQ(list.size(), 2u);
    // A null entry keeps its place as a default state, so positions in the result match those in
    // the file.
    EXPECT_EQ(list[0], DeviceLightState{});
    DeviceLightState second;
    second.mode = 2;
    second.red = 5;
    // Not in the file: the getter sets it for an entry that is an object.
    second.enabled = 1;
    EXPECT_EQ(list[1], second);
}

TEST_F(ProfileTest, KeyListSplitsAssignmentCodes)
{
    Write("user.json", R"({"Device": [{"KeyList": [
        {"Assignment": 2097156, "DefaultAssignment": 65793},
        null,
        {"Assignment": 16777215}]}]})");  // 0x200004, 0x010101, 0xFFFFFF
    CBasicProfiledata p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    // An entry is its position and three bytes, first for the assignment, then for the default.
    // 0x200004 splits into 0x20, 0x00 and 0x04. The null entry keeps position 1 with zeros, and a
    // missing default also reads as zeros.
    const std::vector<KeyListEntry> expected = {
        {0, 0x20, 0x00, 0x04, 0, 0x01, 0x01, 0x01},
        {1, 0, 0, 0, 1, 0, 0, 0},
        {2, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0},
    };
    EXPECT_EQ(p.GetKeyList(), expected);
}

TEST_F(ProfileTest, KeyboardSystemStages)
{
    Write("user.json", R"({"Device": [{"SystemStages": {"Repeat": 70000, "RepeatDelay": 2, "Key6Flag": 1,
                                                         "PollingRate": 3, "WFlag": 0, "WinFlag": 1, "Extra": 8}}]})");
    CKeyboardProfiledata p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    // Repeat is kept in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(p.GetSystemStages(), (KeyboardSystemSettings{4464, 2, 1, 3, 0, 1}));
    // Writes its six keys into the existing object, so "Extra" survives. SetLightInfo differs
    // here, as it replaces its whole object.
    p.SetSystemStages({10, 11, 12, 13, 14, 15});
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(Load("user.json"), Parse(R"({"Device": [{"SystemStages": {"Repeat": 10, "RepeatDelay": 11,
        "Key6Flag": 12, "PollingRate": 13, "WFlag": 14, "WinFlag": 15, "Extra": 8}}]})"));

    // Never loaded and without a path, so the getter has to cope with an element that holds
    // nothing.
    CKeyboardProfiledata empty;
    EXPECT_EQ(empty.GetSystemStages(), KeyboardSystemSettings{});
}

TEST_F(ProfileTest, MouseSystemStagesAndReportRate)
{
    // An element and the settings it must give; the last number comes from ReportStages, the
    // others from SystemStages.
    struct Case {
        const char* element;
        MouseSystemSettings settings;
    };
    // The key spellings are those of the files and must not be changed. Without SystemStages the
    // result is all defaults, even where ReportStages has an active stage, as the third case
    // shows.
    const Case cases[] = {
        {R"({"SystemStages": {"DoubleClickTime": 70000, "MouseSpeed": 10, "PointerPrecision": 1,
                              "ScorllPage": 0, "WheelScorlllinse": 3}})",
         {4464, 10, 1, 0, 3, 0}},
        {R"({"SystemStages": {"MouseSpeed": 4}, "ReportStages": {"StageActive": 2}})", {0, 4, 0, 0, 0, 2}},
        {R"({"ReportStages": {"StageActive": 2}})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Write("user.json", std::string(R"({"Device": [)") + c.element + "]}");
        CMouseProfiledata p;
        Prepare(p, 0);
        p.LoadDevice(Path("user.json"));
        EXPECT_EQ(p.GetSystemStages(), c.settings);
    }

    // This object loads nothing before it saves, so its element consists of the set values alone,
    // written to both SystemStages and ReportStages.
    CMouseProfiledata p;
    Prepare(p, 0);
    p.SetSystemStages({500, 6, 1, 2, 3, 4});
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(Load("user.json"), Parse(R"({"Device": [{"SystemStages": {"DoubleClickTime": 500, "MouseSpeed": 6,
        "PointerPrecision": 1, "ScorllPage": 2, "WheelScorlllinse": 3}, "ReportStages": {"StageActive": 4}}]})"));
}

// Builds a user file with one device from a list of DPI values. StageDPIY is one more than
// StageDPIX, so a mix-up of the two axes would show.
std::string Stages(int active, const std::vector<int>& dpis)
{
    std::string text = R"({"Device": [{"DPIStages": {"StageActive": )" + std::to_string(active) + R"(, "StageDPIs": [)";
    for (std::size_t i = 0; i < dpis.size(); ++i) {
        if (i) text += ',';
        text += R"({"StageActive": 1, "StageXY": 0, "StageDPIX": )";
        text += std::to_string(dpis[i]);
        text += R"(, "StageDPIY": )";
        text += std::to_string(dpis[i] + 1);
        text += R"(, "StageColorR": 1, "StageColorG": 2, "StageColorB": 3})";
    }
    return text + "]}}]}";
}

// The record that an entry written by Stages must read as. The casts wrap at 16 bits in the same
// way as the values read from the file.
DpiStageRecord Stage(int dpi) { return {1, 0, std::uint16_t(dpi), std::uint16_t(dpi + 1), 1, 2, 3}; }

TEST_F(ProfileTest, DpiStagesMergeIntoTheCachedList)
{
    // One object is used for all three loads, because the stage list it keeps between them is what
    // is tested.
    CMouseProfiledata p;
    Prepare(p, 0);
    Write("user.json", Stages(4, {400, 800, 1600, 3200, 6400}));
    p.LoadDevice(Path("user.json"));
    EXPECT_EQ(p.GetDpiStages().size(), 5u);
    EXPECT_EQ(p.GetActiveStage(), 4);

    Write("user.json", Stages(1, {500, 900, 70000}));
    p.LoadDevice(Path("user.json"));
    // The second file has three entries, which replace the first three of the five kept; 3200 and
    // 6400 stay from the first load. 70000 does not fit 16 bits and reads as 4464.
    const std::vector<DpiStageRecord> merged = {Stage(500), Stage(900), Stage(70000 & 0xFFFF), Stage(3200),
                                                Stage(6400)};
    EXPECT_EQ(p.GetDpiStages(), merged);
    EXPECT_EQ(p.GetActiveStage(), 1);

    // Without "DPIStages" the cache and the active stage stay.
    Write("user.json", R"({"Device": [{}]})");
    p.LoadDevice(Path("user.json"));
    EXPECT_EQ(p.GetDpiStages(), merged);
    // The active stage stays at 1 from the second file, the last one that named it.
    EXPECT_EQ(p.GetActiveStage(), 1);
}

TEST_F(ProfileTest, SetDpiStagesKeepsFurtherEntriesAndTheActiveStage)
{
    Write("user.json", Stages(2, {400, 800, 1600}));
    CMouseProfiledata p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    // One record for a list of three: entry 0 is rewritten, while entries 1 and 2 and the active
    // stage 2 must stay as loaded.
    p.SetDpiStages({{0, 1, 1000, 1100, 9, 8, 7}});
    ASSERT_TRUE(p.Save());
    Json::Value expected = Parse(Stages(2, {400, 800, 1600}));
    expected["Device"][0]["DPIStages"]["StageDPIs"][0] = Parse(R"({"StageActive": 0, "StageXY": 1,
        "StageDPIX": 1000, "StageDPIY": 1100, "StageColorR": 9, "StageColorG": 8, "StageColorB": 7})");
    EXPECT_EQ(Load("user.json"), expected);

    p.SetActiveStage(0);
    ASSERT_TRUE(p.Save());
    // The fallback -1 tells a stored 0 from a missing key, since 0 is a valid stage.
    EXPECT_EQ(JsonInt(JsonObject(JsonAt(JsonArray(Load("user.json"), "Device"), 0), "DPIStages"), "StageActive", -1),
              0);
    EXPECT_EQ(p.GetActiveStage(), 0);
}

TEST_F(ProfileTest, CorrectInfoAndWebCamProperties)
{
    Write("user.json", R"({"Device": [{"CorrectInfo": [
        {"CorrectPixThresh": 257, "CorrectMinSq": 2, "CorrectSelect": 1, "CorrectName": "Tapis \u00e9"},
        {"CorrectName": 12}]}]})");
    CMouseProfiledata m;
    Prepare(m, 0);
    m.LoadDevice(Path("user.json"));
    // CorrectPixThresh 257 keeps its low 8 bits and reads as 1. The name is turned into wide
    // characters, and a number in its place is read as its text.
    const std::vector<CorrectInfoEntry> expected = {{1, 2, 1, L"Tapis \u00E9"}, {0, 0, 0, L"12"}};
    EXPECT_EQ(m.GetCorrectInfo(), expected);

    Write("cam.json", R"({"Device": [{"SystemStages": {"Brightness": -64, "ColorEnable": 3, "AutoFocus": true,
        "CoolWarmTone": 2147483647, "Gamma": "x"}}]})");
    // No device index is set here, and the element at index 0 is the one used.
    CWebCamProfiledata w;
    w.SetProfilePath(Path("cam.json"));
    w.LoadDevice(Path("cam.json"));
    // The fields not set below keep their defaults, which is also what the text in "Gamma" must
    // read as. ColorEnable 3 becomes 1, while Brightness and CoolWarmTone keep their full signed
    // values.
    WebCamProperties props;
    props.brightness = -64;
    props.colorEnable = 1;
    props.autoFocus = 1;
    props.coolWarmTone = 2147483647;
    EXPECT_EQ(w.GetSystemStages(), props);

    props.gamma = 5;
    props.antiFlicker = 2;
    props.microScroll = 3;
    w.SetSystemStages(props);
    ASSERT_TRUE(w.Save());
    // A fresh object shows that the values come from the file and not from the memory of the first
    // one.
    CWebCamProfiledata again;
    again.LoadDevice(Path("cam.json"));
    EXPECT_EQ(again.GetSystemStages(), props);
    const Json::Value stages = JsonObject(JsonAt(JsonArray(Load("cam.json"), "Device"), 0), "SystemStages");
    // Saving writes all 18 keys, though the file began with five.
    EXPECT_EQ(stages.size(), 18u);
    // These two keys are spelled in the file unlike the fields they belong to, antiFlicker and
    // microScroll.
    EXPECT_EQ(JsonInt(stages, "Antiflish0"), 2);
    EXPECT_EQ(JsonInt(stages, "MicorScroll"), 3);
}

class LightEffectTest : public ProfileTest {
protected:
    void SetUp() override
    {
        // Runs first because it creates the folder that the writes below go into.
        ProfileTest::SetUp();
        Write("brenx_light.config", R"({"LightInfo": [
            [{"LightName": "a", "Guid": "2024_03_07_09_05_02_041"}, {"Guid": "../outside"},
             {"Guid": ")" + std::string(65, 'g') + R"("}, {"Guid": 7}],
            [{"Guid": "second_device"}]]})");
        Write("2024_03_07_09_05_02_041.light", R"({"LEDEffectList": [
            {"LEDREGMode": 1, "LEDBrightness": 4, "LEDSpeed": 2, "LEDDirection": 1, "LEDMultiColor": 0,
             "red": 255, "green": 128, "blue": 0, "Time": 1500, "Cyle": -1},
            null]})");
        Write("second_device.light", R"({"LEDEffectList": [{"red": 1}]})");
        fs::create_directory(Path("sub"));
        Write("outside.light", R"({"LEDEffectList": [{"red": 66}]})");
        // The file for the name of 65 characters does exist, so an empty result in that case comes
        // from refusing the name.
        Write(std::string(65, 'g') + ".light", R"({"LEDEffectList": [{"red": 67}]})");
    }

    // A profile object of the given device whose current light mode is mode.
    void Select(CBasicProfiledata& p, int device, int mode, int builtIn)
    {
        // Both devices get the same mode, so the device index alone decides which list of the
        // config is searched.
        Write("user.json", R"({"Device": [{"LightInfo": {"SelectItem": )" + std::to_string(mode) + R"(}},
                                          {"LightInfo": {"SelectItem": )" + std::to_string(mode) + "}}]}");
        Prepare(p, device);
        p.SetBuiltInLightCount(builtIn);
        p.SetConfigPath(Path("brenx_light.config"));
        p.LoadDevice(Path("user.json"));
        p.GetLightInfo();
    }
};

TEST_F(LightEffectTest, LoadsTheSelectedCustomLight)
{
    CBasicProfiledata p;
    // With 16 built-in effects, mode 16 is the first custom light: position 16 - 16 = 0 in the
    // device's list.
    Select(p, 0, 16, 16);
    EXPECT_TRUE(p.LoadLightEffect().empty());  // before any LoadConfig
    // The config has to be loaded before LoadLightEffect can find anything, as the line above
    // shows.
    EXPECT_FALSE(p.LoadConfig(p.GetConfigPath()).isNull());

    const auto steps = p.LoadLightEffect();
    ASSERT_EQ(steps.size(), 2u);
    LightEffectStep first;
    first.state = {1, 4, 2, 1, 0, 255, 128, 0, 0, 0, 0};
    first.time = 1500;
    // Stored under the key "Cyle"; the negative value must come through as it is.
    first.cycle = -1;
    EXPECT_EQ(steps[0], first);
    // The null entry becomes a default step and is not dropped, so the steps keep their positions.
    EXPECT_EQ(steps[1], LightEffectStep{});

    // A device, a mode, the number of built-in effects and how many steps must be loaded. The
    // position in the config list is mode minus builtIn.
    struct Case {
        int device, mode, builtIn;
        std::size_t steps;
    };
    const Case cases[] = {
        {0, 15, 16, 0},  // a built-in effect
        {0, 0, 0, 2},    // no built-in effects: every mode is a position
        {1, 0, 0, 1},    // the second device's own list
        {0, 1, 0, 0},    // "../outside" is not a file token
        {0, 2, 0, 0},    // too long to be one
        {0, 3, 0, 0},    // not text
        {0, 9, 0, 0},    // no such position
        {5, 0, 0, 0},    // no list for the device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.mode << " " << c.builtIn);
        // A new object for each case, so steps or a config from the case before cannot hide a
        // failed lookup.
        CBasicProfiledata q;
        Select(q, c.device, c.mode, c.builtIn);
        q.LoadConfig(q.GetConfigPath());
        EXPECT_EQ(q.LoadLightEffect().size(), c.steps);
    }
}

// Every loader and getter over files of the wrong shape: nothing throws, and reads add nothing.
TEST_F(ProfileTest, MalformedFilesNeverThrow)
{
    // Goes from text that is no JSON, through a wrong type at each level, to good structure with
    // wrong or far too large values in the fields.
    const char* files[] = {
        "",
        "{",
        "[1, 2]",
        "\"text\"",
        "42",
        R"({"Device": 5})",
        R"({"Device": {"0": {}}})",
        R"({"Device": [5]})",
        R"({"Device": [[1, 2]]})",
        R"({"Device": ["x"]})",
        R"({"Device": [{"LightInfo": "x", "LightList": {"a": 1}, "KeyList": 3, "SystemStages": [],
                        "ReportStages": 3, "DPIStages": [], "CorrectInfo": "x"}]})",
        R"({"Device": [{"LightInfo": {"SelectItem": [1], "Light": {}, "Direction": "x", "Red": 1e300},
                        "LightList": [1, "a", [], {"LEDREGMode": "x", "LEDDirection": [], "red": -1e30}],
                        "KeyList": [1, "a", null, [], {"Assignment": "x", "DefaultAssignment": 1e40}],
                        "SystemStages": {"Repeat": [], "DoubleClickTime": {}, "ColorEnable": "yes",
                                         "Brightness": 99999999999, "Gamma": -1e20},
                        "ReportStages": {"StageActive": "2"},
                        "DPIStages": {"StageActive": {}, "StageDPIs": [1, null, "x", {"StageDPIX": [1],
                                      "StageDPIY": -4294967296}]},
                        "CorrectInfo": [1, null, {"CorrectName": {}, "CorrectSelect": "1"}]}]})",
        R"({"Device": [{"DPIStages": {"StageDPIs": {"0": 1}}, "SystemStages": {}}]})",
    };
    // Just the last of these names steps.light; the others stop the lookup earlier, at the
    // document, the device list or the Guid.
    const char* configs[] = {
        "[1]", R"({"LightInfo": 3})", R"({"LightInfo": [3]})", R"({"LightInfo": [[3, {"Guid": []}]]})",
        R"({"LightInfo": [[{"Guid": "steps"}]]})",
    };
    const char* lights[] = {"{", R"({"LEDEffectList": {}})", R"({"LEDEffectList": [1, "x", [], {"Time": "a",
                            "Cyle": 1e20, "LEDREGMode": {}}]})"};
    // Runs every combination, 13 files by 5 configs by 3 lights, or 195 rounds.
    for (const char* file : files) {
        for (const char* config : configs) {
            for (const char* light : lights) {
                SCOPED_TRACE(testing::Message() << file << " | " << config << " | " << light);
                Write("user.json", file);
                // The factory file is just as malformed, so falling back to it meets the same
                // trouble.
                Write("factory.json", file);
                Write("brenx_light.config", config);
                Write("steps.light", light);
                Probe<CMouseProfiledata> mouse;
                Probe<CKeyboardProfiledata> keyboard;
                Probe<CWebCamProfiledata> cam;
                // All three kinds read the same user.json, so each one also meets keys meant for
                // the others.
                for (CBasicProfiledata* p : std::initializer_list<CBasicProfiledata*>{&mouse, &keyboard, &cam}) {
                    Prepare(*p, 0);
                    p->SetConfigPath(Path("brenx_light.config"));
                    EXPECT_NO_THROW({
                        p->LoadDevice(Path("user.json"));
                        p->GetLightInfo();
                        p->GetLightList();
                        p->GetKeyList();
                        p->LoadConfig(Path("brenx_light.config"));
                        p->LoadLightEffect();
                    });
                }
                // A copy, so a getter that adds a key to the live element shows up in the
                // comparison after the reads.
                const Json::Value before = mouse.Element();
                EXPECT_NO_THROW({
                    mouse.GetDpiStages();
                    mouse.GetSystemStages();
                    mouse.GetCorrectInfo();
                    keyboard.GetSystemStages();
                    cam.GetSystemStages();
                });
                EXPECT_EQ(mouse.Element(), before);
                // The setters have to replace parents of the wrong type. The results of Save are
                // not checked, as saving over a file that is no profile is meant to fail.
                EXPECT_NO_THROW({
                    mouse.SetDpiStages({DpiStageRecord{}});
                    mouse.SetActiveStage(1);
                    mouse.SetSystemStages({});
                    mouse.SetLightInfo({});
                    keyboard.SetSystemStages({});
                    cam.SetSystemStages({});
                    mouse.Save();
                    keyboard.Save();
                    cam.Save();
                });
                // Whatever "DPIStages" was in the file, the element in memory now holds the stage
                // that was set, whether or not the save succeeded.
                EXPECT_EQ(JsonInt(JsonObject(mouse.Element(), "DPIStages"), "StageActive"), 1);
            }
        }
    }
}

TEST_F(ProfileTest, ReadsAddNoKeysToTheSavedElement)
{
    // The element has none of the keys the getters look for, so a read that created one would end
    // up in the saved file.
    const std::string text = R"({"Device": [{"Only": 1}]})";
    Write("user.json", text);
    Probe<CMouseProfiledata> p;
    Prepare(p, 0);
    p.LoadDevice(Path("user.json"));
    p.GetLightInfo();
    p.GetLightList();
    p.GetKeyList();
    p.GetDpiStages();
    p.GetSystemStages();
    p.GetCorrectInfo();
    ASSERT_TRUE(p.Save());
    // Compares through the file because that is where added keys would last and be read by later
    // loads.
    EXPECT_EQ(Load("user.json"), Parse(text));
}

}  // namespace
