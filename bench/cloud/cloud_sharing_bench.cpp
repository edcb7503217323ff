// The cloud window's sharing against cloudhost on loopback, each beside a baseline measured in turn in
// the same loop. The baseline keeps its connection for the run as our runs do; "ratio_to_fresh_connections"
// compares with the same baseline opening a connection per request. Goals (counter "ratio", and
// "ui_stall_max_ms" the longest the UI thread was busy at once while the work ran):
//   sync:   downloading and merging 100 own profiles <= 1.3 x 100 downloads of the same files by the
//           bare REST client;
//   upload: 20 checked game modes with their covers and list reloads <= 1.3 x the same requests sent
//           bare with libcurl;
//   both:   ui_stall_max_ms < 16.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "cloud/cloud_server.h"
#include "cloud/cloud_share_list_item.h"
#include "cloud/cloud_wnd.h"
#include "cloudhost/cloudhost_process.h"
#include "platform/http/http_client.h"
#include "platform/win/folders.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSyncProfiles = 100;
constexpr int kUploadGames = 20;

std::string Answer(const std::vector<char>& a) { return std::string(a.data()); }

struct World {
    std::string home, other, server, token;
    std::unique_ptr<cloudhost::CloudHostProcess> host;
    std::unique_ptr<CCloudWnd> wnd;
};

void Pump(const std::function<bool()>& done, double* maxStallMs = nullptr) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < end) {
        auto t0 = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (maxStallMs) *maxStallMs = std::max(*maxStallMs, ms);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void SaveGame(const std::string& folder, const std::string& uuid) {
    Json::Value g(Json::objectValue);
    g["game_uuid"] = uuid;
    g["game_mode"] = "Game " + uuid;
    g["GamePosition"] = 0;
    g["GameImagePath"] = "gamemode/no_image.png";
    g["SynchroLight"]["LightInfo"]["Red"] = 1;
    CJsonFile::Save(folder + uuid + ".json", g);
}

World& TheWorld() {
    static World w = [] {
        World world;
        char tmpl[] = "/tmp/pyr-cloud-share-bench-XXXXXX";
        world.home = mkdtemp(tmpl) ? tmpl : "/tmp";
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) setenv(var, world.home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
        CResourceManager::GetInstance()->LoadResource("res.xml");

        const std::string data = world.home + "/cloud";
        std::filesystem::create_directories(data);
        std::ofstream(data + "/seed.json")
            << R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}]})";
        world.host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data);
        world.server = world.host->Server();
        setenv(kCloudServerEnv, world.server.c_str(), 1);
        CRestClient rest;
        std::vector<char> a(4096, '\0');
        rest.PostForm("", world.server, "name=benchu2&email=b%40x.cn&password=secret1&password_confirmation=secret1"
                                         "&country_id=156&language_id=1", "/api/users", a.data(), a.size());
        std::fill(a.begin(), a.end(), '\0');
        rest.PostForm("", world.server, "username=benchu2&password=secret1", "/api/authorizations", a.data(), a.size());
        Json::Value doc;
        Json::Reader().parse(Answer(a), doc);
        world.token = doc["access_token"].asString();

        // 100 own macros from another computer.
        world.other = world.home + "/other/";
        std::filesystem::create_directories(world.other);
        for (int i = 0; i < kSyncProfiles; ++i) {
            Json::Value m(Json::objectValue);
            std::string guid = "m";
            guid += std::to_string(i);
            m["Guid"] = guid;
            m["MacroName"] = "Macro " + std::to_string(i);
            for (int e = 0; e < 50; ++e) m["Events"].append(e);
            const std::string path = world.other + m["Guid"].asString() + ".mac";
            CJsonFile::Save(path, m);
            std::vector<char> answer(26000, '\0');
            rest.UploadProfile(path, world.server, world.token, "/api/profiles?name=m&category_id=1&is_share=private",
                               answer.data(), answer.size());
        }
        g_cloudToken.Set(world.token);
        world.wnd = std::make_unique<CCloudWnd>();
        world.wnd->Create(nullptr, "CloudWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
        // Until the start-up worker has run: it starts only at the window's init, after Create, and
        // holds slot 5, which the public upload's click needs.
        Pump([&] {
            return static_cast<CListUI*>(world.wnd->Find(kPersonalListName))->GetCount() == kSyncProfiles &&
                   !world.wnd->IsSlotBusy(5);
        });
        return world;
    }();
    return w;
}

