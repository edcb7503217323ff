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
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

// The sample cloud's public profiles (seed.json).
constexpr int kSampleProfiles = 8;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Json::Value ReadJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
    return v;
}

void WriteJson(const std::string& path, const Json::Value& v) { std::ofstream(path) << Json::StyledWriter().write(v); }

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

std::string TextOf(const std::string& control) {
    CPaintManagerUI* pm = WindowNamed("CloudWnd");
    CControlUI* c = pm ? pm->FindControl(control.c_str()) : nullptr;
    return c ? c->GetText().GetData() : "";
}

CListUI* List(const char* name) {
    CPaintManagerUI* pm = WindowNamed("CloudWnd");
    return pm ? static_cast<CListUI*>(pm->FindControl(name)) : nullptr;
}

int RowCount(const char* list) {
    CListUI* l = List(list);
    return l ? l->GetCount() : -1;
}

CCloudShareListItemUI* RowNamed(const char* list, const std::string& name) {
    CListUI* l = List(list);
    for (int i = 0; l && i < l->GetCount(); ++i)
        if (auto* row = dynamic_cast<CCloudShareListItemUI*>(l->GetItemAt(i)))
            if (name == row->GetProfileName().GetData()) return row;
    return nullptr;
}

Control Row(const char* list, const std::string& name) {
    return Control("the row \"" + name + "\" of " + list, [list, name]() -> CControlUI* { return RowNamed(list, name); });
}

// The public profiles of a category as the server lists them.
Json::Value PublicProfiles(Rig& rig, int category) {
    std::vector<char> answer(1 << 20, '\0');
    CRestClient().Get(rig.CloudServer(), "", "", answer.data(), answer.size(),
                      "/api/profiles?category_id=" + std::to_string(category), "GET");
    return ReadJson(answer.data())["data"];
}

Json::Value PublicNamed(Rig& rig, int category, const std::string& name) {
    for (const Json::Value& p : PublicProfiles(rig, category))
        if (p["name"].asString() == name) return p;
    return Json::Value();
}

bool OpenCloud(Story& s) {
    return s.Click(Control("cloudbtn")) && s.Await("the cloud window", [] { return WindowShown("CloudWnd"); });
}

bool TypeInto(Story& s, const char* edit, const std::string& text) {
    if (!s.Click(Control(edit, "CloudWnd"))) return false;
    s.Type(text);
    return true;
}

bool AwaitLoggedIn(Story& s, const std::string& name) {
    return s.Await("logged in as " + name, [&] {
        return Shown(Control("cloud_personal_share_id_name", "CloudWnd").Find()) &&
               TextOf("cloud_personal_share_id_name") == name + "'Cloud";
    });
}

void LogIn(Story& s, const std::string& name, const std::string& password, bool save) {
    ASSERT_TRUE(TypeInto(s, "cloud_id_edit", name));
    ASSERT_TRUE(TypeInto(s, "cloud_pw_edit", password));
    if (save) {
        ASSERT_TRUE(s.Click(Control("save_cloud_information", "CloudWnd")));
    }
    ASSERT_TRUE(s.Click(Control("cloud_load_btn", "CloudWnd")));
    ASSERT_TRUE(AwaitLoggedIn(s, name));
}

TEST(CloudWalk, AnAccountRegisteredLogsInAndStaysLoggedInAtTheNextStart) {
    const std::string name = "walker1", mail = "walker@example.com", password = "secret12";
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_TRUE(s.Click(Control("cloud_register_btn", "CloudWnd")));
        ASSERT_TRUE(s.AwaitShown(Control("id_edit", "CloudWnd")));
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
                std::error_code ec;
                for (auto it = std::filesystem::recursive_directory_iterator(rig.CloudFolder(), ec);
                     it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                    const std::string file = it->path().string();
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
            EXPECT_EQ(s.Ui([] { return TextOf("password_edit") + TextOf("password_config_edit"); }), "");
        }
        ASSERT_TRUE(s.Click(Control("cloud_ask_of_resend_btn", "CloudWnd")));  // "Back to log in"
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, true));
        s.Shot("logged-in");
        ASSERT_TRUE(s.Await("the public list", [] { return RowCount(kPublicListName) >= kSampleProfiles; }));
        s.Settle();
        EXPECT_EQ(s.Ui([] { return RowCount(kPublicListName); }), kSampleProfiles);
    });
    // The next start of the program.
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        EXPECT_TRUE(AwaitLoggedIn(s, name)) << "the saved login comes back";
        s.Shot("still-logged-in");
    });
}

