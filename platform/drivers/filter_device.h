// The filter drivers as DeviceIoControl-style devices. There are no such drivers on Linux: the
// backend is the device host (PYR_DEVICE_HOST), which emulates them. Without one the devices do not
// open, as on a machine without the drivers.
#pragma once

#include "platform/drivers/driver_codes.h"
#include "platform/win/types.h"

// Opens one of the three filter devices by name (read and write, not shared, existing only).
// INVALID_HANDLE_VALUE on failure, with GetLastError() set. CloseHandle closes it.
HANDLE OpenFilterDevice(const char* name);

// One request. On failure returns FALSE with GetLastError() set to a Windows error number, never
// ERROR_SUCCESS or 1. Events named in a remap table or HID block sent here are the only events the
// driver may set on this process's behalf, until the next table replaces them. overlapped must be
// nullptr.
BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped);

// Requests made one after another as DeviceIoControl would make them (each runs whatever an earlier one
// answered), handed to the driver together so that their answers are waited for together. error: 0, or
// what GetLastError() would give after that call.
struct DeviceIoRequest {
    DWORD code;
    const void* in;
    DWORD inSize;
    void* out;
    DWORD outSize;
    DWORD returned = 0;
    DWORD error = 0;
};
// FALSE when the handle is not a filter device (GetLastError() set); each request's error says the rest.
BOOL DeviceIoControls(HANDLE device, DeviceIoRequest* requests, DWORD count);
