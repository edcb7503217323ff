/*
 * Drives the driver services over a real socket with hand-built wire messages. One test sends
 * messages that must end the connection, one keeps several client threads busy while it times the
 * server's stop, and one asks for far more output than a transfer can give. A driver request needs
 * an open on the same connection first, which is why the last test opens before its transfer.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "emulator/drivers/driver_host.h"
#include "emulator/drivers/driver_service.h"
#include "platform/drivers/host_backend.h"
#include "wire/driver_wire.h"
#include "wire/wire.h"

namespace {

// True when the host ends the connection instead of answering.
bool HostHangsUp(int fd) {
    // A closed connection also makes the socket readable, and the receive then fails, which is the
    // result wanted here. A reply would be received and give false, and so does a host that stays
    // silent for ten seconds.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    std::vector<std::uint8_t> msg;
    return !wire::ReceiveMessage(fd, msg);
}

TEST(DriverServiceTest, MalformedOrOutOfOrderRequestsEndTheConnection) {
    emu::DriverHost host;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> msg;
    };
    std::vector<Case> cases;
    {
        // Well formed in itself; the only thing wrong is that no open came before it on this
        // connection.
        wire::Writer w(wire::kServiceDrivers, wire::kDriverIoControl);
        w.U32(IOCTL_MOUSE_FILTER_SET_SCALE).U32(0).Blob(std::vector<std::uint8_t>(8));
        cases.push_back({"request before open", w.Finish()});
    }
    {
        wire::Writer w(wire::kServiceDrivers, wire::kDriverOpen);
        w.U32(1000);  // a string length with no bytes behind it
        cases.push_back({"truncated open", w.Finish()});
    }
    {
        wire::Writer w(wire::kServiceDrivers, 77);
        cases.push_back({"unknown type", w.Finish()});
    }
    {
        wire::Writer w(wire::kServiceInputRecorder, wire::kRecorderCall);
        // Announces five arguments but carries one.
        w.Str("KeyDown").U16(5).U32(1);
        cases.push_back({"recorder call short of its arguments", w.Finish()});
    }
    // Each case has its own connection, because the host is expected to end it. That the next case
    // can connect shows that a bad message costs only its own connection.
    for (auto& c : cases) {
        const int fd = drivers::ConnectToHost(host.SocketPath());
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_TRUE(wire::SendMessage(fd, c.msg)) << c.what;
        EXPECT_TRUE(HostHangsUp(fd)) << c.what;
        close(fd);
    }
    EXPECT_TRUE(host.Recorder().Calls().empty());
    EXPECT_EQ(host.Drivers().RequestCount(IOCTL_MOUSE_FILTER_SET_SCALE), 0);
}

// Clients plug hundreds of devices per request up to the host's bound and list them meanwhile; the stop
// still ends the host at once, and the drivers follow the filter-driver mice among them.
TEST(DriverServiceTest, LargePlugsUnderLoadLeaveTheStopQuick) {
    char tmpl[] = "/tmp/pyrdrv-load.XXXXXX";
    const std::string folder = ::mkdtemp(tmpl);
    emu::DeviceHost devices;
    emulator::FilterDrivers drivers;
    emulator::InputRecorder recorder;
    // Made after the objects it is attached to, so it is destroyed before them even when an
    // assertion ends the test early.
    auto server = std::make_unique<emu::HostServer>(devices, folder + "/s.sock");
    emu::AttachDriverServices(devices, *server, drivers, recorder);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;

    std::atomic<bool> stopped{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            const int fd = drivers::ConnectToHost(folder + "/s.sock");
            wire::Writer w(wire::kServiceControl, wire::kControlRequest);
            // 301 counts the request word and the 300 names after it. Three clients plug and the
            // fourth lists; list ignores the names.
            w.U16(301).Str(c == 3 ? "list" : "plug");
            for (int i = 0; i < 300; ++i) w.Str(i % 2 ? "keyboard-1205" : "mouse-1193");
            std::vector<std::uint8_t> reply;
            // A client leaves the loop when its exchange fails, as it does once the server is
            // gone, or when stopped is set.
            while (!stopped && wire::Exchange(fd, w.Finish(), reply, 10000)) {
                wire::Reader r(reply);
                if (r.U8() == 0 && r.Str().find("at most 4096 devices") != std::string::npos) ++refused;
            }
            ::close(fd);
        });
    }
    // Waits at most 400 times 10 ms, four seconds, for the first refusal, so that the stop meets a
    // full host.
    for (int i = 0; i < 400 && refused == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(drivers.Present());
    const auto begin = std::chrono::steady_clock::now();
    // stopped is set only after this call has been timed, so the clients keep up their load during
    // the stop.
    server->Stop();
    const auto took = std::chrono::steady_clock::now() - begin;
    stopped = true;
    for (auto& t : clients) t.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_GT(refused, 0) << "the plugs reach the bound";
    EXPECT_EQ(devices.List().size(), emu::DeviceHost::kMaxDevices);
    server.reset();
    ::rmdir(folder.c_str());
}

TEST(DriverServiceTest, OversizedOutputRequestsAreCapped) {
    emu::DriverHost host;
    const int fd = drivers::ConnectToHost(host.SocketPath());
    ASSERT_GE(fd, 0);
    wire::Writer open(wire::kServiceDrivers, wire::kDriverOpen);
    open.Str(drivers::kHidFilterName);
    ASSERT_TRUE(wire::SendMessage(fd, open.Finish()));
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(wire::ReceiveMessage(fd, reply));
    host.Drivers().Sensor().SetRegister(0x7F, 1);
    wire::Writer io(wire::kServiceDrivers, wire::kDriverIoControl);
    // Setup bytes of a one-byte read of register 3: wValue 0x0100 and wLength 1, both low byte
    // first.
    const std::vector<std::uint8_t> read = {0xC0, 1, 0, 1, 3, 0, 1, 0};
    io.U32(IOCTL_HID_FILTER_CONTROL_TRANSFER).U32(0xFFFFFFFF).Blob(read);
    ASSERT_TRUE(wire::SendMessage(fd, io.Finish()));
    ASSERT_TRUE(wire::ReceiveMessage(fd, reply));
    wire::Reader r(reply);
    EXPECT_EQ(r.Type(), wire::kDriverIoControlReply);
    EXPECT_EQ(r.U32(), 0u);
    // The reply is sized by the one byte read, not by the 0xFFFFFFFF bytes of room the request
    // claims.
    EXPECT_EQ(r.Blob().size(), 1u);
    close(fd);
}

}  // namespace
