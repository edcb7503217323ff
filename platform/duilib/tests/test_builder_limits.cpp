// What the skin builder owns and frees, and the bounds it keeps on depth and size.
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

using namespace uitest;

namespace {

// A control that counts the ones alive, so that one never freed shows.
struct Probe : CContainerUI {
    // Shared by all probes of the process, so SetUp must reset it before a test counts.
    static inline int alive = 0;
    static inline int built = 0;
    Probe() { ++alive, ++built; }
    ~Probe() override { --alive; }
};

struct ProbeCallback : IDialogBuilderCallback {
    CControlUI* CreateControl(LPCTSTR cls) override { return StrEqNoCase(cls, "Probe") ? new Probe : nullptr; }
};

// Skin files in a folder of their own, made the resource folder while the fixture lives.
class SkinFiles : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_TRUE(dir.isValid());
        // The path is a static setting of the paint manager, not one of a single window, so
        // TearDown has to replace it before the folder is deleted with dir.
        CPaintManagerUI::SetResourcePath((dir.path() + "/").toUtf8().constData());
        Probe::alive = Probe::built = 0;
    }
    void TearDown() override { UseTestSkin(); }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void Write(const char* name, const std::string& text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Nested(2, x) gives two opening Probe tags, x, then two closing tags, so x sits at depth 3.
    static std::string Nested(int levels, const std::string& inner) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<Probe>";
        s += inner;
        for (int i = 0; i < levels; ++i) s += "</Probe>";
        return s;
    }

    QTemporaryDir dir;
    ProbeCallback cb;
};

// Window is no control itself: the first control built becomes the returned root, as a does in the
// first row, and the others are not its children. Under a Probe root the repeats add up instead:
// three times one.xml and twice the two probes of two.xml give 3 + 2 * 2 = 7.
TEST_F(SkinFiles, EveryControlBuiltIsOwnedAndFreed) {
    Write("one.xml", R"(<Probe name="inc"/>)");
    Write("two.xml", R"(<Window><Probe name="x"/><Probe name="y"/></Window>)");
    struct Case {
        const char* skin;
        const char* rootName;  // of the tree the build returns
        int rootChildren;
    } cases[] = {
        {R"(<Window><Probe name="a"/><Button/><Probe/></Window>)", "a", 0},
        {R"(<Window><Include source="one.xml" count="3"/><Probe/></Window>)", "inc", 0},
        {R"(<Window><Include source="two.xml" count="2"/></Window>)", "x", 0},
        {R"(<Probe name="r"><Include source="one.xml" count="3"/><Include source="two.xml" count="2"/></Probe>)", "r", 7},
        {R"(<Probe name="r"><Control><Probe/><Include source="one.xml"/></Control></Probe>)", "r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        {
            CPaintManagerUI pm;
            CDialogBuilder b;
            CControlUI* root = b.Create(c.skin, nullptr, &cb, &pm);
            ASSERT_NE(root, nullptr) << b.GetLastErrorMessage();
            EXPECT_EQ(root->GetName(), c.rootName);
            EXPECT_EQ(static_cast<CContainerUI*>(root->GetInterface("Container"))->GetCount(), c.rootChildren);
            // The manager takes the tree over, so the end of this block frees it and the count
            // below can expect 0.
            pm.AttachDialog(root);
        }
        EXPECT_EQ(Probe::alive, 0);
    }
}

TEST_F(SkinFiles, SkinsBeyondTheBoundsAreRefusedNamingTheFileAndLeaveNothing) {
    // Includes nest the controls of a file in the one that includes it: 16 levels of 40 go deeper than allowed.
    Write("deep.xml", Nested(40, R"(<Include source="deep.xml"/>)"));
    // One row is 1 + 99 = 100 controls, so the 600 repeats in huge.xml would make 60000, over the
    // bound of 50000.
    std::string row = "<Probe>";
    for (int i = 0; i < 99; ++i) row += "<Probe/>";
    Write("row.xml", row + "</Probe>");
    Write("empty.xml", "<Window/>");
    Write("huge.xml", R"(<Probe><Include source="row.xml" count="600"/></Probe>)");
    Write("wide.xml", R"(<Probe><Include source="empty.xml" count="2000000000"/></Probe>)");
    // Repetitions that build nothing count too.
    Write("many.xml", R"(<Probe><Include source="empty.xml" count="30000"/><Include source="empty.xml" count="30000"/></Probe>)");
    // Refused by ParseXml before a control is built, which is why its expected message differs in
    // form from the others.
    Write("nested.xml", Nested(10000, ""));
    struct Case {
        const char* skin;
        const char* message;  // the file and the bound, in the builder's error
    } cases[] = {
        {"deep.xml", "skin \"deep.xml\" refused: controls nested deeper than 256"},
        {"huge.xml", "skin \"huge.xml\" refused: more than 50000 controls (in \"row.xml\")"},
        {"wide.xml", "skin \"wide.xml\" refused: an Include repeats \"empty.xml\" more than 50000 times"},
        {"many.xml", "skin \"many.xml\" refused: more than 50000 controls"},
        {"nested.xml", "nested.xml: elements nested deeper than 256 at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        const auto start = std::chrono::steady_clock::now();
        {
            CPaintManagerUI pm;
            CControlUI* parent = new CVerticalLayoutUI;
            pm.AttachDialog(parent);
            // A refused build must leave nothing behind, both as a tree of its own and when it
            // adds to an existing parent.
            for (CControlUI* into : {static_cast<CControlUI*>(nullptr), parent}) {
                CDialogBuilder b;
                EXPECT_EQ(b.Create(c.skin, nullptr, &cb, &pm, into), nullptr);
                EXPECT_NE(b.GetLastErrorMessage().find(c.message), std::string::npos) << b.GetLastErrorMessage();
                EXPECT_EQ(static_cast<CContainerUI*>(parent)->GetCount(), 0);  // what was added went again
            }
        }
        // Controls taken out of a tree may be deleted from the event loop, so it has to run before
        // the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(Probe::alive, 0);
        // Refused before all the repetitions were tried.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST_F(SkinFiles, ASkinWithinTheBoundsIsBuiltWhole) {
    Write("row.xml", R"(<Window><Probe/><Probe/></Window>)");
    // One level for the probes of row.xml on top of kMaxDepth - 1 reaches the limit exactly, which
    // is still allowed.
    Write("deep.xml", Nested(CDialogBuilder::kMaxDepth - 1, R"(<Include source="row.xml"/>)"));
    // 16000 repeats of two probes and the outer one make 32001 controls, below the bound of 50000.
    Write("wide.xml", R"(<Probe><Include source="row.xml" count="16000"/></Probe>)");
    for (const char* skin : {"deep.xml", "wide.xml"}) {
        SCOPED_TRACE(skin);
        CPaintManagerUI pm;
        CDialogBuilder b;
        CControlUI* root = b.Create(skin, nullptr, &cb, &pm);
        ASSERT_NE(root, nullptr) << b.GetLastErrorMessage();
        // The tree was never attached to pm, so the test frees it itself.
        root->Delete();
        EXPECT_EQ(Probe::alive, 0);
    }
}

}  // namespace
