// Dravik over a whole user folder (and its program folder's default data) in which one file was changed:
// what a start, a device's arrival and a game-mode switch read must never stop the program.
//
// One main window runs for the whole run on an in-process device host with the host keyboard and mouse
// and three listed devices; its user folder lies in memory (tmpfs where there is one), and every game file
// holds only the elements of the devices in play, so that a file is read in far less time than the window
// takes to redraw. Each input first puts every file back as the factory left it, then changes one: byte 0
// picks the file (the user folder's files, then the program's default data), byte 1 the way.
//   0: up to eight value replacements in the parsed file: two bytes pick a value of the file (in document
//      order), one byte what takes its place (a table of numbers beyond every range, texts, containers);
//   1: the bytes that follow are put into the file's text at the offset given by the next two bytes;
//   2: the bytes that follow are added after the file's value.
// Then the readers run in this process, as the program runs them: the start's default files, languages and
// light names, the three game-mode lists, every listed device's and both host pages' profile element
// (lights, keys, stages, calibrations, the custom light) of the game shown and of the game file changed,
// the settings file and the update check's time file. One input in kWholeWindowEvery (by its bytes, so a replay does the same), and every
// input when PYR_FUZZ_WHOLE_WINDOW is set, also goes through the window itself: the game-mode bar with the
// pages, every listed device's game-mode apply and both hosts' reloads. PYR_FUZZ_TARGETS set lists the
// files by their numbers on standard error (for new seeds).
#include <QApplication>
#include <QCoreApplication>

#include <json/value.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/default_files.h"
#include "app/language.h"
#include "device_io/json_access.h"
#include "device_io/profile_data.h"
#include "gamemode/game_mode_info.h"
#include "platform/win/settings.h"
#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "cloud/update_time.h"
#include "device_io/json_file.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/folders.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    std::string home;
    std::string user;      // the user folder
    std::string defaults;  // the program's default data
    std::string factory;   // the staged default data, never changed
    std::string userTemplate;
    std::vector<std::string> targets;  // every file an input may change, user folder first
    std::string settings;              // the settings file and the copy every input starts from
    std::string settingsTemplate;
    std::string changedDefault;        // the file of the default data the last input changed
    std::unique_ptr<emu::DriverHost> host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
};

Run& R() {
    static Run run;
    return run;
}

void Pump(int ms, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done && done()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The folder made the same as the template: what the input changed goes, what the run added goes.
void Reset(const std::string& folder, const std::string& from) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
    for (const auto& e : fs::directory_iterator(from, ec))
        fs::copy(e.path(), folder + e.path().filename().string(), fs::copy_options::recursive, ec);
}

// Arrays cut to a few entries: a reader's loop is the same over six entries as over a hundred, and a
// file read in a fraction of the time gives many more inputs.
constexpr Json::ArrayIndex kKeptEntries = 6;

void CutArrays(Json::Value& v) {
    if (v.isArray() && v.size() > kKeptEntries) v.resize(kKeptEntries);
    if (v.isArray() || v.isObject())
        for (Json::Value& child : v) CutArrays(child);
}

// Every JSON file of a folder made small: a game file (a "Device" array) keeps only the elements given
// (the others become null), and every array is cut.
void Shrink(const std::string& folder, const std::vector<int>& keep) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string path = e.path().string();
        if (e.path().extension() != ".json") continue;
        Json::Value root = CJsonFile::Load(path);
        if (!root.isObject()) continue;
        if (root["Device"].isArray()) {
            Json::Value& devices = root["Device"];
            for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
                if (std::find(keep.begin(), keep.end(), static_cast<int>(i)) == keep.end())
                    devices[i] = Json::Value();
                else
                    CutArrays(devices[i]);
            }
            // The elements after the last one kept read as missing, as nulls do.
            const int last = keep.empty() ? -1 : *std::max_element(keep.begin(), keep.end());
            if (devices.size() > static_cast<Json::ArrayIndex>(last + 1)) devices.resize(static_cast<Json::ArrayIndex>(last + 1));
        } else {
            CutArrays(root);
        }
        CJsonFile::Save(path, root);
    }
}

