/*
 * Finds the rows and pages of the main window's device list for the walks, and reads device
 * memories and JSON files to hold against them. An option number picks the row by its place in the
 * list, and the row's bound tab index picks its page. Controls are looked up anew on each call, so
 * no pointer is kept across a change of the list.
 */
#include "tests/walk/device_pages.h"

#include <json/json.h>

#include <fstream>

#include "devices/device_option.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"

namespace walk {
namespace {

CContainerUI* List() {
    CPaintManagerUI* pm = WindowNamed("MainWnd");
    return pm ? static_cast<CContainerUI*>(pm->FindControl("device_select_layout")) : nullptr;
}

// A null parent, or one without a manager, gives nullptr, so lookups can be chained unchecked.
CControlUI* SubOf(CControlUI* parent, const std::string& name) {
    return parent && parent->GetManager() ? parent->GetManager()->FindSubControlByName(parent, name.c_str()) : nullptr;
}

}  // namespace

CDeviceOptionUI* OptionRow(int option) {
    CContainerUI* list = List();
    return list && option < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(option)) : nullptr;
}

CControlUI* PageOf(int option) {
    CDeviceOptionUI* row = OptionRow(option);
    CPaintManagerUI* pm = WindowNamed("MainWnd");
    auto* pages = pm ? static_cast<CTabLayoutUI*>(pm->FindControl("brenx_device_switch")) : nullptr;
    // A negative index means the row is bound to no page.
    if (!row || !pages || row->GetBindTabIndex() < 0) return nullptr;
    return pages->GetItemAt(row->GetBindTabIndex());
}

Control RowControl(int option) {
    return Control("the device list's row " + std::to_string(option),
                   [option]() -> CControlUI* { return SubOf(OptionRow(option), "device_select"); });
}

Control PageControl(int option, const std::string& name) {
    return Control("\"" + name + "\" on the page of row " + std::to_string(option),
                   [option, name]() -> CControlUI* { return SubOf(PageOf(option), name); });
}

std::string TextOf(Story& s, const Control& c) {
    return s.Ui([&] {
        CControlUI* control = c.Find();
        // A text of its own keeps a missing control from passing for an empty one.
        return control ? std::string(control->GetText().GetData()) : std::string("(no control)");
    });
}

std::string RowName(Story& s, int option) {
    return TextOf(s, Control("the name of row " + std::to_string(option),
                             [option]() -> CControlUI* { return SubOf(OptionRow(option), "device_select_name"); }));
}

bool Listed(Story& s, int option) {
    return s.Ui([option] { return Shown(OptionRow(option)); });
}

bool OpenPage(Story& s, int option) {
    // The row must be shown before it is scrolled to, and in view before the click; the first
    // failure ends the attempt.
    if (!s.AwaitShown(RowControl(option)) || !s.ScrollIntoView(RowControl(option), Control("device_select_layout")) ||
        !s.Click(RowControl(option)))
        return false;
    return s.Await("the page of row " + std::to_string(option) + " on view", [option] {
        CDeviceOptionUI* row = OptionRow(option);
        return row && row->IsSelected() && Shown(PageOf(option));
    });
}

// All or nothing: with 64 bytes asked, a memory of 40 gives an empty vector, so a caller that has
// checked for empty may index up to length - 1.
std::vector<std::uint8_t> Settings(Rig& rig, const std::string& product, std::size_t length) {
    auto bytes = rig.Devices().Dump(rig.IdOf(product), "settings");
    if (!bytes || bytes->size() < length) return {};
    return std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length));
}

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

Json::Value ReadJson(const std::string& path) {
    std::ifstream in(path);
    Json::Value v;
    if (!in) return v;
    Json::CharReaderBuilder builder;
    std::string errors;
    // A failed parse may leave part of the file in v, so a fresh null value is returned.
    if (!Json::parseFromStream(builder, in, &v, &errors)) return Json::Value();
    return v;
}

}  // namespace walk
