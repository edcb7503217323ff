// Razov Iriz's statistics.
//
// BM_RecommendKeys: `RecommendKeys` of device 1 over 2,001 records for each of 148 keys, four assignments a
// key, against BM_CopyKeyRecords, a copy of the same records (the least any pass over them costs), in the
// same run. Goal: at most 16 ms (one frame).
// BM_LearningPassOnTheWindow: what a learning pass leaves on the window's thread (the found values fed into
// the statistics) for 5 bar and 2 special profiles with 20 custom lights, against BM_LearningPassRead, the
// profiles read and parsed on the worker, in the same run. Goal: at most 16 ms on the window's thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device_io/json_file.h"
#include "gamemode/usage_statistics.h"

namespace {

constexpr int kKeys = 148;
constexpr int kRecords = 2001;

CUsageStatistics FilledKeys() {
    CUsageStatistics s;
    for (int k = 0; k < kKeys; ++k)
        for (int r = 0; r < kRecords; ++r) s.AddKeyUsage(1, k, KeyUsageRecord::FromAssignment(0x200000 | ((k + r % 4) & 0xFF) << 8));
    return s;
}

void BM_RecommendKeys(benchmark::State& state) {
    CUsageStatistics s = FilledKeys();
    for (auto _ : state) {
        s.RecommendKeys(1);
        benchmark::DoNotOptimize(s.GetKeyRecommendation(1).size());
    }
}
BENCHMARK(BM_RecommendKeys)->Unit(benchmark::kMillisecond);

void BM_CopyKeyRecords(benchmark::State& state) {
    CUsageStatistics s = FilledKeys();
    for (auto _ : state) {
        std::size_t n = 0;
        for (int k = 0; k < kKeys; ++k) n += s.GetKeyUsages(1, k).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CopyKeyRecords)->Unit(benchmark::kMillisecond);

std::array<int, 25> Elements() {
    std::array<int, 25> e{};
    e.fill(-1);
    e[0] = 1, e[1] = 0, e[2] = 2, e[3] = 3, e[4] = 4;
    return e;
}

// 5 bar games, 4 special entries (2 fed), every element with stages, 148 keys and a light; 20 custom lights
// of 5 steps over the five devices.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / ("pyr_learn_bench_" + std::to_string(::getpid()))).string() + "/";
        std::filesystem::create_directories(f);
        Json::Value profile;
        for (int e = 0; e < 5; ++e) {
            Json::Value& d = profile["Device"][e];
            d["DPIStages"]["StageActive"] = e % 5;
            for (int k = 0; k < 5; ++k) d["DPIStages"]["StageDPIs"][k]["StageDPIX"] = 400 + 400 * k;
            for (int k = 0; k < kKeys; ++k) d["KeyList"][k]["Assignment"] = 0x200000 + k;
            for (const char* key : {"SelectItem", "Light", "Speed", "Red", "Green", "Blue", "Direction", "MultiColor"})
                d["LightInfo"][key] = e + 1;
        }
        Json::Value bar, special, index;
        for (int g = 0; g < 5; ++g) {
            bar["gamemodeinfo"][g]["game_uuid"] = "bar" + std::to_string(g);
            CJsonFile::Save(f + "bar" + std::to_string(g) + ".json", profile);
        }
        for (int g = 0; g < 4; ++g) {
            special["gamemodeinfo"][g]["game_uuid"] = "sp" + std::to_string(g);
            CJsonFile::Save(f + "sp" + std::to_string(g) + ".json", profile);
        }
        for (int l = 0; l < 20; ++l) {
            const std::string guid = "light" + std::to_string(l);
            Json::Value entry;
            entry["LightName"] = guid;
            entry["Guid"] = guid;
            index["LightInfo"][l % 5].append(entry);
            Json::Value light;
            light["Guid"] = guid;
            for (int m = 0; m < 5; ++m)
                for (const char* key : {"LEDREGMode", "LEDBrightness", "LEDSpeed", "LEDDirection", "LEDMultiColor", "red", "green", "blue"})
                    light["LEDEffectList"][m][key] = (l + m) % 8;
            CJsonFile::Save(f + guid + ".light", light);
        }
        CJsonFile::Save(f + "brenx_gm.config", bar);
        CJsonFile::Save(f + "brenx_special_gm.config", special);
        CJsonFile::Save(f + "brenx_light.config", index);
        return f;
    }();
    return folder;
}

void BM_LearningPassOnTheWindow(benchmark::State& state) {
    const LearnedObservations seen = ReadLearnedObservations(Folder(), 5, true, true, true, Elements());
    for (auto _ : state) {
        CUsageStatistics s;
        FeedLearnedObservations(s, seen);
        benchmark::DoNotOptimize(s.GetActiveStageObservations());
    }
}
BENCHMARK(BM_LearningPassOnTheWindow)->Unit(benchmark::kMillisecond);

void BM_LearningPassRead(benchmark::State& state) {
    for (auto _ : state) {
        LearnedObservations seen = ReadLearnedObservations(Folder(), 5, true, true, true, Elements());
        benchmark::DoNotOptimize(seen.lights.size());
    }
}
BENCHMARK(BM_LearningPassRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
