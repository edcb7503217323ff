// The start-up default files over temporary user folders, and the factory files as their readers see them.
#include "app/default_files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "app/tests/test_support.h"
#include "device_io/device_tables.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "device_io/text_utils.h"

namespace {

// The path ends in a slash, so callers append a bare file name, as in FactoryFolder() +
// "Default_Game3.json".
std::string FactoryFolder() { return apptest::StageFolder() + "DefaultData/"; }

// Reads the bytes unchanged: binary mode keeps line ends and zero bytes, which the comparisons of
// set-aside files depend on. A file that cannot be opened gives an empty string, the same as an
// empty file, so a test that must tell the two apart asks Exists as well.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for a folder as well as a file, since only the success of stat counts.
// ASpoiledListOrMarkerCostsNoGameFile needs that, because one of the things set aside there is a
// folder.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keyed by bare name and sorted by the map, so two snapshots compare equal whatever order
    // readdir returns. Comparing them finds added, removed and changed files in one step.
    std::map<std::string, std::string> files;
    // A folder that cannot be opened gives an empty map, not a failure. The folder argument must
    // end in a slash, as names are appended to it directly.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") files[name] = ReadAll(folder + name);
        }
        closedir(d);
    }
    return files;
}

// Googletest builds a new fixture object for each test, so the folder, the statistics and the
// state start fresh there. Within one test they are shared: a second Provision() works on the same
// folder and writes into the same two objects.
class DefaultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash is part of the value; the tests build every path as user + name.
        user = home.Path() + "/user/";
        mkdir(user.c_str(), 0700);
    }
    // Stands for one program start. A test about a later start calls it again, or calls
    // ProvisionDefaultFiles with new objects when it must see what that start itself reads.
    void Provision(const std::string& defaults = FactoryFolder()) {
        ProvisionDefaultFiles(user, defaults, statistics, state);
    }
    // One id serves as both game_uuid and game_mode. The position is stored as an integer, 1 for a
    // game on the bar and 0 for one that is only in the library, while the factory lists are
    // checked through JsonBool; the migrated entries are read both ways below.
    Json::Value Entry(const std::string& uuid, int position) {
        Json::Value e(Json::objectValue);
        e["game_uuid"] = uuid;
        e["game_mode"] = uuid;
        e["GamePosition"] = position;
        return e;
    }
    // The array is created before the loop, so List({}) holds an empty "gamemodeinfo" and not a
    // missing one.
    Json::Value List(std::initializer_list<Json::Value> entries) {
        Json::Value root(Json::objectValue);
        root["gamemodeinfo"] = Json::Value(Json::arrayValue);
        for (const Json::Value& e : entries) root["gamemodeinfo"].append(e);
        return root;
    }
    apptest::TempHome home;
    std::string user;
    CUsageStatistics statistics;
    GameModeState state;
};

TEST_F(DefaultFiles, FirstStartFillsAnEmptyFolderAndASecondStartChangesNothing) {
    Provision();
    for (const char* name : {"brenx_gm_7604.config", "Hardware_Game1.json", "brenx_special_gm.config", "smart_eyes.json",
                             "special_game_mode1.json", "special_game_mode2.json", "special_game_mode3.json",
                             "brenx_gm.config", "Default_Game1.json", "Default_Game2.json", "Default_Game3.json",
                             "Default_Game4.json", "Default_Game5.json", "soft_ver.json"})
        EXPECT_TRUE(Exists(user + name)) << name;
    EXPECT_EQ(JsonString(CJsonFile::Load(user + "soft_ver.json"), "soft_ver"), "0103.13");
    EXPECT_EQ(statistics.GetSmartEyesHour(), 9);
    EXPECT_EQ(statistics.GetSmartEyesMinute(), 0);
    // The copies hold what the factory files hold.
    EXPECT_EQ(CJsonFile::Load(user + "Default_Game3.json"), CJsonFile::Load(FactoryFolder() + "Default_Game3.json"));
    // The hardware profile changes its name on the way: Default7604Game.json in the factory folder
    // becomes Hardware_Game1.json in the user folder.
    EXPECT_EQ(CJsonFile::Load(user + "Hardware_Game1.json"), CJsonFile::Load(FactoryFolder() + "Default7604Game.json"));

    // Taken after the first start and compared by bytes after the second, so even a file saved
    // again in another layout would show. The second start gets new objects, because values left
    // in the fixture's own would hide a start that reads nothing.
    const auto first = Snapshot(user);
    CUsageStatistics again;
    GameModeState againState;
    ProvisionDefaultFiles(user, FactoryFolder(), again, againState);
    EXPECT_EQ(Snapshot(user), first);
    // The second start reads the Razov Iriz settings the first one copied.
    EXPECT_EQ(again.GetSmartEyesHour(), 9);
    EXPECT_FALSE(again.GetActivateSmartEyes());
    EXPECT_TRUE(again.GetSenseFlag(0));
    EXPECT_EQ(againState.specialActive, 0);
}

