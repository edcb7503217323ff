// The V4L2 backend on a fake ioctl layer and a sysfs fixture: which ioctls each call makes, with what.
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "device_io/device_tables.h"
#include "platform/camera/v4l2_backend.h"

namespace fs = std::filesystem;
using namespace camera;

namespace {

// One logged ioctl. The defaulted comparison lets a test compare a whole log with the expected
// sequence in one step.
struct Call {
    unsigned long request;
    std::uint32_t id;  // control id, or unit << 8 | selector for an extension-unit query
    std::int32_t value;  // control value, or the query code
    bool operator==(const Call&) const = default;
};

// Stands in for the kernel: it keeps control values, ranges and one extension-unit record, and
// answers ioctls from them. Control reads and writes and extension-unit queries are logged;
// capability and range queries are not, so the expected logs below leave them out.
class FakeSystem final : public V4l2System {
public:
    std::map<std::string, bool> capture;  // devnode -> a capture node
    std::map<std::uint32_t, std::int32_t> controls;
    // A control without an entry here gets the range 0 to 255.
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> ranges;
    std::vector<std::uint8_t> xu{0, 0, 0, 0x3F, 0x8E};
    // How many of the coming extension-unit queries fail with EBUSY; each refusal counts it down.
    int busyAnswers = 0;
    std::vector<Call>* log;
    std::map<int, std::string> open;
    // Each open gets a fresh number, so a descriptor that was closed is not mistaken for a later
    // one.
    int next = 10;

