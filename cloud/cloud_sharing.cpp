// What the sharing of profiles does in the cloud window: the local list, upload and backup,
// download and merge, rating and removal.
//
// Workers never touch a control: each click takes what its worker needs (the mode, the checked
// items or rows) on the UI thread, and a worker that needs the rows of a list later (backup, sync)
// asks the UI thread for them. A file of the user folder is written or removed only under a plain
// token name with its kind's extension; index files are changed under one lock and saved whole.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "app/msg_wnd.h"
#include "cloud/cloud_server.h"
#include "cloud/cloud_share_list_item.h"
#include "cloud/cloud_wnd.h"
#include "cloud/login_file.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "gamemode/game_mode_info.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/sync.h"

namespace {

constexpr const char* kUploadingText = "正在上传配置，请勿关掉此界面";
constexpr const char* kUploadedText = "上传完成";
constexpr const char* kDownloadingText = "正在下载配置，请勿关掉此界面";
constexpr const char* kDownloadedText = "下载完成";
constexpr const char* kDeleteQuestionId = "cloud_delete_profile_question";
constexpr const char* kDefaultImage = "gamemode/no_image.png";
constexpr std::size_t kAnswerSize = 26000;

struct Kind {
    const char* index;
    const char* array;
    const char* checkPrefix;
    const char* extension;
};
constexpr Kind kKinds[3] = {
    {"brenx_gm.config", "gamemodeinfo", "gamemode_name_check_", ".json"},
    {"brenx_macro.config", "MacroInfo", "gamemode_macro_check_", ".mac"},
    {"brenx_light.config", "LightInfo", "gamemode_lighting_check_", ".light"},
};

// Loads, changes and saves of the index files, from any thread.
std::mutex g_indexLock;

std::string Text(const Json::Value& v, const char* key) { return JsonStringOnly(v, key); }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kind of a server file name (0 game mode, 1 macro, 2 light), -1 unless it is a plain token with
// one of the three extensions.
int KindOfFileName(const std::string& fileName, std::string* base = nullptr) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return -1;
    const std::string ext = Lower(fileName.substr(dot));
    if (!IsSafeFileToken(fileName.substr(0, dot))) return -1;
    for (int k = 0; k < 3; ++k)
        if (ext == kKinds[k].extension) {
            if (base) *base = fileName.substr(0, dot);
            return k;
        }
    return -1;
}

// Whether a download URL belongs to the configured server (same scheme, host and port).
bool FromServer(const std::string& url, const std::string& serverText) {
    CloudServerEndpoint server, target;
    if (!ParseCloudServer(serverText, server)) return false;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    if (path == std::string::npos || url[path] != '/') return false;
    if (!ParseCloudServer(url.substr(0, path), target)) return false;
    return server.scheme == target.scheme && server.host == target.host && server.port == target.port;
}

std::string ProfilePath(const std::string& file, int kind) { return GetUserDataFolder() + file + kKinds[kind].extension; }

void RemoveFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

// A run's work on its files, on one thread of its own, one job at a time in the order handed over; each
// job names the file it works on. Wait returns once every job handed over has ended, and so does the end
// of the object. Without a thread to be had, a job runs at once.
class FileWork {
public:
    FileWork() = default;
    FileWork(const FileWork&) = delete;
    FileWork& operator=(const FileWork&) = delete;
    ~FileWork() {
        Wait();
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Add(const std::string& path, std::function<void()> job) {
        if (!m_thread.joinable() && !m_noThread) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                m_noThread = true;
            }
        }
        if (m_noThread) return job();
        {
            std::lock_guard lock(m_lock);
            m_queue.emplace_back(path, std::move(job));
        }
        m_changed.notify_all();
    }

    // Whether a job on the file is yet to end.
    bool Holds(const std::string& path) {
        std::lock_guard lock(m_lock);
        return m_running == path ||
               std::any_of(m_queue.begin(), m_queue.end(), [&](const auto& job) { return job.first == path; });
    }

    void Wait() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_queue.empty() && m_running.empty(); });
    }

private:
    void Run() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty()) return;
            auto [path, job] = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = path;
            lock.unlock();
            job();
            lock.lock();
            m_running.clear();
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, std::function<void()>>> m_queue;
    std::string m_running;  // the file of the job that runs
    bool m_stop = false;
    bool m_noThread = false;
    std::thread m_thread;
};

