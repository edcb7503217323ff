// What the device settings window's tests share: the skin and user folder a window opened on its own needs,
// a modal run of the window that acts once its window init is done, the answer to a message box, and the
// user's clicks on its controls.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/hook_messages.h"
#include "devset/brenx_device_set_wnd.h"
#include "platform/win/folders.h"

namespace devsettest {

// The size the windows opened on their own are created at.
struct WindowSize {
    int width;
    int height;
};
inline constexpr WindowSize kWindowSize{800, 572};

// What a test registers before its window opens, as the program does at its start.
struct SkinOptions {
    bool english = true;           // the English texts loaded
    bool hookMessages = false;     // the input hook's messages registered
    bool controlFactories = true;  // the skin's own controls
};

// A base beside ::testing::Test for windows opened without the main window: the program folder's staged
// skin, the user's data folder made with "Game.json" as the profile's path, the skin released at the end.
class SkinFixture {
protected:
    [[nodiscard]] bool LoadSkin(const SkinOptions& options = {}) {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        if (!CResourceManager::GetInstance()->LoadResource("res.xml")) return false;
        if (options.english) {
            CResourceManager::GetInstance()->SetLanguage("en");
            if (!CResourceManager::GetInstance()->LoadLanguage("lan_en.xml")) return false;
        }
        if (options.hookMessages) RegisterHookMessages();
        if (options.controlFactories) RegisterControlFactories();
        folder = std::string(std::getenv("XDG_DATA_HOME")) + "/PYR./";
        CreateFolders(folder);
        path = folder + "Game.json";
        return true;
    }
    static void ReleaseSkin() { CResourceManager::GetInstance()->Release(); }
    // Creates w shown, as a tool window of kWindowSize.
    template <class Window>
    static bool CreateShown(Window& w, const char* className) {
        return w.Create(nullptr, className, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, kWindowSize.width,
                        kWindowSize.height) != nullptr;
    }

    apptest::TempHome home;
    std::string folder;
    std::string path;
};

// Runs the window modally; act runs inside the modal loop once "windowinit" has been handled. A window
// still open 10 s later is closed with 99, so that a test that forgets to close it fails instead of hanging.
template <class Window>
int RunModal(Window& w, const std::function<void(std::type_identity_t<Window>&)>& act) {
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        apptest::PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
        if (act && ::IsWindow(w.GetHWND())) act(w);
    });
    QTimer::singleShot(10000, &scope, [&] {
        if (::IsWindow(w.GetHWND())) w.Close(99);
    });
    return static_cast<int>(w.ShowModal());
}

inline CControlUI* Find(CBrenxDeviceSetWnd& w, const std::string& name) {
    return w.GetPaintManager()->FindControl(name.c_str());
}

inline COptionUI* Option(CBrenxDeviceSetWnd& w, const std::string& name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
}

// What a click does: "checkclick", "click", then the selection.
inline bool Click(CBrenxDeviceSetWnd& w, const std::string& name) {
    CControlUI* c = Find(w, name);
    return c && c->Activate();
}

// What typing does: the text, then its notification.
inline void Type(CBrenxDeviceSetWnd& w, const std::string& name, const std::string& text) {
    CControlUI* c = Find(w, name);
    if (!c) return;
    c->SetText(text.c_str());
    w.GetPaintManager()->SendNotify(c, DUI_MSGTYPE_TEXTCHANGED);
}

// The text id a control holds, not its translation.
inline std::string RawText(CControlUI* c) {
    if (!c) return "<none>";
    const bool resource = c->IsResourceText();
    c->SetResourceText(false);
    std::string text = c->GetText().str();
    c->SetResourceText(resource);
    return text;
}

// Presses a button of the next message box once it is up; its text goes to *text.
inline void AnswerMessageBox(QObject* scope, const char* button, std::string* text = nullptr) {
    QTimer::singleShot(30, scope, [button, text] {
        CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
        ASSERT_NE(pm, nullptr);
        pm->Render();
        if (text)
            if (CControlUI* body = pm->FindControl("MessageText")) *text = body->GetText().str();
        CControlUI* c = pm->FindControl(button);
        ASSERT_NE(c, nullptr);
        const RECT r = c->GetPos();
        QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    });
}

}  // namespace devsettest
