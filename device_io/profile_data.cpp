/*
 * Holds one device's element of a JSON profile file in memory, translates its keys to and from
 * plain settings structs, and merges it back into the file. A load finds the element by device
 * index and falls back to the factory file; getters and setters then work on that copy. A save is
 * first taken as a snapshot with a rising generation number, then run on the calling thread or on
 * a single saver thread, which writes the newest snapshot for that path and index. FileGuard
 * covers the file and the cache of its last written text, Guard the snapshot records.
 */
#include "device_io/profile_data.h"

#include "device_io/json_access.h"
#include "device_io/light_files.h"
#include "device_io/text_utils.h"
#include "platform/win/file_io.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Keeps the low eight bits rather than clamping: a stored 300 reads as 44.
std::uint8_t Byte(const Json::Value& object, const char* key)
{
    return static_cast<std::uint8_t>(JsonInt(object, key) & 0xFF);
}

// Keeps the low sixteen bits rather than clamping: a stored 70000 reads as 4464.
std::uint16_t Word(const Json::Value& object, const char* key)
{
    return static_cast<std::uint16_t>(JsonInt(object, key) & 0xFFFF);
}

std::uint8_t Flag(const Json::Value& object, const char* key)
{
    return JsonBool(object, key) ? 1 : 0;
}

// The folder part of a path, with its trailing "/"; empty when the path has no folder.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The result refers into file, so file must outlive it. An entry that is not an object reads as
// null, which LoadDevice takes as a missing element.
const Json::Value& ElementAt(const Json::Value& file, int index)
{
    // Tested before the cast: ArrayIndex is unsigned, so -1 would turn into 4294967295.
    if (index < 0)
        return JsonNull();
    const Json::Value& element = JsonAt(JsonArray(file, "Device"), static_cast<Json::ArrayIndex>(index));
    return element.isObject() ? element : JsonNull();
}

// Ties a key of "SystemStages" to its struct field, so that the getter and the setter walk the
// same rows and cannot disagree on a name.
struct KeyboardKey {
    const char* key;
    std::uint16_t KeyboardSystemSettings::*field;
};
constexpr KeyboardKey kKeyboardKeys[] = {
    {"Repeat", &KeyboardSystemSettings::repeat},       {"RepeatDelay", &KeyboardSystemSettings::repeatDelay},
    {"Key6Flag", &KeyboardSystemSettings::key6Flag},   {"PollingRate", &KeyboardSystemSettings::pollingRate},
    {"WFlag", &KeyboardSystemSettings::wFlag},         {"WinFlag", &KeyboardSystemSettings::winFlag},
};

struct MouseKey {
    const char* key;
    std::uint16_t MouseSystemSettings::*field;
};
// The spellings are the ones read from and written to the files; changing one would leave values
// stored under the old key unread. The report rate has no row because it lives in another object,
// "ReportStages".
constexpr MouseKey kMouseKeys[] = {
    {"DoubleClickTime", &MouseSystemSettings::doubleClickTime},
    {"MouseSpeed", &MouseSystemSettings::mouseSpeed},
    {"PointerPrecision", &MouseSystemSettings::pointerPrecision},
    {"ScorllPage", &MouseSystemSettings::scrollPage},
    {"WheelScorlllinse", &MouseSystemSettings::wheelLines},
};

struct WebCamKey {
    const char* key;
    std::int32_t WebCamProperties::*field;
    // Selects JsonBool for reading, which gives the field exactly 1 or 0; the other rows take the
    // number as it is.
    bool boolean;
};
constexpr WebCamKey kWebCamKeys[] = {
    {"Brightness", &WebCamProperties::brightness, false},
    {"Contrast", &WebCamProperties::contrast, false},
    {"Saturation", &WebCamProperties::saturation, false},
    {"Hue", &WebCamProperties::hue, false},
    {"BacklightCompensation", &WebCamProperties::backlightCompensation, false},
    {"Sharpness", &WebCamProperties::sharpness, false},
    {"Gamma", &WebCamProperties::gamma, false},
    {"ColorEnable", &WebCamProperties::colorEnable, true},
    {"WhiteBalance", &WebCamProperties::whiteBalance, false},
    {"Focus", &WebCamProperties::focus, false},
    {"Gain", &WebCamProperties::gain, false},
    {"AutoWhiteBalance", &WebCamProperties::autoWhiteBalance, true},
    {"AutoFocus", &WebCamProperties::autoFocus, true},
    {"Antiflish0", &WebCamProperties::antiFlicker, false},
    {"MicorScroll", &WebCamProperties::microScroll, false},
    {"DeviceLight", &WebCamProperties::deviceLight, false},
    {"VideoFix", &WebCamProperties::videoFix, false},
    {"CoolWarmTone", &WebCamProperties::coolWarmTone, false},
};

}  // namespace