// Values beyond the ranges and types the files hold.
Json::Value Hostile(std::uint8_t kind) {
    switch (kind % 20) {
    case 0: return Json::Value(Json::UInt64(4294967296ull));
    case 1: return Json::Value(-1);
    case 2: return Json::Value(Json::UInt64(2147483648ull));
    case 3: return Json::Value(Json::Int64(-2147483649ll));
    case 4: return Json::Value(1e300);
    case 5: return Json::Value(-0.5);
    case 6: return Json::Value(256);
    case 7: return Json::Value(65536);
    case 8: return Json::Value("12345");
    case 9: return Json::Value("");
    case 10: return Json::Value("../../outside");
    case 11: return Json::Value(true);
    case 12: return Json::Value();
    case 13: return Json::Value(Json::arrayValue);
    case 14: return Json::Value(Json::objectValue);
    case 15: return Json::Value(Json::UInt64(18446744073709551615ull));
    case 16: return Json::Value(12345);
    case 17: return Json::Value(255);
    case 18: return Json::Value(1.5);
    default: {
        Json::Value v(Json::arrayValue);
        v.append(Json::Value(Json::objectValue));
        return v;
    }
    }
}

void Collect(Json::Value& v, std::vector<Json::Value*>& out) {
    out.push_back(&v);
    if (v.isArray() || v.isObject())
        for (Json::Value& child : v) Collect(child, out);
}

void Change(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const int way = data[0] % 3;
    ++data, --size;
    std::string text = CJsonFile::ReadText(path);
    if (way == 0) {
        Json::Value root = CJsonFile::Load(path);
        if (root.isNull()) return;
        for (int edit = 0; edit < 8 && size >= 3; ++edit, data += 3, size -= 3) {
            std::vector<Json::Value*> values;
            Collect(root, values);
            *values[(data[0] << 8 | data[1]) % values.size()] = Hostile(data[2]);
        }
        text = CJsonFile::StyledText(root);
    } else if (way == 1 && size >= 2) {
        const std::size_t at = text.empty() ? 0 : (data[0] << 8 | data[1]) % text.size();
        text.insert(at, reinterpret_cast<const char*>(data + 2), size - 2);
    } else {
        text.append(reinterpret_cast<const char*>(data), size);
    }
    CJsonFile::SaveText(path, text);
}

constexpr unsigned kWholeWindowEvery = 256;

// What a page or a device's open reads of one element of a profile file.
template <typename Profile>
void ReadElement(Profile& profile, const std::string& path, const std::string& defaults, int index,
                 const std::string& config) {
    profile.SetProfilePath(path);
    profile.SetDefaultProfilePath(defaults);
    profile.SetDeviceIndex(index);
    if (!config.empty()) profile.SetConfigPath(config);
    profile.LoadDevice(path);
    profile.GetLightInfo();
    profile.GetLightList();
    profile.GetKeyList();
    if (!config.empty()) profile.LoadConfig(config);
    profile.LoadLightEffect();
}

void ReadProfiles(const std::string& path) {
    Run& r = R();
    const std::string defaults = r.defaults + "DefaultGame.json";
    const std::string lights = r.user + "brenx_light.config";
    {
        CKeyboardProfiledata keyboard;  // the host keyboard's page
        ReadElement(keyboard, path, defaults, 0, lights);
        keyboard.GetSystemStages();
        CMouseProfiledata mouse;  // the host mouse's page
        ReadElement(mouse, path, defaults, 1, lights);
        mouse.GetDpiStages();
        mouse.GetSystemStages();
        mouse.GetCorrectInfo();
    }
    for (auto* list : {&r.wnd->KeyboardList(), &r.wnd->MouseList(), &r.wnd->MousePadList()})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c || !c->CommandChannel().IsOpen()) continue;
            if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(c)) {
                CKeyboardProfiledata p;
                ReadElement(p, path, defaults, k->Profile().GetDeviceIndex(), k->Profile().GetConfigPath());
                p.GetSystemStages();
            } else if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) {
                CMouseProfiledata p;
                ReadElement(p, path, defaults, m->Profile().GetDeviceIndex(), m->Profile().GetConfigPath());
                p.GetDpiStages();
                p.GetSystemStages();
                p.GetCorrectInfo();
            }
        }
}

// A game-mode list as the bar and the device settings window read it; the profile file of the game it
// has selected.
std::string ReadGameModeList(const std::string& name) {
    Run& r = R();
    Json::Value list = CJsonFile::Load(r.user + name);
    PutGameModeListInOrder(list);
    const int bar = CountBarGames(list);
    const Json::Value& entries = GameModeEntries(list);
    for (Json::ArrayIndex i = 0; i < entries.size() && i < 64; ++i) ReadGameModeInfo(entries[i]);
    int selected = JsonInt(list, "GmHardwareSelectIndex");
    if (selected < 0 || selected >= std::max(bar, 1)) selected = 0;
    const std::string uuid = ReadGameModeInfo(GameModeEntry(list, selected)).uuid;
    return uuid.empty() ? std::string() : r.user + uuid + ".json";
}

