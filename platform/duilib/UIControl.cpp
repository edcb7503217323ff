/*
 * Holds a control's geometry, look, state and attributes, and paints it clipped to its rectangle
 * or rounded outline. Sizes are stored as written and scaled for DPI in the getters, while
 * m_rcItem is used as it stands. Setters that change the look call Invalidate, and those that
 * change the space needed call NeedParentUpdate, which marks the parent for layout; SetPos then
 * stores the new rectangle and clears the mark. Paint works out m_rcPaint and the clip, then calls
 * DoPaint, whose steps read m_rcPaint and m_rcItem. Events that DoEvent does not handle climb the
 * parent chain.
 */
#include "platform/duilib/UIControl.h"

#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIRender.h"
#include "platform/duilib/UIResource.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace DuiLib {

namespace {

// The round size is the full width and height of the corner ellipse, while Qt wants radii, hence
// the halves: a round of 10 by 6 gives radii of 5 and 3.
QPainterPath RoundedPath(const QRectF& rc, SIZE round) {
    QPainterPath path;
    path.addRoundedRect(rc, round.cx / 2.0, round.cy / 2.0);
    return path;
}

// The pixels an aliased clip to a rounded rectangle of this size keeps, at the origin, and the few
// corner pixels of the rectangle it leaves out. Flattening and rasterising the path per control and
// paint was the largest part of painting a page of keys; a region is intersected with the painter's
// clip without either. Null when the clip is not all whole pixels (then the path is used).
struct TRoundedClip {
    // The kept pixels, relative to the control's top left corner; Paint translates them to the
    // control's place.
    QRegion region;
    // Runs one pixel high, so the width of a run is also its number of pixels.
    std::vector<QRect> corners;
};

// Draws a black fill through the rounded clip into a transparent mask and reads back which pixels
// were hit. The answer depends only on width, height and rounding, so controls of equal size share
// one entry wherever they stand.
const TRoundedClip* RoundedClip(int width, int height, SIZE round) {
    using Key = std::tuple<int, int, LONG, LONG>;
    // One cache per thread, so no lock is needed. An empty optional is stored too: it records that
    // this size has no whole-pixel clip, so the mask is not drawn again just to find that out.
    thread_local std::map<Key, std::optional<TRoundedClip>> cache;
    const Key key{width, height, round.cx, round.cy};
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= 64) cache.clear();
        QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            // The inner block ends the painter before the mask's pixels are read. Antialiasing is
            // not turned on, to match the painters Paint uses this clip for.
            QPainter p(&mask);
            p.setClipPath(RoundedPath(QRectF(0, 0, width, height), round));
            p.fillRect(QRect(0, 0, width, height), Qt::black);
        }
        // Starts out engaged and is reset at the first partly covered pixel, which also ends the
        // outer loop through its condition.
        std::optional<TRoundedClip> clip(std::in_place);
        for (int y = 0; y < height && clip; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            // Splits the row into runs of equal alpha. A row 8 wide with alpha 0, 0, 255, 255,
            // 255, 255, 0, 0 adds the run from x 2, 4 wide, to the region, and the runs at x 0 and
            // x 6, each 2 wide, to the corners.
            for (int x = 0; x < width;) {
                const int a = qAlpha(line[x]);
                if (a != 0 && a != 255) { clip.reset(); break; }
                int end = x;
                while (end < width && qAlpha(line[end]) == a) ++end;
                if (a == 255) clip->region += QRect(x, y, end - x, 1);
                else clip->corners.push_back(QRect(x, y, end - x, 1));
                x = end;
            }
        }
        it = cache.emplace(key, std::move(clip)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// The walk paints a rounded control under its rectangle alone when it can put the corner pixels back
// after: Qt fills and blits under a rectangle directly, under a region through its span path.
// Only for the 32-bit image a painter draws on straight (no copy of it shared).
class CCornerKeeper {
public:
    // Saves the corner pixels if it can. On each early return m_image stays null, Keeping()
    // answers false and the destructor does nothing, so the caller has to clip by region instead.
    // A null clip, meaning a control that is not rounded, ends here as well.
    CCornerKeeper(QPainter* p, const TRoundedClip* clip, QPoint at, const QRect& bound) : m_clip(clip), m_at(at), m_bound(bound) {
        QPaintDevice* device = clip ? p->device() : nullptr;
        if (!device || device->devType() != QInternal::Image) return;
        auto* image = static_cast<QImage*>(device);
        // On a shared image bits() would detach and make a deep copy, so the pointer would not
        // lead to the pixels the other holders see.
        if (image->depth() != 32 || !image->isDetached()) return;
        m_area = m_bound & image->rect();
        std::size_t n = 0;
        // Counts only the pixels that are inside both the clip bound and the image. A run wholly
        // outside gives an empty rectangle of width 0.
        for (const QRect& c : m_clip->corners) n += static_cast<std::size_t>((c.translated(m_at) & m_area).width());
        // The buffer is fixed at 64 pixels to avoid an allocation per paint. With four corners of
        // 10 pixels each, 40 fit; with 20 each, 80 do not and the keeper declines.
        if (n > m_saved.size()) return;
        // Set only after the checks have passed, because a non-null m_image is what marks the
        // pixels as saved.
        m_image = image;
        m_bits = image->bits();
        m_stride = image->bytesPerLine();
        Move(true);
    }
    // Puts the pixels back over whatever was painted since construction, so the object must
    // outlive the painting of the control and its children.
    ~CCornerKeeper() {
        if (m_image) Move(false);
    }
    // A copy would write the saved pixels back a second time, possibly over later painting.
    CCornerKeeper(const CCornerKeeper&) = delete;
    CCornerKeeper& operator=(const CCornerKeeper&) = delete;
    bool Keeping() const { return m_image != nullptr; }

private:
    // Saving and restoring walk the same runs in the same order with the same cut, so the packed
    // buffer needs no record of which pixel belongs where.
    void Move(bool save) {
        quint32* kept = m_saved.data();
        for (const QRect& c : m_clip->corners) {
            const QRect run = c.translated(m_at) & m_area;
            if (run.isEmpty()) continue;
            // The stride is in bytes, so the row offset is added to the byte pointer before the
            // cast; run.left() is then added in whole 32-bit pixels.
            auto* line = reinterpret_cast<quint32*>(m_bits + static_cast<qsizetype>(run.top()) * m_stride) + run.left();
            const std::size_t bytes = static_cast<std::size_t>(run.width()) * sizeof(quint32);
            if (save) std::memcpy(kept, line, bytes);
            else std::memcpy(line, kept, bytes);
            kept += run.width();
        }
    }

    const TRoundedClip* m_clip;
    QPoint m_at;
    // m_area is the bound cut to the image. Pixels outside it are neither read nor written, which
    // keeps Move within the image's memory.
    QRect m_bound, m_area;
    QImage* m_image = nullptr;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    std::array<quint32, 64> m_saved{};
};

}  // namespace

