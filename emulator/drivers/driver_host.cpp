#include "emulator/drivers/driver_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "emulator/drivers/driver_service.h"
#include "platform/log/log.h"
#include "wire/driver_wire.h"

namespace emu {

DriverHost::DriverHost() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pyrdrv.XXXXXX";
    if (tmpl.size() > 80) tmpl = "/tmp/pyrdrv.XXXXXX";  // the socket path must fit sun_path
    if (!::mkdtemp(tmpl.data())) {
        PYR_LOG_ERROR("driver host: mkdtemp: %s", std::strerror(errno));
        std::abort();
    }
    folder_ = tmpl;
    socket_ = folder_ + "/host.sock";
    server_ = std::make_unique<HostServer>(host_, socket_);
    AttachDriverServices(host_, *server_, drivers_, recorder_);
    // The driver clients' tests start with a filter-driver mouse attached; plugging devices takes over.
    drivers_.SetPresent(true);
    std::string error;
    if (!server_->Start(&error)) {
        PYR_LOG_ERROR("driver host: %s", error.c_str());
        std::abort();
    }
}

DriverHost::~DriverHost() {
    server_->Stop();
    server_.reset();
    ::unlink(socket_.c_str());
    ::rmdir(folder_.c_str());
}

}  // namespace emu
