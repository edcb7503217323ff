// A rubber band dragged over a picture of 126 key buttons, one mouse move at a time: the move through the
// window's event routing and the repaint it asks for. Goal: within 1 ms per move at p99 (one report of a
// 1000 Hz mouse). Baseline: the same moves over the same panel without key buttons.
// Per move: the time from the move message to the end of the repaint; p50 and p99 are counters.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "devices/picture_controls.h"
#include "platform/duilib/UIlib.h"

namespace {

QApplication* App() {
    static int argc = 1;
    static char arg0[] = "band_select_bench";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

constexpr int kColumns = 21, kRows = 6, kPitch = 24, kKey = 22;
constexpr int kPanelWidth = kColumns * kPitch + 60, kPanelHeight = kRows * kPitch + 6;

// The keyboard's picture: its keys on a grid, with room on the right where the band starts.
struct Picture {
    CPaintManagerUI pm;
    CSelectPanelUI* panel = nullptr;

    Picture(int keys, bool rounded) {
        App();
        // The program folder's skin, for the LED image the keys draw their light with.
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
        pm.Init(nullptr, "band_bench");
        pm.SetClientSize(kPanelWidth, kPanelHeight);
        auto* root = new CVerticalLayoutUI;
        panel = new CSelectPanelUI;
        panel->SetBkColor(0xFF15171C);
        root->Add(panel);
        for (int n = 0; n < keys; ++n) {
            auto* key = new CDeviceKeyButtonUI;
            key->SetName(("brenxkb_key_" + std::to_string(n)).c_str());
            key->SetFloat(true);
            const int x = (n % kColumns) * kPitch, y = (n / kColumns) * kPitch;
            key->SetAttribute("pos", (std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + kKey) + "," +
                                      std::to_string(y + kKey)).c_str());
            key->SetBkColor(0xFF262A33);
            if (rounded) key->SetAttribute("borderround", "3,3");
            key->SetAttribute("lightimage", "file='img/light.png'");
            key->SetLedPreview(0x00FF00, 200, 1);
            panel->Add(key);
        }
        pm.AttachDialog(root);
        pm.Render();
    }
    void Send(UINT msg, WPARAM w, int x, int y) {
        LRESULT r = 0;
        pm.MessageHandler(msg, w, MAKELPARAM(x, y), r);
    }
};

// From the free corner on the right down to the far left and back, so the band grows over every key and
// shrinks again.
std::vector<POINT> DragPath() {
    std::vector<POINT> path;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i)
        path.push_back({kPanelWidth - 10 - (kPanelWidth - 12) * i / steps, 2 + (kPanelHeight - 4) * i / steps});
    for (int i = steps - 1; i > 0; --i) path.push_back(path[static_cast<std::size_t>(i)]);
    return path;
}

void BM_BandMove(benchmark::State& state) {
    Picture picture(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::vector<POINT> path = DragPath();
    picture.Send(WM_LBUTTONDOWN, MK_LBUTTON, path[0].x, path[0].y);
    std::vector<double> us;
    us.reserve(1 << 16);
    std::size_t at = 1;
    for (auto _ : state) {
        const POINT p = path[at];
        at = at + 1 < path.size() ? at + 1 : 1;
        const auto start = std::chrono::steady_clock::now();
        picture.Send(WM_MOUSEMOVE, MK_LBUTTON, p.x, p.y);
        RECT painted = picture.pm.Render();
        benchmark::DoNotOptimize(painted);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (!picture.panel->IsDragging()) state.SkipWithError("the band did not start");
    picture.Send(WM_LBUTTONUP, 0, path[at].x, path[at].y);
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["keys"] = static_cast<double>(state.range(0));
}
// {keys, rounded}: the empty panel (baseline), the keyboard's picture, and the same keys with square
// corners, which shows what the rounded clip of each key costs.
BENCHMARK(BM_BandMove)->Args({0, 1})->Args({126, 1})->Args({126, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