CListUI* List(const char* name) { return static_cast<CListUI*>(TheWorld().wnd->Find(name)); }

void Report(benchmark::State& state, Clock::duration measured, Clock::duration baseline, Clock::duration fresh,
            double stall) {
    const double n = static_cast<double>(state.iterations());
    if (n <= 0 || baseline.count() <= 0 || fresh.count() <= 0) return;
    state.counters["measured_ms"] = std::chrono::duration<double, std::milli>(measured).count() / n;
    state.counters["baseline_ms"] = std::chrono::duration<double, std::milli>(baseline).count() / n;
    state.counters["fresh_baseline_ms"] = std::chrono::duration<double, std::milli>(fresh).count() / n;
    state.counters["ratio"] = static_cast<double>(measured.count()) / static_cast<double>(baseline.count());
    state.counters["ratio_to_fresh_connections"] =
        static_cast<double>(measured.count()) / static_cast<double>(fresh.count());
    state.counters["ui_stall_max_ms"] = stall;
}

void ResetMacros(const std::string& folder) {
    for (int i = 0; i < kSyncProfiles; ++i) std::filesystem::remove(folder + "m" + std::to_string(i) + ".mac");
    Json::Value index(Json::objectValue);
    index["MacroInfo"] = Json::Value(Json::arrayValue);
    CJsonFile::Save(folder + "brenx_macro.config", index);
}

void BM_Sync100OwnProfilesVsBareDownloads(benchmark::State& state) {
    World& w = TheWorld();
    const std::string folder = GetUserDataFolder();
    List(kPersonalListName)->RemoveAll();
    w.wnd->LoadPersonalProfiles(1);
    if (List(kPersonalListName)->GetCount() != kSyncProfiles) return state.SkipWithError("the own list is not there");
    std::vector<std::string> urls;
    for (int i = 0; i < kSyncProfiles; ++i)
        urls.push_back(dynamic_cast<CCloudShareListItemUI*>(List(kPersonalListName)->GetItemAt(i))->GetUrl().GetData());
    // The list just loaded is laid out and drawn before the first pass: that is the load's work, not the sync's.
    Pump([until = Clock::now() + std::chrono::milliseconds(100)] { return Clock::now() >= until; });
    const std::string bare = w.home + "/bare/";
    std::filesystem::create_directories(bare);
    CRestClient rest;
    Clock::duration measured{}, baseline{}, fresh{};
    double stall = 0;
    for (auto _ : state) {
        ResetMacros(folder);
        std::atomic<bool> done{false};
        auto t0 = Clock::now();
        std::thread sync([&] {
            w.wnd->SyncPersonalProfiles();
            done = true;
        });
        // Until the sync has ended and the local list shows every merged macro.
        Pump([&] { return done.load() && List("gamemode_list")->GetCount() == kSyncProfiles; }, &stall);
        sync.join();
        auto t1 = Clock::now();
        const auto merged = CJsonFile::Load(folder + "brenx_macro.config")["MacroInfo"].size();
        if (merged != kSyncProfiles)
            return state.SkipWithError(("only " + std::to_string(merged) + " macros were merged").c_str());
        auto clearBare = [&] {
            for (int i = 0; i < kSyncProfiles; ++i) std::filesystem::remove(bare + std::to_string(i));
        };
        auto downloadAll = [&] {
            for (int i = 0; i < kSyncProfiles; ++i)
                rest.DownloadFile(urls[i], bare + std::to_string(i), nullptr, nullptr);
        };
        clearBare();
        auto t2 = Clock::now();
        {
            // One connection kept for the downloads, as the sync's download pass keeps one.
            http::KeptConnections keep;
            downloadAll();
        }
        auto t3 = Clock::now();
        clearBare();
        auto t4 = Clock::now();
        downloadAll();
        auto t5 = Clock::now();
        measured += t1 - t0;
        baseline += t3 - t2;
        fresh += t5 - t4;
    }
    Report(state, measured, baseline, fresh, stall);
}