TEST_F(DefaultFiles, RazovIrizSettingsAreReadFromTheUserFile) {
    Json::Value special(Json::objectValue);
    Json::Value& info = special["SmartEyesInfo"];
    info["ActivateSmartEyes"] = true;
    info["StarteSmartEyes"] = true;
    // Even indexes are set and odd ones are not: 4 % 2 is 0, so flag 4 is true, and 3 % 2 is 1, so
    // flag 3 is false. Checking one of each below shows that the flags are really read and not all
    // set alike.
    for (int i = 0; i < 7; ++i) info["SmartEyesSense"][i]["SenseFlags"] = (i % 2) == 0;
    info["SmartEyeswHour"] = 14;
    info["SmartEyeswMinute"] = 30;
    ASSERT_TRUE(CJsonFile::Save(user + "brenx_special_gm.config", special));
    Provision();
    EXPECT_TRUE(statistics.GetActivateSmartEyes());
    EXPECT_TRUE(statistics.GetStartSmartEyes());
    EXPECT_TRUE(statistics.GetSenseFlag(4));
    EXPECT_FALSE(statistics.GetSenseFlag(3));
    EXPECT_EQ(statistics.GetSmartEyesHour(), 14);
    EXPECT_EQ(statistics.GetSmartEyesMinute(), 30);
    // Follows ActivateSmartEyes from the user's file; with the factory settings, where that is
    // false, the second start above leaves it at 0.
    EXPECT_EQ(state.specialActive, 1);
    // A present special list copies nothing of the special modes.
    EXPECT_FALSE(Exists(user + "smart_eyes.json"));
}

TEST_F(DefaultFiles, AnUnparsableUserFileIsKeptAsBad) {
    home.WriteFile(user + "brenx_special_gm.config", "{ \"SmartEyesInfo\": ");
    // An earlier set-aside copy is already in place. The new one must take the plain ".bad" name
    // and push this one on to ".bad.1", so neither content is lost.
    home.WriteFile(user + "brenx_special_gm.config.bad", "an older one");
    home.WriteFile(user + "brenx_gm.config", "not json at all");
    std::string log;
    {
        apptest::LogCapture capture;
        Provision();
        // Copied out while the capture is still in scope; the checks after the block work on the
        // copy.
        log = capture.Text();
    }

    EXPECT_EQ(ReadAll(user + "brenx_special_gm.config.bad"), "{ \"SmartEyesInfo\": ");
    EXPECT_EQ(ReadAll(user + "brenx_special_gm.config.bad.1"), "an older one");
    EXPECT_EQ(ReadAll(user + "brenx_gm.config.bad"), "not json at all");
    EXPECT_EQ(CJsonFile::Load(user + "brenx_special_gm.config"), CJsonFile::Load(FactoryFolder() + "brenx_special_gm.config"));
    EXPECT_EQ(CJsonFile::Load(user + "brenx_gm.config"), CJsonFile::Load(FactoryFolder() + "brenx_gm.config"));
    EXPECT_EQ(statistics.GetSmartEyesHour(), 9);
    // Neither of the two names searched for is a part of the other, so each file needs its own
    // mention in the log.
    EXPECT_NE(log.find("brenx_special_gm.config.bad"), std::string::npos) << log;
    EXPECT_NE(log.find("brenx_gm.config.bad"), std::string::npos) << log;
}

TEST_F(DefaultFiles, AnUnparsableCopyTargetIsKeptAsBadToo) {
    // Only a copy target is damaged here and no list exists yet, so the first start meets the
    // broken file while it fills the folder. It has to move it aside before the factory copy takes
    // the name.
    home.WriteFile(user + "Default_Game2.json", "{\"Device\": [");
    Provision();
    EXPECT_EQ(ReadAll(user + "Default_Game2.json.bad"), "{\"Device\": [");
    EXPECT_EQ(CJsonFile::Load(user + "Default_Game2.json"), CJsonFile::Load(FactoryFolder() + "Default_Game2.json"));
}

