// CSetWnd: the settings window: the interface language, and the update list, where every product with
// a known version gets a row that the window's three workers take from the server's verdict through
// download, signature check and installation.
//
// The workers never touch a control: they ask the window (a message it handles on its own thread)
// for the next row to work on and report back the same way, with the data in the mailbox below.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/package_signature.h"
#include "cloud/rest_client.h"
#include "cloud/update_check_result.h"
#include "cloud/update_list_item.h"
#include "device_io/device_tables.h"
#include "platform/duilib/UIlib.h"
#include "platform/win/thread.h"

// Set by "update_OK_btn", taken by the download thread at the start of a pass over the rows.
extern std::atomic<bool> g_updateDownloadRequested;
// 1 while a firmware updater started by the install thread runs, 0 after its success report, -1 after
// its failure report (and at start). It keeps its value from one opening of the window to the next.
extern std::atomic<int> g_updaterState;

inline constexpr const char* kUpdateTimeConfigName = "updatetime.config";

// The progress of a package download (DownloadFile's callback); user is the worker's record of it.
void DownloadProgressCallback(double total, double done, void* user);

class CSetWnd : public WindowImplBase {
public:
    CSetWnd();
    // Stops the workers that still run: they hold this object.
    ~CSetWnd() override;

    LPCTSTR GetWindowClassName() const override { return _T("SetWnd"); }
    void OnFinalMessage(HWND) override {}  // the object lives on its opener's stack
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("setwnd.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI& msg);
    void OnWindowInit(TNotifyUI& msg);
    DUI_DECLARE_MESSAGE_MAP()

    // 48 to 192 in steps of 24; anything else counts as 96.
    void SetDPI(int newDpi);
    void SetOwnerAndLanguage(HWND owner, int language);
    void SetDeviceList(const std::vector<DeviceModelInfo>& rows, int online);
    // The opener's last answer from the server: what a pass that asks nothing goes by. LastAnswer is the
    // window's own last answer once its workers have stopped.
    void SetLastAnswer(const CUpdateCheckResult& answer);
    CUpdateCheckResult LastAnswer();
    void StopWorkerThreads();
    void ShowUpdateStatus(int status);
    void LoadLanguageList();

    int AddUpdateListItem(const CUpdateCheckResult& record);
    int FillUpdateListItem(CUpdateCheckResult record, int index);
    void MarkRowsForDownload();
    // The updater's report, as the main window passes it on; counted only from the updater that the
    // install thread started.
    LRESULT OnUpdateToolMessage(WPARAM code, LPARAM number);

    // Closes unless a row waits for, is in or has finished a download or an update that is not done:
    // false (and everything goes on) then.
    bool CloseIfIdle();
    bool IsBusy();

    static CDuiString GetDefaultDataPath();
    static CDuiString GetUserDataPath();
    // Empty when the folder cannot be used safely (see PrivateUpdateFolder).
    static CDuiString GetUpdateDownloadPath();

    // What tests and the main window read.
    int GetDPI() const { return dpi; }
    int UpdateStatus() const { return updateStatus; }
    int LanguageIndex() const { return languageIndex; }
    const std::string& LastUpdateText() const { return lastUpdateText; }
    int RowCount() const { return rowCount; }
    CUpdateInfoListItemUI* Row(int index);
    const CUpdateCheckResult* Record(int index) const;
    // Why the install thread refused the row's package (Valid when it did not, or a new download began).
    SignatureVerdict PackageRefusal(int index) const;
    bool WorkersRunning() const;
    int UpdateChecksDone() const { return checksDone; }
    // From the last check pass's start (its worker) to its verdict shown (the window's thread).
    std::chrono::steady_clock::duration LastCheckDuration() const { return checkFinished - checkStarted; }

private:
    struct Job {
        int row = -1;
        std::string url;
        std::string localFile;
        PackageBinding binding;  // what the signature names
        int deviceId = 0;
        std::string signature;
    };
    static DWORD UpdateCheckThread(WorkerThreadRecord* record);
    static DWORD DownloadThread(WorkerThreadRecord* record);
    static DWORD InstallThread(WorkerThreadRecord* record);
    // Starts the firmware updater and waits for it or the stop; false when stopped.
    bool RunUpdaterAndWait(const CVerifiedPackage& package, const Job& job, HANDLE stop);
    // The UI-thread side of the workers' requests.
    LRESULT OnWorkerRequest(UINT uMsg, WPARAM wParam, LPARAM lParam);
    Job JobFor(int row);
    void ShowRecord(CUpdateInfoListItemUI& row, CUpdateCheckResult& record, const std::string& offered);
    void FinishCheck(int offline, int answered);
    void ApplyPendingFills();
    void EndPassIfIdle();
    void ApplyRowVersion(int row);
    CControlUI* FindControl(const char* name) { return m_pm.FindControl(name); }

    WorkerThreadSlot workers[3];  // 0 check, 1 download, 2 install
    std::vector<DeviceModelInfo> deviceRows;
    std::vector<CUpdateCheckResult> updateRecords;
    // Rows whose application installer has been started: they stay in 6 but hold nothing.
    std::vector<bool> appStarted;
    // Each row's signature file, fetched with its package, and why its last package was refused.
    std::vector<std::string> signatures;
    std::vector<SignatureVerdict> refusals;
    CListUI* updateList = nullptr;
    CDialogBuilder rowBuilder;
    bool rowSkinRead = false;
    static constexpr UINT_PTR kFillTimerId = 1;
    static constexpr UINT kFillFrameMs = 16;
    bool fillTimerArmed = false;
    int installingRow = -1;
    int rowCount = 0;
    int checkOnline = 0;
    CRestClient restClient;
    CUpdateCheckResult lastResult;
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    CControlUI* laterButton = nullptr;
    CComboUI* languageCombo = nullptr;
    HWND ownerWindow = nullptr;
    int languageIndex = -1;
    int dpi = 96;
    std::string lastUpdateText;
    int updateStatus = 0;
    int checksDone = 0;
    // checkStarted is written by the check thread before it posts the rows, read after its verdict.
    std::chrono::steady_clock::time_point checkStarted, checkFinished;

    // Handed between the workers and the window's thread.
    std::mutex mailLock;
    std::vector<CUpdateCheckResult> mailRecords;
    std::vector<std::pair<int, CUpdateCheckResult>> mailFills;
    // One job each for the download and the install thread, which ask at the same time.
    Job downloadJob;
    Job installJob;
    // Set when a row reaches 5, so the install thread wakes for it.
    HANDLE installReady = nullptr;
    // Set with g_updateDownloadRequested, so the download thread sleeps until a press.
    HANDLE downloadReady = nullptr;
    // The updater the install thread runs, while its reports count; 0 when none.
    std::atomic<DWORD> updaterProcess{0};
};