CControlUI::CControlUI() = default;

// A control that was never attached has no manager to tell about its end.
CControlUI::~CControlUI() {
    if (m_pManager) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }

// The old name is kept because the manager is called after m_sName has changed, and it gets both:
// the old one as an argument, the new one from the control.
void CControlUI::SetName(LPCTSTR pstrName) {
    CDuiString old = m_sName;
    m_sName = pstrName;
    if (m_pManager && old != m_sName) m_pManager->RenameControl(this, old);
}

LPCTSTR CControlUI::GetClass() const { return _T("ControlUI"); }

// Type query by name, ignoring case. GetCursor relies on it to ask whether the control is an
// "Edit"; a name that is not known gives null.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, "Control")) return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Both pointers are set before Init, so DoInit can already use the manager and the parent. A
// control attached without a parent is not initialised here, whatever bInit says.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    if (bInit && m_pParent) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

// The search begins at the parent, so the control's own name does not count, and the nearest match
// wins.
CControlUI* CControlUI::GetAncestor(LPCTSTR pstrName) const {
    for (CControlUI* p = m_pParent; p; p = p->GetParent())
        if (StrEqNoCase(p->GetName(), pstrName)) return p;
    return nullptr;
}

// For resource text m_sText holds an id that is looked up on each call, so the result can differ
// from what SetText was given; GetRawText returns the id itself.
CDuiString CControlUI::GetText() const {
    if (m_bResourceText) return CResourceManager::GetInstance()->GetText(m_sText);
    return m_sText;
}