std::vector<LocalProfileItem> LocalProfileItems(int kind, const Json::Value& index) {
    std::vector<LocalProfileItem> items;
    auto token = [](const std::string& t) { return IsSafeFileToken(t) ? t : std::string(); };
    if (kind == 0) {
        for (const Json::Value& e : GameModeEntries(index)) {
            const GameModeInfo g = ReadGameModeInfo(e);
            items.push_back({g.name, g.uuid, g.imagePath, -1, -1});
        }
    } else if (kind == 1) {
        const Json::Value& macros = index.isObject() ? index["MacroInfo"] : Json::Value::nullSingleton();
        if (macros.isArray())
            for (const Json::Value& e : macros) items.push_back({Text(e, "MacroName"), token(Text(e, "Guid")), {}, -1, -1});
    } else if (kind == 2) {
        // One row per light of every device's list, the devices in order.
        const Json::Value& devices = index.isObject() ? index["LightInfo"] : Json::Value::nullSingleton();
        if (devices.isArray())
            for (Json::ArrayIndex d = 0; d < devices.size(); ++d) {
                if (!devices[d].isArray()) continue;
                for (Json::ArrayIndex l = 0; l < devices[d].size(); ++l) {
                    const Json::Value& e = devices[d][l];
                    items.push_back({Text(e, "LightName"), token(Text(e, "Guid")), {}, static_cast<int>(d),
                                     static_cast<int>(l)});
                }
            }
    }
    return items;
}

std::string CCloudWnd::LocalIndexPath(int kind) {
    return kind >= 0 && kind < 3 ? GetUserDataFolder() + kKinds[kind].index : std::string();
}

// ---------------------------------------------------------------------------------------------
// The local list (UI thread; the refreshes may be called from workers and run there).

int CCloudWnd::LocalKind() {
    auto* combo = static_cast<CComboUI*>(Find("Game_mode_share"));
    const int k = combo ? combo->GetCurSel() : -1;
    return k >= 0 && k < 3 ? k : -1;
}

void CCloudWnd::FillLocalList(int kind) {
    // Merges in quick succession refill the list once; the refill reads the index as it is then.
    m_localRefillKind = kind;
    if (std::this_thread::get_id() != m_uiThread && m_localRefillQueued.exchange(true)) return;  // one queued refill at a time
    RunOnUi([this] {
        m_localRefillQueued = false;
        const int shown = m_localRefillKind;
        auto* list = static_cast<CListUI*>(Find("gamemode_list"));
        if (!list || shown < 0 || shown > 2) return;
        const Json::Value index = CJsonFile::Load(LocalIndexPath(shown));
        if (index.isNull()) return;
        list->RemoveAll();
        m_localItems = LocalProfileItems(shown, index);
        m_localKind = shown;
        m_localAllChecked = false;
        // A merge shows its kind whatever the combo showed: the combo follows, so that the upload
        // buttons and select all act on the rows in sight.
        if (auto* combo = static_cast<CComboUI*>(Find("Game_mode_share")); combo && combo->GetCurSel() != shown)
            combo->SelectItem(shown, false, false);
        AppendLocalRows(++m_localGeneration);
    });
}

void CCloudWnd::AppendLocalRows(unsigned generation) {
    auto* list = static_cast<CListUI*>(Find("gamemode_list"));
    if (!list || generation != m_localGeneration || m_localKind < 0) return;
    const Kind& kind = kKinds[m_localKind];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    std::size_t n = static_cast<std::size_t>(list->GetCount());
    for (; n < m_localItems.size(); ++n) {
        if (n > 0 && std::chrono::steady_clock::now() >= end) {
            PostToUi([this, generation] { AppendLocalRows(generation); });
            return;
        }
        auto* row = new CListContainerElementUI();
        list->Add(row);
        row->SetFixedHeight(30);
        row->SetAttribute("childvalign", "vcenter");
        auto* box = new CCheckBoxUI();
        box->SetName((std::string(kind.checkPrefix) + std::to_string(n + 1)).c_str());
        row->Add(box);
        box->ApplyAttributeList(m_pm.GetStyle("cloud_gm_name_style"));
        box->SetText(Utf8ToDuiString(m_localItems[n].name).c_str());
        if (m_localAllChecked) box->Selected(true);
    }
}

void CCloudWnd::RefreshLocalGameModes() { FillLocalList(0); }
void CCloudWnd::RefreshLocalMacros() { FillLocalList(1); }
void CCloudWnd::RefreshLocalLights() { FillLocalList(2); }

void CCloudWnd::RefreshLocalList(int kind) {
    if (kind == 0) RefreshLocalGameModes();
    else if (kind == 1) RefreshLocalMacros();
    else if (kind == 2) RefreshLocalLights();
}

