// Helpers of the device tests: a Qt application, a skin folder written by the test (pictures drawn
// here, so that no binary files are kept), a builder callback for the device elements, and a headless
// paint manager whose control timers the test fires.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_controls.h"
#include "platform/duilib/UIlib.h"

namespace devtest {

inline QApplication* EnsureApp() {
    static int argc = 1;
    static char arg0[] = "devices_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    return static_cast<QApplication*>(QApplication::instance());
}

// A fresh folder removed with the object.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/devices_test_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempFolder() {
        if (!path.empty() && !getenv("PYR_KEEP_SNAPSHOTS")) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// The pictures of a device page: a grey key cap, a white round light to be tinted, a red corner mark
// and the battery images.
inline void WriteSkinImages(const std::string& folder) {
    auto save = [&](const std::string& name, int w, int h, auto draw) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        img.save(QString::fromStdString(folder + "/" + name));
    };
    mkdir((folder + "/power").c_str(), 0700);
    save("keycap.png", 30, 30, [](QPainter& p) {
        p.setBrush(QColor(90, 90, 90));
        p.setPen(QColor(160, 160, 160));
        p.drawRoundedRect(1, 1, 28, 28, 4, 4);
    });
    save("light.png", 30, 30, [](QPainter& p) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(7, 7, 16, 16);
    });
    save("mark.png", 10, 10, [](QPainter& p) { p.fillRect(0, 0, 10, 10, QColor(255, 40, 40)); });
    for (const char* n : {"power/powered.png", "power/powering.png", "power/power.png"})
        save(n, 20, 10, [](QPainter& p) { p.fillRect(0, 0, 20, 10, QColor(60, 200, 60)); });
    for (const char* n : {"power/Phone_type_no_device.png", "power/Phone_type_iphone.png",
                          "power/Phone_type_samsung.png", "power/Phone_type_other.png"})
        save(n, 12, 12, [](QPainter& p) { p.fillRect(0, 0, 12, 12, QColor(200, 200, 40)); });
}

// The element names of the device pictures and rows.
struct DeviceElements : IDialogBuilderCallback {
    CControlUI* CreateControl(LPCTSTR name) override {
        if (StrEqNoCase(name, "DeviceKeyButton")) return new CDeviceKeyButtonUI;
        if (StrEqNoCase(name, "SelectPanel")) return new CSelectPanelUI;
        if (StrEqNoCase(name, "MpDevicePower")) return new CMpDevicePowerUI;
        if (StrEqNoCase(name, "CircleProgress")) return new CCircleProgressUI;
        if (StrEqNoCase(name, "DeviceOption")) return new CDeviceOptionUI;
        if (StrEqNoCase(name, "KorvaneUSBDevice")) return new CKorvaneUSBDevice;
        if (StrEqNoCase(name, "KorvaneKeyboardDevice")) return new CKorvaneKeyboardDevice;
        return nullptr;
    }
};

// Control timers without a window: the armed ones are kept and fired by the test.
struct ManualTimers : ITimerSink {
    std::vector<std::pair<UINT_PTR, UINT>> armed;
    bool ArmTimer(UINT_PTR id, UINT elapse) override {
        DisarmTimer(id);
        armed.emplace_back(id, elapse);
        return true;
    }
    void DisarmTimer(UINT_PTR id) override {
        for (auto it = armed.begin(); it != armed.end(); ++it)
            if (it->first == id) {
                armed.erase(it);
                return;
            }
    }
};

struct Recorder : INotifyUI {
    std::vector<std::string> log;
    void Notify(TNotifyUI& msg) override {
        log.push_back(std::string(msg.sType.GetData()) + ":" + (msg.pSender ? msg.pSender->GetName().GetData() : ""));
    }
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }
};

// A paint manager without a window over a tree built from XML text with the skin folder as resources.
struct Page {
    // Before the paint manager, which hands its timers back to the sink when it goes.
    ManualTimers timers;
    CPaintManagerUI pm;
    DeviceElements elements;
    Recorder rec;
    CControlUI* root = nullptr;
    int invalidations = 0;

    Page(const std::string& skinFolder, const std::string& xml, int cx, int cy, int dpi = 96) {
        EnsureApp();
        CPaintManagerUI::SetResourcePath((skinFolder + "/").c_str());
        pm.Init(nullptr, "devtest");
        pm.SetTimerSink(&timers);
        pm.SetDPI(dpi);
        pm.SetClientSize(cx * dpi / 96, cy * dpi / 96);
        CDialogBuilder builder;
        root = builder.Create(xml.c_str(), nullptr, &elements, &pm);
        if (root) pm.AttachDialog(root);
        pm.AddNotifier(&rec);
        pm.SetInvalidateHandler([this](const RECT&) { ++invalidations; });
        pm.Render();
        pm.FlushAsyncNotify();
    }
    template <class T = CControlUI>
    T* Find(const char* name) {
        return static_cast<T*>(pm.FindControl(name));
    }
    void Send(UINT msg, WPARAM w, int x, int y) {
        LRESULT r = 0;
        pm.MessageHandler(msg, w, MAKELPARAM(x, y), r);
    }
    bool HasTimer(CControlUI* c, UINT id) const { return pm.HasTimer(c, id); }
    UINT Elapse(CControlUI* c, UINT id) const;
    // Fires one control timer of a control (as its window timer would).
    void Fire(CControlUI* c, UINT id);
};

}  // namespace devtest

namespace devtest {
inline UINT Page::Elapse(CControlUI* c, UINT id) const {
    UINT ms = 0;
    return pm.GetTimerInfo(c, id, nullptr, &ms) ? ms : 0;
}
inline void Page::Fire(CControlUI* c, UINT id) {
    UINT_PTR win = 0;
    if (pm.GetTimerInfo(c, id, &win, nullptr)) pm.FireControlTimer(win);
}
}  // namespace devtest