void CControlUI::SetText(LPCTSTR pstrText) {
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

void CControlUI::SetResourceText(bool bResource) {
    if (m_bResourceText == bResource) return;
    m_bResourceText = bResource;
    Invalidate();
}

// The colour and image setters ask for a repaint only on a real change. The paint methods take
// colour 0 as "draw nothing".
void CControlUI::SetBkColor(DWORD c) { if (m_dwBackColor != c) { m_dwBackColor = c; Invalidate(); } }
void CControlUI::SetBkColor2(DWORD c) { if (m_dwBackColor2 != c) { m_dwBackColor2 = c; Invalidate(); } }
void CControlUI::SetBkColor3(DWORD c) { if (m_dwBackColor3 != c) { m_dwBackColor3 = c; Invalidate(); } }
void CControlUI::SetForeColor(DWORD c) { if (m_dwForeColor != c) { m_dwForeColor = c; Invalidate(); } }
void CControlUI::SetBkImage(LPCTSTR s) { if (m_sBkImage != s) { m_sBkImage = s; Invalidate(); } }
void CControlUI::SetForeImage(LPCTSTR s) { if (m_sForeImage != s) { m_sForeImage = s; Invalidate(); } }
void CControlUI::SetBorderColor(DWORD c) { if (m_dwBorderColor != c) { m_dwBorderColor = c; Invalidate(); } }
void CControlUI::SetFocusBorderColor(DWORD c) { if (m_dwFocusBorderColor != c) { m_dwFocusBorderColor = c; Invalidate(); } }
void CControlUI::SetColorHSL(bool b) { if (m_bColorHSL != b) { m_bColorHSL = b; Invalidate(); } }

int CControlUI::GetBorderSize() const { return Scale(m_nBorderSize); }

void CControlUI::SetBorderSize(int nSize) {
    if (m_nBorderSize == nSize) return;
    m_nBorderSize = nSize;
    Invalidate();
}

// Widths per side. If one of them is above 0 after scaling, PaintBorder draws the sides and leaves
// the single border size aside.
void CControlUI::SetBorderSize(RECT rc) {
    m_rcBorderSize = rc;
    Invalidate();
}

SIZE CControlUI::GetBorderRound() const { return SIZE{Scale(m_cxyBorderRound.cx), Scale(m_cxyBorderRound.cy)}; }

void CControlUI::SetBorderRound(SIZE cxy) {
    m_cxyBorderRound = cxy;
    Invalidate();
}

// Uses the m_rcPaint left by the latest Paint, so it belongs inside a paint pass.
bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify, m_dwChangerColor,
                                          m_nChangerAlpha, m_bIsChangerColor);
}

void CControlUI::SetIsChangerColor(bool b) { if (m_bIsChangerColor != b) { m_bIsChangerColor = b; Invalidate(); } }
void CControlUI::SetChangerColor(DWORD c) { if (m_dwChangerColor != c) { m_dwChangerColor = c; Invalidate(); } }

// Clamped before the comparison: 300 becomes 255, and setting 300 again then changes nothing and
// repaints nothing.
void CControlUI::SetChangerAlpha(int a) {
    a = a < 0 ? 0 : (a > 255 ? 255 : a);
    if (m_nChangerAlpha != a) { m_nChangerAlpha = a; Invalidate(); }
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// m_rcItem shares one coordinate space with the parent's rectangle. A control at 120, 80 in a
// parent at 100, 50 gives 20, 30; without a parent the position is returned unchanged.
RECT CControlUI::GetRelativePos() const {
    RECT rc = m_rcItem;
    if (m_pParent) {
        const RECT& p = m_pParent->GetPos();
        OffsetRect(&rc, -p.left, -p.top);
    }
    return rc;
}

RECT CControlUI::GetClientPos() const { return m_rcItem; }

// An inverted rectangle is collapsed to zero width or height, so GetWidth and GetHeight do not go
// negative through this path. Storing the position also counts as the layout being done, which
// clears m_bUpdateNeeded.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    if (bNeedInvalidate && !EqualRect(&rc, &m_rcItem)) {
        // Invalidate works from m_rcItem, so it is called before the change for the place being
        // left and after it for the new one. Without the first call the old picture would stay on
        // screen.
        Invalidate();
        m_rcItem = rc;
        Invalidate();
    } else {
        m_rcItem = rc;
    }
    m_bUpdateNeeded = false;
}

// Through SetPos, so that a container lays its children out at the new place (and they move with it once).
void CControlUI::Move(SIZE off, bool bNeedInvalidate) {
    RECT rc = m_rcItem;
    OffsetRect(&rc, off.cx, off.cy);
    SetPos(rc, bNeedInvalidate);
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }

// The getters from here on return scaled values and the setters take unscaled ones. Passing a
// getter's result back into its setter would scale it twice.
RECT CControlUI::GetPadding() const { return ScaleRect(m_rcPadding); }
void CControlUI::SetPadding(RECT rc) { m_rcPadding = rc; NeedParentUpdate(); }
SIZE CControlUI::GetFixedXY() const { return SIZE{Scale(m_cXY.cx), Scale(m_cXY.cy)}; }
void CControlUI::SetFixedXY(SIZE sz) { m_cXY = sz; NeedParentUpdate(); }
int CControlUI::GetFixedWidth() const { return Scale(m_cxyFixed.cx); }
// A negative size is ignored and the previous one stays; the width and height setters below follow
// the same rule.
void CControlUI::SetFixedWidth(int cx) { if (cx < 0) return; m_cxyFixed.cx = cx; NeedParentUpdate(); }
int CControlUI::GetFixedHeight() const { return Scale(m_cxyFixed.cy); }
void CControlUI::SetFixedHeight(int cy) { if (cy < 0) return; m_cxyFixed.cy = cy; NeedParentUpdate(); }
int CControlUI::GetMinWidth() const { return Scale(m_cxyMin.cx); }
void CControlUI::SetMinWidth(int cx) { if (cx < 0) return; m_cxyMin.cx = cx; NeedParentUpdate(); }
// A stored maximum of 9999 or more, the default, is not scaled but returned as 39996, so the DPI
// factor does not turn it into a tighter limit.
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx >= 9999 ? 9999 * 4 : Scale(m_cxyMax.cx); }
void CControlUI::SetMaxWidth(int cx) { if (cx < 0) return; m_cxyMax.cx = cx; NeedParentUpdate(); }
int CControlUI::GetMinHeight() const { return Scale(m_cxyMin.cy); }
void CControlUI::SetMinHeight(int cy) { if (cy < 0) return; m_cxyMin.cy = cy; NeedParentUpdate(); }
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy >= 9999 ? 9999 * 4 : Scale(m_cxyMax.cy); }
void CControlUI::SetMaxHeight(int cy) { if (cy < 0) return; m_cxyMax.cy = cy; NeedParentUpdate(); }

CDuiString CControlUI::GetToolTip() const {
    if (m_bResourceText && !m_sToolTip.IsEmpty()) return CResourceManager::GetInstance()->GetText(m_sToolTip);
    return m_sToolTip;
}

// The mark <n> becomes a line break, so GetAttribute("tooltip") returns the converted text and not
// the one passed in.
void CControlUI::SetToolTip(LPCTSTR pstrText) {
    CDuiString s(pstrText);
    s.Replace("<n>", "\n");
    m_sToolTip = s;
}

// Two independent flags: m_bVisible is the control's own setting, m_bInternVisible is set apart
// from it. Hiding through one and showing again leaves the other as it was.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

// The effective visibility is noted before the change. If m_bInternVisible is false, flipping
// m_bVisible shows nothing new and no layout is requested.
void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    bool v = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused) m_bFocused = false;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
    if (IsVisible() != v) NeedParentUpdate();
}

// Gives up the focus on hiding as SetVisible does, but asks for neither layout nor repaint.
void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }

bool CControlUI::IsEnabledInTree() const {
    for (const CControlUI* c = this; c; c = c->m_pParent)
        if (!c->IsEnabled()) return false;
    return true;
}

void CControlUI::SetEnabled(bool bEnabled) {
    if (m_bEnabled == bEnabled) return;
    m_bEnabled = bEnabled;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool b) { m_bMouseEnabled = b; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool b) { m_bKeyboardEnabled = b; }
bool CControlUI::IsFocused() const { return m_bFocused; }

// Only makes the request. m_bFocused changes later, when DoEvent receives UIEVENT_SETFOCUS or
// UIEVENT_KILLFOCUS.
void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const { return m_bFloat; }

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

// Tests this one control: each flag in uFlags is a filter that must pass before Proc is asked, and
// Proc's answer is returned as it is.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    // With UIFIND_HITTEST pData must point to a POINT, in the same coordinates as m_rcItem.
    // Controls with the mouse turned off are passed over.
    if ((uFlags & UIFIND_HITTEST) && (!m_bMouseEnabled || !::DuiLib::PtInRect(&m_rcItem, *static_cast<POINT*>(pData))))
        return nullptr;
    return Proc(this, pData);
}

void CControlUI::Invalidate() {
    if (!IsVisible() || !m_pManager) return;
    RECT rcInvalidate = m_rcItem;
    // Only the part inside every ancestor can show.
    for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
        RECT rcParent = p->GetPos();
        // The rectangle shrinks at each step: a control from x 0 to 100 in a parent from 0 to 60
        // repaints 0 to 60. Once nothing is left, no ancestor further up can show it either.
        if (!IntersectRect(&rcInvalidate, &rcInvalidate, &rcParent)) return;
    }
    m_pManager->Invalidate(rcInvalidate);
}

// A hidden control is not marked; the mark set here lasts until SetPos clears it.
void CControlUI::NeedUpdate() {
    if (!IsVisible()) return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager) m_pManager->NeedUpdate();
}

// A control's size and place are given out by its parent, so the parent is what gets marked. A
// root has none and marks itself.
void CControlUI::NeedParentUpdate() {
    if (m_pParent) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    // NeedUpdate returns early for a hidden control, so the manager is told here in that case too.
    if (m_pManager) m_pManager->NeedUpdate();
}

