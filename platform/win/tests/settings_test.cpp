/*
 * Checks two kinds of ini storage: typed settings kept in one file under XDG_CONFIG_HOME, and
 * private-profile files whose path is passed in. Each kind has a fixture with its own temporary
 * folder, so every test begins without a file. Tests write through the functions and then read
 * back both ways, through the functions for values and as raw bytes for layout, line ends and
 * foreign lines. Others prepare a file by hand first, to show what a rewrite keeps and what makes
 * it refuse. Two tests write from several threads at once and look for lost values.
 */
#include "platform/win/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
// The backslash is part of a flat section name: the file holds one section [SOFTWARE\PYR.], not a
// nested pair.
const char* const kKey = "SOFTWARE\\PYR.";

// The environment variable belongs to the whole process, so two of these tests cannot run at once
// in one binary. The test threads below start after it is set and are joined before it is removed.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Returns the bytes as stored, so CR LF can be told from LF. A missing file gives an empty
    // string, which is why tests that care check for existence separately.
    std::string FileText() {
        std::ifstream in(SettingsFilePath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir m_dir;
};

TEST_F(Settings, StringsAndDwordsRoundTripExactly) {
    EXPECT_EQ(SettingsFilePath(), m_dir / "PYR./settings.ini");
    // The last value needs its length of 6, since a plain literal would stop at the nul and store
    // just "nul".
    const std::string values[] = {"", "3", "a = b", "quote \" and \\ backslash", "two\nlines\r\n",
                                  "  spaced  ", "\xE4\xB8\xAD\xE6\x96\x87", std::string("nul\0in", 6)};
    int i = 0;
    for (const std::string& v : values) {
        std::string name = "V";
        name += std::to_string(i++);  // appended: see ValueName
        ASSERT_EQ(WriteSettingString(kKey, name.c_str(), v), ERROR_SUCCESS);
        // The first value is empty, so back starts as something else; otherwise a read that wrote
        // nothing would pass.
        std::string back = "unset";
        EXPECT_EQ(ReadSettingString(kKey, name.c_str(), &back), ERROR_SUCCESS);
        EXPECT_EQ(back, v);
    }
    // The values include both ends of the 32-bit range, and 7 is none of them, so an untouched
    // result is noticed.
    for (DWORD d : {0u, 1u, 0x1234ABCDu, 0xFFFFFFFFu}) {
        ASSERT_EQ(WriteSettingDword(kKey, "D", d), ERROR_SUCCESS);
        DWORD back = 7;
        EXPECT_EQ(ReadSettingDword(kKey, "D", &back), ERROR_SUCCESS);
        EXPECT_EQ(back, d);
    }
    std::string s;
    DWORD d;
    // The type is stored with the value and nothing is converted: V1 holds the text "3" and is
    // still refused as a number.
    EXPECT_EQ(ReadSettingString(kKey, "D", &s), ERROR_INVALID_DATA);
    EXPECT_EQ(ReadSettingDword(kKey, "V1", &d), ERROR_INVALID_DATA);
}

TEST_F(Settings, MissingKeysAreCreatedOnWriteAndNamesIgnoreCase) {
    std::string value;
    // These calls have to come before the first write, as the check below relies on none of them
    // having made the file.
    EXPECT_FALSE(SettingsKeyExists(kKey));
    EXPECT_EQ(ReadSettingString(kKey, "LANGUAGE", &value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteSettingValue(kKey, "LANGUAGE"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(SettingsFilePath()));  // reading created nothing

    ASSERT_EQ(WriteSettingString(kKey, "LANGUAGE", "1033"), ERROR_SUCCESS);
    EXPECT_TRUE(SettingsKeyExists("software\\pyr."));
    // Besides the different case, a backslash at the end of the key is accepted and ignored.
    EXPECT_EQ(ReadSettingString("Software\\Pyr.\\", "language", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, "1033");
    ASSERT_EQ(WriteSettingString("software\\pyr.", "Language", "2052"), ERROR_SUCCESS);  // same value
    EXPECT_EQ(ReadSettingString(kKey, "LANGUAGE", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, "2052");
    EXPECT_EQ(ReadSettingString("SOFTWARE\\Other", "LANGUAGE", &value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteSettingValue(kKey, "LANGUAGE"), ERROR_SUCCESS);
    EXPECT_EQ(ReadSettingString(kKey, "LANGUAGE", &value), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SettingsKeyExists(kKey));  // the key stays, like a registry key
}

TEST_F(Settings, RewritesKeepOtherKeysCommentsAndUnknownLines) {
    fs::create_directories(m_dir / "PYR.");
    std::ofstream(SettingsFilePath()) << "; written by hand\n"
                                         "[SOFTWARE\\PYR.]\n"
                                         "LANGUAGE=\"1\"\n"
                                         "a line we do not understand\n"
                                         "\n"
                                         "[Other]\n"
                                         "KEEP=dword:0000002a\n";
    ASSERT_EQ(WriteSettingString(kKey, "LANGUAGE", "2"), ERROR_SUCCESS);
    ASSERT_EQ(WriteSettingString(kKey, "NEW", "x"), ERROR_SUCCESS);
    ASSERT_EQ(WriteSettingString("Third", "T", "y"), ERROR_SUCCESS);
    // LANGUAGE changes in its own place. NEW goes after the last line of its section that is not
    // blank, so the blank line still separates it from [Other]. Third did not exist and is added
    // at the end behind a blank line of its own.
    EXPECT_EQ(FileText(),
              "; written by hand\n"
              "[SOFTWARE\\PYR.]\n"
              "LANGUAGE=\"2\"\n"
              "a line we do not understand\n"
              "NEW=\"x\"\n"
              "\n"
              "[Other]\n"
              "KEEP=dword:0000002a\n"
              "\n"
              "[Third]\n"
              "T=\"y\"\n");
    // A temporary or lock file left beside the settings would fail here.
    for (const auto& e : fs::directory_iterator(m_dir / "PYR."))
        EXPECT_EQ(e.path().filename(), "settings.ini") << "left behind: " << e.path();
}

TEST_F(Settings, UnchangedLinesKeepTheirBytesAndLineEnds) {
    fs::create_directories(m_dir / "PYR.");
    // An added line takes its line end from the file. In the mixed case that is LF, as on the
    // first line, while the rewritten LANGUAGE line keeps its CR LF. A last line without an end is
    // given one before anything is added after it.
    const struct {
        const char* name;
        std::string before;
        std::string after;  // once LANGUAGE is "2" and NEW is "x"
    } cases[] = {
        {"CR LF throughout",
         "; by hand\r\n[SOFTWARE\\PYR.]\r\nLANGUAGE=\"1\"\r\n  odd = line  \r\n\r\n",
         "; by hand\r\n[SOFTWARE\\PYR.]\r\nLANGUAGE=\"2\"\r\n  odd = line  \r\nNEW=\"x\"\r\n\r\n"},
        {"mixed ends, last line without one", "[SOFTWARE\\PYR.]\nLANGUAGE=\"1\"\r\nkeep\t \r",
         "[SOFTWARE\\PYR.]\nLANGUAGE=\"2\"\r\nkeep\t \r\nNEW=\"x\"\n"},
        // A value that cannot be read stays as it is when others are written.
        {"unreadable value kept", "[SOFTWARE\\PYR.]\r\nLANGUAGE=\"bad\\q\"\r\nOTHER=dword:zz\r\n",
         "[SOFTWARE\\PYR.]\r\nLANGUAGE=\"2\"\r\nOTHER=dword:zz\r\nNEW=\"x\"\r\n"},
        {"new section after CR LF lines", "[Other]\r\nA=\"1\"",
         "[Other]\r\nA=\"1\"\r\n\r\n[SOFTWARE\\PYR.]\r\nNEW=\"x\"\r\nLANGUAGE=\"2\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(SettingsFilePath(), std::ios::binary | std::ios::trunc) << c.before;
        // NEW is written before LANGUAGE, and the last case depends on it: the section is made for
        // NEW, so LANGUAGE comes below it.
        ASSERT_EQ(WriteSettingString(kKey, "NEW", "x"), ERROR_SUCCESS);
        ASSERT_EQ(WriteSettingString(kKey, "LANGUAGE", "2"), ERROR_SUCCESS);
        EXPECT_EQ(FileText(), c.after);
    }
    // Reading an unreadable value fails and changes nothing.
    std::ofstream(SettingsFilePath(), std::ios::binary | std::ios::trunc) << "[SOFTWARE\\PYR.]\r\nLANGUAGE=bad\r\n";
    std::string value;
    // The value is neither quoted text nor a dword, so it is reported as invalid data and not as
    // missing.
    EXPECT_EQ(ReadSettingString(kKey, "LANGUAGE", &value), ERROR_INVALID_DATA);
    EXPECT_EQ(FileText(), "[SOFTWARE\\PYR.]\r\nLANGUAGE=bad\r\n");
}

TEST_F(Settings, ALinkedFileIsWrittenThroughItsLinkOnlyInsideTheSettingsFolder) {
    fs::create_directories(m_dir / "PYR./kept");
    std::ofstream(m_dir / "PYR./kept/real.ini", std::ios::binary) << "[Other]\r\nA=\"1\"\r\n";
    fs::permissions(m_dir / "PYR./kept/real.ini", fs::perms(0600));
    // A relative link is resolved from the folder that holds it, so this leads to
    // PYR./kept/real.ini.
    fs::create_symlink("kept/real.ini", SettingsFilePath());
    ASSERT_EQ(WriteSettingString("Other", "A", "2"), ERROR_SUCCESS);
    // Renaming a new file over the settings path would have replaced the link. It must survive,
    // and the new value must be found through it.
    EXPECT_TRUE(fs::is_symlink(SettingsFilePath()));
    EXPECT_EQ(FileText(), "[Other]\r\nA=\"2\"\r\n");
    for (const auto& e : fs::directory_iterator(m_dir / "PYR./kept"))
        EXPECT_EQ(e.path().filename(), "real.ini") << "left behind: " << e.path();
    // A link whose file does not exist yet gets that file.
    fs::remove(SettingsFilePath());
    // This link is absolute and leads nowhere yet, so the write has to create the target and not a
    // file in place of the link.
    fs::create_symlink(m_dir / "PYR./kept/new.ini", SettingsFilePath());
    ASSERT_EQ(WriteSettingDword("K", "D", 5), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(SettingsFilePath()));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "PYR./kept/new.ini"));
    // A newly made file is open to its owner alone; the mask limits the comparison to the nine
    // permission bits.
    EXPECT_EQ(fs::status(m_dir / "PYR./kept/new.ini").permissions() & fs::perms::all, fs::perms(0600));

    // A link out of the folder, relative or absolute, with its file or without: what it leads to stays as
    // it was (or is not made), and the settings file takes its place as a file of its own.
    fs::create_directories(m_dir / "elsewhere");
    // The first link leads to a file that exists and the second to one that does not. Both leave
    // PYR., one by "..", the other by an absolute path.
    for (const std::string& link : {std::string("../elsewhere/real.ini"), std::string(m_dir / "elsewhere/absent.ini")}) {
        SCOPED_TRACE(link);
        std::ofstream(m_dir / "elsewhere/real.ini", std::ios::binary) << "[Other]\r\nA=\"1\"\r\n";
        // The first pass leaves an ordinary file here, and create_symlink fails when its path is
        // taken.
        fs::remove(SettingsFilePath());
        fs::create_symlink(link, SettingsFilePath());
        ASSERT_EQ(WriteSettingString("Other", "B", "3"), ERROR_SUCCESS);
        EXPECT_FALSE(fs::is_symlink(SettingsFilePath()));
        // B is the one value looked for; whether A is carried over from the linked file is left
        // open.
        EXPECT_NE(FileText().find("B=\"3\""), std::string::npos);
        std::ifstream in(m_dir / "elsewhere/real.ini", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Other]\r\nA=\"1\"\r\n");
        EXPECT_FALSE(fs::exists(m_dir / "elsewhere/absent.ini"));
        EXPECT_EQ(fs::status(SettingsFilePath()).permissions() & fs::perms::all, fs::perms(0600));
    }
}

TEST_F(Settings, AFileTooLargeIsRefusedAndKept) {
    fs::create_directories(m_dir / "PYR.");
    // The filler is one comment line of 1,048,576 semicolons, which with the other bytes takes the
    // file just over 1 MiB. V stands intact near the top, so the size is what causes the refusal.
    const std::string big = "[SOFTWARE\\PYR.]\nV=\"1\"\n" + std::string(1u << 20, ';') + "\n";
    std::ofstream(SettingsFilePath(), std::ios::binary) << big;
    std::string value;
    EXPECT_NE(ReadSettingString(kKey, "V", &value), ERROR_SUCCESS);
    EXPECT_NE(WriteSettingString(kKey, "V", "2"), ERROR_SUCCESS);
    // The key is in the text, but a file that is refused counts as holding no keys.
    EXPECT_FALSE(SettingsKeyExists(kKey));
    EXPECT_EQ(FileText(), big);
}

TEST_F(Settings, BadNamesAndUnreadableFilesChangeNothing) {
    // These names are empty, null, or would not come back from an ini line as they went in: "]"
    // ends a section name, "=" ends a value name, a line break starts a new line.
    struct Case {
        const char* key;
        const char* name;
    } bad[] = {{"", "V"}, {nullptr, "V"}, {"A]B", "V"}, {"A\nB", "V"}, {kKey, ""}, {kKey, nullptr},
               {kKey, "A=B"}, {kKey, "[V"}, {kKey, "line\nbreak"}, {kKey, " padded"}};
    for (const Case& c : bad)
        EXPECT_EQ(WriteSettingString(c.key, c.name, "v"), ERROR_INVALID_PARAMETER)
            << (c.key ? c.key : "null") << " / " << (c.name ? c.name : "null");
    EXPECT_FALSE(fs::exists(SettingsFilePath()));

    // A directory cannot be read or replaced as a file even by root, so the test does not depend
    // on who runs it, as one built on permission bits would.
    fs::create_directories(SettingsFilePath());  // something we cannot read as a file
    std::string value;
    EXPECT_NE(ReadSettingString(kKey, "V", &value), ERROR_SUCCESS);
    EXPECT_NE(WriteSettingString(kKey, "V", "v"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(SettingsFilePath()));
}

// "T<t>_<i>", built by appending: GCC 12 misreads "literal" + std::string in Release (-Wrestrict).
std::string ValueName(int t, int i) {
    std::string name = "T";
    name += std::to_string(t);
    name += '_';
    name += std::to_string(i);
    return name;
}

// Four threads write 20 values each into one section of one file. A writer working from an old
// copy of the file would wipe out what another had just added, and one of the 80 reads below would
// miss it.
TEST_F(Settings, ConcurrentWritersLoseNoValue) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                std::string name = ValueName(t, i);
                EXPECT_EQ(WriteSettingDword(kKey, name.c_str(), static_cast<DWORD>(t * 100 + i)), ERROR_SUCCESS);
            }
        });
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i) {
            std::string name = ValueName(t, i);
            DWORD v = 0;
            // The status matters as much as the value: T0_0 holds 0, which is also what v starts
            // with.
            EXPECT_EQ(ReadSettingDword(kKey, name.c_str(), &v), ERROR_SUCCESS) << name;
            EXPECT_EQ(v, static_cast<DWORD>(t * 100 + i));
        }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Private-profile files.

class PrivateProfileFiles : public ::testing::Test {
protected:
    // The path is handed to each call, so this fixture needs no environment variable.
    std::string Path() const { return m_dir / "LoginCloud.ini"; }
    std::string Text() {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The default is "0", so a missing key and one that holds "0" look the same here. The result
    // ends at the first nul, and size must be at least 1 to leave room for it.
    std::string Read(const char* section, const char* key, DWORD size = 2600) {
        std::vector<char> buf(size, 'x');
        GetPrivateProfileString(section, key, "0", buf.data(), size, Path().c_str());
        return buf.data();
    }
    TempDir m_dir;
};

TEST_F(PrivateProfileFiles, ValuesComeBackAsWrittenAndMissingOnesAsTheDefault) {
    const std::string values[] = {"", "plain", "  spaced  ", "\"quoted\"", "'single'", "a = b ; c",
                                  "\xE7\x94\xA8\xE6\x88\xB7", "2024-05-01 12:00:00", "http://h/p?a=1&b=2"};
    int i = 0;
    for (const std::string& v : values) {
        // The number is the position in values, so K1 is "plain" and K2 is "  spaced  " in the
        // checks that follow.
        std::string key = "K" + std::to_string(i++);
        ASSERT_TRUE(WritePrivateProfileString("42", key.c_str(), v.c_str(), Path().c_str())) << v;
        EXPECT_EQ(Read("42", key.c_str()), v);
    }
    // Names match ignoring case; what no file, section or key holds reads as the default.
    EXPECT_EQ(Read("42", "k1"), "plain");
    EXPECT_EQ(Read("43", "K1"), "0");
    EXPECT_EQ(Read("42", "NONE"), "0");
    char small[4];
    // Four bytes hold three characters and the nul, so "plain" is cut to "pla". The result counts
    // the characters copied, without the nul.
    EXPECT_EQ(GetPrivateProfileString("42", "K1", "0", small, sizeof small, Path().c_str()), 3u);
    EXPECT_STREQ(small, "pla");
    // A null value removes the key and leaves the others.
    ASSERT_TRUE(WritePrivateProfileString("42", "K1", nullptr, Path().c_str()));
    EXPECT_EQ(Read("42", "K1"), "0");
    EXPECT_EQ(Read("42", "K2"), "  spaced  ");
}

TEST_F(PrivateProfileFiles, ALineBreakCannotAddLinesAndRefusedWritesChangeNothing) {
    ASSERT_TRUE(WritePrivateProfileString("ID", "0", "alice1", Path().c_str()));
    const std::string before = Text();
    // Written as it stands, this value would end its line and open a [TOKEN] section; the last
    // check makes sure no such section can be read.
    EXPECT_FALSE(WritePrivateProfileString("ID", "0", "x\r\n[TOKEN]\r\n0=forged", Path().c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a]b", "0", "v", Path().c_str()));
    EXPECT_FALSE(WritePrivateProfileString("ID", "k=v", "v", Path().c_str()));
    // Section 1 is fine and section 2 has a nul inside its value. The batch is refused as a whole,
    // so section 1 must not be written either.
    EXPECT_FALSE(WritePrivateProfileSections(Path(), {{"1", {{"NAME", "ok"}}}, {"2", {{"NAME", std::string("a\0b", 3)}}}}));
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(Read("TOKEN", "0"), "0");
}

TEST_F(PrivateProfileFiles, OneBatchKeepsForeignLinesAndWritesCrLfInOrder) {
    std::ofstream(Path(), std::ios::binary) << "; kept\r\n[ID]\r\n0=alice1\r\nPASSWORD=old\r\n\r\n[7]\r\nNAME=old\r\nEXTRA = kept \r\n";
    // Names match ignoring case, and a null value removes its key: "id" finds [ID], and "password"
    // removes PASSWORD.
    std::vector<PrivateProfileSection> batch = {
        {"id", {{"0", "bob123"}, {"password", std::nullopt}}},
        {"7", {{"GRADE", "3"}, {"name", "new"}}},
        {"8", {{"GRADE", "5"}, {"NAME", "eight"}}},
        {"9", {{"GRADE", std::nullopt}}},  // nothing to write: no section
    };
    ASSERT_TRUE(WritePrivateProfileSections(Path(), batch));
    // A changed line takes the batch's spelling, so NAME=old becomes name=new where it stood.
    // GRADE comes first in the batch but is new to section 7, so it goes after the lines already
    // there, while section 8 is new and keeps the batch's order.
    EXPECT_EQ(Text(),
              "; kept\r\n[ID]\r\n0=bob123\r\n\r\n[7]\r\nname=new\r\nEXTRA = kept \r\nGRADE=3\r\n\r\n[8]\r\nGRADE=5\r\nNAME=eight\r\n");
    PrivateProfile file;
    ASSERT_TRUE(file.Load(Path()));
    // The spaces around this handwritten value are dropped on reading, though its line stays byte
    // for byte in the file.
    EXPECT_EQ(file.Get("7", "extra", "0"), "kept");
    EXPECT_EQ(file.Get("8", "NAME", "0"), "eight");
    // Find tells a missing key from a stored one by returning null, which Get with its default
    // cannot do.
    EXPECT_EQ(file.Find("9", "GRADE"), nullptr);
}

// A batch that changes nothing leaves the file as it is (no replace: same inode); one that changes
// a value, or writes a file that is not there yet, replaces it.
TEST_F(PrivateProfileFiles, ABatchThatChangesNothingLeavesTheFileInPlace) {
    // Gives 0 when there is no file, and the check on first rules that out before inodes are
    // compared.
    auto inode = [this] {
        struct stat st {};
        return ::stat(Path().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const std::vector<PrivateProfileSection> batch = {{"7", {{"GRADE", "3"}, {"NAME", "seven"}}},
                                                      {"8", {{"GRADE", "5"}}}};
    ASSERT_TRUE(WritePrivateProfileSections(Path(), batch));
    const std::string text = Text();
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    ASSERT_TRUE(WritePrivateProfileSections(Path(), batch));
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(Text(), text);
    // Section 7 is not named in this batch and must come through the replacement unchanged.
    ASSERT_TRUE(WritePrivateProfileSections(Path(), {{"8", {{"GRADE", "4"}}}}));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(Text(), "[7]\r\nGRADE=3\r\nNAME=seven\r\n\r\n[8]\r\nGRADE=4\r\n");
}

// Each thread writes 25 sections with numbers of its own, thread 3 for example 300 to 324, so none
// of the 100 should overwrite another.
TEST_F(PrivateProfileFiles, WritersOnSeveralThreadsLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                std::string section = std::to_string(t * 100 + i);
                WritePrivateProfileSections(Path(), {{section, {{"NAME", "n" + section}}}});
            }
        });
    for (auto& w : writers) w.join();
    PrivateProfile file;
    ASSERT_TRUE(file.Load(Path()));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) {
            std::string section = std::to_string(t * 100 + i);
            // The results of the writes are not looked at in the threads; a failed or lost one
            // shows here, because the default "0" never equals "n" plus the number.
            EXPECT_EQ(file.Get(section, "NAME", "0"), "n" + section);
        }
}