// A game mode of the user's own with a picture of its own as its cover.
constexpr const char* kOwnGame = "Walk rally";
constexpr const char* kOwnGameUuid = "7a1c2e3f-0b4d-4e5f-8a6b-1c2d3e4f5a6b";

TEST(CloudWalk, AGameModeSharedWithItsCoverAndGradedAndTheServerGoneMidway) {
    const std::string name = "sharer1", password = "secret12";
    Rig rig;
    // The account, made from another computer.
    {
        std::vector<char> answer(4096, '\0');
        ASSERT_GT(CRestClient().PostForm("", rig.CloudServer(),
                                         "name=" + name + "&email=sharer@example.com&password=" + password +
                                             "&password_confirmation=" + password + "&country_id=826&language_id=3",
                                         "/api/users", answer.data(), answer.size()),
                  0);
    }
    // The user's own game mode and its cover.
    std::filesystem::create_directories(rig.DataFolder());
    const std::string cover = rig.DataFolder() + "rally.gif", coverBytes = std::string("GIF89a") + "walk rally cover";
    std::ofstream(cover, std::ios::binary) << coverBytes;
    Json::Value game(Json::objectValue);
    game["game_uuid"] = kOwnGameUuid;
    game["game_mode"] = kOwnGame;
    game["GamePosition"] = 1;
    game["GameImagePath"] = cover;
    Json::Value list(Json::objectValue);
    list["gamemodeinfo"].append(game);
    WriteJson(rig.DataFolder() + "brenx_gm.config", list);
    WriteJson(rig.DataFolder() + kOwnGameUuid + ".json", game);

    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenCloud(s));
        ASSERT_NO_FATAL_FAILURE(LogIn(s, name, password, false));

        // Shared with everyone, its cover with it.
        ASSERT_TRUE(s.Click(Control("gamemode_name_check_1", "CloudWnd")));
        ASSERT_TRUE(s.Click(Control("gamemodeupload", "CloudWnd")));
        ASSERT_TRUE(s.Click(Control("upload_cloud", "CloudWnd")));
        ASSERT_TRUE(s.AwaitHere("the game mode public on the server", [&] { return !PublicNamed(rig, 4, kOwnGame).isNull(); }));
        const std::string shared = ReadJson(ReadAll(rig.DataFolder() + kOwnGameUuid + ".json"))["GameImagePath"].asString();
        const std::string prefix = rig.CloudServer() + "/files/shared/";
        ASSERT_EQ(shared.rfind(prefix, 0), 0u) << shared;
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
        EXPECT_TRUE(s.AwaitHere("the grade on the server", [&] { return PublicNamed(rig, 4, kOwnGame)["score"].asInt() == 4; }));

        // The server gone midway: a message, nothing lost.
        const std::string games = ReadAll(rig.DataFolder() + "brenx_gm.config");
        s.Settle();
        const int shown = s.Ui([] { return RowCount(kPublicListName); });
        ASSERT_GT(shown, 0);
        rig.StopCloud();
        ASSERT_TRUE(s.Click(Control("cloud_public_refresh", "CloudWnd")));
        {
            EXPECT_TRUE(s.Await("the failure said", [] { return WindowShown("MsgWnd") || Shown(Control("down_time", "CloudWnd").Find()); },
                                8000));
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

}  // namespace