// A save killed while its temporary file is complete and not yet renamed: the next start removes that
// file, and the game mode is whole as it was before the save.
TEST_F(DefaultFiles, ASaveKilledBeforeItsRenameLeavesNothingAfterTheNextStart) {
    Provision();
    const std::string game = user + "Default_Game4.json";
    const std::string before = ReadAll(game);
    ASSERT_FALSE(before.empty());
    Json::Value changed = CJsonFile::Load(game);
    changed["GameName"] = std::string(184000, 'x');
    const std::string text = CJsonFile::StyledText(changed);
    // The pipe lets the child report the exact moment to be killed at: one byte is written from
    // inside the save's callback. Waiting a fixed time instead could hit the save too early or too
    // late.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t saver = fork();
    if (saver == 0) {
        close(ready[0]);
        // The callback reports and then sleeps for good, so it never returns and the save cannot
        // go on to its rename. If the byte cannot be written the child exits, and the parent's
        // read fails the test instead of waiting for ever.
        CJsonFile::SaveText(game, text, [&](const std::string&) {
            const char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(1);
            for (;;) pause();
            return true;
        });
        // Ends the child here if the save returns without being held in the callback. With _exit
        // the child neither runs on into the rest of the test nor runs the parent's exit handlers
        // and destructors a second time.
        _exit(0);
    }
    // The parent must give up its own write end before it reads. While that stayed open, a child
    // that died without writing would leave the read blocked, because the pipe would never report
    // its end.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(saver, SIGKILL);
    // Until it is waited for, a killed child still holds its process id. Reaping it first means
    // the next start finds a file whose writer is really gone.
    waitpid(saver, nullptr, 0);
    auto temporaries = [&] {
        std::size_t n = 0;
        // The bool adds as 0 or 1, so n counts the names that end in ".tmp".
        for (const auto& [name, bytes] : Snapshot(user)) n += name.ends_with(".tmp");
        return n;
    };
    // Proves the setup: without a leftover file here, the count of zero after the next start would
    // show nothing.
    ASSERT_EQ(temporaries(), 1u);

    std::string log;
    {
        apptest::LogCapture capture;
        Provision();
        log = capture.Text();
    }
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(ReadAll(game), before);
    // The temporary name is the target's name, a dot, the writer's process id and a further dot
    // before the rest. The log must name the very file the killed child left.
    EXPECT_NE(log.find("Default_Game4.json." + std::to_string(saver) + "."), std::string::npos) << log;
}

// Copies of factory files that an earlier run left and that cannot be read (more after their value, a zero
// byte after it, no JSON at all): the next start keeps each beside as ".bad" and puts the factory copy in
// its place, so no save rewrites them without what follows their value.
TEST_F(DefaultFiles, UnreadableCopiesAreKeptAsBadAndRenewedAtTheNextStart) {
    Provision();
    const std::string fixture = std::string(PYR_TEST_FIXTURES) + "/unreadable_copies/";
    // Gives the factory file behind each user file; only Hardware_Game1.json comes from a file of
    // another name.
    const std::map<std::string, std::string> factoryOf = {{"Default_Game2.json", "Default_Game2.json"},
                                                          {"Default_Game4.json", "Default_Game4.json"},
                                                          {"special_game_mode2.json", "special_game_mode2.json"},
                                                          {"Hardware_Game1.json", "Default7604Game.json"}};
    const auto files = Snapshot(fixture);
    // Keeps the fixture folder and the table in step. A fixture file added without a row fails
    // here, before factoryOf.at(name) would throw on it.
    ASSERT_EQ(files.size(), factoryOf.size());
    for (const auto& [name, bytes] : files) home.WriteFile(user + name, bytes);
    std::string log;
    {
        apptest::LogCapture capture;
        Provision();
        log = capture.Text();
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(user + name + ".bad"), bytes);
        EXPECT_EQ(CJsonFile::Load(user + name), CJsonFile::Load(FactoryFolder() + factoryOf.at(name)));
        EXPECT_NE(log.find(user + name + ".bad"), std::string::npos) << log;
    }
    // The files that could be read stay as they were.
    auto after = Snapshot(user);
    // Takes the renewed files and their ".bad" copies out of both snapshots. What is left is
    // compared between the second start and a third one, which must find nothing more to do.
    for (const auto& [name, bytes] : files) after.erase(name), after.erase(name + ".bad");
    Provision();
    auto again = Snapshot(user);
    for (const auto& [name, bytes] : files) again.erase(name), again.erase(name + ".bad");
    EXPECT_EQ(after, again);
}

TEST_F(DefaultFiles, AnOlderFolderIsMigratedOnce) {
    // Three bar games and two of the user's own, written by an older version (no marker).
    const Json::Value older = List({Entry("a", 1), Entry("b", 1), Entry("c", 1), Entry("mine1", 0), Entry("mine2", 0)});
    // Saved with no soft_ver.json beside it, which is what makes the folder count as an older one.
    // The Default_Game4.json written next parses, yet it is expected to end as the factory copy,
    // as the migration brings that game into the list.
    ASSERT_TRUE(CJsonFile::Save(user + "brenx_gm.config", older));
    home.WriteFile(user + "Default_Game4.json", "{\"Device\": []}");
    Provision();

    const Json::Value factory = CJsonFile::Load(FactoryFolder() + "brenx_gm.config");
    const Json::Value list = JsonArray(CJsonFile::Load(user + "brenx_gm.config"), "gamemodeinfo");
    // Seven entries: a, b and c keep places 0 to 2, the factory entries of places 3 and 4 fill the
    // bar up to five, and mine1 and mine2 follow at 5 and 6. The ASSERT guards the indexing below.
    ASSERT_EQ(list.size(), 7u);
    // The letter gives the place: 'b' - 'a' is 1, so b must be at index 1.
    for (const char* uuid : {"a", "b", "c"}) EXPECT_TRUE(JsonBool(list[uuid[0] - 'a'], "GamePosition")) << uuid;
    EXPECT_EQ(list[3], factory["gamemodeinfo"][3]);
    EXPECT_EQ(list[4], factory["gamemodeinfo"][4]);
    EXPECT_EQ(JsonString(list[5], "game_uuid"), "mine1");
    EXPECT_EQ(JsonString(list[6], "game_uuid"), "mine2");
    // The default of -1 tells a stored 0 from a missing member, which would otherwise read as the
    // expected value.
    EXPECT_EQ(JsonInt(list[6], "GamePosition", -1), 0);
    EXPECT_EQ(JsonString(CJsonFile::Load(user + "soft_ver.json"), "soft_ver"), "0103.13");
    EXPECT_EQ(CJsonFile::Load(user + "Default_Game4.json"), CJsonFile::Load(FactoryFolder() + "Default_Game4.json"));

    // The marker stops a second update.
    const auto after = Snapshot(user);
    Provision();
    EXPECT_EQ(Snapshot(user), after);
}

