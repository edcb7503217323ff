/*
 * Counts which settings occur in the user's game-mode profiles and picks the most frequent value
 * of each. ReadLearnedObservations parses the JSON files into a plain list without touching a
 * CUsageStatistics, and FeedLearnedObservations then passes that list to the Add methods, which
 * check ranges and grow the count vectors. The Recommend methods work on the counts gathered so
 * far, so they have to run after feeding and again after later feeds; their results are kept apart
 * from the counts. Stage and DPI slots start at 0, but light slots start at -1 and hold one less
 * than their observations. SmartEyesClockTick decides when a pass runs and SmartEyesOfferDue when
 * enough has been counted.
 */
#include "gamemode/usage_statistics.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"

// The cast to unsigned keeps the shifts well defined for a negative assignment, and bits 24 to 31
// are dropped. For example 66051 (0x010203) gives type 1, value 2 and sub-value 3, which
// Assignment() turns back into 66051.
KeyUsageRecord KeyUsageRecord::FromAssignment(int assignment) {
    const auto bits = static_cast<std::uint32_t>(assignment);
    KeyUsageRecord r;
    r.type = static_cast<std::uint8_t>((bits >> 16) & 0xFF);
    r.value = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
    r.subValue = static_cast<std::uint8_t>(bits & 0xFF);
    return r;
}

// Compares the same three fields as operator==, so sorting puts equal records next to each other.
// RecommendKeys relies on that when it counts runs.
bool KeyUsageRecord::operator<(const KeyUsageRecord& o) const {
    return std::tie(subValue, value, type) < std::tie(o.subValue, o.value, o.type);
}

// Maps a parameter to its vector, so that counting, resizing and ranking are written once for all
// parameters. Direction leaves the switch and shares the final return, which gives every path a
// valid reference.
std::vector<int>& LightParamVector(CountVectorBlock& block, LightParam p) {
    switch (p) {
    case LightParam::Mode: return block.modeValues;
    case LightParam::Speed: return block.speedValues;
    case LightParam::Brightness: return block.brightnessValues;
    case LightParam::Red: return block.redValues;
    case LightParam::Blue: return block.blueValues;
    case LightParam::Green: return block.greenValues;
    case LightParam::MultiColor: return block.multiColorValues;
    case LightParam::Direction: break;
    }
    return block.directionValues;
}

// The cast only reuses the switch above: nothing is written through it, and the result is const
// again for the caller.
const std::vector<int>& LightParamVector(const CountVectorBlock& block, LightParam p) {
    return LightParamVector(const_cast<CountVectorBlock&>(block), p);
}

// Pairs each count with its index before sorting, because the index is the setting's value and
// would otherwise be lost. The pairs start in index order and the sort is stable, which settles
// ties: {3, 7, 7} gives (1,7), (2,7), (0,3). An empty input gives an empty result.
std::vector<std::pair<int, int>> RankCounts(const std::vector<int>& counts) {
    std::vector<std::pair<int, int>> ranked;
    ranked.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) ranked.emplace_back(static_cast<int>(i), counts[i]);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return ranked;
}

namespace {

// Sets the size to n while the slots below n keep their counts. Growing adds slots holding fill,
// shrinking drops the tail, and a negative n changes nothing. The fill must match the vector's
// meaning of "never seen": 0 for stages and DPI, -1 for lights.
void ResizeKeeping(std::vector<int>& v, int n, int fill) {
    if (n < 0 || static_cast<std::size_t>(n) == v.size()) return;
    v.resize(static_cast<std::size_t>(n), fill);
}

// Builds a block in which each vector holds at most one element, the most frequent value of that
// parameter. Counts of {-1, 2, 0} give {1}.
CountVectorBlock RecommendBlock(const CountVectorBlock& counts) {
    CountVectorBlock out;
    for (int p = 0; p < kLightParamCount; ++p) {
        const auto param = static_cast<LightParam>(p);
        const std::vector<int>& v = LightParamVector(counts, param);
        // front() needs at least one pair, so a parameter without counts is skipped and its vector
        // stays empty in the result. Readers must check for that before taking the first element.
        if (!v.empty()) LightParamVector(out, param) = {RankCounts(v).front().first};
    }
    return out;
}

}  // namespace

