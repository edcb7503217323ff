// The device settings window on its own, headless: the opening calls, window init by page mask and device,
// the key page showing and saving every kind of assignment, key capture from X key events, the close paths
// and what a failed save does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/main_wnd.h"
#include "app/private_font.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devices/assignment_codes.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"

namespace {

using devsettest::Click;
using devsettest::Find;
using devsettest::Option;
using devsettest::RawText;
using devsettest::RunModal;
using devsettest::Type;

constexpr int kMouse = 2;      // the device kind and ...
constexpr int kMouseElement = 1;  // ... its element of a profile
// An index into "KeyList", counted from 0; WriteProfile fills this entry and FileCode reads it
// back.
constexpr int kKey = 3;

// A test calls WriteProfile first, then Open, then RunModal. Open hands the window the fixture's
// profile and path, and the checks afterwards compare the file on disk with profile or saved. The
// fixture object is new for each test, but loops inside a test share one folder, so they rewrite
// the profile for each case whose OK changes it.
class DeviceSetWindowTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    void SetUp() override {
        // The hook messages are needed because the simulated key captures are sent under
        // HookMessageId(1); the other options keep their defaults.
        ASSERT_TRUE(LoadSkin({.hookMessages = true}));
        factory = CJsonFile::Load(apptest::StageFolder() + "DefaultData/DefaultGame.json");
        ASSERT_TRUE(factory.isObject());
        Json::Value macros;
        // The order matters: a macro code names its entry by position, so 0 is Alpha, 1 is Beta
        // and 2 is Gamma, and an index of 3 or more is a macro that is gone.
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            Json::Value e;
            e["Guid"] = std::string("guid_") + name;
            e["MacroName"] = name;
            macros["MacroInfo"].append(e);
        }
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_macro.config", macros));
        // The game-mode page needs its list: without one a window with that page closes with 0.
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", CJsonFile::Load(apptest::StageFolder() + "DefaultData/brenx_gm.config")));
    }
    void TearDown() override { ReleaseSkin(); }

    // The factory profile with the mouse's key 3 holding code over a factory code of its own.
    void WriteProfile(unsigned code, unsigned factoryCode = 0x100100) {
        // Starts again from the factory document, so nothing an earlier case put into the profile
        // carries over.
        profile = factory;
        profile["Device"][kMouseElement]["KeyList"][kKey]["Assignment"] = code;
        profile["Device"][kMouseElement]["KeyList"][kKey]["DefaultAssignment"] = factoryCode;
        ASSERT_TRUE(CJsonFile::Save(path, profile));
        // Kept as text, so a later comparison notices a change anywhere in the file and not only
        // in the key's code.
        saved = CJsonFile::ReadText(path);
    }
    // Creates the window and hands it its data without running it. Settings that window init
    // depends on can still be made on the result before RunModal, and the caller's ownership lets
    // a test query the object after the window has closed.
    std::unique_ptr<CBrenxDeviceSetWnd> Open(std::uint16_t mask, int kind = kMouse, int element = kMouseElement,
                                             std::uint16_t key = kKey, std::vector<int> flags = {}, int dpi = 96,
                                             int variant = 0) {
        auto w = std::make_unique<CBrenxDeviceSetWnd>(variant);
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_TRUE(CreateShown(*w, "DeviceSetWnd"));
        w->SetDeviceDataByIndex(flags, mask, profile, CDuiString(path), key, kind, element, dpi);
        return w;
    }
    // Reads the file anew on every call, so it shows what was really saved and not what the window
    // holds.
    unsigned FileCode() { return CJsonFile::Load(path)["Device"][kMouseElement]["KeyList"][kKey]["Assignment"].asUInt(); }
    // The file is the profile as written, with only the key's code replaced.
    void ExpectOnlyTheCodeChanged(unsigned code) {
        // Works on a copy, so profile stays as written. The text is compared in the style the file
        // is saved in; a member added, lost or altered elsewhere fails the check.
        Json::Value expected = profile;
        expected["Device"][kMouseElement]["KeyList"][kKey]["Assignment"] = code;
        EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(expected));
    }
    // Collects every selected option of check_function_0 to check_function_42 instead of stopping
    // at the first, so two options selected together fail the comparison. Options that are not
    // found are skipped.
    std::vector<int> SelectedFunctions(CBrenxDeviceSetWnd& w) {
        std::vector<int> ids;
        for (int n = 0; n < 43; ++n)
            if (COptionUI* o = Option(w, "check_function_" + std::to_string(n)); o && o->IsSelected()) ids.push_back(n);
        return ids;
    }
    // Gives the number of the first selected modifier option, where 0 is the option for no
    // modifier; -1 says that no option is selected at all, as for a code that is not a keyboard
    // key.
    int SelectedModifier(CBrenxDeviceSetWnd& w) {
        for (int m = 0; m <= 4; ++m)
            if (COptionUI* o = Option(w, "check_com_key_" + std::to_string(m)); o && o->IsSelected()) return m;
        return -1;
    }
    // Returns -2 if the control is not a tab layout, which no expected page number equals. The
    // control itself must exist, as the result of Find is used unchecked.
    int Tab(CBrenxDeviceSetWnd& w, const char* name) {
        auto* tab = static_cast<CTabLayoutUI*>(Find(w, name)->GetInterface(DUI_CTR_TABLAYOUT));
        return tab ? tab->GetCurSel() : -2;
    }

    // factory is the untouched template, profile the document last written from it, and saved the
    // text of the file right after that write.
    Json::Value factory;
    Json::Value profile;
    std::string saved;
};