void CBasicProfiledata::SetProfilePath(const std::string& path)
{
    if (!path.empty())
        profilePath_ = path;
}

void CBasicProfiledata::SetDefaultProfilePath(const std::string& path)
{
    if (!path.empty())
        defaultProfilePath_ = path;
}

Json::Value CBasicProfiledata::LoadDevice(const std::string& path)
{
    RunTakenSaves();
    const Json::Value file = jsonFile_.Load(path);
    const Json::Value* element = &ElementAt(file, deviceIndex_);
    // Declared outside the branch because element may point into it until the copy into element_
    // below.
    Json::Value factory;
    if (element->isNull()) {
        factory = jsonFile_.Load(defaultProfilePath_);
        element = &ElementAt(factory, deviceIndex_);
        // Failing keeps a user file that is not a profile file; the element still serves from memory.
        TakeSave(*element, path).Run();
    }
    element_ = *element;
    return element_;
}

// The saves of one profile object: the newest taken and not yet written, and the newest written, per file
// and element. Its fields are guarded by Guard(); the file's read, change and replace by FileGuard().
struct ProfileSaveState {
    struct Taken {
        std::string path;
        int index = 0;
        // Shared and const, so RunSave can copy the record under Guard and write the element after
        // releasing it, even if a newer save replaces the record meanwhile.
        std::shared_ptr<const Json::Value> element;
        std::uint64_t generation = 0;
    };
    // Counts the saves of all keys of one profile object. The first save gets 1, so a key with no
    // entry in written, which reads as 0, is older than any save taken.
    std::uint64_t generations = 0;
    // One record per key from SaveKey: a newer save of the same path and index replaces the older
    // one, which then never reaches the file by itself.
    std::map<std::string, Taken> taken;
    std::map<std::string, std::uint64_t> written;
    // The whole file as it was last written, to skip parsing it again while it is unchanged (FileGuard).
    std::string savedPath;
    // Describes the same file content as savedPath and savedFile; the three are set together after
    // a successful write and cleared together before the next one.
    std::string savedBytes;
    Json::Value savedFile;
    // savedBytes in pieces: the text before the first element, then each element's text and the text after it.
    std::vector<std::string> savedPieces;
};

namespace {

// Never destroyed: a profile object that outlives the statics still saves at its end.
std::mutex& Guard()
{
    static auto* m = new std::mutex;
    return *m;
}

// Every profile object's save reads, changes and replaces a file that others' elements share: one at a time.
std::mutex& FileGuard()
{
    static auto* m = new std::mutex;
    return *m;
}

// The index has no line break in it, so the last '\n' separates the two parts clearly: index 2 of
// "a.json" gives "a.json", a line break and "2".
std::string SaveKey(const std::string& path, int index)
{
    return path + '\n' + std::to_string(index);
}

// Looks through the whole tree, since jsoncpp attaches comments to values at any depth and a
// single nested one is enough to rule out styling the element alone.
bool HasComments(const Json::Value& v)
{
    for (const Json::CommentPlacement at : {Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter})
        if (v.hasComment(at))
            return true;
    if (v.isArray() || v.isObject())
        for (const Json::Value& child : v)
            if (HasComments(child))
                return true;
    return false;
}

// The styled text of an element of "Device" as it stands inside the file (two levels in); empty for an
// element whose text could depend on its neighbours (not a non-empty object, or with comments).
std::string ElementText(const Json::Value& element)
{
    if (!element.isObject() || element.empty() || HasComments(element))
        return {};
    std::string text = CJsonFile::StyledText(element);
    // Relies on StyledText ending in exactly these four characters; if that ending changes, this
    // length has to change with it.
    text.resize(text.size() - 4);  // the document's own end, "\r\n\r\n"
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // JSON writes a line break inside a string as an escape, so a raw '\n' here ends a line of the
    // layout. The first line gets no indent, as the text before the element already holds it.
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += "      ";
    }
    return out;
}

