// CUsageStatistics: the Razov Iriz switches and times the main window loads at start-up from
// "SmartEyesInfo" of "brenx_special_gm.config". Nothing of it is written to disk.
#pragma once

#include <array>

struct ClockTime {
    int hour = 0;
    int minute = 0;
};

class CUsageStatistics {
public:
    static constexpr int kSenseFlagCount = 5;

    void SetActivateSmartEyes(bool on) { activateSmartEyes = on; }
    bool GetActivateSmartEyes() const { return activateSmartEyes; }
    void SetStartSmartEyes(bool on) { startSmartEyes = on; }
    bool GetStartSmartEyes() const { return startSmartEyes; }

    // Index 0 switches DPI learning, 2 key learning, 4 light learning; 1 and 3 are kept only. An index
    // outside 0..4 is refused (false) and stores nothing.
    bool SetSenseFlag(int index, bool on);
    bool GetSenseFlag(int index) const;

    // The hour in which no learning pass runs: 0 to 24 (24 is an hour the clock never shows, so no hour
    // is skipped) and minute 0 to 59; anything else is refused and keeps the stored time.
    bool SetSmartEyesTime(int hour, int minute);
    int GetSmartEyesHour() const { return smartEyesHour; }
    int GetSmartEyesMinute() const { return smartEyesMinute; }

    void SetPromptOpen(bool open) { promptOpen = open; }
    bool IsPromptOpen() const { return promptOpen; }

    ClockTime GetNightStartTime() const { return nightStart; }
    ClockTime GetNightEndTime() const { return nightEnd; }

private:
    bool activateSmartEyes = false;
    bool startSmartEyes = false;
    std::array<bool, kSenseFlagCount> senseFlags{};
    int smartEyesHour = 18;
    int smartEyesMinute = 0;
    bool promptOpen = false;
    ClockTime nightStart{22, 0};
    ClockTime nightEnd{8, 0};
};
