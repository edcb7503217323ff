/*
 * Checks how CUsageStatistics counts observations, turns them into recommendations and feeds the
 * two free functions SmartEyesClockTick and SmartEyesOfferDue. The Add methods fill counters per
 * device, step, key, stage or DPI bucket, and the Recommend methods compute a stored result from
 * them, so they have to run after the observations and before the recommendation getters. Light
 * counters are vectors indexed by value in which -1 means not seen and 0 means seen once, while
 * stage, DPI and key counts are plain numbers. Input outside the accepted ranges leaves the
 * counters as they were.
 */
#include "gamemode/usage_statistics.h"

#include <gtest/gtest.h>

TEST(UsageStatistics, StartsWithTheConstructedRazovIrizState) {
    CUsageStatistics s;
    EXPECT_FALSE(s.GetActivateSmartEyes());
    EXPECT_FALSE(s.GetStartSmartEyes());
    EXPECT_EQ(s.GetSmartEyesHour(), 18);
    EXPECT_EQ(s.GetSmartEyesMinute(), 0);
    // The clock test further down does not set the night times and so runs with these defaults.
    EXPECT_EQ(s.GetNightStartTime().hour, 22);
    EXPECT_EQ(s.GetNightEndTime().hour, 8);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.GetSenseFlag(i));
}

TEST(UsageStatistics, SenseFlagsOutsideTheFiveAreRefused) {
    CUsageStatistics s;
    EXPECT_TRUE(s.SetSenseFlag(4, true));
    EXPECT_TRUE(s.GetSenseFlag(4));
    // Index 4 is the last valid one. A refused index is reported by the setter and simply reads as
    // false.
    EXPECT_FALSE(s.SetSenseFlag(5, true));
    EXPECT_FALSE(s.GetSenseFlag(5));
    EXPECT_FALSE(s.SetSenseFlag(-1, true));
    EXPECT_FALSE(s.GetSenseFlag(-1));
}

TEST(UsageStatistics, SmartEyesTimeAcceptsHourTwentyFourAndRefusesTheRest) {
    struct Case {
        int hour, minute;
        bool accepted;
    };
    const Case cases[] = {{24, 0, true}, {0, 59, true}, {25, 0, false}, {-1, 0, false}, {9, 60, false}, {9, -1, false}};
    for (const Case& c : cases) {
        CUsageStatistics s;
        // A valid 7:30 is stored first so that a refusal can be seen to keep both parts: for 9:60
        // the hour alone would be valid, yet it must not be taken.
        ASSERT_TRUE(s.SetSmartEyesTime(7, 30));
        EXPECT_EQ(s.SetSmartEyesTime(c.hour, c.minute), c.accepted) << c.hour << ":" << c.minute;
        EXPECT_EQ(s.GetSmartEyesHour(), c.accepted ? c.hour : 7);
        EXPECT_EQ(s.GetSmartEyesMinute(), c.accepted ? c.minute : 30);
    }
}

namespace {

KeyUsageRecord Rec(int type, int value, int subValue) {
    // Packs the three parts as one byte each from the top down, so Rec(0x30, 0xB6, 0) is 0x30B600.
    // value and subValue must stay below 256 or they spill into the next part.
    return KeyUsageRecord::FromAssignment(type * 65536 + value * 256 + subValue);
}

}  // namespace

TEST(UsageStatistics, LightVectorsGrowWithMinusOneAndCountFromZero) {
    CUsageStatistics s;
    // Seeing value 5 grows the vector to six entries: 0 to 4 are filled with -1 and entry 5
    // becomes 0. The stored number is thus one less than the observations, and a second one makes
    // it 1.
    s.AddLightModeCount(1, 5);
    EXPECT_EQ(s.GetLightModeCounts(1), (std::vector<int>{-1, -1, -1, -1, -1, 0}));
    s.AddLightModeCount(1, 5);
    EXPECT_EQ(s.GetLightModeCounts(1), (std::vector<int>{-1, -1, -1, -1, -1, 1}));
    // The same value on a step of a custom light, with the step blocks appended on demand.
    s.AddStepSpeedCount(3, 2, 5);
    // Counting on step 2 also appends steps 0 and 1, which stay empty.
    ASSERT_EQ(s.GetStepCounts(3).size(), 3u);
    EXPECT_EQ(s.GetStepCounts(3)[2].speedValues, (std::vector<int>{-1, -1, -1, -1, -1, 0}));
    EXPECT_EQ(s.GetStepSpeedCountSize(3, 0), 0);
    // Step 7 was never appended; asking for its size gives 0 instead of failing.
    EXPECT_EQ(s.GetStepSpeedCountSize(3, 7), 0);
    // Growing keeps the counts already there and fills the new entries with -1, not 0, which would
    // mean seen once.
    s.ResizeLightModeCounts(1, 8);
    EXPECT_EQ(s.GetLightModeCounts(1), (std::vector<int>{-1, -1, -1, -1, -1, 1, -1, -1}));
}

