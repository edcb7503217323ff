// devhost: serves virtual devices on a Unix socket, and drives a running host from the command line.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "emulator/drivers/driver_commands.h"
#include "emulator/drivers/driver_service.h"
#include "emulator/host_server.h"
#include "wire/wire.h"

namespace {

// The help is in two parts because main prints the requests of the devices, drivers and cameras
// between them.
const char kUsageHead[] =
    "usage:\n"
    "  devhost serve [--socket S] [--devices P,P,...] [--add P]... [--delay MS]\n"
    "      Serves virtual devices on the Unix socket S until interrupted. Without --devices it plugs one\n"
    "      keyboard, one wired mouse, one wireless mouse with its receiver and one mouse driven through\n"
    "      the filter drivers, the host keyboard, host mouse and host pad, and one webcam; --devices replaces\n"
    "      that set (--devices '' plugs nothing), --add plugs one more. --delay sets the per-report delay of every\n"
    "      device (1 ms models a full-speed interrupt endpoint). The socket's folder is created with mode\n"
    "      0700 when missing and must not be open to other users.\n"
    "  devhost REQUEST [--socket S] ARGS...\n"
    "      Sends one request to a running host and prints its answer. Requests:\n";
const char kUsageTail[] =
    "  devhost --help\n"
    "\n"
    "S defaults to $PYR_DEVICE_HOST.\n";

// The host products share their numbers (VID and PID 0): Dravik tells them apart only by the order they
// come in, each taking the next of its host rows.
std::string HostProductsHelp() {
    std::string out =
        "\nHost products (VID and PID 0, the devices of Dravik's own pages and channels). They share their\n"
        "numbers, so Dravik gives them its host rows in the order they come: keyboard, mouse, its receiver,\n"
        "pad, headset, hub. Plug them in that order; a host mouse plugged without the host keyboard is\n"
        "driven as the keyboard:\n";
    for (const emu::ProductSpec& p : emu::Products())
        if (p.name.rfind("host-", 0) == 0) out += "  " + p.name + "\n";
    std::string set;
    // Joined with commas, the form that --devices takes.
    for (const std::string& p : emu::DefaultProducts()) set += (set.empty() ? "" : ",") + p;
    return out + "The default set: " + set + "\n";
}

struct Options {
    std::string socket;
    std::vector<std::string> rest;
    std::vector<std::string> devices;
    // Tells --devices '' (no devices) from a missing option (the default set), as both leave the
    // list empty.
    bool devicesGiven = false;
    std::vector<std::string> added;
    long delay = 0;
};

// Empty items are dropped: "a,,b," gives a and b, and an empty string gives nothing.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Starts at 2, after the command. For a request only --socket is taken out; the other words, even
// those with dashes, go to rest for the host to judge.
bool ParseOptions(int argc, char** argv, bool serving, Options* o, std::string* error) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--socket") {
            if (!value(&o->socket)) return false;
        } else if (serving && a == "--devices") {
            if (!value(&v)) return false;
            o->devices = SplitList(v);
            o->devicesGiven = true;
        } else if (serving && a == "--add") {
            if (!value(&v)) return false;
            o->added.push_back(v);
        } else if (serving && a == "--delay") {
            if (!value(&v)) return false;
            char* end = nullptr;
            o->delay = std::strtol(v.c_str(), &end, 10);
            // The empty test is needed because strtol reads "" as 0 with end at the ending zero.
            // "12x" stops at the x and is refused; 0 to 10000 is accepted.
            if (v.empty() || *end || o->delay < 0 || o->delay > 10000) {
                *error = "bad delay " + v;
                return false;
            }
        } else if (serving) {
            *error = "unknown option " + a;
            return false;
        } else {
            o->rest.push_back(a);
        }
    }
    // The environment counts only when --socket gave nothing.
    if (o->socket.empty()) {
        const char* env = std::getenv("PYR_DEVICE_HOST");
        if (env) o->socket = env;
    }
    if (o->socket.empty()) {
        *error = "no socket: give --socket or set PYR_DEVICE_HOST";
        return false;
    }
    return true;
}

