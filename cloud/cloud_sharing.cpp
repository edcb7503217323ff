// What the sharing of profiles does in the cloud window: the local list, upload and backup,
// download and merge, rating and removal. The window calls them by these names; each does nothing
// yet.
#include "cloud/cloud_wnd.h"

void CCloudWnd::RefreshLocalGameModes() {}
void CCloudWnd::RefreshLocalMacros() {}
void CCloudWnd::RefreshLocalLights() {}

void CCloudWnd::RefreshLocalList(int kind) {
    if (kind == 0) RefreshLocalGameModes();
    else if (kind == 1) RefreshLocalMacros();
    else if (kind == 2) RefreshLocalLights();
}

void CCloudWnd::OnItemSelect(TNotifyUI&) {}
void CCloudWnd::SelectAllLocal() {}
void CCloudWnd::DeleteLocalItems() {}
void CCloudWnd::OnSelectChanged(TNotifyUI&) {}
void CCloudWnd::SelectAllCloudRows(const char*) {}
void CCloudWnd::DeletePersonalProfiles() {}
void CCloudWnd::SyncPersonalProfiles() {}
void CCloudWnd::BackupProfiles() {}

DWORD CCloudWnd::UploadThread(WorkerThreadRecord*) { return 0; }
DWORD CCloudWnd::DownloadThread(WorkerThreadRecord*) { return 0; }
DWORD CCloudWnd::GradeThread(WorkerThreadRecord*) { return 0; }
DWORD CCloudWnd::ShareThread(WorkerThreadRecord*) { return 0; }