TEST(UsageStatistics, DevicesOutsideTheKeptOnesChangeNothing) {
    CUsageStatistics s;
    // Light counters exist for devices 1 to 5 and key counters for 1 and 2, so 0, 6 and key device
    // 3 lie just outside.
    s.AddLightModeCount(6, 3);
    s.AddLightModeCount(0, 3);
    s.AddStepModeCount(6, 0, 3);
    s.AddKeyUsage(3, 0, Rec(1, 2, 3));
    EXPECT_TRUE(s.GetLightModeCounts(6).empty());
    EXPECT_EQ(s.GetLightModeCountSize(6), 0);
    EXPECT_TRUE(s.GetStepCounts(6).empty());
    EXPECT_TRUE(s.GetKeyUsages(3, 0).empty());
    // Recommending for a device that is not kept must be harmless and leave its recommendation
    // empty.
    s.RecommendKeys(3);
    s.RecommendLight(6);
    EXPECT_TRUE(s.GetKeyRecommendation(3).empty());
    EXPECT_TRUE(s.GetLightRecommendation(6).modeValues.empty());
    // The kept devices stay empty too.
    for (int d = 1; d <= 5; ++d) EXPECT_EQ(s.GetLightModeCountSize(d), 0) << d;
    EXPECT_TRUE(s.GetKeyUsages(1, 0).empty());
    EXPECT_TRUE(s.GetKeyUsages(2, 0).empty());
}

TEST(UsageStatistics, LightRecommendationTakesTheMostFrequentValueAndTheSmallerOnATie) {
    struct Case {
        std::vector<int> values;
        int expected;  // -1: no recommendation
    };
    const Case cases[] = {
        {{3, 1, 3, 1}, 1},
        {{3, 3, 1}, 3},
        {{5}, 5},
        {{0, 200, 200}, 200},
        {{}, -1},
    };
    for (const Case& c : cases) {
        CUsageStatistics s;
        for (int v : c.values) {
            // The single 5 is stored as count 0 and must still be recommended, so a candidate is
            // any entry above -1. In {3, 1, 3, 1} both values reach count 1 and the smaller one
            // wins.
            s.AddLightBrightnessCount(4, v);
            s.AddStepBrightnessCount(4, 1, v);
        }
        s.RecommendLight(4);
        s.RecommendCustomLight(4);
        const std::vector<int> want = c.expected < 0 ? std::vector<int>{} : std::vector<int>{c.expected};
        EXPECT_EQ(s.GetLightRecommendation(4).brightnessValues, want) << c.values.size();
        EXPECT_TRUE(s.GetLightRecommendation(4).modeValues.empty());
        const auto steps = s.GetCustomLightRecommendation(4);
        if (c.values.empty()) {
            EXPECT_TRUE(steps.empty());
        } else {
            // Only step 1 was counted, but step 0 was appended with it, so the result has two
            // entries and the first one is empty. Positions in the result therefore match step
            // indexes.
            ASSERT_EQ(steps.size(), 2u);
            EXPECT_TRUE(steps[0].brightnessValues.empty());
            EXPECT_EQ(steps[1].brightnessValues, want);
        }
    }
}

TEST(UsageStatistics, LightValuesOutsideAByteAreNotCounted) {
    CUsageStatistics s;
    s.AddLightRedCount(2, 256);
    s.AddLightRedCount(2, -1);
    // The vector is as long as its largest value plus one, so a value this big would ask for two
    // billion entries if it were let through.
    s.AddStepRedCount(2, 0, 2000000000);
    s.AddStepRedCount(2, -1, 4);
    EXPECT_EQ(s.GetLightRedCountSize(2), 0);
    // A refused value must not append a step block either, and a negative step is refused like a
    // bad value.
    EXPECT_TRUE(s.GetStepCounts(2).empty());
    s.AddLightRedCount(2, 255);
    // 255 is the largest value accepted, which gives entries 0 to 255.
    EXPECT_EQ(s.GetLightRedCountSize(2), 256);
}

