/*
 * Shows, hides and reads a page's status line, looked up by name on each call; without that
 * control the setters do nothing and the reader returns an empty string.
 */
#include "devices/write_status.h"

namespace {
CControlUI* StatusLine(CPaintManagerUI& pm) { return pm.FindControl("device_write_status"); }
}  // namespace

void ShowWriteNotTaken(CPaintManagerUI& pm, bool notTaken) { ShowPageStatus(pm, notTaken ? "device_write_failed_text" : ""); }

void ShowPageStatus(CPaintManagerUI& pm, const std::string& text) {
    CControlUI* line = StatusLine(pm);
    if (!line) return;
    // Hiding keeps the old text in the control, so PageStatusText must check visibility.
    if (!text.empty()) line->SetText(text.c_str());
    line->SetVisible(!text.empty());
}

std::string PageStatusText(CPaintManagerUI& pm) {
    CControlUI* line = StatusLine(pm);
    return line && line->IsVisible() ? line->GetText().str() : std::string();
}
