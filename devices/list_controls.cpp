/*
 * Gives three skin controls their behaviour and builds rows for a key list. The combo row fills
 * itself from a skin file when it is initialised, answers input itself and hands what it does not
 * handle to its owner. The window host funnels changes of place, visibility or attached window
 * into SyncWindow, which applies the control's current state to the native window or Qt widget.
 * The chart collects named values and repaints from them; attributes choose the view and its look,
 * and DoPaint stores the clip rectangle before either view draws.
 */
#include "devices/list_controls.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/duilib/UIWindow.h"

namespace {

// Both bounds are markers, so a type equal to either one does not count as a mouse event.
bool IsMouseEvent(int type) { return type > UIEVENT__MOUSEBEGIN && type < UIEVENT__MOUSEEND; }

// Only the lower-case word counts: null, TRUE and 1 all read as false.
bool IsExactlyTrue(LPCTSTR value) { return value && std::strcmp(value, "true") == 0; }

// Colours without alpha; PieColor makes them opaque and starts over after 18 items, so index 19
// gives 19 % 18 = 1 and thus 0xFF015AFF.
constexpr DWORD kPieColors[18] = {0xF5963F, 0x015AFF, 0xC0F46A, 0x6AEAF5, 0x977BFC, 0x3FF5A2,
                                  0xFC909D, 0xFC90D2, 0xCBB07F, 0x71C4F4, 0x85C2A2, 0x1717BD,
                                  0xB317BD, 0xBD1761, 0xBD2B17, 0x4C8812, 0x127988, 0x122688};

}  // namespace

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CComboEditContainerElementUI)

LPCTSTR CComboEditContainerElementUI::GetClass() const { return "ComboEditContainerElement"; }

// The pointer travels as void and the class has two bases, so a caller must cast it back to this
// very class, not to INotifyUI.
LPVOID CComboEditContainerElementUI::GetInterface(LPCTSTR name) {
    if (StrEqNoCase(name, "ComboEditContainerElement")) return this;
    return CListContainerElementUI::GetInterface(name);
}

UINT CComboEditContainerElementUI::GetControlFlags() const { return CListContainerElementUI::GetControlFlags(); }

void CComboEditContainerElementUI::DoInit() {
    CDialogBuilder builder;
    CControlUI* root = builder.Create("XML\\CustomControlXML\\ComboEditElementItem.xml", nullptr, nullptr, m_pManager, nullptr);
    // The old children go before the new root is added, so a repeated call does not stack a second
    // content. The three pointers are looked up again afterwards; without a manager they are null.
    RemoveAll();
    if (root) Add(root);
    // Every row has controls of these names: each row binds its own.
    m_pText1 = m_pManager ? m_pManager->FindSubControlByName(this, "text1") : nullptr;
    m_pText2 = m_pManager ? m_pManager->FindSubControlByName(this, "text2") : nullptr;
    m_pDelayEdit = m_pManager ? m_pManager->FindSubControlByName(this, "delay_edit") : nullptr;
}

// State images are dropped, and the rest goes straight to CContainerUI, bypassing the SetAttribute
// of the direct base class.
void CComboEditContainerElementUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (StrEqNoCase(name, "normalimage") || StrEqNoCase(name, "hotimage") || StrEqNoCase(name, "selectedimage")) return;
    CContainerUI::SetAttribute(name, value);
}

void CComboEditContainerElementUI::PassOn(TEventUI& event) {
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
}

