/*
 * Turns a launch description with placeholders for picture and sound into a GStreamer pipeline,
 * fed from a local V4L2 node or from a connected stream descriptor. For a descriptor, Make adds
 * two appsrcs and a wake pipe, Play starts a feeder thread, and Feed moves picture and sound
 * messages into the matching appsrc until the stream ends or the destructor writes to the pipe.
 * The callback for the camera's end is not locked, so it has to be set before Play.
 */
#include "platform/camera/camera_pipeline.h"

#include <gst/app/gstappsrc.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "platform/camera/gst_util.h"
#include "wire/camera_wire.h"
#include "wire/wire.h"

namespace camera {
namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since that would match forever.
std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

}  // namespace

std::unique_ptr<CameraPipeline> CameraPipeline::Make(StreamSource source, const std::string& description, int width,
                                                     int height) {
    std::unique_ptr<CameraPipeline> p(new CameraPipeline);
    // Owned from here on, so the early returns below close the descriptor through the destructor.
    p->fd_ = source.fd;
    char caps[160];
    std::snprintf(caps, sizeof caps, "image/jpeg,width=%d,height=%d", width, height);
    std::string video, audio;
    if (source.fd >= 0) {
        video = std::string("appsrc name=camvideo is-live=true format=time do-timestamp=true caps=\"") + caps +
                ",framerate=(fraction)0/1\"";
        char a[200];
        std::snprintf(a, sizeof a,
                      "appsrc name=camaudio is-live=true format=time do-timestamp=true "
                      "caps=\"audio/x-raw,format=S16LE,rate=%d,channels=1,layout=interleaved\"",
                      wire::kCameraAudioRate);
        audio = a;
    } else {
        video = "v4l2src device=\"" + source.node + "\" ! " + caps;
        audio = "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,format=S16LE";
    }
    std::string d = ReplaceAll(ReplaceAll(description, "{video}", video), "{audio}", audio);
    p->pipeline_ = ParsePipeline(d);
    if (!p->pipeline_) return nullptr;
    if (source.fd >= 0) {
        p->videoSrc_ = gst_bin_get_by_name(GST_BIN(p->pipeline_), "camvideo");
        p->audioSrc_ = gst_bin_get_by_name(GST_BIN(p->pipeline_), "camaudio");
        if (::pipe(p->wake_) != 0) return nullptr;
    }
    return p;
}

CameraPipeline::~CameraPipeline() {
    // The byte wakes Feed from its poll without timeout; otherwise the join could wait until the
    // camera ended. The feeder has to be gone before the appsrcs are released and the descriptors
    // closed, because it uses both.
    if (wake_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
    }
    if (feeder_.joinable()) feeder_.join();
    DropPipeline(pipeline_);
    if (videoSrc_) gst_object_unref(videoSrc_);
    if (audioSrc_) gst_object_unref(audioSrc_);
    for (int fd : {fd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

GstElement* CameraPipeline::Element(const char* name) const { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }

bool CameraPipeline::Play() {
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    // A thread that has finished stays joinable until joined, so a second Play starts no other
    // feeder even after the stream ended.
    if (fd_ >= 0 && !feeder_.joinable()) feeder_ = std::thread([this] { Feed(); });
    return true;
}

bool CameraPipeline::Finish(int timeoutMs) {
    // The host's sources end themselves; a capture node's source is told by the pipeline's event.
    const bool done = FinishStream(pipeline_, timeoutMs);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return done;
}

// The host's stream into the appsrcs, until the pipeline goes or the camera ends.
void CameraPipeline::Feed() {
    std::vector<std::uint8_t> msg;
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        // Checked before the stream, so waiting pictures cannot delay the destructor.
        if (p[1].revents) return;
        // A message that cannot be received counts as the camera's end, just like the explicit
        // notice.
        bool end = !wire::ReceiveMessage(fd_, msg, wire::kMaxReply, 1000);
        if (!end) {
            wire::Reader r(msg);
            if (r.Type() == wire::kCameraStreamEnded) end = true;
            else if (r.Type() == wire::kCameraVideoFrame || r.Type() == wire::kCameraAudioFrame) {
                r.U64();
                const std::vector<std::uint8_t> data = r.Blob();
                GstElement* src = r.Type() == wire::kCameraVideoFrame ? videoSrc_ : audioSrc_;
                if (r.Ok() && src && !data.empty())
                    gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(data.data(), data.size()));
            }
        }
        if (end) {
            cameraEnded_ = true;
            for (GstElement* src : {videoSrc_, audioSrc_})
                if (src) gst_app_src_end_of_stream(GST_APP_SRC(src));
            // Runs on the feeder thread, so the callback must not destroy this pipeline: the
            // destructor would join the thread it is running on.
            if (ended_) ended_();
            return;
        }
    }
}

}  // namespace camera