// Covers both opening calls: how the element, the flag count and the whole-device answer come from
// the arguments, and which DPI values are taken over.
TEST_F(DeviceSetWindowTest, OpeningCallsTakeFlagsKindAndDpi) {
    WriteProfile(0x100100);
    // The element follows from the kind.
    struct Case { int kind; int index; };
    // Kinds 1 to 5 give the element one below them; 7 and 0, which have no element of their own
    // here, give 0.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{7, 0}, Case{0, 0}}) {
        CBrenxDeviceSetWnd w;
        ASSERT_NE(w.Create(nullptr, "DeviceSetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        // A count of 5 without an array must be ignored, and without flags the window counts as
        // editing the whole device.
        w.SetDeviceData(nullptr, 5, 1, profile, CDuiString(path), kKey, c.kind, 96);
        EXPECT_EQ(w.GetKeyFlagCount(), 0) << "no flags, no count";
        EXPECT_EQ(w.IsWholeDevice(), 1);
        // The element is checked inside the modal run, after window init. Each run has to close
        // its window, or RunModal ends it with 99 after ten seconds.
        RunModal(w, [&](CBrenxDeviceSetWnd& win) {
            EXPECT_EQ(win.GetDeviceIndex(), c.index) << c.kind;
            Click(win, "closebtn");
        });
    }
    // One cleared flag among three is enough to make the answer 0.
    const std::uint8_t ones[3] = {1, 1, 1}, mixed[3] = {1, 0, 1};
    CBrenxDeviceSetWnd a, b, c;
    a.SetDeviceData(ones, 3, 2, profile, CDuiString(path), kKey, 1, 96);
    EXPECT_EQ(a.GetKeyFlagCount(), 3);
    EXPECT_EQ(a.IsWholeDevice(), 1);
    b.SetDeviceData(mixed, 3, 2, profile, CDuiString(path), kKey, 1, 96);
    EXPECT_EQ(b.IsWholeDevice(), 0);
    // Counts are kept within 0 and 512: 600 flags are cut to 512 and a count of -4 becomes 0.
    std::vector<std::uint8_t> many(600, 1);
    c.SetDeviceData(many.data(), 600, 2, profile, CDuiString(path), kKey, 1, 96);
    EXPECT_EQ(c.GetKeyFlagCount(), 512);
    c.SetDeviceData(many.data(), -4, 2, profile, CDuiString(path), kKey, 1, 96);
    EXPECT_EQ(c.GetKeyFlagCount(), 0);
    CBrenxDeviceSetWnd d;
    // Only the value 1 counts as set, so the 2 in the middle stops this from being the whole
    // device. This call takes its count from the vector's size.
    d.SetDeviceDataByIndex({1, 2, 1}, 2, profile, CDuiString(path), kKey, 2, 9, 96);
    EXPECT_EQ(d.IsWholeDevice(), 0);
    EXPECT_EQ(d.GetKeyFlagCount(), 3);

    // DPI: one of the seven values or 96; the window grows with it.
    for (const auto& [given, stored] : {std::pair{100, 96}, {144, 144}, {48, 48}, {192, 192}, {0, 96}}) {
        auto w = Open(1, kMouse, kMouseElement, kKey, {}, given);
        EXPECT_EQ(w->GetDPI(), stored) << given;
        EXPECT_EQ(w->GetPaintManager()->GetDPIObj()->GetDPI(), stored) << given;
        RECT r{};
        ::GetClientRect(w->GetHWND(), &r);
        // The width comes from the skin, 880 at 96 DPI, and not from the 800 the window is created
        // with: 144 gives 1320, 192 gives 1760 and 48 gives 440. A refused value such as 100 is
        // stored as 96 and gives 880.
        EXPECT_EQ(r.right - r.left, 880 * stored / 96) << given;
        ::DestroyWindow(w->GetHWND());
    }
}

// Bit 1 of the mask shows the key and macro options, bit 2 the light option and bit 4 the game
// option. The profile is written once before the loop, since no case changes it.
TEST_F(DeviceSetWindowTest, ThePageMaskChoosesOptionsAndTheFirstPage) {
    WriteProfile(0x200004);
    struct Case { std::uint16_t mask; bool keys, light, games; int tab; std::vector<int> flags; };
    // A mask with one bit opens on that bit's page: 1 on page 0, 4 on page 3, and 2 on page 2 or,
    // when the flags do not cover the whole device, on page 4. The combined masks and 0 open on
    // page 0.
    const Case cases[] = {
        {0, false, false, false, 0, {}},  {1, true, false, false, 0, {}},  {2, false, true, false, 2, {}},
        {2, false, true, false, 4, {1, 0}}, {3, true, true, false, 0, {}}, {4, false, false, true, 3, {}},
        {5, true, false, true, 0, {}},  {6, false, true, true, 0, {}},  {7, true, true, true, 0, {}},
    };
    for (const Case& c : cases) {
        auto w = Open(c.mask, kMouse, kMouseElement, kKey, c.flags);
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            const std::pair<const char*, bool> shown[] = {{"button_select_option", c.keys}, {"macro_select_option", c.keys},
                                                          {"light_select_option", c.light}, {"game_select_option", c.games}};
            // Visible and enabled are checked apart, as a hidden option that stayed enabled would
            // pass a check of the first alone.
            for (const auto& [name, on] : shown) {
                EXPECT_EQ(Find(win, name)->IsVisible(), on) << c.mask << " " << name;
                EXPECT_EQ(Find(win, name)->IsEnabled(), on) << c.mask << " " << name;
            }
            EXPECT_EQ(Tab(win, "device_funtion_select"), c.tab) << c.mask;
            Click(win, "Okbtn");
        });
        EXPECT_EQ(result, 1) << c.mask;
        EXPECT_EQ(CJsonFile::ReadText(path), saved) << "nothing edited, nothing written: mask " << c.mask;
    }
    // The close button ends with 0.
    auto w = Open(1);
    EXPECT_EQ(RunModal(*w, [](CBrenxDeviceSetWnd& win) { Click(win, "closebtn"); }), 0);
}