void CComboEditContainerElementUI::DoEvent(TEventUI& event) {
    // With the mouse disabled the event leaves before the switch, so the row neither selects nor
    // turns hot.
    if (IsMouseEvent(event.Type) && !IsMouseEnabled()) {
        if (m_pOwner) m_pOwner->DoEvent(event);
        else CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            Activate();
            Invalidate();
        }
        return;
    case UIEVENT_KEYDOWN:
        // Other keys, and Return on a disabled row, leave the switch and reach the owner through
        // PassOn.
        if (event.chKey == VK_RETURN && IsEnabled()) {
            Activate();
            Invalidate();
            if (m_pManager) m_pManager->SendNotify(this, "return");
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // The high bit of GetKeyState means the key is down. Ctrl toggles this row within a
            // multiple selection; a plain click selects it.
            if (GetKeyState(VK_CONTROL) & 0x8000) SelectMulti(!IsSelected());
            else Select(true);
        }
        return;
    case UIEVENT_BUTTONUP:
        if (IsEnabled() && m_pManager) m_pManager->SendNotify(this, "itemclick");
        return;
    case UIEVENT_MOUSEMOVE: return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        // Not tied to IsEnabled, so a row disabled while hot still loses the hot state when the
        // pointer leaves.
        if (m_uButtonState & UISTATE_HOT) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_TIMER:
        if (m_pManager) m_pManager->SendNotify(this, "timer", event.wParam, event.lParam);
        return;
    case UIEVENT_CONTEXTMENU:
        if (IsContextMenuUsed()) {
            if (m_pManager) m_pManager->SendNotify(this, "menu", event.wParam, event.lParam);
            return;
        }
        break;
    default: break;
    }
    PassOn(event);
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CWndUI)

LPCTSTR CWndUI::GetClass() const { return "Wnd"; }

LPVOID CWndUI::GetInterface(LPCTSTR name) {
    if (StrEqNoCase(name, "Wnd")) return this;
    return CControlUI::GetInterface(name);
}

// The base runs first, here and in the two visibility setters, because SyncWindow reads the
// rectangle and visibility the base has just stored.
void CWndUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    SyncWindow();
}

void CWndUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    SyncWindow();
}

void CWndUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    SyncWindow();
}

// Clearing the other handle keeps at most one target attached. The window let go is neither hidden
// nor moved.
void CWndUI::Attach(HWND hwnd) {
    m_hWnd = hwnd;
    m_widget = nullptr;
    SyncWindow();
}

void CWndUI::Attach(QWidget* widget) {
    m_widget = widget;
    m_hWnd = nullptr;
    SyncWindow();
}

void CWndUI::SyncWindow() {
    const RECT rc = m_rcItem;
    HWND paint = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    if (m_hWnd) {
        // The handle is the caller's and may outlive its window, so it is checked at each use.
        if (!IsWindow(m_hWnd)) return;
        if (m_pManager) {
            RECT place = rc;
            // A window that is not our child is placed on the screen, over the control.
            if (!IsChild(paint, m_hWnd)) {
                RECT frame = {0, 0, 0, 0};
                if (paint && GetWindowRect(paint, &frame)) OffsetRect(&place, frame.left, frame.top);
            }
            // A child takes the control's rectangle as it is, since both count from the paint
            // window. Stacking order and activation stay untouched, so a layout pass does not
            // steal the focus.
            SetWindowPos(m_hWnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        ShowWindow(m_hWnd, IsVisible() ? SW_SHOW : SW_HIDE);
        return;
    }
    // The QPointer turns null when the widget is destroyed, which ends the hosting without a call
    // to Attach.
    QWidget* w = m_widget.data();
    if (!w) return;
    if (m_pManager) {
        CWindowWnd* host = paint ? CWindowWnd::FromHandle(paint) : nullptr;
        QWidget* paintWidget = host ? host->GetWidget() : nullptr;
        QPoint at(rc.left, rc.top);
        if (paintWidget && paintWidget->isAncestorOf(w)) {
            // setGeometry counts from the direct parent, so a widget nested deeper needs the point
            // converted from the paint widget.
            if (w->parentWidget() != paintWidget) at = w->parentWidget()->mapFrom(paintWidget, at);
        } else if (paintWidget) {
            // Also reached by a top-level widget that the paint widget owns, as isAncestorOf looks
            // only within one window. Such a widget keeps the global point; a child of another
            // window has it mapped into its parent.
            at = paintWidget->mapToGlobal(at);
            if (!w->isWindow() && w->parentWidget()) at = w->parentWidget()->mapFromGlobal(at);
        }
        w->setGeometry(at.x(), at.y(), std::max<LONG>(0, rc.right - rc.left), std::max<LONG>(0, rc.bottom - rc.top));
    }
    w->setVisible(IsVisible());
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CChartViewUI)

DWORD CChartViewUI::PieColor(std::size_t i) { return 0xFF000000u | kPieColors[i % 18]; }

void CChartViewUI::AddItem(LPCTSTR name, double value) {
    m_items.push_back({name, value});
    Invalidate();
}

void CChartViewUI::ClearItems() {
    m_items.clear();
    Invalidate();
}

void CChartViewUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    CControlUI::SetAttribute(name, value);
    // A null value acts as an empty text: numbers become 0, flags false and image names empty.
    const char* v = value ? value : "";
    if (std::strcmp(name, "view") == 0) {
        if (std::strcmp(v, "pie") == 0) m_nView = 0;
        else if (std::strcmp(v, "histpgram") == 0) m_nView = 1;
    } else if (std::strcmp(name, "shadowimage") == 0) {
        m_sShadowImage = v;
    } else if (std::strcmp(name, "shadowimageheight") == 0) {
        m_nShadowImageHeight = std::atoi(v);
    } else if (std::strcmp(name, "pillarimage") == 0) {
        m_sPillarImage = v;
    } else if (std::strcmp(name, "pillarimagewidth") == 0) {
        m_nPillarWidth = std::atoi(v);
    } else if (std::strcmp(name, "showhtml") == 0) {
        m_bShowHtml = IsExactlyTrue(v);
    } else if (std::strcmp(name, "showtext") == 0) {
        m_bShowText = IsExactlyTrue(v);
    } else if (std::strcmp(name, "font") == 0) {
        m_iFont = std::atoi(v);
    }
}

bool CChartViewUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    RECT own;
    if (!IntersectRect(&own, &rcPaint, &m_rcItem)) return true;
    CControlUI::DoPaint(hDC, rcPaint, pStopControl);
    // PaintHistogram passes this rectangle to DrawImageString, so it must be set before the view
    // is painted.
    m_rcPaint = own;
    if (m_nView == 0) PaintPie(hDC);
    else if (m_nView == 1) PaintHistogram(hDC);
    return true;
}

