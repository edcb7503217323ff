// What the macro page's tests share: a user folder with a macro library, the window opened on a mouse key,
// the rows of its event list and of a macro file, and input fed to the window as the window system
// delivers it (timestamped Qt key and mouse events).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/macro_event_rows.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"

namespace macrotest {

using devsettest::Click;
using devsettest::Find;
using devsettest::RawText;
using devsettest::RunModal;
using devsettest::Type;

// An event as a row or a file holds it; the delay as text.
struct Ev {
    int type;
    int button;
    std::string action;
    std::string delay;
    bool operator==(const Ev&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << "{" << e.type << "," << e.button << "," << e.action << "," << e.delay << "}";
}

// A "Delay" as text; a number is marked with "#" (the file format wants a string).
inline std::string DelayText(const Json::Value& v) { return v.isString() ? v.asString() : v.isNull() ? "-" : "#" + v.asString(); }

inline Ev EvOf(const Json::Value& e) {
    return {e["Type"].asInt(), e["Button"].asInt(), e["Action"].asString(), DelayText(e["Delay"])};
}

// A file's "Events" as JSON text: {type, button, action, delay text}.
inline std::string EventsJson(const std::vector<Ev>& events) {
    std::ostringstream s;
    s << "[";
    for (std::size_t i = 0; i < events.size(); ++i)
        s << (i ? "," : "") << R"({"Action":")" << events[i].action << R"(","Button":)" << events[i].button
          << R"(,"Delay":")" << events[i].delay << R"(","Type":)" << events[i].type << "}";
    return s.str() + "]";
}

class MacroWindowTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    static constexpr int kMouse = 2;
    static constexpr int kMouseElement = 1;
    static constexpr int kKey = 3;

    void SetUp() override {
        ASSERT_TRUE(LoadSkin({.hookMessages = true}));
        profile = CJsonFile::Load(apptest::StageFolder() + "DefaultData/DefaultGame.json");
        ASSERT_TRUE(profile.isObject());
        ASSERT_TRUE(CJsonFile::Save(path, profile));
    }
    void TearDown() override { ReleaseSkin(); }

    // The library: one entry per name, with ids "m0", "m1", ...
    void WriteLibrary(const std::vector<std::string>& names) {
        Json::Value index(Json::objectValue);
        for (std::size_t i = 0; i < names.size(); ++i) {
            Json::Value e;
            e["Guid"] = std::string("m").append(std::to_string(i));
            e["MacroName"] = names[i];
            index["MacroInfo"].append(e);
        }
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_macro.config", index));
    }
    void WriteMacro(const std::string& guid, const std::vector<Ev>& events) {
        home.WriteFile(folder + guid + ".mac", R"({"Events":)" + EventsJson(events) + R"(,"Guid":")" + guid + R"(","Version":64})");
    }
    std::vector<Ev> FileEvents(const std::string& guid) {
        std::vector<Ev> out;
        const Json::Value file = CJsonFile::Load(folder + guid + ".mac");
        for (const Json::Value& e : file["Events"]) out.push_back(EvOf(e));
        return out;
    }
    std::unique_ptr<CBrenxDeviceSetWnd> Open(std::uint16_t mask = kDeviceSetKeys) {
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        EXPECT_TRUE(CreateShown(*w, "DeviceSetWnd"));
        w->SetDeviceDataByIndex({}, mask, profile, CDuiString(path), kKey, kMouse, kMouseElement, 96);
        return w;
    }
    static CListUI* List(CBrenxDeviceSetWnd& w, const char* name) {
        CControlUI* c = Find(w, name);
        return c ? static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr;
    }
    // The event rows: the delay is the edit's text.
    static std::vector<Ev> Rows(CBrenxDeviceSetWnd& w) {
        std::vector<Ev> out;
        CListUI* list = List(w, "kb_Macro_list");
        for (int i = 0; list && i < list->GetCount(); ++i) {
            MacroEventRow* row = MacroEventRow::Of(list->GetItemAt(i));
            Ev e = EvOf(row->Event());
            e.delay = row->DelayEdit()->GetText().str();
            out.push_back(e);
        }
        return out;
    }
    static MacroEventRow* Row(CBrenxDeviceSetWnd& w, int i) {
        CListUI* list = List(w, "kb_Macro_list");
        return list ? MacroEventRow::Of(list->GetItemAt(i)) : nullptr;
    }
    // The macro page with entry n (from 1) selected, as the user opens it.
    static void OpenMacro(CBrenxDeviceSetWnd& w, int n) {
        Click(w, "macro_select_option");
        Click(w, "macro_name_check_" + std::to_string(n));
    }
    static void SelectRow(CBrenxDeviceSetWnd& w, int i) { List(w, "kb_Macro_list")->SelectItem(i); }

    // A key of the X keyboard (evdev number) pressed or released at the given time.
    static void Key(CBrenxDeviceSetWnd& w, int evdev, bool down, unsigned long time) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                    static_cast<quint32>(evdev + 8), 0, 0);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(w.GetWidget(), &e);
    }
    // The middle of a control, in the window.
    static QPoint Middle(CBrenxDeviceSetWnd& w, const char* name) {
        const RECT r = Find(w, name)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A mouse button pressed or released at a point of the window at the given time.
    static void Mouse(CBrenxDeviceSetWnd& w, Qt::MouseButton button, bool down, QPoint at, unsigned long time) {
        RECT window{};
        ::GetWindowRect(w.GetHWND(), &window);
        const QPointF global(at.x() + window.left, at.y() + window.top);
        QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(at), global, button,
                      down ? button : Qt::NoButton, Qt::NoModifier);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(w.GetWidget(), &e);
    }
    // Stops with a left click on Stop, as the user clicks it once it is drawn.
    static void ClickStop(CBrenxDeviceSetWnd& w, unsigned long time) {
        w.GetPaintManager()->Render();
        const QPoint stop = Middle(w, "Stop_redio_macro_btn");
        Mouse(w, Qt::LeftButton, true, stop, time);
        Mouse(w, Qt::LeftButton, false, stop, time + 50);
    }
    // Somewhere that takes no click: the footer beside OK.
    static QPoint Blank(CBrenxDeviceSetWnd& w) {
        const RECT r = Find(w, "devset_footer")->GetPos();
        return {r.left + 40, (r.top + r.bottom) / 2};
    }

    Json::Value profile;
};

}  // namespace macrotest
