// The key names of the host pictures: the host mouse's key list and tooltips, the host keyboard keys'
// tooltips and changed marks, with macro names from the macro library, and the check that keeps a key on
// the left button.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "devices/keyboard_key_codes.h"
#include "devices/picture_controls.h"
#include "pages/host_device_settings.h"
#include "platform/hid/hid_backend.h"

namespace {

using apptest::PumpUntil;

// Fixture that runs each test against a real main window with the skin loaded. SetUp only puts the
// macro library on disk; a test fills the key tables itself, then calls LoadMacroNames, and only
// then the method that builds the names, because that method reads both.
class KeyNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        // The settings are reached through a global accessor, so key tables written by one test
        // would otherwise still be there for the next.
        HostSettings().Reset();
        ASSERT_TRUE(apptest::LoadMainSkin(false));
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight), nullptr);
        ASSERT_TRUE(apptest::AwaitWindowStart(wnd));
        home.WriteFile(CMainWnd::GetUserDataFolder().str() + "brenx_macro.config",
                       R"({"MacroInfo": [{"MacroName": "Reload"}, {"MacroName": "Combo"}, {"MacroName": "Sprint \u00e9"}]})");
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the window may not have been
        // created, hence both checks.
        if (wnd && wnd->GetHWND()) {
            ::DestroyWindow(wnd->GetHWND());
            RunMessageLoop();
        }
        apptest::CloseMainWindow(wnd);
    }
    static std::string Text(const char* id) { return CResourceManager::GetInstance()->GetText(id).str(); }
    CControlUI* Find(const std::string& name) { return wnd->GetPaintManager()->FindControl(name.c_str()); }
    // A table is a flat byte array with three bytes per key: type, then two data bytes. Key 7, for
    // example, takes bytes 21 to 23.
    static void SetKey(std::array<std::uint8_t, kKeyTableSize>& table, int k, std::uint8_t t, std::uint8_t d1, std::uint8_t d2) {
        table[static_cast<std::size_t>(k) * 3] = t;
        table[static_cast<std::size_t>(k) * 3 + 1] = d1;
        table[static_cast<std::size_t>(k) * 3 + 2] = d2;
    }
    // Gives null past the end of the list, so a test can assert that a row exists before reading
    // its cells.
    CContainerUI* Row(int k) {
        auto* list = static_cast<CListUI*>(Find("SetKeyinfoTitle_list")->GetInterface(DUI_CTR_LIST));
        return k < list->GetCount() ? static_cast<CContainerUI*>(list->GetItemAt(k)) : nullptr;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives the
    // window.
    apptest::TempHome home;
    CMainWnd* wnd = nullptr;
};

TEST_F(KeyNamesTest, TheMouseListAndTooltipsNameEachKeysFunction) {
    auto& table = HostSettings().mouseKeyTables[0];
    SetKey(table, 0, 0x10, 0x01, 0x00);  // left button
    SetKey(table, 1, 0x20, 0x01, 0x04);  // Ctrl+A
    // The first data byte is a zero-based index into the macro names: 2 picks "Sprint é", while 5
    // on the next key lies past the three names.
    SetKey(table, 2, 0x70, 0x02, 0x00);  // the third macro
    SetKey(table, 3, 0x70, 0x05, 0x00);  // a macro the library does not have
    SetKey(table, 4, 0xD0, 0xA2, 0x01);
    SetKey(table, 5, 0x13, 0x01, 0x00);  // DPI up, on a hidden row
    // The first data byte combines modifiers as bits: 0x01 is Ctrl and 0x02 is Shift, so 0x03
    // gives both, in that order in the text.
    SetKey(table, 7, 0x20, 0x03, 0x04);  // Ctrl+Shift+A
    wnd->LoadMacroNames();
    ASSERT_EQ(wnd->MacroNameList.size(), 3u);
    wnd->BuildMouseKeyInfoList(0);

    struct Expect {
        int key;
        const char* title;
        std::string function;  // "" for a key without a row
        bool visible;
    };
    const Expect cases[] = {
        {0, "mouse_key_left", Text("mouse_key_left"), true},
        {1, "mouse_key_right", Text("keyboard_key_LCtrl") + "+" + Text("keyboard_key_A"), true},
        {2, "mouse_key_middle", "Sprint \xC3\xA9", true},
        {4, "mouse_key_back", Text("keyset_close_text"), true},
        {5, "mouse_key_DPI_add", Text("mouse_key_DPI_add"), false},
        {7, "mouse_key_DPI_loop", Text("keyboard_key_LCtrl") + "+" + Text("keyboard_key_LShift") + "+" + Text("keyboard_key_A"), true},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.key);
        CControlUI* button = Find("brenxms_key_" + std::to_string(c.key));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetUserToolTitle().str(), Text(c.title));
        EXPECT_EQ(button->GetUserToolText().str(), c.function);
        // Rows are looked up by key number, so a key that shows nothing must still keep a hidden
        // row; dropping it would shift every later key.
        CContainerUI* row = Row(c.key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetItemAt(0)->GetText().str(), Text(c.title));
        EXPECT_EQ(row->GetItemAt(1)->GetText().str(), c.function);
        EXPECT_EQ(row->IsVisible(), c.visible);
    }
    // The unknown macro names nothing: its row is an empty hidden one.
    ASSERT_NE(Row(3), nullptr);
    EXPECT_TRUE(Row(3)->GetItemAt(1)->GetText().IsEmpty());
    EXPECT_FALSE(Row(3)->IsVisible());
    EXPECT_EQ(Find("brenxms_dkey_18")->GetUserToolTitle().str(), "Logo");

    // A rebuild starts again: the macro key, without its library, leaves its row empty.
    home.WriteFile(CMainWnd::GetUserDataFolder().str() + "brenx_macro.config", R"({"MacroInfo": []})");
    // Key 2 still holds macro index 2, so its row can only become empty if loading replaces the
    // old names instead of adding to them.
    wnd->LoadMacroNames();
    wnd->BuildMouseKeyInfoList(0);
    ASSERT_NE(Row(2), nullptr);
    EXPECT_TRUE(Row(2)->GetItemAt(1)->GetText().IsEmpty());
}

