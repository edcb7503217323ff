// The hidraw Interface over a socket pair: one end stands in for the node, the test plays the device.
#include "platform/hid/hidraw_backend.h"

#include "descriptors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>

namespace hid {
namespace {

using fixtures::Bytes;
using ::testing::ElementsAreArray;

constexpr std::uint32_t kLong = 60000;  // long enough never to expire in a passing test

// Holds both ends of the pair: iface_ wraps the node's end, device_ is the end the test sends and
// receives on. Tests call Open first, then exchange reports through Send, Receive and Read. Both
// descriptors use -1 for "not open".
class FdInterfaceTest : public ::testing::Test {
protected:
    // A failing ASSERT in a helper leaves just the helper, not the test that called it.
    void Open(const Bytes& descriptor, int collection, bool canRead = true, bool canWrite = true) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        device_ = fds[1];
        Attributes a;
        a.vendorId = 0x3938;
        a.productId = 0x1253;
        iface_ = MakeFdInterface(fds[0], a, descriptor, collection, canRead, canWrite);
        ASSERT_NE(iface_, nullptr);
    }
    // Runs after every test, also one that has already closed the device; CloseDevice sets device_
    // to -1, so the second call does nothing.
    void TearDown() override {
        iface_.reset();
        CloseDevice();
        if (abort_ >= 0) ::close(abort_);
    }
    void Send(const Bytes& report) { ASSERT_EQ(::send(device_, report.data(), report.size(), 0), ssize_t(report.size())); }
    // Does not wait: with nothing queued recv fails and the result is empty, which is how a test
    // shows that no write reached the device. The buffer is larger than the reports used here.
    Bytes Receive() {
        Bytes b(256);
        const ssize_t n = ::recv(device_, b.data(), b.size(), MSG_DONTWAIT);
        b.resize(n < 0 ? 0 : n);
        return b;
    }
    void CloseDevice() {
        if (device_ >= 0) ::close(device_);
        device_ = -1;
    }
    // Created on first use, so a test with a reader thread calls it beforehand and passes the
    // number in; otherwise both threads could create it.
    int AbortFd() {
        if (abort_ < 0) abort_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return abort_;
    }
    // Adds one to the eventfd's counter. It stays readable until someone reads it, so the abort is
    // a lasting state and not a single wake-up.
    void SignalAbort() {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(AbortFd(), &one, sizeof one), ssize_t(sizeof one));
    }
    // The 0xEE filling and the count of 99 are markers. Padding bytes that Read did not write
    // would show up as 0xEE, and a count left untouched would give 99 bytes where a test expects
    // none.
    IoResult Read(Bytes& out, std::size_t length, std::uint32_t timeout, int abortFd = -1) {
        out.assign(length, 0xEE);
        std::size_t n = 99;
        const IoResult r = iface_->Read(out.data(), out.size(), &n, timeout, abortFd);
        out.resize(n);
        return r;
    }

    std::unique_ptr<Interface> iface_;
    int device_ = -1;
    int abort_ = -1;
};

TEST_F(FdInterfaceTest, DeliversOnlyTheCollectionsReportsAndKeepsTheDescriptor) {
    // Collection 3 is the one whose reports carry id 4; ids 1 to 3 belong to its siblings on the
    // same node.
    Open(fixtures::kKeyboard, 3);
    EXPECT_EQ(iface_->CollectionIndex(), 3);
    EXPECT_EQ(iface_->ReportDescriptor(), fixtures::kKeyboard);
    EXPECT_EQ(iface_->GetAttributes().productId, 0x1253);

    Bytes command(64, 0x11);
    command[0] = 4;
    Send({1, 0x02, 0, 0x04, 0, 0, 0, 0, 0});  // keyboard report: another collection's
    Send(command);
    Send({3, 0xE9, 0x00});
    Bytes got;
    // The id 1 report is first in the queue, so a single Read has to discard it and go on to the
    // next.
    ASSERT_EQ(Read(got, 64, kLong), IoResult::Ok);
    EXPECT_EQ(got, command);
    EXPECT_EQ(Read(got, 64, 0), IoResult::TimedOut);  // the consumer report was skipped as well
    EXPECT_TRUE(got.empty());
}

TEST_F(FdInterfaceTest, ShorterReportsArePaddedToTheInputLength) {
    // Report 1 carries one byte, report 2 four: the collection's input length is 5.
    const Bytes twoReports = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                              0x85, 0x01, 0x95, 0x01, 0x09, 0x01, 0x81, 0x02,
                              0x85, 0x02, 0x95, 0x04, 0x09, 0x02, 0x81, 0x02, 0xC0};
    Open(twoReports, 0);
    Send({1, 0x7F});
    Bytes got;
    ASSERT_EQ(Read(got, 64, kLong), IoResult::Ok);
    // The two bytes sent grow to the collection's length of 5 with zeros, although report 1 itself
    // is shorter.
    EXPECT_THAT(got, ElementsAreArray({1, 0x7F, 0, 0, 0}));
    Send({2, 1, 2, 3, 4});
    ASSERT_EQ(Read(got, 3, kLong), IoResult::Failed);  // the caller's buffer cannot hold the report
}