void RunWindowReaders() {
    CMainWnd& wnd = *R().wnd;
    wnd.BuildGameModeBar();
    // What each listed device's open reads: its set-up (a mouse stores its wireless light there) and the
    // game mode it then has applied. The open itself is not run again: it starts the device's threads.
    for (auto* list : {&wnd.KeyboardList(), &wnd.MouseList(), &wnd.MousePadList()})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c || !c->CommandChannel().IsOpen()) continue;
            if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c)) mouse->ReadDeviceSetup();
            ::SendMessage(wnd.GetHWND(), UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(c->GetDeviceIndex()), 0);
        }
    wnd.OnKeyboardProfileChanged();
    wnd.OnMouseProfileChanged();
    Pump(20);
}

void RunReaders(const std::string& changed, bool wholeWindow) {
    Run& r = R();
    CUsageStatistics statistics;
    GameModeState state;
    ProvisionDefaultFiles(r.user, r.defaults, statistics, state);
    ReadStoredLanguageIndex(r.defaults);
    for (int i = 0; i < 4; ++i) {
        LanguageEntry entry;
        LanguageAt(r.defaults, i, entry);
    }
    HostLightNames names;
    LoadHostLightNames(r.defaults, names);
    // The profiles of the game shown; of the hardware and the special game when their list or their file
    // is the one changed, and of any other game file changed.
    const std::string shown = ReadGameModeList("brenx_gm.config");
    const std::string hardware = ReadGameModeList("brenx_gm_7604.config");
    const std::string special = ReadGameModeList("brenx_special_gm.config");
    std::vector<std::string> games = {shown};
    auto add = [&games](const std::string& game) {
        if (!game.empty() && std::find(games.begin(), games.end(), game) == games.end()) games.push_back(game);
    };
    if (changed == r.user + "brenx_gm_7604.config") add(hardware);
    if (changed == r.user + "brenx_special_gm.config") add(special);
    if (changed.rfind(r.user, 0) == 0 && fs::path(changed).extension() == ".json") add(changed);
    for (const std::string& game : games)
        if (!game.empty()) ReadProfiles(game);
    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 1, now.wDay = 2, now.wHour = 3;
    RefreshUpdateCheckDue(r.user + kUpdateTimeFileName, now);
    if (wholeWindow) RunWindowReaders();
}

