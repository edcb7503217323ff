// Walk 7: the cloud window as a person meets it: an account registered and logged in, still logged in at
// the next start; a game mode with its cover shared and graded; the server gone midway says so and loses
// nothing.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cloud/cloud_share_list_item.h"
#include "cloud/cloud_wnd.h"
#include "cloud/rest_client.h"
#include "devices/picture_buttons.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/device_set_window.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

// The sample cloud's public profiles (seed.json).
constexpr int kSampleProfiles = 8;

// The file is read in binary, so comparisons are byte for byte. A file that cannot be opened gives
// an empty string, which lets a wait ask for a file that is not written yet.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text that does not parse gives a null value. Looking up a member of it gives null again, so
// callers can index the result at once, and a failed request reads as an answer without data.
Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
    return v;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// this returns.
void WriteJson(const std::string& path, const Json::Value& v) { std::ofstream(path) << Json::StyledWriter().write(v); }

// A closed window, a missing control and an empty text all give an empty string. A caller that
// must tell them apart has to check that the control is shown as well.
std::string TextOf(const std::string& control) {
    CPaintManagerUI* pm = WindowNamed("CloudWnd");
    CControlUI* c = pm ? pm->FindControl(control.c_str()) : nullptr;
    return c ? c->GetText().GetData() : "";
}

// The cast is unchecked, so the name must be that of a list control. The result is null while the
// cloud window or the list does not exist.
CListUI* List(const char* name) {
    CPaintManagerUI* pm = WindowNamed("CloudWnd");
    return pm ? static_cast<CListUI*>(pm->FindControl(name)) : nullptr;
}

// A missing list gives -1 and an empty one 0, so a wait for a number of rows cannot succeed while
// the window is closed.
int RowCount(const char* list) {
    CListUI* l = List(list);
    return l ? l->GetCount() : -1;
}

// Items of other types are passed over. If two rows bear the same name, the first one is returned.
CCloudShareListItemUI* RowNamed(const char* list, const std::string& name) {
    CListUI* l = List(list);
    for (int i = 0; l && i < l->GetCount(); ++i)
        if (auto* row = dynamic_cast<CCloudShareListItemUI*>(l->GetItemAt(i)))
            if (name == row->GetProfileName().GetData()) return row;
    return nullptr;
}

// The row is looked up anew whenever the control is used, so it may be built before the row exists
// or kept while the list is refilled. The name is captured by copy but the list's name as a
// pointer, which must stay valid; the callers pass constants.
Control Row(const char* list, const std::string& name) {
    return Control("the row \"" + name + "\" of " + list, [list, name]() -> CControlUI* { return RowNamed(list, name); });
}

// The public profiles of a category as the server lists them.
Json::Value PublicProfiles(Rig& rig, int category) {
    // The buffer is filled with zeros, so an answer shorter than 1048576 bytes ends in a zero and
    // can be read below as a C string.
    std::vector<char> answer(1 << 20, '\0');
    CRestClient().Get(rig.CloudServer(), "", "", answer.data(), answer.size(),
                      "/api/profiles?category_id=" + std::to_string(category), "GET");
    return ParseJson(answer.data())["data"];
}

// Returns null when no profile bears the name, and the first one when several do. A failed request
// also gives null, so a null alone does not prove that the server answered.
Json::Value PublicNamed(Rig& rig, int category, const std::string& name) {
    for (const Json::Value& p : PublicProfiles(rig, category))
        if (p["name"].asString() == name) return p;
    return Json::Value();
}

// An account made elsewhere, as from another computer.
void MakeAccount(Rig& rig, const std::string& name, const std::string& mail, const std::string& password) {
    // The values are joined into the form body as they are, so callers must pass none with
    // characters such as & or + that have a meaning there. A failed assertion leaves only this
    // helper, which is why tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    std::vector<char> answer(4096, '\0');
    ASSERT_GT(CRestClient().PostForm("", rig.CloudServer(),
                                     "name=" + name + "&email=" + mail + "&password=" + password +
                                         "&password_confirmation=" + password + "&country_id=826&language_id=3",
                                     "/api/users", answer.data(), answer.size()),
              0);
}

bool OpenCloud(Story& s) {
    return s.Click(Control("cloudbtn")) && s.Await("the cloud window", [] { return WindowShown("CloudWnd"); });
}

// The click puts the focus in the field, and the text then goes to whatever has the focus. If the
// click fails, nothing is typed.
bool TypeInto(Story& s, const char* edit, const std::string& text) {
    if (!s.Click(Control(edit, "CloudWnd"))) return false;
    s.Type(text);
    return true;
}