bool CUsageStatistics::SetSenseFlag(int index, bool on) {
    if (index < 0 || index >= kSenseFlagCount) return false;
    senseFlags[static_cast<std::size_t>(index)] = on;
    return true;
}

// An index out of range reads as switched off, the same answer as for a flag that is off.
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

// Writes only to slots that exist and silently ignores other indexes; it never grows the vector.
// AddActiveStage therefore resizes before it calls this.
void CUsageStatistics::SetActiveStageCount(int index, int count) {
    if (index >= 0 && index < GetActiveStageCountSize()) activeStageCounts[static_cast<std::size_t>(index)] = count;
}

int CUsageStatistics::GetActiveStageCount(int index) const {
    if (index < 0 || index >= GetActiveStageCountSize()) return 0;
    return activeStageCounts[static_cast<std::size_t>(index)];
}

// New stages start at 0 observations, unlike the light vectors with their -1.
void CUsageStatistics::ResizeActiveStageCounts(int n) { ResizeKeeping(activeStageCounts, n, 0); }

void CUsageStatistics::SetDpiCount(int bucket, int count) {
    if (bucket >= 0 && bucket < GetDpiCountSize()) dpiCounts[static_cast<std::size_t>(bucket)] = count;
}

int CUsageStatistics::GetDpiCount(int bucket) const {
    if (bucket < 0 || bucket >= GetDpiCountSize()) return 0;
    return dpiCounts[static_cast<std::size_t>(bucket)];
}

void CUsageStatistics::ResizeDpiCounts(int n) { ResizeKeeping(dpiCounts, n, 0); }

// Grows the vector just far enough for this stage: stage 3 on an empty vector makes four slots,
// {0, 0, 0, 1}. The range check comes first, so a refused stage leaves the size alone.
bool CUsageStatistics::AddActiveStage(int stage) {
    if (stage < 0 || stage >= kStageCount) return false;
    if (stage >= GetActiveStageCountSize()) ResizeActiveStageCounts(stage + 1);
    SetActiveStageCount(stage, GetActiveStageCount(stage) + 1);
    return true;
}

bool CUsageStatistics::AddStageDpi(int dpi) {
    if (dpi < 0 || dpi > kMaxDpi) return false;
    // Integer division puts 200 neighbouring DPI values into one bucket: 800 to 999 share bucket
    // 4. The largest accepted DPI, 65535, falls into bucket 327, so counting grows the vector to
    // 328 slots at most.
    const int bucket = dpi / kDpiBucketWidth;
    if (bucket >= GetDpiCountSize()) ResizeDpiCounts(bucket + 1);
    SetDpiCount(bucket, GetDpiCount(bucket) + 1);
    return true;
}

long long CUsageStatistics::GetActiveStageObservations() const {
    // The 0LL start value makes the sum run in long long; a plain 0 would add up in int.
    return std::accumulate(activeStageCounts.begin(), activeStageCounts.end(), 0LL);
}

// Joins the two rankings by place: the most used stage gets the most used bucket, the second stage
// the second bucket, and so on. Stage counts {2, 5} with 9 observations in bucket 4 and 1 in
// bucket 5 give the entries {1, 4} and {0, 5}. There is one entry for each stage slot, in order of
// use and not of stage number, so readers must go by stageIndex.
void CUsageStatistics::RecommendDpi() {
    const auto stages = RankCounts(activeStageCounts);
    const auto buckets = RankCounts(dpiCounts);
    dpiRecommendation.assign(stages.size(), DpiRecommendationEntry{});
    for (std::size_t i = 0; i < stages.size(); ++i) {
        dpiRecommendation[i].stageIndex = stages[i].first;
        // A bucket nobody used is no recommendation: the entry keeps bucket 0 and leaves its stage.
        if (i < buckets.size() && buckets[i].second > 0) dpiRecommendation[i].dpiBucket = buckets[i].first;
    }
}