// Ties are settled by sub-value, then value, then type, the smaller first. In the second case key
// 0 has two records alike but for the type, so 0x02 beats 0x05; for key 1 value 2 beats 9 although
// its type is the larger one.
TEST(UsageStatistics, KeyRecommendationTakesTheMostFrequentRecordPerKey) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, KeyUsageRecord>> observed;  // key index, record (device 2)
        std::vector<KeyUsageRecord> expected;
    };
    const Case cases[] = {
        {"tie goes to the smaller sub-value",
         {{0, Rec(0x70, 2, 0)}, {0, Rec(0x01, 0, 4)}, {0, Rec(0x01, 0, 4)}, {0, Rec(0x70, 2, 0)}},
         {Rec(0x70, 2, 0)}},
        {"tie on sub-value goes to the smaller value, then type",
         {{0, Rec(0x05, 3, 1)}, {0, Rec(0x02, 3, 1)}, {1, Rec(0x01, 9, 1)}, {1, Rec(0x09, 2, 1)}},
         {Rec(0x02, 3, 1), Rec(0x09, 2, 1)}},
        {"the more frequent wins whatever its order",
         {{0, Rec(0x01, 0, 4)}, {0, Rec(0x70, 2, 0)}, {0, Rec(0x01, 0, 4)}},
         {Rec(0x01, 0, 4)}},
        {"keys 0 and 3 give four entries",
         {{0, Rec(0x10, 1, 1)}, {3, Rec(0x20, 2, 2)}},
         {Rec(0x10, 1, 1), KeyUsageRecord{}, KeyUsageRecord{}, Rec(0x20, 2, 2)}},
    };
    for (const Case& c : cases) {
        CUsageStatistics s;
        for (const auto& [key, record] : c.observed) s.AddKeyUsage(2, key, record);
        s.RecommendKeys(2);
        const auto got = s.GetKeyRecommendation(2);
        // Stops here on a size mismatch, since the loop below indexes expected by the size of got.
        // Keys without observations, such as 1 and 2 in the last case, hold a zero record so that
        // the position stays the key index.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Assignment(), c.expected[i].Assignment()) << c.name << " key " << i;
            EXPECT_EQ(got[i].reserved, 0) << c.name;
            EXPECT_EQ(got[i].last, 0) << c.name;
        }
        // Observations of device 2 must not reach device 1.
        EXPECT_TRUE(s.GetKeyRecommendation(1).empty()) << c.name;
    }
}

TEST(UsageStatistics, AskingForAnUncountedKeyCreatesItsEmptyList) {
    CUsageStatistics s;
    // Reads key 0 before anything is counted; its empty list must later yield a zero record and
    // not a made-up assignment.
    EXPECT_TRUE(s.GetKeyUsages(1, 0).empty());
    s.AddKeyUsage(1, 2, Rec(0x30, 0xB6, 0));
    s.RecommendKeys(1);
    const auto got = s.GetKeyRecommendation(1);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].IsZero());
    EXPECT_TRUE(got[1].IsZero());
    EXPECT_EQ(got[2].Assignment(), 0x30B600);
    // Key usage counts are the number of records, so one observation gives 1, unlike the light
    // counters, where it gives 0.
    EXPECT_EQ(s.GetKeyUsageCount(1, 2), 1u);
}

TEST(UsageStatistics, DpiObservationsCountOnlyTheStagesAndDpisADeviceHolds) {
    CUsageStatistics s;
    const int dpis[] = {800, 850, 1000};
    for (int dpi : dpis) EXPECT_TRUE(s.AddStageDpi(dpi)) << dpi;
    // Buckets are 200 wide: 800 and 850 fall into 4 and 1000 into 5, so the vector holds buckets 0
    // to 5. Unseen buckets count 0 here, not -1.
    EXPECT_EQ(s.GetDpiCountSize(), 6);
    EXPECT_EQ(s.GetDpiCount(4), 2);
    EXPECT_EQ(s.GetDpiCount(5), 1);
    EXPECT_EQ(s.GetDpiCount(0), 0);
    // 65536 does not fit into 16 bits. Refused values must not grow the bucket vector, which the
    // size check after the loop confirms.
    const int refusedDpis[] = {-1, 65536, 2000000000};
    for (int dpi : refusedDpis) EXPECT_FALSE(s.AddStageDpi(dpi)) << dpi;
    EXPECT_EQ(s.GetDpiCountSize(), 6);

    const int refusedStages[] = {-1, 5, 2000000000};
    for (int stage : refusedStages) EXPECT_FALSE(s.AddActiveStage(stage)) << stage;
    EXPECT_EQ(s.GetActiveStageCountSize(), 0);
    EXPECT_TRUE(s.AddActiveStage(4));
    // Stages run from 0 to 4, and counting the last one makes all five entries exist.
    EXPECT_EQ(s.GetActiveStageCountSize(), 5);
    EXPECT_EQ(s.GetActiveStageObservations(), 1);
    EXPECT_EQ(s.GetActiveStageCount(9), 0);
    s.SetActiveStageCount(9, 7);  // out of range: nothing
    EXPECT_EQ(s.GetActiveStageCountSize(), 5);
}