void CCloudWnd::OnItemSelect(TNotifyUI& msg) {
    if (!msg.pSender || msg.pSender->GetName().CompareNoCase("Game_mode_share") != 0) return;
    if (auto* list = static_cast<CListUI*>(Find("gamemode_list"))) list->RemoveAll();
    m_localItems.clear();
    m_localKind = -1;
    ++m_localGeneration;
    RefreshLocalList(LocalKind());
}

std::vector<LocalProfileItem> CCloudWnd::CheckedLocalItems() {
    std::vector<LocalProfileItem> items;
    const int kind = LocalKind();
    if (kind < 0 || kind != m_localKind) return items;
    auto* list = static_cast<CListUI*>(Find("gamemode_list"));
    const std::size_t built = list ? static_cast<std::size_t>(list->GetCount()) : 0;
    for (std::size_t n = 0; n < m_localItems.size(); ++n)
        if (n >= built) {
            if (m_localAllChecked) items.push_back(m_localItems[n]);  // its row is yet to come, checked
        } else if (auto* box = static_cast<CCheckBoxUI*>(Find((std::string(kKinds[kind].checkPrefix) + std::to_string(n + 1)).c_str()));
            box && box->IsSelected())
            items.push_back(m_localItems[n]);
    return items;
}

void CCloudWnd::SelectAllLocal() {
    const int kind = LocalKind();
    if (kind < 0) return;
    const Json::Value index = CJsonFile::Load(LocalIndexPath(kind));
    const std::size_t m = index.isNull() ? 0 : LocalProfileItems(kind, index).size();
    if (m > 0 && kind == m_localKind) m_localAllChecked = true;
    for (std::size_t n = 1; n <= m; ++n)
        if (auto* box = static_cast<CCheckBoxUI*>(Find((std::string(kKinds[kind].checkPrefix) + std::to_string(n)).c_str())))
            box->Selected(true);
}