// Device 2 comes first in the storage and device 1 second; RecommendKeys and GetKeyRecommendation
// use the same order for keyRecommendation and must change together with this. Other devices give
// null, which callers have to test.
CUsageStatistics::KeyUsageMap* CUsageStatistics::Keys(int device) {
    if (device == 2) return &keyUsage[0];
    if (device == 1) return &keyUsage[1];
    return nullptr;
}

const CUsageStatistics::KeyUsageMap* CUsageStatistics::Keys(int device) const {
    return const_cast<CUsageStatistics*>(this)->Keys(device);
}

// Keeps every observation as a record of its own instead of a counter, so a repeated assignment is
// stored repeatedly. An unknown device or a negative key index is ignored.
void CUsageStatistics::AddKeyUsage(int device, int keyIndex, KeyUsageRecord record) {
    KeyUsageMap* keys = Keys(device);
    if (keys && keyIndex >= 0) (*keys)[keyIndex].push_back(record);
}

std::vector<KeyUsageRecord> CUsageStatistics::GetKeyUsages(int device, int keyIndex) {
    KeyUsageMap* keys = Keys(device);
    if (!keys || keyIndex < 0) return {};
    // The map's operator[] creates an empty list for a key not seen before, which is why this
    // method is not const. RecommendKeys then meets that key with no records and gives it an
    // all-zero entry.
    return (*keys)[keyIndex];
}

std::size_t CUsageStatistics::GetKeyUsageCount(int device, int keyIndex) const {
    const KeyUsageMap* keys = Keys(device);
    if (!keys) return 0;
    // find() leaves the map as it is, so asking for a count creates no entry.
    const auto it = keys->find(keyIndex);
    return it == keys->end() ? 0 : it->second.size();
}

// Replaces the device's recommendation with a vector indexed by key. Keys that were never counted
// but lie below a counted one get all-zero entries: records for keys 0 and 3 give four entries,
// with 1 and 2 zero.
void CUsageStatistics::RecommendKeys(int device) {
    const KeyUsageMap* keys = Keys(device);
    if (!keys) return;
    std::vector<KeyUsageRecord> result;
    std::vector<KeyUsageRecord> sorted;
    for (const auto& [key, records] : *keys) {
        if (static_cast<std::size_t>(key) >= result.size()) result.resize(static_cast<std::size_t>(key) + 1);
        if (records.empty()) continue;  // its entry stays all-zero
        // Sorting a copy gives the distinct records in record order with their runs as counts; the first
        // longest run is the most frequent record, ties going to the smaller record.
        sorted.assign(records.begin(), records.end());
        // Sorting turns equal records into runs. With A smaller than B, the records B, A, B become
        // A, B, B; the run of A has length 1 and the run of B length 2, so B wins.
        std::sort(sorted.begin(), sorted.end());
        KeyUsageRecord best = sorted.front();
        std::size_t bestCount = 0;
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i + 1;
            while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
            // The comparison must stay strict: with >=, a later run of equal length would replace
            // the smaller record.
            if (j - i > bestCount) {
                bestCount = j - i;
                best = sorted[i];
            }
            // Jumps to the start of the next run. As j is at least i + 1, the loop always
            // advances.
            i = j;
        }
        KeyUsageRecord& slot = result[static_cast<std::size_t>(key)];
        slot = KeyUsageRecord{};
        slot.type = best.type;
        slot.value = best.value;
        slot.subValue = best.subValue;
    }
    // Keys() has already turned away devices other than 1 and 2, so the else case here can only be
    // device 1. The result is moved in only when complete.
    keyRecommendation[device == 2 ? 0 : 1] = std::move(result);
}