// One run of the migration over lists held in memory. Factory entry i is named F and i, so the
// names in the expected list show which place each was taken from: F3 after a, b and c means that
// the factory's first three entries were passed over.
struct MigrationCase {
    const char* name;
    std::vector<std::pair<std::string, int>> user;     // uuid, GamePosition
    int factoryCount;                                   // factory bar games F0.. (all positioned)
    std::vector<std::pair<std::string, int>> expected;  // uuid, GamePosition
};

TEST_F(DefaultFiles, MigrationKeepsEveryUserEntryAndWritesNoNull) {
    // A factory entry goes to its own place in the list, and a library game that stood there moves
    // to the end. In the fourth row the list is a, x, y with two factory games: F1 takes place 1
    // from x, y stays at place 2 and x follows as the last. In the row where bar games come first,
    // a and b are brought forward before F2 to F4 are filled in.
    const MigrationCase cases[] = {
        {"five bar games stay", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}, 5,
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}},
        {"two bar and three library games", {{"a", 1}, {"b", 1}, {"x", 0}, {"y", 0}, {"z", 0}}, 5,
         {{"a", 1}, {"b", 1}, {"F2", 1}, {"F3", 1}, {"F4", 1}, {"x", 0}, {"y", 0}, {"z", 0}}},
        {"only bar games append the rest", {{"a", 1}, {"b", 1}, {"c", 1}}, 5,
         {{"a", 1}, {"b", 1}, {"c", 1}, {"F3", 1}, {"F4", 1}}},
        {"a shorter factory list keeps the user's games", {{"a", 1}, {"x", 0}, {"y", 0}}, 2,
         {{"a", 1}, {"F1", 1}, {"y", 0}, {"x", 0}}},
        {"bar games are put first", {{"x", 0}, {"a", 1}, {"y", 0}, {"b", 1}}, 5,
         {{"a", 1}, {"b", 1}, {"F2", 1}, {"F3", 1}, {"F4", 1}, {"y", 0}, {"x", 0}}},
        {"no factory list changes nothing", {{"a", 1}, {"x", 0}}, 0, {{"a", 1}, {"x", 0}}},
    };
    for (const MigrationCase& c : cases) {
        Json::Value user = List({});
        for (const auto& [uuid, pos] : c.user) user["gamemodeinfo"].append(Entry(uuid, pos));
        user["gamemodeinfo"].append(Json::Value());  // a null entry of the user's is dropped
        // A member outside the list, which the migration must carry over untouched.
        user["GmHardwareSelectIndex"] = 2;
        Json::Value factory = List({});
        for (int i = 0; i < c.factoryCount; ++i) {
            std::string uuid = "F";
            uuid += std::to_string(i);  // not "F" + ...: GCC 12 misreads that in Release
            factory["gamemodeinfo"].append(Entry(uuid, 1));
        }

        const Json::Value result = MigrateGameModeList(user, factory);
        const Json::Value& list = result["gamemodeinfo"];
        // Besides guarding the indexing below, the exact size shows that the null entry was
        // dropped and that no entry was lost or doubled.
        ASSERT_EQ(list.size(), c.expected.size()) << c.name;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            ASSERT_TRUE(list[i].isObject()) << c.name << " entry " << i;
            EXPECT_EQ(JsonString(list[i], "game_uuid"), c.expected[i].first) << c.name << " entry " << i;
            EXPECT_EQ(JsonInt(list[i], "GamePosition", -1), c.expected[i].second) << c.name << " entry " << i;
        }
        EXPECT_EQ(JsonInt(result, "GmHardwareSelectIndex"), 2) << c.name;
    }
}

