// The DPI colour dialog and the key-set dialog on their own, headless: what each returns and, for the
// key-set dialog, what it leaves in the profile.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "devset/dpi_color_set_wnd.h"
#include "devset/key_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"

namespace {

using devsettest::RunModal;

CControlUI* Find(WindowImplBase& w, const std::string& name) { return w.GetPaintManager()->FindControl(name.c_str()); }
COptionUI* Option(WindowImplBase& w, const std::string& name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}
bool Click(WindowImplBase& w, const std::string& name) {
    CControlUI* c = Find(w, name);
    return c && c->Activate();
}
std::vector<int> SelectedOptions(WindowImplBase& w, const char* prefix, int count) {
    std::vector<int> on;
    for (int n = 0; n < count; ++n)
        if (COptionUI* o = Option(w, prefix + std::to_string(n)); o && o->IsSelected()) on.push_back(n);
    return on;
}

class KeyDialogsTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    void SetUp() override { ASSERT_TRUE(LoadSkin()); }
    void TearDown() override { ReleaseSkin(); }

    int RunKeySet(int key, int list, const std::function<void(CKeySetWnd&)>& act) {
        CKeySetWnd w(key, CDuiString(path.c_str()), list);
        EXPECT_TRUE(CreateShown(w, "KeySetWnd"));
        return RunModal<CKeySetWnd>(w, act);
    }
    int RunDpiColor(const std::function<void(CDpiColorSetWnd&)>& act, int* index = nullptr, DWORD* colour = nullptr) {
        CDpiColorSetWnd w;
        EXPECT_TRUE(CreateShown(w, "PalletDialog"));
        const int result = RunModal<CDpiColorSetWnd>(w, act);
        if (index) *index = w.GetSelectedIndex();
        if (colour) *colour = w.GetSelectedColor();
        return result;
    }
    void Write(const std::string& text) { home.WriteFile(path, text); }

};

