// A camera's pictures (and sound) in a GStreamer pipeline. The description names the camera's
// elements as "{video}" (JPEG pictures at the asked size) and "{audio}" (S16LE sound); they become
// v4l2src / autoaudiosrc on this machine's cameras, or appsrcs fed from a device-host stream.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/camera/camera_backend.h"

namespace camera {

class CameraPipeline {
public:
    // Takes the source (closes its connection when done). Null when the pipeline cannot be built.
    static std::unique_ptr<CameraPipeline> Make(StreamSource source, const std::string& description, int width,
                                                int height);
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline&) = delete;
    CameraPipeline& operator=(const CameraPipeline&) = delete;

    GstElement* Element(const char* name) const;  // a new reference, or nullptr
    GstElement* Pipeline() const { return pipeline_; }
    bool Play();
    // The camera's end (it left or failed) ends both sources' streams, so sinks see end-of-stream.
    void OnCameraEnded(std::function<void()> ended) { ended_ = std::move(ended); }
    bool CameraEnded() const { return cameraEnded_; }
    // End-of-stream through the pipeline, waited for up to timeoutMs; then the pipeline stops.
    bool Finish(int timeoutMs);

private:
    CameraPipeline() = default;
    void Feed();

    GstElement* pipeline_ = nullptr;
    GstElement* videoSrc_ = nullptr;
    GstElement* audioSrc_ = nullptr;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread feeder_;
    std::function<void()> ended_;
    std::atomic<bool> cameraEnded_{false};
};

}  // namespace camera
