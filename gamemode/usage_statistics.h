// CUsageStatistics: the Razov Iriz switches and times the main window loads at start-up from
// "SmartEyesInfo" of "brenx_special_gm.config", and the counts of the settings found in the user's
// game-mode profiles with the most frequent value of each. Nothing of it is written to disk.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ClockTime {
    int hour = 0;
    int minute = 0;
};

// One key assignment: type (bits 16-23), value (8-15), sub-value (0-7). The outer fields stay 0.
struct KeyUsageRecord {
    std::uint16_t reserved = 0;
    std::uint8_t type = 0;
    std::uint8_t value = 0;
    std::uint8_t subValue = 0;
    std::uint8_t last = 0;

    static KeyUsageRecord FromAssignment(int assignment);
    int Assignment() const { return type * 65536 + value * 256 + subValue; }
    bool IsZero() const { return type == 0 && value == 0 && subValue == 0; }
    bool operator==(const KeyUsageRecord& o) const {
        return type == o.type && value == o.value && subValue == o.subValue;
    }
    // Sub-value first, then value, then type.
    bool operator<(const KeyUsageRecord& o) const;
};

struct DpiRecommendationEntry {
    int stageIndex = 0;
    int dpiBucket = 0;  // 0 when no counted bucket ranks at this place
};

struct CountVectorBlock {
    std::vector<int> modeValues;
    std::vector<int> speedValues;
    std::vector<int> brightnessValues;
    std::vector<int> redValues;
    std::vector<int> blueValues;
    std::vector<int> greenValues;
    std::vector<int> multiColorValues;
    std::vector<int> directionValues;
};

enum class LightParam { Mode, Speed, Brightness, Red, Blue, Green, MultiColor, Direction };
inline constexpr int kLightParamCount = 8;
std::vector<int>& LightParamVector(CountVectorBlock& block, LightParam p);
const std::vector<int>& LightParamVector(const CountVectorBlock& block, LightParam p);

// (index, count) pairs of a count vector, most frequent first; among equal counts the smaller index.
std::vector<std::pair<int, int>> RankCounts(const std::vector<int>& counts);

class CUsageStatistics {
public:
    static constexpr int kSenseFlagCount = 5;
    // The mouse's settings record holds five stages; stage DPIs are 16-bit on the devices.
    static constexpr int kStageCount = 5;
    static constexpr int kMaxDpi = 65535;
    static constexpr int kDpiBucketWidth = 200;
    static constexpr int kMaxLightValue = 255;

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

    // DPI counts.
    void SetActiveStageCount(int index, int count);
    int GetActiveStageCount(int index) const;
    void ResizeActiveStageCounts(int n);
    int GetActiveStageCountSize() const { return static_cast<int>(activeStageCounts.size()); }
    void SetDpiCount(int bucket, int count);
    int GetDpiCount(int bucket) const;
    void ResizeDpiCounts(int n);
    int GetDpiCountSize() const { return static_cast<int>(dpiCounts.size()); }
    // One observation each; a stage outside 0..4 or a DPI outside 0..65535 is not counted (a stored
    // huge value would otherwise grow a vector to its size). Returns whether it was counted.
    bool AddActiveStage(int stage);
    bool AddStageDpi(int dpi);
    // Sum of the active-stage observations, which the learning offer compares with 2000.
    long long GetActiveStageObservations() const;
    void RecommendDpi();
    std::vector<DpiRecommendationEntry> GetDpiRecommendation() const { return dpiRecommendation; }

    // Key counts of device numbers 1 and 2.
    void AddKeyUsage(int device, int keyIndex, KeyUsageRecord record);
    std::vector<KeyUsageRecord> GetKeyUsages(int device, int keyIndex);
    std::size_t GetKeyUsageCount(int device, int keyIndex) const;
    void RecommendKeys(int device);
    std::vector<KeyUsageRecord> GetKeyRecommendation(int device) const;

