/*
 * Runs the socket backend against an emulated host that the tests create and steer directly. The
 * fixture plugs in a mouse and notes two of its paths; the tests then transfer reports through the
 * backend while they inject faults, delays or an unplug on the host's side, and compare the
 * results with the host's own log and counters. A small hand-written server stands in where a host
 * has to stay silent. Several tests depend on real time, with lower bounds for delays and short
 * time-outs to show that nothing arrives.
 */
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "emulator/local_host.h"
#include "platform/hid/host/host_backend.h"
#include "wire/wire.h"

namespace {

using emu::Report;
using hid::IoResult;
using Clock = std::chrono::steady_clock;

// Builds a command report whose unset bytes are zero. The offset is split low byte first: 0x0123
// puts 0x23 in r[5] and 0x01 in r[6]. The check value is set last, after the other bytes are in
// place.
Report Command(std::uint8_t command, std::uint8_t length = 0, std::uint16_t offset = 0) {
    Report r{};
    r[0] = 4;
    r[3] = command;
    r[4] = length;
    r[5] = static_cast<std::uint8_t>(offset);
    r[6] = static_cast<std::uint8_t>(offset >> 8);
    emu::VirtualDevice::SetCheckValue(r);
    return r;
}

// Members are destroyed in reverse order, so the backend closes its connections while the host in
// local still exists.
class HostBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ids = local.Host().Plug("mouse-1253");
        backend = hid::MakeHostBackend(local.SocketPath());
        auto d = local.Host().Describe(ids[0]);
        // ids[0] is the device the tests work on. Its paths are indexed by collection: an
        // interface opened from paths[3] is expected to report collection 3.
        commandPath = d->paths[3];
        inputPath = d->paths[2];
    }
    std::unique_ptr<hid::Interface> OpenCommand() { return backend->Open(commandPath, true, true, false); }

    emu::LocalHost local;
    std::vector<int> ids;
    std::unique_ptr<hid::Backend> backend;
    std::string commandPath, inputPath;
};

// The list is fetched once, then must be right on the very next call after the unplug, so a cached
// copy may not survive it. Of the eight paths, the four of ids[0] go.
TEST_F(HostBackendTest, EnumeratesPlugAndUnplug) {
    std::vector<std::string> paths;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 8u) << "a wireless mouse is its cable and its receiver, four collections each";
    EXPECT_NE(std::find(paths.begin(), paths.end(), commandPath), paths.end());
    local.Host().Unplug(ids[0]);
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(std::find(paths.begin(), paths.end(), commandPath), paths.end());
    EXPECT_EQ(backend->Open(commandPath, true, true, false), nullptr) << "an unplugged path does not open";

    // Nothing listens at this path, so connecting fails and the enumeration reports it instead of
    // giving an empty list.
    auto unreachable = hid::MakeHostBackend(local.SocketPath() + ".none");
    EXPECT_FALSE(unreachable->EnumeratePaths(paths));
}

TEST_F(HostBackendTest, EnumeratesMoreInterfacesThanOneDatagramHolds) {
    // 400 plugs of two devices with four collections each make 400 * 2 * 4 = 3200 paths. The
    // comparison with the host's own list covers their order too.
    for (int i = 0; i < 399; ++i) local.Host().Plug("mouse-1253");  // with SetUp's: 800 devices
    std::vector<std::string> paths;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths, local.Host().EnumeratePaths());
    EXPECT_EQ(paths.size(), 3200u);
}

// A host that never answers its first connection and answers every later one at once.
class StallingHost {
public:
    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns. The fresh folder keeps parallel runs from sharing a socket path.
    StallingHost() {
        char tmpl[] = "/tmp/hidstall.XXXXXX";
        folder_ = ::mkdtemp(tmpl);
        path_ = folder_ + "/s.sock";
        // SOCK_SEQPACKET keeps message boundaries, so one receive takes one message.
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed and the copy stops one byte short, which keeps the path terminated.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listen_, 8), 0);
        thread_ = std::thread([this] { Run(); });
    }
    // Shutting the listening socket down makes the blocked accept4 fail, which ends Run. Closing
    // it alone would not reliably wake the thread, and the join would hang.
    ~StallingHost() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        // accepted_ has no lock; it may be read here only because the thread has been joined.
        for (int fd : accepted_) ::close(fd);
        ::close(listen_);
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string& Path() const { return path_; }
    std::size_t Accepted() const { return acceptedCount_.load(); }

