#include "gamemode/usage_statistics.h"

bool CUsageStatistics::SetSenseFlag(int index, bool on) {
    if (index < 0 || index >= kSenseFlagCount) return false;
    senseFlags[static_cast<std::size_t>(index)] = on;
    return true;
}

bool CUsageStatistics::GetSenseFlag(int index) const {
    if (index < 0 || index >= kSenseFlagCount) return false;
    return senseFlags[static_cast<std::size_t>(index)];
}

bool CUsageStatistics::SetSmartEyesTime(int hour, int minute) {
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59) return false;
    smartEyesHour = hour;
    smartEyesMinute = minute;
    return true;
}
