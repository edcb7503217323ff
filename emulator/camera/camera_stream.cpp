/*
 * Builds a GStreamer pipeline that makes test pictures, and a tone if sound is asked for, and
 * sends the encoded samples on a client's connection. Make builds it, Apply sets the shading and
 * Start lets it run; from then on the sink callbacks send frames from GStreamer's own threads. The
 * ended flag is shared by those threads, End and the destructor, and stops further frames.
 */
#include "emulator/camera/camera_stream.h"

#include <gst/app/gstappsink.h>

#include <atomic>
#include <cstdio>

#include "platform/camera/gst_util.h"
#include "wire/camera_wire.h"
#include "wire/wire.h"

namespace emu {

// Callbacks hold a raw pointer to this object. It lives on the heap apart from CameraStream, so
// handing the stream's unique_ptr around does not disturb them.
struct CameraStream::Impl {
    std::shared_ptr<Connection> conn;
    GstElement* pipeline = nullptr;
    GstElement* balance = nullptr;
    std::atomic<bool> ended{false};

    static GstFlowReturn OnSample(GstAppSink* sink, gpointer user, std::uint16_t type) {
        auto* self = static_cast<Impl*>(user);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // Samples that arrive after the end are still pulled and released, but not sent.
        if (buffer && !self->ended && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            wire::Writer w(wire::kServiceCamera, type);
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            // A buffer without a timestamp is sent with time 0.
            w.U64(GST_CLOCK_TIME_IS_VALID(pts) ? pts : 0);
            w.Blob(map.data, map.size);
            // A client that does not keep up holds this thread; the appsink then drops pictures, as a
            // camera on a busy bus loses them. (A picture is several datagrams: it goes whole or not.)
            self->conn->Send(w.Finish());
            gst_buffer_unmap(buffer, &map);
        }
        // Needed on each path past the null check, or the sample leaks. The buffer belongs to the
        // sample, so it is unmapped first.
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    static GstFlowReturn OnVideo(GstAppSink* sink, gpointer user) { return OnSample(sink, user, wire::kCameraVideoFrame); }
    static GstFlowReturn OnAudio(GstAppSink* sink, gpointer user) { return OnSample(sink, user, wire::kCameraAudioFrame); }
};

std::unique_ptr<CameraStream> CameraStream::Make(std::shared_ptr<Connection> conn, int width, int height, bool sound) {
    // Refused before the numbers reach the pipeline text; 4096 is the largest side accepted.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
    char desc[640];
    std::snprintf(desc, sizeof desc,
                  "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=%d,height=%d,framerate=30/1 ! "
                  "videobalance name=balance ! jpegenc quality=80 ! appsink name=video sync=false max-buffers=4 drop=true%s",
                  width, height,
                  sound ? " audiotestsrc is-live=true wave=sine samplesperbuffer=960 ! "
                          "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=audio sync=false"
                        : "");
    GstElement* p = camera::ParsePipeline(desc);
    if (!p) return nullptr;
    std::unique_ptr<CameraStream> s(new CameraStream);
    s->impl_ = std::make_unique<Impl>();
    s->impl_->conn = std::move(conn);
    s->impl_->pipeline = p;
    // The lookup returns a reference of its own, which the destructor gives back.
    s->impl_->balance = gst_bin_get_by_name(GST_BIN(p), "balance");
    GstAppSinkCallbacks video{};
    video.new_sample = &Impl::OnVideo;
    GstElement* v = gst_bin_get_by_name(GST_BIN(p), "video");
    gst_app_sink_set_callbacks(GST_APP_SINK(v), &video, s->impl_.get(), nullptr);
    gst_object_unref(v);
    // Without sound the description has no such element, and the lookup returns null.
    if (GstElement* a = gst_bin_get_by_name(GST_BIN(p), "audio")) {
        GstAppSinkCallbacks audio{};
        audio.new_sample = &Impl::OnAudio;
        gst_app_sink_set_callbacks(GST_APP_SINK(a), &audio, s->impl_.get(), nullptr);
        gst_object_unref(a);
    }
    return s;
}

CameraStream::~CameraStream() {
    if (!impl_) return;
    // Set before the pipeline goes, so late callbacks send nothing. Unlike End, this path does not
    // tell the client.
    impl_->ended = true;
    if (impl_->balance) gst_object_unref(impl_->balance);
    camera::DropPipeline(impl_->pipeline);
}

bool CameraStream::Start() {
    // Changes still under way count as started; a direct failure alone gives false.
    return gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// The camera's ranges (brightness -64..64, contrast 0..64 at 32, saturation 0..128 at 64, hue -40..40)
// onto the balance's neutral points.
void CameraStream::Apply(const CameraHost::Picture& p) {
    if (!impl_->balance) return;
    // Brightness 64 becomes 0.5, contrast 32 and saturation 64 become 1.0, and hue -40 becomes
    // -0.5. The divisors must stay floating point: g_object_set is variadic and reads doubles
    // here, so an int would be misread.
    g_object_set(impl_->balance, "brightness", p.brightness / 128.0, "contrast", p.contrast / 32.0, "saturation",
                 p.saturation / 64.0, "hue", p.hue / 80.0, nullptr);
}

void CameraStream::End() {
    // The exchange lets one caller through, so the end message is sent once. The pipeline stops
    // before that message, so no frame follows it.
    if (impl_->ended.exchange(true)) return;
    gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
    impl_->conn->Send(wire::Writer(wire::kServiceCamera, wire::kCameraStreamEnded).Finish());
}

}  // namespace emu
