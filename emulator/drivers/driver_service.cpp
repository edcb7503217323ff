/*
 * Connects the host's socket server to the filter drivers and the recorder: requests are decoded
 * from wire messages, passed on, and answered on the same connection. A connection must open a
 * device before it sends control requests, and that open gives it a client number. The drivers
 * remember this number with each table, and it leads their signals back to the right connection.
 * Malformed messages end the connection instead of getting an error reply. AttachDriverServices
 * registers everything and ties the drivers' presence to the plugged devices.
 */
#include "emulator/drivers/driver_service.h"

#include "emulator/drivers/driver_commands.h"

#include <atomic>
#include <map>
#include <mutex>

#include "wire/driver_wire.h"

namespace emu {

namespace {

// Keeps one session per connection. mutex_ guards the sessions and is released before each call
// into the drivers and before each send, so it is never held together with the drivers' own lock.
class FilterDriverService : public ServiceDispatcher {
public:
    explicit FilterDriverService(emulator::FilterDrivers& drivers) : drivers_(drivers) {
        // The sink captures this, so the destructor has to take it out again before the object
        // goes.
        drivers_.SetSignalSink([this](std::uint64_t client, std::int64_t value) { Signal(client, value); });
    }
    ~FilterDriverService() override { drivers_.SetSignalSink(nullptr); }

    void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) override {
        switch (msg.Type()) {
        case wire::kDriverOpen: Open(conn, msg); break;
        case wire::kDriverIoControl: IoControl(conn, msg); break;
        default: conn->Shutdown(); break;
        }
    }

    void Disconnected(const std::shared_ptr<Connection>& conn) override {
        std::uint64_t client = 0;
        {
            std::lock_guard lock(mutex_);
            auto it = sessions_.find(conn.get());
            // A connection that never opened a device has no session and nothing to forget.
            if (it == sessions_.end()) return;
            client = it->second.client;
            sessions_.erase(it);
        }
        // Without this the drivers would go on naming a client that no longer exists. The tables
        // themselves stay in force.
        drivers_.ForgetClient(client);
    }

private:
    struct Session {
        emulator::FilterDevice device;
        std::uint64_t client;
        // Weak, so that a session does not keep a closed connection alive.
        std::weak_ptr<Connection> conn;
    };

    void Open(const std::shared_ptr<Connection>& conn, wire::Reader& msg) {
        const std::string name = msg.Str();
        if (!msg.Ok() || !msg.AtEnd()) return conn->Shutdown();
        // Stays in place for a name that denotes no device; a known name gets the drivers' own
        // answer instead.
        std::uint32_t error = 2;  // file not found
        if (auto device = emulator::FilterDeviceByName(name)) {
            error = drivers_.Open(*device);
            if (error == 0) {
                std::lock_guard lock(mutex_);
                if (sessions_.count(conn.get())) {
                    error = 170;  // busy: one device per connection
                } else {
                    // Numbers are used once and start at 1, because the drivers take client 0 to
                    // mean that nobody owns a table.
                    sessions_[conn.get()] = Session{*device, nextClient_++, conn};
                }
            }
        }
        wire::Writer w(wire::kServiceDrivers, wire::kDriverOpenReply);
        w.U32(error);
        conn->Send(w.Finish());
    }

    void IoControl(const std::shared_ptr<Connection>& conn, wire::Reader& msg) {
        const std::uint32_t code = msg.U32();
        std::uint32_t capacity = msg.U32();
        const std::vector<std::uint8_t> in = msg.Blob();
        if (!msg.Ok() || !msg.AtEnd()) return conn->Shutdown();
        Session session;
        {
            std::lock_guard lock(mutex_);
            auto it = sessions_.find(conn.get());
            if (it == sessions_.end()) return conn->Shutdown();
            // Copied so that the request can run without the lock, even if the session is erased
            // meanwhile.
            session = it->second;
        }
        if (!drivers_.Answering()) return;  // hung: the caller waits out its time-out
        // The capacity comes from the message, so it is capped before it sizes the buffer.
        if (capacity > wire::kMaxIoControlOutput) capacity = wire::kMaxIoControlOutput;
        std::vector<std::uint8_t> out(capacity);
        std::size_t returned = 0;
        const std::uint32_t error = drivers_.IoControl(session.client, session.device, code, in.data(), in.size(),
                                                       out.data(), out.size(), &returned);
        // A failed request replies with its error number and an empty blob.
        out.resize(error ? 0 : returned);
        wire::Writer w(wire::kServiceDrivers, wire::kDriverIoControlReply);
        w.U32(error).Blob(out);
        conn->Send(w.Finish());
    }