// The device kind, the filter mode and the product id together decide which functions the key page
// offers.
TEST_F(DeviceSetWindowTest, DevicesWithoutDpiOrFireKeysHideTheirFunctions) {
    WriteProfile(0x100100);
    struct Case { int kind; int filter; int pid; bool dpi, lighting, fire; };
    // Kind 1 shows none of the three. Kind 2 shows the fire key in each case, the DPI choices only
    // in the cases with filter mode 0, and function 42 only with the last of the product ids.
    const Case cases[] = {
        {1, 0, 0, false, false, false}, {2, 1, 0, false, false, true}, {2, 0, 0x1288, true, false, true},
        {2, 0, 0x1253, true, false, true}, {2, 0, 0x1215, true, true, true},
    };
    for (const Case& c : cases) {
        // Kind 1 is paired with element 0 and kind 2 with element 1, the same pairing
        // SetDeviceData makes by itself.
        auto w = Open(1, c.kind, c.kind == 1 ? 0 : kMouseElement);
        // Set before RunModal, because window init runs inside it and the checks read the controls
        // after that.
        w->SetFilterDriverMode(c.filter);
        w->SetVidPid(0x3938, c.pid);
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Find(win, "DPI_SELECT_" + std::to_string(i))->IsVisible(), c.dpi) << c.kind << " " << c.pid;
            // DuiLib's tab layout hides the pages that are not selected, so the tab holding a
            // control is opened before its visibility is read.
            Click(win, "key_office_select");
            EXPECT_EQ(Find(win, "check_function_42")->IsVisible(), c.lighting) << c.kind << " " << c.pid;
            Click(win, "key_device_select");
            EXPECT_EQ(Find(win, "fire_key")->IsVisible(), c.fire) << c.kind;
            Click(win, "closebtn");
        });
    }
}

