// What the main window's tests share: the skin and messages a window needs, and a pump of the Qt loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "platform/hid/hid_backend.h"
#include "platform/duilib/UIlib.h"
#include "platform/win/desktop_input.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace apptest {

// The program folder's skin and the messages the main window registers; false when the skin does not load.
inline bool LoadMainSkin(bool controlFactories = true) {
    CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
    if (!CResourceManager::GetInstance()->LoadResource("res.xml")) return false;
    RegisterShowMessage();
    RegisterOutsideMessages();
    if (controlFactories) RegisterControlFactories();
    return true;
}

// Ends a test's main window and what LoadMainSkin and a device host's backend set up for it.
inline void CloseMainWindow(CMainWnd*& wnd) {
    if (wnd && wnd->GetHWND()) {
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        TakeQuitForTesting();  // the program's own loop would take the quit its window posted
    }
    delete wnd;
    wnd = nullptr;
    hid::SetBackendForTesting(nullptr);
    unsetenv("PYR_DEVICE_HOST");
    CResourceManager::GetInstance()->Release();
}

// A desktop that takes every value and does nothing: the desktop-input layer still records them.
class NullDesktop final : public desktop::Backend {
public:
    void SetRepeatRate(int) override {}
    void SetRepeatDelay(int) override {}
    void SetPointer(int, int) override {}
    void SetWheelLines(int) override {}
    void SetDoubleClickTime(int) override {}
};

// Clicks a button of the message box that the next modal call shows.
inline void AnswerMessageBox(const char* button) {
    QTimer::singleShot(50, [button] {
        CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
        ASSERT_NE(pm, nullptr) << "no message box";
        pm->Render();
        CControlUI* c = pm->FindControl(button);
        ASSERT_NE(c, nullptr) << button;
        const RECT r = c->GetPos();
        QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    });
}

// Clicks button of each message box once it shows, however late; counts the boxes answered. A clicked
// box closes through a posted message, so it can still be up at the next tick: it is not clicked again.
struct BoxAnswerer {
    explicit BoxAnswerer(const char* button) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            if (!pm || clicked.count(pm->GetPaintWindow())) return;
            pm->Render();
            CControlUI* c = pm->FindControl(button);
            if (!c) return;
            const RECT r = c->GetPos();
            clicked.insert(pm->GetPaintWindow());
            ++answered;
            if (CControlUI* text = pm->FindControl("MessageText")) texts.push_back(text->GetText().str());
            QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton,
                              Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        });
        timer.start();
    }
    QTimer timer;
    std::set<HWND> clicked;  // window handles are never reused
    int answered = 0;
    std::vector<std::string> texts;  // what each box said
};

// How long a wait for a condition may take before it counts as a hang: it only bounds one, so it is
// generous (the window's start under the sanitizers on a loaded machine took over 5 s).
inline constexpr int kWaitMs = 20000;
inline constexpr int kStartWaitMs = kWaitMs;

// Pumps the Qt loop until done; false when ms passed first.
inline bool PumpUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

// Awaits the start of a created main window: its first scan, the opens it began and their first reads
// and answers (a filter-driver mouse's first stage report, which reloads the pages and takes the row
// selection away, included), and the start's fit; with ready, until that holds as well at the same time
// (a device the test needs that a later scan finds). False when it never came.
inline bool AwaitWindowStart(CMainWnd* wnd, const std::function<bool()>& ready = {}) {
    return wnd && PumpUntil([&] { return wnd->StartComplete() && (!ready || ready()); }, kStartWaitMs);
}

}  // namespace apptest