// The file's styled text cut at its elements, so that a save of one element styles that element alone.
// Kept only when the pieces give back exactly the text the whole file styles to.
std::vector<std::string> StyledPieces(const Json::Value& file, const std::string& bytes)
{
    const Json::Value& devices = JsonMember(file, "Device");
    if (!file.isObject() || !devices.isArray() || devices.empty())
        return {};
    // Each element stands in as an object of one marker member, which styles as the element would.
    Json::Value marked(Json::objectValue);
    // Everything outside "Device" is copied, so the outline has the file's real surroundings.
    // jsoncpp orders object members by name, so adding "Device" last does not move it.
    for (const std::string& name : file.getMemberNames())
        if (name != "Device")
            marked[name] = file[name];
    Json::Value& markers = marked["Device"];
    markers = Json::Value(Json::arrayValue);
    const std::string tag = "\x01pyr-element-";
    // The index makes each marker different, and the closing character keeps marker 1 from
    // matching the start of marker 12.
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i)
        markers[i][tag + std::to_string(i) + "\x01"] = 0;
    const std::string outline = CJsonFile::StyledText(marked);
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        // Put through ElementText as well, so that it carries the same indent as in the outline
        // and can be found there. The search goes on from the end of the previous marker, which
        // keeps the elements in order.
        const std::string marker = ElementText(markers[i]);
        const std::size_t at = outline.find(marker, from);
        std::string element = ElementText(devices[i]);
        // One element that cannot be styled alone gives up the whole cut; StoreElement then styles
        // the complete file.
        if (at == std::string::npos || element.empty())
            return {};
        pieces.push_back(outline.substr(from, at - from));
        pieces.push_back(std::move(element));
        from = at + marker.size();
    }
    // The closing piece makes 2n + 1 pieces for n elements, with element i at 2 * i + 1.
    // StoreElement depends on this layout.
    pieces.push_back(outline.substr(from));
    std::string whole;
    whole.reserve(bytes.size());
    for (const std::string& piece : pieces)
        whole += piece;
    if (whole != bytes)
        return {};
    return pieces;
}

// Reads the file, changes one element and replaces the file, returning false without writing when
// the content is not a profile. The caller must hold FileGuard throughout, as the cached copy in
// kept is used and changed without any other lock.
bool StoreElement(ProfileSaveState& kept, const Json::Value& value, const std::string& path, int index)
{
    if (path.empty() || index < 0)
        return false;
    JsonFileState state;
    Json::Value file;
    // The file as this object last wrote it is not parsed again: a run of saves (each stage click)
    // reads it only to see that nobody else changed it.
    std::string onDisk;
    std::vector<std::string> pieces;
    // The cheap comparisons come first, so the file is read here only if this object wrote that
    // path last. The byte comparison then shows whether the cached tree still matches the file.
    if (path == kept.savedPath && !kept.savedBytes.empty() &&
        ReadWholeFile(path, kMaxJsonFileBytes, onDisk) == FileReadResult::Ok && onDisk == kept.savedBytes) {
        file = std::move(kept.savedFile);
        // Cut at the second save in a row, so that saves taking turns with others' style the file once.
        pieces = kept.savedPieces.empty() ? StyledPieces(file, onDisk) : std::move(kept.savedPieces);
        state = JsonFileState::Parsed;
    } else {
        file = CJsonFile::Load(path, state);
    }
    // Emptied before anything below can fail: the tree may have been moved out already, and after
    // an early return the next save must parse the file again.
    kept.savedPath.clear();
    kept.savedBytes.clear();
    kept.savedFile = Json::Value();
    kept.savedPieces.clear();
    switch (state) {
    case JsonFileState::Missing:
    case JsonFileState::Empty:
        // With nothing to preserve, the save starts from an empty object and creates the file's
        // content.
        file = Json::Value(Json::objectValue);
        break;
    case JsonFileState::Parsed:
        if (!file.isObject())
            return false;
        // A missing or null "Device" is accepted and becomes an array below; any other type is
        // refused, so its value is not overwritten.
        if (const Json::Value& devices = JsonMember(file, "Device"); !devices.isNull() && !devices.isArray())
            return false;
        break;
    case JsonFileState::Invalid:
    case JsonFileState::Unreadable:
    case JsonFileState::TooLarge:
    case JsonFileState::Trailing:
        return false;
    }
    // The tree is changed even when the pieces supply the text, because it is cached beside the
    // bytes and has to match them at the next save.
    JsonWriteAt(JsonWriteArray(file, "Device"), static_cast<Json::ArrayIndex>(index)) = value;
    // The file as last written, with one element changed: only that element is styled again.
    const std::size_t slot = 2 * static_cast<std::size_t>(index) + 1;
    std::string element = slot < pieces.size() ? ElementText(value) : std::string();
    std::string bytes;
    // Also empty when the new value is null, an empty object or holds comments, as ElementText
    // declines those.
    if (!element.empty()) {
        pieces[slot] = std::move(element);
        bytes.reserve(onDisk.size() + onDisk.size() / 8);
        for (const std::string& piece : pieces)
            bytes += piece;
    } else {
        bytes = CJsonFile::StyledText(file);
        // The old pieces no longer describe the file; the next save cuts new ones if it finds the
        // file unchanged.
        pieces.clear();
    }
    if (!CJsonFile::SaveText(path, bytes))
        return false;
    // Text over the limit could not be read back by the check at the top, so caching it would gain
    // nothing. Without a cached path the next save simply parses the file.
    if (bytes.size() <= kMaxJsonFileBytes && bytes.find('\0') == std::string::npos) {
        kept.savedPath = path;
        kept.savedBytes = std::move(bytes);
        kept.savedFile = std::move(file);
        kept.savedPieces = std::move(pieces);
    }
    return true;
}

