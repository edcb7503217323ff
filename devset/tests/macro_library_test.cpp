// The macro library in the window, headless: the name list from the index, adding (and what a refused add
// keeps), renaming, deleting with the renumbering of the macro keys of every game list, the two file
// formats as the devices' macro reader takes them, and what an unreadable index or macro file keeps.
#include <QRegularExpression>
#include <QTimer>

#include <fstream>
#include <set>
#include <sstream>

#include "device_io/device_tables.h"
#include "devices/macro_image.h"
#include "devset/tests/macro_test_support.h"
#include "platform/win/time.h"

namespace {

using namespace devsettest;
using macrotest::Ev;
using macrotest::MacroWindowTest;

constexpr int kA = 30;

std::string ReadAll(const std::string& path) { return CJsonFile::ReadText(path); }

class LibraryTest : public MacroWindowTest {
protected:
    std::vector<std::string> IndexNames() {
        std::vector<std::string> names;
        const Json::Value index = CJsonFile::Load(folder + "brenx_macro.config");
        for (const Json::Value& e : index["MacroInfo"]) names.push_back(e["MacroName"].asString());
        return names;
    }
    static std::vector<std::string> ListNames(CBrenxDeviceSetWnd& w) {
        std::vector<std::string> names;
        CListUI* list = List(w, "macro_name_list");
        for (int i = 0; i < list->GetCount(); ++i)
            names.push_back(static_cast<CContainerUI*>(list->GetItemAt(i))->GetItemAt(0)->GetText().str());
        return names;
    }
    // Records A pressed and released 40 ms later, and stops.
    static void RecordA(CBrenxDeviceSetWnd& w) {
        Click(w, "Star_redio_macro_btn");
        Key(w, kA, true, 1000);
        Key(w, kA, false, 1040);
        ClickStop(w, 9000);
    }
};

TEST_F(LibraryTest, TheNameListShowsTheIndexAndOnlyANullOneSaysThereAreNone) {
    struct Case { const char* what; const char* index; std::vector<std::string> names; bool none; };
    const Case cases[] = {
        {"no file", nullptr, {}, true},
        {"MacroInfo null", R"({"MacroInfo":null})", {}, true},
        {"MacroInfo empty", R"({"MacroInfo":[]})", {}, false},
        {"two macros, names as they are", R"({"MacroInfo":[{"Guid":"a","MacroName":"message_text_5"},{"Guid":"b","MacroName":"Überlauf"}]})",
         {"message_text_5", "Überlauf"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((folder + "brenx_macro.config").c_str());
        if (c.index) home.WriteFile(folder + "brenx_macro.config", c.index);
        auto w = Open();
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            Click(win, "macro_select_option");
            EXPECT_EQ(ListNames(win), c.names);
            EXPECT_EQ(Find(win, "macro_no_date")->IsVisible(), c.none);
            EXPECT_FALSE(Find(win, "macro_action_layout")->IsEnabled()) << "no macro is current";
            Click(win, "closebtn");
        });
    }
}

// A new macro: named, recorded, committed by Stop. Its file is the format the devices read; the index
// gets it at OK, after the others, with a fresh timestamp id.
TEST_F(LibraryTest, ANewMacroGetsItsFileAtOnceAndItsIndexEntryAtOk) {
    WriteLibrary({"Alpha", "Beta"});
    WriteMacro("m1", {{10, 5, "down", "10"}});
    auto w = Open();
    const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 2);
        Click(win, "add_macro_name");
        EXPECT_TRUE(Find(win, "macro_name_edit")->IsVisible());
        EXPECT_FALSE(Find(win, "macro_name_list")->IsEnabled());
        EXPECT_FALSE(Find(win, "macro_action_layout")->IsEnabled());
        EXPECT_TRUE(Rows(win).empty());
        Type(win, "macro_name_edit", "BETA");
        EXPECT_FALSE(Find(win, "macro_action_layout")->IsEnabled()) << "a name taken in another case";
        EXPECT_EQ(RawText(Find(win, "macro_message_tishi")), "message_text_5");
        Type(win, "macro_name_edit", "Jump");
        EXPECT_TRUE(Find(win, "macro_action_layout")->IsEnabled());
        EXPECT_EQ(RawText(Find(win, "macro_message_tishi")), "");
        RecordA(win);
        EXPECT_EQ(ListNames(win), (std::vector<std::string>{"Alpha", "Beta", "Jump"}));
        EXPECT_FALSE(Find(win, "macro_name_edit")->IsVisible());
        EXPECT_TRUE(Find(win, "macro_name_list")->IsEnabled());
        EXPECT_EQ(IndexNames(), (std::vector<std::string>{"Alpha", "Beta"})) << "the index waits for OK";
        Click(win, "Okbtn");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(IndexNames(), (std::vector<std::string>{"Alpha", "Beta", "Jump"}));
    const std::string guid = CJsonFile::Load(folder + "brenx_macro.config")["MacroInfo"][2]["Guid"].asString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}$").match(QString::fromStdString(guid)).hasMatch()) << guid;
    // The file as written, key for key, and as the devices read it: A (usage 4) down then up, 40 ms apart.
    Json::Value expected;
    expected["Events"] = Json::Value(Json::arrayValue);
    for (const char* action : {"down", "up"}) {
        Json::Value e;
        e["Action"] = action;
        e["Button"] = 4;
        e["Delay"] = std::string(action) == "down" ? "40" : "0";
        e["Type"] = 10;
        expected["Events"].append(e);
    }
    expected["Guid"] = guid;
    expected["MacroName"] = "Jump";
    expected["Version"] = 64;
    EXPECT_EQ(ReadAll(folder + guid + ".mac"), CJsonFile::StyledText(expected));
    const auto events = macro_image::LoadMacroEvents(CJsonFile::Load(folder + "brenx_macro.config"), 2, folder);
    EXPECT_EQ(events, (std::vector<MacroEvent>{{40, 0, 0x8A, 4}, {0, 0, 0x0A, 4}}));
    EXPECT_EQ(FileEvents("m1"), (std::vector<Ev>{{10, 5, "down", "10"}})) << "the macro selected before is untouched";
}

