// Shared by the services that hand out waitable handles (events, threads, processes).
#pragma once

#include <condition_variable>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/win/types.h"

namespace pyr_win {

struct KernelObject {
    virtual ~KernelObject() = default;
};

struct Waiter;

// Signal state is guarded by one lock for all objects so that waiting on several is atomic.
struct WaitableObject : KernelObject {
    // `pollable` objects keep an eventfd in step with their state from the first GetEventFd on; the
    // others, waited for only through this layer, never have one.
    WaitableObject(bool manualReset, bool initialState, bool pollable = true);
    ~WaitableObject() override;
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

    const bool manual;
    const bool pollable;
    bool signalled = false;
    int fd = -1;  // eventfd mirroring `signalled`; under the state lock
    std::vector<std::shared_ptr<Waiter>> waiters;
};

HANDLE InsertObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);

// The waitable object a handle names, without a cast: its slot keeps it beside the object.
std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle) {
    if constexpr (std::is_same_v<T, WaitableObject>) return LookupWaitable(handle);
    else return std::dynamic_pointer_cast<T>(LookupObject(handle));
}

// Set / clear the signal state of an object (any kind of waitable).
void SignalObject(WaitableObject& object);
void UnsignalObject(WaitableObject& object);

// WaitForMultipleObjects on objects already at hand (no handle look-ups); waits for any one.
DWORD WaitForAnyObject(const std::shared_ptr<WaitableObject>* objects, std::size_t count, DWORD ms);

}  // namespace pyr_win

namespace pyr_win {

// The stop event of the calling worker thread (nullptr on other threads). Blocking calls of this
// layer that wait on other threads (SendMessage) give up when it is signalled.
HANDLE& CurrentStopEventSlot();

}  // namespace pyr_win
