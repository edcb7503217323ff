// The camera service on a socket, through the camera layer's device-host backend.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "emulator/camera/camera_host.h"
#include "platform/camera/host_backend.h"
#include "wire/wire.h"

namespace {

// Runs a real server on a socket and talks to it through the client backend, while cameras can
// also be changed directly. GoogleTest makes a new fixture for each test, so ids start again at
// c1.
class CameraServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time from sharing a
        // socket.
        folder = std::filesystem::temp_directory_path() / ("pyr-cam-" + std::to_string(::getpid()) + "-" +
                                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        server = std::make_unique<emu::HostServer>(devices, (folder / "host.sock").string());
        // Attached before Start, so the service is there when the first client connects.
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        backend = camera::MakeHostBackend(server->SocketPath());
        ASSERT_TRUE(backend);
    }
    void TearDown() override {
        // The client goes first, then the server, and the folder with the socket last.
        backend.reset();
        server->Stop();
        std::filesystem::remove_all(folder);
    }
    // Sends one control command over a connection of its own and returns the answer text; ok is
    // true when the first byte of the answer is 1.
    std::string Request(std::vector<std::string> words, bool* ok) {
        const int fd = wire::ConnectToHost(server->SocketPath());
        wire::Writer w(wire::kServiceControl, wire::kControlRequest);
        w.U16(static_cast<std::uint16_t>(words.size()));
        for (const auto& s : words) w.Str(s);
        std::vector<std::uint8_t> answer;
        EXPECT_TRUE(wire::Exchange(fd, w.Finish(), answer, 2000));
        ::close(fd);
        wire::Reader r(answer);
        *ok = r.U8() == 1;
        return r.Str();
    }
    std::string OnlyPath() {
        std::vector<std::string> paths;
        EXPECT_TRUE(backend->Enumerate(paths));
        // Anything but exactly one camera gives an empty path, so a caller's next check fails
        // instead of using a wrong camera.
        return paths.size() == 1 ? paths[0] : std::string();
    }

    std::filesystem::path folder;
    emu::DeviceHost devices;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<camera::Backend> backend;
};

TEST_F(CameraServiceTest, PlugByRequestIsSeenByAWatcher) {
    std::vector<std::string> paths;
    ASSERT_TRUE(backend->Enumerate(paths));
    EXPECT_TRUE(paths.empty());
    // The watch is opened before the plug, so the change has somewhere to arrive.
    const int watch = backend->ChangeFd();
    ASSERT_GE(watch, 0);
    bool ok = false;
    EXPECT_EQ(Request({"plug", "webcam-1299"}, &ok), "c1");
    ASSERT_TRUE(ok);
    pollfd p{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 2000), 1);
    const std::string path = OnlyPath();
    EXPECT_NE(path.find("vid_3938&pid_1299&mi_00"), std::string::npos) << path;
    Request({"unplug", "c1"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(backend->Enumerate(paths));
    EXPECT_TRUE(paths.empty());
    // The name has the webcam- prefix, so the command is taken up, and it is Plug that turns the
    // product down.
    Request({"plug", "webcam-9999"}, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(CameraServiceTest, RecordWritesAreCheckedAndDumped) {
    cameras.Plug("webcam-1299");
    const std::string path = OnlyPath();
    const camera::XuAddress at{24, 1, 3};
    // A complete record with matching check bytes; 0x20 in byte 1 is slot 1, as 32 * 1.
    const std::uint8_t golden[5] = {0x01, 0x20, 0x02, 0xFE, 0x47};
    ASSERT_EQ(backend->XuWrite(path, golden, 5, at), camera::kOk);
    bool ok = false;
    EXPECT_NE(Request({"dump", "c1"}, &ok).find("record 01 20 02 FE 47"), std::string::npos);
    ASSERT_EQ(backend->PropertySet(path, camera::kPropBrightness, 5, camera::kFlagManual), camera::kOk);
    const std::string dump = Request({"dump", "c1"}, &ok);
    EXPECT_NE(dump.find("\nbrightness 5 manual contrast 32 manual"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nstreams 0\n"), std::string::npos) << dump;
    // Slot 3 with zeroed check bytes. The write must fail, and the read after it shows that the
    // earlier record was left as it was.
    const std::uint8_t broken[5] = {0x01, 0x60, 0x02, 0x00, 0x00};
    EXPECT_NE(backend->XuWrite(path, broken, 5, at), camera::kOk);
    std::uint8_t back[5] = {};
    ASSERT_EQ(backend->XuRead(path, back, 5, at), camera::kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5), std::vector<std::uint8_t>(golden, golden + 5));

    // The camera's button: slot 3 keeps the light and seals the record again.
    Request({"camera", "c1", "slot", "3"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(backend->XuRead(path, back, 5, at), camera::kOk);
    // Byte 1 is now 32 * 3 = 0x60 and bytes 0 and 2 are unchanged, while the last two differ from
    // the first record because it was sealed again.
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5), (std::vector<std::uint8_t>{0x01, 0x60, 0x02, 0x3E, 0x76}));

    Request({"fault", "c1", "xu-fail"}, &ok);
    EXPECT_EQ(backend->XuRead(path, back, 5, at), camera::kIoFailed);
    // Replaces the xu-fail fault, so the read itself succeeds, but the check byte comes back as
    // 0x76 ^ 0x5A = 0x2C.
    Request({"fault", "c1", "crc"}, &ok);
    ASSERT_EQ(backend->XuRead(path, back, 5, at), camera::kOk);
    EXPECT_NE(back[4], 0x76);
    Request({"fault", "c1", "clear"}, &ok);
    ASSERT_EQ(backend->XuRead(path, back, 5, at), camera::kOk);
}

TEST_F(CameraServiceTest, ControlsHaveRangesAndFirmwareHasItsVersion) {
    cameras.Plug("webcam-1300");
    const std::string path = OnlyPath();
    EXPECT_EQ(backend->PropertySet(path, camera::kPropBrightness, 30, camera::kFlagManual), camera::kOk);
    // Above the maximum of 64, so it is refused, and the read below still finds 30.
    EXPECT_EQ(backend->PropertySet(path, camera::kPropBrightness, 300, camera::kFlagManual), camera::kOutOfRange);
    long v = 0, f = 0;
    ASSERT_EQ(backend->PropertyGet(path, camera::kPropBrightness, &v, &f), camera::kOk);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(f, camera::kFlagManual);
    EXPECT_EQ(backend->SetPowerLine(path, 2), camera::kOk);
    EXPECT_EQ(backend->SetPowerLine(path, 3), camera::kOutOfRange);
    int pl = 0;
    ASSERT_EQ(backend->GetPowerLine(path, &pl), camera::kOk);
    // The refused 3 has not replaced the 2 set before it.
    EXPECT_EQ(pl, 2);
    std::string text;
    // The limit of 60 leaves room for all 11 characters, so the text comes back uncut.
    ASSERT_EQ(backend->GetFwVersion(path, &text, 60), camera::kOk);
    EXPECT_EQ(text, "SVC01-V0101");
}

}  // namespace
