// An update check (form request, answer parsed into the result) to cloudhost on loopback, and a bare
// libcurl easy-handle POST of the same body to the same URL, measured in turn in the same loop so both
// meet the same server state. The counter "ratio" is check time over bare time; goal at most 1.5.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "cloud/rest_client.h"
#include "cloudhost/cloudhost_process.h"

namespace {

constexpr const char* kAppKey = "BRENX_2_BX5120_OSK02_1";

std::string MakeData() {
    char tmpl[] = "/tmp/pyr-cloud-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::filesystem::create_directories(dir + "/config");
    std::filesystem::create_directories(dir + "/cloud");
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::ofstream(dir + "/cloud/updates.json") << R"({"BRENX_2_BX5120_OSK02_1": {"path": "http://127.0.0.1/files/k2.bin",
        "name": "K2 firmware", "version_name": "1.03", "version": "0103", "device_id": 2}})";
    return dir;
}

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// What the one-shot request does at the least: a fresh handle, the same body with its zero byte.
bool BareCurl(const std::string& url, const std::string& body) {
    CURL* e = curl_easy_init();
    std::string answer;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    bool ok = curl_easy_perform(e) == CURLE_OK && !answer.empty();
    curl_easy_cleanup(e);
    return ok;
}

void BM_UpdateCheckVsBareCurl(benchmark::State& state) {
    std::string dir = MakeData();
    cloudhost::CloudHostProcess host(PYR_CLOUDHOST, dir + "/cloud");
    if (host.Port() == 0) {
        state.SkipWithError("cloudhost did not start");
        return;
    }
    const std::string url = host.Server() + kUpdateApiPath;
    const std::string body = std::string("app_key=") + kAppKey + "&version=102" + std::string(1, '\0');
    CRestClient rest;
    using Clock = std::chrono::steady_clock;
    Clock::duration checkTime{}, bareTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        CUpdateCheckResult r = rest.CheckUpdateAt(host.Server(), kAppKey, 0x0102, 2);
        auto t1 = Clock::now();
        bool bare = BareCurl(url, body);
        auto t2 = Clock::now();
        if (!r.IsUpdateAvailable() || !bare) {
            state.SkipWithError("a request failed");
            break;
        }
        checkTime += t1 - t0;
        bareTime += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && bareTime.count() > 0) {
        state.counters["check_us"] = std::chrono::duration<double, std::micro>(checkTime).count() / n;
        state.counters["bare_curl_us"] = std::chrono::duration<double, std::micro>(bareTime).count() / n;
        state.counters["ratio"] = static_cast<double>(checkTime.count()) / static_cast<double>(bareTime.count());
        state.counters["goal_ratio"] = 1.5;
    }
    host.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_UpdateCheckVsBareCurl)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_MAIN();
