#include "cloud/update_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/tests/cloud_test_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "platform/log/log.h"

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
    std::string log;
    pyr::SetLogSinkForTesting([&](pyr::LogLevel, const std::string& line) { log += line + "\n"; });
    pyr::SetLogLevel(pyr::LogLevel::Warning);
    struct Case {
        const char* content;
        bool keptAside;  // content of its own that the record must not replace
    };
    const Case cases[] = {
        {"", false}, {"{}", false}, {R"({"UpdateTime":{}})", false}, {R"({"UpdateTime":{"wYear":"x"}})", false},
        {"[1]", true}, {"{not json", true},
        // A record with more after it: the save would drop the rest.
        {R"({"UpdateTime":{"wYear":2026,"wMonth":12,"wDay":19,"wHour":9,"wMinute":5,"wSecond":0,"wMilliseconds":0}} {"more":1})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::filesystem::remove(path + ".bad");
        log.clear();
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_TRUE(RefreshUpdateCheckDue(path, At(2026, 12, 20, 9, 5)));
        EXPECT_EQ(RecordedHourMinute(path), std::make_pair(9, 5));
        EXPECT_EQ(std::filesystem::exists(path + ".bad"), c.keptAside);
        if (c.keptAside) {
            std::ifstream in(path + ".bad", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
            EXPECT_NE(log.find(path + ".bad"), std::string::npos) << "logged like the other files set aside: " << log;
        }
    }
    pyr::SetLogSinkForTesting(nullptr);
    pyr::ResetLogLevelForTesting();
}

}  // namespace
