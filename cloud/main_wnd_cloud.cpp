// The main window's cloud and settings windows; each opens here once its window exists.
#include "app/main_wnd.h"

void CMainWnd::ShowCloudWindow() {}

void CMainWnd::ShowSettingsWindow(int) {}
