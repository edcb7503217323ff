// A mouse control on its page, over a device host with the mouse plugged, with a user folder and a
// factory profile written by the test and a main window that records what it is told.
#pragma once

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "device_io/json_file.h"
#include "devices/korvane_mouse_device.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/win/window.h"

namespace mousetest {

// The smallest page that still has the controls the mouse binds by name. Its 22 keys and 12 lights
// match the counts SetUp passes by default, so a change to one side needs the other.
inline std::string MouseXml() {
    std::string x = R"(<Window size="800,600"><VerticalLayout name="root">
  <DeviceOption name="row" height="20"/>
  <KorvaneMouseDevice name="mouse">
  <Label name="text_test" visible="false"/>
  <TabLayout name="mouse_device_seting_layout" height="200">
    <SelectPanel name="view0">)";
    // Buttons sit 20 apart and are 18 wide, which leaves a gap of 2 so that none overlap: key 3
    // gets pos "60,0,78,18". The lights repeat this from y = 30.
    for (int k = 0; k < 22; ++k)
        x += "<DeviceKeyButton name=\"key_" + std::to_string(k) + "\" float=\"true\" pos=\"" + std::to_string(k * 20) +
             ",0," + std::to_string(k * 20 + 18) + ",18\"/>";
    for (int l = 0; l < 12; ++l)
        x += "<DeviceKeyButton name=\"light_" + std::to_string(l) + "\" float=\"true\" pos=\"" + std::to_string(l * 20) +
             ",30," + std::to_string(l * 20 + 18) + ",48\"/>";
    x += R"(<DeviceKeyButton name="light_0_0" float="true" pos="0,60,10,70"/>
      <DeviceKeyButton name="light_0_7" float="true" pos="10,60,20,70"/>
      <DeviceKeyButton name="light_1_0" float="true" pos="20,60,30,70"/>
      <DeviceKeyButton name="logo_button" tooltip="logo" float="true" pos="40,60,60,80"/>
    </SelectPanel>
    <SelectPanel name="view1"/>
  </TabLayout>
  <HorizontalLayout name="mouse_option_layout" height="20">
    <Option name="mouse_device_seting_option_0"/><Option name="mouse_device_seting_option_1"/>
  </HorizontalLayout>
  <List name="device_setkeyinfo_list" height="100"/>)";
    // Five rows, one for each stage that FactoryElement writes. Slider, edit, check and button
    // share the row's number as suffix.
    for (int n = 0; n < 5; ++n) {
        const std::string s = std::to_string(n);
        x += "<HorizontalLayout name=\"DPI_layout_" + s + "\" height=\"20\"><Option name=\"DPI_enable_check_" + s +
             "\"/><Slider name=\"DPI_slider_" + s + "\" min=\"0\" max=\"100\"/><Edit name=\"DPI_edit_" + s +
             "\"/><Button name=\"dpi_btn_" + s + "\"/></HorizontalLayout>";
    }
    for (int n = 0; n < 5; ++n) x += "<Option name=\"polling_rate_option_" + std::to_string(n) + "\"/>";
    x += R"(<Slider name="pointer_speed_slider" min="1" max="20"/><Option name="pointer_precision_check"/>
  <Option name="scrolls_page_check"/><Slider name="scroll_speed_slider" min="1" max="100"/>
  <Slider name="double_click_slider" min="200" max="900"/>
  </KorvaneMouseDevice></VerticalLayout></Window>)";
    return x;
}

// Adds the mouse element to the device elements. Names it does not know must go on to the base
// class, or the row and the buttons of the page would not be built.
struct MouseElements : devtest::DeviceElements {
    CControlUI* CreateControl(LPCTSTR name) override {
        if (StrEqNoCase(name, "KorvaneMouseDevice")) return new CKorvaneMouseDevice;
        return DeviceElements::CreateControl(name);
    }
};

// The main window: every message it is sent, in order.
struct MainWindowRecorder : IWindowProc {
    struct Msg {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    // Grows with each message, so a pointer from Last() may dangle once another message arrives.
    std::vector<Msg> got;
    HWND hwnd = nullptr;
    MainWindowRecorder() { hwnd = CreateWindowHandle(this); }
    // The window goes in the destructor body, before the members are destroyed, so a message sent
    // during the teardown still finds got.
    ~MainWindowRecorder() override { DestroyWindowHandle(hwnd); }
    LRESULT WindowProc(HWND, UINT msg, WPARAM w, LPARAM l) override {
        got.push_back({msg, w, l});
        return 0;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const Msg& m : got) n += m.msg == msg;
        return n;
    }
    // Searches from the back, so the newest match wins; null means no such message came.
    const Msg* Last(UINT msg) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->msg == msg) return &*it;
        return nullptr;
    }
};