// A new macro that cannot be added writes no file and leaves the macro selected before alone; its rows stay
// for another try with a better name.
TEST_F(LibraryTest, ARefusedNewMacroWritesNothingAndStaysOpenForAnotherName) {
    struct Case { const char* what; int macros; const char* name; const char* answer; const char* message; };
    const Case cases[] = {
        {"an empty name", 2, "", nullptr, nullptr},
        {"a name taken", 2, "beta", "confirm_btn", "This name is taken. Please choose another."},
        {"a full library", 50, "Jump", "cancel_btn", "The library holds at most 50 macros."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names = {"Alpha", "Beta"};
        for (int i = 2; i < c.macros; ++i) names.push_back(std::string("M").append(std::to_string(i)));
        WriteLibrary(names);
        WriteMacro("m0", {{10, 5, "down", "10"}});
        const std::string before = ReadAll(folder + "m0.mac");
        auto w = Open();
        std::string shown;
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            OpenMacro(win, 1);
            Click(win, "add_macro_name");
            Type(win, "macro_name_edit", "Jump");
            Click(win, "Star_redio_macro_btn");
            Key(win, kA, true, 1000);
            Key(win, kA, false, 1040);
            Find(win, "macro_name_edit")->SetText(c.name);  // changed while recording, without its check
            QObject scope;
            if (c.answer) AnswerMessageBox(&scope, c.answer, &shown);
            ClickStop(win, 9000);
            EXPECT_EQ(ListNames(win), names);
            EXPECT_EQ(Rows(win).size(), 2u) << "the recorded rows stay";
            EXPECT_TRUE(Find(win, "macro_name_edit")->IsVisible()) << "the add is still open";
            if (c.macros < 50) {
                Type(win, "macro_name_edit", "Jump");
                Click(win, "save_macro_action_btn");
                EXPECT_EQ(ListNames(win).back(), "Jump");
            }
            Click(win, "Okbtn");
        });
        if (c.message) {
            EXPECT_EQ(shown, c.message);
        }
        EXPECT_EQ(ReadAll(folder + "m0.mac"), before) << "the macro selected before kept its events";
        if (c.macros < 50) {
            const Json::Value index = CJsonFile::Load(folder + "brenx_macro.config");
            ASSERT_EQ(index["MacroInfo"].size(), 3u);
            EXPECT_EQ(FileEvents(index["MacroInfo"][2]["Guid"].asString()).size(), 2u) << "the second try took the rows";
        } else {
            EXPECT_EQ(IndexNames().size(), 50u);
        }
    }
}