    explicit FakeSystem(std::vector<Call>* l) : log(l) {}
    int Open(const std::string& devnode) override {
        if (!capture.count(devnode)) return -1;
        open[next] = devnode;
        return next++;
    }
    void Close(int fd) override { open.erase(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // A call on a closed descriptor fails, which exposes a backend that uses a node after
        // closing it.
        if (!open.count(fd)) return errno = EBADF, -1;
        if (request == VIDIOC_QUERYCAP) {
            auto* cap = static_cast<v4l2_capability*>(arg);
            // As with real drivers, capabilities sums up the whole device while device_caps
            // describes this node. The metadata node also shows video capture here, so a backend
            // that read only this field would take it for a camera.
            cap->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE;
            cap->device_caps = capture[open[fd]] ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE;
            return 0;
        }
        if (request == VIDIOC_QUERYCTRL) {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            // A control missing from the map does not exist on this camera; contrast is left out
            // of the fixture for that reason.
            if (!controls.count(q->id)) return errno = EINVAL, -1;
            auto r = ranges.count(q->id) ? ranges[q->id] : std::pair{0, 255};
            q->minimum = r.first;
            q->maximum = r.second;
            return 0;
        }
        if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
            auto* c = static_cast<v4l2_control*>(arg);
            if (request == VIDIOC_S_CTRL) {
                log->push_back({request, c->id, c->value});
                // Stored so that a later read returns it, which the case table relies on.
                controls[c->id] = c->value;
            } else {
                c->value = controls[c->id];
                log->push_back({request, c->id, c->value});
            }
            return 0;
        }
        if (request == UVCIOC_CTRL_QUERY) {
            auto* q = static_cast<uvc_xu_control_query*>(arg);
            // Logged before the busy check, so refused attempts appear in the log too.
            log->push_back({request, static_cast<std::uint32_t>(q->unit << 8 | q->selector), q->query});
            if (busyAnswers > 0) return --busyAnswers, errno = EBUSY, -1;
            if (q->query == UVC_GET_LEN) {
                // The length is a little-endian pair; for the five-byte record it is 5, 0.
                q->data[0] = static_cast<std::uint8_t>(xu.size());
                q->data[1] = 0;
            } else if (q->query == UVC_GET_CUR) {
                // Copies as many bytes as were asked for, which relies on the backend having
                // compared the length first.
                std::copy(xu.begin(), xu.begin() + q->size, q->data);
            } else if (q->query == UVC_SET_CUR) {
                xu.assign(q->data, q->data + q->size);
            }
            return 0;
        }
        return errno = ENOTTY, -1;
    }
};

class FixtureLister final : public V4l2NodeLister {
public:
    std::vector<V4l2Node> nodes;
    bool List(std::vector<V4l2Node>& out) override {
        out = nodes;
        return true;
    }
};

// Creates the parent directories as needed, so the fixture tree can be written file by file.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Configuration descriptor of a UVC camera: the video-control interface 0 with a camera terminal and two
// extension units (ids 3 and 4), streaming interface 1, and an unrelated interface 2 with a look-alike.
std::string Descriptors() {
    // Each row starts with its own length and type, which is what the walk in FindExtensionUnits
    // steps by. An extension unit carries its id in the fourth byte: 3 and 4 here, and 9 for the
    // look-alike that must not be found.
    const unsigned char d[] = {
        18, 1, 0, 2, 0xEF, 2, 1, 64, 0x38, 0x39, 0x99, 0x12, 0x02, 0x01, 1, 2, 0, 1,  // device
        9, 2, 0, 0, 3, 1, 0, 0x80, 250,                                                // configuration
        9, 4, 0, 0, 1, 0x0E, 0x01, 0, 0,                                               // VC interface 0
        13, 0x24, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,                                     // VC header (short)
        8, 0x24, 2, 1, 1, 2, 0, 0,                                                     // input terminal 1
        26, 0x24, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 1, 1, 1, 0, 0,  // XU 3
        26, 0x24, 6, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 1, 1, 0, 0,   // XU 4
        9, 4, 1, 0, 1, 0x0E, 0x02, 0, 0,                                               // VS interface 1
        9, 4, 2, 0, 0, 0xFF, 0x01, 0, 0,                                               // vendor interface 2
        26, 0x24, 6, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 1, 1, 0, 0,
    };
    // Built with an explicit size, because the descriptors contain zero bytes that would end a C
    // string.
    return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

class V4l2BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test runs at the same time out of each other's
        // directories.
        root = fs::temp_directory_path() / ("pyr-v4l2-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // Laid out as in sysfs: the node directory sits two levels below its interface, and the
        // interface one below the USB device. The backend finds the identity files by climbing
        // those levels.
        const fs::path usb = root / "devices/pci0000:00/usb1/1-2";
        Write(usb / "idVendor", "3938\n");
        Write(usb / "idProduct", "1299\n");
        Write(usb / "bcdDevice", "0102\n");
        Write(usb / "product", "SVC02\n");
        Write(usb / "descriptors", Descriptors());
        Write(usb / "1-2:1.0/bInterfaceNumber", "00\n");
        fs::create_directories(usb / "1-2:1.0/video4linux/video0");
        fs::create_directories(usb / "1-2:1.0/video4linux/video1");
        auto system = std::make_unique<FakeSystem>(&log);
        // The backend takes ownership below; this plain pointer stays usable as long as the
        // backend lives.
        fake = system.get();
        fake->capture = {{"/dev/video0", true}, {"/dev/video1", false}};
        fake->controls = {{V4L2_CID_BRIGHTNESS, 64}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600},
                          {V4L2_CID_AUTO_WHITE_BALANCE, 1}, {V4L2_CID_FOCUS_ABSOLUTE, 10},
                          {V4L2_CID_FOCUS_AUTO, 0}, {V4L2_CID_POWER_LINE_FREQUENCY, 1},
                          {V4L2_CID_ZOOM_ABSOLUTE, 0}};
        // Brightness, focus distance and zoom have no entry and so use the default of 0 to 255.
        fake->ranges = {{V4L2_CID_WHITE_BALANCE_TEMPERATURE, {2800, 6500}},
                        {V4L2_CID_AUTO_WHITE_BALANCE, {0, 1}}, {V4L2_CID_FOCUS_AUTO, {0, 1}},
                        {V4L2_CID_POWER_LINE_FREQUENCY, {0, 2}}};
        auto lister = std::make_unique<FixtureLister>();
        lister->nodes = {{"/dev/video0", (usb / "1-2:1.0/video4linux/video0").string()},
                         {"/dev/video1", (usb / "1-2:1.0/video4linux/video1").string()}};
        backend = MakeV4l2Backend(std::move(system), std::move(lister));
        std::vector<std::string> paths;
        ASSERT_TRUE(backend->Enumerate(paths));
        ASSERT_EQ(paths.size(), 1u);  // the metadata node of the same interface is no camera
        path = paths[0];
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    // Declared before the backend, so it outlives the fake system that writes to it through a
    // pointer.
    std::vector<Call> log;
    FakeSystem* fake = nullptr;
    std::unique_ptr<Backend> backend;
    std::string path;
};

TEST_F(V4l2BackendTest, PathMatchesTheWebcamInterfaceRow) {
    EXPECT_EQ(path.rfind("\\\\?\\usb#vid_3938&pid_1299&mi_00#", 0), 0u) << path;
    EXPECT_NE(path.find("{65e8773d-8f56-11d0-a3b9-00a0c9223196}"), std::string::npos);
    // Reading the ids back out of the path shows that building and parsing agree.
    EXPECT_EQ(ParseVidFromPath(path), 0x3938);
    EXPECT_EQ(ParsePidFromPath(path), 0x1299);
    // Row 46 of the interface table is the webcam 0x1299.
    const HidInterfaceInfo& row = kHidInterfaceTable[46];
    EXPECT_EQ(row.vid, ParseVidFromPath(path));
    EXPECT_EQ(row.pid, ParsePidFromPath(path));
}

TEST_F(V4l2BackendTest, EachCallMakesItsIoctls) {
    using Op = std::function<int()>;
    long v = 0, f = 0;
    int pl = 0;
    // The cases run in order against one fake camera, so their order matters: the brightness read
    // expects the 80 set just before it, and the power line read expects the 2. Where the result
    // is an error, the list shows how far the call got. An out-of-range white balance has already
    // turned the automatic control off, while a refused power line value makes no logged ioctl.
    struct Case {
        const char* what;
        Op op;
        int result;
        std::vector<Call> calls;
    } cases[] = {
        {"brightness set", [&] { return backend->PropertySet(path, kPropBrightness, 80, kFlagManual); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 80}}},
        {"brightness get", [&] { return backend->PropertyGet(path, kPropBrightness, &v, &f); }, kOk,
         {{VIDIOC_G_CTRL, V4L2_CID_BRIGHTNESS, 80}}},
        {"white balance manual: auto off first",
         [&] { return backend->PropertySet(path, kPropWhiteBalance, 5000, kFlagManual); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 0}, {VIDIOC_S_CTRL, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000}}},
        {"white balance auto sets only the auto control",
         [&] { return backend->PropertySet(path, kPropWhiteBalance, 5000, kFlagAuto); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
        {"white balance out of range", [&] { return backend->PropertySet(path, kPropWhiteBalance, 100, kFlagManual); },
         kOutOfRange, {{VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 0}}},
        {"focus manual", [&] { return backend->ControlSet(path, kCtrlFocus, 30, kFlagManual); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_FOCUS_AUTO, 0}, {VIDIOC_S_CTRL, V4L2_CID_FOCUS_ABSOLUTE, 30}}},
        {"zoom", [&] { return backend->ControlSet(path, kCtrlZoom, 2, kFlagManual); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_ZOOM_ABSOLUTE, 2}}},
        {"unknown property", [&] { return backend->PropertySet(path, 42, 1, kFlagManual); }, kUnsupported, {}},
        {"absent control", [&] { return backend->PropertySet(path, kPropContrast, 1, kFlagManual); }, kUnsupported, {}},
        {"power line 60 Hz", [&] { return backend->SetPowerLine(path, 2); }, kOk,
         {{VIDIOC_S_CTRL, V4L2_CID_POWER_LINE_FREQUENCY, 2}}},
        {"power line read", [&] { return backend->GetPowerLine(path, &pl); }, kOk,
         {{VIDIOC_G_CTRL, V4L2_CID_POWER_LINE_FREQUENCY, 2}}},
        {"power line 0 refused", [&] { return backend->SetPowerLine(path, 0); }, kOutOfRange, {}},
        {"gone camera", [&] { return backend->PropertySet("\\\\?\\usb#vid_1&pid_2#x", 0, 1, 2); }, kNoDevice, {}},
    };
    for (const Case& c : cases) {
        // Each case is compared with its own ioctls only, so those of the case before are dropped.
        log.clear();
        EXPECT_EQ(c.op(), c.result) << c.what;
        EXPECT_EQ(log, c.calls) << c.what;
    }
    // Only the brightness read writes v and f within the table, so its results are still there
    // after the last case.
    EXPECT_EQ(v, 80);
    EXPECT_EQ(f, kFlagManual);
    EXPECT_EQ(pl, 2);
    // Focus reads as automatic while its auto control is on.
    fake->controls[V4L2_CID_FOCUS_AUTO] = 1;
    ASSERT_EQ(backend->ControlGet(path, kCtrlFocus, &v, &f), kOk);
    EXPECT_EQ(f, kFlagAuto);
}

