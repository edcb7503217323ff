// A learning pass over the user folder's profiles: which profiles it feeds, which values it takes, and that
// values no device holds are not counted.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/test_support.h"
#include "device_io/json_file.h"
#include "gamemode/usage_statistics.h"
#include "platform/win/folders.h"

namespace {

// Device numbers 1 to 5 are the mouse, keyboard, pad, headset and hub: elements 1, 0, 2, 3, 4.
std::array<int, 25> Elements() {
    std::array<int, 25> e{};
    // The index is the device number less one. The other twenty numbers stay at -1, which maps
    // them to no element.
    e.fill(-1);
    e[0] = 1, e[1] = 0, e[2] = 2, e[3] = 3, e[4] = 4;
    return e;
}

// Each test writes its profiles and list files into the user folder, reads them once and feeds the
// result into fresh statistics, so the expected counts start from nothing. The home member is
// constructed before SetUp asks for the folder.
class LearningTest : public ::testing::Test {
protected:
    void SetUp() override { folder = GetUserDataFolder(); }
    // A profile whose mouse has active stage `stage` with the given DPIs, key 0 `assignment` and effect `mode`.
    void Profile(const std::string& uuid, int stage, std::vector<int> dpis, int assignment, int mode) {
        Json::Value doc;
        Json::Value& mouse = doc["Device"][1];
        mouse["DPIStages"]["StageActive"] = stage;
        for (int dpi : dpis) {
            Json::Value s;
            s["StageDPIX"] = dpi;
            mouse["DPIStages"]["StageDPIs"].append(s);
        }
        mouse["KeyList"][0]["Assignment"] = assignment;
        // Assigning a null value still lengthens the key list, so the reader meets a second entry
        // that has no assignment.
        mouse["KeyList"][1] = Json::Value();
        mouse["LightInfo"]["SelectItem"] = mode;
        mouse["LightInfo"]["Light"] = 256 + 3;  // taken as its low byte
        ASSERT_TRUE(CJsonFile::Save(folder + uuid + ".json", doc));
    }
    void List(const char* file, std::vector<std::string> uuids) {
        Json::Value doc;
        for (const std::string& u : uuids) {
            Json::Value e;
            e["game_uuid"] = u;
            doc["gamemodeinfo"].append(e);
        }
        ASSERT_TRUE(CJsonFile::Save(folder + file, doc));
    }