// The label must be both shown and carry the name, as a hidden label could still hold a text. For
// walker1 the text awaited is exactly "walker1'Cloud".
bool AwaitLoggedIn(Story& s, const std::string& name) {
    return s.Await("logged in as " + name, [&] {
        return Shown(Control("cloud_personal_share_id_name", "CloudWnd").Find()) &&
               TextOf("cloud_personal_share_id_name") == name + "'Cloud";
    });
}

// Expects the login page to be open. The box that saves the login is ticked before the login
// button is pressed, and the function returns only once the window shows the account's name.
void LogIn(Story& s, const std::string& name, const std::string& password, bool save) {
    ASSERT_TRUE(TypeInto(s, "cloud_id_edit", name));
    ASSERT_TRUE(TypeInto(s, "cloud_pw_edit", password));
    if (save) {
        ASSERT_TRUE(s.Click(Control("save_cloud_information", "CloudWnd")));
    }
    ASSERT_TRUE(s.Click(Control("cloud_load_btn", "CloudWnd")));
    ASSERT_TRUE(AwaitLoggedIn(s, name));
}

// Both runs use the same rig, so the second start finds what the first one stored. The path goes
// from registration over the mail to the first login with saving on, and then to a start without
// any login.
TEST(CloudWalk, AnAccountRegisteredLogsInAndStaysLoggedInAtTheNextStart) {
    const std::string name = "walker1", mail = "walker@example.com", password = "secret12";
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_TRUE(s.Click(Control("cloud_register_btn", "CloudWnd")));
        ASSERT_TRUE(s.AwaitShown(Control("id_edit", "CloudWnd")));
        // Filling in the form waits until the language box has entries, because its preselected
        // text is compared next.
        ASSERT_TRUE(s.Await("the countries and languages listed", [] {
            CPaintManagerUI* pm = WindowNamed("CloudWnd");
            auto* languages = pm ? static_cast<CComboUI*>(pm->FindControl("language_combo")) : nullptr;
            return languages && languages->GetCount() > 0;
        }));
        {
            EXPECT_EQ(TextOf("language_combo"), "English");
        }
        ASSERT_TRUE(TypeInto(s, "id_edit", name));
        ASSERT_TRUE(TypeInto(s, "email_edit", mail));
        ASSERT_TRUE(TypeInto(s, "password_edit", password));
        ASSERT_TRUE(TypeInto(s, "password_config_edit", password));
        ASSERT_TRUE(s.Click(Control("term_check", "CloudWnd")));
        s.Shot("registration");
        ASSERT_TRUE(s.Click(Control("cloud_ask_of_apply_btn", "CloudWnd")));
        ASSERT_TRUE(s.Await("\"A mail is on its way\" to the address", [&] {
            return Shown(Control("cloud_email_", "CloudWnd").Find()) && TextOf("cloud_email_") == mail;
        }));
        {
            // The mail the server would send, kept in a folder of its data (not its database).
            EXPECT_TRUE(s.AwaitHere("the registration's mail kept by the server", [&] {
                // The error-code forms of the iterator do not throw when a folder is missing or
                // changes during the walk. The iteration then simply ends, this attempt returns
                // false, and the wait tries again.
                std::error_code ec;
                for (auto it = std::filesystem::recursive_directory_iterator(rig.CloudFolder(), ec);
                     it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                    const std::string file = it->path().string();
                    // Database files are skipped because the address may stand there as part of
                    // the account, which would be no sign of a mail.
                    if (!it->is_regular_file() || file.find(".db") != std::string::npos) continue;
                    if (ReadAll(file).find(mail) != std::string::npos) return true;
                }
                return false;
            }, 5000));
        }
        // The server takes the new account at once: the confirmation is its first login.
        ASSERT_TRUE(s.Click(Control("cloud_ask_of_back_btn", "CloudWnd")));
        ASSERT_TRUE(s.AwaitShown(Control("password_edit", "CloudWnd")));
        {
            // The two texts are joined, so one comparison shows that both password fields were
            // emptied.
            EXPECT_EQ(s.Ui([] { return TextOf("password_edit") + TextOf("password_config_edit"); }), "");
        }
        ASSERT_TRUE(s.Click(Control("cloud_ask_of_resend_btn", "CloudWnd")));  // "Back to log in"
        // The login is saved here, which the second run below depends on.
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, true));
        s.Shot("logged-in");
        // The wait accepts eight rows or more, and the exact count is checked only after things
        // settle. A list that keeps growing past eight is thus caught.
        ASSERT_TRUE(s.Await("the public list", [] { return RowCount(kPublicListName) >= kSampleProfiles; }));
        s.Settle();
        EXPECT_EQ(s.Ui([] { return RowCount(kPublicListName); }), kSampleProfiles);
    });
    // The next start of the program.
    rig.Run([&](Story& s) {
        // Nothing is typed in this run, so the name can only appear through the login saved in the
        // first one.
        ASSERT_TRUE(OpenCloud(s));
        EXPECT_TRUE(AwaitLoggedIn(s, name)) << "the saved login comes back";
        s.Shot("still-logged-in");
    });
}

