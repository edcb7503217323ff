// Profile objects: one device's element of a profile file {"Device": [ ... ]}, at the device's element
// index. A missing element is taken from the read-only factory file and stored into the user file.
// Getters read the element held in memory and setters change only that element; nothing reaches a
// file before Save or SaveDevice. Reads never add keys to the element. Not for concurrent use, but for
// the saves a CProfileSave runs on another thread.
#pragma once

#include "device_io/json_file.h"
#include "device_io/profile_types.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ProfileSaveState;

// A save of a profile object's element as it was taken, to run later and elsewhere (on a device's worker,
// before a write it must precede). The file ends with the newest element taken: a save that finds a newer
// one of the same file written already leaves the file alone, the newest taken one is what goes to the
// file, and one that never runs is written at the object's next load of a file or at its end.
class CProfileSave {
public:
    CProfileSave() = default;
    // True when the file holds this element or a newer one. Safe on any thread.
    bool Run() const;
    // Runs the save on the process's one profile-saver thread, after those handed to it before; the
    // result is Run()'s, also given to `then` on that thread. For a worker whose device write must not wait
    // for the file, and a caller that must not wait for a slow disk.
    std::shared_future<bool> RunOnSaver(std::function<void(bool)> then = {}) const;

private:
    friend class CBasicProfiledata;
    std::shared_ptr<ProfileSaveState> state_;
    std::string key_;
    std::uint64_t generation_ = 0;
};

// Held while a caller reads, changes and replaces a whole profile file on its own (not through a profile
// object): no profile object's save runs meanwhile, so neither write loses the other's element. Hold it
// over the load and the save alone; a profile object's save on the holding thread would wait for ever.
std::unique_lock<std::mutex> HoldProfileFiles();

// One entry per element of a "KeyList" array, in list order: "Assignment" and "DefaultAssignment" split
// into type (bits 16-23), data1 and data2; a missing or unreadable assignment reads as 0. Every reader of
// key lists takes its entries from here.
std::vector<KeyListEntry> ParseKeyList(const Json::Value& keyList);

class CBasicProfiledata {
public:
    CBasicProfiledata();
    virtual ~CBasicProfiledata();  // writes the saves taken that never ran

    // Full paths of the user profile file, the factory profile file and the light configuration file.
    void SetProfilePath(const std::string& path);  // an empty path is ignored
    std::string GetProfilePath() const { return profilePath_; }
    void SetDefaultProfilePath(const std::string& path);  // an empty path is ignored
    void SetConfigPath(const std::string& path) { configPath_ = path; }
    std::string GetConfigPath() const { return configPath_; }

    void SetDeviceIndex(int index) { deviceIndex_ = index; }
    int GetDeviceIndex() const { return deviceIndex_; }

    // Number of built-in light effects of the device: a light mode at or above it selects the custom
    // light at position mode - count of this device's entry in the light configuration.
    void SetBuiltInLightCount(int count) { builtInLightCount_ = count; }
    int GetBuiltInLightCount() const { return builtInLightCount_; }

    // Loads the element at the element index from the file at path (held in memory and returned). When
    // the file has none, the factory file's element is taken and stored into the file at path (even when
    // it is null). An element that is not an object counts as none.
    Json::Value LoadDevice(const std::string& path);

    // Saves the element held in memory into the profile file.
    virtual bool Save();
    // The element held in memory as a save into the profile file, to run later (Save runs it at once).
    CProfileSave TakeSave();
    // Stores value as the element at the element index of the file at path, keeping everything else of
    // the file. Fails, keeping the file, when it exists but is not a profile file (it does not parse, goes
    // on after its value, is too large, its root is not an object, or its "Device" is not an array),
    // cannot be read, or cannot be replaced.
    virtual bool SaveDevice(const Json::Value& value, const std::string& path);
    // Writes value as the whole file at path.
    virtual bool SaveJson(const Json::Value& value, const std::string& path);

    DeviceLightState GetLightInfo();
    void SetLightInfo(const DeviceLightState& state);
    std::vector<DeviceLightState> GetLightList();
    std::vector<KeyListEntry> GetKeyList();

    // Loads the light configuration file from path.
    Json::Value LoadConfig(const std::string& path);
    // The steps of the custom light the current light state selects, read from the light file beside
    // the configuration path; empty when there is none. The light's "Guid" names the file only when it
    // is a safe file token.
    std::vector<LightEffectStep> LoadLightEffect();

protected:
    Json::Value& Element() { return element_; }
    const Json::Value& Element() const { return element_; }

private:
    CProfileSave TakeSave(const Json::Value& value, const std::string& path);
    void RunTakenSaves();

    std::string profilePath_;
    std::string defaultProfilePath_;
    DeviceLightState lightState_;
    std::vector<DeviceLightState> lightList_;
    Json::Value element_;
    CJsonFile jsonFile_;
    std::string configPath_;
    std::vector<LightEffectStep> customLight_;
    Json::Value config_;
    std::vector<KeyListEntry> keyList_;
    int deviceIndex_ = 0;
    int builtInLightCount_ = 0;
    std::shared_ptr<ProfileSaveState> saves_;  // shared with the saves taken
};

class CKeyboardProfiledata : public CBasicProfiledata {
public:
    KeyboardSystemSettings GetSystemStages();
    void SetSystemStages(const KeyboardSystemSettings& settings);

private:
    KeyboardSystemSettings systemSettings_;
};

class CMouseProfiledata : public CBasicProfiledata {
public:
    // The DPI stages read are merged into the cached list: stage j overwrites cached stage j, further
    // stages are appended, and cached stages beyond those read remain. Also reads the active stage.
    std::vector<DpiStageRecord> GetDpiStages();
    void SetDpiStages(const std::vector<DpiStageRecord>& stages);
    int GetActiveStage() const { return activeStage_; }
    void SetActiveStage(int index);
    MouseSystemSettings GetSystemStages();
    void SetSystemStages(const MouseSystemSettings& settings);
    std::vector<CorrectInfoEntry> GetCorrectInfo();

private:
    std::vector<DpiStageRecord> dpiStages_;
    int activeStage_ = 0;
    MouseSystemSettings systemSettings_;
    std::vector<CorrectInfoEntry> correctInfo_;
};

class CWebCamProfiledata : public CBasicProfiledata {
public:
    WebCamProperties GetSystemStages();
    void SetSystemStages(const WebCamProperties& properties);

private:
    WebCamProperties properties_;
};
