/*
 * Walks the control tree of a window and reports what a person would see as a layout fault:
 * controls without room or out of reach, text that is cut off, pictures that do not load and
 * clickable controls that cover each other. Audit renders the window and then runs a Walker over
 * it once. The walk checks each visited control by itself and gathers the clickable ones, which
 * are compared in pairs only after the whole tree has been seen. Findings name their control by
 * its path from the root, and Describe turns them into text for a test's failure message.
 */
#include "tests/layout/layout_audit.h"

#include <algorithm>
#include <sstream>

namespace layout_audit {
namespace {

// Layouts round to whole pixels at 72 and 144 DPI: a pixel either way is not a fault.
constexpr int kSlack = 1;

// Case does not matter. An unnamed control matches nothing, so an empty entry in the list cannot
// exclude every control without a name.
bool NamedIn(CControlUI* c, const std::vector<std::string>& names) {
    const CDuiString name = c->GetName();
    if (name.IsEmpty()) return false;
    for (const std::string& n : names)
        if (name.CompareNoCase(n.c_str()) == 0) return true;
    return false;
}

// Asks for interfaces rather than comparing class names, so a derived control that answers for its
// base kind counts as well.
bool IsClickable(CControlUI* c) {
    for (const char* kind : {DUI_CTR_BUTTON, DUI_CTR_SLIDER, DUI_CTR_EDIT, DUI_CTR_COMBO, DUI_CTR_LISTITEM})
        if (c->GetInterface(kind)) return true;
    return false;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give an inverted result, which IsEmpty recognises: spans 0 to 10 and
// 20 to 30 yield left 20 and right 10.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// With a clip that ends at 800, a right edge at 801 still counts as inside and 802 does not.
bool Inside(const RECT& r, const RECT& clip) {
    return r.left >= clip.left - kSlack && r.top >= clip.top - kSlack && r.right <= clip.right + kSlack &&
           r.bottom <= clip.bottom + kSlack;
}

std::string Text(const RECT& r) {
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
}

bool HasLook(CControlUI* c) {
    return c->GetBkColor() || c->GetBkImage()[0] || c->GetForeImage()[0] || c->GetBorderColor() || c->GetBorderSize() > 0;
}

IContainerUI* ContainerOf(CControlUI* c) { return static_cast<IContainerUI*>(c->GetInterface("IContainer")); }

// The text a control draws, as the person reads it; empty for controls that draw no label text of their own.
std::string LabelText(CControlUI* c) {
    auto* label = static_cast<CLabelUI*>(c->GetInterface(DUI_CTR_LABEL));
    if (!label) return {};
    // Edits scroll their text; progress bars and sliders draw none; tiles draw their own parts.
    for (const char* kind : {DUI_CTR_EDIT, DUI_CTR_PROGRESS, "WPButton"})
        if (c->GetInterface(kind)) return {};
    CDuiString text = c->GetText();
    // Markup is removed because its characters take no room on the screen and would make the text
    // measure too wide.
    if (label->IsShowHtml()) text = CRenderEngine::StripHtml(text);
    return text.GetData();
}

// The rectangle is only the part drawn at present, and it is empty when the control is scrolled
// out of view.
struct Clickable {
    CControlUI* control;
    RECT rect;
};

// Meant for one run: findings and clickables add up and are not cleared. It keeps references, so
// the manager and the options must outlive it.
class Walker {
public:
    Walker(CPaintManagerUI& pm, const Options& options) : m_pm(pm), m_options(options) {}

    void Run() {
        CControlUI* root = m_pm.GetRoot();
        if (!root) return;
        const SIZE client = m_pm.GetClientSize();
        const RECT all{0, 0, client.cx, client.cy};
        // Overlaps needs the complete list of clickables, so the walk has to finish first.
        Walk(root, all, all);
        Overlaps();
    }
    std::vector<Finding> findings;

private:
    void Add(const char* kind, CControlUI* c, const std::string& detail) { findings.push_back({kind, PathOf(c), detail}); }

    // reach: where the control may lie to be brought into view; shown: where it is drawn now.
    void Walk(CControlUI* c, const RECT& reach, const RECT& shown) {
        // Returning here leaves out the whole subtree, so nothing below a hidden or skipped
        // control is checked or takes part in the overlap test.
        if (!c->IsVisible() || NamedIn(c, m_options.skip)) return;
        const RECT rc = c->GetPos();
        IContainerUI* box = ContainerOf(c);
        const bool leaf = !box || box->GetCount() == 0;
        const bool clickable = IsClickable(c);
        const std::string text = LabelText(c);
        // A container with children does not count for its background alone; only a clickable
        // control, one with text or a leaf that draws something is worth reporting.
        const bool matters = clickable || !text.empty() || (leaf && HasLook(c));
        if (IsEmpty(rc)) {
            // A control that shows something but got no room: a fixed size or text the layout took away.
            if (matters && (c->GetFixedWidth() > 0 || c->GetFixedHeight() > 0 || !text.empty() || clickable))
                Add("squeezed", c, "laid out as " + Text(rc));
            return;
        }
        // Tested against reach and not shown: a list row that is merely scrolled away is no fault.
        if (matters && !Inside(rc, reach)) Add("outside", c, Text(rc) + " beyond the visible " + Text(reach));
        if (!text.empty()) CheckText(c, rc, text);
        CheckImages(c);
        // Cut to the shown part, so that a row scrolled out of its list does not seem to cover a
        // button beneath the list.
        if (clickable) m_clickables.push_back({c, Intersect(rc, shown)});
        // A combo's items show in its drop-down window, not in the combo.
        if (!box || c->GetInterface(DUI_CTR_COMBO)) return;
        RECT inner = Intersect(rc, reach);
        const RECT innerShown = Intersect(rc, shown);
        if (auto* container = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER))) {
            // Content a shown scroll bar can bring into view counts as visible.
            const SIZE range = container->GetScrollRange();
            if (container->IsVScrollEnabled() && range.cy > 0 && !IsEmpty(container->GetVScrollBarRect())) {
                const SIZE pos = container->GetScrollPos();
                // Widens the view to the full scrolled content. A view from 0 to 100 with a range
                // of 50, scrolled by 20, becomes -20 to 130: 20 lie above and 30 are still to come
                // below. Only the vertical direction is widened, and innerShown stays as it is.
                inner.top -= pos.cy;
                inner.bottom += range.cy - pos.cy;
            }
        }
        for (int i = 0; i < box->GetCount(); ++i) Walk(box->GetItemAt(i), inner, innerShown);
    }