// A new macro's id is the local time to the millisecond; two added within one millisecond do not share it.
TEST_F(LibraryTest, NewMacrosAreNamedByTheTimeAndNeverShareAnId) {
    ManualClock clock;
    SYSTEMTIME at{};
    at.wYear = 2024, at.wMonth = 5, at.wDay = 6, at.wHour = 7, at.wMinute = 8, at.wSecond = 9, at.wMilliseconds = 999;
    clock.SetLocalTime(at);
    SetClockForTesting(&clock);
    WriteLibrary({"Alpha"});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        Click(win, "macro_select_option");
        for (const char* name : {"One", "Two"}) {
            Click(win, "add_macro_name");
            Type(win, "macro_name_edit", name);
            Click(win, "save_macro_action_btn");
        }
        Click(win, "Okbtn");
    });
    SetClockForTesting(nullptr);
    const Json::Value index = CJsonFile::Load(folder + "brenx_macro.config");
    ASSERT_EQ(index["MacroInfo"].size(), 3u);
    EXPECT_EQ(index["MacroInfo"][1]["Guid"].asString(), "2024_05_06_07_08_09_999");
    EXPECT_EQ(index["MacroInfo"][2]["Guid"].asString(), "2024_05_06_07_08_10_000");
    EXPECT_TRUE(std::ifstream(folder + "2024_05_06_07_08_10_000.mac").good());
}

TEST_F(LibraryTest, RenamingKeepsTheIdAndRefusesAnEmptyOrTakenName) {
    WriteLibrary({"Alpha", "Beta"});
    WriteMacro("m0", {{10, 5, "down", "10"}});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        Click(win, "edit_macro_name");
        CControlUI* edit = Find(win, "macro_name_edit");
        EXPECT_TRUE(edit->IsVisible());
        EXPECT_EQ(edit->GetText().str(), "Alpha");
        const auto leave = [&](const char* name) {
            edit->SetText(name);
            win.GetPaintManager()->SendNotify(edit, DUI_MSGTYPE_KILLFOCUS);
        };
        leave("");
        EXPECT_TRUE(edit->IsVisible()) << "an empty name keeps the edit open";
        QObject scope;
        std::string shown;
        AnswerMessageBox(&scope, "confirm_btn", &shown);
        leave("bEtA");
        EXPECT_EQ(shown, "This name is taken. Please choose another.");
        EXPECT_EQ(ListNames(win), (std::vector<std::string>{"Alpha", "Beta"}));
        leave("Alpha 2");
        EXPECT_FALSE(edit->IsVisible());
        EXPECT_EQ(ListNames(win), (std::vector<std::string>{"Alpha 2", "Beta"}));
        Type(win, "macro_delay", "25");  // the macro's file takes the new name at its next write
        Click(win, "Okbtn");
    });
    const Json::Value index = CJsonFile::Load(folder + "brenx_macro.config");
    EXPECT_EQ(index["MacroInfo"][0]["Guid"].asString(), "m0");
    EXPECT_EQ(index["MacroInfo"][0]["MacroName"].asString(), "Alpha 2");
    EXPECT_EQ(CJsonFile::Load(folder + "m0.mac")["MacroName"].asString(), "Alpha 2");
    EXPECT_EQ(FileEvents("m0"), (std::vector<Ev>{{10, 5, "down", "25"}}));
}

