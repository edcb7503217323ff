// One camera stream of the device host: JPEG pictures from a test source at the asked size, shaded by the
// camera's image properties, and the camera's microphone, sent on the client's connection.
#pragma once

#include <memory>
#include <string>

#include "emulator/camera/camera_host.h"

namespace emu {

class CameraStream {
public:
    // Null when the pipeline cannot be built; nothing is sent until Start.
    static std::unique_ptr<CameraStream> Make(std::shared_ptr<Connection> conn, int width, int height, bool sound);
    ~CameraStream();
    bool Start();
    void Apply(const CameraHost::Picture& picture);
    // The camera left or failed: the client is told and the stream stops.
    void End();

private:
    CameraStream() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emu