std::size_t Drop(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// One request with libcurl on a handle kept for the run; with keep, on the connection the handle keeps
// (curl_easy_reset leaves it open), else on one of its own.
bool CurlRequest(CURL* e, bool keep, const std::string& url, const std::string& token, const char* part,
                 const std::string& file) {
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Drop);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (!keep) curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    // As any client that sends small bodies: no wait for a 100-continue.
    if (part) headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_mime* mime = nullptr;
    if (part) {
        mime = curl_mime_init(e);
        curl_mimepart* p = curl_mime_addpart(mime);
        curl_mime_name(p, part);
        curl_mime_filedata(p, file.c_str());
        curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
    }
    bool ok = curl_easy_perform(e) == CURLE_OK;
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    return ok;
}

void BM_Upload20GameModesVsBareCurl(benchmark::State& state) {
    World& w = TheWorld();
    const std::string folder = GetUserDataFolder();
    const std::string image = std::string(CPaintManagerUI::GetResourcePath().GetData()) + "gamemode/no_image.png";
    Json::Value index(Json::objectValue);
    for (int i = 0; i < kUploadGames; ++i) {
        Json::Value e(Json::objectValue);
        e["game_uuid"] = std::string("u").append(std::to_string(i));
        e["game_mode"] = "Game " + std::to_string(i);
        e["GamePosition"] = 0;
        e["GameImagePath"] = "gamemode/no_image.png";
        index["gamemodeinfo"].append(e);
    }
    CJsonFile::Save(folder + "brenx_gm.config", index);
    // The requests of one upload run, bare, on an easy handle of the run's own: its end closes the
    // connection as the run's end closes ours.
    auto bareRun = [&](bool keep) {
        CURL* curl = curl_easy_init();
        bool ok = curl != nullptr;
        for (int i = 0; i < kUploadGames; ++i) {
            std::string file = folder;
            file += "u";
            file += std::to_string(i);
            file += ".json";
            ok = ok && CurlRequest(curl, keep, w.server + "/api/images?type=cover", w.token, "image", image);
            ok = ok && CurlRequest(curl, keep, w.server + "/api/profiles?name=Game&category_id=4&is_share=public",
                                   w.token, "profile", file);
            for (int c = 1; c <= 4; ++c) {
                const std::string list =
                    w.server + "/api/profiles?include=user.country,user.language&category_id=" + std::to_string(c);
                ok = ok && CurlRequest(curl, keep, list, w.token, nullptr, {});
            }
        }
        curl_easy_cleanup(curl);
        return ok;
    };
    Clock::duration measured{}, baseline{}, fresh{};
    double stall = 0;
    for (auto _ : state) {
        for (int i = 0; i < kUploadGames; ++i) SaveGame(folder, std::string("u").append(std::to_string(i)));
        // The game modes in the local list (the sync before may have left macros there), all checked.
        w.wnd->RefreshLocalGameModes();
        Pump([&] { return List("gamemode_list")->GetCount() == kUploadGames; });
        w.wnd->SelectAllLocal();
        auto t0 = Clock::now();
        w.wnd->GetPaintManager()->SendNotify(w.wnd->Find("upload_cloud"), DUI_MSGTYPE_CLICK);
        Pump([&] { return !w.wnd->IsSlotBusy(5) && List(kPublicListName)->GetCount() == kUploadGames; }, &stall);
        auto t1 = Clock::now();
        if (List(kPublicListName)->GetCount() != kUploadGames) return state.SkipWithError("the public list is not whole");
        const bool ok = bareRun(true);
        auto t2 = Clock::now();
        const bool freshOk = bareRun(false);
        auto t3 = Clock::now();
        if (!ok || !freshOk) return state.SkipWithError("the bare requests failed");
        measured += t1 - t0;
        baseline += t2 - t1;
        fresh += t3 - t2;
    }
    Report(state, measured, baseline, fresh, stall);
}

BENCHMARK(BM_Sync100OwnProfilesVsBareDownloads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Upload20GameModesVsBareCurl)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    TheWorld().host->Stop();
    std::_Exit(0);
}