// Deleting macro 2 of 5: the macro keys of every game of the three game lists follow the new numbers at
// once, in every keyboard and mouse element; the index is written at once too, so the files agree however
// the window ends. The key being edited follows as well.
TEST_F(LibraryTest, DeletingAMacroRenumbersTheMacroKeysOfEveryGameAtOnce) {
    WriteLibrary({"M0", "M1", "M2", "M3", "M4"});
    // code, factory code (0: none), code afterwards
    struct KeyCase { unsigned code, factory, after; };
    const KeyCase keys[] = {
        {0x700200, 0x100100, 0x100100},  // the deleted macro: its factory code
        {0x700300, 0x200004, 0x700200},  {0x700402, 0x200004, 0x700302}, {0x710305, 0x200004, 0x710205},
        {0x700000, 0x200004, 0x700000},  {0x700102, 0x200004, 0x700102},  // earlier macros stay
        {0x700200, 0, 0x700200},          // no factory code: kept
        {0x200204, 0x200004, 0x200204},   // not a macro
    };
    Json::Value g;
    for (int d = 0; d < 25; ++d) {
        Json::Value& list = g["Device"][d]["KeyList"];
        list = Json::Value(Json::arrayValue);
        list.append(Json::Value());  // a key without an entry
        for (const KeyCase& k : keys) {
            Json::Value key;
            key["Assignment"] = k.code;
            if (k.factory) key["DefaultAssignment"] = k.factory;
            list.append(key);
        }
    }
    // The elements of the device table's keyboards, mice and receivers follow; the others (mouse pads, the
    // headset, the hub, webcams) hold no macro keys and stay.
    std::set<int> follows;
    for (const DeviceOptionInfo& row : kDeviceOptionTable)
        if (row.kind == kKindKeyboard || row.kind == kKindMouse || row.kind == kKindReceiver) follows.insert(row.profileIndex);
    ASSERT_EQ(follows.count(2), 0u);
    ASSERT_EQ(follows.count(14), 1u);
    for (const char* uuid : {"GameA", "GameB", "Hardware1", "Special1"}) ASSERT_TRUE(CJsonFile::Save(folder + uuid + ".json", g));
    home.WriteFile(folder + "Broken.json", "{ \"Device\": [");
    const std::string evil = folder + "../evil.json";
    ASSERT_TRUE(CJsonFile::Save(evil, g));
    const auto list = [&](const char* file, std::vector<const char*> uuids) {
        Json::Value doc;
        doc["gamemodeinfo"] = Json::Value(Json::arrayValue);
        for (const char* u : uuids) {
            Json::Value e;
            e["game_uuid"] = u;
            doc["gamemodeinfo"].append(e);
        }
        ASSERT_TRUE(CJsonFile::Save(folder + file, doc));
    };
    list("brenx_gm.config", {"GameA", "GameB", "Broken"});
    list("brenx_gm_7604.config", {"Hardware1", "GameB"});  // GameB twice: renumbered once
    list("brenx_special_gm.config", {"Special1", "../evil"});
    const std::string broken = ReadAll(folder + "Broken.json"), evilBefore = ReadAll(evil);
    WriteMacro("m2", {{10, 4, "down", "0"}});
    // The key being edited plays macro 3.
    profile["Device"][kMouseElement]["KeyList"][kKey]["Assignment"] = 0x700300;
    ASSERT_TRUE(CJsonFile::Save(path, profile));

    auto w = Open();
    int profilesChanged = -1;
    const int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        Click(win, "macro_select_option");
        CListUI* names = List(win, "macro_name_list");
        for (int i = 0; i < names->GetCount(); ++i)
            static_cast<COptionUI*>(static_cast<CContainerUI*>(names->GetItemAt(i))->GetItemAt(0))->Selected(false);
        Click(win, "sub_macro_name");  // nothing selected: nothing to do, nothing asked
        EXPECT_EQ(IndexNames().size(), 5u);
        Click(win, "macro_name_check_3");
        QObject scope;
        AnswerMessageBox(&scope, "cancel_btn");
        Click(win, "sub_macro_name");
        EXPECT_EQ(ListNames(win).size(), 5u) << "cancelled";
        AnswerMessageBox(&scope, "confirm_btn");
        Click(win, "sub_macro_name");
        EXPECT_EQ(ListNames(win), (std::vector<std::string>{"M0", "M1", "M3", "M4"}));
        EXPECT_EQ(IndexNames(), ListNames(win)) << "written at once";
        EXPECT_TRUE(Rows(win).empty());
        EXPECT_FALSE(Find(win, "macro_action_layout")->IsEnabled());
        profilesChanged = win.GetProfilesChanged();
        Click(win, "button_select_option");
        Click(win, "Okbtn");  // the key page as it was: the key keeps its (renumbered) macro
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(profilesChanged, 1);
    for (const char* uuid : {"GameA", "GameB", "Hardware1", "Special1"}) {
        SCOPED_TRACE(uuid);
        const Json::Value doc = CJsonFile::Load(folder + std::string(uuid) + ".json");
        for (int d = 0; d < 25; ++d) {
            const Json::Value& kl = doc["Device"][d]["KeyList"];
            EXPECT_TRUE(kl[0].isNull());
            for (std::size_t k = 0; k < std::size(keys); ++k)
                EXPECT_EQ(kl[static_cast<Json::ArrayIndex>(k + 1)]["Assignment"].asUInt(), follows.count(d) ? keys[k].after : keys[k].code)
                    << "element " << d << " key " << k;
        }
    }
    EXPECT_EQ(ReadAll(folder + "Broken.json"), broken);
    EXPECT_EQ(ReadAll(evil), evilBefore);
    EXPECT_TRUE(std::ifstream(folder + "m2.mac").good()) << "the deleted macro's file stays";
    EXPECT_EQ(CJsonFile::Load(path)["Device"][kMouseElement]["KeyList"][kKey]["Assignment"].asUInt(), 0x700200u);
    std::remove(evil.c_str());
}