TEST_F(KeyNamesTest, KeyboardKeysAreMarkedWhenTheirFunctionIsNotTheirOwn) {
    auto& table = HostSettings().keyboardKeyTables[0];
    // Every key starts with its own default code, so the two keys changed below are the only ones
    // that differ.
    for (int k = 0; k < kKeyboardLogicalKeys; ++k) {
        const key_table::Code d = DefaultKeyCodeTable[static_cast<std::size_t>(k)];
        SetKey(table, k, d.type, d.data1, d.data2);
    }
    SetKey(table, 1, 0x71, 0x00, 0x01);  // F1: the first macro
    SetKey(table, 2, 0x20, 0x01, 0x04);  // F2: Ctrl+A
    wnd->LoadMacroNames();
    wnd->UpdateKeyboardKeyMarks(0);
    auto key = [&](int k) {
        return static_cast<CDeviceKeyButtonUI*>(Find("brenxkb_key_" + std::to_string(k))->GetInterface("DeviceKeyButton"));
    };
    ASSERT_NE(key(0), nullptr);
    EXPECT_EQ(key(0)->IsDefaultAssigned(), 1);
    EXPECT_EQ(key(0)->GetUserToolTitle().str(), Text("keyboard_key_Esc"));
    EXPECT_EQ(key(0)->GetUserToolText().str(), Text("keyboard_key_Esc"));
    EXPECT_EQ(key(1)->IsDefaultAssigned(), 0);
    EXPECT_EQ(key(1)->GetUserToolTitle().str(), Text("keyboard_key_F1"));
    EXPECT_EQ(key(1)->GetUserToolText().str(), "Reload");
    EXPECT_EQ(key(2)->IsDefaultAssigned(), 0);
    EXPECT_EQ(key(2)->GetUserToolText().str(), Text("keyboard_key_LCtrl") + "+" + Text("keyboard_key_A"));
}

TEST(CanChangeKeyAssignment, TheLastKeyOnTheLeftButtonKeepsIt) {
    auto device = [](const char* text) {
        Json::Value v;
        Json::Reader().parse(text, v);
        return v;
    };
    // 0x100100 is (0x10, 0x01, 0x00); a byte above those three is not part of it.
    const Json::Value onlyKey0 = device(R"({"KeyList": [{"Assignment": 1048832}, {"Assignment": 1049088}]})");
    // Key 1 holds 0x100200, which is not the left button, so changing key 0 would leave no key on
    // it.
    EXPECT_FALSE(CMainWnd::CanChangeKeyAssignment(onlyKey0, 0));
    EXPECT_TRUE(CMainWnd::CanChangeKeyAssignment(onlyKey0, 1));
    // 17826048 is 0x1100100. Its low three bytes are 0x100100, so key 1 also counts as a left
    // button and key 0 is free to change.
    const Json::Value two = device(R"({"KeyList": [{"Assignment": 1048832}, {"Assignment": 17826048}]})");
    EXPECT_TRUE(CMainWnd::CanChangeKeyAssignment(two, 0));
    // A null value has no key list, and the change is then allowed.
    EXPECT_TRUE(CMainWnd::CanChangeKeyAssignment(Json::Value(), 0));
}

}  // namespace
