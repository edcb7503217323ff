// A webcam page built by the dialog builder, as the main window builds it, around a webcam control of
// type Cam (a test's probe or the control itself).
#pragma once

#include <string>

#include "devices/picture_buttons.h"
#include "devices/tests/device_test_support.h"
#include "webcam/korvane_webcam_device.h"

namespace webcamtest {

template <class Cam>
struct Elements : IDialogBuilderCallback {
    devtest::DeviceElements devices;
    CControlUI* CreateControl(LPCTSTR name) override {
        if (StrEqNoCase(name, "KorvaneWebCamDevice")) return new Cam;
        if (StrEqNoCase(name, "RedioMacroButton")) return new CRedioMacroButtonUI;
        return devices.CreateControl(name);
    }
};

template <class Cam>
struct Page {
    Elements<Cam> elements;
    CPaintManagerUI pm;
    Cam* cam = nullptr;
    explicit Page(const std::string& inner) {
        devtest::EnsureApp();
        pm.Init(nullptr, "webcamtest");
        const std::string xml = "<KorvaneWebCamDevice name=\"cam\">" + inner + "</KorvaneWebCamDevice>";
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml.c_str(), nullptr, &elements, &pm);
        cam = dynamic_cast<Cam*>(root);
        if (root) pm.AttachDialog(root);
    }
};

}  // namespace webcamtest