TEST_F(LibraryTest, DeletingTheLastMacroLeavesAnIndexWithoutMacros) {
    WriteLibrary({"Only"});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        QObject scope;
        AnswerMessageBox(&scope, "confirm_btn");
        Click(win, "sub_macro_name");
        EXPECT_TRUE(Find(win, "macro_no_date")->IsVisible());
        ::SendMessage(win.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_TRUE(CJsonFile::Load(folder + "brenx_macro.config").isMember("MacroInfo"));
    EXPECT_TRUE(CJsonFile::Load(folder + "brenx_macro.config")["MacroInfo"].isNull());
}

// An index that exists but does not read is kept as it is: the names cannot change, and saying so names
// the file. A macro file that does not read back whole is shown as far as it goes and never rewritten. An
// id that is no file name reads and writes no file.
TEST_F(LibraryTest, WhatDoesNotReadBackIsNeverReplaced) {
    home.WriteFile(folder + "brenx_macro.config", "{\"MacroInfo\": [ {\"Guid\": ");
    auto w = Open();
    int result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        Click(win, "macro_select_option");
        Click(win, "add_macro_name");
        EXPECT_FALSE(Find(win, "macro_name_edit")->IsVisible()) << "no add on a library that cannot be saved";
        CPaintManagerUI* box = CPaintManagerUI::GetPaintManager("MsgWnd");
        ASSERT_NE(box, nullptr);
        const std::string text = box->FindControl("MessageText")->GetText().str();
        EXPECT_NE(text.find(folder + "brenx_macro.config"), std::string::npos) << text;
        ::DestroyWindow(box->GetPaintWindow());
        Click(win, "Okbtn");
    });
    EXPECT_EQ(result, 1) << "the key page still saves";
    EXPECT_EQ(ReadAll(folder + "brenx_macro.config"), "{\"MacroInfo\": [ {\"Guid\": ");

    home.WriteFile(folder + "brenx_macro.config",
                   R"({"MacroInfo":[{"Guid":"m0","MacroName":"Torn"},{"Guid":"../up","MacroName":"Away"}]})");
    const std::string torn = R"({"Events":[{"Action":"down","Button":4,"Delay":"5","Type":10}]} and more)";
    home.WriteFile(folder + "m0.mac", torn);
    w = Open();
    result = RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        // Text after the document makes the file unreadable as a whole: none of its events is offered.
        EXPECT_TRUE(Rows(win).empty());
        if (CPaintManagerUI* box = CPaintManagerUI::GetPaintManager("MsgWnd")) ::DestroyWindow(box->GetPaintWindow());
        Click(win, "macro_name_check_2");
        EXPECT_TRUE(Rows(win).empty());
        Click(win, "Star_redio_macro_btn");
        Key(win, kA, true, 100);
        ClickStop(win, 9000);
        Click(win, "closebtn");
    });
    EXPECT_EQ(ReadAll(folder + "m0.mac"), torn);
    EXPECT_FALSE(std::ifstream(folder + "../up.mac").good());
}

}  // namespace
