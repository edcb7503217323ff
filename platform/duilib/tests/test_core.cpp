/*
 * Exercises the toolkit beneath its painting: strings, value parsing, DPI scaling, layout, skin
 * building, resources, image strings, fonts and tooltips. Layout and builder cases mostly hand
 * skin markup to a Host, which builds it against the paint manager in h.pm, and then look controls
 * up by name to read their positions or attributes. The resource manager and the control factory
 * are singletons, so what one case loads, registers or installs there can outlive it. Cases that
 * create controls or fonts without a Host start the application themselves.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

using namespace uitest;

TEST(DuiString, EditingOperationsKeepWithinBounds) {
    CDuiString s("Hello_World_12");
    EXPECT_EQ(s.GetLength(), 14);
    EXPECT_STREQ(s.Left(5), "Hello");
    // Counts past the end are clamped: 99 of 14 characters gives the whole string. Mid from index
    // 40, below, gives an empty string in the same way.
    EXPECT_STREQ(s.Left(99), "Hello_World_12");
    EXPECT_STREQ(s.Mid(6, 5), "World");
    EXPECT_STREQ(s.Mid(40), "");
    EXPECT_STREQ(s.Right(2), "12");
    // The underscores stand at 5 and 11, and a search from the end must give the later one.
    EXPECT_EQ(s.ReverseFind('_'), 11);
    EXPECT_EQ(s.Find("World"), 6);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.CompareNoCase("hello_world_12"), 0);
    EXPECT_NE(s.Compare("hello_world_12"), 0);
    // The return value is the number of replacements. Both single characters become two, so the
    // text grows from 14 to 16 characters.
    EXPECT_EQ(s.Replace("_", "--"), 2);
    EXPECT_STREQ(s, "Hello--World--12");
    CDuiString f;
    f.Format("%s%d", "DPI_slider_", 3);
    EXPECT_TRUE(f == "DPI_slider_3");
    f.Format("%d%s", 29, "%");
    EXPECT_STREQ(f, "29%");
    CDuiString big;
    // Zero padding to 500 characters shows that Format sizes its result by the output and does not
    // cut it at a small buffer.
    big.Format("%0500d", 7);
    EXPECT_EQ(big.GetLength(), 500);
    EXPECT_TRUE(CDuiString() == "");
    EXPECT_TRUE("abc" == CDuiString("abc"));
    // A null pointer constructs an empty string, so callers may pass one on unchecked.
    EXPECT_STREQ(CDuiString(nullptr), "");
}

TEST(Values, ColoursRectsAndBools) {
    // Eight digits read as alpha, red, green, blue. The leading # may also be 0x or be left out,
    // as the next cases show.
    EXPECT_EQ(ParseColorValue("#FF0099FF"), 0xFF0099FFu);
    EXPECT_EQ(ParseColorValue("#0099FF"), 0xFF0099FFu);  // six digits are opaque
    EXPECT_EQ(ParseColorValue("0x460099FF"), 0x460099FFu);
    EXPECT_EQ(ParseColorValue("FFFFFFFF"), 0xFFFFFFFFu);
    // The order is left, top, right, bottom, and a blank after a comma is accepted.
    RECT r = ParseRectValue("1, 2,3,4");
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    // Values the text leaves out come back as 0 instead of failing the whole rectangle.
    RECT part = ParseRectValue("5,6");
    EXPECT_EQ(part.left, 5);
    EXPECT_EQ(part.right, 0);
    EXPECT_TRUE(ParseBoolValue("true"));
    EXPECT_FALSE(ParseBoolValue("false"));
    EXPECT_FALSE(ParseBoolValue(nullptr));
}

TEST(Dpi, OnlyKnownValuesAreUsedAndScaleRounds) {
    // The first seven rows are the accepted values. The last four, zero and a negative among them,
    // must fall back to 96.
    struct { int in, out; } table[] = {{48, 48}, {72, 72}, {96, 96}, {120, 120}, {144, 144}, {168, 168}, {192, 192},
                                       {100, 96}, {0, 96}, {-5, 96}, {240, 96}};
    for (auto& row : table) {
        // A new object for each row keeps one row's value from leaking into the next.
        CDPI dpi;
        dpi.SetDPI(row.in);
        EXPECT_EQ(dpi.GetDPI(), row.out) << row.in;
    }
    CDPI dpi;
    dpi.SetDPI(144);
    // Scaling is relative to 96, so 144 gives a factor of 1.5: 10 becomes 15, and ScaleBack turns
    // 15 into 10 again.
    EXPECT_EQ(dpi.Scale(10), 15);
    EXPECT_EQ(dpi.Scale(-30), -45);
    EXPECT_EQ(dpi.ScaleBack(15), 10);
    // A rectangle has its edges scaled one by one: left 2 becomes 3 and bottom 8 becomes 12.
    RECT rc = dpi.Scale(RECT{2, 4, 6, 8});
    EXPECT_EQ(rc.left, 3);
    EXPECT_EQ(rc.bottom, 12);
    dpi.SetDPI(120);
    EXPECT_EQ(dpi.Scale(10), 13);  // 12.5 rounds up
}

// One expected position, in the window's pixels. The right and bottom edges are exclusive, so a
// width is right minus left.
struct ExpectedRect {
    const char* name;
    RECT rc;
};

// An ASSERT leaves just the function it stands in. A name that is not found therefore ends this
// helper and skips its remaining rows, while the calling test carries on.
static void ExpectRects(Host& h, std::initializer_list<ExpectedRect> rows) {
    for (const auto& row : rows) {
        CControlUI* c = h.Find(row.name);
        ASSERT_NE(c, nullptr) << row.name;
        const RECT& r = c->GetPos();
        EXPECT_EQ(r.left, row.rc.left) << row.name;
        EXPECT_EQ(r.top, row.rc.top) << row.name;
        EXPECT_EQ(r.right, row.rc.right) << row.name;
        EXPECT_EQ(r.bottom, row.rc.bottom) << row.name;
    }
}

// Padding is given as left, top, right, bottom. For the control "padded", share2 ends at 356, the
// gap adds 4 and the left padding 3, so it starts at 363. Its top is 55 + 5 = 60 and its bottom
// 115 - 9 = 106. An even split of the 165 would give 82 each, below the minimum of minh, which is
// why that limit is served before rest gets its share. The floater keeps its own pos and takes no
// room.
TEST(Layout, VerticalAndHorizontalShareRoomWithinLimits) {
    Host h(R"(<Window size="400,300"><VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
        <Control name="fixed" height="40"/>
        <HorizontalLayout name="row" height="60" childpadding="4">
          <Control name="w50" width="50"/>
          <Control name="share1"/>
          <Control name="share2" maxwidth="30"/>
          <Control name="padded" width="20" padding="3,5,7,9"/>
        </HorizontalLayout>
        <Control name="rest"/>
        <Control name="minh" minheight="100"/>
        <Control name="hidden" height="30" visible="false"/>
        <Control name="floater" float="true" pos="100,200,150,230"/>
      </VerticalLayout></Window>)");
    ASSERT_NE(h.root, nullptr) << h.error;
    // Height 280 inside the inset: 40 + 60 and three 5-pixel gaps leave 165 for two shares; minh needs
    // 100, so rest gets 65. Row width 380: 50 + 20 (+3+7 padding) + 3 gaps of 4 leave 288; share2 stops
    // at its maximum 30 and share1 takes 258.
    ExpectRects(h, {{"root", {0, 0, 400, 300}},
                    {"fixed", {10, 10, 390, 50}},
                    {"row", {10, 55, 390, 115}},
                    {"w50", {10, 55, 60, 115}},
                    {"share1", {64, 55, 322, 115}},
                    {"share2", {326, 55, 356, 115}},
                    {"padded", {363, 60, 383, 106}},
                    {"rest", {10, 120, 390, 185}},
                    {"minh", {10, 190, 390, 290}},
                    {"floater", {100, 200, 150, 230}}});
    // A hidden child takes neither height nor a gap: four children are laid out in the column,
    // with three gaps between them.
    EXPECT_FALSE(h.Find("hidden")->IsVisible());
}

// A scrolled container moves its rows, and each row's children move with it exactly once.
TEST(Layout, ScrollingMovesRowsWithTheirChildren) {
    // Four rows of 30 need 120 pixels in a window 60 high, which leaves a scroll range of 60.
    Host h(R"(<Window size="200,60"><VerticalLayout name="root" vscrollbar="true">
        <HorizontalLayout name="r0" height="30" childvalign="vcenter"><Control name="c0" width="10" height="20"/></HorizontalLayout>
        <HorizontalLayout name="r1" height="30" childvalign="vcenter"><Control name="c1" width="10" height="20"/></HorizontalLayout>
        <HorizontalLayout name="r2" height="30" childvalign="vcenter"><Control name="c2" width="10" height="20"/></HorizontalLayout>
        <HorizontalLayout name="r3" height="30" childvalign="vcenter"><Control name="c3" width="10" height="20"/></HorizontalLayout>
      </VerticalLayout></Window>)", 200, 60);
    ASSERT_NE(h.root, nullptr) << h.error;
    auto* root = h.Find<CVerticalLayoutUI>("root");
    // The steps go down, to the end of the range, back up and to the start, so an offset added up
    // wrongly over several moves would show.
    for (int step : {30, 60, 10, 0}) {
        root->SetScrollPos(SIZE{0, step});
        const char* rows[] = {"r0", "r1", "r2", "r3"};
        const char* children[] = {"c0", "c1", "c2", "c3"};
        for (int i = 0; i < 4; ++i) {
            const RECT row = h.Find(rows[i])->GetPos();
            const RECT child = h.Find(children[i])->GetPos();
            // A row sits at its unscrolled top less the offset: row 2 scrolled by 60 is at 60 - 60
            // = 0.
            EXPECT_EQ(row.top, 30 * i - step) << "scrolled to " << step;
            // A child 20 high centred in a row of 30 stays 5 below the row's top. Moved twice at
            // step 30, it would be 30 pixels too high.
            EXPECT_EQ(child.top, row.top + 5) << "scrolled to " << step << ", row " << i;
        }
    }
}

TEST(Layout, ChildAlignmentAndTabPages) {
    // The box is centred across as well: (400 - 100) / 2 = 150. Page indexes count from 0, so
    // selectedid 1 shows page1.
    Host h(R"(<VerticalLayout name="root" childalign="center" childvalign="vcenter">
        <Control name="box" width="100" height="50"/>
        <TabLayout name="tabs" height="100" selectedid="1">
          <Control name="page0"/><Control name="page1"/><Control name="page2"/>
        </TabLayout>
      </VerticalLayout>)", 400, 300);
    ASSERT_NE(h.root, nullptr) << h.error;
    // 150 of 300 used, centred: 75 above.
    ExpectRects(h, {{"box", {150, 75, 250, 125}}, {"tabs", {0, 125, 400, 225}}, {"page1", {0, 125, 400, 225}}});
    auto* tabs = h.Find<CTabLayoutUI>("tabs");
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(h.Find("page0")->IsVisible());
    EXPECT_TRUE(h.Find("page1")->IsVisible());
    // A successful selection hides the old page and shows the new one.
    EXPECT_TRUE(tabs->SelectItem(2));
    EXPECT_FALSE(h.Find("page1")->IsVisible());
    EXPECT_TRUE(h.Find("page2")->IsVisible());
    // There are three pages, so index 7 is refused and the selection stays at 2.
    EXPECT_FALSE(tabs->SelectItem(7));
    EXPECT_EQ(tabs->GetCurSel(), 2);
}

TEST(Layout, DpiScalesSkinSizes) {
    Host h(R"(<VerticalLayout name="root"><Control name="a" height="40" padding="10,0,0,0" width="100"/></VerticalLayout>)");
    // Positions are read after a render, by which time the layout must have taken up the new DPI.
    // At 144 the left padding of 10 becomes 15 and the width of 100 becomes 150, so the right edge
    // is 165.
    h.pm.SetDPI(144);
    h.pm.Render();
    ExpectRects(h, {{"a", {15, 0, 165, 60}}});
    // The fallback replaces the 144 set before; an unknown value does not leave the old one in
    // force.
    h.pm.SetDPI(100);  // not a known value: 96
    h.pm.Render();
    ExpectRects(h, {{"a", {10, 0, 110, 40}}});
}

// A control from outside the library, used to test both ways of adding one: through the builder's
// callback and through the factory.
struct CustomBox : CControlUI {
    LPCTSTR GetClass() const override { return "CustomBox"; }
    // Names it does not know go on to the base class, so the control still answers for what it
    // derives from.
    LPVOID GetInterface(LPCTSTR name) override {
        if (StrEqNoCase(name, "CustomBox")) return this;
        return CControlUI::GetInterface(name);
    }
    // Takes "special" for itself and passes the rest on. Without that, name and userdata would be
    // lost and the control could not be found by name.
    void SetAttribute(LPCTSTR n, LPCTSTR v) override {
        if (StrEqNoCase(n, "special")) special = v;
        else CControlUI::SetAttribute(n, v);
    }
    // A static function, because the factory registers a plain function pointer.
    static CControlUI* Create() { return new CustomBox; }
    std::string special;
};

// Records each class name the builder asks for, so the test can tell which elements got as far as
// the callback. Returning null means the callback does not know the class either.
struct Callback : IDialogBuilderCallback {
    std::vector<std::string> asked;
    CControlUI* CreateControl(LPCTSTR cls) override {
        asked.push_back(cls);
        if (StrEqNoCase(cls, "CustomBox")) return new CustomBox;
        return nullptr;
    }
};

TEST(Builder, ElementsStylesDefaultsAndCallbacks) {
    // Must come before the skin is built, since the builder looks the element up while it reads
    // the markup.
    CControlFactory::GetInstance()->RegistControl("CFactoryBoxUI", &CustomBox::Create);
    // Declared before the Host that receives its address, so it is destroyed after it.
    Callback cb;
    Host h(R"(<Window size="320,200" caption="0,0,0,30" roundcorner="6,6">
        <Default name="Button" value="textcolor=&quot;#FF112233&quot; height=&quot;20&quot;"/>
        <Style name="big" value="height=&quot;44&quot; bkcolor=&quot;#FF00FF00&quot;"/>
        <VERTICALLAYOUT name="Root">
          <button name="Btn_Default"/>
          <Button name="btn_styled" style="big" text="x"/>
          <customBOX name="viaCallback" special="yes" userdata="light_3"/>
          <CFactoryBoxUI name="viaFactory"/>
          <NoSuchElement name="ghost"/>
        </VERTICALLAYOUT></Window>)", 320, 200, &cb);
    ASSERT_NE(h.root, nullptr) << h.error;
    EXPECT_EQ(h.pm.GetInitSize().cx, 320);
    EXPECT_EQ(h.pm.GetCaptionRect().bottom, 30);
    EXPECT_EQ(h.pm.GetRoundCorner().cx, 6);
    // Names compare without regard to case.
    EXPECT_EQ(h.pm.FindControl("root"), h.root);
    // This button names no style, so its colour and height come from the Default element.
    auto* def = h.Find<CButtonUI>("btn_default");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetTextColor(), 0xFF112233u);
    EXPECT_EQ(def->GetFixedHeight(), 20);
    auto* styled = h.Find<CButtonUI>("BTN_STYLED");
    // The style's 44 wins over the 20 that the Default gives to buttons.
    EXPECT_EQ(styled->GetFixedHeight(), 44);
    EXPECT_EQ(styled->GetBkColor(), 0xFF00FF00u);
    // The cast is unchecked; it holds because the callback made this control. The null test and
    // the class name follow.
    auto* custom = static_cast<CustomBox*>(h.pm.FindControl("viacallback"));
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(custom->GetClass(), "CustomBox");
    EXPECT_EQ(custom->special, "yes");
    EXPECT_STREQ(custom->GetUserData(), "light_3");
    EXPECT_NE(h.pm.FindControl("viaFactory"), nullptr);
    EXPECT_EQ(h.pm.FindControl("ghost"), nullptr);
    // Library and registered elements are not asked about. The name arrives as the skin spells it,
    // which is why the callback compares without case. The unknown element is asked for, gets null
    // and is left out, while its siblings are still built.
    EXPECT_EQ(cb.asked, (std::vector<std::string>{"customBOX", "NoSuchElement"}));
    EXPECT_NE(h.root->GetInterface("VerticalLayout"), nullptr);
    EXPECT_NE(h.root->GetInterface("IContainer"), nullptr);
    EXPECT_EQ(def->GetInterface("Option"), nullptr);
    EXPECT_EQ(h.pm.FindSubControlByName(h.root, "VIAFACTORY"), h.pm.FindControl("viafactory"));
    // The index counts matches from 0, so 1 is the second button. The class name is the one
    // GetClass returns, not the element's name.
    EXPECT_EQ(h.pm.FindSubControlByClass(h.root, "ButtonUI", 1), styled);
}

TEST(Builder, BadSkinReportsWhyAndBuildsNothing) {
    UseTestSkin();
    CPaintManagerUI pm;
    CDialogBuilder b;
    // The inner element is not closed before its parent ends. Create takes markup here and a file
    // name below through the same argument.
    EXPECT_EQ(b.Create("<Window><VerticalLayout></Window>", nullptr, nullptr, &pm), nullptr);
    EXPECT_FALSE(b.GetLastErrorMessage().empty());
    // A second builder, so the message checked cannot be left over from the first failure.
    CDialogBuilder missing;
    EXPECT_EQ(missing.Create("no_such_file.xml", nullptr, nullptr, &pm), nullptr);
    EXPECT_NE(missing.GetLastErrorMessage().find("not found"), std::string::npos);
}

TEST(Builder, RemovingControlsForgetsTheirNames) {
    Host h(R"(<VerticalLayout name="root"><HorizontalLayout name="row"><Button name="inner"/></HorizontalLayout></VerticalLayout>)");
    auto* root = static_cast<CContainerUI*>(h.root);
    auto* row = h.Find("row");
    // The focus is on a grandchild of the root, so removing the row must clear it for nested
    // controls as well as for the row itself.
    h.pm.SetFocus(h.Find("inner"));
    EXPECT_TRUE(root->Remove(row));
    EXPECT_EQ(h.pm.FindControl("row"), nullptr);
    EXPECT_EQ(h.pm.FindControl("inner"), nullptr);
    EXPECT_EQ(h.pm.GetFocus(), nullptr);
    // A sub-layout built on its own joins the window's names when it is added.
    CDialogBuilder b;
    // The sub-layout gets the same manager but has no parent until Add is called.
    CControlUI* sub = b.Create(R"(<HorizontalLayout name="later"><Label name="later_label"/></HorizontalLayout>)", nullptr, nullptr, &h.pm);
    ASSERT_NE(sub, nullptr);
    root->Add(sub);
    EXPECT_EQ(h.pm.FindControl("LATER_LABEL")->GetParent(), sub);
}

TEST(Resources, NamesLanguagesAndResourceTexts) {
    UseTestSkin();
    auto* rm = CResourceManager::GetInstance();
    ASSERT_TRUE(rm->LoadResource("res.xml"));
    EXPECT_STREQ(rm->GetXmlPath("xml_main"), "main.xml");
    EXPECT_STREQ(rm->GetImagePath("IMG_RED"), "img/red.png");
    // An unknown path name gives null, unlike GetText below, which gives back the id it was asked
    // for.
    EXPECT_EQ(rm->GetXmlPath("nothing"), nullptr);

    // Answers for one id and returns null for the rest, which leaves those to the loaded language.
    struct Query : IQueryControlText {
        LPCTSTR QueryControlText(LPCTSTR id, LPCTSTR) override { return StrEqNoCase(id, "titletext") ? "mouse" : nullptr; }
    } query;
    // The manager is a singleton and the query object a local, so the pointer is taken out again
    // at the end of the test, before the object goes.
    rm->SetTextQueryInterface(&query);
    ASSERT_TRUE(rm->LoadLanguage("LAN_EN.XML"));  // file names match without regard to case
    rm->SetLanguage("en");
    EXPECT_STREQ(rm->GetLanguage(), "en");
    EXPECT_STREQ(rm->GetText("hello_text"), "Hello");
    EXPECT_STREQ(rm->GetText("ITEM_TWO"), "Two");
    EXPECT_STREQ(rm->GetText("TitleText"), "mouse");
    EXPECT_STREQ(rm->GetText("unknown_id"), "unknown_id");

    Host h(R"(<VerticalLayout name="root"><Label name="str_test" resourcetext="true" visible="false"/>
        <Label name="plain" text="hello_text"/></VerticalLayout>)");
    auto* probe = h.Find("str_test");
    // With resourcetext set, the text is an id to look up. The label without it shows the same
    // string literally.
    probe->SetText("hello_text");
    EXPECT_STREQ(probe->GetText(), "Hello");
    EXPECT_STREQ(h.Find("plain")->GetText(), "hello_text");
    ASSERT_TRUE(rm->LoadLanguage("lan_de.xml"));
    // The label keeps its id, so after another language is loaded it shows the new text without a
    // further SetText, and the window is marked for an update.
    rm->ReloadText();
    EXPECT_TRUE(h.pm.IsUpdateNeeded());
    EXPECT_STREQ(probe->GetText(), "Hallo");
    EXPECT_FALSE(rm->LoadLanguage("lan_xx.xml"));
    EXPECT_STREQ(probe->GetText(), "Hallo");  // a missing file keeps the texts
    rm->SetTextQueryInterface(nullptr);
}

TEST(ImageString, AttributesParseAndQuotesCannotInject) {
    TDrawInfo info;
    info.Parse("file='a/b.png' restype='PNG' dest='1,2,3,4' source='5,6,7,8' corner='2,2,2,2' mask='#FFFF00FF' "
               "fade='128' hole='true' xtiled='true' ytiled='false' hsl='true'");
    EXPECT_STREQ(info.sImageName, "a/b.png");
    EXPECT_STREQ(info.sResType, "PNG");
    // Says that a dest was given at all; the escaping case below relies on it staying false.
    EXPECT_TRUE(info.bDest);
    EXPECT_EQ(info.rcDest.right, 3);
    EXPECT_EQ(info.rcSource.top, 6);
    EXPECT_EQ(info.rcCorner.left, 2);
    EXPECT_EQ(info.dwMask, 0xFFFF00FFu);
    EXPECT_EQ(info.uFade, 128);
    EXPECT_TRUE(info.bHole);
    EXPECT_TRUE(info.bTiledX);
    EXPECT_FALSE(info.bTiledY);
    EXPECT_TRUE(info.bHSL);

    TDrawInfo bare;
    // A string without attributes is taken whole as the image's name.
    bare.Parse("common/bg.png");
    EXPECT_STREQ(bare.sImageName, "common/bg.png");

    TDrawInfo res;
    // The second argument adds attributes to the first, and res fills the same name field as file
    // does.
    res.Parse("res='IMG_RED'", " fade='40'");
    EXPECT_STREQ(res.sImageName, "IMG_RED");
    EXPECT_EQ(res.uFade, 40);

    // A picture path chosen by the user, quoted for the image string.
    const char* hostile = "/tmp/it's.png' dest='0,0,1,1";
    CDuiString s;
    // The path holds quotes and the text of a dest attribute. Unescaped, its first quote would end
    // the file value early and the rest would be read as attributes. Escaped, it comes back
    // unchanged from the parse, no dest is set, and the source after it is still read.
    s.Format("file='%s' source='0,0,10,10'", EscapeImageValue(hostile).GetData());
    TDrawInfo safe;
    safe.Parse(s);
    EXPECT_STREQ(safe.sImageName, hostile);
    EXPECT_FALSE(safe.bDest);
    EXPECT_EQ(safe.rcSource.right, 10);
}

TEST(Builder, EveryLibraryElementHasItsClassAndInterface) {
    // The columns are the element's name in a skin, the name GetClass returns and an interface it
    // must answer to. Both list elements answer to the shared ListItem.
    struct { const char* element; const char* cls; const char* iface; } table[] = {
        {"Control", "ControlUI", "Control"},
        {"Container", "ContainerUI", "Container"},
        {"VerticalLayout", "VerticalLayoutUI", "VerticalLayout"},
        {"HorizontalLayout", "HorizontalLayoutUI", "HorizontalLayout"},
        {"TabLayout", "TabLayoutUI", "TabLayout"},
        {"Label", "LabelUI", "Label"},
        {"Text", "TextUI", "Text"},
        {"Button", "ButtonUI", "Button"},
        {"Option", "OptionUI", "Option"},
        {"CheckBox", "CheckBoxUI", "CheckBox"},
        {"Progress", "ProgressUI", "Progress"},
        {"Slider", "SliderUI", "Slider"},
        {"Edit", "EditUI", "Edit"},
        {"RichEdit", "RichEditUI", "RichEdit"},
        {"GifAnim", "GifAnimUI", "GifAnim"},
        {"ColorPalette", "ColorPaletteUI", "ColorPalette"},
        {"List", "ListUI", "List"},
        {"ListLabelElement", "ListLabelElementUI", "ListItem"},
        {"ListContainerElement", "ListContainerElementUI", "ListItem"},
        {"Combo", "ComboUI", "Combo"},
    };
    EnsureApp();
    for (const auto& row : table) {
        CControlUI* c = CControlFactory::GetInstance()->CreateControl(row.element);
        ASSERT_NE(c, nullptr) << row.element;
        EXPECT_STREQ(c->GetClass(), row.cls);
        EXPECT_NE(c->GetInterface(row.iface), nullptr) << row.element;
        // Whatever its own class, a control also answers to the base interface, here asked for in
        // lower case.
        EXPECT_NE(c->GetInterface("control"), nullptr) << row.element;
        // A control made straight from the factory has no parent to release it, so the test does.
        c->Delete();
    }
    // Derived classes answer for their bases too.
    CCheckBoxUI check;
    // A check box is an option, which is in turn a button, so both names succeed; the unrelated
    // slider gives null.
    EXPECT_NE(check.GetInterface("Option"), nullptr);
    EXPECT_NE(check.GetInterface("Button"), nullptr);
    EXPECT_EQ(check.GetInterface("Slider"), nullptr);
}

TEST(Resources, PrivateFontsLoadFromMemory) {
    EnsureApp();
    QFile f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!f.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no font file to load";
    QByteArray data = f.readAll();
    DWORD count = 0;
    HANDLE h = AddFontMemResourceEx(data.data(), (DWORD)data.size(), nullptr, &count);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(RemoveFontMemResourceEx(h));
    char junk[16] = "not a font";
    // The count still holds 1 from the load above, so the 0 checked next shows that a failed load
    // writes it too.
    EXPECT_EQ(AddFontMemResourceEx(junk, sizeof(junk), nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(Resources, PrivateFontsLoadFromFiles) {
    EnsureApp();
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(font)) GTEST_SKIP() << "no font file to load";
    HANDLE h = CPaintManagerUI::AddFontFileResource(font);
    ASSERT_NE(h, nullptr);
    // The handle is Qt's font id plus one. Qt's ids start at 0, and the offset keeps the first
    // font's handle from looking like a failure: id 0 gives handle 1.
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(h) - 1);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("DejaVu Sans"));
    EXPECT_TRUE(CPaintManagerUI::RemoveFontMemResource(h));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // The file closes when the lambda returns, so its bytes are on disk before the loader opens
    // it.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return folder + "/" + name;
    };
    const std::string empty = write("empty.ttf", {});
    const std::string junk = write("junk.ttf", QByteArray("not a font at all, only text"));
    // Four ways to fail: no such file, a directory, an empty file and a file that holds no font. A
    // null path, below, fails the same way.
    for (const std::string& bad : {folder + "/missing.ttf", folder, empty, junk})
        EXPECT_EQ(CPaintManagerUI::AddFontFileResource(bad.c_str()), nullptr) << bad;
    EXPECT_EQ(CPaintManagerUI::AddFontFileResource(nullptr), nullptr);
}

// Resident kB of this process's mappings of the file.
static long ResidentKbOf(const std::string& path) {
    std::ifstream smaps("/proc/self/smaps");
    long kb = 0;
    // Carries over from a mapping's header line to the field lines under it, so an Rss line is
    // counted for the mapping it belongs to.
    bool ofFile = false;
    for (std::string line; std::getline(smaps, line);) {
        // A header starts with a hex address and has a blank before its first colon, the one in
        // the device number. The hex test alone is not enough: a field such as "Anonymous:" also
        // starts with a hex digit, but its colon comes first. The mapped file's path ends the
        // header, hence the comparison with the line's end.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') < line.find(':'))
            ofFile = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
        else if (ofFile && line.rfind("Rss:", 0) == 0)
            kb += std::atol(line.c_str() + 4);
    }
    // The sum over the file's mappings, and 0 when the file is not mapped.
    return kb;
}

// A large font that nothing draws with keeps none of its file in memory once added.
TEST(Resources, AddedFontFileStaysOutOfMemoryUntilUsed) {
    EnsureApp();
    std::string font;
    // The first font that exists is taken, so the order of the list sets the preference.
    for (const char* f : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
        if (font.empty() && QFile::exists(f)) font = f;
    if (font.empty()) GTEST_SKIP() << "no font file to load";
    HANDLE h = CPaintManagerUI::AddFontFileResource(font.c_str());
    ASSERT_NE(h, nullptr);
    // Measured while the font is still added; after the removal a low figure would prove nothing.
    // The bound allows 64 kB, sixteen pages of 4 kB.
    EXPECT_LE(ResidentKbOf(font), 64) << font;
    EXPECT_TRUE(CPaintManagerUI::RemoveFontMemResource(h));
}

TEST(Controls, TooltipsAndTwoPartUserTooltips) {
    // The XML parser turns the entities into "<n>", which the tooltip shows as a line break; &#10;
    // is a line break already.
    Host h(R"(<VerticalLayout name="root"><Button name="plain" tooltip="a&lt;n&gt;b"/>
        <Button name="rich" tooltip="x" usertooltitle="Title" usertooltext="Line 1&#10;Line 2"/></VerticalLayout>)");
    // Adds nothing, so the calls below reach the interface's own default GetToolTip.
    struct Cb : IToolTipCallBack {} cb;
    EXPECT_STREQ(cb.GetToolTip(h.Find("plain")), "a\nb");
    // The user title and text replace the plain tooltip "x" and are joined by a line break.
    EXPECT_STREQ(cb.GetToolTip(h.Find("rich")), "Title\nLine 1\nLine 2");
    EXPECT_STREQ(cb.GetToolTip(nullptr), "");
}

TEST(Builder, SkinPathsWithBackslashesMatchWithoutCase) {
    Host h(R"(<VerticalLayout name="root"/>)");
    CDialogBuilder b;
    // Each doubled backslash is one in the string. The lookup has to accept it as a separator and
    // ignore the case of the file name.
    CControlUI* row = b.Create("xml\\customcontrolxml\\ROW.xml", nullptr, nullptr, &h.pm);
    ASSERT_NE(row, nullptr) << b.GetLastErrorMessage();
    static_cast<CContainerUI*>(h.root)->Add(row);
    // The label comes from the loaded file and can be found by name once its row has been added to
    // the window.
    EXPECT_NE(h.pm.FindControl("row_label"), nullptr);
}
