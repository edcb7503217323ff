// The game-mode page of the device settings window: the places where the page's loading and editing go.
// Loading succeeds while the page shows nothing.
#include "devset/brenx_device_set_wnd.h"

bool CBrenxDeviceSetWnd::LoadGameModes(int) { return true; }
void CBrenxDeviceSetWnd::SelectGameMode(int) {}
void CBrenxDeviceSetWnd::SaveGameMode(int) {}
void CBrenxDeviceSetWnd::ChooseHandImage() {}
void CBrenxDeviceSetWnd::ChooseLinkedExe() {}
void CBrenxDeviceSetWnd::PickGameLedColor() {}
void CBrenxDeviceSetWnd::ShowHardwareSlots() {}
void CBrenxDeviceSetWnd::OnGameNameChanged() {}
