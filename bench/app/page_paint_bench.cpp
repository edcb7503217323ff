// The paint of the main window's shown page per pixel of its client area, beside the older, smaller layout.
//
// BM_PagePaintPerAreaVsBaseline/<row>: the main window on the offscreen platform at DPI 96 (a 1920 x 1080
// monitor), the device host's default set plugged, a first start's data (five games on the bar), the page
// of the device list's row shown (0 the host mouse, 1 the host keyboard, 7 a listed mouse, 9 a listed
// keyboard) with the game-mode bar under it. A frame is the whole client area invalidated and painted as
// the window paints for real: its paint event renders the controls and copies them into the backing
// store. Its time over the client area's pixels is the cost per pixel.
//
// Baseline: the same program with the skin of an earlier build whose window was 800 x 572, the pages in a
// scroll view with the bar's tiles below them (PYR_SKIN_BASELINE names that skin folder, e.g.
// resources/stage/skin of a build of such a tree), at the skin's own size as that build sized its window.
// The same code under both skins times what the layout costs; the earlier program would time its own code
// beside it. The label says what each window shows. Each window runs in a child process of its own, as a
// process has one skin folder (images are read from it when first drawn); both stay up and take turns of
// frames, the order swapped every turn.
//
// Goal: the ratio (per pixel, this one / the baseline, median of the turns) at most 1.3. Without the
// variable the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_wnd.h"
#include "app/private_font.h"
#include "bench/window_bench_support.h"
#include "devices/device_option.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"
#include "platform/log/log.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

constexpr const char* kChildFlag = "--paint-child";
constexpr const char* kReply = "paint: ";
constexpr int kFramesPerTurn = 8;
constexpr int kTurns = 15;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Texts joined by appending (a literal put before a std::string trips GCC 12's -Wrestrict at -O3).
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}
template <class... T>
std::string Cat(const T&... parts) {
    return Cat({std::string_view(parts)...});
}

// ---------------------------------------------------------------------------------------------
// The child: one main window with one skin, answering the parent's commands on its standard input, one
// line each, with a line on its standard output that starts with kReply.

void Reply(const std::string& text) {
    std::string line = kReply;
    line += text;
    line += '\n';
    if (::write(1, line.data(), line.size()) < 0) std::_Exit(1);
}

// What of c lies inside every one of its parents and the client area; empty when a parent is hidden.
RECT VisibleArea(CControlUI* c, SIZE client) {
    RECT r = c->GetPos();
    RECT bounds{0, 0, client.cx, client.cy};
    for (CControlUI* p = c; p; p = p->GetParent()) {
        if (!p->IsVisible()) return RECT{};
        const RECT pos = p->GetPos();
        if (!IntersectRect(&r, &r, &pos)) return RECT{};
    }
    if (!IntersectRect(&r, &r, &bounds)) return RECT{};
    return r;
}

bool InView(CControlUI* c, SIZE client) {
    const RECT r = VisibleArea(c, client);
    return r.right > r.left && r.bottom > r.top;
}

class PaintChild {
public:
    // "" when the window is up at its skin's size, else why not.
    std::string Start(const std::string& skin) {
        // Under the parent's folder (TMPDIR), which the parent removes at its end.
        const char* tmp = std::getenv("TMPDIR");
        static std::string home = Cat(tmp && *tmp ? tmp : "/tmp", "/home.XXXXXX");
        benchwnd::PrepareWindowProcess(home.data(), host_.SocketPath(), skin);
        for (CPrivateFont& f : fonts_) f.SetBaseFolder();
        for (int i = 0; i < kPrivateFontCount; ++i) fonts_[i].Load(kPrivateFontFiles[i]);
        backend_ = hid::MakeHostBackend(host_.SocketPath());
        hid::SetBackendForTesting(backend_.get());
        host_.Devices().PlugDefaults();
        wnd_ = new CMainWnd();
        wnd_->monitorForTesting = SIZE{1920, 1080};  // DPI 96
        if (!wnd_->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                          CMainWnd::kWidth, CMainWnd::kHeight))
            return "the main window was not built from the skin";
        if (!PumpUntil([&] {
                return wnd_->IsBootstrapped() && wnd_->firstScanDone.load() && wnd_->StartFitDone() &&
                       ::IsWindowVisible(wnd_->GetHWND());
            }, 15000))
            return "the main window was not shown";
        PumpUntil([] { return false; }, 1000);  // the default devices open and settle
        // The fit gives the window the current layout's size; an earlier skin's window had its own.
        CPaintManagerUI* pm = wnd_->GetPaintManager();
        const SIZE own = pm->GetInitSize();
        if (own.cx != Client().cx || own.cy != Client().cy) {
            ::SetWindowPos(wnd_->GetHWND(), nullptr, 0, 0, own.cx, own.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            wnd_->BuildGameModeBar();
            if (!PumpUntil([&] { return Client().cx == own.cx && Client().cy == own.cy; }))
                return "the window did not take its skin's size";
        }
        ::UpdateWindow(wnd_->GetHWND());
        return {};
    }

