// The layout audit: what a person can and cannot reach in one window as it is laid out now.
//
// For every visible control of a paint manager's tree it checks that the control lies within the
// window's client area and within the visible part of its parents (a parent that scrolls vertically and
// shows its scroll bar lets its content lie beyond it), that no two clickable controls overlap unless one
// holds the other, that no text is cut by its control (an ellipsis counts as cut) and that every picture it
// names can be loaded.
#pragma once

#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

namespace layout_audit {

struct Finding {
    std::string kind;     // "outside", "squeezed", "overlap", "clipped", "no image"
    std::string control;  // path of names from the root, e.g. "root/body/brenx_DPI_slider_0"
    std::string detail;
};

// What the audit leaves alone.
struct Options {
    // Controls (by name, without case) whose subtrees are not audited: parts a window keeps out of view on
    // purpose, such as a hidden helper label.
    std::vector<std::string> skip;
};

// Audits the laid-out tree of pm (laying it out first when needed).
std::vector<Finding> Audit(CPaintManagerUI& pm, const Options& options = {});

// One line per finding, each prefixed with where (the window, page and conditions).
std::string Describe(const std::vector<Finding>& findings, const std::string& where);

// The file an image attribute names ("file='a.png' dest=..." or the bare "a.png"); empty when it names none.
std::string ImageFile(const CDuiString& image);
// Whether the picture an image attribute names can be loaded by pm.
bool ImageLoads(CPaintManagerUI& pm, const CDuiString& image);

// The name path of a control, for messages.
std::string PathOf(CControlUI* control);

}  // namespace layout_audit
