#pragma once
// Helpers shared by the UI library's tests: a Qt application, the test skin, a notification
// recorder and a headless paint manager fed with synthetic mouse and key messages.
#include "platform/duilib/UIlib.h"

#include <QApplication>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

inline QApplication* EnsureApp() {
    static int argc = 1;
    static char arg0[] = "duilib_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    return static_cast<QApplication*>(QApplication::instance());
}

inline std::string SourceDir() {
    const char* s = getenv("PYR_TEST_SOURCE_DIR");
    return s ? s : ".";
}

// The skin folder is compiled in: the environment of a test may not carry the source folder.
#ifdef DUILIB_TEST_SKIN_DIR
inline std::string SkinDir() { return DUILIB_TEST_SKIN_DIR; }
#else
inline std::string SkinDir() { return SourceDir() + "/platform/duilib/tests/skin/"; }
#endif

inline void UseTestSkin() {
    EnsureApp();
    CPaintManagerUI::SetResourcePath(SkinDir().c_str());
}

struct Recorder : INotifyUI {
    std::vector<std::string> log;
    std::vector<TNotifyUI> msgs;
    void Notify(TNotifyUI& msg) override {
        std::string name = msg.pSender ? msg.pSender->GetName().GetData() : "";
        log.push_back(std::string(msg.sType.GetData()) + ":" + name);
        msgs.push_back(msg);
    }
    // Entries of these types only, in order.
    std::vector<std::string> Only(std::initializer_list<const char*> types) const {
        std::vector<std::string> out;
        for (const auto& e : log)
            for (const char* t : types)
                if (e.rfind(std::string(t) + ":", 0) == 0) out.push_back(e);
        return out;
    }
    void Clear() { log.clear(); msgs.clear(); }
};

// Control timers without a window: armed ids are kept and fired by the test.
struct ManualTimers : ITimerSink {
    std::vector<std::pair<UINT_PTR, UINT>> armed;
    bool ArmTimer(UINT_PTR id, UINT elapse) override { armed.emplace_back(id, elapse); return true; }
    void DisarmTimer(UINT_PTR id) override {
        for (auto it = armed.begin(); it != armed.end(); ++it)
            if (it->first == id) { armed.erase(it); return; }
    }
};

constexpr UINT kMouseMove = 0x0200, kLButtonDown = 0x0201, kLButtonUp = 0x0202, kLButtonDblClk = 0x0203,
               kRButtonDown = 0x0204, kRButtonUp = 0x0205, kKeyDown = 0x0100, kChar = 0x0102, kTimer = 0x0113;

struct Host {
    // Before the manager: its end disarms the timers and may still notify.
    Recorder rec;
    ManualTimers timers;
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
    std::string error;

    explicit Host(const char* xml, int cx = 400, int cy = 300, IDialogBuilderCallback* cb = nullptr) {
        UseTestSkin();
        pm.Init(nullptr, "test");
        pm.SetTimerSink(&timers);
        pm.SetClientSize(cx, cy);
        CDialogBuilder builder;
        root = builder.Create(xml, nullptr, cb, &pm);
        error = builder.GetLastErrorMessage();
        if (root) pm.AttachDialog(root);
        pm.AddNotifier(&rec);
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
    void Click(int x, int y, WPARAM keys = 0) {
        Send(kMouseMove, keys, x, y);
        Send(kLButtonDown, keys | MK_LBUTTON, x, y);
        Send(kLButtonUp, keys, x, y);
    }
    void ClickControl(CControlUI* c, WPARAM keys = 0) {
        RECT r = c->GetPos();
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2, keys);
    }
    void Key(UINT vk) {
        LRESULT r = 0;
        pm.MessageHandler(kKeyDown, vk, 0, r);
    }
    // Characters arrive as code points, as the window sends them.
    void Type(const char* text) {
        for (char32_t cp : QString::fromUtf8(text).toUcs4()) {
            LRESULT r = 0;
            pm.MessageHandler(kChar, (WPARAM)cp, 0, r);
        }
    }
    // Fires every armed control timer once.
    void FireTimers() {
        auto armed = timers.armed;
        for (auto& t : armed) {
            LRESULT r = 0;
            pm.MessageHandler(kTimer, t.first, 0, r);
        }
    }
    QImage Shot() { return pm.Snapshot(); }
};

// A file in a fresh temporary folder of its own; both go when the object does.
struct TempFile {
    std::string dir, path;
    explicit TempFile(const char* name) {
        std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/duilib_test_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) dir = buf.data();
        path = dir + "/" + name;
    }
    ~TempFile() {
        unlink(path.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
    const char* c_str() const { return path.c_str(); }
};

inline QRgb Pixel(const QImage& img, int x, int y) { return img.pixel(x, y); }

}  // namespace uitest
