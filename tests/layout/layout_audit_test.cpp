// The audit itself, on small skins that hold one fault each and on their mended forms.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "tests/layout/layout_audit.h"

namespace {

// One row of the table: a skin fragment and the single finding it must give. The test wraps the
// fragment in a root layout, audits it and compares the result, so a new case needs only a new
// row.
struct Case {
    const char* what;
    const char* body;          // the root's children, laid out in a 300 x 200 window
    // When this is nullptr the control is nullptr too, and the test reads neither as a string.
    const char* kind;          // the finding expected, or nullptr for none
    const char* control;       // the control it names
};

// Each faulty body must give exactly one finding. In the first, 250 + 100 pixels in a 300 pixel
// row puts b 50 beyond the edge; in the squeezed one, a 300 pixel control leaves b no width. Two
// overlapping buttons count once, under a.
const Case kCases[] = {
    {"a button beyond its row", R"(<HorizontalLayout height="30"><Control width="250"/><Button name="b" width="100"/></HorizontalLayout>)",
     "outside", "b"},
    {"a row beyond the window", R"(<Control height="190"/><HorizontalLayout height="30"><Button name="b"/></HorizontalLayout>)",
     "outside", "b"},
    {"the same in a scroll view", R"(<VerticalLayout vscrollbar="true"><Control height="190"/><Button name="b" height="30"/></VerticalLayout>)",
     nullptr, nullptr},
    {"a scroll view whose bar is not drawn", R"(<HorizontalLayout hscrollbar="true" height="30"><Control width="290"/><Button name="b" width="100"/></HorizontalLayout>)",
     "outside", "b"},
    {"two buttons over each other", R"(<Container height="30"><Button name="a"/><Button name="b" float="true" pos="10,0,40,30"/></Container>)",
     "overlap", "a"},
    {"buttons side by side", R"(<HorizontalLayout height="30"><Button name="a" width="100"/><Button name="b" width="100"/></HorizontalLayout>)",
     nullptr, nullptr},
    {"a text wider than its label", R"(<Label name="t" text="a text far wider than the forty pixels it has" width="40" height="30"/>)",
     "clipped", "t"},
    {"an ellipsis is cut text too", R"(<Label name="t" text="a text far wider than the forty pixels it has" endellipsis="true" width="40" height="30"/>)",
     "clipped", "t"},
    {"a text that fits", R"(<Label name="t" text="fits" width="100" height="30"/>)", nullptr, nullptr},
    {"a wrapped text taller than its label", R"(<Label name="t" text="one two three four five six seven eight nine ten" wordbreak="true" width="60" height="20"/>)",
     "clipped", "t"},
    {"a button the layout gave no room", R"(<HorizontalLayout height="30"><Control width="300"/><Button name="b" text="x"/></HorizontalLayout>)",
     "squeezed", "b"},
    {"a picture the window cannot load", R"(<Control name="p" height="30" bkimage="file='no/such.png' dest='0,0,30,30'"/>)",
     "no image", "p"},
    {"a hidden page is not looked at", R"(<HorizontalLayout height="30" visible="false"><Control width="250"/><Button name="b" width="100"/></HorizontalLayout>)",
     nullptr, nullptr},
};

TEST(LayoutAudit, FindsEachFaultAndNothingInTheMendedForms) {
    // QApplication keeps references to argc and argv, so they are static and outlast this test, as
    // the application does.
    static int argc = 1;
    static char arg0[] = "layout_audit_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh manager for each case keeps one skin's controls out of the next audit.
        CPaintManagerUI pm;
        pm.Init(nullptr, "audit");
        // The manager has no window to take a size from, so it is given the one the cases are
        // reckoned for.
        pm.SetClientSize(300, 200);
        const std::string xml = std::string(R"(<Window size="300,200"><VerticalLayout name="root">)") + c.body + "</VerticalLayout></Window>";
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml.c_str(), nullptr, nullptr, &pm);
        ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
        pm.AttachDialog(root);
        const auto findings = layout_audit::Audit(pm);
        if (!c.kind) {
            EXPECT_TRUE(findings.empty()) << layout_audit::Describe(findings, c.what);
            // Leaves before the comparisons below, which would build on a null kind.
            continue;
        }
        // Stops the whole test on a wrong count, since findings[0] must exist below.
        ASSERT_EQ(findings.size(), 1u) << layout_audit::Describe(findings, c.what);
        EXPECT_EQ(findings[0].kind, c.kind);
        const std::string& path = findings[0].control;
        // Keeps the last name of the path: "root/b" gives "b". Without a slash, npos + 1 wraps to
        // 0 and the whole path is compared.
        EXPECT_EQ(path.substr(path.rfind('/') + 1), c.control) << path;
    }
}

}  // namespace