// Writes the newest save taken of key unless one at least as new as generation is in the file already.
bool RunSave(ProfileSaveState& s, const std::string& key, std::uint64_t generation)
{
    // Lock order: FileGuard first, then Guard. Taking them the other way round elsewhere could
    // deadlock. Guard is released during the file work, so taking a save does not wait for the
    // disk.
    std::lock_guard<std::mutex> fileLock(FileGuard());
    ProfileSaveState::Taken newest;
    {
        std::lock_guard<std::mutex> lock(Guard());
        // With saves 1 and 2 taken of one key, running 1 writes element 2 and records 2 here;
        // running 2 later finds 2 >= 2 and reports success without touching the file.
        if (s.written[key] >= generation)
            return true;
        const auto it = s.taken.find(key);
        if (it == s.taken.end())
            return false;  // not reached: a save not yet written stays taken
        newest = it->second;
    }
    const bool ok = StoreElement(s, *newest.element, newest.path, newest.index);
    std::lock_guard<std::mutex> lock(Guard());
    // The record stays in taken, so the next load or the destructor tries this save again.
    if (!ok)
        return false;
    s.written[key] = newest.generation;
    // Looked up again because Guard was free during the write: if generation 3 was taken while 2
    // was being written, 3 must stay waiting.
    const auto it = s.taken.find(key);
    if (it != s.taken.end() && it->second.generation <= newest.generation)
        s.taken.erase(it);
    return true;
}

}  // namespace

std::unique_lock<std::mutex> HoldProfileFiles()
{
    return std::unique_lock<std::mutex>(FileGuard());
}

namespace {

// One thread runs the saves handed off, in the order handed, so a device's write need not wait for its file.
class ProfileSaver {
public:
    std::shared_future<bool> Add(std::packaged_task<bool()> task)
    {
        // The future has to be fetched before the task is moved into the queue, where the saver
        // thread may take it at once.
        std::shared_future<bool> result = task.get_future().share();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Called after the lock is released, so the woken thread does not run straight into a held
        // mutex.
        wake_.notify_one();
        return result;
    }

    // Never destroyed (nor its thread ended), like the locks: a worker may hand a save off while statics end.
    static ProfileSaver& Instance()
    {
        static auto* saver = new ProfileSaver;
        return *saver;
    }

private:
    ProfileSaver() : thread_([this] { Loop(); }) {}

