// A window of 500 controls: a full layout and paint, and a repaint of one invalidated control.
#include "platform/duilib/UIlib.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One application serves the whole process, made on the first call and never deleted. QApplication
// keeps a reference to argc and uses argv for as long as it lives, so both are static too.
QApplication* App() {
    static int argc = 1;
    static char arg0[] = "duilib_bench";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// 50 rows of 10 controls each (labels with text, buttons, options, progress bars), in 50 row
// layouts under the root: 551 controls in all.
std::string Skin() {
    // The rows just fit the client height: 50 of 11 pixels and 49 gaps of 1 make 599 of 600.
    std::string xml = "<Window size=\"800,600\"><VerticalLayout name=\"root\" bkcolor=\"#FFF0F0F0\" childpadding=\"1\">";
    for (int r = 0; r < 50; ++r) {
        xml += "<HorizontalLayout height=\"11\" childpadding=\"2\" bkcolor=\"#FFE0E0E0\">";
        for (int c = 0; c < 10; ++c) {
            std::string name = "c_" + std::to_string(r) + "_" + std::to_string(c);
            // Ten columns over four kinds give each row three labels (0, 4, 8), three buttons (1,
            // 5, 9), two options and two progress bars.
            switch (c % 4) {
            case 0: xml += "<Label name=\"" + name + "\" text=\"Label " + name + "\" textcolor=\"#FF202020\"/>"; break;
            case 1: xml += "<Button name=\"" + name + "\" text=\"Go\" bkcolor=\"#FF3080F0\" bordersize=\"1\" bordercolor=\"#FF000000\"/>"; break;
            case 2: xml += "<Option name=\"" + name + "\" group=\"g" + std::to_string(r) + "\" text=\"Opt\" selectedbkcolor=\"#FF00A000\"/>"; break;
            default: xml += "<Progress name=\"" + name + "\" value=\"40\" forecolor=\"#FFFF0000\" bkcolor=\"#FFFFFFFF\"/>"; break;
            }
        }
        xml += "</HorizontalLayout>";
    }
    xml += "</VerticalLayout></Window>";
    return xml;
}

struct Window {
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
    Window() {
        // The application has to exist before the manager is set up and paints.
        App();
        pm.Init(nullptr, "bench");
        pm.SetClientSize(800, 600);
        CDialogBuilder b;
        root = b.Create(Skin().c_str(), nullptr, nullptr, &pm);
        pm.AttachDialog(root);
        pm.AddFont(0, "DejaVu Sans", 9, false, false, false);
        pm.SetDefaultFont("DejaVu Sans", 9, false, false, false);
        // The first layout and paint happen here, so the timed loops start from a window already
        // drawn once.
        pm.Render();
    }
};

void BM_LayoutAndPaint500(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        // Both calls are needed for the full cost: this one asks for a new layout, the next marks
        // the whole window for painting.
        w.root->NeedUpdate();
        w.pm.Invalidate();
        RECT painted = w.pm.Render();
        benchmark::DoNotOptimize(painted);
    }
    // Returning null keeps the search going, so it visits the whole tree and n ends as the number
    // of controls.
    struct Count { static CControlUI* Proc(CControlUI*, LPVOID n) { ++*static_cast<int*>(n); return nullptr; } };
    int n = 0;
    w.root->FindControl(&Count::Proc, &n, UIFIND_ALL);
    state.counters["controls"] = n;
}
BENCHMARK(BM_LayoutAndPaint500)->Unit(benchmark::kMillisecond);

void BM_RepaintOneControl(benchmark::State& state) {
    Window w;
    // Column 5 is a button (5 % 4 = 1), with a background, a border and text to redraw.
    CControlUI* c = w.pm.FindControl("c_25_5");
    for (auto _ : state) {
        c->Invalidate();
        RECT painted = w.pm.Render();
        benchmark::DoNotOptimize(painted);
    }
}
BENCHMARK(BM_RepaintOneControl)->Unit(benchmark::kMicrosecond);

void BM_Build500(benchmark::State& state) {
    App();
    // The markup is made once, outside the loop, so joining its strings is not timed.
    std::string xml = Skin();
    for (auto _ : state) {
        // The manager and builder live for one iteration, so their destruction is timed along with
        // the parsing and building; nothing is rendered.
        CPaintManagerUI pm;
        CDialogBuilder b;
        CControlUI* root = b.Create(xml.c_str(), nullptr, nullptr, &pm);
        pm.AttachDialog(root);
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_Build500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
