#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "emulator/local_host.h"
#include "wire/wire.h"

namespace emu {
namespace {

// Runs the devhost program against a host and returns its exit code and output.
int RunDevhost(const std::string& args, std::string* output) {
    std::string cmd = std::string(DEVHOST_PROGRAM) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    output->clear();
    while (std::fgets(buf.data(), buf.size(), p)) *output += buf.data();
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostServer, CommandLineDrivesARunningHost) {
    LocalHost local;
    const std::string s = "--socket " + local.SocketPath() + " ";
    std::string out;
    ASSERT_EQ(RunDevhost("plug " + s + "mouse-1288", &out), 0) << out;
    EXPECT_NE(out.find("1 mouse-1288 plugged partner 2"), std::string::npos) << out;
    EXPECT_NE(out.find("vid_3938&pid_1289&mi_01&col04"), std::string::npos) << out;
    EXPECT_EQ(RunDevhost("poke " + s + "1 settings 16 a1b2", &out), 0) << out;
    EXPECT_EQ(RunDevhost("dump " + s + "2 settings 16 2", &out), 0) << out;
    EXPECT_NE(out.find("000010: a1 b2"), std::string::npos) << "the receiver shows the mouse's memory: " << out;
    EXPECT_EQ(RunDevhost("unplug " + s + "1", &out), 0) << out;
    EXPECT_FALSE(local.Host().Describe(1)->present);

    struct Bad { const char* args; const char* says; };
    const Bad bad[] = {
        {"plug nothing-such", "unknown product"},
        {"unplug 1", "not plugged"},
        {"input 9 0x401", "not plugged"},
        {"fault 2 melt", "unknown fault"},
        {"dump 2 nowhere", "no memory"},
        {"poke 2 settings 4095 a1b2", "out of range"},
        {"frobnicate", "unknown request"},
    };
    for (const auto& b : bad) {
        std::string a = b.args;
        auto space = a.find(' ');
        std::string line = space == std::string::npos ? a + " " + s : a.substr(0, space) + " " + s + a.substr(space + 1);
        EXPECT_EQ(RunDevhost(line, &out), 1) << b.args;
        EXPECT_NE(out.find(b.says), std::string::npos) << b.args << ": " << out;
    }
    EXPECT_EQ(RunDevhost("list --socket " + local.SocketPath() + ".none", &out), 1);
    EXPECT_NE(out.find("no host serves"), std::string::npos) << out;
}

// Replies far above one datagram's limit (about 212 KB) reach the client whole.
TEST(HostServer, RepliesOfAnySizeReachTheClient) {
    LocalHost local;
    for (int i = 0; i < 400; ++i) local.Host().Plug("mouse-1288");  // 800 devices, 3200 paths
    const auto expected = local.Host().EnumeratePaths();
    ASSERT_EQ(expected.size(), 3200u);

    const int fd = wire::ConnectToHost(local.SocketPath());
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> reply;
    wire::Writer enumerate(wire::kServiceHid, wire::kHidEnumerate);
    ASSERT_TRUE(wire::Exchange(fd, enumerate.Finish(), reply, 10000));
    EXPECT_GT(reply.size(), 300000u);
    wire::Reader r(reply);
    ASSERT_EQ(r.U16(), expected.size());
    for (const auto& path : expected) ASSERT_EQ(r.Str(), path);
    EXPECT_TRUE(r.Ok() && r.AtEnd());

    wire::Writer list(wire::kServiceControl, wire::kControlRequest);
    list.U16(1).Str("list");
    ASSERT_TRUE(wire::Exchange(fd, list.Finish(), reply, 10000)) << "the same connection serves on";
    wire::Reader l(reply);
    EXPECT_EQ(l.U8(), 1);
    const std::string text = l.Str();
    EXPECT_NE(text.find("800 receiver-1289 plugged partner 799"), std::string::npos);
    ::close(fd);

    std::string out;
    ASSERT_EQ(RunDevhost("list --socket " + local.SocketPath(), &out), 0);
    EXPECT_EQ(out, text + "\n");
}

TEST(HostServer, RefusesAnOpenFolderAndASecondHost) {
    LocalHost local;
    DeviceHost other;
    HostServer second(other, local.SocketPath());
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;

    char tmpl[] = "/tmp/devhost-open.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    ::chmod(tmpl, 0755);
    HostServer open(other, std::string(tmpl) + "/s.sock");
    EXPECT_FALSE(open.Start(&error));
    EXPECT_NE(error.find("0700"), std::string::npos) << error;
    ::rmdir(tmpl);

    std::string fresh = std::string(tmpl) + "-new";  // a missing folder is created private
    HostServer created(other, fresh + "/s.sock");
    ASSERT_TRUE(created.Start(&error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    created.Stop();
    ::rmdir(fresh.c_str());
}

}  // namespace
}  // namespace emu
