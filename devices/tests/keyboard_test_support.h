// A keyboard control on its page, plugged into a device host, with the user and program folders of
// its own and an injected clock: the rig of the keyboard tests and benchmarks.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "device_io/device_tables.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/win/time.h"

namespace devtest {

// Builds everything a keyboard test needs around one real control: a page of XML with its key
// buttons, a factory profile in JSON, temporary folders, and a host with the product plugged in.
// The rig's constructor writes the files and installs the clock and the host backend before it
// creates the page, then configures the control. A test calls Open to connect the channel, loads
// the configuration, and moves the light effects on with Passes. The environment variable,
// instance path, clock and backend are process-wide, so two rigs must not be alive at once.
inline std::string KeyboardPageXml() {
    std::ostringstream x;
    x << R"(<Window size="800,300"><VerticalLayout>)"
      << R"(<DeviceOption name="row" height="30"><Option name="device_select" width="30"/></DeviceOption>)"
      << R"(<KorvaneKeyboardDevice name="kb"><SelectPanel name="keyboard_device_key_light_0" height="200">)";
    // Lays the keys out 23 to a row on a 30 pixel pitch, each 28 pixels square. Key 25 is column 2
    // of row 1 and gets the position 60,30,88,58; key 125 falls in row 5, so the grid is 180
    // pixels high and fits the panel's 200.
    for (int i = 0; i < 126; ++i)
        x << "<DeviceKeyButton name=\"key_" << i << "\" userdata=\"light_" << i << "\" float=\"true\" pos=\""
          << (i % 23) * 30 << "," << (i / 23) * 30 << "," << (i % 23) * 30 + 28 << "," << (i / 23) * 30 + 28 << "\"/>";
    x << "</SelectPanel>";
    for (int n = 0; n < 4; ++n)
        x << "<Option name=\"polling_rate_option_" << n << "\"/><Option name=\"repeat_delay_check_" << n << "\"/>";
    x << R"(<Option name="winlockflag_option"/><Option name="wflag_option"/><Option name="6flag_option"/>)"
      << R"(<Slider name="repeat_rate_slider" min="0" max="100"/><Label name="repeat_delay_time_label1"/>)"
      << R"(<RichEdit name="repeat_input_richedit"/><Button name="reset_repeat_btn"/><Label name="text_test"/>)"
      << "</KorvaneKeyboardDevice></VerticalLayout></Window>";
    return x.str();
}

// The command row of a keyboard PID in the interface table, and its input row.
inline HidInterfaceInfo KeyboardRow(std::uint16_t pid, std::uint16_t role = kRoleCommand) {
    for (const HidInterfaceInfo& r : kHidInterfaceTable)
        if (r.pid == pid && r.kind == kKindKeyboard && r.role == role) return r;
    // A PID or role that the table lacks gives a value-initialised row, not an error.
    return {};
}

// The temporary stream closes at the end of the statement, so the text can be read as soon as this
// returns. An existing file is replaced; the folder must already exist.
inline void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Points XDG_DATA_HOME somewhere for as long as it lives, then gives the old value back.
struct DataHome {
    std::string old;
    // Tells a variable that was unset from one that was set to an empty string, which the saved
    // text alone cannot.
    bool had = false;
    explicit DataHome(const std::string& path) {
        // The value is copied before setenv runs, because the pointer from getenv may not survive
        // the change.
        if (const char* v = std::getenv("XDG_DATA_HOME")) old = v, had = true;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (had) setenv("XDG_DATA_HOME", old.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
};

// The factory profile: every key at its own code, the given light state and area records.
inline std::string FactoryProfile(int mode, int brightness, int speed, int multi, int direction, int areaRecords = 0,
                                  int areaType = 1) {
    std::ostringstream x;
    x << R"({"Device":[{"LightInfo":{"SelectItem":)" << mode << R"(,"Light":)" << brightness << R"(,"Speed":)" << speed
      << R"(,"Direction":)" << direction << R"(,"MultiColor":)" << multi
      << R"(,"Red":200,"Green":100,"Blue":50},"SystemStages":{"Repeat":30,"RepeatDelay":2,"Key6Flag":1,"PollingRate":3,"WFlag":0,"WinFlag":1},"KeyList":[)";
    for (int i = 0; i < 126; ++i) {
        const key_table::Code c = DefaultKeyCodeTable[static_cast<std::size_t>(i)];
        // One number carries the whole code, with the type in the high byte: type 2, data 1 and 4
        // give 0x020104, written in decimal as 131332.
        const int packed = c.type << 16 | c.data1 << 8 | c.data2;
        x << (i ? "," : "") << R"({"Assignment":)" << packed << R"(,"DefaultAssignment":)" << packed << "}";
    }
    x << R"(],"LightList":[)";
    // The count is independent of the 126 keys: 0 leaves the list empty, and a test may ask for
    // 130 to have records beyond the last LED.
    for (int i = 0; i < areaRecords; ++i)
        x << (i ? "," : "") << R"({"LEDREGMode":)" << areaType
          << R"(,"LEDBrightness":4,"LEDSpeed":0,"LEDDirection":0,"LEDMultiColor":0,"red":1,"green":2,"blue":3})";
    x << "]}]}";
    return x.str();
}

struct KeyboardRig {
    TempFolder data;      // XDG_DATA_HOME: the user data folder "PYR./" lies inside
    TempFolder instance;  // the program folder with "DefaultData"
    TempFolder skin;
    // Has to be declared after the data folder: it is built from that folder's path, and being
    // destroyed first it restores the variable while the folder object still exists.
    DataHome home{data.path};
    ManualClock clock{1000};
    std::unique_ptr<HostRig> host;
    std::unique_ptr<Page> page;
    // Both pointers refer to controls found on the page and are not owned here; they are no longer
    // valid once the page is reset.
    CKorvaneKeyboardDevice* kb = nullptr;
    CDeviceOptionUI* row = nullptr;
    std::string userFolder;

    explicit KeyboardRig(std::uint16_t pid = 0x1269, const std::string& product = "keyboard-1269",
                         const std::string& profile = FactoryProfile(5, 4, 0, 1, 1)) {
        userFolder = data.path + "/PYR./";
        // WriteFile creates no folders, so both trees are made before the profile is written.
        std::system(("mkdir -p '" + userFolder + "' '" + instance.path + "/DefaultData'").c_str());
        CPaintManagerUI::SetInstancePathForTesting((instance.path + "/").c_str());
        WriteFile(instance.path + "/DefaultData/DefaultGame.json", profile);
        WriteSkinImages(skin.path);
        SetClockForTesting(&clock);
        host = std::make_unique<HostRig>(product);
        page = std::make_unique<Page>(skin.path, KeyboardPageXml(), 800, 300);
        kb = page->Find<CKorvaneKeyboardDevice>("kb");
        row = page->Find<CDeviceOptionUI>("row");
        // Without the control the rig stays unconfigured, and the destructor allows for that. The
        // other helpers that use the control need it to be present.
        if (!kb) return;
        kb->SetPageXmlName("keyboard.xml");
        kb->SetKeyCount(126);
        kb->SetLedCount(126);
        kb->SetDeviceIndex(0);
        kb->SetProfileName("Default_Game1");
        kb->SetHidInterface(KeyboardRow(pid));
        kb->SetConfigName("brenx_light");
        kb->BindKeyControls();
        kb->SetOwnerOption(row);
        // A fixed seed keeps the effects that draw random numbers repeatable, which the golden
        // frame hashes depend on.
        kb->SeedRandom(7);
    }
    // The order matters: the control's light thread, input reports and frame sender are stopped
    // while it still exists, then the page goes, then the host whose backend it used, and the
    // clock is uninstalled last.
    ~KeyboardRig() {
        if (kb) {
            kb->StopLightEffectThread();
            kb->CloseInputReports();
            kb->FrameSender().Stop();
        }
        page.reset();
        host.reset();
        SetClockForTesting(nullptr);
        CPaintManagerUI::SetInstancePathForTesting(nullptr);
    }
    bool Open() { return host->OpenWired(kb->CommandChannel()); }
    std::vector<std::uint8_t> Memory(const std::string& name, std::size_t offset, std::size_t n) {
        auto m = host->Host().Dump(host->id, name);
        // A range may end exactly at the end of the region; one byte more, or a region that cannot
        // be dumped, gives an empty vector.
        if (!m || offset + n > m->size()) return {};
        return std::vector<std::uint8_t>(m->begin() + static_cast<long>(offset), m->begin() + static_cast<long>(offset + n));
    }
    std::vector<int> Commands() {
        std::vector<int> out;
        // Keeps byte 3 of each logged output report, in log order, so a report must have at least
        // four bytes.
        for (const auto& r : host->Host().OutputLog(host->id)) out.push_back(r[3]);
        return out;
    }
    // Sets the keyboard's onboard record as the device reports it, and reads it.
    void DeviceRecord(int mode, int brightness, int speed, int multi, int direction, int r = 200, int g = 100, int b = 50) {
        // The device stores speed reversed: 0 becomes 2 and 2 becomes 0. A speed of 20 gives -18,
        // which wraps to 238 in the byte, and tests use that for a speed outside the table.
        const std::vector<std::uint8_t> rec = {0, std::uint8_t(mode), std::uint8_t(brightness), std::uint8_t(2 - speed),
                                               std::uint8_t(direction), std::uint8_t(multi), std::uint8_t(r),
                                               std::uint8_t(g), std::uint8_t(b)};
        host->Host().Poke(host->id, "settings", 0, rec);
        // The poke changes only the host's memory; the control has the new state after this read.
        kb->ReadLightSettings();
    }
    // Wakes of the light thread 2 ms apart: two 1 ms passes and one counted tick each.
    void Passes(int n) {
        for (int i = 0; i < n; ++i) {
            // Time moves before the pass, so each pass sees 2 ms gone by; Passes(30) covers 60 ms
            // without any real waiting.
            clock.Advance(2);
            kb->LightPass();
        }
    }
};

}  // namespace devtest