// The options offer the sensor's sixteen stage colours in their order, so an option's number is the colour
// index of the colour it shows; the result is the option selected last, or none.
TEST_F(KeyDialogsTest, TheDpiColourDialogGivesTheOptionChosenLastAndItsColour) {
    const DWORD palette[16] = {0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00, 0x00FF80, 0x00FFFF, 0x0080FF,
                               0x0000FF, 0x8000FF, 0xFF00FF, 0xFF0080, 0xFF8080, 0x80FF80, 0x8080FF, 0xFFFFFF};
    int index = -1;
    DWORD colour = 0;
    EXPECT_EQ(RunDpiColor([&](CDpiColorSetWnd& w) {
        for (int n = 0; n < 16; ++n) {
            ASSERT_NE(Option(w, "DPI_color_check_" + std::to_string(n)), nullptr) << n;
            EXPECT_EQ(Find(w, "DPI_color_check_" + std::to_string(n))->GetBkColor(), 0xFF000000 | palette[n]) << n;
        }
        Click(w, "confirm_btn");
    }, &index, &colour), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(colour, 0xFFFF0000u);

    EXPECT_EQ(RunDpiColor([&](CDpiColorSetWnd& w) {
        Click(w, "DPI_color_check_3");
        Click(w, "DPI_color_check_5");
        EXPECT_EQ(SelectedOptions(w, "DPI_color_check_", 16), std::vector<int>{5});
        // An edit of the dialog's is only shown.
        Find(w, "DPI_edit_0")->SetText("1234");
        w.GetPaintManager()->SendNotify(Find(w, "DPI_edit_0"), DUI_MSGTYPE_KILLFOCUS);
        Click(w, "confirm_btn");
    }, &index, &colour), 1);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(colour, 0xFF00FF80u);
}

TEST_F(KeyDialogsTest, TheDpiColourDialogEndsWithNothingChosenByEveryOtherWay) {
    struct Case {
        const char* what;
        std::function<void(CDpiColorSetWnd&)> end;
    };
    const Case cases[] = {
        {"cancel", [](CDpiColorSetWnd& w) { Click(w, "cancel_btn"); }},
        {"close button", [](CDpiColorSetWnd& w) { Click(w, "closebtn"); }},
        {"Alt+F4", [](CDpiColorSetWnd& w) { w.GetWidget()->close(); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunDpiColor([&](CDpiColorSetWnd& w) {
            Click(w, "DPI_color_check_7");
            c.end(w);
        }), 0) << c.what;
    }
    // The system close leaves no quit for the program's own loop: the next one is the one posted here.
    QTimer::singleShot(20, [] { PostQuitMessage(42); });
    EXPECT_EQ(RunMessageLoop(), 42);
}

TEST_F(KeyDialogsTest, TheDialogsTakeOnlyTheirDpis) {
    for (const auto& [asked, taken] : std::vector<std::pair<int, int>>{{144, 144}, {100, 96}, {48, 48}, {0, 96}}) {
        CDpiColorSetWnd colourDialog;
        ASSERT_NE(colourDialog.Create(nullptr, "PalletDialog", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        colourDialog.SetDPI(asked);
        EXPECT_EQ(colourDialog.GetDPI(), taken) << asked;
        CKeySetWnd keyDialog(14, CDuiString(path.c_str()), 1);
        ASSERT_NE(keyDialog.Create(nullptr, "KeySetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        keyDialog.SetDPI(asked);
        EXPECT_EQ(keyDialog.GetDPI(), taken) << asked;
        // The dialog grows with its DPI.
        RECT r{};
        ::GetClientRect(keyDialog.GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, 560 * taken / 96) << asked;
        colourDialog.Close(0);
        keyDialog.Close(0);
    }
}

// Key 14 of the second model, its list holding 1, 5 and 7: the dialog shows 5; choosing 2 stores the list
// with 2 in the key's place, which key and value were chosen, and leaves the rest of the file alone.
TEST_F(KeyDialogsTest, TheKeySetDialogStoresTheKeysValueInItsModelsList) {
    Write(R"({"Device": [{"Name": "kept"}], "KeyValueList": [{"value": 3}, {"value": 3}, {"value": 3}],
              "KeyValueList1": [{"value": 1}, {"value": 5, "note": "kept"}, {"value": 7}], "KeyIndex": 13})");
    EXPECT_EQ(RunKeySet(14, 1, [](CKeySetWnd& w) {
        EXPECT_EQ(SelectedOptions(w, "media_select_", 29), std::vector<int>{5});
        EXPECT_EQ(w.GetCurrentValue(), 5);
        Click(w, "media_select_2");
        Click(w, "Okbtn");
    }), 1);
    const Json::Value file = CJsonFile::Load(path);
    EXPECT_EQ(file["KeyIndex"], 14);
    EXPECT_EQ(file["KeyValueIndex"], 2);
    Json::Value list(Json::arrayValue);
    list[0]["value"] = 1;
    list[1]["value"] = 2;
    list[1]["note"] = "kept";
    list[2]["value"] = 7;
    EXPECT_EQ(file["KeyValueList1"], list);
    EXPECT_EQ(file["Device"][0]["Name"], "kept");
    EXPECT_EQ(file["KeyValueList"][0]["value"], 3);
}

// Short and long lists, other keys and lists, files that are missing, unreadable or left by closing.
TEST_F(KeyDialogsTest, TheKeySetDialogKeepsWhatItDoesNotEdit) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file
        int key;
        int list;
        int choose;  // -1: nothing chosen
        const char* button;
        int result;
        std::vector<int> selected;  // on opening
        const char* expected;       // the file afterwards; nullptr: as it was
    };
    const Case cases[] = {
        {"a short list", R"({"KeyValueList2": [{"value": 4}]})", 15, 2, 9, "Okbtn", 1, {0},
         R"({"KeyIndex": 15, "KeyValueIndex": 9, "KeyValueList2": [{"value": 4}, {"value": 0}, {"value": 9}]})"},
        {"a long list", R"({"KeyValueList": [{"value": 1}, {"value": 2}, {"value": 3}, {"value": 4}]})", 13, 0, 6,
         "Okbtn", 1, {1},
         R"({"KeyIndex": 13, "KeyValueIndex": 6, "KeyValueList": [{"value": 6}, {"value": 2}, {"value": 3}, {"value": 4}]})"},
        {"a value that names no option", R"({"KeyValueList1": [{"value": 0}, {"value": 99}, {"value": 0}]})", 14, 1, -1,
         "Okbtn", 1, {}, R"({"KeyIndex": 14, "KeyValueIndex": 99, "KeyValueList1": [{"value": 0}, {"value": 99}, {"value": 0}]})"},
        // A key without a slot: nothing is shown and the list stays as it was, the choice is still stored.
        {"key 21", R"({"KeyValueList1": [{"value": 1}, {"value": 2}, {"value": 3}]})", 21, 1, 4, "Okbtn", 1, {},
         R"({"KeyIndex": 21, "KeyValueIndex": 4, "KeyValueList1": [{"value": 1}, {"value": 2}, {"value": 3}]})"},
        // Another mouse: no list is read or written.
        {"no model list", R"({"KeyValueList": [{"value": 8}, {"value": 8}, {"value": 8}]})", 14, -1, 3, "Okbtn", 1, {0},
         R"({"KeyIndex": 14, "KeyValueIndex": 3, "KeyValueList": [{"value": 8}, {"value": 8}, {"value": 8}]})"},
        {"no file", nullptr, 13, 1, 5, "Okbtn", 1, {},
         R"({"KeyIndex": 13, "KeyValueIndex": 5, "KeyValueList1": [{"value": 5}, {"value": 0}, {"value": 0}]})"},
        {"closed", R"({"KeyValueList1": [{"value": 1}, {"value": 2}, {"value": 3}]})", 14, 1, 8, "closebtn", 0, {2},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        if (c.file) Write(c.file);
        const std::string before = CJsonFile::ReadText(path);
        EXPECT_EQ(RunKeySet(c.key, c.list, [&](CKeySetWnd& w) {
            EXPECT_EQ(SelectedOptions(w, "media_select_", 29), c.selected);
            if (c.choose >= 0) Click(w, "media_select_" + std::to_string(c.choose));
            Click(w, c.button);
        }), c.result);
        if (!c.expected) {
            EXPECT_EQ(CJsonFile::ReadText(path), before);
            continue;
        }
        Json::Value expected;
        ASSERT_TRUE(Json::Reader().parse(c.expected, expected));
        EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(expected));
    }
}

// A profile that is there but cannot be read is the user's: OK says so, ends with 0 and keeps it.
TEST_F(KeyDialogsTest, TheKeySetDialogNeverReplacesAProfileItCannotRead) {
    for (const char* text : {"{\"KeyValueList1\": [", "[1, 2, 3]", "{\"KeyIndex\": 13} trailing"}) {
        SCOPED_TRACE(text);
        Write(text);
        QObject scope;
        std::string shown;
        EXPECT_EQ(RunKeySet(14, 1, [&](CKeySetWnd& w) {
            EXPECT_TRUE(SelectedOptions(w, "media_select_", 29).empty());
            Click(w, "media_select_2");
            devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
            Click(w, "Okbtn");
        }), 0);
        EXPECT_EQ(shown, CResourceManager::GetInstance()->GetText("message_text_9").str());
        EXPECT_EQ(CJsonFile::ReadText(path), text);
    }
}

// The texts the dialogs and the key lists show besides their skins' are in every language.
TEST_F(KeyDialogsTest, TheirTextsAreInEveryLanguage) {
    for (const char* language : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(language));
        for (const char* id : {"message_text_6", "message_text_9", "keyset_close_text", "keyset_title_text",
                               "dpi_color_title_text", "ms_keys_title_text"})
            EXPECT_TRUE(CResourceManager::GetInstance()->HasText(id)) << language << " " << id;
    }
}

}  // namespace
