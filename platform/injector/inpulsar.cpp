// The Inpulsar stand-in: the injection entry points the program binds by name.
#include "platform/injector/injector_backend.h"

#define PYR_EXPORT(name, params, args) \
    extern "C" __attribute__((visibility("default"))) int name params { return injector::CurrentBackend()->name args; }
PYR_INPULSAR_ENTRY_POINTS(PYR_EXPORT)
#undef PYR_EXPORT
