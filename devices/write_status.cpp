#include "devices/write_status.h"

void ShowWriteNotTaken(CPaintManagerUI& pm, bool notTaken) {
    CControlUI* line = pm.FindControl("device_write_status");
    if (!line) return;
    if (notTaken) line->SetText("device_write_failed_text");
    line->SetVisible(notTaken);
}
