#include "emulator/local_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace emu {

namespace {

std::string MakeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/devhost.XXXXXX";
    if (tmpl.size() > 80) tmpl = "/tmp/devhost.XXXXXX";  // keep the socket path within sun_path
    if (!::mkdtemp(tmpl.data())) {
        std::perror("devhost: mkdtemp");
        std::abort();
    }
    return tmpl;
}

}  // namespace

LocalHost::LocalHost() : folder_(MakeFolder()), socket_(folder_ + "/host.sock") {
    server_ = new HostServer(host_, socket_);
    std::string error;
    if (!server_->Start(&error)) {
        std::fprintf(stderr, "devhost: %s\n", error.c_str());
        std::abort();
    }
}

LocalHost::~LocalHost() {
    server_->Stop();
    delete server_;
    ::rmdir(folder_.c_str());
}

}  // namespace emu
