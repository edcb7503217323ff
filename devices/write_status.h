// The pages' one-line status below the page: what it says when a device did not take a change.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

// Shows the line (the device did not take the change) or hides it (a later change was taken).
void ShowWriteNotTaken(CPaintManagerUI& pm, bool notTaken);
// Shows the line with a text of its own (a language id or the text itself); empty hides it.
void ShowPageStatus(CPaintManagerUI& pm, const std::string& text);
// The text the line shows, empty while it is hidden.
std::string PageStatusText(CPaintManagerUI& pm);
