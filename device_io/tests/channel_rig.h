// A device host in this process with a mouse and its receiver, and the paths of their interfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulator/local_host.h"
#include "platform/hid/host/host_backend.h"

struct HostRig {
    HostRig() : backend(hid::MakeHostBackend(local.SocketPath())) {
        ids = local.Host().Plug("mouse-1253");
        mouse = ids[0];
        receiver = ids[1];
    }
    emu::DeviceHost& Host() { return local.Host(); }
    std::string CommandPath(int id) { return local.Host().Describe(id)->paths[3]; }
    std::string InputPath(int id) { return local.Host().Describe(id)->paths[2]; }
    std::vector<emu::Report> Log(int id) { return local.Host().OutputLog(id); }

    emu::LocalHost local;
    std::unique_ptr<hid::Backend> backend;
    std::vector<int> ids;
    int mouse = 0;
    int receiver = 0;
};
