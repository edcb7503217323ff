// The update-time file: when the update check last asked the server, so that it does not ask on every
// device arrival. {"UpdateTime": {"wYear", "wMonth", "wDay", "wHour", "wMinute", "wSecond",
// "wMilliseconds"}} in the user data folder.
#pragma once

#include <string>

#include "platform/win/types.h"

inline constexpr const char* kUpdateTimeFileName = "UpdateTime.Json";

// Whether a check at `now` (local time) asks the server, from the record at path; the record is
// written anew with `now` when there is none yet, when the last one is from another date, and when it
// is 6 or more hours old. On the record's date and hour window the server is asked only within a
// minute of the recorded minute. A file that holds something unreadable is kept as "<path>.bad".
bool RefreshUpdateCheckDue(const std::string& path, const SYSTEMTIME& now);
