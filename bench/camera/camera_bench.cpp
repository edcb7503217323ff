// The webcam's preview and recording, with the device host in a child process so that this process's
// CPU (getrusage) is the client's alone.
//
// BM_PreviewLatency: a brightness step set on the host camera until the preview window has painted the
// brighter picture, beside the same step seen by a bare pipeline from the same host stream to an appsink
// (decoded to BGRx as the window's is). Goal: window_ms <= 1.2 x bare_ms (medians, same run).
// BM_Recording: a 10 s recording through VideoCapture, beside the same launch description run bare (its
// appsink's pictures dropped). Goals: kept/produced >= 0.98 (pictures in the file over pictures the host
// sent over the same time) and cpu_ratio <= 1.2 (process CPU seconds, recording over bare).
// BM_PreviewCost: the preview window as the main window shows it (640 x 360) on the host's 720p stream for
// 10 s, beside a bare pipeline on the same stream that decodes, scales to 640 x 360 and converts to BGRx
// into an appsink, each over the same 10 s of a blocking event loop. Goals: cpu_ratio <= 1.2 (process
// CPU, preview over bare) and wake_ratio <= 2 (voluntary switches of this process's threads).
// BM_PreviewRssAfterCloses: ten opens of the preview, each until it has painted 30 pictures, then closed;
// the resident set after the tenth close against after the first. Goal: at most 5 MB more.
#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <QEventLoop>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/memory_reading.h"
#include "bench/wake_floor.h"
#include "bench/window_bench_support.h"
#include "emulator/camera/camera_host.h"
#include "emulator/host_server.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/camera_pipeline.h"
#include "platform/camera/gst_util.h"
#include "platform/camera/host_backend.h"
#include "platform/camera/sonix_cam.h"
#include "platform/media/video_capture.h"
#include "webcam/preview_wnd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecordSeconds = 10;
std::string g_socket;
std::unique_ptr<camera::Backend> g_backend;
std::string g_path;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double MeanLuma(const std::uint8_t* bgrx, int w, int h, int stride) {
    double sum = 0;
    for (int y = 0; y < h; y += 8)
        for (int x = 0; x < w; x += 8) sum += bgrx[y * stride + x * 4 + 1];
    return sum / ((h / 8 + 1) * (w / 8 + 1));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Brightness alternates low and high; the threshold sits between the two pictures' luma.
long StepValue(int i) { return i % 2 ? 60 : -60; }
bool Reached(double luma, int i) { return i % 2 ? luma > 160 : luma < 100; }

struct BareSink {
    std::unique_ptr<camera::CameraPipeline> pipe;
    std::atomic<double> luma{-1};
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer user) {
        auto* self = static_cast<BareSink*>(user);
        GstSample* s = gst_app_sink_pull_sample(sink);
        if (!s) return GST_FLOW_EOS;
        const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(s), 0);
        int w = 0, h = 0;
        gst_structure_get_int(st, "width", &w);
        gst_structure_get_int(st, "height", &h);
        GstMapInfo map;
        if (gst_buffer_map(gst_sample_get_buffer(s), &map, GST_MAP_READ)) {
            self->luma = MeanLuma(map.data, w, h, w * 4);
            gst_buffer_unmap(gst_sample_get_buffer(s), &map);
        }
        gst_sample_unref(s);
        return GST_FLOW_OK;
    }
};

// One bare pipeline per round, as the window keeps one camera open for its steps.
void BareRound(std::vector<double>& out) {
    BareSink bare;
    camera::StreamSource src;
    if (g_backend->OpenStream(g_path, 1280, 720, false, &src) != 0) return;
    bare.pipe = camera::CameraPipeline::Make(src, "{video} ! jpegdec ! videoconvert ! video/x-raw,format=BGRx ! "
                                                  "appsink name=sink sync=false max-buffers=1 drop=true", 1280, 720);
    if (!bare.pipe) return;
    GstAppSinkCallbacks cb{};
    cb.new_sample = &BareSink::OnSample;
    GstElement* sink = bare.pipe->Element("sink");
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, &bare, nullptr);
    gst_object_unref(sink);
    bare.pipe->Play();
    for (int i = 0; i < 6; ++i) {
        g_backend->PropertySet(g_path, camera::kPropBrightness, StepValue(i + 1), 2);
        const auto settle = Clock::now() + std::chrono::seconds(5);
        while (!Reached(bare.luma, i + 1) && Clock::now() < settle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = Clock::now();
        g_backend->PropertySet(g_path, camera::kPropBrightness, StepValue(i), 2);
        while (!Reached(bare.luma, i) && Clock::now() < t0 + std::chrono::seconds(5)) std::this_thread::yield();
        out.push_back(Ms(t0, Clock::now()));
    }
    bare.pipe->Finish(2000);
}