// Replaces the old content, and binary mode keeps line ends as given.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}
// A file that cannot be opened gives an empty string, the same as an empty file, so the result
// does not prove that the file exists.
inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The element every mouse row of the factory file holds.
inline Json::Value FactoryElement() {
    Json::Value e;
    // A reference into e, so the values set through it end up in the element that is returned.
    Json::Value& li = e["LightInfo"];
    li["SelectItem"] = 3;
    li["Light"] = 4;
    li["Speed"] = 1;
    li["Direction"] = 1;
    li["MultiColor"] = 0;
    li["Red"] = 255;
    li["Green"] = 0x80;
    li["Blue"] = 0;
    static const unsigned codes[22] = {0x100100, 0x100200, 0x100400, 0x101000, 0x100800, 0x130100, 0x130200, 0x130300,
                                       0xA00300, 0x169001, 0x101001, 0x100801, 0x302302, 0xD00100, 0xD00200, 0x200059,
                                       0x20005A, 0x20005B, 0x20005C, 0x20005D, 0x20005E, 0};
    // Current and default assignment start out equal, so a later difference between them shows
    // that a key was reassigned.
    for (unsigned c : codes) {
        Json::Value k;
        k["Assignment"] = c;
        k["DefaultAssignment"] = c;
        e["KeyList"].append(k);
    }
    // This StageActive is the index of the stage in use: 1 picks the second colour below, FF 80
    // 00. Inside each stage the same key is set to 1 for all five.
    e["DPIStages"]["StageActive"] = 1;
    // Both axes get the same entry of this list. The values differ from stage to stage, so a
    // mix-up of stages shows.
    const int dpi[5] = {3, 7, 15, 28, 35};
    const int colour[5][3] = {{0xFF, 0, 0}, {0xFF, 0x80, 0}, {0x12, 0x34, 0x56}, {0, 0, 0xFF}, {0xFF, 0xFF, 0xFF}};
    for (int s = 0; s < 5; ++s) {
        Json::Value st;
        st["StageActive"] = 1;
        st["StageXY"] = s;
        st["StageDPIX"] = dpi[s];
        st["StageDPIY"] = dpi[s];
        st["StageColorR"] = colour[s][0];
        st["StageColorG"] = colour[s][1];
        st["StageColorB"] = colour[s][2];
        e["DPIStages"]["StageDPIs"].append(st);
    }
    Json::Value& ss = e["SystemStages"];
    ss["DoubleClickTime"] = 500;
    ss["MouseSpeed"] = 10;
    ss["PointerPrecision"] = 1;
    ss["ScorllPage"] = 0;
    ss["WheelScorlllinse"] = 3;
    e["ReportStages"]["StageActive"] = 2;
    Json::Value c;
    c["CorrectPixThresh"] = 7;
    c["CorrectMinSq"] = 9;
    c["CorrectSelect"] = 1;
    c["CorrectName"] = "desk";
    e["CorrectInfo"].append(c);
    return e;
}

inline Json::Value FactoryFile() {
    Json::Value root;
    // All 24 rows are alike, so a test may use an index from 0 to 23 and edit just its own row.
    for (int i = 0; i < 24; ++i) root["Device"].append(FactoryElement());
    return root;
}

// Program folder with the factory files, user folder, a page with the mouse control.
struct MouseFixture {
    devtest::TempFolder program;
    devtest::TempFolder data;
    // Ends with a slash, so tests append a file name directly.
    std::string userFolder;
    // Declared ahead of pm and so destroyed after it: the page ends while the device host still
    // exists.
    std::unique_ptr<devtest::HostRig> rig;
    MouseElements elements;
    devtest::ManualTimers timers;
    CPaintManagerUI pm;  // after the timers it uses, so it ends before them
    CControlUI* root = nullptr;
    CKorvaneMouseDevice* mouse = nullptr;
    CDeviceOptionUI* row = nullptr;
    MainWindowRecorder mainWindow;

    std::string oldDataHome;
    // Tells a variable that was unset from one that was set but empty, which oldDataHome alone
    // cannot do.
    bool hadDataHome = false;

