/*
 * Runs the live camera preview around one process-wide state that holds the open camera, its
 * window and callback, and the current pipeline. Opening records the camera; starting builds a
 * pipeline whose tee sends the JPEG to the frame callback and a decoded, scaled picture to the
 * window's painter. GStreamer's streaming threads lock the same mutex as the callers, so stopping
 * and closing move the pipeline out under the lock and destroy it once the lock is free.
 */
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <malloc.h>

#include <cstdio>

#include <map>
#include <memory>
#include <mutex>

#include "platform/camera/camera_backend.h"
#include "platform/camera/camera_pipeline.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/jpeg_tables.h"
#include "platform/camera/sonix_cam.h"
#include "platform/log/log.h"

namespace {

constexpr int kSizes[][2] = {{640, 360}, {960, 540}, {1280, 720}};

// Painters and shown sizes are kept by window and survive closing the camera. The path counts only
// while open is true, and size is an index into kSizes.
struct PreviewState {
    std::mutex mutex;  // guards the fields below; the streaming thread takes it per picture
    std::map<const void*, camera::PreviewPainter> painters;
    std::map<const void*, std::pair<int, int>> shown;  // the size each window shows the pictures at
    const void* window = nullptr;
    bool open = false;
    SonixCamFrameCallback callback = nullptr;
    std::string path;
    int size = 0;
    std::unique_ptr<camera::CameraPipeline> pipeline;
};

PreviewState& Preview() {
    static PreviewState state;
    return state;
}

// A decoded picture held mapped for as long as a painter keeps it.
struct MappedSample {
    GstSample* sample = nullptr;
    GstMapInfo map{};
    bool mapped = false;
    // The buffer belongs to the sample, so it is unmapped before the sample's reference goes.
    ~MappedSample() {
        if (mapped) gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        if (sample) gst_sample_unref(sample);
    }
};

// Calls the painter with the state's mutex held. A painter must therefore not call functions here
// that lock it: std::mutex is not recursive, and the streaming thread would block itself.
GstFlowReturn OnPaint(GstAppSink* sink, gpointer) {
    auto held = std::make_shared<MappedSample>();
    held->sample = gst_app_sink_pull_sample(sink);
    if (!held->sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(held->sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(held->sample), 0);
    int w = 0, h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    if (buffer && w > 0 && h > 0 && gst_buffer_map(buffer, &held->map, GST_MAP_READ)) {
        held->mapped = true;
        PreviewState& p = Preview();
        std::lock_guard lock(p.mutex);
        auto it = p.painters.find(p.window);
        // The mapped bytes must cover the whole picture: 640 x 360 needs 921600 bytes, in rows of
        // 640 * 4 = 2560. Passing the holder along lets the painter keep the pixels after this
        // call.
        if (it != p.painters.end() && held->map.size >= static_cast<std::size_t>(w) * h * 4)
            it->second(camera::PreviewPicture{held->map.data, w, h, w * 4, held});
    }
    return GST_FLOW_OK;
}

GstFlowReturn OnJpeg(GstAppSink* sink, gpointer) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    SonixCamFrameCallback callback;
    {
        // Copied under the lock and called outside it, so a slow callback does not block the other
        // users of the state. The callback must not stop the preview, because that waits for the
        // thread it runs on.
        std::lock_guard lock(Preview().mutex);
        callback = Preview().callback;
    }
    GstMapInfo map;
    if (callback && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // This copy lives only until the block ends, so the callback has to copy whatever it
        // keeps.
        std::vector<std::uint8_t> picture = camera::WithHuffmanTables(map.data, map.size);
        callback(picture.data(), static_cast<long>(picture.size()));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The pipeline goes outside the state's lock: stopping it waits for the streaming threads.
void Stop(std::unique_ptr<camera::CameraPipeline> pipeline) {
    if (!pipeline) return;
    pipeline.reset();
    camera::GiveBackFreedMemory();
}

// The caps of the painted pictures: BGRx, at the shown size when one is set.
std::string PaintCaps(std::pair<int, int> shown) {
    char caps[96];
    if (shown.first > 0 && shown.second > 0)
        std::snprintf(caps, sizeof caps, "video/x-raw,format=BGRx,width=%d,height=%d", shown.first, shown.second);
    else
        std::snprintf(caps, sizeof caps, "video/x-raw,format=BGRx");
    return caps;
}

// The caller holds p.mutex. The result {0, 0} means no size is set, and PaintCaps then leaves
// width and height open.
std::pair<int, int> ShownSizeLocked(PreviewState& p, const void* window) {
    auto it = p.shown.find(window);
    return it == p.shown.end() ? std::pair{0, 0} : it->second;
}

}  // namespace

namespace camera {

// Painters run under this same mutex, so once this returns the previous painter is neither running
// nor called again, and its window may go.
void SetPreviewPainter(const void* window, PreviewPainter painter) {
    PreviewState& p = Preview();
    std::lock_guard lock(p.mutex);
    if (painter) p.painters[window] = std::move(painter);
    else p.painters.erase(window);
}

void PaintPreview(const void* window, const PreviewPicture& picture) {
    PreviewState& p = Preview();
    std::lock_guard lock(p.mutex);
    auto it = p.painters.find(window);
    if (it != p.painters.end()) it->second(picture);
}

void SetPreviewShownSize(const void* window, int width, int height) {
    PreviewState& p = Preview();
    std::lock_guard lock(p.mutex);
    // One side of zero or less clears both: 320 x 0 becomes {0, 0}, which erases the entry.
    const std::pair<int, int> size = width > 0 && height > 0 ? std::pair{width, height} : std::pair{0, 0};
    if (size.first > 0) p.shown[window] = size;
    else p.shown.erase(window);
    if (!p.pipeline || p.window != window) return;
    // The running preview renegotiates its scaler to the new size.
    if (GstElement* filter = p.pipeline->Element("shown")) {
        GstCaps* caps = gst_caps_from_string(PaintCaps(size).c_str());
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_object_unref(filter);
    }
}

bool PreviewShownSize(const void* window, int* width, int* height) {
    PreviewState& p = Preview();
    std::lock_guard lock(p.mutex);
    const auto size = ShownSizeLocked(p, window);
    *width = size.first;
    *height = size.second;
    return size.first > 0;
}

void GiveBackFreedMemory() { malloc_trim(0); }

void PreviewSize(int* width, int* height) {
    std::lock_guard lock(Preview().mutex);
    *width = kSizes[Preview().size][0];
    *height = kSizes[Preview().size][1];
}

}  // namespace camera

int SonixCam_OpenCamera(const void* window, int, SonixCamFrameCallback callback) {
    std::string path;
    {
        // Held across both calls so the firmware answer and the path belong to the same selection,
        // and released before the preview's mutex is taken. Only kNoDevice refuses the open; other
        // firmware errors do not.
        auto layer = CameraLayerLock();
        unsigned char fw[4];
        // The selected camera's path: the layer keeps it; a present camera answers its firmware.
        if (SonixCam_GetFwVersion(fw, sizeof fw, 0) == camera::kNoDevice) return camera::kNoDevice;
        path = SelectedCameraPath();
    }
    // Declared before the lock guard and so destroyed after it: the old pipeline stops while its
    // streaming threads can still get the mutex.
    std::unique_ptr<camera::CameraPipeline> old;
    PreviewState& p = Preview();
    std::lock_guard lock(p.mutex);
    old = std::move(p.pipeline);
    p.window = window;
    p.callback = callback;
    p.path = path;
    p.open = true;
    return 0;
}

int SonixCam_CloseCamera() {
    std::unique_ptr<camera::CameraPipeline> old;
    {
        PreviewState& p = Preview();
        std::lock_guard lock(p.mutex);
        old = std::move(p.pipeline);
        p.open = false;
        p.window = nullptr;
        p.callback = nullptr;
    }
    Stop(std::move(old));
    return 0;
}

bool SonixCam_IsOpenCamera() {
    std::lock_guard lock(Preview().mutex);
    return Preview().open;
}

// Takes format 0 and an index from 0 to 2, where 1 selects 960 x 540. A running pipeline keeps its
// stream size; the next one started uses the new index.
int SonixCam_SetVideoFormat(int format, int size) {
    if (format != 0 || size < 0 || size >= static_cast<int>(std::size(kSizes))) return camera::kOutOfRange;
    std::lock_guard lock(Preview().mutex);
    Preview().size = size;
    return 0;
}

// Copies its settings under the lock, opens the stream and builds the pipeline without it, then
// locks again to store the result. If a pipeline is already held, it returns 0 at once.
int SonixCam_StartPreview() {
    PreviewState& p = Preview();
    std::string path;
    int w, h;
    std::pair<int, int> shown;
    {
        std::lock_guard lock(p.mutex);
        if (!p.open) return camera::kNoDevice;
        if (p.pipeline) return 0;
        path = p.path;
        w = kSizes[p.size][0];
        h = kSizes[p.size][1];
        shown = ShownSizeLocked(p, p.window);
    }
    camera::StreamSource source;
    if (const int e = camera::DefaultBackend().OpenStream(path, w, h, false, &source)) return e;
    // One streaming thread per picture: the JPEG goes to the frame callback, then it is decoded, scaled to
    // the shown size and converted once, into buffers the pipeline's pools reuse; the window paints
    // from them. A picture that arrives
    // while that thread is behind replaces the oldest waiting one, so the preview never lags.
    auto pipeline = camera::CameraPipeline::Make(
        source,
        "{video} ! tee name=t t. ! appsink name=jpeg sync=false async=false max-buffers=2 drop=true "
        "t. ! jpegdec ! videoscale ! videoconvert ! capsfilter name=shown caps=\"" + PaintCaps(shown) +
            "\" ! appsink name=paint sync=false max-buffers=1 drop=true",
        w, h);
    if (!pipeline) return camera::kUnsupported;
    if (GstElement* src = pipeline->Element("camvideo")) {  // the device host's stream
        // With two pictures queued, downstream leaking drops the oldest, so slow decoding costs
        // pictures and not delay.
        g_object_set(src, "max-buffers", static_cast<guint64>(2), "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
        gst_object_unref(src);
    }
    GstAppSinkCallbacks paint{}, jpeg{};
    paint.new_sample = &OnPaint;
    jpeg.new_sample = &OnJpeg;
    // Set before Play so that no picture arrives without a handler. Both names stand in the
    // description above, so Element finds them.
    for (auto [name, callbacks] : {std::pair{"paint", &paint}, std::pair{"jpeg", &jpeg}}) {
        GstElement* e = pipeline->Element(name);
        gst_app_sink_set_callbacks(GST_APP_SINK(e), callbacks, nullptr, nullptr);
        gst_object_unref(e);
    }
    if (!pipeline->Play()) return camera::kIoFailed;
    std::unique_ptr<camera::CameraPipeline> lost;
    {
        std::lock_guard lock(p.mutex);
        // Another camera may also have been opened while the lock was free; a pipeline for the
        // wrong path is stopped below and not stored.
        if (!p.open || p.path != path) lost = std::move(pipeline);  // closed meanwhile
        else p.pipeline = std::move(pipeline);
    }
    Stop(std::move(lost));
    return 0;
}

int SonixCam_StopPreview() {
    std::unique_ptr<camera::CameraPipeline> old;
    {
        std::lock_guard lock(Preview().mutex);
        old = std::move(Preview().pipeline);
    }
    Stop(std::move(old));
    return 0;
}

// A pipeline whose camera ended stays held until it is moved out, so holding one is not enough to
// count as previewing.
bool SonixCam_IsPreviewing() {
    std::lock_guard lock(Preview().mutex);
    return Preview().pipeline && !Preview().pipeline->CameraEnded();
}