private:
    void Run() {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            accepted_.push_back(fd);
            ++acceptedCount_;
            // The first connection stays open but unanswered, so its client sees neither data nor
            // a hang-up and has to wait for its time-out.
            if (accepted_.size() == 1) continue;
            std::vector<std::uint8_t> request;
            // Every later connection gets one reply to its first message, whatever that message
            // asks, and is then left open.
            if (!wire::ReceiveMessage(fd, request)) continue;
            wire::Writer w(wire::kServiceHid, wire::kHidEnumerateReply);
            w.U16(1).Str("only");
            wire::SendMessage(fd, w.Finish());
        }
    }
    std::string folder_, path_;
    int listen_ = -1;
    std::vector<int> accepted_;
    // Kept apart from accepted_ so that the test thread can poll the count while Run appends to
    // the vector.
    std::atomic<std::size_t> acceptedCount_{0};
    std::thread thread_;
};

TEST(HostBackendWait, ACallerWaitingOnTheHostHoldsUpNoOther) {
    StallingHost host;
    auto backend = hid::MakeHostBackend(host.Path());
    std::atomic<bool> firstDone{false};
    std::thread first([&] {
        std::vector<std::string> paths;
        backend->EnumeratePaths(paths);  // stalls on the first connection until its time-out
        firstDone = true;
    });
    // The first caller's connection is in: it waits on the host now.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded to ten seconds, so a client that never connects fails the assertion below instead of
    // hanging the test.
    while (host.Accepted() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(host.Accepted(), 1u);
    std::vector<std::string> paths;
    // The first caller is still waiting for its watch to be acknowledged, so this one skips the
    // watch set-up and fetches the list over a connection of its own, the second the server
    // accepts.
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths, std::vector<std::string>{"only"});
    // Must be checked before the join, while the first caller is still within its time-out.
    EXPECT_FALSE(firstDone) << "the second caller waited for the first";
    first.join();
}

TEST_F(HostBackendTest, OpenGivesAttributesAndDescriptor) {
    auto dev = OpenCommand();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->GetAttributes().vendorId, 0x3938);
    EXPECT_EQ(dev->GetAttributes().productId, 0x1253);
    EXPECT_EQ(dev->CollectionIndex(), 3);
    EXPECT_FALSE(dev->ReportDescriptor().empty());
    // dev is still open at this point, which is what makes the host refuse the exclusive open.
    auto exclusive = backend->Open(commandPath, true, true, true);
    EXPECT_EQ(exclusive, nullptr) << "an exclusive open fails while others have the interface open";
}

TEST_F(HostBackendTest, WriteIsAnsweredOnTheCommandCollection) {
    auto dev = OpenCommand();
    Report req = Command(0x03, 45, 0);
    std::size_t n = 0;
    ASSERT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Ok);
    EXPECT_EQ(n, 64u);
    Report reply{};
    // The answer comes on the other connection, where it waits until it is read, so it does not
    // matter whether it arrived before or after the write's acknowledgement.
    ASSERT_EQ(dev->Read(reply.data(), reply.size(), &n, 1000, -1), IoResult::Ok);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[3], 0x03);
    EXPECT_EQ(local.Host().OutputLog(ids[0]).back(), req) << "the device received the report byte for byte";
}

// Reports handed over together reach the device in order and come back each with its own answer; the
// single transfers after them find nothing left over.
TEST_F(HostBackendTest, AnExchangeWritesItsReportsInOrderAndTakesAnAnswerForEach) {
    auto dev = OpenCommand();
    // The first and third share a command byte but differ in length and offset, so the log
    // comparison would notice if they were swapped.
    std::vector<Report> writes = {Command(0x03, 45, 0), Command(0x1A, 8, 0), Command(0x03, 10, 3)};
    std::vector<Report> replies(writes.size());
    std::size_t exchanged = 0;
    // Starts as true to show that Exchange clears it.
    bool writeFailed = true;
    ASSERT_EQ(dev->Exchange(writes[0].data(), writes[0].size(), writes.size(), replies[0].data(), replies[0].size(),
                            1000, -1, &exchanged, &writeFailed),
              IoResult::Ok);
    EXPECT_EQ(exchanged, writes.size());
    EXPECT_FALSE(writeFailed);
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(replies[i][3], writes[i][3]) << i;
    const auto log = local.Host().OutputLog(ids[0]);
    ASSERT_GE(log.size(), writes.size());
    // Only the last three entries are compared, so anything logged earlier does not matter.
    EXPECT_EQ(std::vector<Report>(log.end() - 3, log.end()), writes) << "the device received them in order";
    Report req = Command(0x1A, 4, 0), reply{};
    std::size_t n = 0;
    ASSERT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Ok);
    ASSERT_EQ(dev->Read(reply.data(), reply.size(), &n, 1000, -1), IoResult::Ok);
    EXPECT_EQ(reply[3], 0x1A);
    // Waits 300 ms for a fourth answer that must not come; one left over would be taken for the
    // reply to a later command.
    EXPECT_EQ(dev->Read(reply.data(), reply.size(), &n, 300, -1), IoResult::TimedOut) << "no answer left over";
}

