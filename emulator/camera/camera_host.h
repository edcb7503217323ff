// The device host's webcams: image controls with their ranges, power line, the 5-byte light and
// game-mode record of the extension unit, the firmware text, plug and unplug told to watchers, faults.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/host_server.h"

namespace emu {

struct CameraFaults {
    bool transferFails = false;  // extension-unit transfers fail
    bool wrongCrc = false;       // reads come back with a broken check value
    bool noAnswer = false;       // calls get no reply at all
};

class CameraHost {
public:
    struct Value {
        std::int32_t value, minimum, maximum;
        std::int32_t flags;  // 1 automatic, 2 manual
    };
    struct Camera {
        std::string product;  // "webcam-1299"
        std::uint16_t pid = 0;
        bool present = true;
        std::string path;
        std::map<int, Value> properties, controls;
        int powerLine = 1;
        std::uint8_t record[5] = {0, 0, 0, 0x3F, 0x8E};
        std::string firmware;
        CameraFaults faults;
        std::uint32_t recordWrites = 0;
        bool microphone = true;
    };

    static std::vector<std::string> Products();  // "webcam-1300", "webcam-1299"
    static std::string DefaultProduct();

    // "c1", "c2", ...; empty for an unknown product.
    std::string Plug(const std::string& product);
    bool Unplug(const std::string& id);
    bool Replug(const std::string& id);
    std::vector<std::string> Paths();
    std::optional<Camera> Snapshot(const std::string& id);

    // The camera's own button: a new game-mode slot or light level in its record.
    bool SetSlot(const std::string& id, int slot);
    bool SetLight(const std::string& id, int level);
    bool SetFaults(const std::string& id, const CameraFaults& faults);
    bool SetMicrophone(const std::string& id, bool present);
    bool HasMicrophone(const std::string& path);

    // One call of the camera service (wire/camera_wire.h); nullopt when no answer is to be sent.
    struct Reply {
        std::uint32_t result = 0;
        std::int32_t value = 0, flags = 0;
        std::vector<std::uint8_t> data;
    };
    std::optional<Reply> Call(const std::string& path, std::uint8_t op, std::uint32_t id, std::int32_t value,
                              std::int32_t flags, const std::vector<std::uint8_t>& data);

    // Called after every plug, unplug and replug, without the lock held.
    void AddChangeListener(std::function<void()> listener);

    // What a camera's stream shows: its image properties; nullopt when the camera is absent or faulty,
    // which ends its stream as an unplug does.
    struct Picture {
        int brightness = 0, contrast = 0, saturation = 0, hue = 0;
    };
    std::optional<Picture> PictureOf(const std::string& path);
    // Called, without the lock held, whenever a camera's picture may have changed or ended.
    void AddPictureListener(std::function<void()> listener);

private:
    Camera* FindLocked(const std::string& id);
    void Changed();
    void PictureChanged();
    std::optional<Reply> CallLocked(const std::string& path, std::uint8_t op, std::uint32_t id, std::int32_t value,
                                    std::int32_t flags, const std::vector<std::uint8_t>& data);

    std::mutex mutex_;
    std::map<std::string, Camera> cameras_;
    int next_ = 1;
    std::mutex listenerMutex_;
    std::vector<std::function<void()>> listeners_;
    std::vector<std::function<void()>> pictureListeners_;
};

std::unique_ptr<ServiceDispatcher> MakeCameraService(CameraHost& cameras);
// Before server.Start: the service and its control requests (plug, unplug, replug, dump, fault for
// camera names and ids, and "camera ID slot|light N").
void AttachCameraService(HostServer& server, CameraHost& cameras);
std::string CameraCommandHelp();

}  // namespace emu
