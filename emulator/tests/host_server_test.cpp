/*
 * Tests the device host's server from the client side, over real Unix sockets. Some tests start
 * the devhost program as a child process against a LocalHost; others build requests with a Writer,
 * send them with Exchange and take the reply apart with a Reader, then compare it with what the
 * DeviceHost in this process reports. Served is for the test that has to configure a server before
 * Start, and Products() is the probe for whether a connection is served. The descriptor test
 * lowers a limit of the whole process, so the limit has to be restored before later code opens
 * files.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "emulator/host_server.h"
#include "emulator/local_host.h"
#include "wire/wire.h"

namespace emu {
namespace {

// Runs the devhost program against a host and returns its exit code and output.
int RunDevhost(const std::string& args, std::string* output) {
    // Standard error is joined to standard output, so error texts and normal output are searched
    // in the same string.
    std::string cmd = std::string(DEVHOST_PROGRAM) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    output->clear();
    while (std::fgets(buf.data(), buf.size(), p)) *output += buf.data();
    int status = ::pclose(p);
    // A child ended by a signal has no exit code and gives -1, which matches neither the 0 nor the
    // 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostServer, CommandLineDrivesARunningHost) {
    LocalHost local;
    const std::string s = "--socket " + local.SocketPath() + " ";
    std::string out;
    ASSERT_EQ(RunDevhost("plug " + s + "mouse-1288", &out), 0) << out;
    // Plugging a wireless mouse makes two devices, the mouse with id 1 and its receiver with id 2;
    // the requests below count on these ids.
    EXPECT_NE(out.find("1 mouse-1288 plugged partner 2"), std::string::npos) << out;
    EXPECT_NE(out.find("vid_3938&pid_1289&mi_01&col04"), std::string::npos) << out;
    EXPECT_EQ(RunDevhost("poke " + s + "1 settings 16 a1b2", &out), 0) << out;
    // Written through device 1 and read through device 2, because the pair shares one memory.
    // Offset 16 is printed in hex as 000010.
    EXPECT_EQ(RunDevhost("dump " + s + "2 settings 16 2", &out), 0) << out;
    EXPECT_NE(out.find("000010: a1 b2"), std::string::npos) << "the receiver shows the mouse's memory: " << out;
    EXPECT_EQ(RunDevhost("profile " + s + "1 3", &out), 0) << out;
    // The profile request shows up as byte 0 of the settings memory.
    EXPECT_EQ(local.Host().Dump(1, "settings")->at(0), 3);
    EXPECT_EQ(RunDevhost("unplug " + s + "1", &out), 0) << out;
    // Describe still has an entry for an unplugged id, only no longer present. The "unplug 1" case
    // below depends on this unplug having happened, while device 2 stays usable for the other
    // cases.
    EXPECT_FALSE(local.Host().Describe(1)->present);

    struct Bad { const char* args; const char* says; };
    // Each request fails for a different reason. The poke, for instance, has two bytes for offset
    // 4095, so the second would land at 4096.
    const Bad bad[] = {
        {"plug nothing-such", "unknown product"},
        {"unplug 1", "not plugged"},
        {"input 9 0x401", "not plugged"},
        {"profile 9 2", "not plugged"},
        {"profile 2 256", "game-mode number"},
        {"fault 2 melt", "unknown fault"},
        {"dump 2 nowhere", "no memory"},
        {"poke 2 settings 4095 a1b2", "out of range"},
        {"frobnicate", "unknown request"},
    };
    for (const auto& b : bad) {
        std::string a = b.args;
        auto space = a.find(' ');
        // The socket option goes right behind the request word: "dump 2 nowhere" becomes "dump
        // --socket PATH 2 nowhere", and a lone "frobnicate" just gets it appended.
        std::string line = space == std::string::npos ? a + " " + s : a.substr(0, space) + " " + s + a.substr(space + 1);
        EXPECT_EQ(RunDevhost(line, &out), 1) << b.args;
        EXPECT_NE(out.find(b.says), std::string::npos) << b.args << ": " << out;
    }
    EXPECT_EQ(RunDevhost("list --socket " + local.SocketPath() + ".none", &out), 1);
    EXPECT_NE(out.find("no host serves"), std::string::npos) << out;
}

// Replies far above one datagram's limit (about 212 KB) reach the client whole.
// Dravik gives the host rows, which share their numbers, in the order it finds them: the host products are
// listed after the others and in the order of their own rows, whatever order they were plugged in.
TEST(HostServer, ListsTheHostProductsInTheOrderOfTheirRows) {
    LocalHost local;
    for (const char* p : {"host-hub", "host-pad", "host-mouse", "keyboard-1205", "host-headset", "host-keyboard"})
        ASSERT_FALSE(local.Host().Plug(p).empty()) << p;
    std::vector<std::string> order;
    for (const auto& path : local.Host().EnumeratePaths()) {
        for (const auto& d : local.Host().List()) {
            // A device has several paths; counting it only at its first one puts each device into
            // the order once.
            if (d.paths.empty() || d.paths.front() != path) continue;
            order.push_back(d.product);
        }
    }
    // host-receiver was not plugged by name: host-mouse brings it along, as each wireless mouse
    // brings its receiver.
    const std::vector<std::string> expected = {"keyboard-1205", "host-keyboard", "host-mouse", "host-receiver",
                                               "host-pad",      "host-headset",  "host-hub"};
    EXPECT_EQ(order, expected);
}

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
    // Well above the limit of one datagram, so the reply must have travelled in several parts and
    // been joined again.
    EXPECT_GT(reply.size(), 300000u);
    wire::Reader r(reply);
    ASSERT_EQ(r.U16(), expected.size());
    for (const auto& path : expected) ASSERT_EQ(r.Str(), path);
    // Nothing may be left behind the last path, and no read may have run past the end.
    EXPECT_TRUE(r.Ok() && r.AtEnd());

    wire::Writer list(wire::kServiceControl, wire::kControlRequest);
    // A control request is a count of strings followed by the strings, here the single word
    // "list".
    list.U16(1).Str("list");
    ASSERT_TRUE(wire::Exchange(fd, list.Finish(), reply, 10000)) << "the same connection serves on";
    wire::Reader l(reply);
    EXPECT_EQ(l.U8(), 1);
    const std::string text = l.Str();
    // Each plug takes two ids, so the 400th pair is mouse 799 and receiver 800.
    EXPECT_NE(text.find("800 receiver-1289 plugged partner 799"), std::string::npos);
    ::close(fd);

    std::string out;
    ASSERT_EQ(RunDevhost("list --socket " + local.SocketPath(), &out), 0);
    EXPECT_EQ(out, text + "\n");
}

// A device's answer that is delivered while the connection is still finishing another message (the
// open's own reply, say) reaches the client; only a client that stops reading loses reports.
TEST(HostServer, AReportSentDuringAnotherSendIsNotDropped) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    auto conn = std::make_shared<Connection>(fds[0]);
    wire::Writer big(wire::kServiceHid, wire::kHidEnumerateReply);
    big.Blob(std::vector<std::uint8_t>(4u << 20, 0x5A));  // more than the socket holds: the send waits for the reader
    std::thread first([&] { EXPECT_TRUE(conn->Send(big.Finish())); });
    pollfd begun{fds[1], POLLIN, 0};  // the big send has begun once its first part is there to read
    ASSERT_EQ(::poll(&begun, 1, 10000), 1);
    // Written by the second thread and read only after its join, so it needs no lock.
    bool reportSent = false;
    std::thread second([&] {
        wire::Writer report(wire::kServiceHid, wire::kHidInput);
        report.Blob(std::vector<std::uint8_t>(64, 7));
        reportSent = conn->Send(report.Finish(), true);
    });
    // Gives the second thread time to enter Send while the first is still blocked. Nothing may be
    // read before this, or the big send could finish early and the two would not overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::uint8_t> msg;
    ASSERT_TRUE(wire::ReceiveMessage(fds[1], msg, wire::kMaxReply, 5000));
    // The big message must arrive whole and first, with no part of the report mixed into it.
    EXPECT_EQ(wire::Reader(msg).Type(), wire::kHidEnumerateReply);
    first.join();
    second.join();
    EXPECT_TRUE(reportSent);
    ASSERT_TRUE(wire::ReceiveMessage(fds[1], msg, wire::kMaxReply, 1000));
    EXPECT_EQ(wire::Reader(msg).Type(), wire::kHidInput);
    ::close(fds[1]);
}

// A server on a socket in a fresh private folder, configured before it starts.
struct Served {
    Served() {
        // mkdtemp replaces the X characters in place, so this must be a writable array. It creates
        // the folder with mode 0700, which the server insists on.
        char tmpl[] = "/tmp/devhost-test.XXXXXX";
        folder = ::mkdtemp(tmpl);
        server = std::make_unique<HostServer>(host, folder + "/s.sock");
    }
    ~Served() {
        // rmdir removes only an empty folder, so the server has to be stopped first.
        server->Stop();
        ::rmdir(folder.c_str());
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }
    // Declared before the server, so it is built earlier and destroyed later than the server that
    // is given it.
    DeviceHost host;
    std::string folder;
    std::unique_ptr<HostServer> server;
};

// The answer to "products" on a connection: whether it was served, and the text.
std::pair<bool, std::string> Products(int fd) {
    wire::Writer w(wire::kServiceControl, wire::kControlRequest);
    w.U16(1).Str("products");
    std::vector<std::uint8_t> reply;
    // Silence for 5 seconds also counts as not served; only the text tells it from a refusal.
    if (!wire::Exchange(fd, w.Finish(), reply, 5000)) return {false, "no answer"};
    wire::Reader r(reply);
    const bool ok = r.U8() == 1;
    return {ok, r.Str()};
}

// Calls f every 5 ms until it returns true, for about 10 seconds at most. f is called before the
// clock is looked at, so it runs at least once.
template <class F>
bool Eventually(F f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(HostServer, BoundsItsConnectionsAndOutlivesAThreadThatCannotStart) {
    Served s;
    s.server->SetMaxConnections(3);
    // Only the first start fails: the counter is 1 at the first call and 0 or less at every later
    // one.
    int failing = 1;
    s.server->SetThreadStarter([&failing](std::function<void()> f) {
        if (failing-- > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(f));
    });
    s.Start();
    const std::string path = s.folder + "/s.sock";

    int fd = wire::ConnectToHost(path);
    auto [ok, text] = Products(fd);
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("cannot serve another connection"), std::string::npos) << text;
    ::close(fd);

    std::vector<int> open;
    // All three places must be free here. Had the connection whose thread failed kept its place,
    // the third client would be refused.
    for (int i = 0; i < 3; ++i) {
        open.push_back(wire::ConnectToHost(path));
        EXPECT_TRUE(Products(open.back()).first) << i;
    }
    fd = wire::ConnectToHost(path);
    std::tie(ok, text) = Products(fd);
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("at most 3 connections"), std::string::npos) << text;
    ::close(fd);

    ::close(open.back());  // a place frees once that client has gone
    open.pop_back();
    EXPECT_TRUE(Eventually([&] {
        // Each try needs a new connection, since a refused one is not served later, and it is
        // closed again so that the tries do not use up the places themselves.
        const int again = wire::ConnectToHost(path);
        const bool served = Products(again).first;
        ::close(again);
        return served;
    }));
    for (int o : open) EXPECT_TRUE(Products(o).first) << "the served ones serve on";
    for (int o : open) ::close(o);
}

TEST(HostServer, PausesWhileOutOfDescriptorsAndRecovers) {
    LocalHost local;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, local.SocketPath().c_str(), sizeof addr.sun_path - 1);
    // Created before the limit is lowered, because connect() later needs no new descriptor, while
    // accepting the connection does.
    const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Keeps the number of fillers small: with client at 10 the limit is 26, so the highest usable
    // descriptor is 25.
    low.rlim_cur = static_cast<rlim_t>(client) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int f; (f = ::dup(client)) >= 0;) fillers.push_back(f);
    // Shows that dup stopped at the descriptor limit and not for another reason.
    ASSERT_EQ(errno, EMFILE);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);  // the host cannot accept it

    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    // The CPU clock covers all threads of the process. This thread sleeps and uses next to
    // nothing, so time spent here belongs to the server's loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    for (int f : fillers) ::close(f);
    ::setrlimit(RLIMIT_NOFILE, &old);
    const double busy = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(busy, 0.1) << "the accept loop spun for " << busy << " s of 0.5 s";

    EXPECT_TRUE(Products(client).first) << "once descriptors are free the waiting client is served";
    ::close(client);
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
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    created.Stop();
    ::rmdir(fresh.c_str());
}

}  // namespace
}  // namespace emu
