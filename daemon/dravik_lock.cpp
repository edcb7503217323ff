#include "daemon/watchdog.h"

#include "platform/win/single_instance.h"

DravikLock CheckDravikLock() {
    switch (QueryNamedMutex(kDravikMutexName)) {
    case NamedMutexState::Held: return DravikLock::Held;
    case NamedMutexState::Free: return DravikLock::Free;
    default: return DravikLock::Error;
    }
}