// A game mode of the user's own with a picture of its own as its cover.
constexpr const char* kOwnGame = "Walk rally";
constexpr const char* kOwnGameUuid = "7a1c2e3f-0b4d-4e5f-8a6b-1c2d3e4f5a6b";

// The account and the game are prepared before the program starts. The window then uploads and
// grades, while the test asks the server and reads the files itself, so a result is not judged
// only by what the window shows. The server is stopped last.
TEST(CloudWalk, AGameModeSharedWithItsCoverAndGradedAndTheServerGoneMidway) {
    const std::string name = "sharer1", password = "secret12";
    Rig rig;
    // The account, made from another computer.
    ASSERT_NO_FATAL_FAILURE(MakeAccount(rig, name, "sharer@example.com", password));
    // The user's own game mode and its cover.
    std::filesystem::create_directories(rig.DataFolder());
    // These bytes begin with the GIF signature but hold no real picture. They serve only to be
    // compared with what the server stores.
    const std::string cover = rig.DataFolder() + "rally.gif", coverBytes = std::string("GIF89a") + "walk rally cover";
    std::ofstream(cover, std::ios::binary) << coverBytes;
    Json::Value game(Json::objectValue);
    game["game_uuid"] = kOwnGameUuid;
    game["game_mode"] = kOwnGame;
    // A position of 1 puts the game on the bar; 0 would put it in the library.
    game["GamePosition"] = 1;
    game["GameImagePath"] = cover;
    Json::Value list(Json::objectValue);
    list["gamemodeinfo"].append(game);
    // The list holds this one game, so its box in the window is number 1. List and single file
    // must both be written before the run starts the program.
    WriteJson(rig.DataFolder() + "brenx_gm.config", list);
    WriteJson(rig.DataFolder() + kOwnGameUuid + ".json", game);

    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, false));

        // Shared with everyone, its cover with it.
        ASSERT_TRUE(s.Click(Control("gamemode_name_check_1", "CloudWnd")));
        ASSERT_TRUE(s.Click(Control("gamemodeupload", "CloudWnd")));
        ASSERT_TRUE(s.Click(Control("upload_cloud", "CloudWnd")));
        // Category 4 is the one for game modes. The request comes from the test's own client and
        // is repeated until the profile is listed.
        ASSERT_TRUE(s.AwaitHere("the game mode public on the server", [&] { return !PublicNamed(rig, 4, kOwnGame).isNull(); }));
        // After the upload the game's local file no longer names the local picture but its address
        // on the server, which is read back here.
        const std::string shared = ParseJson(ReadAll(rig.DataFolder() + kOwnGameUuid + ".json"))["GameImagePath"].asString();
        const std::string prefix = rig.CloudServer() + "/files/shared/";
        ASSERT_EQ(shared.rfind(prefix, 0), 0u) << shared;
        // The part after the prefix is the stored file's name. An address ending in
        // /files/shared/a.gif leads to files/shared/a.gif in the server's folder, whose bytes must
        // equal the cover's.
        EXPECT_EQ(ReadAll(rig.CloudFolder() + "/files/shared/" + shared.substr(prefix.size())), coverBytes);
        ASSERT_TRUE(s.Await("the upload in the public list", [] { return RowNamed(kPublicListName, kOwnGame) != nullptr; }));
        {
            EXPECT_TRUE(s.Await("the upload in \"My cloud\"", [] { return RowNamed(kPersonalListName, kOwnGame) != nullptr; },
                                5000));
        }
        s.Shot("shared");

        // Graded, as anyone who sees it can.
        ASSERT_TRUE(s.ScrollIntoView(Row(kPublicListName, kOwnGame), Control(kPublicListName, "CloudWnd")));
        ASSERT_TRUE(s.Click(Row(kPublicListName, kOwnGame).Sub("grade_option_4")));
        // A missing profile or score reads as 0, so the wait cannot be met before the grade of 4
        // has arrived.
        EXPECT_TRUE(s.AwaitHere("the grade on the server", [&] { return PublicNamed(rig, 4, kOwnGame)["score"].asInt() == 4; }));

        // The server gone midway: a message, nothing lost.
        const std::string games = ReadAll(rig.DataFolder() + "brenx_gm.config");
        s.Settle();
        // The count is taken while the server still runs and must be above zero, or the later
        // check that the rows are kept would hold for an empty list too.
        const int shown = s.Ui([] { return RowCount(kPublicListName); });
        ASSERT_GT(shown, 0);
        rig.StopCloud();
        ASSERT_TRUE(s.Click(Control("cloud_public_refresh", "CloudWnd")));
        {
            // Either sign of the failure counts: a message box or the shown down_time text. Which
            // one appeared decides below whether there is a box to confirm.
            EXPECT_TRUE(s.Await("the failure said", [] { return WindowShown("MsgWnd") || Shown(Control("down_time", "CloudWnd").Find()); },
                                8000));
            // Settling first gives a late clearing of the list time to show before the rows are
            // counted.
            s.Settle();
            EXPECT_EQ(s.Ui([] { return RowCount(kPublicListName); }), shown) << "the rows shown are kept";
        }
        s.Shot("server-gone");
        EXPECT_EQ(ReadAll(rig.DataFolder() + "brenx_gm.config"), games) << "nothing lost";
        if (s.Ui([] { return WindowShown("MsgWnd"); })) {
            ASSERT_TRUE(s.Click(Control("confirm_btn", "MsgWnd")));
        }
        rig.StartCloud();
    });
}