double WindowStepMs(CPreview* wnd, int i) {
    auto luma = [&] {
        QImage p = wnd->LastPicture();
        return p.isNull() ? -1.0 : MeanLuma(p.constBits(), p.width(), p.height(), static_cast<int>(p.bytesPerLine()));
    };
    g_backend->PropertySet(g_path, camera::kPropBrightness, StepValue(i + 1), 2);
    benchwnd::PumpUntil([&] { return Reached(luma(), i + 1); }, 5000);
    const auto t0 = Clock::now();
    g_backend->PropertySet(g_path, camera::kPropBrightness, StepValue(i), 2);
    benchwnd::PumpUntil([&] { return Reached(luma(), i); }, 5000);
    const int seen = wnd->PaintedPictures();
    benchwnd::PumpUntil([&] { return wnd->PaintedPictures() > seen; }, 5000);  // that picture is painted
    return Ms(t0, Clock::now());
}

void BM_PreviewLatency(benchmark::State& state) {
    std::vector<double> window, bare;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            BareRound(bare);
            CameraDeviceRecord records[3];
            int count = 0;
            SonixCam_EnumDevice(records, &count, 3);
            SonixCam_SelectDevice(0);
            auto* wnd = CreatePreviewWindow<CPreview>(nullptr, "VideoPreview", WS_POPUP | WS_VISIBLE, 0);
            if (!wnd) {
                state.SkipWithError("no preview window");
                return;
            }
            wnd->AttachToCamera(true);
            SonixCam_OpenCamera(wnd->GetHWND(), 0, nullptr);
            SonixCam_SetVideoFormat(0, 2);
            SonixCam_StartPreview();
            for (int i = 0; i < 6; ++i) window.push_back(WindowStepMs(wnd, i));
            SonixCam_StopPreview();
            SonixCam_CloseCamera();
            wnd->AttachToCamera(false);
            ::DestroyWindow(wnd->GetHWND());
            benchwnd::PumpUntil([] { return false; }, 200);
        }
    }
    state.counters["window_ms"] = Median(window);
    state.counters["bare_ms"] = Median(bare);
    state.counters["ratio"] = Median(bare) > 0 ? Median(window) / Median(bare) : 0;
}
BENCHMARK(BM_PreviewLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The window's thread waits in its event loop for ms, as in the program (no busy pumping).
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

constexpr int kShownWidth = 640, kShownHeight = 360;

// The preview as the main window opens it: the 720p stream of the host camera in a 640 x 360 window.
CPreview* OpenPreview() {
    CameraDeviceRecord records[3];
    int count = 0;
    SonixCam_EnumDevice(records, &count, 3);
    SonixCam_SelectDevice(0);
    auto* wnd = CreatePreviewWindow<CPreview>(nullptr, "VideoPreview", WS_POPUP | WS_VISIBLE, 0);
    if (!wnd) return nullptr;
    wnd->AttachToCamera(true);
    SonixCam_OpenCamera(wnd->GetHWND(), 0, nullptr);
    SonixCam_SetVideoFormat(0, 2);
    if (SonixCam_StartPreview() != 0) {
        SonixCam_CloseCamera();
        ::DestroyWindow(wnd->GetHWND());
        return nullptr;
    }
    return wnd;
}

void ClosePreview(CPreview* wnd) {
    SonixCam_StopPreview();
    SonixCam_CloseCamera();
    wnd->AttachToCamera(false);
    ::DestroyWindow(wnd->GetHWND());
    // The program's event loop deletes the closed window; this pumping loop is no event loop of its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchwnd::PumpUntil([] { return false; }, 100);
}

struct Cost {
    double cpuS = 0;
    long wakes = 0;
};

// CPU and wakes of this process over seconds, started once pictures flow.
Cost Measure(double seconds) {
    benchwake::WakeCounter wakes;
    const double c0 = CpuSeconds();
    RunEventLoop(static_cast<int>(seconds * 1000));
    return Cost{CpuSeconds() - c0, wakes.Wakes()};
}

void BM_PreviewCost(benchmark::State& state) {
    constexpr double kSeconds = 10;
    Cost preview, bare;
    int pictures = 0;
    for (auto _ : state) {
        camera::StreamSource src;
        if (g_backend->OpenStream(g_path, 1280, 720, false, &src) != 0) return state.SkipWithError("no stream");
        auto pipe = camera::CameraPipeline::Make(
            src, "{video} ! jpegdec ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=640,height=360 ! "
                 "appsink name=sink sync=false max-buffers=1 drop=true", 1280, 720);
        if (!pipe) return state.SkipWithError("bare pipeline");
        BareSink sink;
        GstAppSinkCallbacks cb{};
        cb.new_sample = &BareSink::OnSample;
        GstElement* e = pipe->Element("sink");
        gst_app_sink_set_callbacks(GST_APP_SINK(e), &cb, &sink, nullptr);
        gst_object_unref(e);
        pipe->Play();
        benchwnd::PumpUntil([&] { return sink.luma >= 0; }, 5000);
        bare = Measure(kSeconds);
        pipe->Finish(2000);
        pipe.reset();

        CPreview* wnd = OpenPreview();
        if (!wnd) return state.SkipWithError("no preview");
        benchwnd::PumpUntil([&] { return wnd->PaintedPictures() > 0; }, 5000);
        const int painted0 = wnd->PaintedPictures();
        preview = Measure(kSeconds);
        pictures = wnd->PaintedPictures() - painted0;
        const QImage last = wnd->LastPicture();
        state.counters["picture_width"] = last.width();
        state.counters["picture_height"] = last.height();
        ClosePreview(wnd);
    }
    state.counters["preview_cpu_percent"] = preview.cpuS / kSeconds * 100;
    state.counters["bare_cpu_percent"] = bare.cpuS / kSeconds * 100;
    state.counters["cpu_ratio"] = bare.cpuS > 0 ? preview.cpuS / bare.cpuS : 0;
    state.counters["goal_cpu_ratio"] = 1.2;
    state.counters["preview_wakes_per_s"] = preview.wakes / kSeconds;
    state.counters["bare_wakes_per_s"] = bare.wakes / kSeconds;
    state.counters["wake_ratio"] = bare.wakes > 0 ? static_cast<double>(preview.wakes) / bare.wakes : 0;
    state.counters["goal_wake_ratio"] = 2;
    state.counters["painted_per_s"] = pictures / kSeconds;
}
BENCHMARK(BM_PreviewCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PreviewRssAfterCloses(benchmark::State& state) {
    std::vector<long> afterClose;
    std::vector<double> inUseMb;  // what the allocator holds in use: a leak, against memory kept free
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            CPreview* wnd = OpenPreview();
            if (!wnd) return state.SkipWithError("no preview");
            benchwnd::PumpUntil([&] { return wnd->PaintedPictures() >= 30; }, 10000);
            ClosePreview(wnd);
            afterClose.push_back(ResidentKb());
            inUseMb.push_back(mallinfo2().uordblks / 1048576.0);
        }
    }
    if (std::getenv("PYR_BENCH_MEMORY")) benchmem::PrintMemory("after the tenth close");
    state.counters["rss_first_close_mb"] = afterClose.front() / 1024.0;
    state.counters["rss_tenth_close_mb"] = afterClose.back() / 1024.0;
    state.counters["growth_mb"] = (afterClose.back() - afterClose.front()) / 1024.0;
    state.counters["malloc_in_use_growth_mb"] = inUseMb.back() - inUseMb.front();
    state.counters["goal_growth_mb"] = 5;
}
BENCHMARK(BM_PreviewRssAfterCloses)->Iterations(1)->Unit(benchmark::kMillisecond);


