/*
 * Checks how the folder functions choose between environment variables, the user-dirs.dirs file
 * and defaults below the home folder, and that each path they return ends in a slash. The fixture
 * gives every test an empty home and clears the variables involved, then puts the old values back,
 * so neither the user's settings nor an earlier test can alter a result.
 */
#include "platform/win/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "temp_dir.h"

namespace {

// A test that sets a variable missing from this list would leak it into the tests after it.
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR",
                                  "XDG_PICTURES_DIR", "TMPDIR"};

// Runs each test with a fresh home and none of the variables set.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) {
            // The value is copied before unsetenv, which may invalidate getenv's pointer. A
            // variable that was not set gets no entry.
            if (const char* old = std::getenv(v)) m_saved[v] = old;
            ::unsetenv(v);
        }
        ::setenv("HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override {
        // Clearing all of them first leaves those without a saved value unset, as they were before
        // the test.
        for (const char* v : kVariables) ::unsetenv(v);
        for (auto& [k, v] : m_saved) ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::string Home() const { return m_home.path() + "/"; }

    TempDir m_home;
    std::map<std::string, std::string> m_saved;
};

TEST_F(Folders, DefaultsFollowTheHomeFolder) {
    EXPECT_EQ(GetLocalAppDataFolder(), Home() + ".local/share/");
    EXPECT_EQ(GetConfigFolder(), Home() + ".config/");
    EXPECT_EQ(GetDocumentsFolder(), Home() + "Documents/");
    EXPECT_EQ(GetPicturesFolder(), Home() + "Pictures/");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
}

TEST_F(Folders, VariablesAndUserDirsFileOverrideTheDefaults) {
    std::string config = m_home / "cfg";
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // One entry is relative to $HOME and one is absolute, so both forms have to be understood.
    std::ofstream(config + "/user-dirs.dirs") << "# written by the desktop\n"
                                                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                 "XDG_PICTURES_DIR=\"/srv/Bilder\"\n";
    EXPECT_EQ(GetDocumentsFolder(), Home() + "Dokumente/");
    EXPECT_EQ(GetPicturesFolder(), "/srv/Bilder/");

    ::setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("TMPDIR", m_home.path().c_str(), 1);
    // The variable wins over the file, which still names Dokumente.
    EXPECT_EQ(GetDocumentsFolder(), "/data/docs/");
    EXPECT_EQ(GetLocalAppDataFolder(), m_home / "data/");
    EXPECT_EQ(GetTempFolder(), Home());

    // Relative values and a temp folder that does not exist are not taken.
    struct Case {
        const char* variable;
        const char* value;
        std::string (*get)();
        std::string expected;
    } cases[] = {
        {"XDG_DATA_HOME", "relative/data", &GetLocalAppDataFolder, Home() + ".local/share/"},
        {"XDG_DOCUMENTS_DIR", "docs", &GetDocumentsFolder, Home() + "Dokumente/"},
        {"TMPDIR", "/nonexistent/tmp", &GetTempFolder, "/tmp/"},
    };
    // A refused value falls back to the next source, not straight to the default: "docs" yields
    // the file's Dokumente, as XDG_CONFIG_HOME still points to it.
    for (const Case& c : cases) {
        ::setenv(c.variable, c.value, 1);
        EXPECT_EQ(c.get(), c.expected) << c.variable << "=" << c.value;
    }
}

TEST_F(Folders, UserDataFolderIsCreatedOnDemand) {
    std::string expected = Home() + ".local/share/PYR./";
    // Nothing may exist yet, or the check after the call would prove nothing.
    EXPECT_FALSE(std::filesystem::exists(expected));
    EXPECT_EQ(GetUserDataFolder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(GetUserDataFolder(), expected);  // existing is fine

    // A file in the way is a failure, never a folder path.
    ::setenv("XDG_DATA_HOME", (m_home / "blocked").c_str(), 1);
    std::filesystem::create_directories(m_home / "blocked");
    std::ofstream(m_home / "blocked/PYR.") << "x";
    EXPECT_EQ(GetUserDataFolder(), "");
}

TEST_F(Folders, ProgramFolderIsTheFolderOfTheRunningBinary) {
    std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Finding this test's own binary there confirms the folder whatever the working directory is.
    EXPECT_TRUE(std::filesystem::exists(folder + "pyr_win_folders_test"));
}

}  // namespace