    // Light counts of device numbers 1 to 5, by parameter.
    void AddLightCount(LightParam p, int device, int value);
    std::vector<int> GetLightCounts(LightParam p, int device) const;
    void ResizeLightCounts(LightParam p, int device, int n);
    int GetLightCountSize(LightParam p, int device) const;
    void AddStepCount(LightParam p, int device, int step, int value);
    void ResizeStepCounts(LightParam p, int device, int step, int n);
    int GetStepCountSize(LightParam p, int device, int step) const;
    std::vector<CountVectorBlock> GetStepCounts(int device) const;
    // Sum of the effect-mode observations of a device, which the learning offer compares with 2000.
    long long GetLightModeObservations(int device) const;
    void RecommendLight(int device);
    void RecommendCustomLight(int device);
    CountVectorBlock GetLightRecommendation(int device) const;
    std::vector<CountVectorBlock> GetCustomLightRecommendation(int device) const;

#define PYR_LIGHT_PARAM_OPS(P)                                                                              \
    void AddLight##P##Count(int d, int v) { AddLightCount(LightParam::P, d, v); }                          \
    std::vector<int> GetLight##P##Counts(int d) const { return GetLightCounts(LightParam::P, d); }         \
    void ResizeLight##P##Counts(int d, int n) { ResizeLightCounts(LightParam::P, d, n); }                  \
    int GetLight##P##CountSize(int d) const { return GetLightCountSize(LightParam::P, d); }                \
    void AddStep##P##Count(int d, int s, int v) { AddStepCount(LightParam::P, d, s, v); }                  \
    void ResizeStep##P##Counts(int d, int s, int n) { ResizeStepCounts(LightParam::P, d, s, n); }          \
    int GetStep##P##CountSize(int d, int s) const { return GetStepCountSize(LightParam::P, d, s); }
    PYR_LIGHT_PARAM_OPS(Mode)
    PYR_LIGHT_PARAM_OPS(Speed)
    PYR_LIGHT_PARAM_OPS(Brightness)
    PYR_LIGHT_PARAM_OPS(Red)
    PYR_LIGHT_PARAM_OPS(Blue)
    PYR_LIGHT_PARAM_OPS(Green)
    PYR_LIGHT_PARAM_OPS(MultiColor)
    PYR_LIGHT_PARAM_OPS(Direction)
#undef PYR_LIGHT_PARAM_OPS

    void Clear();

private:
    struct LightUsageStatistics {
        CountVectorBlock effectCounts;
        std::vector<CountVectorBlock> stepCounts;
        CountVectorBlock effectRecommendation;
        std::vector<CountVectorBlock> stepRecommendation;
    };
    using KeyUsageMap = std::map<int, std::vector<KeyUsageRecord>>;

    KeyUsageMap* Keys(int device);
    const KeyUsageMap* Keys(int device) const;
    LightUsageStatistics* Light(int device);
    const LightUsageStatistics* Light(int device) const;

    bool activateSmartEyes = false;
    bool startSmartEyes = false;
    std::array<bool, kSenseFlagCount> senseFlags{};
    int smartEyesHour = 18;
    int smartEyesMinute = 0;
    bool promptOpen = false;
    std::vector<int> activeStageCounts;
    std::vector<int> dpiCounts;
    std::vector<DpiRecommendationEntry> dpiRecommendation;
    std::array<KeyUsageMap, 2> keyUsage;  // device numbers 2, 1
    std::array<std::vector<KeyUsageRecord>, 2> keyRecommendation;
    ClockTime nightStart{22, 0};
    ClockTime nightEnd{8, 0};
    std::array<LightUsageStatistics, 5> lightUsage;  // device numbers 2, 1, 3, 4, 5
};

// One tick of the Razov Iriz clock at hour:minute, with the one-byte learning latch: whether a learning
// pass runs now. No pass in the night-start or night-end hour or the stored hour, nor at minutes divisible
// by 30; one pass in each minute divisible by 5, the latch re-opening at the next odd minute.
bool SmartEyesClockTick(const CUsageStatistics& statistics, int hour, int minute, bool& latch);

// What one learning pass found in the game-mode profiles: read off the UI thread, fed on it.
struct LearnedObservations {
    struct Key {
        int device;
        int key;
        KeyUsageRecord record;
    };
    struct Light {
        int device;
        int step;  // -1: the device's own effect; else the step of one of its custom lights
        LightParam param;
        int value;
    };
    std::vector<int> stages;  // "StageActive" of every element that has one
    std::vector<int> dpis;    // every "StageDPIX"
    std::vector<Key> keys;
    std::vector<Light> lights;
};

// Reads the bar games' profiles (the first barCount of "brenx_gm.config") and the special entries 1 to
// n - 2 of "brenx_special_gm.config" from userFolder: DPI stages when dpi, lights when light, keys when
// keys. Every file is parsed once, the light list and each custom light included. elementOf maps a device
// number (1 to 25) to its element of a profile.
LearnedObservations ReadLearnedObservations(const std::string& userFolder, int barCount, bool dpi, bool light, bool keys,
                                            const std::array<int, 25>& elementOf);
void FeedLearnedObservations(CUsageStatistics& statistics, const LearnedObservations& seen);

// Whether the learned settings are offered (scenario 5): the DPI test decides when DPI learning is on, else
// the light test, else the key test; each offers once its observations pass 2000.
bool SmartEyesOfferDue(const CUsageStatistics& statistics);