// A loaded code shows its function, modifier, key and value; OK without a change leaves the file as it was.
TEST_F(DeviceSetWindowTest, EachLoadedCodeIsShownAndKeptByOk) {
    // Fields left out of a case take the defaults: no value to compare, the first tab of the key
    // page, and no macro.
    struct Case {
        unsigned code;
        std::vector<int> functions;
        int modifier;      // -1: none
        const char* key;   // text id in "com_kbNormalkey_edit"
        const char* value = nullptr;  // control=text
        int keyTab = 0;    // of "device_keyfuntion_select"
        int page = 0;      // of "device_funtion_select"
        int macro = -1;    // selected entry of "macro_name_list"
        int way = -1;      // "macro_stop_way_combo"
    };
    // A code is three bytes: type, data1 and data2. For a keyboard key, 0x200204 is type 0x20,
    // modifier bits 0x02 for Shift and key 0x04 for A. A DPI value has its low byte first:
    // 0x164006 holds 0x40 and 0x06, that is 0x0640 or 1600. A macro code such as 0x71020A holds
    // entry 2 and, in the repeat way, the count 10.
    const Case cases[] = {
        {0x100100, {0}, -1, ""}, {0x100200, {1}, -1, ""}, {0x100400, {2}, -1, ""}, {0x101000, {3}, -1, ""},
        {0x100800, {4}, -1, ""}, {0x145002, {5}, -1, ""}, {0x200004, {6}, 0, "keyboard_key_A"},
        {0x208000, {7}, -1, ""}, {0xA00205, {8}, -1, "", "smart_key_edit=5"}, {0xA00000, {9}, -1, ""},
        {0x130300, {10}, -1, ""}, {0x130100, {11}, -1, ""}, {0x130200, {12}, -1, ""},
        {0x164006, {13}, -1, "", "key_DPI_shift_edit=1600"}, {0x230000, {14}, -1, ""},
        {0x30CD00, {16}, -1, "", nullptr, 1}, {0x302302, {23}, -1, "", nullptr, 1}, {0x308A01, {32}, -1, "", nullptr, 1},
        {0x220003, {36}, -1, "", nullptr, 2}, {0xA00300, {42}, -1, "", nullptr, 2},
        // One modifier; a right one shows as its left one; several show as none, with the key.
        {0x200204, {6}, 2, "keyboard_key_A"}, {0x200805, {6}, 4, "keyboard_key_B"}, {0x201004, {6}, 1, "keyboard_key_A"},
        {0x204004, {6}, 3, "keyboard_key_A"}, {0x200304, {6}, 0, "keyboard_key_A"}, {0x201104, {6}, 0, "keyboard_key_A"},
        {0x200300, {6}, 0, ""},
        // Macros: entry data1, stop way data2, or the repeat way with its count.
        {0x700201, {}, -1, "", nullptr, 0, 1, 2, 1}, {0x71020A, {}, -1, "", "macro_repeat_time_edit=10", 0, 1, 2, 4},
        // Codes without an option.
        {0x400100, {}, -1, ""}, {0xD0A201, {}, -1, ""}, {0x990000, {}, -1, ""},
    };
    for (const Case& c : cases) {
        // The factory code always differs from the loaded one, so a window that showed
        // DefaultAssignment instead of Assignment would fail here.
        WriteProfile(c.code, 0x100100 == c.code ? 0x100200 : 0x100100);
        auto w = Open(1);
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            const std::string at = "code " + std::to_string(c.code);
            EXPECT_EQ(SelectedFunctions(win), c.functions) << at;
            EXPECT_EQ(SelectedModifier(win), c.modifier) << at;
            EXPECT_EQ(RawText(Find(win, "com_kbNormalkey_edit")), c.key) << at;
            if (c.value) {
                const std::string v = c.value;
                // Splits "smart_key_edit=5" into the control's name and the text it must show.
                const std::size_t eq = v.find('=');
                EXPECT_EQ(Find(win, v.substr(0, eq))->GetText().str(), v.substr(eq + 1)) << at;
            }
            EXPECT_EQ(Tab(win, "device_funtion_select"), c.page) << at;
            // The inner tab is compared only when the key page is the one shown.
            if (c.page == 0) {
                EXPECT_EQ(Tab(win, "device_keyfuntion_select"), c.keyTab) << at;
            }
            EXPECT_EQ(win.AssignmentSource(), c.page == 1 ? 1 : 0) << at;
            if (c.macro >= 0) {
                // The list's checks count from 1 while entries count from 0: entry 2 of 0x700201
                // is macro_name_check_3, the macro Gamma.
                EXPECT_TRUE(Option(win, "macro_name_check_" + std::to_string(c.macro + 1))->IsSelected()) << at;
                auto* combo = static_cast<CComboUI*>(Find(win, "macro_stop_way_combo"));
                EXPECT_EQ(combo->GetCurSel(), c.way) << at;
                // The repeat count belongs to stop way 4 alone and must be hidden for the others.
                EXPECT_EQ(Find(win, "macro_repeat_times")->IsVisible(), c.way == 4) << at;
            }
            Click(win, "Okbtn");
        });
        EXPECT_EQ(result, 1);
        // Also holds for codes the page cannot show in full, such as a right or a double modifier
        // or a type without an option: OK must not rewrite them as what the controls display.
        EXPECT_EQ(CJsonFile::ReadText(path), saved) << "code " << c.code;
    }
}

// Choosing a function writes that function's code into the key's entry; the rest of the file stays.
TEST_F(DeviceSetWindowTest, EachChosenFunctionWritesItsCode) {
    // Function 6, the keyboard key, is absent here because its code depends on a captured key; the
    // next test covers it.
    struct Case { int function; unsigned code; };
    // Two codes depend on a value: function 8 takes over the 4 of the loaded key, giving 0xA00204,
    // and function 13 with nothing typed stores 50, which is 0x0032 with its low byte first,
    // giving 0x163200.
    const Case cases[] = {
        {0, 0x100100},  {1, 0x100200},  {2, 0x100400},  {3, 0x101000},  {4, 0x100800},  {5, 0x145002},
        {7, 0x208000},  {8, 0xA00204},  {9, 0xA00000},  {10, 0x130300}, {11, 0x130100}, {12, 0x130200},
        {13, 0x163200}, {14, 0x230000}, {15, 0x308301}, {16, 0x30CD00}, {17, 0x30B700}, {18, 0x30B600},
        {19, 0x30B500}, {20, 0x30EA00}, {21, 0x30E900}, {22, 0x30E200}, {23, 0x302302}, {24, 0x302702},
        {25, 0x302602}, {26, 0x302402}, {27, 0x302502}, {28, 0x302A02}, {29, 0x302102}, {30, 0x309401},
        {31, 0x309201}, {32, 0x308A01}, {33, 0x220000}, {34, 0x220001}, {35, 0x220002}, {36, 0x220003},
        {37, 0x220004}, {38, 0x220005}, {39, 0x220006}, {40, 0x220007}, {41, 0x220008}, {42, 0xA00300},
    };
    for (const Case& c : cases) {
        WriteProfile(0x200004);  // A, so that the smart key starts from 4
        auto w = Open(1);
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            // Functions 0 to 14 are on the first tab, 15 to 32 on the multimedia tab and 33 to 42
            // on the office tab. The tab is opened first because a DuiLib control that is hidden
            // refuses to be activated, and the click below must succeed.
            if (c.function >= 33) Click(win, "key_office_select");
            else if (c.function >= 15) Click(win, "key_multimedia_select");
            EXPECT_TRUE(Click(win, "check_function_" + std::to_string(c.function))) << c.function;
            Click(win, "Okbtn");
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(FileCode(), c.code) << c.function;
        ExpectOnlyTheCodeChanged(c.code);
    }
}

