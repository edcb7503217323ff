// A recording: the camera's MJPEG pictures (passed as they come) and its microphone's PCM sound into
// an AVI file, the pictures teed to the preview window. Set up, run and torn down on one thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace camera {
class CameraPipeline;
}

using CaptureFrameCallback = int (*)(unsigned char* data, long length);

// Hands each preview picture to the frame callback; called on the streaming thread.
class BufferCapture {
public:
    void SetCallback(CaptureFrameCallback callback) { callback_ = callback; }
    int SampleCB(double, void*) { return 0; }
    int BufferCB(double time, unsigned char* buffer, long length);

private:
    std::atomic<CaptureFrameCallback> callback_{nullptr};
};

// The size a camera records at: the asked one when it has it, else the nearest it has (empty: the asked).
std::pair<int, int> NearestFrameSize(const std::vector<std::pair<int, int>>& sizes, int width, int height);

class VideoCapture {
public:
    VideoCapture();
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // window: the preview window whose painter is shown the pictures (may be null).
    bool InitCamera(bool preview, bool record, int width, int height, const std::string& devicePath,
                    const std::string& outputFile, const void* window, CaptureFrameCallback callback);
    // Finishes the file with end-of-stream (so it keeps its index), then stops and drops the graph.
    void UninitCamera();
    // Runs a stopped graph (true) or stops a running one (false); false without a graph.
    bool ToggleRun();
    bool SetOutputFile(const std::string& file);
    // The camera of the exact path and a microphone; false (with LastError) when either is missing.
    bool BindCaptureDevices(const std::string& devicePath);

    bool HasGraph() const { return graph_ != nullptr; }
    bool Running() const { return running_; }
    // The camera left or failed while the graph ran: the file was ended by it.
    bool CameraEnded() const;
    // Why the last set-up failed, as the user is told.
    const std::string& LastError() const { return error_; }
    // The size the graph was built for.
    std::pair<int, int> FrameSize() const { return size_; }

private:
    bool Fail(const std::string& why);
    void Release();

    struct Source;
    std::unique_ptr<Source> source_;  // the bound camera and microphone
    std::unique_ptr<camera::CameraPipeline> graph_;
    BufferCapture grabber_;
    const void* window_ = nullptr;
    std::string file_;
    std::pair<int, int> size_{0, 0};
    bool running_ = false;
    std::string error_;
};