TEST_F(DefaultFiles, AGameUuidThatIsNoPlainTokenNamesNoFile) {
    // A path out of the folder, and a number, which as its digits would name a file nobody chose.
    struct Case {
        // A Json::Value and not a string, so that a case can hold a number too.
        Json::Value uuid;
        std::string wouldName;
    };
    const Case cases[] = {{"../../escaped", home.Path() + "/escaped.json"}, {12345, user + "12345.json"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wouldName);
        const std::string defaults = home.DefaultFolder();
        Json::Value list = List({Entry("x", 0)});
        // Only the id is replaced; game_mode and the position stay valid, so the id alone decides
        // the result.
        list["gamemodeinfo"][0]["game_uuid"] = c.uuid;
        ASSERT_TRUE(CJsonFile::Save(defaults + "brenx_gm_7604.config", list));
        // Gives the copy a source that exists. Without one no profile could be copied at all, and
        // the missing target below would prove nothing about the id.
        ASSERT_TRUE(CJsonFile::Save(defaults + "Default7604Game.json", Json::Value(Json::objectValue)));
        // The first case leaves the list in the user folder. It has to go, or the second case
        // would keep that copy and never meet its own id.
        std::remove((user + "brenx_gm_7604.config").c_str());
        std::string log;
        {
            apptest::LogCapture capture;
            Provision(defaults);
            log = capture.Text();
        }
        EXPECT_TRUE(Exists(user + "brenx_gm_7604.config"));
        EXPECT_FALSE(Exists(c.wouldName));
        // An id taken as empty text would lead to a file named just ".json", so that name is
        // checked as well.
        EXPECT_FALSE(Exists(user + ".json"));
        EXPECT_NE(log.find("game_uuid"), std::string::npos) << log;
    }
}

TEST_F(DefaultFiles, AMissingFactoryFileReplacesNothing) {
    // An empty default folder: the user's own profile of a factory game stays.
    home.WriteFile(user + "brenx_gm.config", "{\"gamemodeinfo\": []}");
    // Compared as bytes below, so even a rewrite with the same meaning would be noticed.
    home.WriteFile(user + "Default_Game1.json", "{\"Device\": [1]}");
    Provision(home.DefaultFolder());
    EXPECT_EQ(ReadAll(user + "Default_Game1.json"), "{\"Device\": [1]}");
    // No marker is written either: a folder without it still counts as not updated, so the update
    // is not lost by a start that had no factory files.
    EXPECT_FALSE(Exists(user + "soft_ver.json"));
}

TEST(HostLightNames, ComeFromTheFactoryLightFileInOrder) {
    HostLightNames names;
    LoadHostLightNames(FactoryFolder(), names);
    // The two sizes are asserted, not just expected, since the first keyboard name and the last
    // mouse name, index 8 of 9, are read below.
    ASSERT_EQ(names.keyboardDefault.size(), 16u);
    ASSERT_EQ(names.mouseDefault.size(), 9u);
    EXPECT_EQ(names.keyboardArea.size(), 6u);
    EXPECT_EQ(names.mouseArea.size(), 5u);
    EXPECT_STREQ(names.keyboardDefault[0], "Breathing");
    EXPECT_STREQ(names.mouseDefault[8], "Off");

    // A folder without the light file must leave the four lists empty.
    HostLightNames none;
    apptest::TempHome home;
    LoadHostLightNames(home.DefaultFolder(), none);
    EXPECT_TRUE(none.keyboardDefault.empty() && none.mouseDefault.empty() && none.keyboardArea.empty() &&
                none.mouseArea.empty());
}

// ---- The factory files as their readers take them ------------------------------------------------

// Built-in light count of a device element: the entries of "DefaultLightName"[element].
int BuiltInLights(int element) {
    // The result is also the exclusive limit for a profile's light mode in CheckProfile: with 16
    // names the highest mode allowed is 15. The file is loaded again on each call.
    const Json::Value light = CJsonFile::Load(FactoryFolder() + "brenx_default_light.json");
    return static_cast<int>(JsonAt(JsonArray(light, "DefaultLightName"), static_cast<Json::ArrayIndex>(element)).size());
}