// Each case loads a code, edits it through the controls and expects one exact code in the file,
// which covers limits on typed values and what is kept of a code when only part of it is edited.
TEST_F(DeviceSetWindowTest, KeysModifiersValuesAndMacrosAsTheUserEditsThem) {
    using Steps = std::function<void(CBrenxDeviceSetWnd&)>;
    // Stands in for the input hook: sends the window the message a captured key would cause.
    // SendMessage is synchronous, so the key has been taken when the call returns. Scan code 0x30
    // is B.
    auto capture = [](CBrenxDeviceSetWnd& win, unsigned scan) {
        KBDLLHOOKSTRUCT k;
        k.scanCode = scan;
        ::SendMessage(win.GetHWND(), HookMessageId(1), WM_KEYDOWN, PackHookKeyData(k));
    };
    // shown is the text expected in the DPI field afterwards; null skips that check.
    struct Case { const char* what; unsigned loaded; Steps steps; unsigned code; const char* shown = nullptr; };
    // Typed values are brought into range: smart key 256 becomes 255 and 0 becomes 1, DPI 30
    // becomes 50, and 70000 becomes 6500, which is 0x1964 and is stored as 64 19. A right Ctrl,
    // bit 0x10, survives a new key but turns into 0x01 once Ctrl is picked; that case goes by way
    // of Shift because Ctrl is already selected. Opening the macro page for entry 5, which does
    // not exist, gives the key's factory code, while leaving the pages alone keeps 0x700500.
    const Case cases[] = {
        {"Shift and a captured B", 0x100100,
         [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_6"); Click(w, "check_com_key_2"); capture(w, 0x30); }, 0x200205},
        {"right Ctrl stays with a new key", 0x201004, [&](CBrenxDeviceSetWnd& w) { capture(w, 0x30); }, 0x201005},
        {"right Ctrl becomes Ctrl when picked", 0x201004,
         [&](CBrenxDeviceSetWnd& w) { capture(w, 0x30); Click(w, "check_com_key_2"); Click(w, "check_com_key_1"); }, 0x200105},
        {"two modifiers stay with a new key", 0x200304, [&](CBrenxDeviceSetWnd& w) { capture(w, 0x30); }, 0x200305},
        {"no modifier picked", 0x201004, [&](CBrenxDeviceSetWnd& w) { Click(w, "check_com_key_0"); }, 0x200004},
        {"smart key 256", 0x100100, [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_8"); Type(w, "smart_key_edit", "256"); }, 0xA002FF},
        {"smart key 0", 0x100100, [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_8"); Type(w, "smart_key_edit", "0"); }, 0xA00201},
        {"DPI shift 30", 0x100100, [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_13"); Type(w, "key_DPI_shift_edit", "30"); },
         0x163200, "50"},
        {"DPI shift 70000", 0x100100,
         [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_13"); Type(w, "key_DPI_shift_edit", "70000"); }, 0x166419, "6500"},
        {"DPI shift 1600", 0x100100,
         [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_13"); Type(w, "key_DPI_shift_edit", "1600"); }, 0x164006, "1600"},
        {"DPI shift as loaded", 0x164006, [&](CBrenxDeviceSetWnd& w) { Click(w, "check_function_12"); Click(w, "check_function_13"); },
         0x164006, "1600"},
        {"macro 1 played 300 times", 0x100100,
         [&](CBrenxDeviceSetWnd& w) {
             Click(w, "macro_select_option");
             // The check numbered 2 is entry 1, hence 01 in the middle of 0x7101FF.
             Click(w, "macro_name_check_2");
             static_cast<CComboUI*>(Find(w, "macro_stop_way_combo"))->SelectItem(4);
             Type(w, "macro_repeat_time_edit", "300");
             // The limit is applied to the text as it is typed, before OK.
             EXPECT_EQ(Find(w, "macro_repeat_time_edit")->GetText().str(), "255");
         },
         0x7101FF},
        {"macro 0 until pressed again", 0x100100,
         [&](CBrenxDeviceSetWnd& w) {
             Click(w, "macro_select_option");
             Click(w, "macro_name_check_1");
             static_cast<CComboUI*>(Find(w, "macro_stop_way_combo"))->SelectItem(2);
         },
         0x700002},
        {"a macro that is gone, macro page chosen", 0x700500,
         [&](CBrenxDeviceSetWnd& w) { Click(w, "button_select_option"); Click(w, "macro_select_option"); }, 0x100100},
        {"a macro that is gone, nothing chosen", 0x700500, [](CBrenxDeviceSetWnd&) {}, 0x700500},
        {"back to the key page with nothing chosen", 0x400100,
         [&](CBrenxDeviceSetWnd& w) { Click(w, "macro_select_option"); Click(w, "button_select_option"); }, 0x400100},
    };
    for (const Case& c : cases) {
        WriteProfile(c.loaded);
        auto w = Open(1);
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            c.steps(win);
            Click(win, "Okbtn");
            // Read after OK, when the field holds the corrected number: 30 typed shows as 50.
            if (c.shown) {
                EXPECT_EQ(Find(win, "key_DPI_shift_edit")->GetText().str(), c.shown) << c.what;
            }
        });
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(FileCode(), c.code) << c.what;
        ExpectOnlyTheCodeChanged(c.code);
    }
}

// An edit that has no key entry to go to must leave the file untouched, and the cases differ in
// how the user learns of it.
TEST_F(DeviceSetWindowTest, OnlyAnExistingKeyEntryIsWritten) {
    struct Case { const char* what; std::uint16_t key; int element; int result; bool message; };
    // Without a key there is nothing to store, so OK ends normally with 1. A key or element that
    // lacks its entry brings a message box and keeps the window open. Element 30 ends the window
    // with 0 and no message.
    const Case cases[] = {
        {"no key", kDeviceSetNoKey, kMouseElement, 1, false},
        {"past the key list", 200, kMouseElement, 0, true},
        {"an element without keys", kKey, 5, 0, true},
        {"an element no device has", kKey, 30, 0, false},
    };
    for (const Case& c : cases) {
        WriteProfile(0x100100);
        auto w = Open(1, kMouse, c.element, c.key);
        std::string text;
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            // Owns the timer that answers the message box; if no box is expected or the lambda
            // ends early, no answer is left waiting.
            QObject scope;
            Click(win, "check_function_2");
            // Arranged before OK is clicked, because the click does not return while the message
            // box runs its own loop; the timer fires inside that loop.
            if (c.message) devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
            Click(win, "Okbtn");
            if (c.message) {
                EXPECT_TRUE(::IsWindow(win.GetHWND())) << c.what << ": the window stays";
                // The failed save left the window open, so the test closes it itself, which gives
                // the result 0.
                Click(win, "closebtn");
            }
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(CJsonFile::ReadText(path), saved) << c.what;
        if (c.message) {
            // The message has to name the file that could not be saved.
            EXPECT_NE(text.find(path), std::string::npos) << c.what << ": " << text;
        }
    }
    // Handed no document, the window reads the file itself; one that cannot be read closes it with 0.
    WriteProfile(0x100100);
    path = folder + "Missing.json";
    // A null document is what makes the window turn to the file at path.
    profile = Json::Value();
    auto w = Open(1);
    EXPECT_EQ(RunModal(*w, [](CBrenxDeviceSetWnd& win) { Click(win, "Okbtn"); }), 0);
}

// OK re-reads the file: what was saved meanwhile stays, and a file that cannot be read keeps the window and
// the user's choice until it can.
TEST_F(DeviceSetWindowTest, OkSavesIntoTheFileAsItIsNow) {
    // The order is the test: choose a function, change the file behind the window, break it, press
    // OK, repair it and press OK again.
    WriteProfile(0x200004);
    auto w = Open(1);
    std::string text;
    Json::Value meanwhile;
    const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        Click(win, "check_function_2");
        meanwhile = CJsonFile::Load(path);
        // These two edits lie outside the key being edited, one in the same element and one in
        // another, so a save from the window's older copy would lose them.
        meanwhile["Device"][kMouseElement]["SystemStages"]["MouseSpeed"] = 3;
        meanwhile["Device"][0]["KeyList"][5]["Assignment"] = 0x200005;
        ASSERT_TRUE(CJsonFile::Save(path, meanwhile));
        // The temporary stream closes at the end of the statement, so the broken text is on disk
        // before OK reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "{ not json";
        QObject scope;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
        Click(win, "Okbtn");
        EXPECT_TRUE(::IsWindow(win.GetHWND()));
        EXPECT_TRUE(Option(win, "check_function_2")->IsSelected()) << "the choice is still there";
        ASSERT_TRUE(CJsonFile::Save(path, meanwhile));
        // The same choice is saved without being made again, now that the file can be read.
        Click(win, "Okbtn");
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(text.find(path), std::string::npos) << text;
    // The expected file is the one saved meanwhile with this code alone replaced; 0x100400 is what
    // function 2 writes.
    meanwhile["Device"][kMouseElement]["KeyList"][kKey]["Assignment"] = 0x100400;
    EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(meanwhile));
}

// Escape, the system close (Alt+F4) and the close button end the window with 0 after saving the macro
// index; none ends the program's message loop.
TEST_F(DeviceSetWindowTest, CloseEscapeAndSystemCloseRunTheCloseSequence) {
    WriteProfile(0x100100);
    const std::string index = folder + "brenx_macro.config";
    // saved tells whether closing must write the macro index; mask 2 has no key page and therefore
    // must leave it alone.
    struct Case { const char* what; std::uint16_t mask; std::function<void(CBrenxDeviceSetWnd&)> close; bool saved; };
    const Case cases[] = {
        {"Alt+F4", 1, [](CBrenxDeviceSetWnd& w) { w.GetWidget()->close(); }, true},
        {"Escape", 1, [](CBrenxDeviceSetWnd& w) { ::SendMessage(w.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); }, true},
        {"close button", 1, [](CBrenxDeviceSetWnd& w) { Click(w, "closebtn"); }, true},
        {"Alt+F4 without the key page", 2, [](CBrenxDeviceSetWnd& w) { w.GetWidget()->close(); }, false},
    };
    for (const Case& c : cases) {
        const std::string before = CJsonFile::ReadText(index);
        auto w = Open(c.mask);
        // The rename is put straight into the list entry's user data, from which the close
        // sequence has to write the index. The list is checked first since a window without the
        // key page may have no entries.
        const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            // An entry renamed on the macro page.
            if (auto* list = static_cast<CListUI*>(Find(win, "macro_name_list")); list && list->GetCount() > 0)
                list->GetItemAt(0)->SetUserData("{\"Guid\": \"guid_Alpha\", \"MacroName\": \"Renamed\"}");
            c.close(win);
        });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_FALSE(::IsWindow(w->GetHWND())) << c.what;
        const Json::Value macros = CJsonFile::Load(index);
        if (c.saved) {
            EXPECT_EQ(macros["MacroInfo"][0]["MacroName"].asString(), "Renamed") << c.what;
            // The two entries that were not renamed must still be there.
            EXPECT_EQ(macros["MacroInfo"].size(), 3u) << c.what;
        } else {
            EXPECT_EQ(CJsonFile::ReadText(index), before) << c.what;
        }
        // Puts the first name back, because a "Renamed" left by one case would let the next pass
        // without saving anything.
        Json::Value reset = macros;
        reset["MacroInfo"][0]["MacroName"] = "Alpha";
        CJsonFile::Save(index, reset);
    }
    // No quit is left for the program's own loop: the next one is the one posted here.
    QTimer::singleShot(20, [] { PostQuitMessage(42); });
    // If a close had posted a quit, the loop would end with that code before the timer posts 42.
    EXPECT_EQ(RunMessageLoop(), 42);
}

// Every key that can be captured, fed to the window as an X key event (key code = evdev + 8), shows its
// label in the key field and gives its usage to the key's code; modifiers alone are not captured.
TEST_F(DeviceSetWindowTest, CaptureTakesEveryKeyFromXKeyEvents) {
    // Evdev numbers of ScanCodeTable rows 8 to 112.
    const int evdev[] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // A-Z
        2, 3, 4, 5, 6, 7, 8, 9, 10, 11,                                                                    // 1-0
        28, 1, 14, 15, 57, 12, 13, 26, 27, 43, 39, 40, 41, 51, 52, 53, 58,                                 // Enter-Caps
        59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88,                                                    // F1-F12
        99, 70, 119, 110, 102, 104, 111, 107, 109, 106, 105, 108, 103, 69, 98, 55, 74, 78, 96,             // PrtSc-KpEnter
        79, 80, 81, 75, 76, 77, 71, 72, 73, 82, 83,                                                        // keypad
        127, 86, 89, 124, 121, 94, 92, 93, 123, 122,                                                       // App-key 151
    };
    // One entry for each of the rows 8 to 112, so a number dropped from the list fails to compile
    // instead of shifting the rows after it.
    static_assert(sizeof evdev / sizeof evdev[0] == 105);
    // A loaded keyboard key, here A, is what makes the window capture from the start.
    WriteProfile(0x200004);
    auto w = Open(1);
    const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        EXPECT_TRUE(CDeviceHook::IsKeyboardHookInstalled()) << "the shown keyboard key captures";
        CControlUI* field = Find(win, "com_kbNormalkey_edit");
        // The key is given as unknown, so the window can identify it only by the native scan code.
        // sendEvent delivers at once, and the field can be read right after the call.
        auto feed = [&](int code, QEvent::Type type) {
            QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, static_cast<quint32>(code + 8), 0, 0);
            QCoreApplication::sendEvent(win.GetWidget(), &e);
        };
        for (int i = 0; i < 105; ++i) {
            const int row = 8 + i;
            // The scan table and the key tables are ordered separately; this maps a row of the
            // first to the row that holds the label and the usage.
            const int k = assign::KeyRowOfScanRow(row);
            feed(evdev[i], QEvent::KeyPress);
            feed(evdev[i], QEvent::KeyRelease);
            EXPECT_EQ(RawText(field), KeyTextIdTable[kKeyTextBase + k]) << "row " << row << " evdev " << evdev[i];
            EXPECT_EQ(win.EditedAssignment().data2, KeyAssignTable[k].b3) << "row " << row;
        }
        // K is captured last so that the modifiers, both the left and the right ones, have a key
        // they could wrongly replace.
        feed(37, QEvent::KeyPress);  // K
        for (int modifier : {29, 42, 56, 125, 97, 54, 100, 126}) feed(modifier, QEvent::KeyPress);
        EXPECT_EQ(RawText(field), "keyboard_key_K") << "modifiers are not the key";
        Click(win, "Okbtn");
    });
    EXPECT_EQ(result, 1);
    // 0x0E is the keyboard usage of K. The middle byte is 0, so the modifier presses did not enter
    // the code either.
    EXPECT_EQ(FileCode(), 0x20000Eu);
    // The window object still exists here, so it is the end of the window that removes the hook
    // and not the destructor.
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled()) << "the window's end removes the hook";
}

// Every text id the window and the key tables show is in each of the three language files.
TEST_F(DeviceSetWindowTest, EveryTextIdIsInEachLanguage) {
    // Gathers the ids from three sources, the key table, a short list and the controls themselves,
    // and then looks each one up in each language.
    WriteProfile(0x100100);
    std::vector<std::string> ids(KeyTextIdTable.begin(), KeyTextIdTable.end());
    // These are added by name because the walk below finds only texts that a control holds at that
    // moment.
    for (const char* id : {"message_text_14", "confirm_text", "Assign_Macro_text", "devset_save_failed_text"}) ids.push_back(id);
    // Both values of the constructor's variant are opened, with mask 7 so that all pages take
    // part.
    for (int variant : {0, 1}) {
        auto w = Open(7, kMouse, kMouseElement, kKey, {}, 96, variant);
        // FindControl wants a plain function, so the vector travels through the void pointer.
        // Returning null tells it to go on, which turns the search into a walk over the whole
        // tree, and UIFIND_ALL includes hidden controls.
        struct Walk {
            static CControlUI* Proc(CControlUI* c, LPVOID out) {
                if (c->IsResourceText() && !RawText(c).empty()) static_cast<std::vector<std::string>*>(out)->push_back(RawText(c));
                return nullptr;
            }
        };
        ASSERT_NE(w->GetPaintManager()->GetRoot(), nullptr);
        w->GetPaintManager()->GetRoot()->FindControl(&Walk::Proc, &ids, UIFIND_ALL);
        ::DestroyWindow(w->GetHWND());
    }
    for (const char* file : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(file));
        for (const std::string& id : ids) EXPECT_TRUE(CResourceManager::GetInstance()->HasText(id.c_str())) << file << ": " << id;
    }
}

