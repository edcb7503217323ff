/*
 * Serves a device host on a socket in a new temporary folder, and stops the server before removing
 * the folder, which rmdir needs to be empty.
 */
#include "emulator/local_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/log/log.h"

namespace emu {

namespace {

std::string MakeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/devhost.XXXXXX";
    // Eighty characters and the ten of "/host.sock" make 90.
    if (tmpl.size() > 80) tmpl = "/tmp/devhost.XXXXXX";  // keep the socket path within sun_path
    if (!::mkdtemp(tmpl.data())) {
        PYR_LOG_ERROR("devhost: mkdtemp: %s", std::strerror(errno));
        std::abort();
    }
    return tmpl;
}

}  // namespace

LocalHost::LocalHost() : folder_(MakeFolder()), socket_(folder_ + "/host.sock") {
    server_ = new HostServer(host_, socket_);
    std::string error;
    if (!server_->Start(&error)) {
        PYR_LOG_ERROR("devhost: %s", error.c_str());
        std::abort();
    }
}

LocalHost::~LocalHost() {
    server_->Stop();
    // Deleted here, before the member host_ that it refers to is destroyed.
    delete server_;
    ::rmdir(folder_.c_str());
}

}  // namespace emu
