/*
 * Opens the HID, mouse and keyboard filters and loads the injector before anything is written, so
 * mayWrite is asked as late as possible. The writes then follow in one run: sensor stages, remap
 * tables, scale, sensor options and, last, the release of held inputs. A missing mouse filter ends
 * the work early, while a missing keyboard or HID filter only drops its own part.
 */
#include "daemon/restore.h"

#include "device_io/input_injector.h"
#include "device_io/sensor_register_port.h"
#include "platform/drivers/filter_device.h"
#include "platform/win/sync.h"

namespace {

class DeviceHandle {
public:
    explicit DeviceHandle(const char* name) : m_handle(OpenFilterDevice(name)) {}
    ~DeviceHandle() {
        if (Valid()) CloseHandle(m_handle);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // INVALID_HANDLE_VALUE is not null, so an absent device is turned into null for the port and
    // the injector.
    HANDLE Get() const { return Valid() ? m_handle : nullptr; }

private:
    HANDLE m_handle;
};

// Table must hold its bytes inside itself, as std::array does: for a vector, sizeof would measure
// the vector object, not its elements.
template <class Table>
void Send(HANDLE device, DWORD code, const Table& table) {
    DWORD got = 0;
    DeviceIoControl(device, code, table.data(), static_cast<DWORD>(sizeof table), nullptr, 0, &got, nullptr);
}

}  // namespace

void RestoreDeviceDefaults() { RestoreDeviceDefaults({}); }

bool RestoreDeviceDefaults(const std::function<bool()>& mayWrite) {
    CInputInjector injector;
    CSensorRegisterPort port;
    injector.LoadInjector();  // without the libraries nothing is released at the end

    DeviceHandle hid(drivers::kHidFilterName);
    DeviceHandle mouse(drivers::kMouseFilterName);
    DeviceHandle keyboard(drivers::kKeyboardFilterName);
    port.SetHandle(hid.Get());
    injector.SetMouseFilterHandle(mouse.Get());
    // True lets RunWatchdog finish; after false it would go on watching.
    if (!mouse.Valid()) return true;  // no filter-driver mouse here
    // Everything slow is done: what follows takes a few milliseconds.
    if (mayWrite && !mayWrite()) return false;

    for (int stage = 0; stage < 5; ++stage) {
        // Stage 2 has colour 14 and code 11, which makes its register 0xEB.
        port.SetLevelHighNibble(stage, kRestoreStageColour[stage]);
        port.SetLevelValue(stage, kRestoreStageCode[stage]);
    }

    // The slots are emptied before the tables are built from them.
    for (int button = 0; button < 5; ++button) injector.SetButtonSlot(button, RemapSlot{0, 0});
    for (int key = 0; key < 2; ++key) injector.SetKeySlot(key, RemapSlot{0, 0});
    injector.SetHidSlot(RemapSlot{0, 0});
    injector.BuildButtonRemapTable();
    injector.BuildSecondRemapBlock();
    injector.BuildKeyRemapTable();
    Send(mouse.Get(), IOCTL_MOUSE_FILTER_SET_REMAP, injector.GetButtonRemapTable());
    // The keyboard table and the HID block would otherwise keep swallowing input and naming
    // events of a process that is gone.
    if (keyboard.Valid()) Send(keyboard.Get(), IOCTL_KEYBOARD_FILTER_SET_REMAP, injector.GetKeyRemapTable());
    if (hid.Valid()) Send(hid.Get(), IOCTL_HID_FILTER_SET_PATTERNS, injector.GetSecondRemapBlock());

    injector.WriteScale(1.0);

    port.SetReg9Low5(0);
    port.SetReg10Low5(1);
    port.SetReg11Low5(10);
    port.SetReg12Low5(9);
    port.SetLightMode(1);
    port.ApplySensorSettings();

    if (injector.IsReady()) injector.ReleaseAllInputs();
    return true;
}
