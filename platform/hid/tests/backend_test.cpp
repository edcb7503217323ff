#include "platform/hid/hid_backend.h"
#include "platform/hid/hidraw_backend.h"

#include <gtest/gtest.h>

#include <glob.h>

#include <cstdlib>

namespace hid {
namespace {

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
    if (!MachineHasHidrawNodes()) {
        EXPECT_TRUE(first.empty());
    }
    for (const std::string& p : first) {
        EXPECT_EQ(p.rfind("\\\\?\\hid#vid_", 0), 0u) << p;
        EXPECT_NE(p.find("#{4d1e55b2-f16f-11cf-88cb-001111000030}"), std::string::npos) << p;
    }
    EXPECT_EQ(backend->Open("\\\\?\\hid#vid_3938&pid_ffff#none&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                            true, true, false),
              nullptr);
    EXPECT_EQ(backend->Open("", true, false, false), nullptr);
}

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
    SetBackendForTesting(nullptr);
    EXPECT_NE(&DefaultBackend(), static_cast<Backend*>(&fake));
}

// The choice is made once per process, so it is checked in a fresh one.
TEST(DefaultBackend, DeviceHostThatCannotBeUsedMeansNoDevices) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