// Looks at a profile from two sides: the raw JSON for its layout, and the data class of each
// device's kind for the values the program gets from it. A failed ASSERT returns from this
// function only, so the caller goes on to the next profile.
void CheckProfile(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string path = FactoryFolder() + name;
    JsonFileState fileState;
    const Json::Value root = CJsonFile::Load(path, fileState);
    ASSERT_EQ(fileState, JsonFileState::Parsed);
    // The array is indexed by profileIndex, so it needs an element for each row of the device
    // table, in place even for a device with little to store.
    ASSERT_EQ(JsonArray(root, "Device").size(), static_cast<Json::ArrayIndex>(kDeviceOptionCount));
    for (const DeviceOptionInfo& row : kDeviceOptionTable) {
        SCOPED_TRACE(row.profileIndex);
        const int builtIn = BuiltInLights(row.profileIndex);
        // Takes the base class by reference, so one set of light checks serves all kinds. It also
        // loads p, so the branches below must call it before they read keys, stages or other
        // values. Its ASSERT leaves only the lambda, and the branch then goes on.
        auto checkLight = [&](CBasicProfiledata& p) {
            p.SetDeviceIndex(row.profileIndex);
            p.SetDefaultProfilePath(path);
            ASSERT_TRUE(p.LoadDevice(path).isObject());
            const DeviceLightState light = p.GetLightInfo();
            // A device without built-in lights has no names to count, so its mode has no limit to
            // be held to.
            if (builtIn > 0) {
                EXPECT_LT(light.mode, builtIn);
            }
            EXPECT_LE(light.brightness, 4);
            EXPECT_TRUE(JsonArray(JsonAt(JsonArray(root, "Device"), static_cast<Json::ArrayIndex>(row.profileIndex)), "LightList").isArray());
        };
        if (row.kind == kKindKeyboard) {
            CKeyboardProfiledata p;
            checkLight(p);
            const auto keys = p.GetKeyList();
            // Asserted because index 120 is read below; a shorter list would be read past its end.
            ASSERT_EQ(keys.size(), 126u);
            EXPECT_EQ(keys[0].type, 0x20);
            EXPECT_EQ(keys[0].data2, 0x29);  // Esc
            EXPECT_EQ(keys[120].type, 0xD0);  // M1
            EXPECT_EQ(p.GetSystemStages().repeat, 31);
        } else if (row.kind == kKindMouse) {
            CMouseProfiledata p;
            checkLight(p);
            const auto keys = p.GetKeyList();
            ASSERT_EQ(keys.size(), 22u);
            EXPECT_EQ(keys[0].type, 0x10);
            EXPECT_EQ(keys[0].data1, 0x01);  // left button
            const auto stages = p.GetDpiStages();
            ASSERT_EQ(stages.size(), 6u);
            EXPECT_LT(p.GetActiveStage(), 6);
            // The host mouse holds its DPI; a listed mouse holds codes, (code + 1) x 200 DPI, within its
            // sliders' range.
            const int topCode = row.pid == 0x1193 || row.pid == 0x1204 ? 20 : 35;
            // The two limits in DPI: code 20 means (20 + 1) x 200 = 4200 and code 35 means (35 +
            // 1) x 200 = 7200.
            for (const DpiStageRecord& s : stages) {
                EXPECT_EQ(s.enabled, 1);
                // The host mouse is the row with a pid of 0. Its stages hold the DPI itself, so
                // the limit on codes does not apply, only a lower bound of 200.
                if (row.pid == 0) {
                    EXPECT_GE(s.dpiX, 200);
                } else {
                    EXPECT_LE(s.dpiX, topCode);
                    EXPECT_EQ(s.dpiY, s.dpiX);
                }
            }
            EXPECT_EQ(p.GetSystemStages().doubleClickTime, 500);
            EXPECT_TRUE(p.GetCorrectInfo().empty());
        } else if (row.kind == kKindWebcam) {
            CWebCamProfiledata p;
            checkLight(p);
            EXPECT_EQ(p.GetSystemStages().contrast, 32);
        } else {
            // Kinds with no branch of their own go through the base class and get the light checks
            // alone.
            CBasicProfiledata p;
            checkLight(p);
        }
    }
    // Light synchronisation: one flag per device list row.
    EXPECT_EQ(JsonArray(JsonObject(root, "SynchroLight"), "deviceinfo").size(), static_cast<Json::ArrayIndex>(kDeviceOptionCount));
}

TEST(FactoryFiles, EveryProfileHoldsAnElementOfItsKindForEveryDevice) {
    for (const char* name : {"DefaultGame.json", "Default7604Game.json", "Default_Game1.json", "Default_Game2.json",
                             "Default_Game3.json", "Default_Game4.json", "Default_Game5.json", "smart_eyes.json",
                             "special_game_mode1.json", "special_game_mode2.json", "special_game_mode3.json"})
        CheckProfile(name);
    EXPECT_EQ(JsonInt(CJsonFile::Load(FactoryFolder() + "Default_Game1.json"), "24GLight", -1), 1);
    const Json::Value hardware = CJsonFile::Load(FactoryFolder() + "Default7604Game.json");
    // Each row is a list's name and the value its first entry must hold; the length of three is
    // the same for all of them.
    const std::pair<const char*, int> lists[] = {{"KeyValueList", 10}, {"KeyValueList1", 8}, {"KeyValueList2", 8}};
    for (const auto& [key, first] : lists) {
        ASSERT_EQ(JsonArray(hardware, key).size(), 3u) << key;
        EXPECT_EQ(JsonInt(JsonAt(JsonArray(hardware, key), 0), "value"), first) << key;
    }
}

// The bar argument is the GamePosition that every entry of the list must have: true for the
// software games, false for the hardware and the special modes.
void CheckGameModeList(const Json::Value& list, bool bar) {
    const Json::Value& entries = JsonArray(list, "gamemodeinfo");
    // An empty list would pass the loop without a single check.
    ASSERT_GT(entries.size(), 0u);
    for (const Json::Value& e : entries) {
        const std::string uuid = JsonString(e, "game_uuid");
        // The id becomes a file name, id and ".json", so an id that is no plain token would leave
        // the game without its profile.
        EXPECT_TRUE(IsSafeFileToken(uuid)) << uuid;
        EXPECT_FALSE(JsonString(e, "game_mode").empty());
        // The type is asked of the member itself, because reading it through a helper with a
        // default would hide one that is missing or of another type.
        EXPECT_TRUE(JsonMember(e, "AppPath").isString());
        EXPECT_TRUE(JsonMember(e, "AppName").isString());
        EXPECT_TRUE(JsonMember(e, "GameImagePath").isString());
        EXPECT_EQ(JsonBool(e, "GamePosition"), bar) << uuid;
        for (const char* c : {"GameLEDColourRed", "GameLEDColourGreen", "GameLEDColourBlue"}) {
            EXPECT_TRUE(JsonMember(e, c).isInt()) << uuid << " " << c;
            EXPECT_LE(JsonInt(e, c), 255);
        }
    }
}