void CCloudWnd::DeleteLocalItems() {
    const int kind = LocalKind();
    auto* list = static_cast<CListUI*>(Find("gamemode_list"));
    if (kind < 0 || kind != m_localKind || !list) return;
    const std::string indexPath = LocalIndexPath(kind);
    if (CJsonFile::Load(indexPath).isNull()) return;
    for (int i = list->GetCount() - 1; i >= 0; --i) {
        auto* box = static_cast<CCheckBoxUI*>(Find((std::string(kKinds[kind].checkPrefix) + std::to_string(i + 1)).c_str()));
        if (!box || !box->IsSelected() || static_cast<std::size_t>(i) >= m_localItems.size()) continue;
        if (ShowMessageBox(m_hWnd, nullptr, kDeleteQuestionId, 0, true, 1) != 1) return;
        const LocalProfileItem item = m_localItems[static_cast<std::size_t>(i)];
        {
            // The entry is found again in the index as it is now: a merge may have changed it since
            // the rows were made.
            std::lock_guard lock(g_indexLock);
            Json::Value index = CJsonFile::Load(indexPath);
            if (index.isNull()) return;
            const std::vector<LocalProfileItem> now = LocalProfileItems(kind, index);
            auto same = [&](const LocalProfileItem& x) {
                return x.file == item.file && x.name == item.name && (kind != 2 || x.device == item.device);
            };
            auto at = std::find_if(now.begin(), now.end(), same);
            if (at != now.end()) {
                Json::Value removed;
                if (kind == 2) index["LightInfo"][at->device].removeIndex(static_cast<Json::ArrayIndex>(at->light), &removed);
                else index[kKinds[kind].array].removeIndex(static_cast<Json::ArrayIndex>(at - now.begin()), &removed);
                if (!CJsonFile::Save(indexPath, index)) return;
            }
        }
        if (!item.file.empty()) RemoveFile(ProfilePath(item.file, kind));
        list->RemoveAt(i);
        m_localItems.erase(m_localItems.begin() + i);
        // The rows below move up: their boxes take the numbers of their new places.
        for (int j = i; j < list->GetCount(); ++j)
            if (auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(j)); row && row->GetCount() > 0)
                row->GetItemAt(0)->SetName((std::string(kKinds[kind].checkPrefix) + std::to_string(j + 1)).c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Rows of the cloud lists.

std::vector<CloudRowRef> CCloudWnd::RowsNow(const char* listName, bool checkedOnly) {
    std::vector<CloudRowRef> rows;
    auto* list = static_cast<CListUI*>(Find(listName));
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<CCloudShareListItemUI*>(list->GetItemAt(i));
        if (!row || (checkedOnly && !row->IsChecked())) continue;
        rows.push_back({row->GetShareIdText().GetData(), row->GetShareId(), row->GetProfileName().GetData(),
                        row->GetUrl().GetData(), row->GetFileName().GetData()});
    }
    return rows;
}

bool CCloudWnd::TakeRows(const char* listName, bool checkedOnly, std::vector<CloudRowRef>& rows) {
    if (std::this_thread::get_id() == m_uiThread) {
        rows = RowsNow(listName, checkedOnly);
        return true;
    }
    auto result = std::make_shared<std::promise<std::vector<CloudRowRef>>>();
    std::future<std::vector<CloudRowRef>> taken = result->get_future();
    RunOnUi([this, listName, checkedOnly, result] { result->set_value(RowsNow(listName, checkedOnly)); });
    while (taken.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return false;
    rows = taken.get();
    return true;
}

CCloudShareListItemUI* CCloudWnd::RowById(const char* listName, const std::string& idText) {
    auto* list = static_cast<CListUI*>(Find(listName));
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (auto* row = dynamic_cast<CCloudShareListItemUI*>(list->GetItemAt(i)); row && idText == row->GetShareIdText().GetData())
            return row;
    return nullptr;
}

void CCloudWnd::SelectAllCloudRows(const char* listName) {
    auto* list = static_cast<CListUI*>(Find(listName));
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (auto* row = dynamic_cast<CCloudShareListItemUI*>(list->GetItemAt(i)); row && !row->IsChecked())
            row->SetChecked(true);
}

void CCloudWnd::ShowStatus(const char* text, bool visible) {
    std::string t = text;
    RunOnUi([this, t, visible] {
        if (CControlUI* label = Find("down_time")) {
            label->SetText(t.c_str());
            label->SetVisible(visible);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Upload, share and backup.

bool CCloudWnd::SendProfile(const std::string& path, const std::string& name, int category, bool publicMode,
                            const std::string* bytes) {
    const std::string urlPath = "/api/profiles?name=" + EncodeFormValue(name) + "&category_id=" +
                                std::to_string(category) + "&is_share=" + (publicMode ? "public" : "private");
    std::vector<char> answer(kAnswerSize, '\0');
    const int n = bytes ? restClient.UploadProfileBytes(std::filesystem::path(path).filename().string(), *bytes, Host(),
                                                        g_cloudToken.Get(), urlPath, answer.data(), answer.size())
                        : restClient.UploadProfile(path, Host(), g_cloudToken.Get(), urlPath, answer.data(), answer.size());
    if (n <= 0) PYR_LOG_WARNING("cloud: %s was not uploaded (%s)", path.c_str(), CRestClient::LastRefusal().c_str());
    return n > 0;
}

// After uploads the lists show them: a public profile is one of the user's own too.
void CCloudWnd::ShowUploads(bool publicMode) {
    if (publicMode) ReloadCloudList(kPublicListName);
    ReloadCloudList(kPersonalListName);
}

void CCloudWnd::UploadLocal(UploadJob job) {
    if (job.kind < 0 || CJsonFile::Load(LocalIndexPath(job.kind)).isNull()) return;
    ShowStatus("", true);
    // The run's covers, profiles and reloads go to one server one after another.
    http::KeptConnections keep;
    static constexpr int kCategories[3] = {4, 1, 3};
    const std::string folder = GetUserDataFolder();
    // What did not go up, said at the end.
    std::string failed;
    int failedStatus = 0;
    std::string failedRefusal;
    // A game file with its cover is written (and synced) while its profile, its reload and the next
    // games go out, from the same bytes; the files are written in the run's order and are whole before
    // the run ends.
    FileWork saver;
    struct {
        std::string path, name, bytes;
        bool read = false;
    } coverImage;
    for (const LocalProfileItem& item : job.items) {
        if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) break;
        if (item.file.empty()) continue;
        ShowStatus(kUploadingText, true);
        const std::string path = ProfilePath(item.file, job.kind);
        // A game listed twice is read again only once its cover is saved.
        if (saver.Holds(path)) saver.Wait();
        std::string saved;
        if (job.kind == 0) {
            // A game mode whose file is gone is passed over; the others are still sent.
            Json::Value game = CJsonFile::Load(path);
            if (game.isNull()) continue;
            std::string image = item.imagePath;
            if (Lower(image) == kDefaultImage || image.empty())
                image = std::string(CPaintManagerUI::GetResourcePath().GetData()) + kDefaultImage;
            else if (!image.starts_with("/"))
                image = std::string(CPaintManagerUI::GetResourcePath().GetData()) + image;
            // The games mostly share the default picture: a cover file is read once per run.
            if (image != coverImage.path) {
                coverImage.path = image;
                coverImage.read = CRestClient::ReadUploadImage(image, coverImage.name, coverImage.bytes);
            }
            const std::string cover = coverImage.read ? restClient.UploadImageBytes(coverImage.name, coverImage.bytes, Host(),
                                                                                    g_cloudToken.Get(), "/api/images?type=cover")
                                                      : std::string();
            if (!cover.empty()) {
                game["GameImagePath"] = cover;
                saved = CJsonFile::StyledText(game);
                saver.Add(path, [path, saved] {
                    if (!CJsonFile::SaveText(path, saved)) PYR_LOG_WARNING("cloud: the cover of %s is not saved", path.c_str());
                });
            }
        }
        if (!SendProfile(path, item.name, kCategories[job.kind], job.publicMode, saved.empty() ? nullptr : &saved)) {
            failed += (failed.empty() ? "" : ", ") + item.name;
            failedStatus = CRestClient::LastStatus();
            failedRefusal = CRestClient::LastRefusal();
        }
        // Each item shows up as soon as it is there: the list is listed again after every upload.
        ShowUploads(job.publicMode);
    }
    saver.Wait();
    ShowStatus(kUploadedText, false);
    if (!failed.empty()) ShowFailure("cloud_upload_failed_text", failed, failedStatus, failedRefusal);
}

DWORD CCloudWnd::UploadThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    const int slot = record == self->m_slots[6].Record() ? 1 : 0;
    self->UploadLocal(std::move(self->m_uploadJobs[slot]));
    return 0;
}

DWORD CCloudWnd::ShareThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    const std::vector<CloudRowRef> rows = std::move(self->m_shareRows);
    static constexpr int kCategories[3] = {4, 3, 3};
    http::KeptConnections keep;
    std::string failed;
    int failedStatus = 0;
    std::string failedRefusal;
    for (const CloudRowRef& row : rows) {
        if (WaitForSingleObject(record->stopEvent, 0) == WAIT_OBJECT_0) return 0;
        const int kind = KindOfFileName(row.fileName);
        if (kind < 0) continue;
        if (!self->SendProfile(GetUserDataFolder() + row.fileName, row.name, kCategories[kind], true)) {
            failed += (failed.empty() ? "" : ", ") + row.name;
            failedStatus = CRestClient::LastStatus();
            failedRefusal = CRestClient::LastRefusal();
        }
        self->ShowUploads(true);
    }
    if (!failed.empty()) self->ShowFailure("cloud_upload_failed_text", failed, failedStatus, failedRefusal);
    return 0;
}

void CCloudWnd::BackupProfiles() {
    std::vector<CloudRowRef> rows;
    if (!TakeRows(kPersonalListName, false, rows)) return;
    static constexpr int kCategories[3] = {4, 3, 3};
    http::KeptConnections keep;
    bool sent = false;
    std::string failed;
    int failedStatus = 0;
    std::string failedRefusal;
    for (const CloudRowRef& row : rows) {
        if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return;
        const int kind = KindOfFileName(row.fileName);
        const std::string path = GetUserDataFolder() + row.fileName;
        if (kind < 0 || !std::filesystem::is_regular_file(path)) continue;
        if (SendProfile(path, row.name, kCategories[kind], false)) {
            sent = true;
        } else {
            failed += (failed.empty() ? "" : ", ") + row.name;
            failedStatus = CRestClient::LastStatus();
            failedRefusal = CRestClient::LastRefusal();
        }
    }
    if (sent) ShowUploads(false);
    if (!failed.empty()) ShowFailure("cloud_upload_failed_text", failed, failedStatus, failedRefusal);
}

// ---------------------------------------------------------------------------------------------
// Download and merge.

namespace {

// A user who has made no macro yet has no library: it is started empty, as the macro page starts it,
// so that a downloaded macro has a place. A file that is there but does not read is left as it is.
bool StartMacroLibrary(const std::string& indexPath) {
    std::lock_guard lock(g_indexLock);
    JsonFileState state = JsonFileState::Missing;
    const Json::Value index = CJsonFile::Load(indexPath, state);
    if (index.isObject()) return true;
    if (state != JsonFileState::Missing && state != JsonFileState::Empty) return false;
    Json::Value library(Json::objectValue);
    library["MacroInfo"] = Json::Value(Json::arrayValue);
    if (!CJsonFile::Save(indexPath, library)) return false;
    PYR_LOG_INFO("cloud: the macro library %s was started for a downloaded macro", indexPath.c_str());
    return true;
}

}  // namespace

CCloudWnd::DownloadedFiles::DownloadedFiles() = default;

CCloudWnd::DownloadedFiles::~DownloadedFiles() = default;

void CCloudWnd::DownloadedFiles::AllChecked() {
    if (checks) checks->Wait();
}

bool CCloudWnd::DownloadRow(const CloudRowRef& row, bool endAtMissingIndex, DownloadedFiles& downloaded) {
    std::string base;
    const int kind = KindOfFileName(row.fileName, &base);
    if (kind < 0 || !FromServer(row.url, Host())) {
        PYR_LOG_WARNING("cloud: a profile row with the file name \"%s\" is not downloaded", row.fileName.c_str());
        return true;
    }
    // Taking the user folder makes it: once per pass, not twice per row.
    if (downloaded.folder.empty()) downloaded.folder = GetUserDataFolder();
    if (kind != 2 && !downloaded.indexSeen[kind]) {
        const std::string indexPath = downloaded.folder + kKinds[kind].index;
        if (CJsonFile::Load(indexPath).isNull() && !(kind == 1 && StartMacroLibrary(indexPath))) return !endAtMissingIndex;
        downloaded.indexSeen[kind] = true;
    }
    // The file keeps its name as the server gives it, letter case too: sharing and backing it up again
    // look for that name.
    const std::string path = downloaded.folder + row.fileName;
    // A file whose check is yet to end may still be removed: a row naming it again waits for that.
    if (downloaded.checks && downloaded.checks->Holds(path)) downloaded.AllChecked();
    if (std::filesystem::exists(path)) return true;
    restClient.DownloadFile(row.url, path, &CloudDownloadProgress, nullptr);
    if (!std::filesystem::exists(path)) {
        if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return true;
        PYR_LOG_WARNING("cloud: %s was not downloaded (status %d)", row.url.c_str(), CRestClient::LastStatus());
        downloaded.failedNames += (downloaded.failedNames.empty() ? "" : ", ") + row.name;
        downloaded.failedStatus = CRestClient::LastStatus();
        return true;
    }
    if (kind == 2) return true;
    // The check runs beside the next row's download; the merge waits for it.
    if (!downloaded.checks) downloaded.checks = std::make_unique<FileWork>();
    downloaded.checks->Add(path, [&downloaded, path, base, kind] {
        // The file must name itself as the file name says, or it would stand for another profile.
        Json::Value file = CJsonFile::Load(path);
        if (Text(file, kind == 0 ? "game_uuid" : "Guid") != base) {
            PYR_LOG_WARNING("cloud: %s does not name itself; it is removed", path.c_str());
            RemoveFile(path);
            return;
        }
        downloaded.files[kind].emplace_back(path, std::move(file));
        downloaded.lastKind = kind;
    });
    return true;
}

DWORD CCloudWnd::DownloadThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    const DownloadJob job = std::move(self->m_downloadJob);
    self->ShowStatus(kDownloadingText, true);
    DownloadedFiles downloaded;
    for (const CloudRowRef& row : job.rows) {
        if (WaitForSingleObject(record->stopEvent, 0) == WAIT_OBJECT_0) break;
        if (!self->DownloadRow(row, true, downloaded)) break;
    }
    self->MergeDownloads(downloaded);
    self->ShowStatus(kDownloadedText, false);
    if (!downloaded.failedNames.empty())
        self->ShowFailure("cloud_download_failed_text", downloaded.failedNames, downloaded.failedStatus, "");
    return 0;
}

void CCloudWnd::SyncPersonalProfiles() {
    std::vector<CloudRowRef> rows;
    if (!TakeRows(kPersonalListName, false, rows)) return;
    // The files are merged after the pass (also a stopped one: a file on disk is not fetched
    // again), one save per index and one refill of the local list.
    DownloadedFiles downloaded;
    {
        http::KeptConnections keep;
        for (const CloudRowRef& row : rows) {
            if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) break;
            DownloadRow(row, false, downloaded);
        }
    }
    MergeDownloads(downloaded);
    if (!downloaded.failedNames.empty())
        ShowFailure("cloud_download_failed_text", downloaded.failedNames, downloaded.failedStatus, "");
}

namespace {

// The entry of a downloaded game mode, after the last bar game (in the library with a full bar);
// false when its uuid is there already.
bool AddGameMode(Json::Value& index, const Json::Value& file) {
    for (const Json::Value& e : GameModeEntries(index))
        if (ReadGameModeInfo(e).uuid == Text(file, "game_uuid")) return false;
    const Json::Value& light = JsonObject(JsonObject(file, "SynchroLight"), "LightInfo");
    auto channel = [&](const char* key) { return JsonInt(light, key); };
    Json::Value entry(Json::objectValue);
    entry["game_uuid"] = Text(file, "game_uuid");
    entry["game_mode"] = Text(file, "game_mode");
    entry["AppLink"] = JsonBool(file, "AppLink");
    entry["AppPath"] = Text(file, "AppPath");
    entry["AppName"] = Text(file, "AppName");
    entry["GameImagePath"] = kDefaultImage;
    entry["GameLEDColourRed"] = channel("Red");
    entry["GameLEDColourGreen"] = channel("Green");
    entry["GameLEDColourBlue"] = channel("Blue");
    PutGameModeListInOrder(index);
    const int bar = CountBarGames(index);
    entry["GamePosition"] = bar < kMaxBarGames ? 1 : 0;
    Json::Value& games = index["gamemodeinfo"];
    if (!games.isArray()) games = Json::Value(Json::arrayValue);
    games.insert(static_cast<Json::ArrayIndex>(bar), entry);
    return true;
}

// The macros whose Guid the index does not hold yet, appended in the files' order. The Guids
// there are put in a set once: a pass merges a whole list of files into a long index.
bool AddMacros(Json::Value& index, const std::vector<Json::Value>& files) {
    Json::Value& macros = index["MacroInfo"];
    if (!macros.isArray()) macros = Json::Value(Json::arrayValue);
    std::unordered_set<std::string> known;
    for (const Json::Value& e : macros) known.insert(Text(e, "Guid"));
    bool added = false;
    for (const Json::Value& file : files) {
        std::string guid = Text(file, "Guid");
        if (!known.insert(guid).second) continue;
        Json::Value entry(Json::objectValue);
        entry["Guid"] = std::move(guid);
        entry["MacroName"] = Text(file, "MacroName");
        macros.append(entry);
        added = true;
    }
    return added;
}

// Files of one kind (0 game modes, 1 macros) into their index: loaded, changed and saved once
// under the lock. Whether any was added and saved.
bool MergeFiles(int kind, const std::vector<Json::Value>& files, const std::string& indexPath) {
    if (files.empty()) return false;
    std::lock_guard lock(g_indexLock);
    Json::Value index = CJsonFile::Load(indexPath);
    if (!index.isObject()) return false;
    bool added = false;
    if (kind == 0)
        for (const Json::Value& file : files) added = AddGameMode(index, file) || added;
    else
        added = AddMacros(index, files);
    return added && CJsonFile::Save(indexPath, index);
}

bool MergeFile(int kind, const std::string& localPath, const std::string& indexPath) {
    Json::Value file = CJsonFile::Load(localPath);
    if (!file.isObject()) return false;
    return MergeFiles(kind, {std::move(file)}, indexPath);
}

}  // namespace

bool CCloudWnd::MergeGameMode(const std::string& localPath, const std::string& indexPath) {
    return MergeFile(0, localPath, indexPath);
}

bool CCloudWnd::MergeMacro(const std::string& localPath, const std::string& indexPath) {
    return MergeFile(1, localPath, indexPath);
}

void CCloudWnd::MergeDownloads(DownloadedFiles& downloaded) {
    downloaded.AllChecked();
    bool merged = false;
    for (int kind = 0; kind < 2; ++kind) {
        if (downloaded.files[kind].empty()) continue;
        // A file removed since it was checked is not entered in the index.
        std::vector<Json::Value> files;
        for (auto& [path, file] : downloaded.files[kind])
            if (file.isObject() && std::filesystem::exists(path)) files.push_back(std::move(file));
        merged = MergeFiles(kind, files, LocalIndexPath(kind)) || merged;
    }
    if (merged && downloaded.lastKind >= 0) RefreshLocalList(downloaded.lastKind);
}

// ---------------------------------------------------------------------------------------------
// Grades and removal.

void CCloudWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    CDuiString lower = msg.pSender->GetName();
    lower.MakeLower();
    std::string prefix, listPrefix;
    int option = 0, tagIndex = 0;
    if (!SplitIndexedName(lower.GetData(), prefix, option) || prefix != "grade_option_") return;
    CDuiString tag = msg.pSender->GetUserData();
    tag.MakeLower();
    if (!SplitIndexedName(tag.GetData(), listPrefix, tagIndex)) return;
    const char* listName = listPrefix == "personal_cloud_list_" ? kPersonalListName
                           : listPrefix == "share_cloud_list_"  ? kPublicListName
                                                                : nullptr;
    auto* list = listName ? static_cast<CListUI*>(Find(listName)) : nullptr;
    if (!list) return;
    // The row that holds the option: its tag's index is stale once rows before it were removed.
    CCloudShareListItemUI* row = nullptr;
    for (CControlUI* c = msg.pSender; c && !row; c = c->GetParent())
        if (auto* r = dynamic_cast<CCloudShareListItemUI*>(c); r && list->GetItemIndex(r) >= 0) row = r;
    if (!row) return;
    const int previous = row->GetGrade();
    row->SetGrade(option);
    const int grade = row->GetGrade();
    const int id = row->GetShareId();
    if (id < 1 || grade == previous || IsSlotBusy(8)) {
        if (id < 1 || IsSlotBusy(8)) row->SetGrade(previous);
        return;
    }
    m_gradeJob = {listName, {row->GetShareIdText().GetData(), id, {}, {}, {}}, grade, previous};
    g_cloudPublicMode = listName == kPublicListName;
    if (!StartSlot(8, &CCloudWnd::GradeThread)) row->SetGrade(previous);
}

