#include "cloud/update_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/tests/cloud_test_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"

namespace {

SYSTEMTIME At(int y, int mo, int d, int h, int mi) {
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = 7;
    t.wMilliseconds = 8;
    return t;
}

std::pair<int, int> RecordedHourMinute(const std::string& path, int* day = nullptr) {
    Json::Value doc = CJsonFile::Load(path);
    const Json::Value& r = JsonObject(doc, "UpdateTime");
    if (day) *day = JsonInt(r, "wDay");
    return {JsonInt(r, "wHour", -1), JsonInt(r, "wMinute", -1)};
}

// A record of 9:05 on 2026-12-19, and what a check at another moment decides and keeps.
TEST(UpdateTimeFile, ScheduleAgainstA905Record) {
    TestHome home;
    const std::string path = home / kUpdateTimeFileName;
    struct Case {
        SYSTEMTIME now;
        bool due;
        int hour, minute, day;  // the record afterwards
    } cases[] = {
        {At(2026, 12, 19, 9, 6), true, 9, 5, 19},    // within a minute
        {At(2026, 12, 19, 9, 20), false, 9, 5, 19},  // 15 minutes on
        {At(2026, 12, 19, 10, 2), true, 9, 5, 19},   // hour 1, minute -3
        {At(2026, 12, 19, 15, 5), true, 15, 5, 19},  // 6 hours on: a new record
        {At(2026, 12, 20, 9, 30), true, 9, 30, 20},  // a new date: a new record
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        ASSERT_TRUE(RefreshUpdateCheckDue(path, At(2026, 12, 19, 9, 5)));  // first start writes the record
        EXPECT_EQ(RefreshUpdateCheckDue(path, c.now), c.due) << c.now.wHour << ":" << c.now.wMinute;
        int day = 0;
        EXPECT_EQ(RecordedHourMinute(path, &day), std::make_pair(c.hour, c.minute)) << c.now.wHour;
        EXPECT_EQ(day, c.day);
    }
    // After the new date's record, later checks that day are limited again.
    EXPECT_FALSE(RefreshUpdateCheckDue(path, At(2026, 12, 20, 9, 45)));
}

TEST(UpdateTimeFile, UnreadableRecordsCountAsNone) {
    TestHome home;
    const std::string path = home / kUpdateTimeFileName;
    for (const char* content : {"", "{}", R"({"UpdateTime":{}})", R"({"UpdateTime":{"wYear":"x"}})", "[1]", "{not json"}) {
        std::filesystem::remove(path + ".bad");
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_TRUE(RefreshUpdateCheckDue(path, At(2026, 12, 19, 9, 5))) << content;
        EXPECT_EQ(RecordedHourMinute(path), std::make_pair(9, 5)) << content;
        bool keptAside = std::string(content) == "[1]" || std::string(content) == "{not json";
        EXPECT_EQ(std::filesystem::exists(path + ".bad"), keptAside) << content;
    }
}

}  // namespace