std::vector<KeyUsageRecord> CUsageStatistics::GetKeyRecommendation(int device) const {
    if (device == 2) return keyRecommendation[0];
    if (device == 1) return keyRecommendation[1];
    return {};
}

// Holds the one mapping from device number to storage slot, with devices 2 and 1 in swapped
// places. The other light methods reach their data through it and treat null as an unknown device.
CUsageStatistics::LightUsageStatistics* CUsageStatistics::Light(int device) {
    switch (device) {
    case 2: return &lightUsage[0];
    case 1: return &lightUsage[1];
    case 3: return &lightUsage[2];
    case 4: return &lightUsage[3];
    case 5: return &lightUsage[4];
    default: return nullptr;
    }
}

const CUsageStatistics::LightUsageStatistics* CUsageStatistics::Light(int device) const {
    return const_cast<CUsageStatistics*>(this)->Light(device);
}

// Slots start at -1 and the first observation raises them to 0, so a value seen once still ranks
// above one never seen. Counting value 3 on an empty vector gives {-1, -1, -1, 0}. A value outside
// 0 to 255 or an unknown device is ignored.
void CUsageStatistics::AddLightCount(LightParam p, int device, int value) {
    LightUsageStatistics* light = Light(device);
    if (!light || value < 0 || value > kMaxLightValue) return;
    std::vector<int>& v = LightParamVector(light->effectCounts, p);
    if (static_cast<std::size_t>(value) >= v.size()) v.resize(static_cast<std::size_t>(value) + 1, -1);
    ++v[static_cast<std::size_t>(value)];
}

// Returns a copy of the raw slots, each one lower than its number of observations. An unknown
// device gives an empty vector, just like a device without counts.
std::vector<int> CUsageStatistics::GetLightCounts(LightParam p, int device) const {
    const LightUsageStatistics* light = Light(device);
    return light ? LightParamVector(light->effectCounts, p) : std::vector<int>{};
}

void CUsageStatistics::ResizeLightCounts(LightParam p, int device, int n) {
    if (LightUsageStatistics* light = Light(device)) ResizeKeeping(LightParamVector(light->effectCounts, p), n, -1);
}

int CUsageStatistics::GetLightCountSize(LightParam p, int device) const {
    const LightUsageStatistics* light = Light(device);
    return light ? static_cast<int>(LightParamVector(light->effectCounts, p).size()) : 0;
}

void CUsageStatistics::AddStepCount(LightParam p, int device, int step, int value) {
    if (!Light(device) || step < 0 || value < 0 || value > kMaxLightValue) return;
    // GetStepCountSize gives 0 for a step that has no block yet, so even value 0 leads to a
    // resize. ResizeStepCounts then creates both the block and the slot, which is what makes the
    // unchecked indexing below valid.
    if (value >= GetStepCountSize(p, device, step)) ResizeStepCounts(p, device, step, value + 1);
    ++LightParamVector(Light(device)->stepCounts[static_cast<std::size_t>(step)], p)[static_cast<std::size_t>(value)];
}

void CUsageStatistics::ResizeStepCounts(LightParam p, int device, int step, int n) {
    LightUsageStatistics* light = Light(device);
    if (!light || step < 0) return;
    // Creates the blocks up to this step; steps skipped on the way get blocks with empty vectors.
    // The outer vector only grows here, whereas n can also shorten the parameter's own vector.
    if (static_cast<std::size_t>(step) >= light->stepCounts.size())
        light->stepCounts.resize(static_cast<std::size_t>(step) + 1);
    ResizeKeeping(LightParamVector(light->stepCounts[static_cast<std::size_t>(step)], p), n, -1);
}

