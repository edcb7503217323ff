/*
 * Records a camera's MJPEG pictures and a microphone's sound into an AVI file through one
 * GStreamer graph, with an optional decoded preview. InitCamera binds the devices, creates the
 * file and builds the graph from a text description, in that order; ToggleRun then plays or pauses
 * it, and UninitCamera finishes the file and drops everything. A set-up step that fails goes
 * through Fail, which undoes the earlier ones. Preview pictures arrive on a streaming thread and
 * reach the caller's callback through the grabber, so that pointer is atomic while the other state
 * belongs to the controlling thread.
 */
#include "platform/media/video_capture.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "platform/camera/camera_backend.h"
#include "platform/camera/camera_pipeline.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/gst_util.h"
#include "platform/log/log.h"

namespace {

constexpr int kFinishMs = 3000;

const char kNoVideo[] = "Sorry, you have no video capture hardware.\r\n\r\nVideo capture will not function properly.";
const char kNoAudio[] = "Sorry, you have no audio capture hardware.\r\n\r\naudio capture will not function properly.";

// This machine's microphones, for a camera read through its capture node.
bool HasAudioInput() {
    // A monitor that does not start counts as no microphone. The list holds a reference to each
    // device, so the answer is taken before the list is freed.
    if (!camera::InitGstreamer()) return false;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    bool found = false;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        found = devices != nullptr;
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

// The appsink keeps a bare pointer to this as its user data, so it has to outlive the graph.
struct PreviewTarget {
    const void* window;
    BufferCapture* grabber;
};

// Runs on the streaming thread for each preview picture. A null sample means that the stream has
// ended or the sink has stopped.
GstFlowReturn OnPreviewPicture(GstAppSink* sink, gpointer user) {
    auto* target = static_cast<PreviewTarget*>(user);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int w = 0, h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    GstMapInfo map;
    if (buffer && w > 0 && h > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // BGRx takes 4 bytes a pixel, so 1920x1080 needs 8294400; a shorter buffer is not painted
        // but still goes to the callback. The cast keeps the product out of int.
        if (target->window && map.size >= static_cast<std::size_t>(w) * h * 4)
            camera::PaintPreview(target->window, camera::PreviewPicture{map.data, w, h, w * 4});
        const double time = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0;
        // The data is mapped only until the unmap below, so a callback that wants to keep the
        // picture must copy it.
        target->grabber->BufferCB(time, map.data, static_cast<long>(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace

// One load serves both the test and the call, so a callback cleared in between cannot turn into a
// call through null.
int BufferCapture::BufferCB(double, unsigned char* buffer, long length) {
    if (CaptureFrameCallback callback = callback_.load()) callback(buffer, length);
    return 0;
}

// Compares squared distances: for 1920x1080, 1280x720 gives 640² + 360² = 539200 and 640x480 gives
// 1998400. An exact match gives 0, which nothing beats; on a tie the first listed stays.
std::pair<int, int> NearestFrameSize(const std::vector<std::pair<int, int>>& sizes, int width, int height) {
    std::pair<int, int> best{width, height};
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const auto& [w, h] : sizes) {
        const long long dw = w - width, dh = h - height;
        const long long d = dw * dw + dh * dh;
        if (d < bestDistance) {
            bestDistance = d;
            best = {w, h};
        }
    }
    return best;
}

// Owns the stream's descriptor until the graph takes it; -1 marks that it is no longer ours to
// close.
struct VideoCapture::Source {
    camera::StreamSource stream;
    PreviewTarget target{};
    ~Source() {
        if (stream.fd >= 0) ::close(stream.fd);
    }
};

// Defined here because the header only declares Source and CameraPipeline, and the unique_ptrs
// need the full types to destroy them.
VideoCapture::VideoCapture() = default;
VideoCapture::~VideoCapture() { UninitCamera(); }

bool VideoCapture::Fail(const std::string& why) {
    error_ = why;
    PYR_LOG_ERROR("media: %s", why.c_str());
    Release();
    if (!file_.empty()) ::unlink(file_.c_str());  // made by SetOutputFile, never written
    file_.clear();
    return false;
}

void VideoCapture::Release() {
    if (graph_) {
        // The graph goes before source_, whose target the preview callback still points to.
        graph_.reset();
        camera::GiveBackFreedMemory();
    }
    source_.reset();
    running_ = false;
}

bool VideoCapture::BindCaptureDevices(const std::string& devicePath) {
    camera::Backend& backend = camera::DefaultBackend();
    std::vector<std::string> paths;
    if (!backend.Enumerate(paths) || paths.empty()) return Fail(kNoVideo);
    bool found = false;
    for (const std::string& p : paths) found = found || p == devicePath;  // exact, letter case included
    char text[80];
    if (!found) {
        std::snprintf(text, sizeof text, "Error %x: Cannot add vidcap to filtergraph", camera::kNoDevice);
        return Fail(text);
    }
    std::vector<std::pair<int, int>> sizes;
    // When the sizes cannot be read, the asked size stands.
    if (backend.StreamSizes(devicePath, &sizes) == camera::kOk) size_ = NearestFrameSize(sizes, size_.first, size_.second);
    auto source = std::make_unique<Source>();
    const int e = backend.OpenStream(devicePath, size_.first, size_.second, true, &source->stream);
    // Tested before the general error, as it has a message of its own. On each failure here the
    // local source closes whatever descriptor it was given.
    if (e == camera::kNoMicrophone) return Fail(kNoAudio);
    if (e) {
        std::snprintf(text, sizeof text, "Error %x: Cannot add vidcap to filtergraph", e);
        return Fail(text);
    }
    if (source->stream.fd < 0 && !HasAudioInput()) return Fail(kNoAudio);
    source_ = std::move(source);
    return true;
}

bool VideoCapture::SetOutputFile(const std::string& file) {
    if (running_) return false;
    // The file is made now, so a folder that cannot take it fails the set-up, not the recording.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = "Cannot set output file";
        PYR_LOG_ERROR("media: %s %s", error_.c_str(), file.c_str());
        return false;
    }
    ::close(fd);
    // Set only once the file exists: Fail deletes whatever file_ names.
    file_ = file;
    return true;
}

bool VideoCapture::InitCamera(bool preview, bool record, int width, int height, const std::string& devicePath,
                              const std::string& outputFile, const void* window, CaptureFrameCallback callback) {
    UninitCamera();
    error_.clear();
    // Without this, a set-up that fails early would make Fail delete the previous recording.
    file_.clear();
    size_ = {width, height};
    if (!camera::InitGstreamer()) return Fail("Cannot instantiate filtergraph");
    if (!BindCaptureDevices(devicePath)) return false;
    if (record && !SetOutputFile(outputFile)) return Fail(error_);
    // MJPEG as the camera sends it, at a steady rate so the file plays as long as it was recorded.
    std::string d = "{video} ! videorate ! image/jpeg,framerate=30/1 ! tee name=t";
    // The leaky queue drops old pictures when decoding or painting falls behind, so a slow preview
    // does not hold up the recording at the tee.
    if (preview) {
        // Scaled once to the size the window shows, not on each paint.
        int shownWidth = 0, shownHeight = 0;
        char scaled[96] = "";
        if (window && camera::PreviewShownSize(window, &shownWidth, &shownHeight))
            std::snprintf(scaled, sizeof scaled, ",width=%d,height=%d", shownWidth, shownHeight);
        d += std::string(" t. ! queue leaky=downstream max-size-buffers=2 ! jpegdec ! ") + (*scaled ? "videoscale ! " : "") +
             "videoconvert ! video/x-raw,format=BGRx" + scaled + " ! appsink name=preview sync=false max-buffers=1 drop=true";
    }
    // The muxer interleaves both inputs, so each waits in a queue limited by time alone,
    // 2000000000 ns or 2 seconds, while the other catches up.
    if (record)
        d += " t. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! avimux name=mux ! "
             "filesink name=file {audio} ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! "
             "audioconvert ! audio/x-raw,format=S16LE ! mux.";
    else if (!preview)
        d += " t. ! fakesink";
    source_->target = PreviewTarget{window, &grabber_};
    graph_ = camera::CameraPipeline::Make(source_->stream, d, size_.first, size_.second);
    source_->stream.fd = -1;  // the graph has it now
    if (!graph_) return Fail("Cannot instantiate filtergraph");
    if (record) {
        GstElement* sink = graph_->Element("file");
        // Set as a property, so that spaces or quotes in the path are not parsed as part of the
        // description.
        g_object_set(sink, "location", file_.c_str(), nullptr);
        gst_object_unref(sink);
    }
    if (preview) {
        grabber_.SetCallback(callback);
        window_ = window;
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &OnPreviewPicture;
        GstElement* sink = graph_->Element("preview");
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &source_->target, nullptr);
        gst_object_unref(sink);
    }
    return true;
}

bool VideoCapture::ToggleRun() {
    if (!graph_) return false;
    if (running_) {
        gst_element_set_state(graph_->Pipeline(), GST_STATE_PAUSED);
        running_ = false;
        return false;
    }
    running_ = graph_->Play();
    if (!running_) PYR_LOG_ERROR("media: the recording graph does not run");
    return running_;
}

bool VideoCapture::CameraEnded() const { return graph_ && graph_->CameraEnded(); }

void VideoCapture::UninitCamera() {
    if (!graph_) {
        Release();
        return;
    }
    // Must come before Release, or the file would lack its end. After 3000 ms the graph is dropped
    // all the same.
    if (running_ && !graph_->Finish(kFinishMs)) PYR_LOG_ERROR("media: the recording did not finish in time");
    grabber_.SetCallback(nullptr);
    Release();
    window_ = nullptr;
}