    explicit MouseFixture(const std::string& product) {
        devtest::EnsureApp();
        if (const char* old = getenv("XDG_DATA_HOME")) oldDataHome = old, hadDataHome = true;
        // Set before the control is built, so its user files go to the temporary folder and not to
        // the home of whoever runs the test.
        setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        userFolder = data.path + "/PYR./";
        CPaintManagerUI::SetInstancePathForTesting((program.path + "/").c_str());
        // The folders have to be there before the saves and the skin images that follow. The
        // quotes keep a path with spaces in one piece.
        std::system(("mkdir -p '" + program.path + "/DefaultData' '" + program.path + "/skin' '" + userFolder + "'").c_str());
        // Both factory names get the same content, so the expected values do not depend on which
        // one is loaded.
        CJsonFile::Save(program.path + "/DefaultData/DefaultGame.json", FactoryFile());
        CJsonFile::Save(program.path + "/DefaultData/Default7604Game.json", FactoryFile());
        devtest::WriteSkinImages(program.path + "/skin");
        CPaintManagerUI::SetResourcePath((program.path + "/skin/").c_str());
        rig = std::make_unique<devtest::HostRig>(product);
        pm.Init(nullptr, "mousetest");
        // In place before the page is built, so timers started by controls during the build go to
        // the manual sink as well.
        pm.SetTimerSink(&timers);
        pm.SetClientSize(800, 600);
        CDialogBuilder builder;
        root = builder.Create(MouseXml().c_str(), nullptr, &elements, &pm);
        if (root) pm.AttachDialog(root);
        // The cast is unchecked and relies on MouseElements having made the element of this name.
        mouse = static_cast<CKorvaneMouseDevice*>(pm.FindControl("mouse"));
        row = static_cast<CDeviceOptionUI*>(pm.FindControl("row"));
    }
    ~MouseFixture() {
        // The effect thread and the input reports stop here, before the members are destroyed, as
        // the page, host and window all go after this body.
        if (mouse) {
            mouse->StopLightEffectThread();
            mouse->CloseInputReports(kKindMouse);
            mouse->CloseInputReports(kKindReceiver);
        }
        CPaintManagerUI::SetInstancePathForTesting(nullptr);
        if (hadDataHome) setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

    // The set-up the main window gives a mouse control at start-up.
    void SetUp(USHORT pid, int deviceIndex, int filterMode, int onboard = 1, int ledCount = 12) {
        HidInterfaceInfo r{};
        r.vid = 0x3938;
        r.pid = pid;
        r.kind = kKindMouse;
        r.role = kRoleMouseCommand;
        mouse->SetPageXmlName("mousedevice.xml");
        mouse->SetMainWindow(mainWindow.hwnd);
        mouse->SetKeyCount(22);
        mouse->SetLedCount(ledCount);
        mouse->SetDeviceIndex(deviceIndex);
        mouse->SetOnboardProfileMode(onboard);
        mouse->SetProfileName("Default_Game1");
        mouse->SetHidInterface(r);
        mouse->SetConfigName("brenx_light");
        // The profile keeps a device index of its own, which must agree with the control's.
        mouse->Profile().SetDeviceIndex(deviceIndex);
        mouse->SetLogoLedIndex(0);
        mouse->SetFilterDriverMode(filterMode);
        // Comes after the key and LED counts, as the page tests do it too, so the counts are known
        // when the buttons are bound.
        mouse->BindKeyControls();
        row->SetDevice(mouse);
    }
    // The host's first id is the cable device and the second the receiver; 0 stands for one that
    // is not plugged.
    int Cable() const { return rig->ids.empty() ? 0 : rig->ids[0]; }
    int Receiver() const { return rig->ids.size() > 1 ? rig->ids[1] : 0; }
    std::string PathOf(int device, const char* col) {
        auto s = rig->Host().Describe(device);
        // A device the host does not know and one without a matching path both give an empty
        // string. With several matches the first is returned.
        if (!s) return {};
        for (const std::string& p : s->paths)
            if (p.find(col) != std::string::npos) return p;
        return {};
    }
    bool OpenWired() { return rig->OpenWired(mouse->CommandChannel()); }
    bool OpenReceiver() {
        CDeviceCommandChannel& c = mouse->CommandChannel();
        // A failed open returns before the channel's connection type and open flag are touched.
        if (!c.wirelessInterface.OpenHidDevice(PathOf(Receiver(), "&col04"), 1, 1, 1, 0)) return false;
        c.SetConnectionType(2);
        c.open = 1;
        return true;
    }
    std::vector<std::uint8_t> Mem(int device, const char* name, std::size_t offset, std::size_t n) {
        auto m = rig->Host().Dump(device, name);
        // The whole range must lie inside the dump: offset 4 with n = 3 needs at least 7 bytes and
        // returns bytes 4 to 6. A shorter or unknown memory gives an empty vector, never a partial
        // one.
        if (!m || m->size() < offset + n) return {};
        return std::vector<std::uint8_t>(m->begin() + static_cast<long>(offset), m->begin() + static_cast<long>(offset + n));
    }
    // T is the caller's promise about the control's type, and nothing checks it at run time.
    template <class T = CControlUI>
    T* Find(const char* name) {
        return static_cast<T*>(pm.FindControl(name));
    }
};

inline void Pump(int ms = 0) {
    // The test comes after the first round, so Pump() with 0 still handles waiting events once. A
    // slow handler can carry it past ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (std::chrono::steady_clock::now() < end);
}

// What the mouse's queue holds (its driver calls among it) has run and the completions are back.
inline bool Settled(CKorvaneMouseDevice& mouse, int ms = 10000) {
    return devtest::PumpUntil([&] { return mouse.Queue().Idle(); }, ms);
}

}  // namespace mousetest