int CUsageStatistics::GetStepCountSize(LightParam p, int device, int step) const {
    const LightUsageStatistics* light = Light(device);
    if (!light || step < 0 || static_cast<std::size_t>(step) >= light->stepCounts.size()) return 0;
    return static_cast<int>(LightParamVector(light->stepCounts[static_cast<std::size_t>(step)], p).size());
}

std::vector<CountVectorBlock> CUsageStatistics::GetStepCounts(int device) const {
    const LightUsageStatistics* light = Light(device);
    return light ? light->stepCounts : std::vector<CountVectorBlock>{};
}

long long CUsageStatistics::GetLightModeObservations(int device) const {
    const LightUsageStatistics* light = Light(device);
    if (!light) return 0;
    long long sum = 0;
    // A slot holds its observations minus one; -1 means never seen.
    for (int c : light->effectCounts.modeValues) sum += c + 1;
    return sum;
}

// Overwrites the earlier recommendation completely, so a parameter that has no counts now ends up
// empty rather than keeping its old value.
void CUsageStatistics::RecommendLight(int device) {
    if (LightUsageStatistics* light = Light(device)) light->effectRecommendation = RecommendBlock(light->effectCounts);
}

// Makes one recommendation block for each step, in step order, so the index in the result is the
// step number. The steps of all custom lights of the device are pooled by their position.
void CUsageStatistics::RecommendCustomLight(int device) {
    LightUsageStatistics* light = Light(device);
    if (!light) return;
    std::vector<CountVectorBlock> out;
    out.reserve(light->stepCounts.size());
    for (const CountVectorBlock& block : light->stepCounts) out.push_back(RecommendBlock(block));
    light->stepRecommendation = std::move(out);
}

CountVectorBlock CUsageStatistics::GetLightRecommendation(int device) const {
    const LightUsageStatistics* light = Light(device);
    return light ? light->effectRecommendation : CountVectorBlock{};
}

std::vector<CountVectorBlock> CUsageStatistics::GetCustomLightRecommendation(int device) const {
    const LightUsageStatistics* light = Light(device);
    return light ? light->stepRecommendation : std::vector<CountVectorBlock>{};
}

// Empties the counts and the key recommendations. The DPI and light recommendations stay until the
// next Recommend call replaces them, and the switches, times and prompt state are untouched.
void CUsageStatistics::Clear() {
    activeStageCounts.clear();
    dpiCounts.clear();
    for (KeyUsageMap& keys : keyUsage) keys.clear();
    for (auto& list : keyRecommendation) list.clear();
    for (LightUsageStatistics& light : lightUsage) {
        light.effectCounts = CountVectorBlock{};
        light.stepCounts.clear();
    }
}

// The latch belongs to the caller and must survive between ticks; it limits a minute with several
// ticks to one pass. A pass at minute 10 sets it, minute 11 clears it, and minute 15 can run
// again.
bool SmartEyesClockTick(const CUsageStatistics& statistics, int hour, int minute, bool& latch) {
    // Only the two hours themselves are left out, by default 22 and 8, not the hours between them.
    // These early returns leave the latch as it was.
    if (hour == statistics.GetNightStartTime().hour || hour == statistics.GetNightEndTime().hour) return false;
    if (hour == statistics.GetSmartEyesHour() || minute % 30 == 0) return false;
    if (minute % 5 == 0) {
        if (latch) return false;
        latch = true;
        return true;
    }
    // Odd multiples of five never get here, so after a pass at minute 5 the latch opens at minute
    // 7. Without any tick in an odd minute between two passes, the second one is held back.
    if (minute % 2 == 1) latch = false;
    return false;
}

namespace {

// Ties a parameter to its two JSON names: effect is read from a profile's "LightInfo", step from
// the entries of a custom light's "LEDEffectList". Since each row carries its LightParam, the
// order of the rows does not matter.
struct LightKey {
    const char* effect;
    const char* step;
    LightParam param;
};
constexpr LightKey kLightKeys[] = {
    {"SelectItem", "LEDREGMode", LightParam::Mode},       {"Light", "LEDBrightness", LightParam::Brightness},
    {"Speed", "LEDSpeed", LightParam::Speed},             {"Red", "red", LightParam::Red},
    {"Green", "green", LightParam::Green},                {"Blue", "blue", LightParam::Blue},
    {"Direction", "LEDDirection", LightParam::Direction}, {"MultiColor", "LEDMultiColor", LightParam::MultiColor},
};

}  // namespace