TEST(UsageStatistics, DpiRecommendationPairsTheRankedStagesWithTheRankedBuckets) {
    CUsageStatistics s;
    s.RecommendDpi();
    EXPECT_TRUE(s.GetDpiRecommendation().empty());

    // Stage 2 three times, stage 0 once, stage 1 never; DPIs 800, 850 (bucket 4) and 1000 (bucket 5).
    for (int stage : {2, 0, 2, 2}) s.AddActiveStage(stage);
    for (int dpi : {1000, 800, 850}) s.AddStageDpi(dpi);
    s.RecommendDpi();
    // The stage counts are {1, 0, 3}, which ranks the stages 2, 0, 1; bucket 4 has two hits and
    // bucket 5 one. Pairing by rank gives 2 with 4 and 0 with 5. There are as many entries as
    // stage counters, so the uncounted stage 1 is included and gets bucket 0.
    const auto got = s.GetDpiRecommendation();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].stageIndex, 2);
    EXPECT_EQ(got[0].dpiBucket, 4);
    EXPECT_EQ(got[1].stageIndex, 0);
    EXPECT_EQ(got[1].dpiBucket, 5);
    EXPECT_EQ(got[2].stageIndex, 1);
    EXPECT_EQ(got[2].dpiBucket, 0) << "no counted bucket ranks third";
}

// Clear empties the counters of every device and drops the key recommendation with them, while the
// switches, the night time and the DPI and light recommendations survive. The Recommend calls have
// to come before Clear, because afterwards there is nothing left to compute from.
TEST(UsageStatistics, ClearEmptiesTheCountsAndKeepsStateAndRecommendations) {
    CUsageStatistics s;
    s.SetStartSmartEyes(true);
    s.SetSenseFlag(2, true);
    s.AddActiveStage(1);
    s.AddStageDpi(1600);
    s.AddKeyUsage(1, 0, Rec(1, 1, 1));
    s.AddKeyUsage(2, 0, Rec(1, 1, 1));
    for (int d = 1; d <= 5; ++d) {
        s.AddLightModeCount(d, 2);
        s.AddStepDirectionCount(d, 0, 1);
    }
    s.RecommendDpi();
    s.RecommendKeys(1);
    s.RecommendLight(3);
    s.RecommendCustomLight(3);
    s.Clear();
    EXPECT_EQ(s.GetActiveStageCountSize(), 0);
    EXPECT_EQ(s.GetDpiCountSize(), 0);
    EXPECT_TRUE(s.GetKeyUsages(1, 0).empty());
    EXPECT_TRUE(s.GetKeyUsages(2, 0).empty());
    EXPECT_TRUE(s.GetKeyRecommendation(1).empty());
    for (int d = 1; d <= 5; ++d) {
        EXPECT_EQ(s.GetLightModeCountSize(d), 0) << d;
        EXPECT_TRUE(s.GetStepCounts(d).empty()) << d;
    }
    EXPECT_TRUE(s.GetStartSmartEyes());
    EXPECT_TRUE(s.GetSenseFlag(2));
    EXPECT_EQ(s.GetNightStartTime().hour, 22);
    // One observation of stage 1 makes two stage counters, hence two entries. Stage 1 ranks first
    // and gets bucket 1600 / 200 = 8.
    ASSERT_EQ(s.GetDpiRecommendation().size(), 2u);
    EXPECT_EQ(s.GetDpiRecommendation()[0].stageIndex, 1);
    EXPECT_EQ(s.GetDpiRecommendation()[0].dpiBucket, 8);
    EXPECT_EQ(s.GetLightRecommendation(3).modeValues, (std::vector<int>{2}));
    ASSERT_EQ(s.GetCustomLightRecommendation(3).size(), 1u);
    EXPECT_EQ(s.GetCustomLightRecommendation(3)[0].directionValues, (std::vector<int>{1}));
}