    void Signal(std::uint64_t client, std::int64_t value) {
        std::shared_ptr<Connection> conn;
        {
            std::lock_guard lock(mutex_);
            for (auto& [key, s] : sessions_)
                if (s.client == client) conn = s.conn.lock();
        }
        // The client may have disconnected between the input and its signal; the value is then
        // dropped.
        if (!conn) return;
        wire::Writer w(wire::kServiceDrivers, wire::kDriverSignal);
        w.U64(static_cast<std::uint64_t>(value));
        conn->Send(w.Finish(), true);
    }

    emulator::FilterDrivers& drivers_;
    std::mutex mutex_;
    std::map<const Connection*, Session> sessions_;
    std::uint64_t nextClient_ = 1;
};

class InputRecorderService : public ServiceDispatcher {
public:
    explicit InputRecorderService(emulator::InputRecorder& recorder) : recorder_(recorder) {}

    void Handle(const std::shared_ptr<Connection>& conn, wire::Reader& msg) override {
        if (msg.Type() != wire::kRecorderCall) return conn->Shutdown();
        emulator::RecordedCall call;
        call.entry = msg.Str();
        const std::uint16_t n = msg.U16();
        // Stops at the first failed read, so a count larger than the message holds does not run on
        // to the end. The cast restores the sign: 0xffffffff becomes -1.
        for (std::uint16_t i = 0; i < n && msg.Ok(); ++i) call.args.push_back(static_cast<std::int32_t>(msg.U32()));
        call.text = msg.Str();
        if (!msg.Ok() || !msg.AtEnd()) return conn->Shutdown();
        const std::int32_t result = recorder_.Record(std::move(call));
        wire::Writer w(wire::kServiceInputRecorder, wire::kRecorderReply);
        w.U32(static_cast<std::uint32_t>(result));
        conn->Send(w.Finish());
    }
    void Disconnected(const std::shared_ptr<Connection>&) override {}

private:
    emulator::InputRecorder& recorder_;
};

}  // namespace

std::unique_ptr<ServiceDispatcher> MakeFilterDriverService(emulator::FilterDrivers& drivers) {
    return std::make_unique<FilterDriverService>(drivers);
}

std::unique_ptr<ServiceDispatcher> MakeInputRecorderService(emulator::InputRecorder& recorder) {
    return std::make_unique<InputRecorderService>(recorder);
}

void AttachDriverServices(DeviceHost& host, HostServer& server, emulator::FilterDrivers& drivers,
                          emulator::InputRecorder& recorder) {
    // Counts the plugged filter-driver mice as they come and go; any change decides the drivers' presence.
    auto plugged = std::make_shared<std::atomic<int>>(0);
    // Devices plugged before this call are counted here, since the observer only hears of later
    // changes. The count is shared because the observer outlives this function.
    for (const auto& d : host.List()) *plugged += d.present && IsFilterDriverMouse(d.product);
    drivers.SetPresent(*plugged > 0);
    host.SetChangeObserver([&drivers, plugged](const DeviceChange& change) {
        if (IsFilterDriverMouse(change.product)) *plugged += change.present ? 1 : -1;
        // Runs for other products too, and so overrides a presence set by hand: after
        // SetPresent(true) with a count of 0, plugging an ordinary mouse makes the drivers absent.
        drivers.SetPresent(*plugged > 0);
    });
    server.AddService(wire::kServiceDrivers, MakeFilterDriverService(drivers));
    server.AddService(wire::kServiceInputRecorder, MakeInputRecorderService(recorder));
    server.AddCommands([&drivers, &recorder](const std::vector<std::string>& args, bool* ok) {
        return ExecuteDriverCommand(drivers, recorder, args, ok);
    });
}

}  // namespace emu
