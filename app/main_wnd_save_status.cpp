#include <QCoreApplication>
#include <QMetaObject>

#include <string>

#include "app/main_wnd.h"
#include "device_io/json_file.h"
#include "devices/write_status.h"

namespace {
constexpr const char* kNotSavedText = "change_not_saved_text";
}  // namespace

void CMainWnd::SayFailedSaves(bool on) {
    if (!on) {
        CJsonFile::SetSaveListener({});
        return;
    }
    const HWND hwnd = GetHWND();
    // Saves run on the window's thread and on the devices' workers: the line is changed on the window's.
    CJsonFile::SetSaveListener([this, hwnd](const std::string& path, bool saved) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, hwnd, path, saved] {
                if (!IsWindow(hwnd)) return;
                if (!saved) {
                    ShowPageStatus(m_pm, kNotSavedText);
                    notSavedShown = PageStatusText(m_pm);
                    notSavedPath = path;
                } else if (path == notSavedPath && !notSavedShown.empty() && PageStatusText(m_pm) == notSavedShown) {
                    // The same file saved after all: what the line said no longer holds.
                    ShowPageStatus(m_pm, "");
                    notSavedShown.clear();
                    notSavedPath.clear();
                }
            },
            Qt::QueuedConnection);
    });
}

std::string CMainWnd::StatusLineText() { return PageStatusText(m_pm); }