int Serve(const Options& o) {
    std::vector<std::string> products = o.devicesGiven ? o.devices : emu::DefaultProducts();
    // The webcam belongs to the default set, so --devices leaves it out too, while --add works in
    // both cases.
    if (!o.devicesGiven) products.push_back(emu::CameraHost::DefaultProduct());
    products.insert(products.end(), o.added.begin(), o.added.end());
    const auto cameraProducts = emu::CameraHost::Products();
    auto isCamera = [&](const std::string& p) {
        return std::find(cameraProducts.begin(), cameraProducts.end(), p) != cameraProducts.end();
    };
    // Names are checked before anything is created, so a wrong one ends with status 2 and leaves
    // the socket path untouched.
    for (const auto& p : products) {
        if (!emu::FindProduct(p) && !isCamera(p)) {
            std::cerr << "devhost: unknown product " << p << "\n";
            return 2;
        }
    }
    // New threads inherit this mask, so the two signals stay pending until sigwait takes them. In
    // a thread that had them open, their default action would end the process before Stop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    emu::DeviceHost host;
    emulator::FilterDrivers drivers;
    emulator::InputRecorder recorder;
    // Declared after host, so it is destroyed before the host it refers to.
    emu::HostServer server(host, o.socket);
    emu::CameraHost cameras;
    emu::AttachDriverServices(host, server, drivers, recorder);
    emu::AttachCameraService(server, cameras);
    // Plugged in list order and before Start, so the first client already finds the devices. The
    // casts to void give both branches one type.
    for (const auto& p : products) isCamera(p) ? void(cameras.Plug(p)) : void(host.Plug(p));
    // Comes after the plugging, so that the delay reaches the devices just added.
    host.SetDelayAll(static_cast<std::uint32_t>(o.delay));
    std::string error;
    if (!server.Start(&error)) {
        std::cerr << "devhost: " << error << "\n";
        return 1;
    }
    // Flushed so that a program reading this through a pipe learns at once that the socket is
    // ready.
    std::cout << "devhost: serving on " << o.socket << "\n" << std::flush;
    int sig = 0;
    sigwait(&signals, &sig);
    // Needed here although the destructor stops too: cameras is declared after server and is
    // destroyed first, while client threads could still be using it.
    server.Stop();
    return 0;
}

// Sends one control request, prints the answer and turns it into the exit status.
int Request(const Options& o) {
    if (o.socket.size() >= sizeof(sockaddr_un::sun_path)) {
        std::cerr << "devhost: socket path too long\n";
        return 1;
    }
    const int fd = wire::ConnectToHost(o.socket);
    if (fd < 0) {
        std::cerr << "devhost: no host serves on " << o.socket << " for this user\n";
        return 1;
    }
    wire::Writer w(wire::kServiceControl, wire::kControlRequest);
    w.U16(static_cast<std::uint16_t>(o.rest.size()));
    for (const auto& a : o.rest) w.Str(a);
    std::vector<std::uint8_t> answer;
    if (!wire::Exchange(fd, w.Finish(), answer)) {
        std::cerr << "devhost: the host did not answer\n";
        ::close(fd);
        return 1;
    }
    ::close(fd);
    wire::Reader r(answer);
    // A refused connection gets a reply of this same form, a 0 and a text, so its reason can be
    // printed like any other failure.
    bool ok = r.U8() == 1;
    std::string text = r.Str();
    (ok ? std::cout : std::cerr) << (ok ? "" : "devhost: ") << text << "\n";
    // An answer that is cut short gives 1, even when its first byte says success.
    return ok && r.Ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::cout << kUsageHead << emu::CommandHelp() << emu::DriverCommandHelp() << emu::CameraCommandHelp() << kUsageTail << HostProductsHelp();
        // Missing arguments are an error with status 2; help that was asked for gives 0.
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "products") {  // needs no host
        for (const auto& p : emu::Products()) std::cout << p.name << "\n";
        return 0;
    }
    bool serving = command == "serve";
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, serving, &o, &error)) {
        std::cerr << "devhost: " << error << "\n";
        return 2;
    }
    if (serving) return Serve(o);
    // Put back in front, since ParseOptions skipped it; the host finds it as args[0]. "devhost X
    // --socket S Y" sends X and Y.
    o.rest.insert(o.rest.begin(), command);
    return Request(o);
}
