// The pages' one-line status below the page: what it says when a device did not take a change.
#pragma once

#include "platform/duilib/UIlib.h"

// Shows the line (the device did not take the change) or hides it (a later change was taken).
void ShowWriteNotTaken(CPaintManagerUI& pm, bool notTaken);