    apptest::TempHome home;
    std::string folder;
};

TEST_F(LearningTest, APassFeedsTheBarGamesAndTheInnerSpecialEntries) {
    for (int g = 0; g < 5; ++g) Profile("bar" + std::to_string(g), 2, {800, 850}, 0x200004, 4);
    // Stage 0 is used only by s0 and s3, so its count shows whether an outer special entry was
    // fed. s0 is also the sixth listed game, past the bar count of 5.
    Profile("s0", 0, {1000}, 0x200005, 1);
    Profile("s1", 1, {1000}, 0x200005, 1);
    Profile("s2", 1, {1000}, 0x200005, 1);
    Profile("s3", 0, {1000}, 0x200005, 1);
    List("brenx_gm.config", {"bar0", "bar1", "bar2", "bar3", "bar4", "s0"});
    List("brenx_special_gm.config", {"s0", "s1", "s2", "s3"});

    CUsageStatistics s;
    // The 5 is the number of bar games to read; the three flags after it switch the learning of
    // DPI, of lights and of keys, in that order.
    FeedLearnedObservations(s, ReadLearnedObservations(folder, 5, true, true, true, Elements()));
    // Five bar games on stage 2, special entries 1 and 2 on stage 1; the first and last are not fed.
    EXPECT_EQ(s.GetActiveStageCount(2), 5);
    EXPECT_EQ(s.GetActiveStageCount(1), 2);
    EXPECT_EQ(s.GetActiveStageCount(0), 0);
    // DPIs are counted in steps of 200. 800 and 850 both fall in step 4, which makes two for each
    // of five bar games; 1000 falls in step 5, once for each inner special entry.
    EXPECT_EQ(s.GetDpiCount(4), 10);
    EXPECT_EQ(s.GetDpiCount(5), 2);
    EXPECT_EQ(s.GetKeyUsageCount(1, 0), 7u);
    EXPECT_EQ(s.GetKeyUsageCount(1, 1), 0u) << "a null key entry is skipped";
    // A light count holds one less than the times seen: effect 4 came five times and leaves 4,
    // effect 1 came twice and leaves 1, and an effect that never came stays at -1.
    EXPECT_EQ(s.GetLightModeCounts(1), (std::vector<int>{-1, 1, -1, -1, 4}));
    // The stored 259 has the low byte 3, and all seven profiles fed carry it.
    EXPECT_EQ(s.GetLightBrightnessCounts(1), (std::vector<int>{-1, -1, -1, 6}));
}

TEST_F(LearningTest, FewerThanThreeSpecialEntriesAndUnsafeNamesFeedNothing) {
    Profile("bar0", 1, {800}, 0x200004, 2);
    Profile("s0", 3, {1600}, 0x200005, 1);
    Profile("s1", 3, {1600}, 0x200005, 1);
    List("brenx_gm.config", {"bar0", "../bar0"});
    // With the first and last entries left out, a list of two has nothing in between. Their stage
    // 3 would raise the total of observations above 1.
    List("brenx_special_gm.config", {"s0", "s1"});
    CUsageStatistics s;
    FeedLearnedObservations(s, ReadLearnedObservations(folder, 2, true, false, true, Elements()));
    EXPECT_EQ(s.GetActiveStageObservations(), 1);
    EXPECT_EQ(s.GetActiveStageCount(1), 1);
    EXPECT_EQ(s.GetKeyUsageCount(1, 0), 1u);
    EXPECT_EQ(s.GetLightModeCountSize(1), 0) << "light learning was off";
}

TEST_F(LearningTest, StoredValuesNoDeviceHoldsAreNotCounted) {
    Profile("bar0", 2000000000, {2000000000, 1200}, 0x200004, 2);
    Profile("bar1", 7, {-5}, 0x200004, 2);
    List("brenx_gm.config", {"bar0", "bar1"});
    CUsageStatistics s;
    FeedLearnedObservations(s, ReadLearnedObservations(folder, 2, true, false, false, Elements()));
    EXPECT_EQ(s.GetActiveStageCountSize(), 0);
    // The size is the highest step counted plus one: 1200 lands in step 6, hence 7. Counting
    // 2000000000 as well would have asked for some ten million entries.
    EXPECT_EQ(s.GetDpiCountSize(), 7);
    EXPECT_EQ(s.GetDpiCount(6), 1);
}

TEST_F(LearningTest, CustomLightStepsAreCountedPerStepAndAnUnreadableListGivesNone) {
    // Effects from 9 on name custom lights by position, so 9 is the first entry of the mouse's
    // list and leads to light1.light below.
    Profile("bar0", 0, {800}, 0x200004, 9);
    List("brenx_gm.config", {"bar0"});
    Json::Value index;
    index["LightInfo"][1][0]["LightName"] = "mine";
    index["LightInfo"][1][0]["Guid"] = "light1";
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_light.config", index));
    Json::Value light;
    light["Guid"] = "light1";
    light["LEDEffectList"][0]["LEDREGMode"] = 2;
    light["LEDEffectList"][1]["LEDREGMode"] = 3;
    ASSERT_TRUE(CJsonFile::Save(folder + "light1.light", light));
    CUsageStatistics s;
    FeedLearnedObservations(s, ReadLearnedObservations(folder, 1, false, true, false, Elements()));
    const auto steps = s.GetStepCounts(1);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].modeValues, (std::vector<int>{-1, -1, 0}));
    EXPECT_EQ(steps[1].modeValues, (std::vector<int>{-1, -1, -1, 0}));

    // The text breaks off after the key, so it does not parse and no light file can be found
    // through it.
    ASSERT_TRUE(CJsonFile::SaveText(folder + "brenx_light.config", "{ \"LightInfo\": "));
    CUsageStatistics t;
    FeedLearnedObservations(t, ReadLearnedObservations(folder, 1, false, true, false, Elements()));
    EXPECT_TRUE(t.GetStepCounts(1).empty());
    EXPECT_EQ(t.GetLightModeCountSize(1), 10) << "the profile's own effect still counts";
}

}  // namespace
