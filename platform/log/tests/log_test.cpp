/*
 * Checks level parsing, the choice of level from PYR_LOG, the filtering of messages, the exact
 * line on standard error and the path from Qt's messages into the log. The fixture's sink collects
 * level and text in a vector that the tests compare. Level, sink, environment and Qt handler
 * belong to the whole process, so TearDown puts them back for the next test.
 */
#include "platform/log/log.h"
#include "platform/log/qt_log.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using pyr::LogLevel;

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        pyr::SetLogSinkForTesting([this](LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it must be gone before the fixture is destroyed.
        pyr::SetLogSinkForTesting(nullptr);
        unsetenv("PYR_LOG");
        pyr::ResetLogLevelForTesting();
        qInstallMessageHandler(nullptr);
    }
    std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST_F(Log, LevelNamesParseWithoutRegardToCase) {
    const std::pair<const char*, LogLevel> cases[] = {
        {"off", LogLevel::Off},         {"quiet", LogLevel::Off},   {"ERROR", LogLevel::Error},
        {"Warning", LogLevel::Warning}, {"warn", LogLevel::Warning}, {"info", LogLevel::Info},
        {"debug", LogLevel::Debug},
    };
    for (const auto& [text, level] : cases) {
        LogLevel parsed = LogLevel::Off;
        EXPECT_TRUE(pyr::ParseLogLevel(text, &parsed)) << text;
        EXPECT_EQ(parsed, level) << text;
    }
    LogLevel untouched = LogLevel::Info;
    // Names must match in full: a trailing space or a number fails, and a failed parse leaves the
    // output as it was.
    for (const char* bad : {"", "verbose", "debug ", "3"}) EXPECT_FALSE(pyr::ParseLogLevel(bad, &untouched)) << bad;
    EXPECT_FALSE(pyr::ParseLogLevel(nullptr, &untouched));
    EXPECT_EQ(untouched, LogLevel::Info);
}

TEST_F(Log, EnvironmentChoosesTheLevelAndOnlyErrorsShowWithoutIt) {
    const std::pair<const char*, LogLevel> cases[] = {
        {nullptr, LogLevel::Error}, {"debug", LogLevel::Debug}, {"off", LogLevel::Off}, {"nonsense", LogLevel::Error}};
    for (const auto& [value, level] : cases) {
        if (value) setenv("PYR_LOG", value, 1);
        else unsetenv("PYR_LOG");
        // The level is kept after its first reading, so without this each case would see the
        // previous one's value.
        pyr::ResetLogLevelForTesting();
        EXPECT_EQ(pyr::GetLogLevel(), level) << (value ? value : "(unset)");
    }
}

TEST_F(Log, LinesBelowTheLevelAreNeitherWrittenNorFormatted) {
    pyr::SetLogLevel(LogLevel::Warning);
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    PYR_LOG_DEBUG("debug %d", count());
    PYR_LOG_INFO("info %d", count());
    PYR_LOG_WARNING("warning %d", count());
    PYR_LOG_ERROR("error %d\n", count());
    // Only the warning and the error evaluate their argument, so they carry 1 and 2; a filtered
    // macro that called count would shift these numbers.
    EXPECT_EQ(evaluated, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::Warning, std::string("warning 1")));
    EXPECT_EQ(lines[1], std::make_pair(LogLevel::Error, std::string("error 2")));  // no doubled line end
    pyr::SetLogLevel(LogLevel::Off);
    PYR_LOG_ERROR("gone");
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Log, OneLineOnStandardErrorNamesTheProgramAndTheLevel) {
    // An empty sink sends the line down the standard error path, the only one that adds the
    // program and level prefix.
    pyr::SetLogSinkForTesting(nullptr);
    pyr::SetLogLevel(LogLevel::Debug);
    ::testing::internal::CaptureStderr();
    PYR_LOG_DEBUG("shown %s", "now");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(program_invocation_short_name) + ": debug: shown now\n");
}

TEST_F(Log, QtMessagesArriveAtTheirOwnLevel) {
    pyr::RouteQtMessagesToLog();
    pyr::SetLogLevel(LogLevel::Error);
    qWarning("hidden at the default level");
    qDebug("hidden too");
    // At level Error both a Qt warning and a Qt debug message are dropped in Handle.
    EXPECT_TRUE(lines.empty());
    pyr::SetLogLevel(LogLevel::Debug);
    qWarning("setNetWmState %d", 1);
    qDebug("detail");
    qCritical("broken");
    ASSERT_EQ(lines.size(), 3u);
    // These messages have Qt's default category, so the prefix is a bare "qt:".
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::Warning, std::string("qt: setNetWmState 1")));
    EXPECT_EQ(lines[1], std::make_pair(LogLevel::Debug, std::string("qt: detail")));
    EXPECT_EQ(lines[2], std::make_pair(LogLevel::Error, std::string("qt: broken")));
}

}  // namespace