// Two sample profiles of the server (seed.json) and the user's own lights kept in "My cloud".
constexpr const char* kSampleGame = "Arena shooter";
// The server's folder and the user's data folder use the same file name, so one constant finds
// both copies for the comparison.
constexpr const char* kSampleGameFile = "5d6e7f80-9a1b-4c2d-8e3f-405162738495.json";
constexpr const char* kSampleMacro = "Build order macro";
constexpr const char* kSampleMacroFile = "6b8e31f2-0c1e-4d55-9a3b-7f0e2c4d5a61.mac";
constexpr const char* kKeptLight = "Walk dusk";
// This light is deleted and the other is kept, which shows that the removal touches only the
// ticked row.
constexpr const char* kRemovedLight = "Walk glow";
constexpr int kLightCategory = 3;
// A key of the keyboard's picture, whose settings window lists the macros.
constexpr int kAnyKey = 6;

// A refused login has no token in its answer and gives an empty string, so callers must check for
// that before using it.
std::string Token(Rig& rig, const std::string& name, const std::string& password) {
    std::vector<char> answer(4096, '\0');
    CRestClient().PostForm("", rig.CloudServer(), "username=" + name + "&password=" + password, "/api/authorizations",
                           answer.data(), answer.size());
    return ParseJson(answer.data())["access_token"].asString();
}

// The account's own profiles of a category as the server lists them.
Json::Value OwnProfiles(Rig& rig, const std::string& token, int category) {
    // The request carries the account's token, so the answer also holds profiles uploaded as
    // private, which the public listing does not.
    std::vector<char> answer(1 << 20, '\0');
    CRestClient().Get(rig.CloudServer(), token, "", answer.data(), answer.size(),
                      "/api/user/profiles?category_id=" + std::to_string(category), "GET");
    return ParseJson(answer.data())["data"];
}

Json::Value OwnNamed(Rig& rig, const std::string& token, int category, const std::string& name) {
    for (const Json::Value& p : OwnProfiles(rig, token, category))
        if (p["name"].asString() == name) return p;
    return Json::Value();
}

// What the server serves of a sample profile.
std::string Served(Rig& rig, const std::string& file) { return ReadAll(rig.CloudFolder() + "/files/profiles/" + file); }

// Checks a row of a cloud list and presses the list's download button.
void Download(Story& s, const char* list, const std::string& name, const char* button) {
    // The row is scrolled into view first so that it can be clicked. Its tick is confirmed before
    // the button is pressed, as the download acts on the ticked row. The function returns without
    // waiting for the file, which is left to the caller.
    ASSERT_TRUE(s.ScrollIntoView(Row(list, name), Control(list, "CloudWnd")));
    ASSERT_TRUE(s.Click(Row(list, name).Sub("check_name_select")));
    ASSERT_TRUE(s.Ui([&] { return RowNamed(list, name) && RowNamed(list, name)->IsChecked(); }));
    ASSERT_TRUE(s.Click(Control(button, "CloudWnd")));
}