    SIZE Client() const { return wnd_->GetPaintManager()->GetClientSize(); }

    // Selects the row as a click does and awaits its page; what the window shows, or "fail ..." .
    std::string ShowPage(int row) {
        CPaintManagerUI* pm = wnd_->GetPaintManager();
        auto* list = static_cast<CContainerUI*>(pm->FindControl("device_select_layout"));
        auto* pages = static_cast<CTabLayoutUI*>(pm->FindControl("brenx_device_switch"));
        auto* option = list && row < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(row)) : nullptr;
        if (!option || !pages || !option->IsShown() || option->GetBindTabIndex() < 0) return "fail the row is not listed";
        CControlUI* page = pages->GetItemAt(option->GetBindTabIndex());
        CControlUI* select = pm->FindSubControlByName(option, "device_select");
        if (!page || !select) return "fail the row has no page";
        if (!option->IsSelected()) select->Activate();
        if (!PumpUntil([&] { return option->IsSelected() && InView(page, Client()); }))
            return "fail the row's page was not shown";
        PumpUntil([] { return false; }, 300);  // the page's reads from its device
        ::UpdateWindow(wnd_->GetHWND());
        int tiles = 0;
        if (auto* bar = dynamic_cast<CContainerUI*>(pm->FindControl("brenx_Hardware_gm_bar")))
            for (int i = 0; i < bar->GetCount(); ++i) {
                CControlUI* tile = bar->GetItemAt(i);
                if (!tile->GetName().IsEmpty() && InView(tile, Client())) ++tiles;
            }
        const RECT shown = VisibleArea(page, Client());
        std::ostringstream out;
        out << page->GetName().GetData() << " " << shown.right - shown.left << "x" << shown.bottom - shown.top
            << " in " << Client().cx << "x" << Client().cy << ", bar tiles in view " << tiles;
        PYR_LOG_DEBUG("paint bench: %s", out.str().c_str());
        return out.str();
    }

    // Seconds that n frames took, the loop's own events between them left out; negative when a frame
    // painted nothing.
    double Frames(int n) {
        const HWND hwnd = wnd_->GetHWND();
        CPaintManagerUI* pm = wnd_->GetPaintManager();
        double took = 0;
        for (int i = 0; i < n; ++i) {
            QCoreApplication::processEvents();
            const int before = pm->GetPaintCount();
            const auto t0 = Clock::now();
            ::InvalidateRect(hwnd, nullptr, TRUE);
            ::UpdateWindow(hwnd);
            took += Seconds(Clock::now() - t0);
            if (pm->GetPaintCount() == before) return -1;
        }
        return took;
    }

    void Handle(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        int value = 0;
        in >> command >> value;
        if (command == "page") {
            const std::string shown = ShowPage(value);
            Reply(shown.rfind("fail", 0) == 0 ? shown : Cat("shown ", shown));
        } else if (command == "frames" && value > 0) {
            const double took = Frames(value);
            if (took < 0) Reply("fail a frame painted nothing");
            else Reply(Cat("took ", std::to_string(took)));
        } else {
            Reply("fail unknown command");
        }
    }

private:
    emu::DriverHost host_;  // lives to the end, as the window does: the process ends without tearing them down
    std::unique_ptr<hid::Backend> backend_;
    CPrivateFont fonts_[kPrivateFontCount];
    CMainWnd* wnd_ = nullptr;
};

[[noreturn]] void RunChild(const std::string& skin) {
    auto* child = new PaintChild;
    const std::string failed = child->Start(skin);
    if (!failed.empty()) {
        Reply(Cat("fail ", failed));
        std::_Exit(1);
    }
    Reply(Cat("ready ", std::to_string(child->Client().cx), " ", std::to_string(child->Client().cy)));
    // The window's loop runs while the child waits for its next command: its timers and devices go on.
    std::string pending;
    QSocketNotifier commands(0, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) std::_Exit(0);  // the parent has gone
        pending.append(buf, static_cast<std::size_t>(n));
        commands.setEnabled(false);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            child->Handle(line);
        }
        commands.setEnabled(true);
    });
    QEventLoop loop;
    loop.exec();
    std::_Exit(0);
}

// ---------------------------------------------------------------------------------------------
// The parent: starts a child per skin and times their turns.

std::string OwnProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