    // Holds the mutex only to fetch a task and runs it unlocked, so Add does not wait for a file.
    // A packaged_task keeps an exception in its future, so a throwing save or callback does not
    // end the thread.
    void Loop()
    {
        for (;;) {
            std::packaged_task<bool()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The condition covers both spurious wake-ups and tasks queued before the thread
                // began to wait.
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<bool()>> tasks_;
    // Must stay the last member: members are built in declaration order, and Loop uses the mutex,
    // the condition and the queue as soon as the thread starts.
    std::thread thread_;
};

}  // namespace

bool CProfileSave::Run() const
{
    // A default-constructed save has no state and reports false.
    return state_ && RunSave(*state_, key_, generation_);
}

std::shared_future<bool> CProfileSave::RunOnSaver(std::function<void(bool)> then) const
{
    // The task owns a copy of the save, whose shared state lives on even if the profile object
    // ends first. The callback runs before the future becomes ready, so it must not wait for that
    // same future.
    return ProfileSaver::Instance().Add(std::packaged_task<bool()>([save = *this, then = std::move(then)] {
        const bool saved = save.Run();
        if (then) then(saved);
        return saved;
    }));
}

CBasicProfiledata::CBasicProfiledata() : saves_(std::make_shared<ProfileSaveState>()) {}

CBasicProfiledata::~CBasicProfiledata()
{
    RunTakenSaves();
}

// Saves taken and not yet written go to their files first, so what is read is what was last taken.
void CBasicProfiledata::RunTakenSaves()
{
    if (!saves_)
        return;
    // Collected under Guard but run after its release: RunSave locks Guard itself, which is not
    // recursive, and erases from the map walked here.
    std::vector<CProfileSave> waiting;
    {
        std::lock_guard<std::mutex> lock(Guard());
        for (const auto& [key, taken] : saves_->taken) {
            CProfileSave save;
            save.state_ = saves_;
            save.key_ = key;
            save.generation_ = taken.generation;
            waiting.push_back(std::move(save));
        }
    }
    // Results are not checked; a save that fails stays in taken.
    for (const CProfileSave& save : waiting)
        save.Run();
}

CProfileSave CBasicProfiledata::TakeSave(const Json::Value& value, const std::string& path)
{
    CProfileSave save;
    save.state_ = saves_;
    save.key_ = SaveKey(path, deviceIndex_);
    auto element = std::make_shared<const Json::Value>(value);  // the copy outside the lock
    std::lock_guard<std::mutex> lock(Guard());
    // Numbered and recorded under the same lock, so the record in taken always has the highest
    // generation handed out for its key.
    save.generation_ = ++saves_->generations;
    saves_->taken[save.key_] = {path, deviceIndex_, std::move(element), save.generation_};
    return save;
}

CProfileSave CBasicProfiledata::TakeSave()
{
    return TakeSave(element_, profilePath_);
}

bool CBasicProfiledata::Save()
{
    // Goes through the virtual SaveDevice, so a derived class that overrides it also receives
    // plain saves; TakeSave does not pass that way.
    return SaveDevice(element_, profilePath_);
}

// Does not touch element_: a value other than the held element reaches the file while the getters
// still show the old one.
bool CBasicProfiledata::SaveDevice(const Json::Value& value, const std::string& path)
{
    return TakeSave(value, path).Run();
}

// Replaces the complete file with no merging and no generation, unlike SaveDevice, which changes a
// single element.
bool CBasicProfiledata::SaveJson(const Json::Value& value, const std::string& path)
{
    return jsonFile_.Save(path, value);
}

DeviceLightState CBasicProfiledata::GetLightInfo()
{
    const Json::Value& info = JsonObject(element_, "LightInfo");
    DeviceLightState state;
    state.mode = Byte(info, "SelectItem");
    state.brightness = Byte(info, "Light");
    state.speed = Byte(info, "Speed");
    state.direction = Flag(info, "Direction");
    state.multiColor = Flag(info, "MultiColor");
    state.red = Byte(info, "Red");
    state.green = Byte(info, "Green");
    state.blue = Byte(info, "Blue");
    // LoadLightEffect picks its light from this cached mode, not from the element, so this getter
    // or SetLightInfo has to run before it.
    lightState_ = state;
    return state;
}

void CBasicProfiledata::SetLightInfo(const DeviceLightState& state)
{
    lightState_ = state;
    // Built from scratch, so any member of the old "LightInfo" besides these eight is dropped.
    Json::Value info(Json::objectValue);
    info["SelectItem"] = state.mode;
    info["Light"] = state.brightness;
    info["Speed"] = state.speed;
    info["Direction"] = state.direction;
    info["MultiColor"] = state.multiColor;
    info["Red"] = state.red;
    info["Green"] = state.green;
    info["Blue"] = state.blue;
    JsonWriteMember(element_, "LightInfo") = std::move(info);
}

std::vector<DeviceLightState> CBasicProfiledata::GetLightList()
{
    std::vector<DeviceLightState> list;
    const Json::Value& entries = JsonArray(element_, "LightList");
    list.resize(entries.size());
    ParseLedEffectList(entries, list, list.size());
    lightList_ = list;
    return list;
}

std::vector<KeyListEntry> ParseKeyList(const Json::Value& keyList)
{
    std::vector<KeyListEntry> list;
    if (!keyList.isArray())
        return list;
    list.reserve(keyList.size());
    for (Json::ArrayIndex k = 0; k < keyList.size(); ++k) {
        const Json::Value& entry = keyList[k];
        // Unsigned, so that shifting a value with the top bit set is well defined. For example
        // 0x020105 (131333) splits into type 2, data1 1 and data2 5; the casts drop bits 24 and
        // up.
        const unsigned a = static_cast<unsigned>(JsonInt(entry, "Assignment"));
        const unsigned d = static_cast<unsigned>(JsonInt(entry, "DefaultAssignment"));
        KeyListEntry e;
        // An entry's key is its position in the list, so removing or inserting an entry renumbers
        // those after it.
        e.key = e.defaultKey = static_cast<std::uint16_t>(k);
        e.type = static_cast<std::uint8_t>(a >> 16);
        e.data1 = static_cast<std::uint8_t>(a >> 8);
        e.data2 = static_cast<std::uint8_t>(a);
        e.defaultType = static_cast<std::uint8_t>(d >> 16);
        e.defaultData1 = static_cast<std::uint8_t>(d >> 8);
        e.defaultData2 = static_cast<std::uint8_t>(d);
        list.push_back(e);
    }
    return list;
}

std::vector<KeyListEntry> CBasicProfiledata::GetKeyList()
{
    keyList_ = ParseKeyList(JsonArray(element_, "KeyList"));
    return keyList_;
}

Json::Value CBasicProfiledata::LoadConfig(const std::string& path)
{
    // Kept for LoadLightEffect, which gives no steps until this has run. The path here does not
    // set configPath_, which supplies the folder of the light files.
    config_ = jsonFile_.Load(path);
    return config_;
}

std::vector<LightEffectStep> CBasicProfiledata::LoadLightEffect()
{
    std::vector<LightEffectStep> steps;
    // With 10 built-in lights, mode 12 gives position 2, the third custom light; mode 5 gives -5,
    // a built-in light with no steps to load.
    const int position = lightState_.mode - builtInLightCount_;
    if (!config_.isNull() && position >= 0) {
        const Json::Value& entry = JsonAt(LightIndexList(config_, deviceIndex_), static_cast<Json::ArrayIndex>(position));
        // An empty result means the entry names no usable file, and the steps stay empty.
        const std::string path = LightFilePath(FolderOf(configPath_), JsonStringOnly(entry, "Guid"));
        if (!path.empty())
            steps = ReadLightEffectSteps(jsonFile_.Load(path));
    }
    customLight_ = steps;
    return steps;
}

KeyboardSystemSettings CKeyboardProfiledata::GetSystemStages()
{
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    KeyboardSystemSettings settings;
    for (const auto& k : kKeyboardKeys)
        settings.*k.field = Word(stages, k.key);
    systemSettings_ = settings;
    return settings;
}

void CKeyboardProfiledata::SetSystemStages(const KeyboardSystemSettings& settings)
{
    systemSettings_ = settings;
    // Only the keys of the table are assigned, so other members of "SystemStages" keep their
    // values.
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kKeyboardKeys)
        stages[k.key] = settings.*k.field;
}

std::vector<DpiStageRecord> CMouseProfiledata::GetDpiStages()
{
    const Json::Value& dpi = JsonObject(Element(), "DPIStages");
    // Without "DPIStages" both the cached list and the active stage stay as they were.
    if (dpi.isNull())
        return dpiStages_;
    activeStage_ = JsonInt(dpi, "StageActive");
    const Json::Value& stages = JsonArray(dpi, "StageDPIs");
    for (Json::ArrayIndex j = 0; j < stages.size(); ++j) {
        const Json::Value& s = stages[j];
        DpiStageRecord r;
        // The same key has two meanings: in a stage it is the enabled value, in "DPIStages" itself
        // the index of the active stage.
        r.enabled = Byte(s, "StageActive");
        r.xy = Byte(s, "StageXY");
        r.dpiX = Word(s, "StageDPIX");
        r.dpiY = Word(s, "StageDPIY");
        r.red = Byte(s, "StageColorR");
        r.green = Byte(s, "StageColorG");
        r.blue = Byte(s, "StageColorB");
        // With 7 stages cached and 5 read, the first 5 are replaced and the last 2 stay.
        if (j < dpiStages_.size())
            dpiStages_[j] = r;
        else
            dpiStages_.push_back(r);
    }
    return dpiStages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStageRecord>& stages)
{
    dpiStages_ = stages;
    Json::Value& list = JsonWriteArray(JsonWriteObject(Element(), "DPIStages"), "StageDPIs");
    for (std::size_t j = 0; j < stages.size(); ++j) {
        Json::Value& s = JsonWriteAt(list, static_cast<Json::ArrayIndex>(j));
        // Assigning a member on a string or number is an error in jsoncpp, so such an entry is
        // replaced first. An existing object is kept, along with members not written here.
        if (!s.isObject())
            s = Json::Value(Json::objectValue);
        const DpiStageRecord r = stages[j];
        s["StageActive"] = r.enabled;
        s["StageXY"] = r.xy;
        s["StageDPIX"] = r.dpiX;
        s["StageDPIY"] = r.dpiY;
        s["StageColorR"] = r.red;
        s["StageColorG"] = r.green;
        s["StageColorB"] = r.blue;
    }
}

void CMouseProfiledata::SetActiveStage(int index)
{
    activeStage_ = index;
    JsonWriteObject(Element(), "DPIStages")["StageActive"] = index;
}

MouseSystemSettings CMouseProfiledata::GetSystemStages()
{
    MouseSystemSettings settings;
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    // Without "SystemStages" the report rate is not read either, and the struct keeps its
    // defaults.
    if (!stages.isNull()) {
        for (const auto& k : kMouseKeys)
            settings.*k.field = Word(stages, k.key);
        settings.reportRate = Word(JsonObject(Element(), "ReportStages"), "StageActive");
    }
    systemSettings_ = settings;
    return settings;
}

void CMouseProfiledata::SetSystemStages(const MouseSystemSettings& settings)
{
    systemSettings_ = settings;
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kMouseKeys)
        stages[k.key] = settings.*k.field;
    // Stored apart from the table's keys, in the place where GetSystemStages looks for it.
    JsonWriteObject(Element(), "ReportStages")["StageActive"] = settings.reportRate;
}