// Collects the profiles first, then the custom lights, and finally walks every profile device by
// device. It takes no CUsageStatistics and stores values largely as found, leaving the range
// checks to the Add methods at feeding time.
LearnedObservations ReadLearnedObservations(const std::string& userFolder, int barCount, bool dpi, bool light, bool keys,
                                            const std::array<int, 25>& elementOf) {
    LearnedObservations seen;
    std::vector<Json::Value> profiles;
    auto loadProfile = [&](const Json::Value& entry) {
        const std::string uuid = JsonString(entry, "game_uuid");
        // The id becomes part of a file path, so an entry whose id fails the check is skipped
        // before any path is built.
        if (IsSafeFileToken(uuid)) profiles.push_back(CJsonFile::Load(userFolder + uuid + ".json"));
    };
    const Json::Value barList = CJsonFile::Load(userFolder + "brenx_gm.config");
    const Json::Value& bar = JsonArray(barList, "gamemodeinfo");
    // Both limits are needed: a barCount larger than the list ends at the last entry, and a
    // negative one loads nothing.
    for (int i = 0; i < barCount && i < static_cast<int>(bar.size()); ++i) loadProfile(bar[static_cast<Json::ArrayIndex>(i)]);
    const Json::Value special = CJsonFile::Load(userFolder + "brenx_special_gm.config");
    const Json::Value& specials = JsonArray(special, "gamemodeinfo");
    // The first and the last entry are not fed; with fewer than three there is nothing between them.
    for (Json::ArrayIndex i = 1; i + 1 < specials.size(); ++i) loadProfile(specials[i]);

    // Each device's custom lights, parsed once for every profile.
    std::array<std::vector<Json::Value>, 6> customLights;
    if (light) {
        const Json::Value lightList = CJsonFile::Load(userFolder + "brenx_light.config");
        const Json::Value& index = JsonArray(lightList, "LightInfo");
        std::map<std::string, Json::Value> files;
        for (int d = 1; d <= 5; ++d) {
            const int e = elementOf[static_cast<std::size_t>(d - 1)];
            // A negative element means the device has no place in the lists. It gets the null
            // value, which the array test below skips, so a negative number is never turned into
            // an array index.
            const Json::Value& list = e < 0 ? Json::Value::nullSingleton() : JsonAt(index, static_cast<Json::ArrayIndex>(e));
            if (!list.isArray()) continue;
            for (const Json::Value& entry : list) {
                const std::string guid = JsonString(entry, "Guid");
                if (entry.isNull() || !IsSafeFileToken(guid)) continue;
                // The cache is keyed by guid across all devices: a light listed for three devices
                // is loaded once, and each device gets its own copy of the parsed value.
                auto it = files.find(guid);
                if (it == files.end()) it = files.emplace(guid, CJsonFile::Load(userFolder + guid + ".light")).first;
                customLights[static_cast<std::size_t>(d)].push_back(it->second);
            }
        }
    }

    // Keeps the low eight bits, so every light value lands in the 0 to 255 that AddLightCount and
    // AddStepCount accept: 300 becomes 44 and -1 becomes 255.
    auto lowByte = [](const Json::Value& v, const char* key) { return JsonInt(v, key) & 0xFF; };
    for (const Json::Value& profile : profiles) {
        const Json::Value& devices = JsonArray(profile, "Device");
        for (int d = 1; d <= 25; ++d) {
            const int e = elementOf[static_cast<std::size_t>(d - 1)];
            if (e < 0) continue;
            const Json::Value& element = JsonAt(devices, static_cast<Json::ArrayIndex>(e));
            if (dpi) {
                const Json::Value& stages = JsonObject(element, "DPIStages");
                // A device without "StageActive" adds neither a stage nor its DPIs. The fallback
                // of -1 in the reads below is out of range for AddActiveStage and AddStageDpi, so
                // it is dropped when fed.
                if (!JsonMember(stages, "StageActive").isNull()) {
                    seen.stages.push_back(JsonInt(stages, "StageActive", -1));
                    for (const Json::Value& s : JsonArray(stages, "StageDPIs")) seen.dpis.push_back(JsonInt(s, "StageDPIX", -1));
                }
            }
            if (light && d <= 5) {
                const Json::Value& info = JsonMember(element, "LightInfo");
                if (info.isObject()) {
                    for (const LightKey& k : kLightKeys) seen.lights.push_back({d, -1, k.param, lowByte(info, k.effect)});
                    // This loop runs for every profile whose element has a "LightInfo" object, so
                    // one custom light is counted as many times as there are such profiles. With
                    // 10 of them, each of its steps adds 10 observations per parameter.
                    for (const Json::Value& custom : customLights[static_cast<std::size_t>(d)]) {
                        const Json::Value& steps = JsonArray(custom, "LEDEffectList");
                        for (Json::ArrayIndex j = 0; j < steps.size(); ++j) {
                            if (!steps[j].isObject()) continue;
                            for (const LightKey& k : kLightKeys)
                                seen.lights.push_back({d, static_cast<int>(j), k.param, lowByte(steps[j], k.step)});
                        }
                    }
                }
            }
            if (keys && d <= 2) {
                const Json::Value& list = JsonMember(element, "KeyList");
                // This continue leaves the whole device, which loses nothing only because the keys
                // are the last block of the loop. A block added after it would be skipped for
                // devices without a key list.
                if (!list.isArray()) continue;
                // The position in the list is the key index, so null entries are passed over
                // without shifting the keys behind them.
                for (Json::ArrayIndex i = 0; i < list.size(); ++i)
                    if (!list[i].isNull())
                        seen.keys.push_back({d, static_cast<int>(i), KeyUsageRecord::FromAssignment(JsonInt(list[i], "Assignment"))});
            }
        }
    }
    return seen;
}

