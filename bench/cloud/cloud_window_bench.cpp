// The cloud window's listing, sort and login against cloudhost on loopback, each beside a baseline
// measured in turn in the same loop. Goals (counter "ratio"):
//   listing: a 1,000-profile public list fetched, parsed, cached and shown <= 1.5 x parsing the same
//            answer into rows (no network, no cache);
//   sort:    rebuilding those rows in grade order from the cache <= 1.2 x building them from memory;
//   login:   the login request <= 1.2 x one Argon2id verify plus a bare loopback request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cloud/cloud_server.h"
#include "cloud/cloud_wnd.h"
#include "cloud/http_request.h"
#include "cloudhost/cloudhost_process.h"
#include "platform/duilib/UIMenuCmd.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both the number of seeded profiles and the exact row count the benchmarks below expect, so a
// partial or doubled list ends a benchmark instead of giving a ratio.
constexpr int kProfiles = 1000;

struct World {
    std::string home;
    std::unique_ptr<cloudhost::CloudHostProcess> host;
    std::unique_ptr<CCloudWnd> wnd;
    std::string answer;  // the list answer, fetched once
};

// Builds the shared fixture on the first call and returns the same one afterwards. The order
// inside matters: the environment is set before QApplication exists, and the server runs and its
// address is published before the window is created.
World& TheWorld() {
    static World w = [] {
        World world;
        char tmpl[] = "/tmp/pyr-cloud-wnd-bench-XXXXXX";
        // mkdtemp replaces the X's in tmpl in place, so tmpl itself names the new directory; if it
        // fails, plain /tmp serves as home.
        world.home = mkdtemp(tmpl) ? tmpl : "/tmp";
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) setenv(var, world.home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of this lambda.
        static int argc = 1;
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
        CResourceManager::GetInstance()->LoadResource("res.xml");

        const std::string data = world.home + "/cloud";
        std::filesystem::create_directories(data);
        std::ofstream seed(data + "/seed.json");
        seed << R"({"countries": [{"code": 156, "name": "China"}], "languages": [{"id": 1, "language": "English"}],
                   "owner": "samples", "profiles": [)";
        // Scores and times repeat in cycles: profile 45 gets score 45 % 6 = 3, day 10 + 45 % 20 =
        // 15 and minute 10 + 45 % 50 = 55. The offset of 10 keeps day and minute at two digits and
        // within range (at most 29 and 59).
        for (int i = 0; i < kProfiles; ++i)
            seed << (i ? "," : "") << R"({"name": "Profile )" << i << R"(", "original_name": "p)" << i
                 << R"(.json", "path": "/files/profiles/p)" << i << R"(.json", "category_id": 4, "score": )" << (i % 6)
                 << R"(, "updated_at": "2026-01-)" << (10 + i % 20) << " 12:" << (10 + i % 50) << R"(:00"})";
        seed << "]}";
        // Closed before the server starts on this directory, so no part of the seed is still in
        // the stream's buffer.
        seed.close();
        world.host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data);
        setenv(kCloudServerEnv, world.host->Server().c_str(), 1);
        world.wnd = std::make_unique<CCloudWnd>();
        world.wnd->Create(nullptr, "CloudWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
        // The start-up worker's own listing, then nothing else runs.
        const auto end = Clock::now() + std::chrono::seconds(20);
        // Waits for both the idle slot and the full list, handling events meanwhile for at most 5
        // ms a turn. After 20 seconds it goes on regardless; the benchmarks check the row count
        // themselves.
        while (Clock::now() < end && (world.wnd->IsSlotBusy(5) ||
                                      static_cast<CListUI*>(world.wnd->Find(kPublicListName))->GetCount() < kProfiles))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        std::unique_ptr<char[]> buf(new char[kListAnswerLimit]);
        CRestClient rest;
        int n = rest.Get(CloudServerHost(), "", "", buf.get(), kListAnswerLimit,
                         "/api/profiles?include=user.country,user.language&category_id=4", "GET");
        // A failed or empty fetch leaves the answer empty, which the listing benchmark tests
        // before it starts.
        world.answer.assign(buf.get(), n > 0 ? static_cast<std::size_t>(n) : 0);
        return world;
    }();
    return w;
}

CListUI* PublicList() { return static_cast<CListUI*>(TheWorld().wnd->Find(kPublicListName)); }

// Writes the mean per iteration under the names a and b, and the ratio of the totals. With 300 ms
// against 200 ms over 10 iterations that is 30, 20 and 1.5. With no iterations or a zero baseline
// it adds no counters, which avoids a division by zero.
void Report(benchmark::State& state, Clock::duration measured, Clock::duration baseline, const char* a, const char* b) {
    const double n = static_cast<double>(state.iterations());
    if (n <= 0 || baseline.count() <= 0) return;
    state.counters[a] = std::chrono::duration<double, std::milli>(measured).count() / n;
    state.counters[b] = std::chrono::duration<double, std::milli>(baseline).count() / n;
    state.counters["ratio"] = static_cast<double>(measured.count()) / static_cast<double>(baseline.count());
}

