// JSON files and the profile objects read from them. Input: byte 0 picks the device's element index and
// the count of built-in lights; the rest is the file, used as the user profile, the factory profile, the
// light configuration and the light file it may name.
#include <json/value.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "device_io/text_utils.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/pyr-fuzz-json-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) abort();
        static const std::string path = made;
        std::atexit([] { std::filesystem::remove_all(path); });
        return path + "/";
    }();
    return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int index = data[0] & 3;
    const int builtIn = data[0] >> 2 & 7;
    ++data, --size;
    const std::string user = Folder() + "user.json", factory = Folder() + "factory.json",
                      config = Folder() + "config.json";
    for (const std::string& path : {user, factory, config}) Write(path, data, size);

    JsonFileState state;
    const Json::Value root = CJsonFile::Load(user, state);
    // Whatever parsed goes out and comes back the same. Not so for text that is not UTF-8: the writer
    // escapes such bytes as the characters of the same numbers.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (state == JsonFileState::Parsed && !root.isNull() && Utf8ToDuiString(bytes) == bytes) {
        const std::string text = CJsonFile::StyledText(root);
        Write(config, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (CJsonFile::Load(config) != root) abort();
        Write(config, data, size);
    }

    CBasicProfiledata profile;
    profile.SetProfilePath(user);
    profile.SetDefaultProfilePath(factory);
    profile.SetConfigPath(config);
    profile.SetDeviceIndex(index);
    profile.SetBuiltInLightCount(builtIn);
    const Json::Value element = profile.LoadDevice(user);
    (void)profile.GetLightInfo();
    (void)profile.GetLightList();
    (void)profile.GetKeyList();
    profile.LoadConfig(config);
    (void)profile.LoadLightEffect();
    profile.SaveDevice(element, user);

    if (root.isObject() || root.isArray()) {
        MacroEvent event{};
        for (const Json::Value& v : root) ParseMacroEvent(v, event);
        std::vector<DeviceLightState> lights(8);
        ParseLedEffectList(root, lights, lights.size());
    }
    return 0;
}
