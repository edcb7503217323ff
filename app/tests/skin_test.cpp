/*
 * Checks the staged skin in two ways: as XML trees, walked for text ids, image names and option
 * groups, and as controls built through a paint manager and looked up or rendered. The tree walks
 * collect names into sets first and compare them afterwards with the language files, the images on
 * disk or each other. Several end with a check for one known name, so that a walk which found too
 * little fails instead of passing. The fixture loads the shared resource manager before each test
 * and releases it after, and the rendering test switches that manager's language as it goes.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "app/language.h"
#include "app/main_wnd.h"
#include "app/private_font.h"
#include "app/tests/test_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/device_tables.h"
#include "devices/device_option.h"
#include "platform/duilib/UIXml.h"
#include "platform/duilib/UIlib.h"

namespace {

// A file that cannot be opened gives an empty string, which callers meet as a parse error or as
// text without matches.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes a name relative to the staged skin folder. A parse error fails the test but does not stop
// it, so callers have to check for null before walking the tree.
std::unique_ptr<CXmlNode> ParseSkinFile(const std::string& name) {
    std::string error;
    auto root = ParseXml(ReadAll(apptest::StagedSkinFolder() + name), &error);
    EXPECT_TRUE(root) << name << ": " << error;
    return root;
}

// Every XML file of the staged skin, the device pages written at build time included, relative to it.
std::vector<std::string> SkinXmlFiles() {
    namespace fs = std::filesystem;
    const fs::path root = apptest::StagedSkinFolder();
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path().lexically_relative(root).string());
    // Directory iteration has no fixed order; sorting makes failures come in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

// The text ids the skin files show through the language files.
std::set<std::string> ResourceTextIds() {
    std::set<std::string> ids;
    // A std::function rather than auto, because the lambda calls itself through its own name.
    std::function<void(const CXmlNode&)> walk = [&](const CXmlNode& n) {
        // Only nodes marked resourcetext="true" hold ids in text and tooltip; in others these
        // attributes are plain wording and must not be looked up.
        const char* resource = n.Attribute("resourcetext");
        if (resource && std::string(resource) == "true") {
            for (const char* attr : {"text", "tooltip"})
                if (const char* v = n.Attribute(attr); v && *v) ids.insert(v);
        }
        for (const auto& c : n.children) walk(*c);
    };
    for (const std::string& file : SkinXmlFiles())
        if (auto root = ParseSkinFile(file)) walk(*root);
    // Without this, a staging that lacked the device pages would only shrink the set and let the
    // translation test pass on fewer ids.
    EXPECT_TRUE(ids.count("dpi_text")) << "the device pages are walked too";
    return ids;
}

// The resource manager is one object for the whole process, so what a test loads or switches is
// released again before the next test starts.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        // Has to come before LoadResource, which is given a bare file name.
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
    }
    void TearDown() override { CResourceManager::GetInstance()->Release(); }
    // The skin built into pm; null when it does not build (the failure says why).
    static CControlUI* Build(CPaintManagerUI& pm, const char* name, const char* skin) {
        // No window stands behind the manager, so the null handle is enough for lookups and
        // off-screen drawing.
        pm.Init(nullptr, name);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(skin, nullptr, nullptr, &pm);
        EXPECT_NE(root, nullptr) << builder.GetLastErrorMessage();
        // Attached only when it was built; the tests reach their controls through pm afterwards.
        if (root) pm.AttachDialog(root);
        return root;
    }
};

TEST_F(SkinTest, EveryListedLanguageTranslatesEveryTextIdInUse) {
    Json::Value config = CJsonFile::Load(apptest::StageFolder() + "DefaultData/" + kLanguageConfigName);
    const Json::Value& list = JsonArray(config, "Language");
    // At least the two languages asked for by name at the end, cn and en.
    ASSERT_GE(list.size(), 2u);
    std::set<std::string> ids = ResourceTextIds();
    // Ids the code translates or shows itself.
    for (const char* id : {"Repeat_input_text", "Repeat_Delay_Time", "message_text_9", "message_text_11",
                           "message_text_20", "message_text_22", "smart_eyes_file_refused", "gm_1210library_text", "gm_1204library_text"})
        ids.insert(id);
    // insert reports false for a name already there, so a language listed twice fails at its
    // second entry.
    std::set<std::string> names;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", (int)i, entry)) << i;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        SCOPED_TRACE(entry.file);
        auto root = ParseSkinFile(entry.file);
        ASSERT_TRUE(root);
        std::set<std::string> defined;
        // An id with an empty value is left out of the set and so counts as missing: it would show
        // nothing on screen.
        for (const auto& t : root->children)
            if (const char* id = t->Attribute("id"); id && t->Attribute("value") && *t->Attribute("value"))
                defined.insert(id);
        // Expectations rather than assertions, so one run reports every id a language lacks.
        for (const std::string& id : ids) EXPECT_TRUE(defined.count(id)) << "missing " << id;
    }
    EXPECT_TRUE(names.count("cn"));
    EXPECT_TRUE(names.count("en"));
}

// The main window's own pages change language with the rest: every text of the main skin that is a word
// is a text id of the language files (the numbers of the options, the program's and the products' names
// are not).
TEST_F(SkinTest, TheMainSkinShowsWordsOnlyThroughTextIds) {
    auto root = ParseSkinFile("main.xml");
    ASSERT_TRUE(root);
    int words = 0;
    std::function<void(const CXmlNode&)> walk = [&](const CXmlNode& n) {
        const char* text = n.Attribute("text");
        const bool resource = n.Attribute("resourcetext") && std::string(n.Attribute("resourcetext")) == "true";
        // Only a text equal to a whole display name is excused; a sentence that contains a product
        // name still counts as words.
        const bool productName = text && std::any_of(kDeviceOptionTable.begin(), kDeviceOptionTable.end(), [&](const DeviceOptionInfo& o) {
            return std::string(o.displayName) == text;
        });
        // One letter makes a text a word: "1000" is passed over, "1000 Hz" needs a text id. The
        // cast is there because isalpha is undefined for negative char values, which UTF-8 bytes
        // can be.
        if (text && std::string(text) != "PYR." && !productName && std::any_of(text, text + std::strlen(text), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
            ++words;
            EXPECT_TRUE(resource) << n.Attribute("name") << ": \"" << text << "\" is shown as it stands";
        }
        for (const auto& c : n.children) walk(*c);
    };
    walk(*root);
    // Guards against a walk that found almost nothing, which would satisfy the check above without
    // testing it.
    EXPECT_GT(words, 10);
}

TEST_F(SkinTest, MainSkinHasTheFrameTheWindowBindsTo) {
    CPaintManagerUI pm;
    pm.SetClientSize(CMainWnd::kWidth, CMainWnd::kHeight);
    // Nothing below can be looked up without the skin, so a failed build ends the test here.
    ASSERT_NE(Build(pm, "main", "XML_MAIN"), nullptr);
    for (const char* name : {"root", "closebtn", "maxbtn", "restorebtn", "minbtn", "skinbtn", "gamemodebtn", "cloudbtn",
                             "smarteyesbtn", "setbtn", "device_select_layout", "brenx_device_switch",
                             "brenx_device_power_switch", "No_device_Link", "str_test", "gm_name_label"})
        EXPECT_NE(pm.FindControl(name), nullptr) << name;
    // GetInterface gives null for a control of another kind, so the next check also proves that
    // the cast fits.
    auto* pages = static_cast<CTabLayoutUI*>(pm.FindControl("brenx_device_switch")->GetInterface("TabLayout"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetCount(), 5);  // the host pages hold tab indices 0 to 4
    EXPECT_FALSE(pm.FindControl("str_test")->IsVisible());
    EXPECT_TRUE(pm.FindControl("str_test")->IsResourceText());
    // The size written in the skin and the constants of CMainWnd are kept in two places and have
    // to agree.
    EXPECT_EQ(pm.GetInitSize().cx, CMainWnd::kWidth);
    EXPECT_EQ(pm.GetInitSize().cy, CMainWnd::kHeight);
}

// Each host page's title names its product as the device list's row does (the keyboard's page had the
// name of a listed keyboard).
TEST_F(SkinTest, EveryHostPageIsTitledWithItsRowsName) {
    CPaintManagerUI pm;
    ASSERT_NE(Build(pm, "main", "XML_MAIN"), nullptr);
    // The order is the rule here: position n is compared with entry n of kDeviceOptionTable, so a
    // reordered table needs the same change in this list.
    const char* const titles[] = {"brenx_ms_title", "brenx_kb_title", "brenx_mp_title", "brenx_headset_title",
                                  "brenx_hub_title"};
    for (int row = 0; row < 5; ++row) {
        CControlUI* title = pm.FindControl(titles[row]);
        ASSERT_NE(title, nullptr) << titles[row];
        EXPECT_EQ(std::string(title->GetText().GetData()), kDeviceOptionTable[static_cast<std::size_t>(row)].displayName)
            << titles[row];
    }
}

TEST_F(SkinTest, MessageSkinHasTheBoxControls) {
    CPaintManagerUI pm;
    ASSERT_NE(Build(pm, "msg", "XML_MSG"), nullptr);
    for (const char* name : {"MessageTitle", "MessageText", "confirm_btn", "cancel_btn", "closebtn"})
        EXPECT_NE(pm.FindControl(name), nullptr) << name;
}

TEST_F(SkinTest, EveryImageTheSkinNamesExists) {
    std::set<std::string> files;
    std::function<void(const CXmlNode&)> walk = [&](const CXmlNode& n) {
        for (const auto& [key, value] : n.attributes) {
            std::size_t at = value.find("file='");
            // "file='" is six characters long, so the name starts at at + 6 and runs to the next
            // quote: "file='a/b.png' fade='9'" gives the quote at 13 and a length of 13 - 0 - 6 =
            // 7, "a/b.png".
            if (at != std::string::npos) files.insert(value.substr(at + 6, value.find('\'', at + 6) - at - 6));
            else if (key == "icon" || key == "path" || (value.size() > 4 && value.compare(value.size() - 4, 4, ".png") == 0))
                files.insert(value);
        }
        for (const auto& c : n.children) walk(*c);
    };
    for (const std::string& file : SkinXmlFiles())
        if (auto root = ParseSkinFile(file)) walk(*root);
    // Fails when the device pages were not staged, in which case their images would go unchecked
    // without notice.
    ASSERT_TRUE(files.count("img/keycap.png")) << "the device pages are walked too";
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        QImage image(QString::fromStdString(apptest::StagedSkinFolder() + f));
        // A path attribute may name an XML file, which cannot load as a picture, so for those it
        // is enough that the file opens.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".xml") == 0) {
            EXPECT_TRUE(std::ifstream(apptest::StagedSkinFolder() + f).good());
        } else {
            EXPECT_FALSE(image.isNull());
        }
    }
}

// Every image the program's code names, written out or built the way the device list rows build theirs,
// is in the staged skin: a name that compares right but whose file is missing shows nothing.
TEST_F(SkinTest, EveryImageTheCodeNamesExists) {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    // Group 1 takes whatever stands in file='...'; group 2 takes a quoted .png path with at least
    // one slash. "common/a.png" is collected, while a bare "a.png" is not.
    const std::regex named(R"re(file='([^']+)'|"([A-Za-z0-9_]+/[A-Za-z0-9_/]+\.png)")re");
    for (const char* folder : {"app", "devices", "pages", "devset", "gamemode", "webcam", "cloud"}) {
        // The sources are read while the test runs, so the folder given at build time has to be
        // there; a subfolder that is absent is skipped.
        const fs::path root = fs::path(PYR_SOURCE_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string path = e.path().string();
            // Test sources stay out; the pattern above would otherwise match its own text and add
            // a name that is no file.
            if (!e.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
            if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
            const std::string text = ReadAll(path);
            // The iterator keeps pointers to the text and the pattern, so both are named objects
            // that outlive the loop.
            for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
                // Just one of the two groups takes part in a match; the other is unmatched and
                // would give an empty name.
                const std::string name = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
                if (name.find('%') == std::string::npos) files.insert(name);  // a format, not a name
            }
        }
    }
    // Seven kinds with two flags give 14 rows and 56 names, with repeats falling together in the
    // set. Each is copied into a string before its row goes out of scope.
    for (int kind = 0; kind <= 6; ++kind)
        for (int flag : {0, 1}) {
            CDeviceOptionUI row;
            row.SetDeviceKind(kind, flag);
            for (const char* image : {row.GetNormalImage(), row.GetSelectedImage(), row.GetSynchroNormalImage(),
                                      row.GetSynchroSelectedImage()})
                files.insert(image);
        }
    // One known name for each way of collecting and for several folders; if a pattern or a folder
    // stopped matching, the loop below would have less to check and still pass.
    ASSERT_TRUE(files.count("sysbtn/haveNewInfo.png")) << "the update badge is among them";
    ASSERT_TRUE(files.count("power/Phone_type_other.png"));
    ASSERT_TRUE(files.count("common/device_ico/kb_device_synchro_selected.png"));
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        // A few name a file of the program folder ("skin/icon/..."), the rest one of the skin folder.
        const bool inSkin = !QImage(QString::fromStdString(apptest::StagedSkinFolder() + f)).isNull();
        EXPECT_TRUE(inSkin || !QImage(QString::fromStdString(apptest::StageFolder() + f)).isNull());
    }
}

// An option group spans the whole window, so two pages naming one group would clear each other's choice.
TEST_F(SkinTest, NoTwoSkinFilesShareAnOptionGroup) {
    // Maps each group to the first file that names it.
    std::map<std::string, std::string> owner;
    for (const std::string& file : SkinXmlFiles()) {
        auto root = ParseSkinFile(file);
        if (!root) continue;
        std::function<void(const CXmlNode&)> walk = [&](const CXmlNode& n) {
            if (const char* group = n.Attribute("group"); group && *group) {
                // emplace leaves an existing entry alone and returns it. A group repeated within
                // a.xml passes, since its owner is the same file; the same group in b.xml fails
                // and the message names both.
                auto [at, added] = owner.emplace(group, file);
                EXPECT_TRUE(added || at->second == file) << group << " in " << at->second << " and " << file;
            }
            for (const auto& c : n.children) walk(*c);
        };
        walk(*root);
    }
    EXPECT_TRUE(owner.count("veyram5device_polling_rate"));
}

}  // namespace

namespace {

// Each staged private font adds the face its language asks for; a missing file adds nothing.
TEST_F(SkinTest, PrivateFontsGiveTheLanguageFaces) {
    // Pairs a position in kPrivateFontFiles with the face of a language that uses it. The two
    // numberings differ: file 2 belongs to language 15 and file 3 to language 2.
    const std::pair<int, const char*> faces[] = {
        {0, LanguageFontFace(0)}, {1, LanguageFontFace(1)}, {2, LanguageFontFace(15)}, {3, LanguageFontFace(2)}};
    for (auto [file, face] : faces) {
        SCOPED_TRACE(kPrivateFontFiles[file]);
        CPrivateFont font;
        font.SetBaseFolder(apptest::StageFolder());
        std::string path = font.Path() + kPrivateFontFiles[file];
        // The names are written with backslashes. Only the copy used to look for the file is
        // changed; Load gets the name as it is in the table.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!std::ifstream(path).good()) continue;  // set-up found no package for it
        ASSERT_TRUE(font.Load(kPrivateFontFiles[file]));
        // Asked between Load and Unload, while the font is registered.
        EXPECT_TRUE(QFontDatabase::families().contains(face));
        font.Unload();
        EXPECT_FALSE(font.IsLoaded());
    }
    CPrivateFont missing;
    missing.SetBaseFolder(apptest::StageFolder());
    EXPECT_FALSE(missing.Load("Font\\NoSuchFont.ttf"));
    EXPECT_FALSE(missing.IsLoaded());
}

// Renders the main frame with the private fonts in each language; with PYR_SNAPSHOT_DIR set the pictures
// are kept there for a look.
TEST_F(SkinTest, MainFrameRendersInEveryLanguage) {
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        // The result is ignored on purpose of the loop: a font file that is not installed is no
        // failure, and the frame is then drawn with another face.
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    // Null when the variable is not set; the frames are then rendered and checked but not saved.
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    // The expected size follows dpi / 96: the window of 800 x 572 becomes 600 x 429 at 72, 1200 x
    // 858 at 144 and 1600 x 1144 at 192.
    for (int dpi : {72, 96, 144, 192}) {
        for (int index : {0, 1, 2}) {
            LanguageEntry entry;
            ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", index, entry));
            // The language is switched before the skin is built, so the controls of this round
            // show its texts.
            CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
            ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
            // A new manager for each round, so that no control or size is carried over from the
            // last one.
            CPaintManagerUI pm;
            pm.Init(nullptr, "main");
            SetSharedWindowFonts(pm, LanguageFontFace(index));
            pm.SetDPI(dpi);
            pm.SetClientSize(CMainWnd::kWidth * dpi / 96, CMainWnd::kHeight * dpi / 96);
            CDialogBuilder builder;
            CControlUI* root = builder.Create("XML_MAIN", nullptr, nullptr, &pm);
            ASSERT_NE(root, nullptr);
            pm.AttachDialog(root);
            QImage shot = pm.Snapshot();
            ASSERT_EQ(shot.width(), CMainWnd::kWidth * dpi / 96);
            // The no-device title is drawn in the middle of the page area.
            CControlUI* title = pm.FindControl("no_device_title");
            RECT r = title->GetPos();
            // Counts the pixels brighter than 160 of 255 within the title. More than 20 means that
            // glyphs were drawn; this relies on the background beneath being darker than that.
            int lit = 0;
            for (int x = r.left; x < r.right; ++x)
                for (int y = r.top; y < r.bottom; ++y)
                    if (qGray(shot.pixel(x, y)) > 160) ++lit;
            EXPECT_GT(lit, 20) << entry.name;
            if (keep)
                shot.save(QString("%1/main_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
            // The host pages in this language: the texts are the language file's.
            if (dpi == 96) {
                // The notice for no device is hidden first, so that the pictures show the host
                // pages.
                pm.FindControl("No_device_Link")->SetVisible(false);
                auto* pages = static_cast<CTabLayoutUI*>(pm.FindControl("brenx_device_switch")->GetInterface("TabLayout"));
                for (int page : {0, 1}) {
                    pages->SelectItem(page);
                    // Taken even when nothing is kept, so both pages are drawn in each language.
                    const QImage host = pm.Snapshot();
                    if (keep)
                        host.save(QString("%1/host_%2_%3.png").arg(keep).arg(page ? "keyboard" : "mouse").arg(entry.name.c_str()));
                }
                auto* resources = CResourceManager::GetInstance();
                EXPECT_EQ(pm.FindControl("brenx_winflag_option")->GetText(), resources->GetText("kb_winlock_text"));
                EXPECT_EQ(pm.FindControl("brenx_pointer_precision_check")->GetText(), resources->GetText("pointer_precision_text"));
                // If a lookup that failed gave back the id, the comparisons above would hold with
                // the id on both sides; this rules that out for the first one.
                EXPECT_NE(std::string(resources->GetText("kb_winlock_text")), "kb_winlock_text");
            }
            // The fonts are shared and not tied to pm, so they are removed here; the next round
            // needs its own face and size.
            pm.RemoveAllFonts(true);
        }
    }
    // Unloaded only after the last frame is drawn, in the reverse order of loading.
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
}

}  // namespace