// Pictures the host sent (buffers leaving the camera's appsrc).
GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
    ++*static_cast<std::atomic<int>*>(user);
    return GST_PAD_PROBE_OK;
}
void CountSource(camera::CameraPipeline& p, std::atomic<int>* n) {
    GstElement* src = p.Element("camvideo");
    GstPad* pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, n, nullptr);
    gst_object_unref(pad);
    gst_object_unref(src);
}

// Video pictures in an AVI file.
int FramesIn(const std::string& file) {
    GstElement* p = camera::ParsePipeline("filesrc location=\"" + file + "\" ! avidemux name=d d.video_0 ! fakesink name=s");
    if (!p) return 0;
    std::atomic<int> n{0};
    GstElement* s = gst_bin_get_by_name(GST_BIN(p), "s");
    GstPad* pad = gst_element_get_static_pad(s, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, &n, nullptr);
    gst_object_unref(pad);
    gst_object_unref(s);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    gst_message_unref(gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_object_unref(bus);
    camera::DropPipeline(p);
    return n;
}

int NoFrame(unsigned char*, long) { return 0; }
GstFlowReturn DropSample(GstAppSink* sink, gpointer) {
    GstSample* s = gst_app_sink_pull_sample(sink);
    if (s) gst_sample_unref(s);
    return GST_FLOW_OK;
}

void BM_Recording(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / ("pyr-cambench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    double kept = 0, cpuRatio = 0;
    for (auto _ : state) {
        // Bare: the same description with the device host's stream, no window and no frame callback.
        camera::StreamSource src;
        g_backend->OpenStream(g_path, 1920, 1080, true, &src);
        const std::string bareFile = folder + "/bare.avi";
        auto bare = camera::CameraPipeline::Make(
            src,
            "{video} ! videorate ! image/jpeg,framerate=30/1 ! tee name=t t. ! queue leaky=downstream max-size-buffers=2 ! "
            "jpegdec ! videoconvert ! video/x-raw,format=BGRx ! appsink name=preview sync=false max-buffers=1 drop=true "
            "t. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! avimux name=mux ! filesink "
            "location=\"" + bareFile + "\" {audio} ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! "
            "audioconvert ! audio/x-raw,format=S16LE ! mux.",
            1920, 1080);
        if (!bare) {
            state.SkipWithError("bare pipeline");
            return;
        }
        GstAppSinkCallbacks cb{};
        cb.new_sample = &DropSample;
        GstElement* sink = bare->Element("preview");
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, nullptr, nullptr);
        gst_object_unref(sink);
        std::atomic<int> sent{0};
        CountSource(*bare, &sent);
        double c0 = CpuSeconds();
        bare->Play();
        std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
        bare->Finish(5000);
        const double bareCpu = CpuSeconds() - c0;
        bare.reset();

        const std::string file = folder + "/rec.avi";
        VideoCapture capture;
        if (!capture.InitCamera(true, true, 1920, 1080, g_path, file, nullptr, &NoFrame)) {
            state.SkipWithError(capture.LastError().c_str());
            return;
        }
        c0 = CpuSeconds();
        capture.ToggleRun();
        std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
        capture.UninitCamera();
        const double recCpu = CpuSeconds() - c0;
        const int inFile = FramesIn(file);
        // Produced: what the same host camera sent the bare run over the same 10 s (the capture's
        // source is not reachable from outside VideoCapture).
        kept = sent > 0 ? static_cast<double>(inFile) / sent : 0;
        cpuRatio = bareCpu > 0 ? recCpu / bareCpu : 0;
        state.counters["frames_in_file"] = inFile;
        state.counters["bare_frames"] = FramesIn(bareFile);
        state.counters["bare_sent"] = sent.load();
        state.counters["rec_cpu_s"] = recCpu;
        state.counters["bare_cpu_s"] = bareCpu;
    }
    state.counters["kept"] = kept;
    state.counters["cpu_ratio"] = cpuRatio;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Recording)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    static char home[] = "/tmp/pyrcambenchr.XXXXXX";
    if (!mkdtemp(home)) return 1;
    g_socket = std::string(home) + "/host.sock";
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t host = fork();
    if (host == 0) {
        emu::DeviceHost devices;
        emu::CameraHost cameras;
        emu::HostServer server(devices, g_socket);
        emu::AttachCameraService(server, cameras);
        std::string error;
        if (!server.Start(&error)) std::_Exit(1);
        cameras.Plug("webcam-1299");
        if (write(ready[1], "r", 1) != 1) std::_Exit(1);
        for (;;) pause();
    }
    char c;
    if (read(ready[0], &c, 1) != 1) return 1;
    benchwnd::PrepareWindowProcess(home, g_socket);
    camera::InitGstreamer();
    g_backend = camera::MakeHostBackend(g_socket);
    camera::SetBackendForTesting(g_backend.get());
    std::vector<std::string> paths;
    g_backend->Enumerate(paths);
    if (!paths.empty()) g_path = paths[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    std::filesystem::remove_all(home);
    std::fflush(nullptr);
    std::_Exit(0);
}