TEST(FactoryFiles, ListsNameTheirProfilesAndKeepTheirLayout) {
    const Json::Value software = CJsonFile::Load(FactoryFolder() + "brenx_gm.config");
    CheckGameModeList(software, true);
    const Json::Value& bar = JsonArray(software, "gamemodeinfo");
    ASSERT_EQ(bar.size(), 5u);
    // The ids count from 1 and the places from 0: place 0 is Default_Game1 and place 4 is
    // Default_Game5.
    for (Json::ArrayIndex i = 0; i < 5; ++i)
        EXPECT_EQ(JsonString(bar[i], "game_uuid"), "Default_Game" + std::to_string(i + 1));
    EXPECT_TRUE(JsonMember(software, "GmHardwareSelectIndex").isInt());

    const Json::Value hardware = CJsonFile::Load(FactoryFolder() + "brenx_gm_7604.config");
    CheckGameModeList(hardware, false);

    const Json::Value special = CJsonFile::Load(FactoryFolder() + "brenx_special_gm.config");
    CheckGameModeList(special, false);
    const Json::Value& modes = JsonArray(special, "gamemodeinfo");
    ASSERT_EQ(modes.size(), 4u);
    const char* files[] = {"smart_eyes", "special_game_mode1", "special_game_mode2", "special_game_mode3"};
    // The order matters as well as the names, since SpecialGmSelectIndex picks a mode by number.
    for (Json::ArrayIndex i = 0; i < 4; ++i) EXPECT_EQ(JsonString(modes[i], "game_uuid"), files[i]);
    EXPECT_TRUE(JsonMember(special, "SpecialGmSelectIndex").isInt());
    const Json::Value& info = JsonObject(special, "SmartEyesInfo");
    EXPECT_TRUE(JsonMember(info, "ActivateSmartEyes").isBool());
    EXPECT_TRUE(JsonMember(info, "StarteSmartEyes").isBool());
    EXPECT_EQ(JsonArray(info, "SmartEyesSense").size(), 5u);
    EXPECT_EQ(JsonInt(info, "SmartEyeswHour", -1), 9);
    // Midnight's minute and a missing one would both read as 0 without the default of -1.
    EXPECT_EQ(JsonInt(info, "SmartEyeswMinute", -1), 0);
}

TEST(FactoryFiles, TheLightFileNamesTheLightsOfEveryDevice) {
    const Json::Value light = CJsonFile::Load(FactoryFolder() + "brenx_default_light.json");
    for (const char* key : {"DefaultLightName", "AreaLightName", "CustomLightName"}) {
        const Json::Value& perDevice = JsonArray(light, key);
        // The three arrays run parallel to the device table. A device without lights of one sort
        // needs an empty list in its place; leaving it out would shift the lights of every device
        // after it.
        ASSERT_EQ(perDevice.size(), static_cast<Json::ArrayIndex>(kDeviceOptionCount)) << key;
        for (const Json::Value& list : perDevice) {
            ASSERT_TRUE(list.isArray()) << key;
            for (const Json::Value& e : list) {
                EXPECT_FALSE(JsonString(e, "LightName").empty()) << key;
                EXPECT_TRUE(JsonMember(e, "visible").isBool()) << key;
            }
        }
    }
    // The built-in counts the host devices' light engines use.
    const std::pair<int, int> hostCounts[] = {{0, 16}, {1, 9}, {2, 10}, {3, 5}, {4, 6}};
    // Elements 0 and 1 are the same 16 keyboard and 9 mouse names that LoadHostLightNames is
    // checked for above.
    for (const auto& [element, count] : hostCounts) EXPECT_EQ(BuiltInLights(element), count) << element;
}

}  // namespace

