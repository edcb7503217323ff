// The lighting page of the device settings window and its colour options: the places where the page's
// loading, saving and editing go. Saving succeeds while the page edits nothing.
#include "devset/brenx_device_set_wnd.h"

void CBrenxDeviceSetWnd::LoadColorOptions() {}
void CBrenxDeviceSetWnd::SaveColorOptions() {}
void CBrenxDeviceSetWnd::LoadLightingPage(const Json::Value&) {}
bool CBrenxDeviceSetWnd::SaveDeviceLighting(std::vector<std::string>&) { return true; }
bool CBrenxDeviceSetWnd::SaveKeyLighting(std::vector<std::string>&) { return true; }
void CBrenxDeviceSetWnd::OnColorChanged(TNotifyUI&) {}
void CBrenxDeviceSetWnd::OnValueChanged(TNotifyUI&) {}
void CBrenxDeviceSetWnd::UpdateDefaultEffectLayout(int, int) {}
void CBrenxDeviceSetWnd::UpdateCustomEffectLayout(int, int) {}
void CBrenxDeviceSetWnd::UpdateAreaEffectLayout(int, int) {}
void CBrenxDeviceSetWnd::OnCustomLightSelected() {}
void CBrenxDeviceSetWnd::UpdateLightStep() {}
void CBrenxDeviceSetWnd::ShowLightStep() {}
void CBrenxDeviceSetWnd::BeginRenameCustomLight() {}
void CBrenxDeviceSetWnd::EndRenameCustomLight(int) {}
void CBrenxDeviceSetWnd::AddCustomLight() {}
void CBrenxDeviceSetWnd::DeleteCustomLight() {}
void CBrenxDeviceSetWnd::AddLightStep() {}
void CBrenxDeviceSetWnd::DeleteLightStep() {}
void CBrenxDeviceSetWnd::ClearLightSteps() {}
void CBrenxDeviceSetWnd::SaveCurrentCustomLight() {}
