// CCloudWnd: the cloud window. The user logs in (or registers, or asks for a forgotten password),
// looks at the account and changes its password, and sees the public and own cloud profile lists.
// Account requests and listings run on the window's fifteen worker slots; a worker never touches a
// control: it hands every change to the UI thread. Closing signals every slot and joins it, and
// every request of a worker ends at its slot's stop event, so a close returns at once.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/rest_client.h"
#include "device_io/json_file.h"
#include "platform/duilib/UIlib.h"
#include "platform/win/thread.h"

class CCloudShareListItemUI;
class FileWork;

// The bearer token of the logged-in account: set by the login and the token refresh, read by every
// request of the window and its workers.
class CCloudToken {
public:
    std::string Get() const {
        std::lock_guard lock(m_mutex);
        return m_token;
    }
    void Set(std::string token) {
        std::lock_guard lock(m_mutex);
        m_token = std::move(token);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_token;
};
extern CCloudToken g_cloudToken;
// Whether an upload, download or grade concerns the public list (true) or the own list.
extern std::atomic<bool> g_cloudPublicMode;
// The list the sort menu sorts: 1 the own list, anything else the public list.
extern std::atomic<std::int32_t> g_cloudSortTarget;

// One entry of a profile list answer, its texts safe to show and to cache.
struct CloudProfileEntry {
    std::string id;  // 1 to 18 decimal digits
    std::string name;
    std::string path;
    std::string originalName;
    std::string updatedAt;
    int categoryId = 0;
    int score = 0;
};

// The profile cache entries of several list loads, written in one write at the end: each write reads
// and joins the whole "LoginCloud.ini". The account id is read once, at the first answer.
struct CloudProfileCacheBatch {
    std::vector<CloudProfileEntry> entries;
    std::string accountId;
    bool accountRead = false;
};

// Reads a list answer: false when it is not JSON; entries whose "id" is not a decimal of at most 18
// digits are left out, a missing text reads empty and a missing number 0.
bool ParseProfileEntries(const char* answer, std::size_t length, std::vector<CloudProfileEntry>& entries);

// The width and height of a window's outer rectangle.
SIZE GetWindowSize(HWND hWnd);
// Progress of the cloud downloads: one diagnostic line.
void CloudDownloadProgress(double total, double done, void* user);

// One local profile of the local list: a game mode, a macro, or one light of a device's light list.
struct LocalProfileItem {
    std::string name;       // the row text, UTF-8
    std::string file;       // "game_uuid" or "Guid": a safe file token, or empty
    std::string imagePath;  // game modes: "GameImagePath"
    int device = -1;        // lights: the element of "LightInfo", and the light in it
    int light = -1;
};
// The local list's items of a kind (0 game modes, 1 macros, 2 lights) in row order.
std::vector<LocalProfileItem> LocalProfileItems(int kind, const Json::Value& index);

// What a worker takes from a cloud list row when it starts.
struct CloudRowRef {
    std::string idText;
    int id = -1;
    std::string name, url, fileName;
};

// Arrays, so that each name has one address in the program: the lists are told apart by it, and a
// pointer constant would be folded to each file's own copy of the text where the copies are not merged.
inline constexpr char kPublicListName[] = "share_cloud_list";
inline constexpr char kPersonalListName[] = "personal_cloud_list";
inline constexpr const char* kRowSkinFile = "XML/CustomControlXML/cloud_share_list_item.xml";
inline constexpr const char* kSortMenuFile = "XML/Menus/sortlist.xml";
// A list answer is read whole up to this size.
inline constexpr std::size_t kListAnswerLimit = 16u << 20;
// Rows of a list answer are built this many at a time on the UI thread.
inline constexpr std::size_t kRowsPerTask = 4;

class CCloudWnd : public WindowImplBase {
public:
    static constexpr int kSlotCount = 15;
    // The window's own message: tasks handed to the UI thread wait in its queue.
    static constexpr UINT kUiTaskMessage = WM_APP + 0x43;

    CCloudWnd();
    ~CCloudWnd() override;

