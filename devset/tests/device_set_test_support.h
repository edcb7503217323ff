// What the device settings window's tests share: a modal run of the window that acts once its window init
// is done, the answer to a message box, and the user's clicks on its controls.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "app/tests/window_support.h"
#include "devset/brenx_device_set_wnd.h"

namespace devsettest {

// Runs the window modally; act runs inside the modal loop once "windowinit" has been handled. A window
// still open 10 s later is closed with 99, so that a test that forgets to close it fails instead of hanging.
inline int RunModal(CBrenxDeviceSetWnd& w, const std::function<void(CBrenxDeviceSetWnd&)>& act) {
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