void BM_PublicListingVsParseIntoRows(benchmark::State& state) {
    World& w = TheWorld();
    if (w.answer.empty()) return state.SkipWithError("no list answer");
    Clock::duration listing{}, parse{};
    // The library's own time for an iteration spans both halves and the clearing between them;
    // only the counters tell them apart.
    for (auto _ : state) {
        PublicList()->RemoveAll();
        auto t0 = Clock::now();
        w.wnd->LoadPublicProfiles(4);
        auto t1 = Clock::now();
        if (PublicList()->GetCount() != kProfiles) return state.SkipWithError("the listing showed no rows");
        // Cleared outside both timed spans, so the baseline also starts from an empty list.
        PublicList()->RemoveAll();
        auto t2 = Clock::now();
        // Declared inside the timed span, so growing the vector counts towards the baseline along
        // with parsing.
        std::vector<CloudProfileEntry> entries;
        ParseProfileEntries(w.answer.data(), w.answer.size(), entries);
        w.wnd->AppendProfileRows(kPublicListName, entries, "0");
        auto t3 = Clock::now();
        listing += t1 - t0;
        parse += t3 - t2;
    }
    Report(state, listing, parse, "listing_ms", "parse_rows_ms");
}

void BM_SortVsBuildFromMemory(benchmark::State& state) {
    World& w = TheWorld();
    std::vector<CloudProfileEntry> entries;
    // Parsed once before the loop: the baseline here is only clearing the list and building rows
    // from entries already in memory.
    ParseProfileEntries(w.answer.data(), w.answer.size(), entries);
    g_cloudSortTarget = 2;
    Clock::duration sort{}, build{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        PublicList()->RemoveAll();
        w.wnd->AppendProfileRows(kPublicListName, entries, "0");
        auto t1 = Clock::now();
        TMenuCmd cmd;
        cmd.szName = "ranking_1";
        // The command lives on this stack frame and travels as a pointer, so the message has to be
        // sent and handled here, not posted for later.
        w.wnd->SendMessage(WM_MENUCLICK, reinterpret_cast<WPARAM>(&cmd), 0);
        auto t2 = Clock::now();
        // The list was full before the sort, so the exact count also catches rows added without
        // removing the old ones, which would give 2000.
        if (PublicList()->GetCount() != kProfiles) return state.SkipWithError("the sort lost rows");
        build += t1 - t0;
        sort += t2 - t1;
    }
    Report(state, sort, build, "sort_ms", "build_ms");
}

// libcurl takes any return value other than the bytes offered as a write error and aborts the
// transfer, so this reports all of them as consumed.
std::size_t Drop(char*, std::size_t size, std::size_t n, void*) { return size * n; }

void BM_LoginVsVerifyPlusBareRequest(benchmark::State& state) {
    World& w = TheWorld();
    const std::string server = w.host->Server();
    std::vector<char> answer(102400, '\0');
    // Static, so the account is registered once per process even if the library calls this
    // function again; a second registration would reuse the same name.
    static const bool registered = [&] {
        const std::string reg = "name=benchu1&email=bench%40example.com&password=secret1&password_confirmation=secret1"
                                "&country_id=156&language_id=1";
        InitHttpSettings();
        HttpRequest("POST", server + "/api/users", reg.c_str(), static_cast<int>(reg.size() + 1), answer.data(), answer.size());
        return GetHttpLastStatus() == 201;
    }();
    if (!registered) return state.SkipWithError("the account cannot be made");
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure.
    if (sodium_init() < 0) return state.SkipWithError("libsodium");
    char hash[crypto_pwhash_STRBYTES];
    // Hashed once outside the loop. The resulting string carries its own salt and cost settings,
    // so verifying later needs only it and the password.
    if (crypto_pwhash_str(hash, "secret1", 7, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return state.SkipWithError("no hash");
    const std::string login = "username=benchu1&password=secret1";
    Clock::duration measured{}, baseline{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Wipes the previous answer from the reused buffer; this falls inside the timed login.
        std::fill(answer.begin(), answer.end(), '\0');
        InitHttpSettings();
        HttpRequest("POST", server + "/api/authorizations", login.c_str(), static_cast<int>(login.size() + 1),
                    answer.data(), answer.size());
        auto t1 = Clock::now();
        if (GetHttpLastStatus() != 201) return state.SkipWithError("the login failed");
        bool verified = crypto_pwhash_str_verify(hash, "secret1", 7) == 0;
        // A new handle each iteration means the bare request opens its own connection every time,
        // and that cost is part of the baseline.
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, (server + "/api/country_language").c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Drop);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        bool bare = curl_easy_perform(e) == CURLE_OK;
        curl_easy_cleanup(e);
        auto t2 = Clock::now();
        if (!verified || !bare) return state.SkipWithError("the baseline failed");
        measured += t1 - t0;
        baseline += t2 - t1;
    }
    Report(state, measured, baseline, "login_ms", "verify_plus_request_ms");
}

// The fixed iteration count stops the library from choosing its own, so each total covers ten
// passes when nothing is skipped.
BENCHMARK(BM_PublicListingVsParseIntoRows)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SortVsBuildFromMemory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoginVsVerifyPlusBareRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // _Exit does not flush stdio buffers, so the report is flushed first or its tail could be lost
    // when output goes to a pipe or file.
    std::fflush(nullptr);
    // The window and the server stay up to the end; the process ends without tearing them down.
    TheWorld().host->Stop();
    std::_Exit(0);
}
