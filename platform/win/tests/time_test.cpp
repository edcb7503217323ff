/*
 * Checks GetTickCount, Sleep and GetLocalTime against a replaceable clock. With a ManualClock
 * installed, Sleep moves its tick and local time without blocking, so the wrap and the calendar
 * boundaries are reached at once. The SystemTime tests use the real clock, which is why the
 * fixture has to put it back after each test that replaced it.
 */
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

using namespace std::chrono_literals;

class ClockOverride : public ::testing::Test {
protected:
    // Runs even when an assertion leaves the test early; the clocks are locals of the tests and
    // must not stay installed for the next one.
    void TearDown() override { SetClockForTesting(nullptr); }
};

TEST_F(ClockOverride, InjectedClockDrivesTickAndSleepAndWraps) {
    ManualClock clock(0xFFFFFFF0u);
    SetClockForTesting(&clock);
    DWORD start = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    auto realStart = std::chrono::steady_clock::now();
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which 32 bits cut to 0x10; the unsigned difference 0x10 -
    // 0xFFFFFFF0 gives 0x20 again.
    Sleep(0x20);  // does not block, moves the tick past the wrap
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - start), 0x20u);  // elapsed survives the wrap

    SetClockForTesting(nullptr);
    DWORD real = SystemClock().TickCount();
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - real), 1000u);
}

TEST_F(ClockOverride, InjectedLocalTimeAdvancesAcrossCalendarBoundaries) {
    struct Case {
        // The weekday, third in the list, is left 0 here, so the expected one must be worked out
        // from the date: 29 February 2024 gives 4, a Thursday.
        SYSTEMTIME from;
        DWORD advance;
        SYSTEMTIME to;  // wDayOfWeek checked too
    } cases[] = {
        {{2024, 2, 0, 28, 23, 59, 59, 999}, 1, {2024, 2, 4, 29, 0, 0, 0, 0}},      // leap day
        {{2023, 2, 0, 28, 23, 59, 59, 500}, 500, {2023, 3, 3, 1, 0, 0, 0, 0}},     // no leap day
        {{2025, 12, 0, 31, 23, 0, 0, 0}, 3600 * 1000, {2026, 1, 4, 1, 0, 0, 0, 0}},  // new year
        {{2024, 6, 0, 10, 8, 30, 15, 250}, 1250, {2024, 6, 1, 10, 8, 30, 16, 500}},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        clock.SetLocalTime(c.from);
        SetClockForTesting(&clock);
        Sleep(c.advance);
        SYSTEMTIME t;
        GetLocalTime(&t);
        EXPECT_EQ(t.wYear, c.to.wYear);
        EXPECT_EQ(t.wMonth, c.to.wMonth);
        EXPECT_EQ(t.wDay, c.to.wDay);
        EXPECT_EQ(t.wDayOfWeek, c.to.wDayOfWeek);
        EXPECT_EQ(t.wHour, c.to.wHour);
        EXPECT_EQ(t.wMinute, c.to.wMinute);
        EXPECT_EQ(t.wSecond, c.to.wSecond);
        EXPECT_EQ(t.wMilliseconds, c.to.wMilliseconds);
        // The tick of a new ManualClock starts at 0 and moves by the same amount as its local
        // time.
        EXPECT_EQ(clock.TickCount(), c.advance);
    }
}

TEST(SystemTime, LocalTimeMatchesTheCLibrary) {
    SYSTEMTIME t;
    std::time_t before = std::time(nullptr);
    GetLocalTime(&t);
    // The two C library times bracket the call, so if an hour or a day turns in between, a field
    // still matches one of them.
    std::time_t after = std::time(nullptr);
    std::tm lo{}, hi{};
    localtime_r(&before, &lo);
    localtime_r(&after, &hi);
    EXPECT_TRUE(t.wYear == lo.tm_year + 1900 || t.wYear == hi.tm_year + 1900);
    EXPECT_TRUE(t.wDay == lo.tm_mday || t.wDay == hi.tm_mday);
    EXPECT_TRUE(t.wDayOfWeek == lo.tm_wday || t.wDayOfWeek == hi.tm_wday);
    EXPECT_TRUE(t.wHour == lo.tm_hour || t.wHour == hi.tm_hour);
    EXPECT_LE(t.wMilliseconds, 999);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
}

TEST(SystemTime, SleepWaitsAtLeastTheTimeAndTickFollows) {
    auto start = std::chrono::steady_clock::now();
    DWORD tick = GetTickCount();
    Sleep(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - tick), 24u);  // ms truncation on both ends
}

}  // namespace