TEST_F(HostBackendTest, InputReportsReachTheInputCollectionOnly) {
    auto input = backend->Open(inputPath, true, true, false);
    auto command = OpenCommand();
    // 0x0401 arrives low byte first behind the leading 3: the bytes are 3, 0x01, 0x04, and 0x01 |
    // (0x04 << 8) gives 0x401 again.
    local.Host().SendInput(ids[0], 0x0401);
    std::uint8_t buf[64] = {};
    std::size_t n = 0;
    ASSERT_EQ(input->Read(buf, sizeof buf, &n, 1000, -1), IoResult::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1] | (buf[2] << 8), 0x401);
    // Both interfaces belong to the same device, so the time-out shows that the report went to one
    // collection and not to every open one.
    EXPECT_EQ(command->Read(buf, sizeof buf, &n, 20, -1), IoResult::TimedOut);
    EXPECT_EQ(n, 0u);
}

TEST_F(HostBackendTest, TimeOutsOfReadAndWrite) {
    auto dev = OpenCommand();
    local.Host().AddFault(ids[0], {emu::FaultKind::WriteTimeout, -1, 1});
    Report req = Command(0x01);
    // A value other than zero, so that the check for 0 below proves Write reset it.
    std::size_t n = 7;
    auto t0 = Clock::now();
    EXPECT_EQ(dev->Write(req.data(), req.size(), &n, 50, -1), IoResult::TimedOut);
    // Holds because the backend rounds its poll time up and compares the clock before it reports a
    // time-out.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_EQ(n, 0u);
    // This write has a new sequence number, so a late acknowledgement of the one given up cannot
    // pass for its own.
    ASSERT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Ok) << "the next write goes through";
    Report reply{};
    ASSERT_EQ(dev->Read(reply.data(), reply.size(), &n, 1000, -1), IoResult::Ok);

    // Here the write is acknowledged and only the answer stays away, so the time-out has to show
    // up in Read and not in Write.
    local.Host().AddFault(ids[0], {emu::FaultKind::NoAnswer, -1, 1});
    ASSERT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Ok);
    EXPECT_EQ(dev->Read(reply.data(), reply.size(), &n, 30, -1), IoResult::TimedOut);
}

TEST_F(HostBackendTest, AbortEndsAWaitAndIsNotConsumed) {
    auto dev = OpenCommand();
    // An eventfd stays readable until someone reads it. The backend only polls it, so one signal
    // ends every wait that follows.
    int abortFd = ::eventfd(0, EFD_CLOEXEC);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::uint64_t one = 1;
        (void)::write(abortFd, &one, sizeof one);
    });
    Report reply{};
    std::size_t n = 0;
    // Without a time-out, only the abort can end this read successfully for the test.
    EXPECT_EQ(dev->Read(reply.data(), reply.size(), &n, hid::kNoTimeout, abortFd), IoResult::Aborted);
    setter.join();
    Report req = Command(0x01);
    // Abort is checked ahead of incoming messages, so the result is the same even if the
    // acknowledgement is already there.
    EXPECT_EQ(dev->Write(req.data(), req.size(), &n, 1000, abortFd), IoResult::Aborted) << "still signalled";
    ::close(abortFd);
}

TEST_F(HostBackendTest, UnplugEndsAWaitingReadAndFailsLaterTransfers) {
    auto dev = OpenCommand();
    std::thread unplugger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        local.Host().Unplug(ids[0]);
    });
    Report reply{};
    std::size_t n = 0;
    // The unplug comes while the read waits without a time-out, so the host has to end the wait by
    // itself.
    EXPECT_EQ(dev->Read(reply.data(), reply.size(), &n, hid::kNoTimeout, -1), IoResult::Failed);
    unplugger.join();
    Report req = Command(0x01);
    // The read has marked the interface as gone, so this write fails without sending anything.
    EXPECT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Failed);
}