DWORD CControlUI::GetAdjustColor(DWORD dwColor) { return dwColor; }

void CControlUI::Init() {
    // A control is initialised once, however often its tree is attached.
    if (m_bInited) return;
    // Set before DoInit, so an Init reached again from inside DoInit returns at once.
    m_bInited = true;
    DoInit();
}

void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// Cases that return consume the event; those that break pass it to the parent's DoEvent, and so on
// up to the root. An override should call the base for events it does not handle, or they stop
// there.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_SETCURSOR:
        return;
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return;
    case UIEVENT_TIMER:
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return;
    case UIEVENT_CONTEXTMENU:
        // The event climbs until a control with the menu flag set takes it, and the notification
        // names that control as sender, not the one that was clicked.
        if (IsContextMenuUsed()) {
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return;
        }
        break;
    default:
        break;
    }
    if (m_pParent) m_pParent->DoEvent(event);
}

// Returns stored values, not effective ones: sizes are unscaled, "text" gives the id of a resource
// text, and "visible" ignores m_bInternVisible. An unknown name gives an empty string.
CDuiString CControlUI::GetAttribute(LPCTSTR pstrName) {
    CDuiString s;
    if (StrEqNoCase(pstrName, "name")) return m_sName;
    if (StrEqNoCase(pstrName, "text")) return m_sText;
    if (StrEqNoCase(pstrName, "tooltip")) return m_sToolTip;
    if (StrEqNoCase(pstrName, "userdata")) return m_sUserData;
    if (StrEqNoCase(pstrName, "bkimage")) return m_sBkImage;
    if (StrEqNoCase(pstrName, "foreimage")) return m_sForeImage;
    // Eight hex digits with leading zeros, so 0x00102030 reads "#00102030".
    if (StrEqNoCase(pstrName, "bkcolor")) { s.Format("#%08X", m_dwBackColor); return s; }
    if (StrEqNoCase(pstrName, "visible")) return m_bVisible ? "true" : "false";
    if (StrEqNoCase(pstrName, "enabled")) return m_bEnabled ? "true" : "false";
    if (StrEqNoCase(pstrName, "width")) { s.Format("%d", (int)m_cxyFixed.cx); return s; }
    if (StrEqNoCase(pstrName, "height")) { s.Format("%d", (int)m_cxyFixed.cy); return s; }
    return s;
}

