// The update check of a set of device rows against the cloudhost program over loopback HTTP.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cloud/cloud_server.h"
#include "cloud/rest_client.h"
#include "cloud/tests/cloud_test_support.h"
#include "cloudhost/cloudhost_process.h"

namespace {

DeviceModelInfo Row(int index, int version) {
    DeviceModelInfo row = kDeviceModelTable[static_cast<std::size_t>(index)];
    row.currentVersion = version;
    return row;
}

TEST(UpdateEndToEnd, NewerVersionIsAnUpdateAndTheSameIsNot) {
    TestHome home;
    std::filesystem::create_directories(home / "cloud");
    std::ofstream(home / "cloud/updates.json") << R"({
        "BRENX_2_BX5120_OSK02_1": {"path": "/files/k2.bin", "name": "K2 firmware",
                                   "version_name": "1.03", "version": "0103", "device_id": 2},
        "BRENX_1_BX3210_LRM03_1": {"path": "http://127.0.0.1/files/m3.bin", "name": "M3 firmware",
                                   "version_name": "2.00", "version": "0200", "device_id": 2},
        "BRENX_0_ALL_BXGEAR_1":   {"path": "http://127.0.0.1/files/setup.bin", "name": "Dravik",
                                   "version_name": "1.3.0", "version": "130", "device_id": 1}
    })";
    cloudhost::CloudHostProcess host(PYR_CLOUDHOST, home / "cloud");
    ASSERT_GT(host.Port(), 0);
    ::setenv(kCloudServerEnv, host.Server().c_str(), 1);

    struct Case {
        DeviceModelInfo row;
        bool update;
        const char* name;
    } cases[] = {
        {Row(25, 127), true, "Dravik"},        // the application, decimal versions
        {Row(8, 0x0102), true, "K2 firmware"}, // keyboard K2, hexadecimal
        {Row(7, 0x0200), false, "M3 firmware"},
        {Row(9, 0x0100), false, ""},           // a product the server has no package for
    };
    CRestClient rest;
    for (const Case& c : cases) {
        CUpdateCheckResult r = rest.CheckUpdate(CRestClient::BuildAppKey(c.row), c.row.currentVersion, c.row.deviceClass);
        EXPECT_EQ(r.IsUpdateAvailable(), c.update) << c.row.productCode;
        EXPECT_EQ(r.name, c.name) << c.row.productCode;
        EXPECT_FALSE(r.IsServerUnreachable());
    }

    EXPECT_EQ(rest.CheckUpdate(CRestClient::BuildAppKey(cases[1].row), 0x0102, 2).path, host.Server() + "/files/k2.bin");

    host.Stop();
    CUpdateCheckResult gone = rest.CheckUpdate(CRestClient::BuildAppKey(cases[0].row), 127, 0);
    EXPECT_TRUE(gone.IsServerUnreachable());
    EXPECT_FALSE(gone.IsUpdateAvailable());
}

// The folder shipped for trying Dravik on the device host's default devices (which report version
// 0x0100): the K5 keyboard has newer firmware, the other devices and the application are up to date.
TEST(UpdateEndToEnd, SampleDataOffersTheKeyboardFirmware) {
    TestHome home;
    // A copy: the server makes its database in the data folder.
    std::filesystem::copy(PYR_CLOUDHOST_SAMPLE, home / "cloud", std::filesystem::copy_options::recursive);
    cloudhost::CloudHostProcess host(PYR_CLOUDHOST, home / "cloud");
    ASSERT_GT(host.Port(), 0);
    ::setenv(kCloudServerEnv, host.Server().c_str(), 1);
    CRestClient rest;
    DeviceModelInfo wireless = Row(12, 0x0100);
    wireless.variant = -1;  // listed through its receiver
    struct Case {
        DeviceModelInfo row;
        bool update;
    } cases[] = {{Row(9, 0x0100), true}, {Row(7, 0x0100), false}, {wireless, false}, {Row(25, 100), false}};
    for (const Case& c : cases) {
        CUpdateCheckResult r = rest.CheckUpdate(CRestClient::BuildAppKey(c.row), c.row.currentVersion, c.row.deviceClass);
        EXPECT_EQ(r.IsUpdateAvailable(), c.update) << c.row.productCode;
        EXPECT_TRUE(r.IsUpdateAvailable() || r.IsUpToDate()) << c.row.productCode;
    }
}

// A server started with --parent ends once that process is gone, without being told: a test or benchmark that
// crashes leaves no server behind. Here the parent is a shell that starts it in the background and exits.
TEST(UpdateEndToEnd, AServerWhoseParentEndedEndsToo) {
    TestHome home;
    std::filesystem::create_directories(home / "cloud");
    const std::string portFile = home / "port", pidFile = home / "pid";
    const std::string script = "\"" + std::string(PYR_CLOUDHOST) + "\" --data \"" + std::string(home / "cloud") +
                               "\" --port-file \"" + portFile + "\" --parent $$ >/dev/null & echo $! > \"" + pidFile +
                               "\"; i=0; while [ ! -s \"" + portFile + "\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done";
    ASSERT_EQ(std::system(("sh -c '" + script + "'").c_str()), 0);
    long pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(std::filesystem::exists(portFile)) << "the server never listened";
    // Gone, or a zombie no one reaps here: its state in /proc says which.
    auto running = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        for (int i = 0; i < 3 && stat >> field; ++i) {}
        return stat.good() && field != "Z" && field != "X";
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running());
    if (running()) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