// The game-mode tile of the main window that shows that game's name, and the place of a tile's "Show its
// settings" box, over the lower part of its picture.
constexpr int kEditTextX = 110, kEditTextY = 212;
// The tree under the bar is walked anew at each use, with a stack instead of recursion. It may
// start with a null entry when the window or the bar is missing; both casts let that through, and
// the result is null.
Control GameTile(const std::string& name) {
    return Control("the game-mode tile of \"" + name + "\"", [name]() -> CControlUI* {
        CPaintManagerUI* pm = WindowNamed("MainWnd");
        std::vector<CControlUI*> open = {pm ? pm->FindControl("brenx_gm_bar") : nullptr};
        while (!open.empty()) {
            CControlUI* c = open.back();
            open.pop_back();
            // The same class serves other kinds of tile, so the type is checked before the name is
            // compared.
            if (auto* tile = dynamic_cast<CWPButton*>(c); tile && tile->GetTileType() == CWPButton::kTileGame &&
                                                         name == tile->GetGameName().GetData())
                return tile;
            if (auto* box = c ? static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)) : nullptr)
                for (int i = 0; i < box->GetCount(); ++i) open.push_back(box->GetItemAt(i));
        }
        return nullptr;
    });
}

// The names the device settings window's macro page lists.
std::vector<std::string> MacroNamesListed() {
    // The boxes are numbered from 1 without gaps, so the first number not found ends the list.
    // Without the window the loop is not entered and the result is empty.
    std::vector<std::string> names;
    CPaintManagerUI* pm = WindowNamed("DeviceSetWnd");
    for (int n = 1; pm; ++n) {
        CControlUI* check = pm->FindControl(("macro_name_check_" + std::to_string(n)).c_str());
        if (!check) break;
        names.push_back(check->GetText().GetData());
    }
    return names;
}