    LPCTSTR GetWindowClassName() const override { return _T("CloudWnd"); }
    void OnFinalMessage(HWND) override {}
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("Cloud.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI& msg);
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    DUI_DECLARE_MESSAGE_MAP()

    void OnWindowInit(TNotifyUI& msg);
    void OnValueChanged(TNotifyUI& msg);
    // The interface language as the registration's language list names it ("English"): the list starts
    // on it.
    void SetInterfaceLanguage(std::string languageName) { m_interfaceLanguage = std::move(languageName); }

    // Signals every slot's stop event and joins its worker; later starts do nothing. Every close
    // takes this path first.
    void StopAllWorkers();
    // Whether slot k's worker runs now.
    bool IsSlotBusy(int k);
    // How often the public (false) or the personal list (true) was asked for again.
    unsigned ListReloads(bool personal) const { return m_reloadTicket[personal ? 1 : 0].load(); }
    // Hands a task to the UI thread (runs it at once when called there).
    void RunOnUi(std::function<void()> task);
    // Queues a task for the UI thread even when called there.
    void PostToUi(std::function<void()> task);

    // Account (the inputs are read on the UI thread and handed to the workers).
    struct LoginInput {
        std::string name, password;
        bool save = false;
    };
    struct RegisterInput {
        std::string name, email, password, confirmation;
        bool termsAccepted = false;
        std::string countryId, languageId;
    };
    void Login(const LoginInput& input);
    void RefreshLoginToken();
    void LoadRegisterPage();
    void RegisterUser(const RegisterInput& input);
    void RequestPasswordEmail(const std::string& email);
    // Checks the new password on the UI thread, then changes it on slot 12.
    void ResetPassword();
    void ChangePassword(const std::string& password);
    // The account page: on slot 13.
    void OpenAccountPage();
    void LoadAccountPage();
    void OpenWebmailPage();

    // Input rules and mail providers.
    static bool IsValidAccountText(const std::string& text);
    static bool IsValidEmail(const std::string& text);
    static std::string GetEmailDomain(const std::string& address);
    static std::string GetWebmailPage(const std::string& address);

    // Listing.
    // With `batch` the cache entries go to it instead of the file (the caller writes them once).
    void LoadPublicProfiles(int category, CloudProfileCacheBatch* batch = nullptr);
    void LoadPersonalProfiles(int category, CloudProfileCacheBatch* batch = nullptr);
    // Reads an answer, writes its profile cache in one write and hands its rows to its list.
    void ParseProfileList(const char* answer, std::size_t length, bool personal, CloudProfileCacheBatch* batch = nullptr);
    // Posts the rows to the UI thread in small groups, dropped if the list is emptied meanwhile.
    void PostProfileRows(const char* list, std::vector<CloudProfileEntry> entries, const std::string& accountId);
    // Appends one row per entry to the list (UI thread).
    void AppendProfileRows(const char* listName, const std::vector<CloudProfileEntry>& entries,
                           const std::string& accountId);
    void EmptyList(const char* listName);
    // A list's categories, read whole before any of it is shown.
    struct ListFetch {
        std::vector<CloudProfileEntry> entries;
        bool complete = false;  // every category answered with a list
        int status = 0;         // of the request that failed
        std::string refusal;
    };
    ListFetch FetchList(bool personal, const std::vector<int>& categories);
    // Lists a list again: what it shows is replaced only by a whole answer, and only when no reload of it
    // that began later has been shown; a failure keeps what it shows and is said in the window. False
    // then (and when stopped).
    bool ReloadCloudList(const char* listName, const std::vector<int>& categories = {1, 2, 3, 4});
    // Says in the window what failed: the text of whatId, the names it concerns, and why (the status of
    // the failed request, 0 for no answer, or the server's refusal). From any thread.
    void ShowFailure(const char* whatId, const std::string& names, int status, const std::string& refusal);
    // The sort menu's item: rebuilds the chosen list from the profile cache (UI thread).
    void SortCloudList(const CDuiString& itemName);
    void OpenSortMenu();

    // Worker bodies.
    static DWORD StartupThread(WorkerThreadRecord* record);
    static DWORD RegisterPageThread(WorkerThreadRecord* record);
    static DWORD LoginThread(WorkerThreadRecord* record);
    static DWORD PasswordEmailThread(WorkerThreadRecord* record);
    static DWORD RegisterUserThread(WorkerThreadRecord* record);
    static DWORD PublicRefreshThread(WorkerThreadRecord* record);
    static DWORD AutoBackupThread(WorkerThreadRecord* record);
    static DWORD UploadThread(WorkerThreadRecord* record);
    static DWORD DownloadThread(WorkerThreadRecord* record);
    static DWORD GradeThread(WorkerThreadRecord* record);
    static DWORD ShareThread(WorkerThreadRecord* record);

    // What the sharing of profiles adds (local list, upload and backup, download, rating and removal).
    void RefreshLocalGameModes();
    void RefreshLocalMacros();
    void RefreshLocalLights();
    void RefreshLocalList(int kind);
    void SelectAllLocal();
    void DeleteLocalItems();
    void SelectAllCloudRows(const char* listName);
    void DeletePersonalProfiles();
    void SyncPersonalProfiles();
    void BackupProfiles();
    // Merge a downloaded file into its index file (load, change and save under one lock); false when
    // nothing was merged.
    bool MergeGameMode(const std::string& localPath, const std::string& indexPath);
    bool MergeMacro(const std::string& localPath, const std::string& indexPath);
    // Where each kind's index file is, and its array.
    static std::string LocalIndexPath(int kind);
    static DWORD DeleteThread(WorkerThreadRecord* record);

    CControlUI* Find(const char* name) { return m_pm.FindControl(name); }
    CTabLayoutUI* Pages() { return static_cast<CTabLayoutUI*>(Find("cloud_funtion_tab_layout")); }

private:
    bool StartSlot(int k, WorkerProc proc);
    // One list request, its answer read whole.
    void LoadProfiles(const char* path, bool personal, CloudProfileCacheBatch* batch);
    // One list request's answer bytes, unparsed; empty when it failed.
    std::string FetchProfileList(bool personal, int category);
    // UI-thread helpers the workers hand their changes to.
    void SetTextLater(const char* control, std::string text);
    void SelectPageLater(int page);
    std::string ControlText(const char* name);
    CCloudShareListItemUI* BuildRow();
    // The items, the one whose text is `preferred` selected (else the first).
    void FillCombo(const char* name, const std::vector<std::pair<std::string, std::string>>& items,
                   const std::string& preferred = {});
    // The server text the requests go to.
    std::string Host() const;
    static CCloudWnd* Owner(WorkerThreadRecord* record) { return static_cast<CCloudWnd*>(record->owner); }

    WorkerThreadSlot m_slots[kSlotCount];
    CRestClient restClient;
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    std::unique_ptr<CMenuWnd> sortMenu;
    // The local configuration files of the sharing operations.
    Json::Value localIndex;
    Json::Value localItem;
    CJsonFile localFile;

    // Inputs a click hands to the worker it starts (the slot is idle while they are written).
    LoginInput m_loginInput;
    RegisterInput m_registerInput;
    std::string m_forgottenEmail;
    std::string m_newPassword;

    // Sharing: what each click hands to the worker it starts.
    struct UploadJob {
        bool publicMode = true;
        int kind = -1;
        std::vector<LocalProfileItem> items;
    } m_uploadJobs[2];  // slots 5 and 6
    struct DownloadJob {
        bool publicMode = true;
        std::vector<CloudRowRef> rows;
    } m_downloadJob;
    struct GradeJob {
        const char* list = nullptr;
        CloudRowRef row;
        int grade = 0, previous = 0;
    } m_gradeJob;
    std::vector<CloudRowRef> m_shareRows, m_deleteRows;
    // The local list's items as its rows show them (UI thread).
    std::vector<LocalProfileItem> m_localItems;
    int m_localKind = -1;

    void FillLocalList(int kind);
    // Builds the local rows still missing for a few milliseconds, then queues the rest (UI thread).
    void AppendLocalRows(unsigned generation);
    // A refill of the local list is queued for the UI thread: later requests join it.
    std::atomic<bool> m_localRefillQueued{false};
    std::atomic<int> m_localRefillKind{-1};
    // Counts the fillings and emptyings of the local list: rows of an earlier one are not built.
    unsigned m_localGeneration = 0;
    // "select_all" was clicked since the last filling: rows built later come checked.
    bool m_localAllChecked = false;
    // Counts the emptyings of the two cloud lists (public, own) as the workers ask for them: rows of
    // an answer that a later emptying will remove are not built at all.
    std::atomic<unsigned> m_listGeneration[2] = {0, 0};
    // Each reload of a list takes a ticket; the one shown last is kept (public, own).
    std::atomic<unsigned> m_reloadTicket[2] = {0, 0};
    unsigned m_shownTicket[2] = {0, 0};
    std::mutex m_reloadLock;
    // Where the mail-sent page's Back goes: the login page after a forgotten password, the registration
    // after a registration.
    int m_mailSentFrom = 1;
    std::string m_interfaceLanguage;
    std::atomic<unsigned>& ListGeneration(const char* listName);
    int LocalKind();
    // The items of the local list whose boxes are checked, when the list shows the combo's kind.
    std::vector<LocalProfileItem> CheckedLocalItems();
    // The rows of a list (only the checked ones when asked): taken on the UI thread; a worker waits
    // for them, giving up at its stop event.
    bool TakeRows(const char* listName, bool checkedOnly, std::vector<CloudRowRef>& rows);
    std::vector<CloudRowRef> RowsNow(const char* listName, bool checkedOnly);
    CCloudShareListItemUI* RowById(const char* listName, const std::string& idText);
    // With `bytes` those are sent as the file's content instead of what it holds now.
    bool SendProfile(const std::string& path, const std::string& name, int category, bool publicMode,
                     const std::string* bytes = nullptr);
    void UploadLocal(UploadJob job);
    void ShowUploads(bool publicMode);
    // Downloaded files waiting for their merge (game modes, macros), and the kind downloaded last.
    struct DownloadedFiles {
        DownloadedFiles();
        // The rows whose download failed, and the status of the last failure.
        std::string failedNames;
        int failedStatus = 0;
        ~DownloadedFiles();
        DownloadedFiles(const DownloadedFiles&) = delete;
        DownloadedFiles& operator=(const DownloadedFiles&) = delete;
        // Each file with the document its name was checked on: the merge takes that one, not a
        // second read of the file.
        std::vector<std::pair<std::string, Json::Value>> files[2];
        int lastKind = -1;
        // An index seen in this pass is not read again for each row: the merge reads it anyway.
        bool indexSeen[2] = {false, false};
        std::string folder;  // the user folder, taken once per pass
        // The name checks run beside the next rows' downloads; files and lastKind are whole only
        // once AllChecked has returned.
        std::unique_ptr<FileWork> checks;
        void AllChecked();
    };
    // One cloud row downloaded and checked, its file kept for the merge; false when a missing index
    // file ends a download.
    bool DownloadRow(const CloudRowRef& row, bool endAtMissingIndex, DownloadedFiles& downloaded);
    // Merges them (their documents are moved out), one save per index, then refills the local list
    // once with the kind downloaded last.
    void MergeDownloads(DownloadedFiles& downloaded);
    void ShowStatus(const char* text, bool visible);

    std::thread::id m_uiThread;
    std::mutex m_tasksLock;
    std::deque<std::function<void()>> m_tasks;
    bool m_runningTasks = false;
    // A task message is queued and not yet handled.
    std::atomic<bool> m_taskMessagePosted{false};
    std::atomic<bool> m_stopped{false};
    bool m_initialised = false;
    CDialogBuilder m_rowBuilder;
    bool m_rowBuilderLoaded = false;
};
