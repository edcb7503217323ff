#include "cloud/update_time.h"


#include "device_io/json_access.h"
#include "device_io/json_file.h"

namespace {

constexpr const char* kMembers[7] = {"wYear", "wMonth", "wDay", "wHour", "wMinute", "wSecond", "wMilliseconds"};

// Sets the record to t, keeping whatever else the document holds, and saves it.
void SaveRecord(const std::string& path, Json::Value& doc, const SYSTEMTIME& t) {
    Json::Value& r = JsonWriteObject(doc, "UpdateTime");
    const WORD values[7] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    for (int i = 0; i < 7; ++i) r[kMembers[i]] = static_cast<int>(values[i]);
    CJsonFile::Save(path, doc);
}

// The seven members as integers; false when any is missing or not an integer.
bool ReadRecord(const Json::Value& doc, int (&out)[7]) {
    const Json::Value& r = JsonObject(doc, "UpdateTime");
    if (!r.isObject() || r.empty()) return false;
    for (int i = 0; i < 7; ++i) {
        const Json::Value& v = JsonMember(r, kMembers[i]);
        if (!v.isInt()) return false;
        out[i] = JsonAsInt(v);
    }
    return true;
}

}  // namespace

bool RefreshUpdateCheckDue(const std::string& path, const SYSTEMTIME& now) {
    JsonFileState state;
    Json::Value doc = CJsonFile::Load(path, state);
    int r[7];
    if (!ReadRecord(doc, r)) {
        // Content that cannot be read is kept aside (and logged) rather than overwritten.
        if (IsUnusable(state) || (state == JsonFileState::Parsed && !doc.isObject()))
            CJsonFile::SetAside(path, "cannot be read as the update time");
        if (!doc.isObject()) doc = Json::Value(Json::objectValue);
        SaveRecord(path, doc, now);
        return true;
    }
    if (r[0] != now.wYear || r[1] != now.wMonth || r[2] != now.wDay) {
        // A check on a new date starts a new record, so the day's later checks are limited again.
        SaveRecord(path, doc, now);
        return true;
    }
    const int hourDiff = static_cast<int>(now.wHour) - r[3];
    const int minuteDiff = static_cast<int>(now.wMinute) - r[4];
    if (hourDiff >= 6) {
        SaveRecord(path, doc, now);
        return true;
    }
    return minuteDiff <= 1;
}