TEST_F(V4l2BackendTest, ExtensionUnitRecordGoesToTheFirstUnitAfterItsLength) {
    const std::uint8_t record[5] = {1, 0x20, 2, 0xFE, 0x47};
    const std::uint32_t at = 3u << 8 | 24u;  // unit 3 (the first), selector 24
    // The address is selector 24, the first extension unit, and up to three attempts.
    ASSERT_EQ(backend->XuWrite(path, record, 5, {24, 1, 3}), kOk);
    EXPECT_EQ(log, (std::vector<Call>{{UVCIOC_CTRL_QUERY, at, UVC_GET_LEN}, {UVCIOC_CTRL_QUERY, at, UVC_SET_CUR}}));
    EXPECT_EQ(fake->xu, std::vector<std::uint8_t>(record, record + 5));

    log.clear();
    std::uint8_t back[5] = {};
    fake->busyAnswers = 1;  // a busy camera is asked again, up to the attempts given
    // The log gets three entries: the refused length query, the length query again, and the read.
    ASSERT_EQ(backend->XuRead(path, back, 5, {24, 1, 3}), kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5), fake->xu);
    EXPECT_EQ(log.back(), (Call{UVCIOC_CTRL_QUERY, at, UVC_GET_CUR}));

    // The second unit is 4; a third does not exist; a length other than the camera's is refused.
    log.clear();
    EXPECT_EQ(backend->XuRead(path, back, 5, {24, 2, 1}), kOk);
    // The ordinal 2 became the descriptor's unit id 4, not the number 2.
    EXPECT_EQ(log[0].id, 4u << 8 | 24u);
    EXPECT_EQ(backend->XuRead(path, back, 5, {24, 3, 1}), kUnsupported);
    // The camera reports 5 bytes, so asking for 4 is refused before any read.
    EXPECT_EQ(backend->XuRead(path, back, 4, {24, 1, 1}), kUnsupported);
    // More refusals than attempts: three length queries fail, two refusals remain, and the call
    // gives up.
    fake->busyAnswers = 5;
    EXPECT_EQ(backend->XuRead(path, back, 5, {24, 1, 3}), kIoFailed);
}

