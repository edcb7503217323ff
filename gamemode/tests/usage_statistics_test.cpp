#include "gamemode/usage_statistics.h"

#include <gtest/gtest.h>

TEST(UsageStatistics, StartsWithTheConstructedRazovIrizState) {
    CUsageStatistics s;
    EXPECT_FALSE(s.GetActivateSmartEyes());
    EXPECT_FALSE(s.GetStartSmartEyes());
    EXPECT_EQ(s.GetSmartEyesHour(), 18);
    EXPECT_EQ(s.GetSmartEyesMinute(), 0);
    EXPECT_EQ(s.GetNightStartTime().hour, 22);
    EXPECT_EQ(s.GetNightEndTime().hour, 8);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.GetSenseFlag(i));
}

TEST(UsageStatistics, SenseFlagsOutsideTheFiveAreRefused) {
    CUsageStatistics s;
    EXPECT_TRUE(s.SetSenseFlag(4, true));
    EXPECT_TRUE(s.GetSenseFlag(4));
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
        ASSERT_TRUE(s.SetSmartEyesTime(7, 30));
        EXPECT_EQ(s.SetSmartEyesTime(c.hour, c.minute), c.accepted) << c.hour << ":" << c.minute;
        EXPECT_EQ(s.GetSmartEyesHour(), c.accepted ? c.hour : 7);
        EXPECT_EQ(s.GetSmartEyesMinute(), c.accepted ? c.minute : 30);
    }
}