TEST(UsageStatistics, TheClockLearnsOncePerFifthMinuteOutsideTheNightAndTheStoredHour) {
    struct Tick {
        int hour, minute;
        bool learns;
    };
    // One run of ticks five seconds apart and across minutes, with the latch carried from tick to tick.
    const Tick ticks[] = {
        {14, 5, true}, {14, 5, false}, {14, 5, false},  // 14:05, 14:05:05, 14:05:55
        {14, 6, false}, {14, 7, false},                  // 14:07 clears the latch
        {14, 10, true}, {14, 10, false}, {14, 30, false}, {14, 31, false}, {15, 0, false},
        {22, 5, false}, {22, 7, false}, {8, 5, false}, {8, 7, false}, {9, 5, true},
    };
    CUsageStatistics s;
    // None of the ticks falls in hour 18, so the stored hour plays no part in this first table.
    ASSERT_TRUE(s.SetSmartEyesTime(18, 0));
    // Owned by the caller and changed by each call as needed. After 14:10 has learned, no tick at
    // a clearing minute follows until 22:07, so 14:30 and 15:00 stay without effect although their
    // minutes are multiples of five.
    bool latch = false;
    for (const Tick& t : ticks)
        EXPECT_EQ(SmartEyesClockTick(s, t.hour, t.minute, latch), t.learns) << t.hour << ":" << t.minute;

    // The stored hour learns nothing; hour 24 skips no hour.
    struct Stored {
        int storedHour, hour;
        bool learns;
    };
    // Hour 24 equals no hour a clock shows, so with it stored both 0 and 23 learn.
    const Stored stored[] = {{14, 14, false}, {14, 15, true}, {24, 0, true}, {24, 23, true}, {9, 9, false}};
    for (const Stored& c : stored) {
        CUsageStatistics u;
        ASSERT_TRUE(u.SetSmartEyesTime(c.storedHour, 0));
        // A fresh latch and minute 25, a multiple of five, leave the hour as the only thing that
        // can stop the learning.
        bool open = false;
        EXPECT_EQ(SmartEyesClockTick(u, c.hour, 25, open), c.learns) << c.storedHour << " " << c.hour;
    }
}

TEST(UsageStatistics, TheLearnedSettingsAreOfferedOnceTheDecidingTestPassesTwoThousand) {
    struct Case {
        const char* name;
        bool dpi, light, keys;
        int stageObservations, modeObservations, keyRecords;
        bool offered;
    };
    // The limit is strict: 2000 is not enough and 2001 is. One switch decides alone, DPI before
    // light and light before keys, so 5000 key records do not help while the DPI or light switch
    // is on and its own count falls short.
    const Case cases[] = {
        {"keys only, 2000 records of key 0", false, false, true, 0, 0, 2000, false},
        {"keys only, the 2001st record", false, false, true, 0, 0, 2001, true},
        {"DPI on decides instead of the keys", true, false, true, 100, 0, 5000, false},
        {"2001 active-stage observations", true, false, false, 2001, 0, 0, true},
        {"light on, 2001 mode observations", false, true, true, 0, 2001, 0, true},
        {"light on, 2000 mode observations", false, true, true, 0, 2000, 5000, false},
        {"nothing learnt", false, false, false, 5000, 5000, 5000, false},
    };
    for (const Case& c : cases) {
        CUsageStatistics s;
        // Sense flag 0 stands for DPI, 4 for light and 2 for keys.
        s.SetSenseFlag(0, c.dpi);
        s.SetSenseFlag(4, c.light);
        s.SetSenseFlag(2, c.keys);
        // Spread over all five stages, about 400 each, so the limit applies to the total and not
        // to a single stage.
        for (int i = 0; i < c.stageObservations; ++i) s.AddActiveStage(i % 5);
        // The seven mode values each start counting at 0, so a bare sum of the stored counts for
        // 2001 observations would be 1994. The total has to add one per seen value to pass the
        // limit.
        for (int i = 0; i < c.modeObservations; ++i) s.AddLightModeCount(1, i % 7);
        for (int i = 0; i < c.keyRecords; ++i) s.AddKeyUsage(1, 0, Rec(0x20, 4, 0));
        EXPECT_EQ(SmartEyesOfferDue(s), c.offered) << c.name;
    }
}
