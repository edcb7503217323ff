/*
 * Checks that sealed text opens again, that input not sealed by the current key is refused, and
 * that the key file's mode and kind are checked at use. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, so DataProtectionKeyPath leads to a key of the test's own. Each test seals
 * first, because the later steps examine, chmod or move the key file that sealing leaves behind.
 */
#include "platform/win/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace {

class DataProtection : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    TempDir m_dir;
};

TEST_F(DataProtection, TextComesBackAndIsNotStoredInClear) {
    const std::string secret = "token-0123456789abcdef";
    std::string a, b, back;
    ASSERT_TRUE(ProtectText(secret, &a));
    ASSERT_TRUE(ProtectText(secret, &b));
    EXPECT_EQ(a.find(secret), std::string::npos);
    EXPECT_NE(a, b);  // a fresh nonce each time
    EXPECT_EQ(a.find_first_of("\r\n=[] "), std::string::npos);  // one INI value as it stands
    ASSERT_TRUE(UnprotectText(a, &back));
    EXPECT_EQ(back, secret);
    std::string empty;
    ASSERT_TRUE(ProtectText("", &empty));
    ASSERT_TRUE(UnprotectText(empty, &back));
    EXPECT_EQ(back, "");

    struct stat st{};
    ASSERT_EQ(::stat(DataProtectionKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtection, ClearTextChangedBytesAndAnotherUsersKeyDoNotOpen) {
    std::string sealed, back = "unchanged";
    ASSERT_TRUE(ProtectText("secret", &sealed));
    std::string changed = sealed;
    // Any character but 'A' becomes 'A', and 'A' becomes 'B', so the text is sure to differ while
    // its length stays the same.
    changed[changed.size() - 3] = changed[changed.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& text : {std::string("secret"), std::string("0"), changed, sealed.substr(0, 20)}) {
        EXPECT_FALSE(UnprotectText(text, &back)) << text;
        EXPECT_EQ(back, "unchanged");
    }
    TempDir other;
    ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
    EXPECT_FALSE(UnprotectText(sealed, &back));
}

TEST_F(DataProtection, AKeyFileOthersCanReachIsRefusedAndKept) {
    std::string sealed, back;
    ASSERT_TRUE(ProtectText("secret", &sealed));
    const std::string key = DataProtectionKeyPath();
    // Each mode lets someone besides the owner in: 0644 group and others, 0620 the group, 0604
    // others.
    for (mode_t mode : {0644, 0620, 0604}) {
        ASSERT_EQ(::chmod(key.c_str(), mode), 0);
        EXPECT_FALSE(UnprotectText(sealed, &back)) << std::oct << mode;
        EXPECT_FALSE(ProtectText("x", &back)) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_TRUE(UnprotectText(sealed, &back));  // the key was not replaced meanwhile
    EXPECT_EQ(back, "secret");

    // A link in its place is not followed.
    const std::string moved = m_dir / "elsewhere.key";
    // The link leads to the same key, still with mode 0600, so only the link itself can make the
    // next call fail.
    std::filesystem::rename(key, moved);
    std::filesystem::create_symlink(moved, key);
    EXPECT_FALSE(UnprotectText(sealed, &back));
}

}  // namespace