// The key page of a key holding Ctrl with A, in English and Simplified Chinese at 96 and 144 DPI, with the
// private fonts: the window grows with its DPI and its labels are drawn. With PYR_SNAPSHOT_DIR set the
// pictures are kept there for a look.
TEST_F(DeviceSetWindowTest, TheKeyPageRendersInEachLanguageAndDpi) {
    // Held in a vector for the whole test, so the fonts stay loaded for every window drawn below.
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    WriteProfile(0x200104);
    // Null when the variable is not set, in which case the pictures are checked but not stored.
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    for (int index : {0, 1}) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", index, entry));
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
        for (int dpi : {96, 144}) {
            auto w = Open(3, kMouse, kMouseElement, kKey, {}, dpi);
            // Set before the modal run, so the picture is taken with the face that belongs to the
            // language.
            SetSharedWindowFonts(*w->GetPaintManager(), LanguageFontFace(index));
            RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
                const QImage shot = win.GetPaintManager()->Snapshot();
                // At 144 DPI the picture must measure 1320 by 858, from 880 by 572 at 96.
                EXPECT_EQ(shot.width(), 880 * dpi / 96);
                EXPECT_EQ(shot.height(), 572 * dpi / 96);
                for (const char* name : {"devset_title", "check_function_6", "com_kbNormalkey_edit"}) {
                    const RECT r = Find(win, name)->GetPos();
                    // Counts the bright pixels inside the control, as the labels are light. More
                    // than ten shows that something was drawn there without fixing the exact
                    // glyphs.
                    int lit = 0;
                    for (int x = r.left; x < r.right; ++x)
                        for (int y = r.top; y < r.bottom; ++y)
                            if (qGray(shot.pixel(x, y)) > 160) ++lit;
                    EXPECT_GT(lit, 10) << entry.name << " " << dpi << " " << name;
                }
                if (keep) shot.save(QString("%1/devset_keys_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
                Click(win, "key_multimedia_select");
                if (keep)
                    win.GetPaintManager()->Snapshot().save(
                        QString("%1/devset_media_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
                Click(win, "closebtn");
            });
            // Shared fonts belong to no single window, so they are removed here before the next
            // round sets its own face and size.
            w->GetPaintManager()->RemoveAllFonts(true);
        }
    }
    // The fonts are unloaded only after the last window has closed, in the reverse of the order
    // they were loaded.
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

}  // namespace