std::vector<CorrectInfoEntry> CMouseProfiledata::GetCorrectInfo()
{
    // Built anew at each call, so entries gone from the element also leave the cache, unlike the
    // merged DPI stages.
    std::vector<CorrectInfoEntry> list;
    const Json::Value& entries = JsonArray(Element(), "CorrectInfo");
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& e = entries[i];
        CorrectInfoEntry c;
        c.pixThresh = Byte(e, "CorrectPixThresh");
        c.minSq = Byte(e, "CorrectMinSq");
        c.select = Byte(e, "CorrectSelect");
        c.name = Utf8ToCStringW(JsonString(e, "CorrectName"));
        list.push_back(std::move(c));
    }
    correctInfo_ = list;
    return list;
}

WebCamProperties CWebCamProfiledata::GetSystemStages()
{
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    WebCamProperties p;
    // Numbers are not cut to 16 bits as in the keyboard and mouse readers, so a negative setting
    // such as -10 survives instead of turning into 65526.
    for (const auto& k : kWebCamKeys)
        p.*k.field = k.boolean ? (JsonBool(stages, k.key) ? 1 : 0) : JsonInt(stages, k.key);
    properties_ = p;
    return p;
}

void CWebCamProfiledata::SetSystemStages(const WebCamProperties& properties)
{
    properties_ = properties;
    // Each row assigns its own key alone, so members of "SystemStages" outside kWebCamKeys are
    // left as they are.
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kWebCamKeys)
        stages[k.key] = properties.*k.field;
}
