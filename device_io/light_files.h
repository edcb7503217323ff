// The custom light files: the light index "brenx_light.config" ("LightInfo"[device index] lists the device's
// custom lights, each {"Guid", "LightName"}) and one light file per light, named by its "Guid" with ".light",
// holding the light's steps in "LEDEffectList". The editor writes them; the device controls and the light
// players read them through here.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "device_io/profile_types.h"

inline constexpr const char kLightIndexFileName[] = "brenx_light.config";
inline constexpr const char kLightFileExtension[] = ".light";

// folder + guid + ".light"; empty when the Guid is no safe file token, so that a Guid read from a file
// never names a path of its choosing.
std::string LightFilePath(const std::string& folder, const std::string& guid);

// "LightInfo"[device] of a light index document: the device's list, or null.
const Json::Value& LightIndexList(const Json::Value& index, int device);

// One step object as the players take it: mode, levels, direction, multicolour and colour as bytes, "Time"
// "Cyle" and "CyleTime" as numbers; a missing or mistyped key reads as 0. Every reader of light files
// takes its steps from here.
LightEffectStep ReadLightEffectStep(const Json::Value& step);
// The steps of a light file document; none when it has no "LEDEffectList".
std::vector<LightEffectStep> ReadLightEffectSteps(const Json::Value& lightFile);

// Replaces "LightInfo"[device] of the light index at path by list and keeps the rest of the file as it is
// now (other devices' lists, other keys; a shorter "LightInfo" gains nulls). A missing or empty file is
// created. Fails, keeping the file, when it holds something that does not read back whole or its root is no
// object, and when it cannot be replaced.
bool SaveLightIndexList(const std::string& path, int device, const Json::Value& list);