DWORD CCloudWnd::GradeThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    const GradeJob job = self->m_gradeJob;
    std::vector<char> answer(kAnswerSize, '\0');
    const std::string path = "/api/profiles/" + std::to_string(job.row.id) + "/grade";
    self->restClient.PostForm(g_cloudToken.Get(), self->Host(), "score=" + std::to_string(job.grade), path,
                              answer.data(), answer.size());
    const int status = CRestClient::LastStatus();
    if (status >= 200 && status < 300) return 0;
    // Refused or not answered: the grade the row had comes back, and the label says why.
    const std::string why = status == 0 ? "评分失败：无法连接服务器" : "评分失败：" + CRestClient::LastRefusal();
    self->RunOnUi([self, job, why] {
        if (CCloudShareListItemUI* row = self->RowById(job.list, job.row.idText)) row->SetGrade(job.previous);
        if (CControlUI* label = self->Find("down_time")) {
            label->SetText(why.c_str());
            label->SetVisible(true);
        }
    });
    return 0;
}

void CCloudWnd::DeletePersonalProfiles() {
    if (IsSlotBusy(14)) return;
    auto* list = static_cast<CListUI*>(Find(kPersonalListName));
    if (!list) return;
    std::vector<CloudRowRef> confirmed;
    for (int i = list->GetCount() - 1; i >= 0; --i) {
        auto* row = dynamic_cast<CCloudShareListItemUI*>(list->GetItemAt(i));
        if (!row || !row->IsChecked() || row->GetShareId() < 1) continue;
        if (ShowMessageBox(m_hWnd, nullptr, kDeleteQuestionId, 0, true, 1) != 1) break;
        confirmed.push_back({row->GetShareIdText().GetData(), row->GetShareId(), {}, {}, {}});
    }
    if (confirmed.empty()) return;
    m_deleteRows = std::move(confirmed);
    StartSlot(14, &CCloudWnd::DeleteThread);
}

// A row leaves its list once the server has removed its profile.
DWORD CCloudWnd::DeleteThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    const std::vector<CloudRowRef> rows = std::move(self->m_deleteRows);
    for (const CloudRowRef& row : rows) {
        if (WaitForSingleObject(record->stopEvent, 0) == WAIT_OBJECT_0) return 0;
        std::vector<char> answer(kAnswerSize, '\0');
        self->restClient.Delete(g_cloudToken.Get(), self->Host(), "", "/api/profiles/" + std::to_string(row.id),
                                answer.data(), answer.size());
        const int status = CRestClient::LastStatus();
        const bool removed = status >= 200 && status < 300;
        const std::string why = status == 0 ? "删除失败：无法连接服务器" : "删除失败：" + CRestClient::LastRefusal();
        self->RunOnUi([self, row, removed, why] {
            if (removed) {
                auto* list = static_cast<CListUI*>(self->Find(kPersonalListName));
                if (CCloudShareListItemUI* r = self->RowById(kPersonalListName, row.idText); r && list) list->Remove(r);
            } else if (CControlUI* label = self->Find("down_time")) {
                label->SetText(why.c_str());
                label->SetVisible(true);
            }
        });
    }
    return 0;
}