    void CheckText(CControlUI* c, const RECT& rc, const std::string& text) {
        auto* label = static_cast<CLabelUI*>(c->GetInterface(DUI_CTR_LABEL));
        const RECT pad = label->GetTextPadding();
        RECT room{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
        const int width = room.right - room.left, height = room.bottom - room.top;
        const UINT style = label->GetTextStyle();
        const bool single = (style & DT_SINGLELINE) || !(style & DT_WORDBREAK);
        // Padding can leave no width at all, so the width handed to the measuring call is kept at
        // 1 or more.
        RECT need{0, 0, std::max(1, width), 0};
        // DT_CALCRECT measures without drawing. The ellipsis flags are taken out so that the full
        // text is measured, not a shortened one that would seem to fit.
        CRenderEngine::DrawText(nullptr, &m_pm, need, text.c_str(), 0, label->GetFont(),
                                (style & ~static_cast<UINT>(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) | DT_CALCRECT);
        const int needW = need.right - need.left, needH = need.bottom - need.top;
        // Width is judged first, and a text too wide is not reported for its height as well. In a
        // width of 100, a need of 101 passes and 102 is reported; in a height of 16, 18 passes and
        // 19 is reported.
        if ((single || needW > width) && needW > width + kSlack)
            Add("clipped", c, "\"" + text + "\" needs " + std::to_string(needW) + " px across, has " + std::to_string(width));
        else if (needH > height + 2 * kSlack)
            Add("clipped", c, "\"" + text + "\" needs " + std::to_string(needH) + " px down, has " + std::to_string(height));
    }

    // A picture the skin names but the window cannot load draws as an empty box.
    void CheckImages(CControlUI* c) {
        std::vector<CDuiString> images{c->GetBkImage()};
        if (auto* button = static_cast<CButtonUI*>(c->GetInterface(DUI_CTR_BUTTON))) images.push_back(button->GetNormalImage());
        for (const CDuiString& image : images) {
            // An empty name means that the control names no picture file, which is no fault; only
            // a named file that fails to load is reported.
            const std::string file = ImageFile(image);
            if (!file.empty() && !ImageLoads(m_pm, image)) Add("no image", c, "\"" + file + "\" cannot be loaded");
        }
    }

    static bool Holds(CControlUI* outer, CControlUI* inner) {
        for (CControlUI* p = inner->GetParent(); p; p = p->GetParent())
            if (p == outer) return true;
        return false;
    }

    void Overlaps() {
        // Starting j after i takes each pair once, so an overlap is reported a single time, under
        // the control the walk met first.
        for (std::size_t i = 0; i < m_clickables.size(); ++i)
            for (std::size_t j = i + 1; j < m_clickables.size(); ++j) {
                const Clickable& a = m_clickables[i];
                const Clickable& b = m_clickables[j];
                const RECT both = Intersect(a.rect, b.rect);
                // A clickable control inside another, such as a button in a list item, shares its
                // area on purpose.
                if (IsEmpty(both) || Holds(a.control, b.control) || Holds(b.control, a.control))
                    continue;
                // A shared border pixel from rounding is no overlap.
                if (both.right - both.left <= kSlack || both.bottom - both.top <= kSlack) continue;
                Add("overlap", a.control, "covers " + PathOf(b.control) + " in " + Text(both));
            }
    }

    CPaintManagerUI& m_pm;
    const Options& m_options;
    std::vector<Clickable> m_clickables;
};

}  // namespace

// Accepts a bare file name or a list of attributes: "a.png" and "file='a.png' source='0,0,8,8'"
// both give "a.png", while attributes without a file give an empty string. If the closing quote is
// missing, the rest of the string is taken.
std::string ImageFile(const CDuiString& image) {
    const std::string s = image.GetData();
    const std::size_t at = s.find("file='");
    if (at == std::string::npos) return s.find('=') == std::string::npos ? s : std::string();
    const std::size_t end = s.find('\'', at + 6);
    return s.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

// False for an empty image as well, so a caller that must tell "none named" from "cannot be
// loaded" has to ask ImageFile first.
bool ImageLoads(CPaintManagerUI& pm, const CDuiString& image) {
    const std::string file = ImageFile(image);
    return !file.empty() && pm.GetImageEx(file.c_str()) != nullptr;
}

// Collects the names from the control up to the root and joins them in reverse, which gives paths
// such as "root/panel/Button#2" for an unnamed third child.
std::string PathOf(CControlUI* control) {
    std::vector<std::string> parts;
    for (CControlUI* c = control; c; c = c->GetParent()) {
        CDuiString name = c->GetName();
        if (name.IsEmpty()) {
            // An unnamed control by its class and place.
            CControlUI* parent = c->GetParent();
            IContainerUI* box = parent ? ContainerOf(parent) : nullptr;
            // The index tells apart unnamed siblings of one class; a control without a parent
            // container gets 0.
            name = CDuiString(c->GetClass()) + "#" + std::to_string(box ? box->GetItemIndex(c) : 0).c_str();
        }
        parts.push_back(name.GetData());
    }
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
    return path;
}

std::vector<Finding> Audit(CPaintManagerUI& pm, const Options& options) {
    // Comes before the walk, which only reads the positions the controls hold and lays out nothing
    // itself.
    pm.Render();
    Walker walker(pm, options);
    walker.Run();
    return walker.findings;
}

// Gives one line for each finding, with where in front of it, and an empty string when there are
// none.
std::string Describe(const std::vector<Finding>& findings, const std::string& where) {
    std::string out;
    for (const Finding& f : findings) out += where + ": " + f.kind + " " + f.control + ": " + f.detail + "\n";
    return out;
}

}  // namespace layout_audit
