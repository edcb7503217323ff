// What the stand-in injection libraries do with each entry point: one backend at a time, chosen by
// the first call and again whenever the environment names another host or display: the device host's
// input recorder under PYR_DEVICE_HOST, X11 XTest on a desktop, otherwise none (every entry point
// returns 0 and injects nothing).
#pragma once

#include <memory>

#include "platform/injector/injector_api.h"

namespace injector {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class Backend {
public:
    virtual ~Backend() = default;
    // Results above 0: done.
#define PYR_BACKEND_METHOD(name, params, args) \
    virtual int name params { return 0; }
    PYR_INPULSAR_ENTRY_POINTS(PYR_BACKEND_METHOD)
    PYR_WEXORBIT_ENTRY_POINTS(PYR_BACKEND_METHOD)
#undef PYR_BACKEND_METHOD
};
#pragma GCC diagnostic pop

// nullptr when nothing can inject here.
std::unique_ptr<Backend> MakeXTestBackend(const char* display);
// nullptr when the host cannot be reached.
std::unique_ptr<Backend> MakeRecorderBackend(const char* socketPath);

// The backend for the current environment; never null (a do-nothing backend when none is available).
std::shared_ptr<Backend> CurrentBackend();

}  // namespace injector
