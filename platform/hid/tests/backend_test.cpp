/*
 * Checks how the hidraw backend lists and opens devices, and how a test can replace the
 * process-wide default backend. One test runs against the machine's real nodes and so asserts just
 * what holds on any machine. The others hand the backend a table-driven source that counts scans,
 * records how a node was opened and can be told to fail. Paths obtained from EnumeratePaths are
 * fed back to Open, and the far end of a socket pair then plays the device. The last two tests
 * deal with the default backend, whose choice is state shared by the whole process.
 */
#include "platform/hid/hid_backend.h"
#include "platform/hid/hidraw_backend.h"

#include "descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace hid {
namespace {

// glob returns nonzero when nothing matches, so both conditions are needed for a yes. The zeroed
// glob_t makes the globfree that follows valid on either outcome.
bool MachineHasHidrawNodes() {
    glob_t g{};
    const bool any = ::glob("/dev/hidraw*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    ::globfree(&g);
    return any;
}

TEST(HidrawBackend, EnumerationSucceedsAndGivesWellFormedPaths) {
    auto backend = MakeHidrawBackend();
    std::vector<std::string> first, second;
    ASSERT_TRUE(backend->EnumeratePaths(first));
    ASSERT_TRUE(backend->EnumeratePaths(second));  // the cached list
    EXPECT_EQ(first, second);
    // The check goes one way: without nodes the list must be empty, but nodes alone promise no
    // paths, since a node whose descriptor does not parse yields none.
    if (!MachineHasHidrawNodes()) {
        EXPECT_TRUE(first.empty());
    }
    for (const std::string& p : first) {
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test.
        EXPECT_EQ(p.rfind("\\\\?\\hid#vid_", 0), 0u) << p;
        EXPECT_NE(p.find("#{4d1e55b2-f16f-11cf-88cb-001111000030}"), std::string::npos) << p;
    }
    // A well-formed path that is not in the list must give null, whatever hardware is attached.
    EXPECT_EQ(backend->Open("\\\\?\\hid#vid_3938&pid_ffff#none&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                            true, true, false),
              nullptr);
    EXPECT_EQ(backend->Open("", true, false, false), nullptr);
}

// A table of nodes; opening a node hands out one end of a socket pair and keeps the other as the device.
class TableSource : public HidrawSource {
public:
    // Closes the device ends kept here; the end returned by OpenNode is the caller's to close.
    ~TableSource() override {
        for (int fd : devices) ::close(fd);
    }
    // Reading the flag clears it, so a change is reported once. After a failed scan the backend
    // must therefore remember by itself that its list is out of date.
    bool Changed() override { return std::exchange(changed, false); }
    bool Scan(std::vector<HidrawNode>& out) override {
        // Counted before the failure check, so failed scans are included in the expected totals.
        ++scans;
        if (failScan) return false;
        out = nodes;
        return true;
    }
    int OpenNode(const HidrawEntry& entry, int flags) override {
        // Recorded before any failure is returned, so the arguments of a refused open can be
        // inspected too.
        openedNode = entry.devnode;
        openedFlags = flags;
        if (failOpen) return -1;
        int fds[2];
        // SOCK_SEQPACKET keeps message boundaries: one send is one report, as one read of a hidraw
        // node is.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return -1;
        devices.push_back(fds[1]);
        return fds[0];
    }

    std::vector<HidrawNode> nodes;
    bool changed = false, failScan = false, failOpen = false;
    int scans = 0;
    std::string openedNode;
    int openedFlags = 0;
    std::vector<int> devices;
};

HidrawNode Node(const std::string& devnode, std::uint16_t pid, const fixtures::Bytes& descriptor) {
    HidrawNode n;
    n.devnode = devnode;
    n.attributes.vendorId = 0x3938;
    n.attributes.productId = pid;
    n.interfaceNumber = 1;
    n.descriptor = descriptor;
    return n;
}

TEST(HidrawBackend, ListIsRebuiltOnlyWhenTheSourceReportsAChange) {
    auto owned = std::make_unique<TableSource>();
    // Taken before the move. Moving the unique_ptr leaves the object where it is, so the reference
    // stays valid for as long as the backend keeps the source.
    TableSource& source = *owned;
    source.nodes = {Node("/dev/hidraw1", 0x1205, fixtures::kKeyboard)};
    auto backend = MakeHidrawBackend(std::move(owned));

    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(backend->EnumeratePaths(paths));
    // The keyboard descriptor has four top-level collections and each gets its own path.
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(source.scans, 1);

    source.nodes.push_back(Node("/dev/hidraw2", 0x1193, fixtures::kMouse));
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 4u);  // nothing reported yet
    source.changed = true;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    // Four keyboard paths plus three for the mouse's collections.
    EXPECT_EQ(paths.size(), 7u);
    EXPECT_EQ(source.scans, 2);

    // A failed scan is an enumeration failure and is retried on the next call.
    source.nodes.erase(source.nodes.begin());
    source.changed = true;
    source.failScan = true;
    EXPECT_FALSE(backend->EnumeratePaths(paths));
    // The list still held seven paths from the previous call, so this shows that a failure clears
    // it.
    EXPECT_TRUE(paths.empty());
    source.failScan = false;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    EXPECT_EQ(paths.size(), 3u);
    // The first listing, the reported change, the failed scan and its retry make four.
    EXPECT_EQ(source.scans, 4);
}

TEST(HidrawBackend, OpensAPathInAnyLetterCaseWithTheAskedAccess) {
    auto owned = std::make_unique<TableSource>();
    TableSource& source = *owned;
    source.nodes = {Node("/dev/hidraw1", 0x1205, fixtures::kKeyboard), Node("/dev/hidraw4", 0x1193, fixtures::kMouse)};
    auto backend = MakeHidrawBackend(std::move(owned));
    std::vector<std::string> paths;
    ASSERT_TRUE(backend->EnumeratePaths(paths));
    ASSERT_EQ(paths.size(), 7u);

    // Entries 0 to 3 are the keyboard's collections, so index 3 is its last one, whose reports
    // carry id 4.
    std::string upper = paths[3];
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    auto vendor = backend->Open(upper, true, true, false);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(source.openedNode, "/dev/hidraw1");
    EXPECT_EQ(source.openedFlags, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    EXPECT_EQ(vendor->CollectionIndex(), 3);
    EXPECT_EQ(vendor->GetAttributes().productId, 0x1205);
    std::uint8_t report[64] = {4, 0x5A};
    // The last stored descriptor is the peer of the node opened just above.
    ASSERT_EQ(::send(source.devices.back(), report, sizeof report, 0), ssize_t(sizeof report));
    std::uint8_t got[64] = {};
    std::size_t n = 0;
    ASSERT_EQ(vendor->Read(got, sizeof got, &n, 60000, -1), IoResult::Ok);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(got[1], 0x5A);

    // Index 4 is the first path of the second node. Read access alone must open it O_RDONLY and
    // make a write fail.
    auto probe = backend->Open(paths[4], true, false, false);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(source.openedNode, "/dev/hidraw4");
    EXPECT_EQ(source.openedFlags, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_EQ(probe->Write(report, sizeof report, &n, 0, -1), IoResult::Failed);

    // The whole path has to match; a listed path with something appended is unknown.
    EXPECT_EQ(backend->Open(paths[4] + "x", true, true, false), nullptr);
    // Here the path is listed but the node cannot be opened, which must also end in null.
    source.failOpen = true;
    EXPECT_EQ(backend->Open(paths[0], true, true, false), nullptr);
}

// The smallest backend that can be told apart from a real one: it lists a single path no device
// would have and opens nothing.
class NamedBackend : public Backend {
public:
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        paths = {"fake"};
        return true;
    }
    std::unique_ptr<Interface> Open(const std::string&, bool, bool, bool) override { return nullptr; }
};

TEST(DefaultBackend, TestsCanInstallTheirOwnBackend) {
    NamedBackend fake;
    SetBackendForTesting(&fake);
    std::vector<std::string> paths;
    EXPECT_TRUE(DefaultBackend().EnumeratePaths(paths));
    EXPECT_EQ(paths, std::vector<std::string>{"fake"});
    // The fake lives on this test's stack, so it must be uninstalled before the test returns, or
    // later users of the default backend would follow a dangling pointer.
    SetBackendForTesting(nullptr);
    EXPECT_NE(&DefaultBackend(), static_cast<Backend*>(&fake));
}

// The choice is made once per process, so it is checked in a fresh one.
TEST(DefaultBackend, DeviceHostThatCannotBeUsedMeansNoDevices) {
    // The threadsafe style runs the test binary again for the child. A plain fork would inherit
    // the choice that the previous test has already caused in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the stale entry was cleared and Open gave null. An empty
    // pattern accepts any error output, while a build without the host backend must print the
    // given message.
    EXPECT_EXIT(
        {
            ::setenv("PYR_DEVICE_HOST", "/nonexistent/pyr-device-host.sock", 1);
            std::vector<std::string> paths{"stale"};
            DefaultBackend().EnumeratePaths(paths);
            const bool opened = DefaultBackend().Open("\\\\?\\hid#vid_3938&pid_1253#x#y", true, true, false) != nullptr;
            std::exit(paths.empty() && !opened ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
#ifdef PYR_HAVE_HOST_BACKEND
        ""
#else
        "no device-host backend"
#endif
    );
}

}  // namespace
}  // namespace hid
