// The settings window's update workflow: the check, download and install threads, the rows they fill
// and move along, and the updater's reports.
//
// Each worker waits on its stop event in every pause and network call and reaches the rows only by
// asking the window's thread (SendMessage, which gives up when the worker is stopped).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "device_io/main_messages.h"
#include "app/msg_wnd.h"
#include "cloud/http_request.h"
#include "cloud/package_signature.h"
#include "cloud/set_wnd.h"
#include "device_io/json_file.h"
#include "platform/log/log.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

namespace {

// The window's own messages from its workers (inside the process only; parameters are integers).
enum : UINT {
    kMsgStatus = WM_APP + 1,         // wParam the status
    kMsgAddRows = WM_APP + 2,        // the records in the mailbox (posted)
    kMsgFillRow = WM_APP + 3,        // the rows' answers in the mailbox (posted)
    kMsgCheckDone = WM_APP + 4,      // wParam rows offline, lParam rows answered (posted)
    kMsgTakeDownload = WM_APP + 5,   // wParam the first row to look at; returns row + 1 (0: none)
    kMsgProgress = WM_APP + 6,       // wParam the row, lParam the percent (posted)
    kMsgDownloadDone = WM_APP + 7,   // wParam the row, lParam a DownloadOutcome
    kMsgTakeInstall = WM_APP + 8,    // returns row + 1 (0: none)
    kMsgBeginInstall = WM_APP + 9,   // wParam the row
    kMsgPackageRefused = WM_APP + 10,  // wParam the row, lParam the SignatureVerdict
    kMsgStartFailed = WM_APP + 11,   // wParam the row (posted)
    kMsgAppStarted = WM_APP + 12,    // wParam the row
    kMsgUpdaterEnded = WM_APP + 13,  // wParam the row
};

enum DownloadOutcome : LPARAM { kDownloadFailed = 0, kDownloadComplete = 1, kDownloadUnsigned = 2 };

constexpr DWORD kAfterDownloadPauseMs = 4000;
constexpr DWORD kBeforeInstallPauseMs = 1000;
// The updater's last report may still be on its way through the socket when the updater has ended.
constexpr DWORD kLastReportGraceMs = 500;
constexpr std::size_t kSignatureAnswerSize = 16384;

bool SameNoCase(const std::string& a, const char* b) { return StrEqNoCase(a.c_str(), b); }

std::string VersionText(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A product number becomes a file name: plain characters only.
bool IsSafeFileToken(const std::string& s) {
    if (s.empty() || s.size() > 64 || s[0] == '.') return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// What a row shows before the server's answer: no information yet, and the installed version: hexadecimal
// for devices, the row's own version text for the application (decimal when it has none).
CUpdateCheckResult DefaultRecord(const DeviceModelInfo& row) {
    CUpdateCheckResult r;
    r.name = SameNoCase(row.chip, "ALL") ? "AP" : row.productNumber;
    r.currentVersionText = row.deviceClass == 0 && !row.firmwareVersionText.empty()
                               ? row.firmwareVersionText
                               : VersionText(row.deviceClass != 0 ? "V%04x" : "V%u", static_cast<unsigned>(row.currentVersion));
    r.status = CUpdateInfoListItemUI::kNoInformation;
    return r;
}

// The row's text for a package that is not started, by why.
const char* RefusalTextId(SignatureVerdict verdict) {
    switch (verdict) {
    case SignatureVerdict::NoTrustedKey: return "UpdateRefusedNoKeyText";
    case SignatureVerdict::Malformed: return "UpdateRefusedMalformedText";
    case SignatureVerdict::UnknownKey: return "UpdateRefusedUnknownKeyText";
    case SignatureVerdict::WrongFile: return "UpdateRefusedOtherFileText";
    case SignatureVerdict::BadSignature:
    case SignatureVerdict::BadGlobalSignature: return "UpdateRefusedMismatchText";
    case SignatureVerdict::Unreadable: return "UpdateRefusedUnreadableText";
    case SignatureVerdict::WrongProduct: return "UpdateRefusedOtherProductText";
    case SignatureVerdict::NoVersion: return "UpdateRefusedNoVersionText";
    case SignatureVerdict::OlderThanInstalled:
    case SignatureVerdict::OlderThanOffered: return "UpdateRefusedOlderText";
    default: return "UpdateFailText";
    }
}

// Removes a package from the download folder; a missing one is fine.
void RemovePackage(const std::string& path) {
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        PYR_LOG_WARNING("update: %s cannot be removed", path.c_str());
}

struct DownloadProgress {
    HWND window;
    int row;
    int percent = -1;
    bool complete = false;
    bool failed = false;
};

}  // namespace

// DownloadFile's progress: the window hears of each new whole percent, not of every block.
void DownloadProgressCallback(double total, double done, void* user) {
    auto* p = static_cast<DownloadProgress*>(user);
    if (!p) return;
    if (total <= 0) {
        PYR_LOG_INFO("update: Download Fail");
        p->failed = true;
        return;
    }
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != p->percent) {
        p->percent = percent;
        ::PostMessage(p->window, kMsgProgress, static_cast<WPARAM>(p->row), percent);
    }
    if (done >= total) {
        PYR_LOG_INFO("update: Download Success");
        p->complete = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows.

int CSetWnd::AddUpdateListItem(const CUpdateCheckResult& record) {
    if (!updateList) return 0;
    // The row's skin is read once; each further row is built from what was read.
    CControlUI* built = rowSkinRead ? rowBuilder.Create(this, &m_pm)
                                    : rowBuilder.Create(CUpdateInfoListItemUI::kSkinFile, nullptr, this, &m_pm);
    rowSkinRead = rowSkinRead || built;
    if (!built || !StrEqNoCase(built->GetClass(), CUpdateInfoListItemUI::kSkinClass)) {
        delete built;
        return 0;
    }
    auto* row = static_cast<CUpdateInfoListItemUI*>(built);
    CUpdateCheckResult kept = record;
    ShowRecord(*row, kept, record.serverVersionText);
    if (!updateList->Add(row)) {
        delete row;
        return 0;
    }
    updateRecords.push_back(kept);
    appStarted.push_back(false);
    signatures.emplace_back();
    refusals.push_back(SignatureVerdict::Valid);
    rowCount = updateList->GetCount();
    return 1;
}

// The row shows the record, and the record learns where its package is kept.
void CSetWnd::ShowRecord(CUpdateInfoListItemUI& row, CUpdateCheckResult& record, const std::string& offered) {
    row.SetFixedHeight(50);
    row.SetName(record.name.c_str());
    row.SetNewVersionText(offered.c_str());
    row.SetOldVersionText(record.currentVersionText.c_str());
    row.SetState(record.status);
    row.SetUserData(record.path.c_str());
    row.SetCheckEnabled(false);
    const std::string folder = GetUpdateDownloadPath().GetData();
    record.localFile = folder.empty() || !IsSafeFileToken(record.name) ? std::string() : folder + record.name + ".exe";
}

int CSetWnd::FillUpdateListItem(CUpdateCheckResult record, int index) {
    CUpdateInfoListItemUI* row = index < rowCount ? Row(index) : nullptr;
    if (!row) return 0;
    ShowRecord(*row, record, record.status == CUpdateInfoListItemUI::kUpToDate ? std::string() : record.serverVersionText);
    updateRecords[static_cast<std::size_t>(index)] = record;
    rowCount = updateList->GetCount();
    // "updatetime.config" is written by the check thread once its pass is done: the same date for every
    // row, and a synced write that the window's thread need not wait for.
    return 1;
}

void CSetWnd::MarkRowsForDownload() {
    for (int i = 0; i < rowCount; ++i) {
        CUpdateInfoListItemUI* row = Row(i);
        if (!row || (row->GetState() != 1 && row->GetState() != 2)) continue;
        if (row->IsChecked()) row->SetState(CUpdateInfoListItemUI::kWaitingForDownload);
        else row->SetCheckEnabled(false);
    }
}

void CSetWnd::ApplyPendingFills() {
    if (fillTimerArmed) ::KillTimer(m_hWnd, kFillTimerId);
    fillTimerArmed = false;
    std::vector<std::pair<int, CUpdateCheckResult>> fills;
    {
        std::lock_guard<std::mutex> lock(mailLock);
        fills.swap(mailFills);
    }
    for (const auto& [k, r] : fills) FillUpdateListItem(r, k);
}

// After the check: rows with an offer are checked; the status line says what the server said.
void CSetWnd::FinishCheck(int offline, int answered) {
    bool found = false;
    for (int i = 0; i < rowCount; ++i) {
        CUpdateInfoListItemUI* row = Row(i);
        if (!row) continue;
        const int s = row->GetState();
        if (s == CUpdateInfoListItemUI::kUpToDate || s == CUpdateInfoListItemUI::kNoInformation) {
            row->SetCheckEnabled(false);
            continue;
        }
        row->SetCheckEnabled(true);
        row->SetChecked(true);
        if (CControlUI* b = FindControl("update_fw_and_ap")) {
            b->SetEnabled(true);
            b->SetVisible(true);
        }
        found = true;
    }
    PYR_LOG_INFO("update: %d of %d products answered, %d not reachable", answered, rowCount, offline);
    // "Up to date" only when every product had an answer; with none, nothing is known.
    ShowUpdateStatus(found ? 1 : (rowCount > 0 && answered == rowCount ? 4 : 2));
    checkFinished = std::chrono::steady_clock::now();
    ++checksDone;
}

// Once no row waits for, is in or has finished a download or an update that is not done, the pass is over:
// the rows that can be updated (again) take their check boxes, the update button follows the checked ones
// and the status line says what is left.
void CSetWnd::EndPassIfIdle() {
    if (IsBusy()) return;
    bool open = false, unknown = false, checked = false;
    for (int i = 0; i < rowCount; ++i) {
        CUpdateInfoListItemUI* row = Row(i);
        if (!row) continue;
        const int s = row->GetState();
        if (s == CUpdateInfoListItemUI::kNoInformation) unknown = true;
        if (s == CUpdateInfoListItemUI::kNeedsUpdate || s == CUpdateInfoListItemUI::kNeedsUpdateToo ||
            s == CUpdateInfoListItemUI::kFailed) {
            row->SetCheckEnabled(true);
            open = true;
            checked = checked || row->IsChecked();
        }
    }
    if (CControlUI* b = FindControl("update_fw_and_ap")) {
        b->SetEnabled(checked);
        b->SetVisible(checked);
    }
    ShowUpdateStatus(open ? 1 : (unknown ? 2 : 4));
}

// The offered version is installed now.
void CSetWnd::ApplyRowVersion(int index) {
    CUpdateInfoListItemUI* row = Row(index);
    if (!row) return;
    LPCTSTR offered = row->GetNewVersionText();
    const std::string installed = offered ? offered : "";
    row->SetOldVersionText(installed.c_str());
    row->SetNewVersionText("");
}

CSetWnd::Job CSetWnd::JobFor(int index) {
    Job job;
    job.row = index;
    if (const CUpdateCheckResult* r = Record(index)) {
        job.url = r->path;
        job.localFile = r->localFile;
        job.deviceId = r->deviceId;
        // The package must be signed for this row: its product, and no older than what it offers and
        // what is installed.
        job.binding.product = r->appKey;
        job.binding.offeredVersion = r->offeredVersion;
        job.binding.installedVersion = r->installedVersion;
        job.binding.hexVersions = r->hexVersions;
    }
    if (CUpdateInfoListItemUI* row = Row(index)) job.url = row->GetUserData().GetData();
    job.binding.fileName = PackageFileNameOfUrl(job.url);
    job.signature = signatures[static_cast<std::size_t>(index)];
    return job;
}

LRESULT CSetWnd::OnWorkerRequest(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    CUpdateInfoListItemUI* row = nullptr;
    switch (uMsg) {
    case kMsgStatus: ShowUpdateStatus(index); return 0;
    case kMsgAddRows: {
        std::vector<CUpdateCheckResult> records;
        {
            std::lock_guard<std::mutex> lock(mailLock);
            records.swap(mailRecords);
        }
        for (const CUpdateCheckResult& r : records) AddUpdateListItem(r);
        return 0;
    }
    case kMsgFillRow:
        // Answers that come quickly one after another are shown together, once a frame.
        if (!fillTimerArmed) fillTimerArmed = ::SetTimer(m_hWnd, kFillTimerId, kFillFrameMs) != 0;
        if (!fillTimerArmed) ApplyPendingFills();
        return 0;
    case kMsgCheckDone:
        ApplyPendingFills();
        FinishCheck(index, static_cast<int>(lParam));
        return 0;
    case kMsgTakeDownload:
        for (int i = std::max(index, 0); i < rowCount; ++i) {
            row = Row(i);
            if (!row || !row->IsChecked() ||
                (row->GetState() != CUpdateInfoListItemUI::kWaitingForDownload && row->GetState() != CUpdateInfoListItemUI::kFailed))
                continue;
            PYR_LOG_INFO("update: 等待下载 (row %d)", i);
            // A new download: an earlier refusal no longer says anything of it.
            if (i < static_cast<int>(refusals.size())) refusals[static_cast<std::size_t>(i)] = SignatureVerdict::Valid;
            row->SetState(CUpdateInfoListItemUI::kDownloading);
            ShowUpdateStatus(3);
            std::lock_guard<std::mutex> lock(mailLock);
            downloadJob = JobFor(i);
            return i + 1;
        }
        return 0;
    case kMsgProgress:
        row = Row(index);
        if (row && row->GetState() == CUpdateInfoListItemUI::kDownloading) row->SetProgress(static_cast<int>(lParam));
        return 0;
    case kMsgDownloadDone:
        row = Row(index);
        if (!row) return 0;
        if (lParam) {
            std::lock_guard<std::mutex> lock(mailLock);
            signatures[static_cast<std::size_t>(index)] = downloadJob.signature;
        }
        if (lParam == kDownloadComplete) {
            row->SetState(CUpdateInfoListItemUI::kDownloaded);
            SetEvent(installReady);
            return 0;
        }
        row->SetState(CUpdateInfoListItemUI::kFailed);
        if (lParam == kDownloadUnsigned) row->SetStatusText("UpdateRefusedUnsignedText");
        EndPassIfIdle();
        return 0;
    case kMsgTakeInstall:
        for (int i = 0; i < rowCount; ++i) {
            row = Row(i);
            if (!row || !row->IsChecked() || row->GetState() != CUpdateInfoListItemUI::kDownloaded) continue;
            PYR_LOG_INFO("update: 下载成功 (row %d)", i);
            std::lock_guard<std::mutex> lock(mailLock);
            installJob = JobFor(i);
            return i + 1;
        }
        return 0;
    case kMsgBeginInstall:
        row = Row(index);
        if (!row || row->GetState() != CUpdateInfoListItemUI::kDownloaded) return 0;
        row->SetState(CUpdateInfoListItemUI::kUpdating);
        ShowUpdateStatus(3);
        installingRow = index;
        return 1;
    case kMsgPackageRefused:
        // The row says why, as the log does.
        if (index >= 0 && index < static_cast<int>(refusals.size()))
            refusals[static_cast<std::size_t>(index)] = static_cast<SignatureVerdict>(lParam);
        if ((row = Row(index))) {
            row->SetState(CUpdateInfoListItemUI::kFailed);
            row->SetStatusText(RefusalTextId(static_cast<SignatureVerdict>(lParam)));
        }
        EndPassIfIdle();
        return 0;
    case kMsgStartFailed:
        if ((row = Row(index))) row->SetState(CUpdateInfoListItemUI::kFailed);
        EndPassIfIdle();
        ShowMessageBox(m_hWnd, nullptr, _T("Update failed!"), dpi, false, 0);
        return 0;
    case kMsgAppStarted:
        if (index >= 0 && index < rowCount) appStarted[static_cast<std::size_t>(index)] = true;
        EndPassIfIdle();
        return 0;
    case kMsgUpdaterEnded:
        row = Row(index);
        // An updater that ends without its success report has not updated the device.
        if (row && row->GetState() == CUpdateInfoListItemUI::kUpdating) {
            PYR_LOG_WARNING("update: the updater of row %d ended without reporting success", index);
            row->SetState(CUpdateInfoListItemUI::kFailed);
            if (g_updaterState == 1) g_updaterState = -1;
        }
        EndPassIfIdle();
        return 0;
    default: return 0;
    }
}

LRESULT CSetWnd::OnUpdateToolMessage(WPARAM code, LPARAM number) {
    const DWORD updater = updaterProcess.load();
    const DWORD sender = GetMessageSenderProcessId();
    if (updater == 0 || sender != updater) {
        PYR_LOG_INFO("update: a report from process %u is not from the running updater; ignored", static_cast<unsigned>(sender));
        return 0;
    }
    CUpdateInfoListItemUI* row = Row(installingRow);
    switch (code) {
    case 1:
        PYR_LOG_INFO("update: update successfully.");
        if (row) {
            ApplyRowVersion(installingRow);
            row->SetState(CUpdateInfoListItemUI::kUpToDate);
            row->SetChecked(false);
            g_updaterState = 0;
            EndPassIfIdle();
        }
        break;
    case 2:
        PYR_LOG_INFO("update: Device not found.");
        if (row && g_updaterState != 0 && g_updaterState != 1) {
            row->SetState(CUpdateInfoListItemUI::kFailed);
            EndPassIfIdle();
        }
        break;
    case 3:
        PYR_LOG_INFO("update: Download fail, error code:%d", static_cast<int>(number));
        if (row) {
            g_updaterState = -1;
            row->SetState(CUpdateInfoListItemUI::kFailed);
            EndPassIfIdle();
        }
        break;
    case 4:
        PYR_LOG_DEBUG("update: update %d", static_cast<int>(number));
        if (row && row->GetState() == CUpdateInfoListItemUI::kUpdating)
            row->SetProgress(static_cast<int>(std::clamp<LPARAM>(number, 0, 100)));
        break;
    case 5: PYR_LOG_INFO("update: Update tool closed."); break;
    default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Workers.

DWORD CSetWnd::UpdateCheckThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CSetWnd*>(record->owner);
    const HWND wnd = self->m_hWnd;
    HANDLE stop = record->stopEvent;
    auto stopped = [&] { return WaitForSingleObject(stop, 0) != WAIT_TIMEOUT; };
    ::SendMessage(wnd, kMsgStatus, 0, 0);
    const std::vector<DeviceModelInfo>& rows = self->deviceRows;
    {
        std::lock_guard<std::mutex> lock(self->mailLock);
        self->mailRecords.clear();
        for (const DeviceModelInfo& row : rows) self->mailRecords.push_back(DefaultRecord(row));
    }
    // Posted, as the answers are: the first request goes out while the window builds the rows.
    self->checkStarted = std::chrono::steady_clock::now();
    ::PostMessage(wnd, kMsgAddRows, 0, 0);
    std::atomic<int> offline{0}, answered{0}, serverAnswers{0};
    const bool asked = self->checkOnline != 0;
    // Not asking goes by the last answer: a server that could not be reached then has not answered since.
    bool lastUnreachable = false;
    if (!asked) {
        std::lock_guard<std::mutex> lock(self->mailLock);
        lastUnreachable = self->lastResult.IsServerUnreachable();
    }
    // The row's answer, as the row shows it, to the window.
    auto show = [&](std::size_t k, CUpdateCheckResult r, int httpStatus) {
        const DeviceModelInfo& row = rows[k];
        // An answer is a verdict, or the server's word that it has no package for the product.
        const bool verdict = r.status == CUpdateInfoListItemUI::kNeedsUpdate || r.status == CUpdateInfoListItemUI::kUpToDate;
        const bool noPackage = asked && httpStatus == 404;
        if ((asked && r.IsServerUnreachable()) || (!asked && lastUnreachable)) ++offline;
        if (!asked) {
            // Not due: the last answer stands. None, or one that came, counts as up to date; a server that
            // was not reached gave no verdict.
            r = DefaultRecord(row);
            r.status = lastUnreachable ? CUpdateInfoListItemUI::kNoInformation : CUpdateInfoListItemUI::kUpToDate;
        } else if (r.IsServerUnreachable() || r.name.empty() || !verdict) {
            const CUpdateCheckResult defaults = DefaultRecord(row);
            r.currentVersionText = defaults.currentVersionText;
            r.serverVersionText.clear();
            // A product the server did not answer for has no verdict.
            r.status = noPackage ? CUpdateInfoListItemUI::kUpToDate : CUpdateInfoListItemUI::kNoInformation;
        }
        if ((!asked && !lastUnreachable) || (asked && (verdict || noPackage))) ++answered;
        if (asked && (verdict || noPackage)) ++serverAnswers;
        r.name = row.productNumber;
        // Posted: the other requests go on while the window shows this answer.
        {
            std::lock_guard<std::mutex> lock(self->mailLock);
            self->mailFills.emplace_back(static_cast<int>(k), r);
        }
        ::PostMessage(wnd, kMsgFillRow, 0, 0);
    };
    if (!asked) {
        for (std::size_t k = 0; k < rows.size(); ++k) show(k, self->lastResult, 0);
    } else {
        // Every product is asked at once: a server that does not answer holds the pass for one request's
        // time-out, not for one per product. Each request ends at this worker's stop event.
        std::vector<std::thread> askers;
        askers.reserve(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            askers.emplace_back([&, k] {
                SetCurrentThreadStopEvent(stop);
                const DeviceModelInfo& row = rows[k];
                CUpdateCheckResult r =
                    self->restClient.CheckUpdate(CRestClient::BuildAppKey(row), row.currentVersion, row.deviceClass);
                const int httpStatus = GetHttpLastStatus();
                {
                    std::lock_guard<std::mutex> lock(self->mailLock);
                    self->lastResult = r;
                }
                if (!stopped()) show(k, std::move(r), httpStatus);
            });
        for (std::thread& t : askers) t.join();
    }
    if (stopped()) return 0;
    ::PostMessage(wnd, kMsgCheckDone, static_cast<WPARAM>(offline.load()), answered.load());
    // The date of the last answer: a pass that asked nothing, or that no server answered, checked nothing.
    if (asked && serverAnswers > 0) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char today[32];
        std::snprintf(today, sizeof today, "%d-%d-%d", now.wYear, now.wMonth, now.wDay);
        Json::Value doc(Json::objectValue);
        doc["updatelasttime"]["value"] = today;
        CJsonFile::Save(std::string(GetUserDataPath()) + kUpdateTimeConfigName, doc);
    }
    return 0;
}

DWORD CSetWnd::DownloadThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CSetWnd*>(record->owner);
    const HWND wnd = self->m_hWnd;
    HANDLE stop = record->stopEvent;
    const HANDLE waits[2] = {stop, self->downloadReady};
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        // Taken at the start of a pass: a press during the pass brings one more. Asleep until a press
        // (the flag is set before the event, so one made meanwhile is seen on the next pass).
        if (!g_updateDownloadRequested.exchange(false)) {
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
            continue;
        }
        for (int next = 0;;) {
            const LRESULT taken = ::SendMessage(wnd, kMsgTakeDownload, static_cast<WPARAM>(next), 0);
            if (taken <= 0) break;
            Job job;
            {
                std::lock_guard<std::mutex> lock(self->mailLock);
                job = self->downloadJob;
            }
            next = job.row + 1;
            bool ok = !job.localFile.empty() && !job.url.empty() && !job.binding.fileName.empty();
            bool unsigned_ = false;
            // The signature comes first: without one the package is not fetched at all.
            if (ok) {
                std::vector<char> answer(kSignatureAnswerSize, '\0');
                const std::string plain = job.url.substr(0, job.url.find_first_of("?#"));
                InitHttpSettings();
                const int n = HttpRequest("GET", plain + kSignatureSuffix, nullptr, 0, answer.data(), answer.size());
                ok = n > 0;
                unsigned_ = !ok;
                if (ok) job.signature.assign(answer.data(), static_cast<std::size_t>(n));
                else PYR_LOG_WARNING("update: no signature for %s", plain.c_str());
            }
            if (ok) {
                DownloadProgress progress{wnd, job.row};
                self->restClient.DownloadFile(job.url, job.localFile, &DownloadProgressCallback, &progress);
                ok = progress.complete && !progress.failed;
                // A part of a package is of no use to anyone.
                if (!ok) RemovePackage(job.localFile);
            }
            if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return 0;
            {
                std::lock_guard<std::mutex> lock(self->mailLock);
                self->downloadJob.signature = job.signature;
            }
            ::SendMessage(wnd, kMsgDownloadDone, static_cast<WPARAM>(job.row),
                          ok ? kDownloadComplete : (unsigned_ ? kDownloadUnsigned : kDownloadFailed));
            if (SleepOrStop(kAfterDownloadPauseMs)) return 0;
        }
    }
    return 0;
}

DWORD CSetWnd::InstallThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CSetWnd*>(record->owner);
    const HWND wnd = self->m_hWnd;
    HANDLE stop = record->stopEvent;
    const HANDLE waits[2] = {stop, self->installReady};
    // Asleep until a row has been downloaded.
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        for (;;) {
            if (::SendMessage(wnd, kMsgTakeInstall, 0, 0) <= 0) break;
            Job job;
            {
                std::lock_guard<std::mutex> lock(self->mailLock);
                job = self->installJob;
            }
            if (SleepOrStop(kBeforeInstallPauseMs)) return 0;
            if (::SendMessage(wnd, kMsgBeginInstall, static_cast<WPARAM>(job.row), 0) != 1) continue;

            CVerifiedPackage package;
            const SignatureVerdict verdict =
                CVerifiedPackage::Open(job.localFile, job.signature, job.binding, ReadTrustedUpdateKeys(), package);
            if (verdict != SignatureVerdict::Valid) {
                PYR_LOG_WARNING("update: %s is not started: %s", job.binding.fileName.c_str(), SignatureVerdictText(verdict));
                RemovePackage(job.localFile);
                ::SendMessage(wnd, kMsgPackageRefused, static_cast<WPARAM>(job.row), static_cast<LPARAM>(verdict));
                continue;
            }
            if (job.deviceId == 1) {
                // The application's installer runs by itself; its row stays in 6. It runs from the checked
                // copy in memory, so the downloaded file goes at once.
                HANDLE process = SpawnProcessImage(package.Fd(), job.localFile, {});
                RemovePackage(job.localFile);
                if (!process) {
                    ::PostMessage(wnd, kMsgStartFailed, static_cast<WPARAM>(job.row), 0);
                    continue;
                }
                CloseHandle(process);
                ::SendMessage(wnd, kMsgAppStarted, static_cast<WPARAM>(job.row), 0);
            } else {
                g_updaterState = 1;
                if (!self->RunUpdaterAndWait(package, job, stop)) return 0;
            }
        }
    }
    return 0;
}

bool CSetWnd::RunUpdaterAndWait(const CVerifiedPackage& package, const Job& job, HANDLE stop) {
    DWORD pid = 0;
    HANDLE process = SpawnProcessImage(package.Fd(), job.localFile, {}, &pid);
    if (!process) {
        PYR_LOG_WARNING("update: the updater %s cannot be started", job.localFile.c_str());
        RemovePackage(job.localFile);
        ::PostMessage(m_hWnd, kMsgStartFailed, static_cast<WPARAM>(job.row), 0);
        return true;
    }
    updaterProcess = pid;
    const HANDLE waits[2] = {stop, process};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(process);
    if (woke == WAIT_OBJECT_0 + 1) RemovePackage(job.localFile);
    // A stop leaves the updater running (it may be writing a device) and its reports unheard.
    if (woke != WAIT_OBJECT_0 + 1 || SleepOrStop(kLastReportGraceMs)) {
        updaterProcess = 0;
        return false;
    }
    ::SendMessage(m_hWnd, kMsgUpdaterEnded, static_cast<WPARAM>(job.row), 0);
    updaterProcess = 0;
    return true;
}