void End() {
    Run& r = R();
    if (r.wnd) {
        if (r.wnd->GetHWND()) ::DestroyWindow(r.wnd->GetHWND());
        QCoreApplication::processEvents();
        delete r.wnd;
        r.wnd = nullptr;
    }
    hid::SetBackendForTesting(nullptr);
    r.backend.reset();
    r.host.reset();
    CResourceManager::GetInstance()->Release();
    std::error_code ec;
    fs::remove_all(r.home, ec);
    fs::remove_all(r.defaults, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Run& r = R();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // In memory where there is room: every input rewrites the folder, and each save syncs its file.
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/pyr-fuzz-user-XXXXXX" : "/tmp/pyr-fuzz-user-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (!made) abort();
    r.home = made;
    for (const char* sub : {"/config", "/data", "/runtime", "/template", "/factory"}) fs::create_directories(r.home + sub);
    fs::permissions(r.home + "/runtime", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (r.home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (r.home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (r.home + "/runtime").c_str(), 1);
    static int argc = 1;
    static char arg0[] = "fuzz_user_folder";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);

    // The program folder beside the binary: the staged skin, and default data of its own to change.
    r.factory = r.home + "/factory/";
    Reset(r.factory, std::string(PYR_RESOURCE_STAGE) + "/DefaultData/");
    r.defaults = CMainWnd::GetDefaultDataFolder().str();
    std::error_code ec;
    fs::remove_all(r.defaults, ec);
    fs::create_directories(r.defaults);
    Reset(r.defaults, r.factory);
    r.user = CMainWnd::GetUserDataFolder().str();
    r.userTemplate = r.home + "/template/";

    CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
    if (!CResourceManager::GetInstance()->LoadResource("res.xml")) abort();
    RegisterShowMessage();
    RegisterOutsideMessages();
    RegisterControlFactories();

    r.host = std::make_unique<emu::DriverHost>();
    setenv("PYR_DEVICE_HOST", r.host->SocketPath().c_str(), 1);
    r.backend = hid::MakeHostBackend(r.host->SocketPath());
    hid::SetBackendForTesting(r.backend.get());
    for (const char* product : {"host-keyboard", "host-mouse", "keyboard-1205", "mouse-1253", "mouse-1193"})
        r.host->Devices().Plug(product);

    r.wnd = new CMainWnd();
    if (!r.wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight)) abort();
    auto opened = [&] {
        int open = 0;
        for (auto* list : {&r.wnd->KeyboardList(), &r.wnd->MouseList()})
            for (CKorvaneUSBDevice* c : *list) open += c && c->CommandChannel().IsOpen();
        return r.wnd->IsBootstrapped() && r.wnd->KeyboardChannel().IsOpen() && r.wnd->MouseChannel().IsOpen() && open >= 3;
    };
    Pump(10000, opened);
    if (!opened()) {
        std::fprintf(stderr, "boot %d kb %d ms %d\n", r.wnd->IsBootstrapped(), r.wnd->KeyboardChannel().IsOpen(), r.wnd->MouseChannel().IsOpen());
        for (auto* list : {&r.wnd->KeyboardList(), &r.wnd->MouseList()})
            for (CKorvaneUSBDevice* c : *list) std::fprintf(stderr, " %d", c ? c->CommandChannel().IsOpen() : -1);
        abort();
    }
    Pump(1000);  // the opened timers and what they load

    // Game files hold an element for every device there is: only those of the devices in play (the host
    // keyboard 0, the host mouse 1, the listed ones) are kept, in the factory copy and in the user folder.
    std::vector<int> inPlay = {0, 1};
    for (auto* list : {&r.wnd->KeyboardList(), &r.wnd->MouseList(), &r.wnd->MousePadList()})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c || !c->CommandChannel().IsOpen()) continue;
            if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(c)) inPlay.push_back(k->Profile().GetDeviceIndex());
            if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) inPlay.push_back(m->Profile().GetDeviceIndex());
        }
    for (const std::string& folder : {r.factory, r.defaults, r.user}) Shrink(folder, inPlay);

    // The folder as this start left it is the template every input starts from.
    Reset(r.userTemplate, r.user);
    for (const auto& e : fs::directory_iterator(r.userTemplate)) r.targets.push_back(r.user + e.path().filename().string());
    std::sort(r.targets.begin(), r.targets.end());
    std::vector<std::string> defaults;
    for (const auto& e : fs::directory_iterator(r.factory)) defaults.push_back(r.defaults + e.path().filename().string());
    std::sort(defaults.begin(), defaults.end());
    r.targets.insert(r.targets.end(), defaults.begin(), defaults.end());
    // The settings file last: the language the start reads from it.
    r.settings = SettingsFilePath();
    if (!fs::exists(r.settings)) WriteSettingString(kLanguageKeyPath, kLanguageValueName, "1");
    r.settingsTemplate = r.home + "/settings.ini";
    fs::copy_file(r.settings, r.settingsTemplate, fs::copy_options::overwrite_existing);
    r.targets.push_back(r.settings);
    std::atexit(End);
    if (getenv("PYR_FUZZ_TARGETS"))
        for (std::size_t i = 0; i < r.targets.size(); ++i) std::fprintf(stderr, "%zu %s\n", i, r.targets[i].c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Run& r = R();
    Reset(r.user, r.userTemplate);
    // Of the default data and the settings only what the last input changed: nothing else writes there.
    std::error_code ec;
    if (!r.changedDefault.empty()) {
        fs::remove_all(r.changedDefault, ec);
        if (r.changedDefault == r.settings)
            fs::copy_file(r.settingsTemplate, r.settings, ec);
        else
            fs::copy_file(r.factory + fs::path(r.changedDefault).filename().string(), r.changedDefault, ec);
    }
    const std::string& target = r.targets[data[0] % r.targets.size()];
    r.changedDefault = target.rfind(r.user, 0) == 0 ? std::string() : target;
    Change(target, data + 1, size - 1);
    // The window's own readers for a share of the inputs chosen by their bytes.
    unsigned hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    RunReaders(target, hash % kWholeWindowEvery == 0 || getenv("PYR_FUZZ_WHOLE_WINDOW"));
    return 0;
}