// Texts without a colour of their own are black, as a colour without alpha is on the device context.
void CChartViewUI::DrawLabel(HDC hDC, RECT rc, LPCTSTR text, UINT style) {
    DWORD colour = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
    if ((colour >> 24) == 0) colour |= 0xFF000000;
    if (m_bShowHtml) {
        // No link rectangles are collected: the buffers are null and the count is 0.
        int links = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, colour, nullptr, nullptr, links, m_iFont, style);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, text, colour, m_iFont, style);
    }
}

void CChartViewUI::PaintPie(HDC hDC) {
    const int n = static_cast<int>(m_items.size());
    if (n == 0) return;
    double total = 0;
    for (const Item& item : m_items) total += item.value;
    // Nothing to share out: no sector and no legend.
    if (!(total > 0)) return;
    const LONG L = m_rcItem.left, T = m_rcItem.top;
    const LONG W = m_rcItem.right - L, H = m_rcItem.bottom - T;
    const int legend = m_bShowText ? 100 : 0;
    const int box = 18;
    const int margin = 5;
    const LONG aw = W - legend - 2 * margin;
    const LONG ah = H - 2 * margin;
    // The pie takes the largest square that fits. At 300 by 210 with texts, aw = 300 - 100 - 10 =
    // 190 and ah = 200, so d = 190 and the pie sits 5 lower than the margin.
    const LONG d = aw < ah ? aw : ah;
    if (d <= 0) return;
    const LONG x = L + margin + (aw - d) / 2;
    const LONG y = T + margin + (ah - d) / 2;
    // Centres the legend, at 18 for the box plus 4 of space per item: with ah = 200 and 3 items it
    // starts at T + 67. A legend too tall for that starts at the top margin.
    LONG y0 = T + (ah - box * n - 4 * n) / 2;
    if (y0 <= T + margin) y0 = T + margin;
    CRenderEngine::FillEllipse(hDC, x - 4, y - 4, d + 8, d + 8, 0x1E1E1E1E);
    // The two discs reach 4 and 1 pixels past the pie, which the margin of 5 keeps inside the
    // control.
    CRenderEngine::FillEllipse(hDC, x - 1, y - 1, d + 2, d + 2, 0x64646464);
    float start = 0;
    for (int i = 0; i < n; ++i) {
        // Values 1, 1 and 2 give sweeps of 90, 90 and 180 degrees, starting at 0, 90 and 180.
        const float sweep = static_cast<float>(m_items[i].value / total * 360.0);
        CRenderEngine::FillPie(hDC, x, y, d, d, start, sweep, PieColor(i));
        start += sweep;
        if (m_bShowText) {
            const RECT rc = {x + d + 10, y0, x + d + 10 + legend + box, y0 + box};
            RECT tmp;
            // An entry wholly outside the control is not drawn, but y0 still moves on.
            if (IntersectRect(&tmp, &rc, &m_rcItem)) {
                CRenderEngine::DrawColor(hDC, RECT{rc.left, rc.top, rc.left + box, rc.top + box}, PieColor(i));
                DrawLabel(hDC, RECT{rc.left + 23, rc.top, rc.right, rc.bottom}, m_items[i].name, DT_VCENTER | DT_SINGLELINE);
            }
            y0 += 22;
        }
    }
}