// Names are matched without regard to case and unknown ones are ignored. Most branches go through
// the setters, so an overridden virtual setter takes part and the repaint or layout request comes
// with it.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (!pstrName) return;
    if (!pstrValue) pstrValue = "";
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (is("pos")) {
        // Sets three things at once: a rectangle of 10, 20, 110, 50 gives the offset 10, 20 and
        // the fixed size 100 by 30, and is kept whole for GetFloatPos.
        RECT rc = ParseRectValue(pstrValue);
        m_rcFloat = rc;
        m_cXY = SIZE{rc.left, rc.top};
        m_cxyFixed = SIZE{rc.right - rc.left, rc.bottom - rc.top};
        NeedParentUpdate();
    } else if (is("padding")) {
        SetPadding(ParseRectValue(pstrValue));
    } else if (is("bkcolor") || is("bkcolor1")) {
        SetBkColor(ParseColorValue(pstrValue));
    } else if (is("bkcolor2")) {
        SetBkColor2(ParseColorValue(pstrValue));
    } else if (is("bkcolor3")) {
        SetBkColor3(ParseColorValue(pstrValue));
    } else if (is("forecolor")) {
        SetForeColor(ParseColorValue(pstrValue));
    } else if (is("bordercolor")) {
        SetBorderColor(ParseColorValue(pstrValue));
    } else if (is("focusbordercolor")) {
        SetFocusBorderColor(ParseColorValue(pstrValue));
    } else if (is("colorhsl")) {
        SetColorHSL(ParseBoolValue(pstrValue));
    } else if (is("bordersize")) {
        // A comma picks the form: "2" sets the single all-round width, "1,0,1,0" the widths per
        // side.
        if (strchr(pstrValue, ',')) SetBorderSize(ParseRectValue(pstrValue));
        else SetBorderSize(atoi(pstrValue));
    } else if (is("leftbordersize")) {
        m_rcBorderSize.left = atoi(pstrValue); Invalidate();
    } else if (is("topbordersize")) {
        m_rcBorderSize.top = atoi(pstrValue); Invalidate();
    } else if (is("rightbordersize")) {
        m_rcBorderSize.right = atoi(pstrValue); Invalidate();
    } else if (is("bottombordersize")) {
        m_rcBorderSize.bottom = atoi(pstrValue); Invalidate();
    } else if (is("borderround")) {
        SetBorderRound(ParseSizeValue(pstrValue));
    } else if (is("bkimage")) {
        SetBkImage(pstrValue);
    } else if (is("foreimage")) {
        SetForeImage(pstrValue);
    } else if (is("width")) {
        SetFixedWidth(atoi(pstrValue));
    } else if (is("height")) {
        SetFixedHeight(atoi(pstrValue));
    } else if (is("minwidth")) {
        SetMinWidth(atoi(pstrValue));
    } else if (is("minheight")) {
        SetMinHeight(atoi(pstrValue));
    } else if (is("maxwidth")) {
        SetMaxWidth(atoi(pstrValue));
    } else if (is("maxheight")) {
        SetMaxHeight(atoi(pstrValue));
    } else if (is("name")) {
        SetName(pstrValue);
    } else if (is("text")) {
        SetText(pstrValue);
    } else if (is("resourcetext")) {
        SetResourceText(ParseBoolValue(pstrValue));
    } else if (is("tooltip")) {
        SetToolTip(pstrValue);
    } else if (is("tooltipwidth")) {
        SetToolTipWidth(atoi(pstrValue));
    } else if (is("usertooltitle")) {
        SetUserToolTitle(pstrValue);
    } else if (is("usertooltext")) {
        SetUserToolText(pstrValue);
    } else if (is("userdata")) {
        SetUserData(pstrValue);
    } else if (is("tag")) {
        // Read as decimal only; "0x10" would stop at the x and give 0.
        SetTag((UINT_PTR)strtoull(pstrValue, nullptr, 10));
    } else if (is("enabled")) {
        SetEnabled(ParseBoolValue(pstrValue));
    } else if (is("mouse")) {
        SetMouseEnabled(ParseBoolValue(pstrValue));
    } else if (is("keyboard")) {
        SetKeyboardEnabled(ParseBoolValue(pstrValue));
    } else if (is("visible")) {
        SetVisible(ParseBoolValue(pstrValue));
    } else if (is("float")) {
        SetFloat(ParseBoolValue(pstrValue));
    } else if (is("shortcut")) {
        // Only the first character counts; an empty value gives the terminating 0, which equals
        // the default.
        SetShortcut(pstrValue[0]);
    } else if (is("menu")) {
        SetContextMenuUsed(ParseBoolValue(pstrValue));
    } else if (is("virtualwnd")) {
        SetVirtualWnd(pstrValue);
    } else if (is("cursor")) {
        static const struct { const char* name; int id; } cursors[] = {
            {"arrow", 32512}, {"ibeam", 32513}, {"wait", 32514}, {"cross", 32515}, {"uparrow", 32516}, {"size", 32640},
            {"icon", 32641}, {"sizenwse", 32642}, {"sizenesw", 32643}, {"sizewe", 32644}, {"sizens", 32645},
            {"sizeall", 32646}, {"no", 32648}, {"hand", 32649}};
        // A name not in the table leaves the present cursor as it was.
        for (const auto& c : cursors)
            if (StrEqNoCase(pstrValue, c.name)) { m_sCursor = pstrValue; m_nCursor = c.id; }
    } else if (is("style")) {
        // A style is itself an attribute list, applied at this point: attributes after it in the
        // same list override it, those before it are overridden. Styles live in the manager, so
        // before the control is attached this has no effect.
        if (m_pManager) {
            LPCTSTR style = m_pManager->GetStyle(pstrValue);
            if (style) ApplyAttributeList(style);
        }
    } else if (is("ischangercolor")) {
        SetIsChangerColor(ParseBoolValue(pstrValue));
    } else if (is("changercolor")) {
        // The top byte is dropped because the strength of the tint is held in m_nChangerAlpha.
        // Giving a colour also switches the tint on, so an "ischangercolor" meant to switch it off
        // has to come later.
        SetChangerColor(ParseColorValue(pstrValue) & 0x00FFFFFF);
        SetIsChangerColor(true);
    } else if (is("changeralpha")) {
        SetChangerAlpha(atoi(pstrValue));
    }
}

// Pairs take effect one by one through the virtual SetAttribute; the control is returned so that
// calls can be chained.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    ForEachAttributePair(pstrList, [this](const std::string& name, const std::string& value) {
        SetAttribute(name.c_str(), value.c_str());
    });
    return this;
}

// The available size is not used here: the answer is the scaled fixed size, with 0 for a side that
// was not set.
SIZE CControlUI::EstimateSize(SIZE) { return SIZE{GetFixedWidth(), GetFixedHeight()}; }