class Child {
public:
    // Starts the child with the skin folder (empty: the program folder's own).
    bool Spawn(const std::string& skin) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return false;  // not inherited by the other child
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        const std::string program = OwnProgram();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(kChildFlag)};
        if (!skin.empty()) argv.push_back(const_cast<char*>(skin.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        return rc == 0;
    }

    bool Send(const std::string& command) {
        const std::string line = command + "\n";
        return ::write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // The child's next reply without its mark; "fail ..." when it ends or takes longer than ms.
    std::string Read(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms) * benchwnd::WaitScale();
        for (;;) {
            for (std::size_t eol; (eol = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                if (line.rfind(kReply, 0) == 0) return line.substr(std::strlen(kReply));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return "fail no answer in time";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return "fail the child ended";
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // The seconds n frames took; negative, with why, when they were not painted.
    double Frames(int n, std::string& why) {
        if (!Send(Cat("frames ", std::to_string(n)))) return why = "the child ended", -1;
        const std::string reply = Read(30000);
        if (reply.rfind("took ", 0) != 0) return why = reply, -1;
        return std::atof(reply.c_str() + 5);
    }

    // The child's input closed (it ends there) and its end awaited; killed when it does not end.
    void End() {
        if (pid_ <= 0) return;
        ::close(in_);
        ::close(out_);
        for (int waited = 0; ::waitpid(pid_, nullptr, WNOHANG) == 0; waited += 10) {
            if (waited == 5000) ::kill(pid_, SIGKILL);
            ::usleep(10000);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

struct Windows {
    Child now, before;
    long long area[2] = {0, 0};
    std::string folder;  // the children's homes and device hosts
    std::string failed;
};
Windows* started = nullptr;

// Both windows, started once and at once; they live until EndWindows.
Windows& TheWindows(const std::string& baselineSkin) {
    static Windows* w = [&] {
        auto* made = started = new Windows;
        ::signal(SIGPIPE, SIG_IGN);  // a child that ended is reported by its missing answer
        char folder[] = "/tmp/pyrpaintbench.XXXXXX";
        if (!::mkdtemp(folder)) {
            made->failed = "no folder for the children";
            return made;
        }
        made->folder = folder;
        ::setenv("TMPDIR", folder, 1);
        Child* children[2] = {&made->now, &made->before};
        if (!made->now.Spawn({}) || !made->before.Spawn(baselineSkin)) {
            made->failed = "a child could not be started";
            return made;
        }
        for (int i = 0; i < 2; ++i) {
            const std::string ready = children[i]->Read(60000);
            int width = 0, height = 0;
            if (std::sscanf(ready.c_str(), "ready %d %d", &width, &height) != 2) {
                made->failed = Cat(i ? "the baseline: " : "this window: ", ready);
                return made;
            }
            made->area[i] = static_cast<long long>(width) * height;
        }
        return made;
    }();
    return *w;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PagePaintPerAreaVsBaseline(benchmark::State& state) {
    const char* baseline = std::getenv("PYR_SKIN_BASELINE");
    if (!baseline || !*baseline) return state.SkipWithError("no baseline: PYR_SKIN_BASELINE names no skin folder");
    Windows& w = TheWindows(baseline);
    if (!w.failed.empty()) return state.SkipWithError(w.failed.c_str());
    Child* children[2] = {&w.now, &w.before};
    std::string shown[2];
    const int row = static_cast<int>(state.range(0));
    for (int i = 0; i < 2; ++i) {
        if (!children[i]->Send(Cat("page ", std::to_string(row)))) return state.SkipWithError("a child ended");
        shown[i] = children[i]->Read(20000);
        if (shown[i].rfind("shown ", 0) != 0) {
            const std::string why = Cat(i ? "the baseline: " : "this window: ", shown[i]);
            return state.SkipWithError(why.c_str());
        }
        std::string why;
        if (children[i]->Frames(kFramesPerTurn, why) < 0) return state.SkipWithError(why.c_str());  // warm-up
    }
    std::vector<double> frameMs[2], ratios;
    int turn = 0;
    for (auto _ : state) {
        double took[2];
        for (int k = 0; k < 2; ++k) {
            const int i = turn % 2 ? 1 - k : k;
            std::string why;
            took[i] = children[i]->Frames(kFramesPerTurn, why);
            if (took[i] < 0) return state.SkipWithError(why.c_str());
        }
        ++turn;
        for (int i = 0; i < 2; ++i) frameMs[i].push_back(took[i] / kFramesPerTurn * 1e3);
        ratios.push_back((took[0] / static_cast<double>(w.area[0])) / (took[1] / static_cast<double>(w.area[1])));
        state.SetIterationTime(took[0] / kFramesPerTurn);
    }
    state.counters["frame_ms"] = Median(frameMs[0]);
    state.counters["baseline_frame_ms"] = Median(frameMs[1]);
    state.counters["area_px"] = static_cast<double>(w.area[0]);
    state.counters["baseline_area_px"] = static_cast<double>(w.area[1]);
    state.counters["ns_per_px"] = Median(frameMs[0]) * 1e6 / static_cast<double>(w.area[0]);
    state.counters["baseline_ns_per_px"] = Median(frameMs[1]) * 1e6 / static_cast<double>(w.area[1]);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ratio"] = 1.3;
    state.SetLabel(Cat(shown[0].substr(6), " | baseline: ", shown[1].substr(6)));
}
BENCHMARK(BM_PagePaintPerAreaVsBaseline)
    ->ArgName("row")
    ->Arg(0)
    ->Arg(1)
    ->Arg(7)
    ->Arg(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kTurns);

void EndWindows() {
    if (!started) return;
    started->now.End();
    started->before.End();
    std::error_code ec;
    if (!started->folder.empty()) std::filesystem::remove_all(started->folder, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kChildFlag) == 0) RunChild(argc >= 3 ? argv[2] : "");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EndWindows();
    return 0;
}