namespace {

// A game file as the user left it: parses, and differs from every factory copy.
std::string UsersOwnGame(const std::string& name) {
    // The line ends and the blank lines at the end make a rewrite visible: a file parsed and saved
    // again would hardly keep these bytes. The name inside tells the files apart, so one copied
    // over another is found too.
    return "{\r\n   \"Device\" : [ null ],\r\n   \"mine\" : \"" + name + "\"\r\n}\r\n\r\n";
}

// Keeps the order of the list and any duplicates.
std::vector<std::string> ListedIds(const Json::Value& list) {
    std::vector<std::string> ids;
    for (const Json::Value& e : JsonArray(list, "gamemodeinfo")) ids.push_back(JsonString(e, "game_uuid"));
    return ids;
}

bool Lists(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// A list or the marker spoiled (cut short by a crash, garbage, a thing that is no file): it is set aside and
// rebuilt, and every game file that parses keeps what the user had and is named by its list again.
TEST_F(DefaultFiles, ASpoiledListOrMarkerCostsNoGameFile) {
    // The id of a game the user made, which no factory list names. Once the software list is
    // spoiled, its own game file is what still tells of it.
    const std::string own = "2025_01_02_03_04_05_006";
    // What each list must name in the end. The user's own game belongs to the software list, and
    // the hardware game is named in its list by the id Hardware_Game1.
    const std::map<std::string, std::vector<std::string>> gamesOf = {
        {"brenx_gm.config",
         {"Default_Game1", "Default_Game2", "Default_Game3", "Default_Game4", "Default_Game5", own}},
        {"brenx_special_gm.config", {"smart_eyes", "special_game_mode1", "special_game_mode2", "special_game_mode3"}},
        {"brenx_gm_7604.config", {"Hardware_Game1"}},
    };
    enum class Spoil { Truncated, Garbage, Unreadable };
    for (const std::string spoiled : {"brenx_gm.config", "soft_ver.json", "brenx_special_gm.config", "brenx_gm_7604.config"})
        for (const Spoil spoil : {Spoil::Truncated, Spoil::Garbage, Spoil::Unreadable}) {
            SCOPED_TRACE(spoiled + " spoiled as " + std::to_string(static_cast<int>(spoil)));
            // Each of the twelve rounds, four files times three kinds of damage, starts from an
            // empty folder. A ".bad" file left by an earlier round would otherwise satisfy the
            // check for this one.
            std::filesystem::remove_all(user);
            mkdir(user.c_str(), 0700);
            Provision();
            // The user's own game mode, listed, and the user's content in every game file.
            Json::Value list = CJsonFile::Load(user + "brenx_gm.config");
            list["gamemodeinfo"].append(Entry(own, 0));
            ASSERT_TRUE(CJsonFile::Save(user + "brenx_gm.config", list));
            // Done after the first start, which would else have nothing to copy, and before the
            // damage, so that the later start finds a full folder with the user's content in all
            // of its game files.
            for (const auto& [listName, games] : gamesOf)
                for (const std::string& game : games) home.WriteFile(user + game + ".json", UsersOwnGame(game));

            const std::string path = user + spoiled;
            const std::string before = ReadAll(path);
            switch (spoil) {
            // Half the text leaves the outer object unclosed, so the file cannot parse.
            case Spoil::Truncated: home.WriteFile(path, before.substr(0, before.size() / 2)); break;
            // The explicit length of 13 takes in the literal's closing zero byte after its 12
            // characters.
            case Spoil::Garbage: home.WriteFile(path, std::string("\x01\xfe garbage \x7f", 13)); break;
            case Spoil::Unreadable:
                // A folder under the file's name exists but cannot be read as a file. Unlike
                // permission bits, that holds for a root user too.
                std::filesystem::remove(path);
                mkdir(path.c_str(), 0700);
                break;
            }
            CUsageStatistics again;
            GameModeState againState;
            ProvisionDefaultFiles(user, FactoryFolder(), again, againState);

            EXPECT_TRUE(Exists(path + ".bad")) << "the spoiled file is kept aside";
            for (const auto& [listName, games] : gamesOf) {
                // All three lists are looked at in each round, not just the damaged one, so a
                // repair that disturbs a healthy list is caught as well.
                const std::vector<std::string> ids = ListedIds(CJsonFile::Load(user + listName));
                for (const std::string& game : games) {
                    EXPECT_EQ(ReadAll(user + game + ".json"), UsersOwnGame(game)) << game;
                    EXPECT_TRUE(Lists(ids, game)) << listName << " names " << game;
                }
            }
            EXPECT_EQ(JsonString(CJsonFile::Load(user + "soft_ver.json"), "soft_ver"), "0103.13");
        }
}

// A file set aside a second time keeps the first copy too; the copies are bounded.
TEST_F(DefaultFiles, TwoSetAsidesKeepBothVersions) {
    const std::string list = user + "brenx_gm.config";
    home.WriteFile(list, "first spoiled");
    // A start between the two writes sets the first content aside; without it the second write
    // would simply replace it.
    Provision();
    home.WriteFile(list, "second spoiled");
    Provision();
    EXPECT_EQ(ReadAll(list + ".bad"), "second spoiled");
    EXPECT_EQ(ReadAll(list + ".bad.1"), "first spoiled");

    // Goes three past the limit, on top of the two copies already there, so the oldest have to be
    // dropped. Each round writes its own number, which shows at the end which copy is the newest.
    for (int i = 0; i < CJsonFile::kSetAsideCopies + 3; ++i) {
        home.WriteFile(list, "spoiled " + std::to_string(i));
        ASSERT_TRUE(CJsonFile::SetAside(list, "is spoiled"));
    }
    int kept = 0;
    // rfind with position 0 tests only the start of the name, so ".bad" and its numbered followers
    // are all counted.
    for (const auto& name : Snapshot(user))
        if (name.first.rfind("brenx_gm.config.bad", 0) == 0) ++kept;
    EXPECT_EQ(kept, CJsonFile::kSetAsideCopies);
    // The last round's i is kSetAsideCopies + 2, and the newest copy is the one under the plain
    // ".bad" name.
    EXPECT_EQ(ReadAll(list + ".bad"), "spoiled " + std::to_string(CJsonFile::kSetAsideCopies + 2));
}