bool CControlUI::Paint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    // False tells the caller that the stop control was reached and the walk should end; a control
    // with nothing to paint returns true so that the walk goes on.
    if (pStopControl == this) return false;
    // Stores the visible part in m_rcPaint even when it is empty; DrawImage and PaintBkColor read
    // it later.
    if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return true;
    const QRect paint(m_rcPaint.left, m_rcPaint.top, m_rcPaint.right - m_rcPaint.left, m_rcPaint.bottom - m_rcPaint.top);
    SIZE round = GetBorderRound();
    const bool rounded = round.cx > 0 || round.cy > 0;
    const int width = m_rcItem.right - m_rcItem.left, height = m_rcItem.bottom - m_rcItem.top;
    const TRoundedClip* clip = nullptr;
    // The region is in device pixels: only where logical and device pixels are one.
    if (rounded && hDC->combinedTransform().type() == QTransform::TxNone &&
        hDC->deviceTransform().type() == QTransform::TxNone && !hDC->testRenderHint(QPainter::Antialiasing) &&
        width > 0 && height > 0 && width <= 512 && height <= 512)  // small ones: the mask is made per size
        clip = RoundedClip(width, height, round);
    const QRegion* region = clip ? &clip->region : nullptr;
    // The clip record of the current walk, if the painter has one. It is copied so that siblings
    // painted next find the state this control found.
    TPaintClip* walk = TPaintClip::Of(hDC);
    const TPaintClip outer = walk ? *walk : TPaintClip{};
    // A rounded control without a region needs the path clip, which only the save and restore way
    // below can undo.
    if (walk && walk->exact && (!rounded || region)) {
        // The walk knows the clip is one rectangle: replacing it by its cut with this control's gives the
        // same pixels as intersecting it, and putting it back after needs no saved painter state.
        const QRect now = outer.bound & paint;
        // If the control covers the whole current bound, the clip is right already and setting it
        // is skipped. For a bound from x 0 to 200 and a control from 50 to 100 it has to be cut.
        const bool cut = now != outer.bound;
        // Must be made before DoPaint, while the corner pixels still show what lies behind the
        // control.
        CCornerKeeper corners(hDC, clip, QPoint(m_rcItem.left, m_rcItem.top), now);
        // The region is the fallback for when the corners could not be saved.
        const bool regionClip = clip && !corners.Keeping();
        if (cut) hDC->setClipRect(now, Qt::ReplaceClip);
        if (regionClip) hDC->setClipRegion(region->translated(m_rcItem.left, m_rcItem.top), Qt::IntersectClip);
        walk->bound = now;
        // Children see this flag. Under a region clip they must not replace the clip with a
        // rectangle, as that would lose the rounding, so they take the slower way.
        walk->exact = !regionClip;
        bool r = DoPaint(hDC, m_rcPaint, pStopControl);
        if (cut || regionClip) hDC->setClipRect(outer.bound, Qt::ReplaceClip);
        *walk = outer;
        // The corner keeper is destroyed on return and puts the corners back after the children
        // have painted. It writes to memory directly, so the clip just restored does not affect
        // it.
        return r;
    }
    // The general way: here the clip may have any shape, so it is only ever narrowed, and the
    // painter's saved state brings it back.
    hDC->save();
    hDC->setClipRect(paint, Qt::IntersectClip);
    if (region)
        hDC->setClipRegion(region->translated(m_rcItem.left, m_rcItem.top), Qt::IntersectClip);
    else if (rounded)
        hDC->setClipPath(RoundedPath(QRectF(m_rcItem.left, m_rcItem.top, width, height), round), Qt::IntersectClip);
    if (walk) {
        // The bound is still narrowed, but no longer describes the clip exactly, which keeps the
        // children on this same way.
        walk->bound &= paint;
        walk->exact = false;
    }
    bool r = DoPaint(hDC, m_rcPaint, pStopControl);
    hDC->restore();
    if (walk) *walk = outer;
    return r;
}

// Paints from back to front, each step over the last, so the border ends up on top. Derived
// controls replace single steps and keep the order.
bool CControlUI::DoPaint(HDC hDC, const RECT&, CControlUI*) {
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintForeColor(hDC);
    PaintForeImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
    return true;
}