TEST_F(HostBackendTest, UnplugDuringWriteFailsTheWrite) {
    auto dev = OpenCommand();
    local.Host().AddFault(ids[0], {emu::FaultKind::UnplugDuringWrite, -1, 1});
    Report req = Command(0x06, 1, 0);
    std::size_t n = 0;
    // The unplug must surface as a failure within the second allowed, not as a time-out.
    EXPECT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Failed);
    EXPECT_FALSE(local.Host().Describe(ids[0])->present);
}

TEST_F(HostBackendTest, PerReportDelayHoldsBothDirections) {
    auto dev = OpenCommand();
    local.Host().SetDelay(ids[0], 15);
    Report req = Command(0x01);
    Report reply{};
    std::size_t n = 0;
    auto t0 = Clock::now();
    ASSERT_EQ(dev->Write(req.data(), req.size(), &n, 1000, -1), IoResult::Ok);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(15));
    ASSERT_EQ(dev->Read(reply.data(), reply.size(), &n, 1000, -1), IoResult::Ok);
    // The delay applies once to the write and once to the answer, so both together take at least
    // 15 + 15 = 30 ms from t0.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(30));
}

}  // namespace

namespace {

// Polls a condition every 2 ms and gives up after about three seconds, for state that the host
// updates on its own time.
bool devtestWait(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(HostBackendWatch, AnIdleEnumerationCostsTheHostNothingAndAPlugIsSeenAtOnce) {
    emu::LocalHost local;
    auto backend = hid::MakeHostBackend(local.SocketPath());
    std::vector<std::string> paths;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_TRUE(paths.empty());
    // Counted after the first call, which sets up the watch and fetches the list; the fifty calls
    // that follow must come from the cache.
    const auto asked = local.Host().EnumerationCount();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(local.Host().EnumerationCount(), asked) << "nothing changed, so the host was not asked";

    auto ids = local.Host().Plug("keyboard-1205");
    ASSERT_FALSE(ids.empty());
    // The backend looks for notices without waiting, so this passes only if the notice is on the
    // watch connection by the time Plug returns.
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 4u);
    local.Host().Unplug(ids[0]);
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_TRUE(paths.empty());
    local.Host().Replug(ids[0]);
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 4u);
}

TEST(HostStats, StatsCountWhatTheDeviceReceived) {
    emu::LocalHost local;
    auto ids = local.Host().Plug("keyboard-1205");
    ASSERT_FALSE(ids.empty());
    auto mem = local.Host().Snapshot(ids[0]);
    ASSERT_TRUE(mem);
    bool ok = false;
    std::string out = emu::ExecuteCommand(local.Host(), {"stats", std::to_string(ids[0])}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("sessions begun 0"), std::string::npos) << out;
    EXPECT_NE(out.find("commands: none"), std::string::npos) << out;

    auto backend = hid::MakeHostBackend(local.SocketPath());
    auto dev = backend->Open(local.Host().Describe(ids[0])->paths[3], true, true, false);
    ASSERT_NE(dev, nullptr);
    // 0x06 is sent twice, which the statistics must show as "0x06 2", and the four commands
    // together must count as one session begun and ended. The answers are left unread, since only
    // the acknowledgements matter here.
    for (std::uint8_t c : {0x01, 0x06, 0x06, 0x02}) {
        Report r = Command(c);
        std::size_t n = 0;
        ASSERT_EQ(dev->Write(r.data(), r.size(), &n, 1000, -1), IoResult::Ok);
    }
    // An acknowledged write need not be counted yet, so the test waits for the session to end
    // before it reads the statistics.
    ASSERT_TRUE(devtestWait([&] { return local.Host().Snapshot(ids[0])->sessionsEnded == 1; }));
    out = emu::ExecuteCommand(local.Host(), {"stats", std::to_string(ids[0])}, &ok);
    EXPECT_NE(out.find("sessions begun 1\nsessions ended 1"), std::string::npos) << out;
    EXPECT_NE(out.find("0x06 2"), std::string::npos) << out;
    // No device has this id, so the command must report failure through ok, which was true until
    // now.
    emu::ExecuteCommand(local.Host(), {"stats", "999"}, &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