TEST_F(V4l2BackendTest, FirmwareTextCarriesTheDeviceReleaseInHex) {
    std::string text;
    // The text joins the product name with bcdDevice, read as hex and printed with four digits:
    // "0102" becomes V0102.
    ASSERT_EQ(backend->GetFwVersion(path, &text, 60), kOk);
    EXPECT_EQ(text, "SVC02-V0102");
    // A capacity of 6 leaves five characters, which is exactly the product name.
    ASSERT_EQ(backend->GetFwVersion(path, &text, 6), kOk);
    EXPECT_EQ(text, "SVC02");  // within the buffer, room left for the terminator
}

TEST(ExtensionUnits, OnlyThoseOfTheVideoControlInterface) {
    const std::string d = Descriptors();
    const std::vector<unsigned char> raw(d.begin(), d.end());
    EXPECT_EQ(FindExtensionUnits(raw, 0), (std::vector<int>{3, 4}));
    // Interface 2 has a unit-shaped descriptor but not the video class, so its id 9 is not
    // reported.
    EXPECT_TRUE(FindExtensionUnits(raw, 2).empty());
    // A truncated descriptor ends the walk without reading past it.
    std::vector<unsigned char> cut(raw.begin(), raw.begin() + 60);
    // The unit with id 3 starts at byte 57 and claims 26 bytes. With the two bytes added here the
    // data ends at 62, and 57 + 26 = 83 lies beyond that, so the walk stops before taking the id.
    cut.push_back(40);
    cut.push_back(0x24);
    EXPECT_EQ(FindExtensionUnits(cut, 0), std::vector<int>{});
}

}  // namespace