// The first colour switches the whole background on: with 0 there, the other two are ignored, and
// the third counts only if the second is set.
void CControlUI::PaintBkColor(HDC hDC) {
    if (m_dwBackColor == 0) return;
    if (m_dwBackColor2 != 0) {
        if (m_dwBackColor3 != 0) {
            RECT rc = m_rcItem;
            // The middle is rounded by integer division: top 0 and bottom 25 split at 12. The
            // lower half starts at that same value, so no gap or overlap arises.
            rc.bottom = (rc.bottom + rc.top) / 2;
            CRenderEngine::DrawGradient(hDC, rc, GetAdjustColor(m_dwBackColor), GetAdjustColor(m_dwBackColor2), true, 8);
            rc.top = rc.bottom;
            rc.bottom = m_rcItem.bottom;
            CRenderEngine::DrawGradient(hDC, rc, GetAdjustColor(m_dwBackColor2), GetAdjustColor(m_dwBackColor3), true, 8);
        } else {
            // Gradients span the full m_rcItem and leave the cutting to the clip; drawn over
            // m_rcPaint, the colours would shift with the part being repainted.
            CRenderEngine::DrawGradient(hDC, m_rcItem, GetAdjustColor(m_dwBackColor), GetAdjustColor(m_dwBackColor2), true, 16);
        }
    } else {
        // A plain colour looks the same everywhere, so filling just the visible part is enough.
        CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwBackColor));
    }
}

void CControlUI::PaintBkImage(HDC hDC) {
    if (m_sBkImage.IsEmpty()) return;
    if (!DrawImage(hDC, m_sBkImage)) {}
}

// Hook for state-dependent pictures, drawn over the background image and under the fore colour.
void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintForeColor(HDC hDC) {
    if (m_dwForeColor == 0) return;
    CRenderEngine::DrawColor(hDC, m_rcItem, GetAdjustColor(m_dwForeColor));
}

void CControlUI::PaintForeImage(HDC hDC) {
    if (m_sForeImage.IsEmpty()) return;
    DrawImage(hDC, m_sForeImage);
}

void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
    // The focus colour replaces the normal one only if it is set; otherwise a focused control
    // keeps its usual border.
    DWORD color = (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (color == 0) return;
    RECT sides = ScaleRect(m_rcBorderSize);
    if (sides.left > 0 || sides.top > 0 || sides.right > 0 || sides.bottom > 0) {
        RECT rc;
        // Each strip lies inside the control: a left width of 2 on a control starting at x 10
        // fills 10 to 12. Side borders are straight and pay no heed to the corner rounding.
        if (sides.left > 0) { rc = m_rcItem; rc.right = rc.left + sides.left; CRenderEngine::DrawColor(hDC, rc, GetAdjustColor(color)); }
        if (sides.top > 0) { rc = m_rcItem; rc.bottom = rc.top + sides.top; CRenderEngine::DrawColor(hDC, rc, GetAdjustColor(color)); }
        if (sides.right > 0) { rc = m_rcItem; rc.left = rc.right - sides.right; CRenderEngine::DrawColor(hDC, rc, GetAdjustColor(color)); }
        if (sides.bottom > 0) { rc = m_rcItem; rc.top = rc.bottom - sides.bottom; CRenderEngine::DrawColor(hDC, rc, GetAdjustColor(color)); }
        return;
    }
    int size = GetBorderSize();
    if (size <= 0) return;
    SIZE round = GetBorderRound();
    if (round.cx > 0 || round.cy > 0)
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, size, round.cx, round.cy, GetAdjustColor(color));
    else
        CRenderEngine::DrawRect(hDC, m_rcItem, size, GetAdjustColor(color));
}

// Inherited: the nearest control up the chain with a value of its own decides, and with none the
// result is empty.
CDuiString CControlUI::GetVirtualWnd() const {
    if (!m_sVirtualWnd.IsEmpty()) return m_sVirtualWnd;
    return m_pParent ? m_pParent->GetVirtualWnd() : CDuiString();
}

// The const_cast is needed because GetInterface is not const. 32513 is the id that the "ibeam"
// attribute sets.
int CControlUI::GetCursor() const {
    if (m_nCursor) return m_nCursor;
    // Edits show the text cursor unless told otherwise.
    return const_cast<CControlUI*>(this)->GetInterface("Edit") ? 32513 : 0;
}

// Without a manager no timer can run, and false reports that.
bool CControlUI::SetTimer(UINT nTimerID, UINT nElapse) { return m_pManager && m_pManager->SetTimer(this, nTimerID, nElapse); }
void CControlUI::KillTimer(UINT nTimerID) { if (m_pManager) m_pManager->KillTimer(this, nTimerID); }
void CControlUI::KillTimer() { if (m_pManager) m_pManager->KillTimer(this); }

// Before the control is attached there is no DPI to ask for and values pass unscaled, so sizes
// read before SetManager may differ from those read after it.
int CControlUI::Scale(int v) const { return m_pManager ? m_pManager->GetDPIObj()->Scale(v) : v; }

RECT CControlUI::ScaleRect(RECT rc) const { return m_pManager ? m_pManager->GetDPIObj()->Scale(rc) : rc; }

}  // namespace DuiLib