// The path runs from lights uploaded elsewhere over the download of a game and a macro to the
// removal of one light, and ends in the main and device windows. Later steps rely on earlier ones:
// the library tile and the listed macro exist only through the downloads.
TEST(CloudWalk, SampleProfilesComeDownIntoTheGameModesAndMacrosAndAnOwnProfileIsRemoved) {
    const std::string name = "fetcher1", password = "secret12";
    Rig rig;
    // The account and its two lights, kept private from another computer.
    std::string token;
    {
        ASSERT_NO_FATAL_FAILURE(MakeAccount(rig, name, "fetcher@example.com", password));
        token = Token(rig, name, password);
        ASSERT_FALSE(token.empty());
        // The light files are written outside the program's data folder, so the program can know
        // them only through the server.
        const std::string elsewhere = rig.UserFolder() + "/elsewhere/";
        std::filesystem::create_directories(elsewhere);
        const std::pair<const char*, const char*> lights[] = {{kKeptLight, "4d5e6f70-8a9b-4cad-9e1f-2a3b4c5d6e7f"},
                                                              {kRemovedLight, "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f"}};
        for (const auto& [lightName, guid] : lights) {
            Json::Value light(Json::objectValue);
            light["Guid"] = guid;
            light["LightName"] = lightName;
            // The file is named after the same identifier that it holds as Guid.
            const std::string file = elsewhere + guid + ".light";
            WriteJson(file, light);
            std::vector<char> uploaded(26000, '\0');
            // The name has a space and goes into the query of the address, so it is encoded first.
            // A result of zero or less means the upload failed.
            ASSERT_GT(CRestClient().UploadProfile(file, rig.CloudServer(), token,
                                                  "/api/profiles?name=" + EncodeFormValue(lightName) +
                                                      "&category_id=" + std::to_string(kLightCategory) + "&is_share=private",
                                                  uploaded.data(), uploaded.size()),
                      0);
        }
    }
    const std::string removedOnServer = OwnNamed(rig, token, kLightCategory, kRemovedLight)["path"].asString();
    const std::string filesPrefix = rig.CloudServer() + "/files/";
    // The prefix is checked before it is cut off, since substr throws when the text is shorter
    // than the start position.
    ASSERT_EQ(removedOnServer.rfind(filesPrefix, 0), 0u) << removedOnServer;
    const std::string removedFile = rig.CloudFolder() + "/files/" + removedOnServer.substr(filesPrefix.size());
    // The file must exist now, or its absence after the removal would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(removedFile));
    const std::string games = rig.DataFolder() + "brenx_gm.config", macros = rig.DataFolder() + "brenx_macro.config";

    rig.Run([&](Story& s) {
        // A new user: the factory game modes, no macro library.
        const Json::Value gamesBefore = ReadJson(games)["gamemodeinfo"];
        ASSERT_EQ(gamesBefore.size(), 5u) << "the factory's five bar games";
        // No macro library may exist yet, so the one found after the macro's download was created
        // by it.
        ASSERT_FALSE(std::filesystem::exists(macros));
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, false));
        // Exactly eight rows are expected: the two lights were uploaded as private and must not
        // appear in the public list.
        ASSERT_TRUE(s.Await("the public list", [] { return RowCount(kPublicListName) == kSampleProfiles; }));
        ASSERT_TRUE(s.Await("the own lights in \"My cloud\"", [] {
            return RowNamed(kPersonalListName, kKeptLight) && RowNamed(kPersonalListName, kRemovedLight);
        }));

        // A game mode from the public list: its file as served, an entry of the game list. The bar holds
        // five games and is full, so it joins the library, after the bar games, which stay as they were.
        ASSERT_NO_FATAL_FAILURE(Download(s, kPublicListName, kSampleGame, "cloud_public_download"));
        // Five factory games and the new one make six.
        ASSERT_TRUE(s.AwaitHere("the game mode in the game list", [&] { return ReadJson(games)["gamemodeinfo"].size() == 6; }));
        EXPECT_EQ(ReadAll(rig.DataFolder() + kSampleGameFile), Served(rig, kSampleGameFile));
        {
            // The new entry is checked against the served file itself, so the expected values
            // follow the sample data instead of being repeated here.
            const Json::Value served = ParseJson(Served(rig, kSampleGameFile));
            const Json::Value list = ReadJson(games)["gamemodeinfo"];
            for (Json::ArrayIndex i = 0; i < 5; ++i) EXPECT_EQ(list[i], gamesBefore[i]) << "bar game " << i;
            const Json::Value& added = list[5];
            EXPECT_EQ(added["game_uuid"].asString(), served["game_uuid"].asString());
            EXPECT_EQ(added["game_mode"].asString(), kSampleGame);
            EXPECT_FALSE(added["GamePosition"].asBool()) << "in the library";
            EXPECT_EQ(added["GameImagePath"].asString(), "gamemode/no_image.png");
            // The colour of the tile comes from the game's lighting: Red, Green and Blue of its
            // LightInfo become the three GameLEDColour members of the entry.
            const Json::Value& light = served["SynchroLight"]["LightInfo"];
            EXPECT_EQ(added["GameLEDColourRed"].asInt(), light["Red"].asInt());
            EXPECT_EQ(added["GameLEDColourGreen"].asInt(), light["Green"].asInt());
            EXPECT_EQ(added["GameLEDColourBlue"].asInt(), light["Blue"].asInt());
            EXPECT_EQ(added["AppLink"].asBool(), served["AppLink"].asBool());
        }
        // The test waits until the progress text is gone, so the next download does not start
        // while this one is still shown.
        ASSERT_TRUE(s.Await("the download done", [] { return !Shown(Control("down_time", "CloudWnd").Find()); }));
        s.Shot("game-mode-downloaded");

        // A macro: a library started for it, its file as served; the local list shows the macros now.
        ASSERT_NO_FATAL_FAILURE(Download(s, kPublicListName, kSampleMacro, "cloud_public_download"));
        ASSERT_TRUE(s.AwaitHere("the macro library", [&] { return ReadJson(macros)["MacroInfo"].size() == 1; }));
        {
            const Json::Value served = ParseJson(Served(rig, kSampleMacroFile));
            const Json::Value entry = ReadJson(macros)["MacroInfo"][0];
            EXPECT_EQ(entry["Guid"].asString(), served["Guid"].asString());
            EXPECT_EQ(entry["MacroName"].asString(), kSampleMacro);
            EXPECT_EQ(ReadAll(rig.DataFolder() + kSampleMacroFile), Served(rig, kSampleMacroFile));
        }
        // The second box must be empty or missing, and TextOf gives an empty string for both, so
        // exactly one macro is listed.
        EXPECT_TRUE(s.Await("the macro in the local list",
                            [] { return TextOf("gamemode_macro_check_1") == kSampleMacro && TextOf("gamemode_macro_check_2").empty(); }));
        EXPECT_EQ(ReadJson(games)["gamemodeinfo"].size(), 6u) << "the game mode, already here, is not added again";
        s.Shot("macro-downloaded");

        // One of the own lights removed from "My cloud", after the question: its row goes, and the server
        // lists it no more and keeps its file no more; the other stays.
        ASSERT_TRUE(s.ScrollIntoView(Row(kPersonalListName, kRemovedLight), Control(kPersonalListName, "CloudWnd")));
        ASSERT_TRUE(s.Click(Row(kPersonalListName, kRemovedLight).Sub("check_name_select")));
        ASSERT_TRUE(s.Click(Control("cloud_personal_delete", "CloudWnd")));
        ASSERT_TRUE(s.Where(Control("confirm_btn", "MsgWnd")).has_value()) << "the question";
        s.Settle();
        s.Shot("remove-asked");
        ASSERT_TRUE(s.Click(Control("confirm_btn", "MsgWnd")));
        // The server is asked only after the row has gone, and the answers below are read once
        // without waiting.
        ASSERT_TRUE(s.Await("the row gone", [] { return RowNamed(kPersonalListName, kRemovedLight) == nullptr; }));
        EXPECT_TRUE(s.Ui([] { return RowNamed(kPersonalListName, kKeptLight) != nullptr; }));
        EXPECT_TRUE(OwnNamed(rig, token, kLightCategory, kRemovedLight).isNull());
        // A failed request would also make the removed light look absent. Finding the other one
        // shows that the server did answer with the account's lights.
        EXPECT_FALSE(OwnNamed(rig, token, kLightCategory, kKeptLight).isNull());
        EXPECT_FALSE(std::filesystem::exists(removedFile));
        s.Shot("removed");

        // The main window shows the downloaded game mode in its library.
        ASSERT_TRUE(s.Click(Control("closebtn", "CloudWnd")));
        ASSERT_TRUE(s.Await("the cloud window closed", [] { return !WindowShown("CloudWnd"); }));
        ASSERT_TRUE(s.ScrollIntoView(Control("Hardware_gm_tab_option"), Control("gamemode_scroll")));
        ASSERT_TRUE(s.Click(Control("Hardware_gm_tab_option")));
        // The result is kept instead of asserted, so that a missing tile skips only the steps that
        // need it and the macro is still checked below.
        const bool tileShown = s.ScrollIntoView(GameTile(kSampleGame), Control("gamemode_scroll"));
        EXPECT_TRUE(tileShown);
        if (tileShown) {
            s.Shot("library");
            // Its settings are there to be shown.
            EXPECT_TRUE(s.ClickAt(GameTile(kSampleGame), kEditTextX, kEditTextY));
            EXPECT_TRUE(s.Await("the game shown for editing", [] {
                CPaintManagerUI* pm = WindowNamed("MainWnd");
                CControlUI* label = pm ? pm->FindControl("gm_name_label") : nullptr;
                return Shown(label) && label->GetText() == kSampleGame;
            }));
            s.Shot("library-game-shown");
        }

        // And the macro among the macros a key can be given, in the device settings window.
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        ASSERT_TRUE(OpenKeyWindow(s, kRowKeyboard1205, kAnyKey));
        ASSERT_TRUE(s.Click(InDeviceSet("macro_select_option")));
        // The whole list is compared, so a further macro would fail this as well as a missing one.
        EXPECT_TRUE(s.Await("the macro listed", [] { return MacroNamesListed() == std::vector<std::string>{kSampleMacro}; }));
        s.Shot("macro-listed");
        ASSERT_TRUE(CloseKeyWindow(s, "closebtn"));
    });
}


