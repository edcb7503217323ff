/*
 * Puts a CameraHost on the wire: it answers client messages, tells watchers of plugging, and runs
 * picture streams, with text commands to steer the cameras. Handle turns a message into a
 * CameraHost call and a reply on the same connection. Changes come back through two listeners,
 * Tell for the watchers and Refresh for the streams. Watchers are guarded by the mutex inside
 * State, streams by streamsMutex_, and the latter may be held while CameraHost takes its own lock,
 * but not the other way round.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "emulator/camera/camera_host.h"
#include "emulator/camera/camera_stream.h"
#include "platform/camera/camera_backend.h"
#include "wire/camera_wire.h"

namespace emu {
namespace {

class CameraService final : public ServiceDispatcher {
public:
    // Tell announces that the set of cameras changed, while Refresh brings running streams in line
    // with their camera's picture and faults.
    explicit CameraService(CameraHost& cameras) : cameras_(cameras) {
        cameras_.AddChangeListener([this] { Tell(); });
        cameras_.AddPictureListener([this] { Refresh(); });
    }
    ~CameraService() override {
        {
            std::lock_guard lock(*state_);
            state_->alive = false;
        }
        std::lock_guard lock(streamsMutex_);
        streams_.clear();
    }

    // How many picture streams of the camera at path run: none once the program closed it.
    std::size_t StreamsOf(const std::string& path) {
        std::lock_guard lock(streamsMutex_);
        return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(),
                                                       [&](const auto& s) { return s.second.path == path; }));
    }

    void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) override {
        switch (msg.Type()) {
        case wire::kCameraEnumerate: {
            // Paths returns a copy, so the count written first agrees with the strings after it
            // even if a camera is plugged meanwhile.
            const auto paths = cameras_.Paths();
            wire::Writer w(wire::kServiceCamera, wire::kCameraEnumerateReply);
            w.U16(static_cast<std::uint16_t>(paths.size()));
            for (const auto& p : paths) w.Str(p);
            conn->Send(w.Finish());
            break;
        }
        case wire::kCameraWatch: {
            {
                // The connection is registered before the first message goes out, so a plug in
                // between is still announced. Asking twice leaves one entry, as watchers is a set.
                std::lock_guard lock(*state_);
                state_->watchers.insert(conn);
            }
            // Sent at once, without waiting for a change, so a new watcher is prompted to
            // enumerate what is already there.
            conn->Send(wire::Writer(wire::kServiceCamera, wire::kCameraChanged).Finish());
            break;
        }
        case wire::kCameraCall: {
            const std::string path = msg.Str();
            const std::uint8_t op = msg.U8();
            const std::uint32_t id = msg.U32();
            // Signed numbers travel as their 32-bit pattern: a brightness of -64 arrives as
            // 0xFFFFFFC0 and is turned back here.
            const auto value = static_cast<std::int32_t>(msg.U32());
            const auto flags = static_cast<std::int32_t>(msg.U32());
            const std::vector<std::uint8_t> data = msg.Blob();
            // Ok is asked once after all fields are read; a message that is too short ends the
            // connection before the camera is touched.
            if (!msg.Ok()) return conn->Shutdown();
            const auto reply = cameras_.Call(path, op, id, value, flags, data);
            if (!reply) break;  // the camera does not answer
            wire::Writer w(wire::kServiceCamera, wire::kCameraCallReply);
            w.U32(reply->result).U32(static_cast<std::uint32_t>(reply->value));
            w.U32(static_cast<std::uint32_t>(reply->flags)).Blob(reply->data);
            conn->Send(w.Finish());
            break;
        }
        case wire::kCameraStream: {
            const std::string path = msg.Str();
            const int width = msg.U16(), height = msg.U16();
            const bool sound = msg.U8() != 0;
            if (!msg.Ok()) return conn->Shutdown();
            const auto picture = cameras_.PictureOf(path);
            // Sound asked of a camera without a microphone refuses the whole stream; it does not
            // fall back to pictures alone.
            const bool deaf = picture && sound && !cameras_.HasMicrophone(path);
            std::unique_ptr<CameraStream> stream =
                picture && !deaf ? CameraStream::Make(conn, width, height, sound) : nullptr;
            wire::Writer w(wire::kServiceCamera, wire::kCameraStreamReply);
            // The first cause that applies wins: no usable camera, then no microphone, then a
            // pipeline or size that Make refused. Zero means accepted.
            w.U32(!picture ? camera::kNoDevice : deaf ? camera::kNoMicrophone : stream ? 0 : camera::kUnsupported);
            // The reply goes out before Start, so the client has its answer before the first
            // frame. If starting fails after a reply of 0, the client learns it from the end
            // message sent by End.
            conn->Send(w.Finish());
            if (!stream) break;
            // Applied before Start, so the first pictures already carry the camera's settings.
            stream->Apply(*picture);
            // Started under the lock a camera's change takes, after one more look at the camera: a fault
            // or an unplug that came meanwhile ends this stream too.
            std::lock_guard lock(streamsMutex_);
            if (!cameras_.PictureOf(path) || !stream->Start()) {
                stream->End();
                break;
            }
            // A connection has one stream at most: a second request replaces the earlier one,
            // which is destroyed here without an end message.
            streams_[conn] = {path, std::move(stream)};
            break;
        }
        default: conn->Shutdown(); break;
        }
    }

    // Drops the references that the watcher set and the stream map hold on the connection; without
    // this they would keep it alive after the client left.
    void Disconnected(const std::shared_ptr<Connection>& conn) override {
        {
            std::lock_guard lock(*state_);
            state_->watchers.erase(conn);
        }
        // Declared before the lock, so it is destroyed after the lock is released, and tearing
        // down the pipeline does not hold up other users of streams_.
        std::unique_ptr<CameraStream> gone;
        std::lock_guard lock(streamsMutex_);
        auto it = streams_.find(conn);
        if (it != streams_.end()) gone = std::move(it->second.stream), streams_.erase(it);
    }

private:
    // The mutex is the base class, so locking *state_ guards both fields.
    struct State : std::mutex {
        bool alive = true;
        std::set<std::shared_ptr<Connection>> watchers;
    };

    // The message has no body: a watcher has to enumerate again to learn what changed. The lock is
    // held through the loop so that Disconnected cannot alter the set meanwhile.
    void Tell() {
        std::lock_guard lock(*state_);
        if (!state_->alive) return;
        // A copy: Finish gives the writer's own buffer, which goes with the temporary writer.
        const std::vector<std::uint8_t> msg = wire::Writer(wire::kServiceCamera, wire::kCameraChanged).Finish();
        for (const auto& w : state_->watchers) w->Send(msg, true);
    }

    // A camera's new picture reaches its streams; a camera that left or failed ends them.
    void Refresh() {
        // Taken before the lock inside PictureOf. This order holds because CameraHost runs its
        // listeners with its own mutex released; calling them under it could deadlock with a
        // stream being started.
        std::lock_guard lock(streamsMutex_);
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (const auto picture = cameras_.PictureOf(it->second.path)) {
                it->second.stream->Apply(*picture);
                ++it;
            } else {
                // End comes before erase, which destroys the stream: the destructor stops the
                // pipeline but tells the client nothing.
                it->second.stream->End();
                it = streams_.erase(it);
            }
        }
    }

    // The path is kept so that Refresh can ask for the picture again and StreamsOf can count by
    // camera.
    struct Streaming {
        std::string path;
        std::unique_ptr<CameraStream> stream;
    };
    CameraHost& cameras_;
    std::mutex streamsMutex_;
    std::map<std::shared_ptr<Connection>, Streaming> streams_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Checks the form alone: c1 and c27 pass, c, c1x and camera do not. Whether such a camera exists
// is left to CameraHost.
bool IsCameraId(const std::string& s) { return s.size() > 1 && s[0] == 'c' && s.find_first_not_of("0123456789", 1) == std::string::npos; }

// "brightness 0 manual ... focus 68 auto": what the camera's image controls hold, to check by hand.
std::string ImageValues(const CameraHost::Camera& c) {
    // The order here is the order in the dump, and a test looks for brightness directly followed
    // by contrast.
    static const std::pair<int, const char*> properties[] = {
        {camera::kPropBrightness, "brightness"}, {camera::kPropContrast, "contrast"}, {camera::kPropSaturation, "saturation"},
        {camera::kPropHue, "hue"}, {camera::kPropSharpness, "sharpness"}, {camera::kPropBacklight, "backlight"},
        {camera::kPropWhiteBalance, "whitebalance"}};
    static const std::pair<int, const char*> controls[] = {{camera::kCtrlZoom, "zoom"}, {camera::kCtrlFocus, "focus"}};
    std::string out;
    auto add = [&](const std::map<int, CameraHost::Value>& table, int id, const char* name) {
        const auto it = table.find(id);
        if (it == table.end()) return;
        // A space is put before each entry but the first, and a mode other than kFlagAuto is
        // printed as manual.
        out += std::string(out.empty() ? "" : " ") + name + " " + std::to_string(it->second.value) +
               (it->second.flags == camera::kFlagAuto ? " auto" : " manual");
    };
    for (const auto& [id, name] : properties) add(c.properties, id, name);
    for (const auto& [id, name] : controls) add(c.controls, id, name);
    return out;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string out;
    // Room for a space, two hex digits and the closing zero, the longest text written per byte.
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

// An empty optional means that the words are not a camera command, wrong word counts included. A
// string is the answer to show, and *ok tells whether the command was carried out, so an error
// text comes back with *ok false.
std::optional<std::string> Execute(CameraHost& cameras, CameraService& service, const std::vector<std::string>& a,
                                   bool* ok) {
    *ok = false;
    if (a.empty()) return std::nullopt;
    const std::string& verb = a[0];
    if (verb == "plug" && a.size() == 2 && a[1].rfind("webcam-", 0) == 0) {
        const std::string id = cameras.Plug(a[1]);
        if (id.empty()) return "unknown camera " + a[1];
        *ok = true;
        return id;
    }
    if (verb == "cameras" && a.size() == 1) {
        std::string out;
        for (const auto& p : CameraHost::Products()) out += (out.empty() ? "" : "\n") + p;
        *ok = true;
        return out;
    }
    // From here on a[1] exists and has the form of a camera id, which the commands below rely on.
    if (a.size() < 2 || !IsCameraId(a[1])) return std::nullopt;
    const std::string& id = a[1];
    // The assignment inside the condition sets *ok and picks the answer in one step.
    if (verb == "unplug" && a.size() == 2) return (*ok = cameras.Unplug(id)) ? "unplugged " + id : "no present camera " + id;
    if (verb == "replug" && a.size() == 2) return (*ok = cameras.Replug(id)) ? "replugged " + id : "no absent camera " + id;
    if (verb == "dump" && a.size() == 2) {
        // Works on a copy, so StreamsOf can take the stream lock below without the camera lock
        // being held. Unplugged cameras can be dumped as well.
        const auto c = cameras.Snapshot(id);
        if (!c) return "no camera " + id;
        *ok = true;
        return "record " + Hex(c->record, 5) + "\nfirmware " + c->firmware + "\npowerline " +
               std::to_string(c->powerLine) + "\n" + ImageValues(*c) + "\nstreams " +
               std::to_string(service.StreamsOf(c->path)) + "\npath " + c->path + (c->present ? "" : "\nunplugged");
    }
    if (verb == "camera" && a.size() == 4 && (a[2] == "slot" || a[2] == "light")) {
        char* end = nullptr;
        const long n = std::strtol(a[3].c_str(), &end, 10);
        // An empty word needs its own test, because strtol then stops at the closing zero just as
        // it does after a good number. For 3x it stops at the x, and the word is refused.
        if (a[3].empty() || *end) return "bad number " + a[3];
        *ok = a[2] == "slot" ? cameras.SetSlot(id, static_cast<int>(n)) : cameras.SetLight(id, static_cast<int>(n));
        // The setters return false both for an unknown id and for a number out of range, hence the
        // answer that names both.
        return *ok ? a[2] + " " + a[3] : "no camera " + id + " or " + a[2] + " out of range";
    }
    if (verb == "fault" && a.size() == 3) {
        // Starts with all faults off, so a command replaces the earlier fault: crc after xu-fail
        // leaves crc alone, and clear leaves none.
        CameraFaults f;
        if (a[2] == "xu-fail") f.transferFails = true;
        else if (a[2] == "crc") f.wrongCrc = true;
        else if (a[2] == "no-answer") f.noAnswer = true;
        else if (a[2] != "clear") return "unknown camera fault " + a[2];
        *ok = cameras.SetFaults(id, f);
        return *ok ? "fault " + a[2] : "no camera " + id;
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<ServiceDispatcher> MakeCameraService(CameraHost& cameras) {
    return std::make_unique<CameraService>(cameras);
}

void AttachCameraService(HostServer& server, CameraHost& cameras) {
    auto service = std::make_unique<CameraService>(cameras);
    // Bound before the move, since service is null afterwards. Moving the pointer does not move
    // the object, so the reference stays good.
    CameraService& served = *service;  // the server keeps it as long as its commands
    server.AddService(wire::kServiceCamera, std::move(service));
    // Both objects are captured by reference, so cameras has to outlive the server's use of these
    // commands.
    server.AddCommands([&cameras, &served](const std::vector<std::string>& args, bool* ok) {
        return Execute(cameras, served, args, ok);
    });
}

// Written by hand beside Execute: a new verb, fault name or range has to be added in both places.
std::string CameraCommandHelp() {
    return "    plug webcam-1300|webcam-1299     plugs a webcam; answers its id (c1, c2, ...)\n"
           "    unplug|replug|dump CID           a webcam's presence; dump shows its record, firmware,\n"
           "                                     image values and picture streams\n"
           "    camera CID slot N | light N      the camera's button: game-mode slot 0-4, light 0-3\n"
           "    fault CID xu-fail|crc|no-answer|clear   record transfers fail, reads carry a wrong CRC,\n"
           "                                     or calls are not answered\n"
           "    cameras                          the webcam products\n";
}

}  // namespace emu