void CChartViewUI::PaintHistogram(HDC hDC) {
    const LONG L = m_rcItem.left, B = m_rcItem.bottom;
    const LONG W = m_rcItem.right - L, H = B - m_rcItem.top;
    const int area = m_bShowText ? 25 : 0;
    if (!m_sShadowImage.IsEmpty()) {
        const RECT rc = {L, B - m_nShadowImageHeight - area, m_rcItem.right, B - area};
        // A failed draw clears the name, so later paints do not retry until the attribute is set
        // again. The pillar image is treated alike.
        if (!CRenderEngine::DrawImageString(hDC, m_pManager, rc, m_rcPaint, m_sShadowImage)) m_sShadowImage.Empty();
    }
    if (m_items.empty()) return;
    // Starting from 0 keeps negative values out of the scale; their bars get height 0 and only
    // their labels appear.
    double max = 0.0;
    for (const Item& item : m_items) max = std::max(max, item.value);
    // No positive value or no bar width: no bars to scale.
    if (!(max > 0) || m_nPillarWidth <= 0) return;
    const LONG avail = H - area;
    // The whole-number quotient sets the spacing: width 300 and pillars of 20 give 2 * 15 = 30, so
    // bars start at 30, 80 and 130.
    const LONG gap = 2 * (W / m_nPillarWidth);
    LONG x = gap;
    for (const Item& item : m_items) {
        if (!m_sPillarImage.IsEmpty()) {
            // The largest value fills the height above the label strip; with avail = 175, a value
            // of 30 against 60 gives 87, the fraction cut off.
            const LONG h = std::max<LONG>(0, static_cast<LONG>(avail * (item.value / max)));
            const RECT rc = {L + x, B - area - h, L + x + m_nPillarWidth, B - area};
            if (h > 0 && !CRenderEngine::DrawImageString(hDC, m_pManager, rc, m_rcPaint, m_sPillarImage)) m_sPillarImage.Empty();
        }
        if (m_bShowText)
            DrawLabel(hDC, RECT{L + x - gap, B - area, L + x + m_nPillarWidth + gap, B}, item.name,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        x += gap + m_nPillarWidth;
    }
}

// The caller receives a row that belongs to no list yet. The name label is added first, so it is
// child 0 and the function label child 1.
CListContainerElementUI* NewKeyInfoRow() {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(25);
    auto* name = new CLabelUI;
    name->SetFixedWidth(200);
    name->SetTextColor(0xFFFFFFFF);
    auto* value = new CLabelUI;
    value->SetFixedWidth(180);
    value->SetTextColor(0xFF0099FF);
    // Adds the ellipsis flag to the label's existing style bits instead of replacing them.
    value->SetTextStyle(value->GetTextStyle() | DT_END_ELLIPSIS);
    row->Add(name);
    row->Add(value);
    row->SetVisible(false);
    row->SetEnabled(false);
    return row;
}