// The token of an account, and an upload of a file of another computer under it.
std::string TokenOf(Rig& rig, const std::string& name, const std::string& password) {
    std::vector<char> answer(4096, '\0');
    CRestClient().PostForm("", rig.CloudServer(), "username=" + name + "&password=" + password, "/api/authorizations",
                           answer.data(), answer.size());
    return ParseJson(answer.data())["access_token"].asString();
}

// For Alpha in category 4 the query is /api/profiles?name=Alpha&category_id=4&is_share=private. As
// a failed assertion leaves only this function, callers wrap it in ASSERT_NO_FATAL_FAILURE.
void UploadFrom(Rig& rig, const std::string& token, const std::string& path, const std::string& name, int category) {
    std::vector<char> answer(26000, '\0');
    const std::string query = "/api/profiles?name=" + EncodeFormValue(name) + "&category_id=" + std::to_string(category) + "&is_share=private";
    ASSERT_GT(CRestClient().UploadProfile(path, rig.CloudServer(), token, query, answer.data(), answer.size()), 0) << path;
}

// Window's thread: the grade a row shows, one mark per selected option ("***.." for 3).
std::string Marks(const std::string& name) {
    // An option that is missing counts as not selected. A missing row gives an empty string
    // instead of five dots, so it cannot be taken for a row without a grade.
    CCloudShareListItemUI* row = RowNamed(kPersonalListName, name);
    std::string shown;
    for (int i = 1; row && i <= 5; ++i) {
        auto* o = static_cast<COptionUI*>(row->FindSubControl(("grade_option_" + std::to_string(i)).c_str()));
        shown += o && o->IsSelected() ? '*' : '.';
    }
    return shown;
}

