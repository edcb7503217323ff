// The Wexorbit stand-in: its two entry points. Their codes mean nothing to a desktop here, so only
// the device host's recorder takes them.
#include "platform/injector/injector_backend.h"

#define PYR_EXPORT(name, params, args) \
    extern "C" __attribute__((visibility("default"))) int name params { return injector::CurrentBackend()->name args; }
PYR_WEXORBIT_ENTRY_POINTS(PYR_EXPORT)
#undef PYR_EXPORT