TEST_F(FdInterfaceTest, DeviceWithoutReportIdsGetsAZeroInFrontOnRead) {
    Open(fixtures::kBootKeyboard, 0);
    // Eight bytes without an id go out and nine come back, so callers find the data at offset 1
    // whether or not the device numbers its reports.
    Send({0x02, 0, 0x04, 0, 0, 0, 0, 0});
    Bytes got;
    ASSERT_EQ(Read(got, 9, kLong), IoResult::Ok);
    EXPECT_THAT(got, ElementsAreArray({0, 0x02, 0, 0x04, 0, 0, 0, 0, 0}));

    // hidraw takes the 0 and drops it itself, so the write goes out as the program framed it.
    const Bytes leds = {0, 0x00};
    std::size_t n = 0;
    ASSERT_EQ(iface_->Write(leds.data(), leds.size(), &n, kLong, -1), IoResult::Ok);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Receive(), leds);
}

TEST_F(FdInterfaceTest, ReadTimesOutWithNothingTransferred) {
    Open(fixtures::kMouse, 1);
    Bytes got;
    // The limit is 30 milliseconds and the device stays silent; the cleared count turns the buffer
    // empty.
    EXPECT_EQ(Read(got, 7, 30), IoResult::TimedOut);
    EXPECT_TRUE(got.empty());
}

TEST_F(FdInterfaceTest, AbortFromAnotherThreadEndsAPendingReadWithoutBeingConsumed) {
    Open(fixtures::kMouse, 1);
    const int abortFd = AbortFd();
    auto reader = std::async(std::launch::async, [&] {
        Bytes got;
        return Read(got, 7, kNoTimeout, abortFd);
    });
    // It does not matter whether the reader is already waiting: the eventfd stays readable, so a
    // read that starts later ends just the same.
    SignalAbort();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reader.get(), IoResult::Aborted);

    // Still signalled: the next transfer ends at once too, even with a report waiting.
    Send({1, 0, 1, 0, 1, 0, 0});
    Bytes got;
    // Both descriptors are ready now, and the abort has to win over the report.
    EXPECT_EQ(Read(got, 7, kLong, abortFd), IoResult::Aborted);
    const std::uint8_t out[64] = {4};
    std::size_t n = 99;
    EXPECT_EQ(iface_->Write(out, sizeof out, &n, kLong, abortFd), IoResult::Aborted);
    // The count started at 99, so an aborted write must set it to 0 itself.
    EXPECT_EQ(n, 0u);
    std::uint64_t count = 0;
    // Reading an eventfd returns its counter and resets it to zero, which withdraws the abort. The
    // interface leaves this to the owner of the descriptor.
    EXPECT_EQ(::read(abortFd, &count, sizeof count), ssize_t(sizeof count));
    // With the abort consumed the waiting report is delivered.
    EXPECT_EQ(Read(got, 7, kLong, abortFd), IoResult::Ok);
}

TEST_F(FdInterfaceTest, HangUpWhileAReadWaitsFailsAtOnce) {
    Open(fixtures::kMouse, 1);
    auto reader = std::async(std::launch::async, [&] {
        Bytes got;
        return Read(got, 7, kNoTimeout);
    });
    // The read has neither a time-out nor an abort descriptor, so the closed peer is the one thing
    // that can end it.
    CloseDevice();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reader.get(), IoResult::Failed);

    const std::uint8_t out[64] = {4};
    std::size_t n = 99;
    EXPECT_EQ(iface_->Write(out, sizeof out, &n, kLong, -1), IoResult::Failed);
    EXPECT_EQ(n, 0u);
}

TEST_F(FdInterfaceTest, WriteThatCannotCompleteTimesOutOrIsAborted) {
    Open(fixtures::kMouse, 0);
    std::uint8_t out[64] = {4};
    std::size_t n = 0;
    // The device reads nothing: fill its queue until a write no longer completes.
    int sent = 0;
    while (iface_->Write(out, sizeof out, &n, 0, -1) == IoResult::Ok) ASSERT_LT(++sent, 1000000);
    // The write that ended the loop moved nothing and had to reset the count left by the
    // successful ones before it.
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(iface_->Write(out, sizeof out, &n, 30, -1), IoResult::TimedOut);
    EXPECT_EQ(n, 0u);
    SignalAbort();
    // The queue is still full and there is no time-out, so the abort alone ends this write.
    EXPECT_EQ(iface_->Write(out, sizeof out, &n, kNoTimeout, AbortFd()), IoResult::Aborted);
    EXPECT_EQ(n, 0u);
}

TEST_F(FdInterfaceTest, TransfersNotAllowedByTheAccessFail) {
    // The socket itself would accept the write, so the refusal must come from the interface's own
    // access flag; the empty Receive confirms that nothing went out.
    Open(fixtures::kMouse, 1, /*canRead=*/true, /*canWrite=*/false);
    const std::uint8_t out[7] = {1};
    std::size_t n = 99;
    EXPECT_EQ(iface_->Write(out, sizeof out, &n, kLong, -1), IoResult::Failed);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(Receive().empty());
}

TEST_F(FdInterfaceTest, AbortDescriptorThatIsNoLongerOpenFailsInsteadOfWaiting) {
    Open(fixtures::kMouse, 1);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    ::close(p[1]);
    Bytes got;
    // Nothing is opened between the closes and this call, so the number still refers to no
    // descriptor. A poll flags such a number at once instead of waiting, and Read has to treat
    // that as a failure, since it has no time-out to fall back on.
    EXPECT_EQ(Read(got, 7, kNoTimeout, p[0]), IoResult::Failed);
}

}  // namespace
}  // namespace hid