// The user's own profiles from another computer: each row of "My cloud" is graded on its own and shows
// its grade as that many marks, and a macro named in capitals comes down under its name and is shared
// from there.
TEST(CloudWalk, OwnRowsAreGradedEachOnItsOwnAndAMacroInCapitalsGoesUpAgain) {
    const std::string name = "grader1", password = "secret12";
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(MakeAccount(rig, name, "grader@example.com", password));
    const std::string token = TokenOf(rig, name, password);
    ASSERT_FALSE(token.empty());
    const std::string other = rig.UserFolder() + "/other/";
    std::filesystem::create_directories(other);
    // Two games are uploaded so that grading one can be seen to leave the other alone.
    for (const char* g : {"Alpha", "Beta"}) {
        Json::Value game(Json::objectValue);
        game["game_uuid"] = std::string("walk-") + g;
        game["game_mode"] = g;
        game["GamePosition"] = 1;
        game["GameImagePath"] = "gamemode/no_image.png";
        WriteJson(other + "walk-" + g + ".json", game);
        ASSERT_NO_FATAL_FAILURE(UploadFrom(rig, token, other + "walk-" + g + ".json", g, 4));
    }
    Json::Value macro(Json::objectValue);
    macro["Guid"] = "m1";
    macro["MacroName"] = "Walk macro";
    // The ending is in capitals on purpose: the checks below ask for this exact spelling, while
    // Guid holds the name without an ending.
    WriteJson(other + "m1.MAC", macro);
    ASSERT_NO_FATAL_FAILURE(UploadFrom(rig, token, other + "m1.MAC", "Walk macro", 1));

    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, false));
        // Two games and one macro make the three rows.
        ASSERT_TRUE(s.Await("my three profiles", [] { return RowCount(kPersonalListName) == 3; }));
        // No download button is pressed here; the file has to arrive after the login alone.
        EXPECT_TRUE(s.AwaitHere("the macro come down under its name", [&] {
            return std::filesystem::exists(rig.DataFolder() + "m1.MAC");
        }));
        // Where file names are case-sensitive these are two different files, so this shows that
        // the ending was not turned into small letters.
        EXPECT_FALSE(std::filesystem::exists(rig.DataFolder() + "m1.mac"));

        const Control list(kPersonalListName, "CloudWnd");
        ASSERT_TRUE(s.ScrollIntoView(Row(kPersonalListName, "Alpha"), list));
        ASSERT_TRUE(s.Click(Row(kPersonalListName, "Alpha").Sub("grade_option_3")));
        EXPECT_TRUE(s.Await("three marks on Alpha", [] { return Marks("Alpha") == "***.."; }, 8000)) << s.Ui([] { return Marks("Alpha"); });
        ASSERT_TRUE(s.ScrollIntoView(Row(kPersonalListName, "Beta"), list));
        ASSERT_TRUE(s.Click(Row(kPersonalListName, "Beta").Sub("grade_option_5")));
        EXPECT_TRUE(s.Await("five marks on Beta", [] { return Marks("Beta") == "*****"; }, 8000)) << s.Ui([] { return Marks("Beta"); });
        EXPECT_EQ(s.Ui([] { return Marks("Alpha"); }), "***..") << "Beta's grade leaves Alpha's";
        s.Shot("graded");
        // It is declared outside the wait so that a failure can print the last answer of the
        // server.
        std::string listed;
        EXPECT_TRUE(s.AwaitHere("both grades on the server", [&] {
            std::vector<char> answer(1 << 20, '\0');
            CRestClient().Get(rig.CloudServer(), token, "", answer.data(), answer.size(), "/api/user/profiles?category_id=4", "GET");
            listed = answer.data();
            // Starting at -1 keeps a profile that is not listed apart from one whose score is 0.
            int alpha = -1, beta = -1;
            // The parsed value is given a name because the loop runs over a reference into it. A
            // temporary would already be destroyed when the loop starts.
            const Json::Value own = ParseJson(listed);
            for (const Json::Value& p : own["data"]) {
                if (p["name"].asString() == "Alpha") alpha = p["score"].asInt();
                if (p["name"].asString() == "Beta") beta = p["score"].asInt();
            }
            return alpha == 3 && beta == 5;
        })) << listed;

        // The macro shared with everyone from "My cloud": the file is found under its name.
        ASSERT_TRUE(s.ScrollIntoView(Row(kPersonalListName, "Walk macro"), list));
        ASSERT_TRUE(s.Click(Row(kPersonalListName, "Walk macro").Sub("check_name_select")));
        ASSERT_TRUE(s.Click(Control("cloud_personal_upload", "CloudWnd")));
        EXPECT_TRUE(s.AwaitHere("the macro public on the server", [&] {
            // The macro may turn up under either of these two categories. It is recognised by the
            // name of its uploaded file, capitals included, not by its display name.
            for (int category : {1, 3})
                for (const Json::Value& p : PublicProfiles(rig, category))
                    if (p["original_name"].asString() == "m1.MAC") return true;
            return false;
        }));
        s.Shot("macro-shared");
    });
}

}  // namespace