// Adds to whatever is already counted and does not call Clear, so feeding the same observations
// twice doubles them. Values out of range are dropped one at a time by the Add methods, and the
// recommendations are not recalculated here.
void FeedLearnedObservations(CUsageStatistics& statistics, const LearnedObservations& seen) {
    for (int s : seen.stages) statistics.AddActiveStage(s);
    for (int dpi : seen.dpis) statistics.AddStageDpi(dpi);
    for (const auto& k : seen.keys) statistics.AddKeyUsage(k.device, k.key, k.record);
    for (const auto& l : seen.lights) {
        // A step of -1 marks the device's own effect; from 0 on it is the position inside a custom
        // light and goes to that step's counts.
        if (l.step < 0) statistics.AddLightCount(l.param, l.device, l.value);
        else statistics.AddStepCount(l.param, l.device, l.step, l.value);
    }
}

// The first switch found on decides alone: with DPI learning on and too few stages counted the
// answer is false, however many lights or keys were seen. The light test looks at device 1 only,
// and the key test only at key 0 of device 1. Exactly 2000 observations are not enough; 2001 are.
bool SmartEyesOfferDue(const CUsageStatistics& s) {
    constexpr long long kEnough = 2000;
    if (s.GetSenseFlag(0)) return s.GetActiveStageObservations() > kEnough;
    if (s.GetSenseFlag(4)) return s.GetLightModeObservations(1) > kEnough;
    if (s.GetSenseFlag(2)) return static_cast<long long>(s.GetKeyUsageCount(1, 0)) > kEnough;
    return false;
}
