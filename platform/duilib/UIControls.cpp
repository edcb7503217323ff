/*
 * Implements the leaf controls of a DuiLib-style toolkit on Qt: labels, buttons, options, progress
 * bars, sliders, edits, an animated image and a colour picker. Markup reaches a control through
 * SetAttribute, which handles the names its class knows and passes the rest to its base class;
 * DoEvent and GetInterface climb the same chain. Input events change state bits in m_uButtonState
 * or the control's value, then ask for a repaint, and the Paint methods later read that state to
 * choose colours and images. Results go out through m_pManager->SendNotify. Fonts, default
 * colours, timers and option groups also come from the manager, so code that needs them checks for
 * a null manager first.
 */
#include "platform/duilib/UIControls.h"

#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIResource.h"
#include "platform/duilib/UIWin32.h"
#include "platform/duilib/UIXml.h"

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QBuffer>
#include <QLinearGradient>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace DuiLib {

static bool InRect(const RECT& r, POINT pt) { return ::DuiLib::PtInRect(&r, pt); }

// ---------------------------------------------------------------------------------------------
CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return _T("LabelUI"); }

// Each class answers to its own name and otherwise asks its base, so an object can be reached
// under any class in its chain. The result is a bare pointer already adjusted to the named class:
// callers must cast it to exactly that class, as BindTriggerTabSel does with CTabLayoutUI.
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_LABEL)) return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) { m_uTextStyle = uStyle; Invalidate(); }
void CLabelUI::SetTextColor(DWORD c) { m_dwTextColor = c; Invalidate(); }
void CLabelUI::SetDisabledTextColor(DWORD c) { m_dwDisabledTextColor = c; Invalidate(); }
void CLabelUI::SetFont(int index) { m_iFont = index; Invalidate(); }
// Padding is stored as set and scaled on reading. Code that feeds the result of this getter back
// into SetTextPadding would scale it twice.
RECT CLabelUI::GetTextPadding() const { return ScaleRect(m_rcTextPadding); }
void CLabelUI::SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
void CLabelUI::SetShowHtml(bool b) { if (m_bShowHtml != b) { m_bShowHtml = b; Invalidate(); } }

// A width taken from the text affects the neighbours too, so the parent has to lay out again; a
// repaint of this control alone would leave the old width.
void CLabelUI::SetAutoCalcWidth(bool b) {
    m_bAutoCalcWidth = b;
    NeedParentUpdate();
}

// New text changes the layout only while the width follows the text. With a width from elsewhere
// the parent is left alone.
void CLabelUI::SetText(LPCTSTR pstrText) {
    CControlUI::SetText(pstrText);
    if (m_bAutoCalcWidth) NeedParentUpdate();
}

// A fixed width or height wins; zero means that side is open and is worked out here. Without a
// manager there is no font to measure with, so the fixed sizes go back as they are, zeros
// included. The width is settled first because the height of wrapped text depends on it.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    SIZE sz{GetFixedWidth(), GetFixedHeight()};
    if (!m_pManager) return sz;
    RECT pad = GetTextPadding();
    if (m_bAutoCalcWidth && sz.cx == 0) {
        CDuiString text = GetText();
        // The oversized box leaves the text room to take its natural size. DT_CALCRECT makes the
        // call shrink rc to the text instead of drawing, which is why a null device will do.
        RECT rc{0, 0, 9999, 9999};
        // The count goes in as the room for links; zero matches the null arrays passed with it.
        int nLinks = 0;
        if (m_bShowHtml)
            CRenderEngine::DrawHtmlText(nullptr, m_pManager, rc, text, 0, nullptr, nullptr, nLinks, m_iFont, DT_CALCRECT | m_uTextStyle);
        else
            CRenderEngine::DrawText(nullptr, m_pManager, rc, text, 0, m_iFont, DT_CALCRECT | DT_SINGLELINE);
        // The padding is already scaled, so it adds directly to the measured pixels: text 80 wide
        // with 4 on both sides gives 88.
        sz.cx = rc.right - rc.left + pad.left + pad.right;
    }
    if (sz.cy == 0) {
        // DT_SINGLELINE beats DT_WORDBREAK: with both set the height comes from the font alone.
        if ((m_uTextStyle & DT_WORDBREAK) && !(m_uTextStyle & DT_SINGLELINE)) {
            // Text wraps inside the padding, so that comes off first: 200 available with 10 on
            // both sides leaves 180 to wrap in. A width found above already includes the padding,
            // and taking it off again gives back the text's own width. Padding wider than the
            // control would turn this negative, hence the floor of 1 in the next rectangle.
            int width = (sz.cx > 0 ? sz.cx : szAvailable.cx) - pad.left - pad.right;
            RECT rc{0, 0, std::max(1, width), 9999};
            int nLinks = 0;
            if (m_bShowHtml)
                CRenderEngine::DrawHtmlText(nullptr, m_pManager, rc, GetText(), 0, nullptr, nullptr, nLinks, m_iFont, DT_CALCRECT | m_uTextStyle);
            else
                CRenderEngine::DrawText(nullptr, m_pManager, rc, GetText(), 0, m_iFont, DT_CALCRECT | m_uTextStyle);
            sz.cy = rc.bottom - rc.top + pad.top + pad.bottom;
        } else {
            // A single line takes the font height plus 4, so a font 16 high gives 20. The top and
            // bottom padding are not added here, unlike in the wrapped case.
            sz.cy = m_pManager->GetFontInfo(m_iFont)->tmHeight + 4;
        }
    }
    return sz;
}

// A label notes focus without repainting, as nothing in its look depends on it. The returns keep
// both events from CControlUI.
void CLabelUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETFOCUS) { m_bFocused = true; return; }
    if (event.Type == UIEVENT_KILLFOCUS) { m_bFocused = false; return; }
    CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    // strstr and atoi below need a real string, so a null value is read as an empty one.
    if (!pstrValue) pstrValue = "";
    // The value may join words for both axes, as in "right bottom". A match clears the other flags
    // of its axis before setting its own, because an axis may carry just one. With the Win32
    // values DT_LEFT and DT_TOP are zero, so for those two the clearing does the whole job.
    if (is("align")) {
        if (strstr(pstrValue, "left")) { m_uTextStyle &= ~(DT_CENTER | DT_RIGHT); m_uTextStyle |= DT_LEFT; }
        if (strstr(pstrValue, "center")) { m_uTextStyle &= ~(DT_LEFT | DT_RIGHT); m_uTextStyle |= DT_CENTER; }
        if (strstr(pstrValue, "right")) { m_uTextStyle &= ~(DT_LEFT | DT_CENTER); m_uTextStyle |= DT_RIGHT; }
        if (strstr(pstrValue, "top")) { m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER); m_uTextStyle |= DT_TOP; }
        if (strstr(pstrValue, "vcenter")) { m_uTextStyle &= ~(DT_TOP | DT_BOTTOM); m_uTextStyle |= DT_VCENTER; }
        if (strstr(pstrValue, "bottom")) { m_uTextStyle &= ~(DT_TOP | DT_VCENTER); m_uTextStyle |= DT_BOTTOM; }
        Invalidate();
    } else if (is("valign")) {
        // Vertical flags are replaced as a group. Whatever is neither top nor bottom, an empty
        // value included, ends as centred.
        m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        if (strstr(pstrValue, "top")) m_uTextStyle |= DT_TOP;
        else if (strstr(pstrValue, "bottom")) m_uTextStyle |= DT_BOTTOM;
        else m_uTextStyle |= DT_VCENTER;
        Invalidate();
    } else if (is("endellipsis")) {
        if (ParseBoolValue(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
        else m_uTextStyle &= ~DT_END_ELLIPSIS;
        Invalidate();
    } else if (is("wordbreak") || is("multiline")) {
        // The two flags are exchanged together, since EstimateSize measures wrapped text only when
        // DT_WORDBREAK is set and DT_SINGLELINE is clear.
        if (ParseBoolValue(pstrValue)) { m_uTextStyle &= ~DT_SINGLELINE; m_uTextStyle |= DT_WORDBREAK; }
        else { m_uTextStyle &= ~DT_WORDBREAK; m_uTextStyle |= DT_SINGLELINE; }
        Invalidate();
    } else if (is("font")) {
        SetFont(atoi(pstrValue));
    } else if (is("textcolor")) {
        SetTextColor(ParseColorValue(pstrValue));
    } else if (is("disabledtextcolor")) {
        SetDisabledTextColor(ParseColorValue(pstrValue));
    } else if (is("textpadding")) {
        SetTextPadding(ParseRectValue(pstrValue));
    } else if (is("showhtml")) {
        SetShowHtml(ParseBoolValue(pstrValue));
    } else if (is("autocalcwidth")) {
        SetAutoCalcWidth(ParseBoolValue(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// Draws the text in a colour the caller has already chosen. CButtonUI and COptionUI work out a
// colour for their state and end up here, so padding and the choice between plain and HTML text
// are handled in one place. Links are not recorded on this path; CTextUI has its own PaintText for
// that.
void CLabelUI::PaintTextIn(HDC hDC, DWORD dwColor) {
    CDuiString text = GetText();
    if (text.IsEmpty()) return;
    RECT pad = GetTextPadding();
    RECT rc = m_rcItem;
    rc.left += pad.left;
    rc.right -= pad.right;
    rc.top += pad.top;
    rc.bottom -= pad.bottom;
    if (m_bShowHtml) {
        int nLinks = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, dwColor, nullptr, nullptr, nLinks, m_iFont, m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, text, dwColor, m_iFont, m_uTextStyle);
    }
}

void CLabelUI::PaintText(HDC hDC) {
    // A colour of zero means "not set": the manager's default is used then, or a fixed opaque
    // colour when there is no manager. Fully transparent black can therefore not be chosen as a
    // text colour.
    DWORD textColor = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    DWORD disabled = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    PaintTextIn(hDC, IsEnabled() ? textColor : disabled);
}

// ---------------------------------------------------------------------------------------------
CTextUI::CTextUI() {
    // Without DT_SINGLELINE the inherited EstimateSize takes its wrapped branch, so the height
    // follows the number of lines.
    m_uTextStyle = DT_WORDBREAK;
    m_bShowHtml = true;
}

LPCTSTR CTextUI::GetClass() const { return _T("TextUI"); }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_TEXT)) return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// The index is the one sent with the "link" notification. The pointer leads into m_sLinks, which
// the next paint fills again, so copy the string if it is needed for longer. An index outside the
// current links gives null.
CDuiString* CTextUI::GetLinkContent(int iIndex) { return (iIndex >= 0 && iIndex < m_nLinks) ? &m_sLinks[iIndex] : nullptr; }

void CTextUI::DoEvent(TEventUI& event) {
    // The rectangles tested here were left by the last PaintText, so hits follow what was last
    // drawn. A release on a link is consumed; elsewhere it goes on to the label.
    if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
        for (int i = 0; i < m_nLinks; ++i) {
            if (InRect(m_rcLinks[i], event.ptMouse)) {
                if (m_pManager) m_pManager->SendNotify(this, _T("link"), (WPARAM)i);
                return;
            }
        }
    }
    CLabelUI::DoEvent(event);
}

void CTextUI::PaintText(HDC hDC) {
    CDuiString text = GetText();
    // The count is cleared before the early return, or links of an earlier text would stay
    // clickable after the text became empty.
    m_nLinks = 0;
    if (text.IsEmpty()) return;
    DWORD textColor = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    DWORD disabled = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    RECT pad = GetTextPadding();
    RECT rc{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right, m_rcItem.bottom - pad.bottom};
    // The count works in both directions: it goes in as the capacity of m_rcLinks and m_sLinks and
    // comes back as the number found, which DoEvent then loops over. Plain text has no links, so
    // that branch sets it back to zero.
    m_nLinks = MAX_LINK;
    if (m_bShowHtml)
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, IsEnabled() ? textColor : disabled, m_rcLinks, m_sLinks, m_nLinks, m_iFont, m_uTextStyle);
    else {
        m_nLinks = 0;
        CRenderEngine::DrawText(hDC, m_pManager, rc, text, IsEnabled() ? textColor : disabled, m_iFont, m_uTextStyle);
    }
}

// ---------------------------------------------------------------------------------------------
CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return _T("ButtonUI"); }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_BUTTON)) return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// The keyboard setting decides whether Tab stops here, the enabled state whether the button takes
// part in setting the cursor.
UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0); }

// Mouse release and the Space and Return keys both come through here, so a click is reported the
// same way for either. When the base class refuses, no notification goes out.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Dropping all state bits also ends a press in progress: the later release finds
    // UISTATE_CAPTURED clear and sends no click.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // With the mouse switched off the button is transparent to it, and its parent gets the event
    // as if the button were not there. The two limits are markers and are themselves excluded.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) { Activate(); return; }
        break;
    case UIEVENT_BUTTONDOWN:
        if (InRect(m_rcItem, event.ptMouse) && IsEnabled()) {
            // Two bits with different jobs: UISTATE_CAPTURED remembers that the press began on
            // this button, while UISTATE_PUSHED says whether it should look pressed at the moment.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_DBLCLICK:
        // The first click of a double click has been reported already; the second one is a dbclick only.
        if (InRect(m_rcItem, event.ptMouse) && IsEnabled()) {
            // UISTATE_CAPTURED is left clear here, so the release that ends the double click finds
            // nothing to do and cannot send another click.
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DBCLICK);
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Dragging off a held button lifts its pressed look and dragging back restores it. The
        // capture stays throughout, so the release decides whether it was a click.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (InRect(m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
            else m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // The bits are cleared before Activate, so a listener called from it already sees a
            // released button. Activate comes last because a click handler may change this
            // control. A release outside the button cancels the click.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (InRect(m_rcItem, event.ptMouse)) Activate();
        }
        return;
    case UIEVENT_CONTEXTMENU:
        // Without context menu use switched on, the event ends here and is not passed to the
        // parent.
        if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) { m_uButtonState &= ~UISTATE_HOT; Invalidate(); }
        return;
    case UIEVENT_SETCURSOR:
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

// These setters ask for a repaint and not for a new layout, because EstimateSize looks at the text
// and font but not at images or state colours.
void CButtonUI::SetNormalImage(LPCTSTR p) { m_sNormalImage = p; Invalidate(); }
void CButtonUI::SetHotImage(LPCTSTR p) { m_sHotImage = p; Invalidate(); }
void CButtonUI::SetPushedImage(LPCTSTR p) { m_sPushedImage = p; Invalidate(); }
void CButtonUI::SetFocusedImage(LPCTSTR p) { m_sFocusedImage = p; Invalidate(); }
void CButtonUI::SetDisabledImage(LPCTSTR p) { m_sDisabledImage = p; Invalidate(); }
void CButtonUI::SetHotForeImage(LPCTSTR p) { m_sHotForeImage = p; Invalidate(); }
void CButtonUI::SetPushedForeImage(LPCTSTR p) { m_sPushedForeImage = p; Invalidate(); }
void CButtonUI::SetHotBkColor(DWORD c) { m_dwHotBkColor = c; Invalidate(); }
void CButtonUI::SetPushedBkColor(DWORD c) { m_dwPushedBkColor = c; Invalidate(); }
void CButtonUI::SetHotTextColor(DWORD c) { m_dwHotTextColor = c; Invalidate(); }
void CButtonUI::SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; Invalidate(); }
void CButtonUI::SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; Invalidate(); }

SIZE CButtonUI::EstimateSize(SIZE szAvailable) {
    if (GetFixedHeight() == 0 && m_pManager) {
        SIZE sz = CLabelUI::EstimateSize(szAvailable);
        // Replaces the height the label worked out, wrapped text included, with the font height
        // plus 8: a font 16 high gives 24. The width is kept from the label.
        sz.cy = m_pManager->GetFontInfo(m_iFont)->tmHeight + 8;
        return sz;
    }
    return CLabelUI::EstimateSize(szAvailable);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    if (is("normalimage")) SetNormalImage(pstrValue);
    else if (is("hotimage")) SetHotImage(pstrValue);
    else if (is("pushedimage")) SetPushedImage(pstrValue);
    else if (is("focusedimage")) SetFocusedImage(pstrValue);
    else if (is("disabledimage")) SetDisabledImage(pstrValue);
    else if (is("hotforeimage")) SetHotForeImage(pstrValue);
    else if (is("pushedforeimage")) SetPushedForeImage(pstrValue);
    else if (is("hotbkcolor")) SetHotBkColor(ParseColorValue(pstrValue));
    else if (is("pushedbkcolor")) SetPushedBkColor(ParseColorValue(pstrValue));
    else if (is("hottextcolor")) SetHotTextColor(ParseColorValue(pstrValue));
    else if (is("pushedtextcolor")) SetPushedTextColor(ParseColorValue(pstrValue));
    else if (is("focusedtextcolor")) SetFocusedTextColor(ParseColorValue(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Pushed beats hot, and hot beats the normal background. A colour of zero is unset and lets the
// next one through, so a held button without a pushed colour still shows its hot colour while the
// pointer is over it.
void CButtonUI::PaintBkColor(HDC hDC) {
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor != 0) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwPushedBkColor));
        return;
    }
    if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor != 0) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwHotBkColor));
        return;
    }
    CLabelUI::PaintBkColor(hDC);
}

void CButtonUI::PaintText(HDC hDC) {
    // The focus and disabled bits are worked out at paint time from the control's real state,
    // whereas pushed and hot are kept by DoEvent. PaintStatusImage repeats this, so neither method
    // relies on the other having run first.
    if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
    else m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
    else m_uButtonState &= ~UISTATE_DISABLED;
    DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
    else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor) color = m_dwFocusedTextColor;
    // Disabled comes last and overrides whatever colour the chain above chose.
    if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    PaintTextIn(hDC, color);
}

// Paints one state image and then, on top, one foreground image. A state is chosen only if it has
// an image, so a pushed button without a pushed image falls to its hot image.
void CButtonUI::PaintStatusImage(HDC hDC) {
    if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
    else m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
    else m_uButtonState &= ~UISTATE_DISABLED;
    bool drawn = false;
    if ((m_uButtonState & UISTATE_DISABLED) && !m_sDisabledImage.IsEmpty()) drawn = DrawImage(hDC, m_sDisabledImage);
    else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty()) drawn = DrawImage(hDC, m_sPushedImage);
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty()) drawn = DrawImage(hDC, m_sHotImage);
    else if ((m_uButtonState & UISTATE_FOCUSED) && !m_sFocusedImage.IsEmpty()) drawn = DrawImage(hDC, m_sFocusedImage);
    // The normal image is the fallback both when no state matched and when the state's image could
    // not be drawn, so a missing file does not leave the button blank.
    if (!drawn && !m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedForeImage.IsEmpty()) DrawImage(hDC, m_sPushedForeImage);
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.IsEmpty()) DrawImage(hDC, m_sHotForeImage);
}

// ---------------------------------------------------------------------------------------------
COptionUI::~COptionUI() {
    // The manager's group list holds plain pointers, and Selected calls through them. An option
    // that stayed listed after its death would be called on the next selection in the group.
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return _T("OptionUI"); }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_OPTION)) return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // The old manager must be left before the base class replaces m_pManager, while it can still
    // be reached. Joining the new one has to wait until after that call, and happens only with
    // bInit.
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (bInit && m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
}

// Moves the option from its old group to the new one; an empty name means no group. Without a
// manager just the name is stored, and SetManager does the joining later. The same name again
// changes nothing.
void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    CDuiString name(pStrGroupName);
    if (name == m_sGroupName) return;
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = name;
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

// Keeps at most one option of a group selected. Say A is selected and B is chosen: B marks itself,
// A is deselected and sends its notification, B turns its bound tab page, then B sends its own.
// Deselecting skips the group step, so the calls between options do not go round in circles.
// Without a manager just this option's state changes.
void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_bSelected) m_uButtonState |= UISTATE_SELECTED;
    else m_uButtonState &= ~UISTATE_SELECTED;
    if (m_pManager) {
        if (!m_sGroupName.IsEmpty() && m_bSelected) {
            CStdPtrArray* group = m_pManager->GetOptionGroup(m_sGroupName);
            if (group) {
                // The others are gathered before the first of them is called: their notifications
                // may run code that changes the group, which would upset a loop over the live
                // list.
                std::vector<COptionUI*> others;
                for (int i = 0; i < group->GetSize(); ++i) {
                    auto* o = static_cast<COptionUI*>(group->GetAt(i));
                    if (o != this) others.push_back(o);
                }
                for (COptionUI* o : others) o->Selected(false, bTriggerEvent);
            }
        }
        // The tab page follows the selection even when bTriggerEvent is false, so a selection made
        // silently still shows the right page.
        if (m_bSelected) BindTriggerTabSel();
        if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
    Invalidate();
}

// An index of zero or more given by the caller wins over the bound one; a negative result means
// there is nothing to select. The tab layout is looked up by name on each call, so no pointer to
// it can go stale, and a name that leads to no tab layout is ignored.
void COptionUI::BindTriggerTabSel(int iSetSelectIndex) {
    if (!m_pManager || m_sBindTabLayoutName.IsEmpty()) return;
    int index = iSetSelectIndex >= 0 ? iSetSelectIndex : m_nBindTabIndex;
    if (index < 0) return;
    CControlUI* p = m_pManager->FindControl(m_sBindTabLayoutName);
    auto* tab = p ? static_cast<CTabLayoutUI*>(p->GetInterface(DUI_CTR_TABLAYOUT)) : nullptr;
    if (tab) tab->SelectItem(index);
}

bool COptionUI::Activate() {
    // Calls CControlUI::Activate and passes over the button's version, which would send a click of
    // its own besides the one below.
    if (!CControlUI::Activate()) return false;
    // "checkclick" comes first, while the option still shows its old state.
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CHECKCLICK);
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    // In a group a click can select but not deselect, so clicking the selected option changes
    // nothing and sends no "select changed". Outside a group it toggles.
    if (!m_sGroupName.IsEmpty()) Selected(true);
    else Selected(!m_bSelected);
    return true;
}

void COptionUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // The selected bit has to survive, unlike in CButtonUI, because it must keep agreeing with
    // m_bSelected.
    if (!IsEnabled()) m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

void COptionUI::SetSelectedImage(LPCTSTR p) { m_sSelectedImage = p; Invalidate(); }
void COptionUI::SetSelectedHotImage(LPCTSTR p) { m_sSelectedHotImage = p; Invalidate(); }
void COptionUI::SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c; Invalidate(); }
void COptionUI::SetSelectedBkColor(DWORD c) { m_dwSelectedBkColor = c; Invalidate(); }

SIZE COptionUI::EstimateSize(SIZE szAvailable) { return CButtonUI::EstimateSize(szAvailable); }

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    // The "selected" attribute passes false for the event, so building a window from markup sends
    // no "select changed" notifications.
    if (is("group")) SetGroup(pstrValue);
    else if (is("selected")) Selected(ParseBoolValue(pstrValue), false);
    else if (is("selectedimage")) SetSelectedImage(pstrValue);
    else if (is("selectedhotimage")) SetSelectedHotImage(pstrValue);
    else if (is("selectedtextcolor")) SetSelectedTextColor(ParseColorValue(pstrValue));
    else if (is("selectedbkcolor")) SetSelectedBkColor(ParseColorValue(pstrValue));
    else if (is("bindtabindex")) BindTabIndex(atoi(pstrValue));
    else if (is("bindtablayoutname")) BindTabLayoutName(pstrValue);
    else CButtonUI::SetAttribute(pstrName, pstrValue);
}

// A selected option keeps its selected colour while hot or pushed; the button's colours come into
// play only if none is set.
void COptionUI::PaintBkColor(HDC hDC) {
    if (m_bSelected && m_dwSelectedBkColor != 0) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwSelectedBkColor));
        return;
    }
    CButtonUI::PaintBkColor(hDC);
}

// For a selected option the order is disabled, selected hot, selected. An image that is unset or
// fails to draw passes to the next, and at the end to the button's own choice, so an option with
// no selected images still shows something.
void COptionUI::PaintStatusImage(HDC hDC) {
    if (m_bSelected) {
        if (!IsEnabled() && !m_sDisabledImage.IsEmpty()) {
            if (DrawImage(hDC, m_sDisabledImage)) return;
        }
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty()) {
            if (DrawImage(hDC, m_sSelectedHotImage)) return;
        }
        if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) return;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
    // The selected colour outranks hot and pushed. A disabled option goes to the button, which
    // picks the disabled colour.
    if (m_bSelected && m_dwSelectedTextColor != 0 && IsEnabled()) {
        PaintTextIn(hDC, m_dwSelectedTextColor);
        return;
    }
    CButtonUI::PaintText(hDC);
}

// A check box is an option with another class name and interface: its toggling, grouping and
// painting are inherited.
LPCTSTR CCheckBoxUI::GetClass() const { return _T("CheckBoxUI"); }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_CHECKBOX)) return static_cast<CCheckBoxUI*>(this);
    return COptionUI::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------------------------
CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPCTSTR CProgressUI::GetClass() const { return _T("ProgressUI"); }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_PROGRESS)) return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool b) { m_bHorizontal = b; Invalidate(); }
void CProgressUI::SetStretchForeImage(bool b) { m_bStretchForeImage = b; Invalidate(); }
// Moving one bound past the other drags the other along, because std::clamp in SetValue needs the
// minimum not to exceed the maximum. With a range of 0 to 100, a minimum of 150 also makes the
// maximum 150. The value is then set again to bring it into the new range.
void CProgressUI::SetMinValue(int n) { m_nMin = n; if (m_nMax < m_nMin) m_nMax = m_nMin; SetValue(m_nValue); Invalidate(); }
void CProgressUI::SetMaxValue(int n) { m_nMax = n; if (m_nMin > m_nMax) m_nMin = m_nMax; SetValue(m_nValue); Invalidate(); }

// Sends no notification, so code can set the value without being told about its own change.
void CProgressUI::SetValue(int nValue) {
    nValue = std::clamp(nValue, m_nMin, m_nMax);
    if (nValue == m_nValue) return;
    m_nValue = nValue;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    // Attributes take effect in the order they come. A "value" is clamped to the range in force at
    // that moment: 150 given while the maximum is 100 becomes 100, and a later "max" of 200 does
    // not bring it back.
    if (is("hor")) SetHorizontal(ParseBoolValue(pstrValue));
    else if (is("min")) SetMinValue(atoi(pstrValue));
    else if (is("max")) SetMaxValue(atoi(pstrValue));
    else if (is("value")) SetValue(atoi(pstrValue));
    else if (is("isstretchfore")) SetStretchForeImage(ParseBoolValue(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The filled part of the bar, growing from the left or, when vertical, from the bottom. With a
// range of 0 to 200, a value of 50 and a width of 80, f is 0.25 and the part is 20 wide. An empty
// range gives a rectangle of no width, which also avoids dividing by zero.
RECT CProgressUI::ValueRect() const {
    RECT rc = m_rcItem;
    if (m_nMax <= m_nMin) { rc.right = rc.left; return rc; }
    double f = double(m_nValue - m_nMin) / double(m_nMax - m_nMin);
    if (m_bHorizontal) rc.right = rc.left + (LONG)((m_rcItem.right - m_rcItem.left) * f);
    else rc.top = rc.bottom - (LONG)((m_rcItem.bottom - m_rcItem.top) * f);
    return rc;
}

void CProgressUI::PaintForeColor(HDC hDC) {
    if (m_dwForeColor == 0) return;
    CRenderEngine::DrawColor(hDC, ValueRect(), GetAdjustColor(m_dwForeColor));
}

void CProgressUI::PaintForeImage(HDC hDC) {
    if (m_sForeImage.IsEmpty()) return;
    RECT part = ValueRect();
    // The image's dest is written relative to the control and in unscaled units, so the item's
    // corner comes off and the scaling is undone. At a scale of 150% an edge at 60 pixels is
    // written as 40.
    RECT dest{part.left - m_rcItem.left, part.top - m_rcItem.top, part.right - m_rcItem.left, part.bottom - m_rcItem.top};
    if (m_pManager) m_pManager->GetDPIObj()->ScaleBack(&dest);
    CDuiString modify;
    modify.Format(" dest='%d,%d,%d,%d'", (int)dest.left, (int)dest.top, (int)dest.right, (int)dest.bottom);
    DrawImage(hDC, m_sForeImage, modify);
}

// ---------------------------------------------------------------------------------------------
CSliderUI::CSliderUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER; }

LPCTSTR CSliderUI::GetClass() const { return _T("SliderUI"); }
UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_SLIDER)) return static_cast<CSliderUI*>(this);
    return CProgressUI::GetInterface(pstrName);
}

void CSliderUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Clears the capture as well, so a drag in progress does not resume when the slider is enabled
    // again.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CSliderUI::SetThumbImage(LPCTSTR p) { m_sThumbImage = p; Invalidate(); }
void CSliderUI::SetThumbHotImage(LPCTSTR p) { m_sThumbHotImage = p; Invalidate(); }
void CSliderUI::SetThumbPushedImage(LPCTSTR p) { m_sThumbPushedImage = p; Invalidate(); }
// The mouse and key handling in DoEvent calls CProgressUI::SetValue directly, because this guard
// would block the drag itself.
void CSliderUI::SetValue(int nValue) {
    // The user's drag decides the value while the thumb is held (a disabled slider is not dragged).
    if ((m_uButtonState & UISTATE_CAPTURED) && IsEnabledInTree()) return;
    CProgressUI::SetValue(nValue);
}

// The thumb travels the length of the control less its own size, so it stays inside at both ends.
// With a width of 110, a thumb of 10 and a range of 0 to 100, a value of 50 puts its left edge 50
// from the control's. Vertically the minimum is at the bottom. An empty range keeps the thumb at
// the minimum end.
RECT CSliderUI::GetThumbRect() const {
    SIZE thumb{Scale(m_szThumb.cx), Scale(m_szThumb.cy)};
    double f = m_nMax > m_nMin ? double(m_nValue - m_nMin) / double(m_nMax - m_nMin) : 0.0;
    if (m_bHorizontal) {
        int left = m_rcItem.left + (int)((m_rcItem.right - m_rcItem.left - thumb.cx) * f);
        int top = (m_rcItem.bottom + m_rcItem.top - thumb.cy) / 2;
        return RECT{left, top, left + thumb.cx, top + thumb.cy};
    }
    int left = (m_rcItem.right + m_rcItem.left - thumb.cx) / 2;
    int top = m_rcItem.bottom - thumb.cy - (int)((m_rcItem.bottom - m_rcItem.top - thumb.cy) * f);
    return RECT{left, top, left + thumb.cx, top + thumb.cy};
}

// The reverse of GetThumbRect, aiming to put the thumb's middle under the pointer. With a width of
// 110, a thumb of 10 and a range of 0 to 100, x = 55 gives (55 - 5) / 100 = 0.5, so 50. Points
// beyond the ends are held to the ends, and a control no longer than its thumb gives the minimum.
int CSliderUI::ValueFromPoint(POINT pt) const {
    SIZE thumb{Scale(m_szThumb.cx), Scale(m_szThumb.cy)};
    double f;
    if (m_bHorizontal) {
        int span = m_rcItem.right - m_rcItem.left - thumb.cx;
        f = span > 0 ? double(pt.x - m_rcItem.left - thumb.cx / 2) / span : 0.0;
    } else {
        int span = m_rcItem.bottom - m_rcItem.top - thumb.cy;
        f = span > 0 ? double(m_rcItem.bottom - pt.y - thumb.cy / 2) / span : 0.0;
    }
    f = std::clamp(f, 0.0, 1.0);
    int v = m_nMin + (int)(f * (m_nMax - m_nMin) + 0.5);
    // Snaps to the nearest step counted from the minimum. With a step of 5 from 0, 52 becomes 50
    // and 53 becomes 55. Rounding can overshoot: in a range of 0 to 8, 8 becomes 10, which is why
    // the result is clamped once more.
    if (m_nStep > 1) v = m_nMin + (v - m_nMin + m_nStep / 2) / m_nStep * m_nStep;
    return std::clamp(v, m_nMin, m_nMax);
}

void CSliderUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CProgressUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        // A press beside the thumb moves it there at once, while a press on the thumb leaves the
        // value as it is, so the thumb does not jump when taken hold of. No notification goes out
        // yet; the release sends it. A double click counts as a press, so a quick second press can
        // drag too.
        if (IsEnabled() && InRect(m_rcItem, event.ptMouse)) {
            m_uButtonState |= UISTATE_CAPTURED;
            RECT thumb = GetThumbRect();
            if (!InRect(thumb, event.ptMouse)) CProgressUI::SetValue(ValueFromPoint(event.ptMouse));
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (!IsEnabledInTree()) m_uButtonState &= ~UISTATE_CAPTURED;  // disabled while held: the drag ends unapplied
        if (m_uButtonState & UISTATE_CAPTURED) {
            int v = ValueFromPoint(event.ptMouse);
            // Pointer moves too small to change the value send nothing, so listeners hear of real
            // changes during the drag.
            if (v != m_nValue) {
                CProgressUI::SetValue(v);
                if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED_MOVE);
            }
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (!IsEnabledInTree()) m_uButtonState &= ~UISTATE_CAPTURED;
        if (m_uButtonState & UISTATE_CAPTURED) {
            // The capture is dropped before the notification, so a listener that calls SetValue is
            // no longer turned away. The final notification goes out even when the value did not
            // change, since it marks the end of the drag.
            m_uButtonState &= ~UISTATE_CAPTURED;
            CProgressUI::SetValue(ValueFromPoint(event.ptMouse));
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
            Invalidate();
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        // The wheel scrolls what holds the slider: a person scrolling a page never changes a setting.
        break;
    case UIEVENT_KEYDOWN:
        if (IsEnabled() && (event.chKey == VK_LEFT || event.chKey == VK_RIGHT || event.chKey == VK_UP || event.chKey == VK_DOWN)) {
            bool inc = event.chKey == VK_RIGHT || event.chKey == VK_UP;
            // SetValue holds the result within the range. The notification follows even if the
            // value already stood at the limit.
            CProgressUI::SetValue(m_nValue + (inc ? m_nStep : -m_nStep));
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
            return;
        }
        break;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) { m_uButtonState &= ~UISTATE_HOT; Invalidate(); }
        return;
    default:
        break;
    }
    CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    // The step is held to 1 or more: the arrow keys add and subtract it, so zero would make them
    // do nothing and a negative one would reverse them.
    if (is("thumbimage")) SetThumbImage(pstrValue);
    else if (is("thumbhotimage")) SetThumbHotImage(pstrValue);
    else if (is("thumbpushedimage")) SetThumbPushedImage(pstrValue);
    else if (is("thumbsize")) SetThumbSize(ParseSizeValue(pstrValue));
    else if (is("step")) SetChangeStep(std::max(1, atoi(pstrValue)));
    else CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CSliderUI::PaintStatusImage(HDC hDC) {
    CProgressUI::PaintStatusImage(hDC);
    RECT thumb = GetThumbRect();
    // Relative to the control and unscaled, as in CProgressUI::PaintForeImage.
    RECT dest{thumb.left - m_rcItem.left, thumb.top - m_rcItem.top, thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top};
    if (m_pManager) m_pManager->GetDPIObj()->ScaleBack(&dest);
    CDuiString modify;
    modify.Format(" dest='%d,%d,%d,%d'", (int)dest.left, (int)dest.top, (int)dest.right, (int)dest.bottom);
    // The held image comes before the hot one, and both fall back to the plain thumb when not set.
    // "Held" is read from UISTATE_CAPTURED, so the look stays while the pointer strays off the
    // slider during a drag.
    const CDuiString* img = &m_sThumbImage;
    if ((m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.IsEmpty()) img = &m_sThumbPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.IsEmpty()) img = &m_sThumbHotImage;
    if (!img->IsEmpty()) DrawImage(hDC, *img, modify);
}

// ---------------------------------------------------------------------------------------------
CEditUI::CEditUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    m_rcTextPadding = RECT{4, 3, 4, 3};
    m_dwBackColor = 0xFFFFFFFF;
}

LPCTSTR CEditUI::GetClass() const { return _T("EditUI"); }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_EDIT)) return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

void CEditUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled()) m_uButtonState = 0;
}

// Edits count, move over and delete whole characters (code points), never halves of one.
static std::u32string ToChars(const CDuiString& s) { return QString::fromUtf8(s.GetData()).toStdU32String(); }
// The caret, the selection anchor and the character limit are counts in the decoded form, not byte
// offsets into m_sText. Code that edits the text therefore decodes, changes and encodes again.
static CDuiString ToUtf8(const std::u32string& s) { return QString::fromStdU32String(s).toStdString(); }

// Counts the bytes that start a character by skipping UTF-8 continuation bytes, whose top bits are
// 10. "aé" is the bytes 61 C3 A9 and counts as 2. This avoids decoding the text just to learn its
// length.
int CEditUI::CharCount(const CDuiString& s) const {
    int n = 0;
    for (const char* p = s.GetData(); *p; ++p)
        if (((unsigned char)*p & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts the text to the limit, puts the caret at the end and drops the selection, whose old
// positions need not fit the new text. With a limit of 3, "abcde" becomes "abc"; a limit of 0
// means none. Sends no "text changed".
void CEditUI::SetText(LPCTSTR pstrText) {
    CDuiString s(pstrText);
    // The character limit holds for text set by code too.
    if (m_uMaxChar > 0 && (UINT)CharCount(s) > m_uMaxChar) s = ToUtf8(ToChars(s).substr(0, m_uMaxChar));
    CLabelUI::SetText(s);
    m_iCaret = CharCount(m_sText);
    m_iSelAnchor = -1;
}

void CEditUI::SetMaxChar(UINT uMax) {
    m_uMaxChar = uMax;
    // SetText copies its argument before it changes m_sText, so the edit can hand over its own
    // text here.
    if (m_uMaxChar > 0 && (UINT)CharCount(m_sText) > m_uMaxChar) SetText(m_sText);
}

void CEditUI::SetReadOnly(bool b) { m_bReadOnly = b; Invalidate(); }
void CEditUI::SetPasswordMode(bool b) { m_bPasswordMode = b; Invalidate(); }
void CEditUI::SetNumberOnly(bool b) { m_bDigitsOnly = b; }

// The limits are put in order because std::clamp in ApplyLimits needs that. The present text is
// not touched until the edit loses focus or Return is pressed.
void CEditUI::SetNumberLimits(int iMin, int iMax) {
    if (iMin > iMax) std::swap(iMin, iMax);
    m_iMinNumber = iMin;
    m_iMaxNumber = iMax;
    m_bHasLimits = true;
}

void CEditUI::SetTipValue(LPCTSTR p) { m_sTipValue = p; Invalidate(); }

CDuiString CEditUI::GetTipValue() const {
    if (m_bResourceText) return CResourceManager::GetInstance()->GetText(m_sTipValue);
    return m_sTipValue;
}

// Positions count characters and are held within the text; a negative end means the end of the
// text. In "abcd", SetSel(1, -1) puts the anchor at 1 and the caret at 4. The anchor is the side
// that stays put, and it may lie after the caret, so users of the selection take the smaller and
// the larger of the two.
void CEditUI::SetSel(long nStartChar, long nEndChar) {
    const int n = CharCount(m_sText);
    const int start = std::clamp<int>((int)nStartChar, 0, n);
    const int end = nEndChar < 0 ? n : std::clamp<int>((int)nEndChar, 0, n);
    m_iSelAnchor = start;
    m_iCaret = end;
    Invalidate();
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

CDuiString CEditUI::GetSelText() const {
    // A password is not given out, so copy and cut find nothing selected and leave the clipboard
    // alone.
    if (!HasSelection() || m_bPasswordMode) return CDuiString();
    std::u32string cur = ToChars(m_sText);
    const int a = std::clamp(std::min(m_iSelAnchor, m_iCaret), 0, (int)cur.size());
    const int b = std::clamp(std::max(m_iSelAnchor, m_iCaret), 0, (int)cur.size());
    return ToUtf8(cur.substr((size_t)a, (size_t)(b - a)));
}

// Returns whether the text changed. It neither checks for read-only nor sends "text changed": its
// callers must do both. The anchor is reset even when nothing is selected, so a leftover one
// cannot start a selection later.
bool CEditUI::DeleteSelection() {
    if (!HasSelection()) {
        m_iSelAnchor = -1;
        return false;
    }
    std::u32string cur = ToChars(m_sText);
    const int a = std::clamp(std::min(m_iSelAnchor, m_iCaret), 0, (int)cur.size());
    const int b = std::clamp(std::max(m_iSelAnchor, m_iCaret), 0, (int)cur.size());
    cur.erase((size_t)a, (size_t)(b - a));
    m_sText = ToUtf8(cur);
    m_iCaret = a;
    m_iSelAnchor = -1;
    Invalidate();
    return true;
}

// The way in for typed, pasted and replacing text. Returns true if the text changed, which tells
// the caller to send "text changed".
bool CEditUI::InsertText(const CDuiString& text) {
    if (m_bReadOnly || !IsEnabled()) return false;
    CDuiString add;
    // Working byte by byte is fine in UTF-8, as digits and line breaks do not occur inside longer
    // characters. A digits-only edit turns "a1-2" into "12", so a minus sign is dropped too.
    for (const char* p = text.GetData(); *p; ++p) {
        if (m_bDigitsOnly && !(*p >= '0' && *p <= '9')) continue;
        if (!m_bWantReturn && (*p == '\r' || *p == '\n')) continue;
        add += *p;
    }
    // Checked before the selection is deleted: input that is filtered away completely must not
    // wipe what is selected.
    if (add.IsEmpty()) return false;
    // What is typed takes the selection's place.
    const bool replaced = DeleteSelection();
    std::u32string cur = ToChars(m_sText);
    std::u32string ins = ToChars(add);
    int caret = std::clamp(m_iCaret, 0, (int)cur.size());
    if (m_uMaxChar > 0) {
        // Room is counted after the selection has gone, so the replaced characters make space.
        // With a limit of 5 and "bc" selected in "abcde", inserting "xyz" leaves room for 2,
        // giving "axyde" with the caret at 3. If no room is left, the text may still have changed
        // through the deletion.
        int room = (int)m_uMaxChar - (int)cur.size();
        if (room <= 0) return replaced;
        ins = ins.substr(0, (size_t)room);
    }
    cur.insert((size_t)caret, ins);
    m_sText = ToUtf8(cur);
    m_iCaret = caret + (int)ins.size();
    Invalidate();
    return true;
}

CDuiString CEditUI::ShownText() const {
    if (!m_bPasswordMode) return m_sText;
    // One mask character for each real one, so caret and selection positions fit the shown text
    // unchanged.
    return CDuiString(std::string((size_t)CharCount(m_sText), m_cPasswordChar));
}

// Finds the gap between characters nearest to the pointer by comparing it with the middle of each
// one. With characters 10 wide, x = 14 is past the first middle at 5 but before the second at 15,
// so the caret goes to 1. Whole prefixes are measured, because widths of single characters need
// not add up to the drawn width.
int CEditUI::CaretFromPoint(POINT pt) const {
    if (!m_pManager) return CharCount(m_sText);
    QFontMetrics fm(m_pManager->GetFont(m_iFont));
    std::u32string shown = ToChars(ShownText());
    RECT pad = GetTextPadding();
    int x = pt.x - (m_rcItem.left + pad.left);
    auto advance = [&](int n) { return fm.horizontalAdvance(QString::fromStdU32String(shown.substr(0, (size_t)n))); };
    for (int i = 0; i < (int)shown.size(); ++i) {
        int mid = (advance(i) + advance(i + 1)) / 2;
        if (x < mid) return i;
    }
    return (int)shown.size();
}

namespace {
constexpr UINT kVkInsert = 0x2D;
constexpr DWORD kSelectionColor = 0xFF3A6EA5;
}  // namespace

// Handles selection, clipboard and caret keys and returns true when the key is used up. Backspace
// and Delete come back as false and are handled by DoEvent.
bool CEditUI::DoEditKey(UINT key, bool ctrl, bool shift) {
    const int n = CharCount(m_sText);
    auto moveTo = [&](int caret) {
        if (shift) {
            // The first move with Shift fixes the anchor where the caret stands, and further moves
            // stretch the selection from there. A move without Shift drops it.
            if (m_iSelAnchor < 0) m_iSelAnchor = m_iCaret;
        } else {
            m_iSelAnchor = -1;
        }
        m_iCaret = std::clamp(caret, 0, n);
        Invalidate();
        return true;
    };
    auto changed = [&] {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    };
    if (ctrl) {
        switch (key) {
        case 'A': SetSelAll(); return true;
        case 'C':
        case kVkInsert:
            if (!GetSelText().IsEmpty()) QGuiApplication::clipboard()->setText(QString::fromUtf8(GetSelText().GetData()));
            return true;
        case 'X':
            if (GetSelText().IsEmpty()) return true;
            QGuiApplication::clipboard()->setText(QString::fromUtf8(GetSelText().GetData()));
            // Cutting from a read-only edit still copies but leaves the text in place.
            if (!m_bReadOnly && DeleteSelection()) changed();
            return true;
        case 'V': {
            const QString pasted = QGuiApplication::clipboard()->text();
            if (!pasted.isEmpty() && InsertText(CDuiString(pasted.toStdString()))) changed();
            return true;
        }
        // Other keys held with Ctrl go on to the code below, so Ctrl with an arrow moves like the
        // arrow alone.
        default: break;
        }
    }
    if (shift && key == kVkInsert) {
        const QString pasted = QGuiApplication::clipboard()->text();
        if (!pasted.isEmpty() && InsertText(CDuiString(pasted.toStdString()))) changed();
        return true;
    }
    const int low = HasSelection() ? std::min(m_iSelAnchor, m_iCaret) : m_iCaret;
    const int high = HasSelection() ? std::max(m_iSelAnchor, m_iCaret) : m_iCaret;
    switch (key) {
    // Without Shift an arrow first takes the caret to its side of the selection.
    case VK_LEFT: return moveTo(!shift && HasSelection() ? low : m_iCaret - 1);
    // With characters 1 to 3 of "abcd" selected, Right leaves the caret at 3 and Left at 1,
    // instead of stepping on from the caret.
    case VK_RIGHT: return moveTo(!shift && HasSelection() ? high : m_iCaret + 1);
    case VK_HOME: return moveTo(0);
    case VK_END: return moveTo(n);
    default: return false;
    }
}

// Goes through InsertText, so read-only, the filters and the limit hold here, and unlike SetText
// it reports the change.
void CEditUI::SetReplaceSel(LPCTSTR lpszReplace) {
    if (InsertText(lpszReplace) && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

// Runs when editing ends, not on each key: with a minimum of 10, typing "25" passes through "2",
// which would be replaced too early. An empty edit stays empty.
void CEditUI::ApplyLimits() {
    if (!m_bDigitsOnly || !m_bHasLimits || m_sText.IsEmpty()) return;
    long v = strtol(m_sText.GetData(), nullptr, 10);
    long c = std::clamp<long>(v, m_iMinNumber, m_iMaxNumber);
    // The second test catches numbers in range but written differently: "007" is rewritten as "7".
    // A row of digits too long for strtol comes back as its largest value and so ends at the
    // maximum.
    if (c != v || CDuiString(std::to_string(v)) != m_sText) {
        m_sText = std::to_string(c);
        m_iCaret = (int)m_sText.GetLength();
        Invalidate();
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    }
}

SIZE CEditUI::EstimateSize(SIZE szAvailable) {
    if (GetFixedHeight() == 0 && m_pManager) {
        SIZE sz = CLabelUI::EstimateSize(szAvailable);
        sz.cy = m_pManager->GetFontInfo(m_iFont)->tmHeight + 6;
        return sz;
    }
    return CLabelUI::EstimateSize(szAvailable);
}

// Collects the visible, enabled edits in the order of the control tree and returns the neighbour,
// wrapping at both ends. Null means this edit is alone or not among them, and the Tab handling
// then gives the focus to none.
CControlUI* CEditUI::NextEditByTab(bool back) {
    CControlUI* root = m_pManager ? m_pManager->GetRoot() : nullptr;
    if (!root) return nullptr;
    std::vector<CControlUI*> edits;
    // Returning null from the callback says "not this one", so the search goes on through the
    // whole tree while the callback gathers edits through its data pointer.
    root->FindControl(
        [](CControlUI* c, LPVOID data) -> CControlUI* {
            if (c->GetInterface(DUI_CTR_EDIT) && c->IsEnabledInTree()) static_cast<std::vector<CControlUI*>*>(data)->push_back(c);
            return nullptr;
        },
        &edits, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    const auto self = std::find(edits.begin(), edits.end(), this);
    if (self == edits.end() || edits.size() < 2) return nullptr;
    const std::size_t i = static_cast<std::size_t>(self - edits.begin());
    // The size is added before subtracting because the index is unsigned. With three edits, going
    // back from 0 gives (0 + 3 - 1) % 3 = 2.
    return edits[back ? (i + edits.size() - 1) % edits.size() : (i + 1) % edits.size()];
}

void CEditUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        if (IsEnabled()) { m_bFocused = true; Invalidate(); }
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        // Leaving the edit completes the number, so it is brought into its limits now.
        ApplyLimits();
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED;
            m_iCaret = CaretFromPoint(event.ptMouse);
            m_iSelAnchor = -1;
            Invalidate();
        }
        return;
    case UIEVENT_DBLCLICK:
        // A double click takes the whole text, to be typed over.
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED;
            SetSelAll();
        }
        return;
    case UIEVENT_BUTTONUP:
        m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_KEYDOWN:
        if (!IsEnabled()) return;
        if (event.chKey == VK_RETURN && !m_bWantReturn) {
            // Limits come before the notification, so a listener reading the text on Return gets
            // the final number. When the edit wants Return as text, this block is skipped and the
            // line break arrives through UIEVENT_CHAR.
            ApplyLimits();
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
            // An edit inside a combo item also tells the combo.
            for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
                // The nearest list item above the edit decides: the walk ends there whether or not
                // its owner is a combo.
                auto* item = static_cast<IListItemUI*>(p->GetInterface(DUI_CTR_LISTITEM));
                if (!item) continue;
                if (auto* combo = dynamic_cast<CComboUI*>(item->GetOwner())) combo->OnItemEditReturn(this);
                break;
            }
            return;
        }
        if (event.chKey == VK_TAB) {
            // Tab leaves the edit for the next edit that takes keys (Shift+Tab the one before), or for none.
            const bool back = (event.wKeyState & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0;
            if (m_pManager) m_pManager->SetFocus(NextEditByTab(back));
            return;
        }
        {
            // A modifier counts as down if either the event or the live key state says so;
            // GetKeyState returns a negative value for a key that is held.
            const bool ctrl = (event.wKeyState & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0;
            const bool shift = (event.wKeyState & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0;
            // The cast through unsigned char keeps key codes of 0x80 and above from turning into
            // huge numbers when char is signed.
            if (DoEditKey((UINT)(unsigned char)event.chKey, ctrl, shift)) return;
            std::u32string cur = ToChars(m_sText);
            int caret = std::clamp(m_iCaret, 0, (int)cur.size());
            switch ((UINT)(unsigned char)event.chKey) {
            case VK_BACK:
            case VK_DELETE: {
                if (m_bReadOnly) return;
                // With a selection, both keys remove just that and no neighbouring character.
                if (DeleteSelection()) {
                    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
                    return;
                }
                bool back = event.chKey == VK_BACK;
                // Backspace at the start or Delete at the end has nothing to remove, so it leaves
                // without a notification. In "abc" with the caret at 2, Backspace removes "b" and
                // moves to 1, while Delete removes "c" and stays.
                if (back ? caret == 0 : caret >= (int)cur.size()) return;
                cur.erase((size_t)(back ? caret - 1 : caret), 1);
                m_iCaret = back ? caret - 1 : caret;
                m_sText = ToUtf8(cur);
                Invalidate();
                if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
                return;
            }
            default:
                return;
            }
        }
    case UIEVENT_CHAR: {
        if (!IsEnabled() || m_bReadOnly) return;
        uint32_t cp = (uint32_t)event.wParam;
        // Control characters are dropped, since keys such as Backspace and Tab have been dealt
        // with on key down. A carriage return passes only if the edit wants it, and is stored as a
        // line feed.
        if (cp < 0x20 && !(m_bWantReturn && cp == '\r')) return;
        // Building the string from one UCS-4 unit also works for characters that take two UTF-16
        // units, such as emoji.
        QString q = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        if (cp == '\r') q = "\n";
        if (InsertText(CDuiString(q.toStdString())) && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
        return;
    }
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    if (is("readonly")) SetReadOnly(ParseBoolValue(pstrValue));
    else if (is("numberonly")) SetNumberOnly(ParseBoolValue(pstrValue));
    else if (is("password")) SetPasswordMode(ParseBoolValue(pstrValue));
    else if (is("passwordchar")) SetPasswordChar(pstrValue[0]);
    else if (is("maxchar")) SetMaxChar((UINT)std::max(0, atoi(pstrValue)));
    else if (is("minnumber") || is("maxnumber")) {
        // The two limits arrive as separate attributes in either order, so the missing side is
        // filled in: no upper bound for a minimum alone, 0 for a maximum alone. "minnumber" 10 and
        // then "maxnumber" 99 goes from 10 with an open top to 10 to 99, and the other order ends
        // the same.
        int v = atoi(pstrValue);
        if (is("minnumber")) SetNumberLimits(v, m_bHasLimits ? m_iMaxNumber : std::max(v, 0x7FFFFFFF));
        else SetNumberLimits(m_bHasLimits ? m_iMinNumber : 0, v);
    } else if (is("tipvalue")) SetTipValue(pstrValue);
    else if (is("tipvaluecolor")) SetTipValueColor(ParseColorValue(pstrValue));
    else if (is("nativebkcolor")) SetNativeEditBkColor(ParseColorValue(pstrValue));
    else if (is("normalimage")) SetNormalImage(pstrValue);
    else if (is("hotimage")) SetHotImage(pstrValue);
    else if (is("focusedimage")) SetFocusedImage(pstrValue);
    else if (is("disabledimage")) SetDisabledImage(pstrValue);
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintStatusImage(HDC hDC) {
    // The images are tried as disabled, focused, hot, normal. One that is unset or fails to draw
    // lets the next have its turn.
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if (IsFocused() && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC) {
    RECT pad = GetTextPadding();
    RECT rc{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right, m_rcItem.bottom - pad.bottom};
    CDuiString text = GetText();
    // The hint stands in for missing text and disappears as soon as the edit has focus, so it
    // cannot be taken for content.
    if (text.IsEmpty()) {
        CDuiString tip = GetTipValue();
        if (!tip.IsEmpty() && !IsFocused())
            CRenderEngine::DrawText(hDC, m_pManager, rc, tip, m_dwTipValueColor, m_iFont, m_uTextStyle);
    } else {
        CDuiString shown = text;
        if (m_bPasswordMode) {
            shown.Empty();
            for (int i = CharCount(text); i > 0; --i) shown += m_cPasswordChar;
        }
        // The selection's ground under its characters, on one line.
        if (IsFocused() && HasSelection() && hDC && m_pManager && (m_uTextStyle & DT_SINGLELINE)) {
            QFontMetrics fm(m_pManager->GetFont(m_iFont));
            const std::u32string chars = QString::fromUtf8(shown.GetData()).toStdU32String();
            const int n = (int)chars.size();
            const int a = std::clamp(std::min(m_iSelAnchor, m_iCaret), 0, n), b = std::clamp(std::max(m_iSelAnchor, m_iCaret), 0, n);
            auto x = [&](int k) { return fm.horizontalAdvance(QString::fromStdU32String(chars.substr(0, (size_t)k))); };
            // Repeats the alignment that DrawText will apply, so the ground lies under the right
            // characters. With 100 of space and text 40 wide, the offset is 30 when centred and 60
            // when aligned right.
            int offset = 0;
            const int whole = x(n);
            if (m_uTextStyle & DT_CENTER) offset = (rc.right - rc.left - whole) / 2;
            else if (m_uTextStyle & DT_RIGHT) offset = rc.right - rc.left - whole;
            // Cut to the text area, as text longer than the edit would otherwise carry the ground
            // over its borders.
            RECT sel{std::max<int>(rc.left, rc.left + offset + x(a)), rc.top + 1, std::min<int>(rc.right, rc.left + offset + x(b)), rc.bottom - 1};
            if (sel.right > sel.left) CRenderEngine::DrawColor(hDC, sel, kSelectionColor);
        }
        DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
        if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
        CRenderEngine::DrawText(hDC, m_pManager, rc, shown, color, m_iFont, m_uTextStyle);
    }
    // Drawn after the text so that it lies on top, and in an empty edit too, where it shows where
    // typing will begin.
    if (IsFocused() && !m_bReadOnly && hDC && m_pManager && (m_uTextStyle & DT_SINGLELINE)) {
        QString shown = QString::fromUtf8(ShownText().GetData());
        QFontMetrics fm(m_pManager->GetFont(m_iFont));
        std::u32string chars = shown.toStdU32String();
        int caret = std::clamp(m_iCaret, 0, (int)chars.size());
        int offset = fm.horizontalAdvance(QString::fromStdU32String(chars.substr(0, (size_t)caret)));
        if (m_uTextStyle & DT_CENTER) offset += (rc.right - rc.left - fm.horizontalAdvance(shown)) / 2;
        else if (m_uTextStyle & DT_RIGHT) offset += rc.right - rc.left - fm.horizontalAdvance(shown);
        // Held one pixel inside the right edge, so the caret stays visible when the text is wider
        // than the edit.
        int x = std::min<int>(rc.right - 1, rc.left + offset);
        RECT caretRect{x, rc.top + 2, x + 1, rc.bottom - 2};
        CRenderEngine::DrawColor(hDC, caretRect, 0xFF000000);
    }
}

CRichEditUI::CRichEditUI() {
    m_uTextStyle = DT_WORDBREAK | DT_TOP | DT_LEFT;
    m_uMaxChar = 30000;
}

LPCTSTR CRichEditUI::GetClass() const { return _T("RichEditUI"); }

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_RICHEDIT)) return static_cast<CRichEditUI*>(this);
    return CEditUI::GetInterface(pstrName);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // This setting has two effects: InsertText keeps line breaks, and DoEvent no longer treats
    // Return as the end of editing.
    if (StrEqNoCase(pstrName, "wantreturn")) SetWantReturn(ParseBoolValue(pstrValue));
    else if (StrEqNoCase(pstrName, "multiline")) {
        if (ParseBoolValue(pstrValue)) { m_uTextStyle &= ~DT_SINGLELINE; m_uTextStyle |= DT_WORDBREAK; }
        else { m_uTextStyle |= DT_SINGLELINE; m_uTextStyle &= ~DT_WORDBREAK; }
    } else CEditUI::SetAttribute(pstrName, pstrValue);
}

// Passes over CEditUI, whose height for an unset size is that of one line.
SIZE CRichEditUI::EstimateSize(SIZE szAvailable) { return CControlUI::EstimateSize(szAvailable); }

// ---------------------------------------------------------------------------------------------
CGifAnimUI::CGifAnimUI() = default;
CGifAnimUI::~CGifAnimUI() = default;

LPCTSTR CGifAnimUI::GetClass() const { return _T("GifAnimUI"); }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_GIFANIM)) return static_cast<CGifAnimUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::LoadFrames() {
    // Set before anything can fail, so an image that cannot be read is not tried again on every
    // paint.
    m_bLoaded = true;
    m_frames.clear();
    m_nFramePosition = 0;
    TDrawInfo info;
    info.Parse(m_sBkImage);
    // A mapping in the resource manager takes precedence; without one the name in the image string
    // is used.
    LPCTSTR mapped = CResourceManager::GetInstance()->GetImagePath(info.sImageName);
    CDuiString path = CPaintManagerUI::ResolveResourceFile(mapped ? mapped : info.sImageName.GetData());
    if (path.IsEmpty()) return;
    std::string bytes;
    if (!ReadSkinFile(path.GetData(), kMaxSkinImageBytes, &bytes)) return;
    QByteArray data = QByteArray::fromStdString(bytes);
    // The buffer refers to data without copying it, and the reader refers to the buffer, so all
    // three have to stay alive until the last frame is read.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    while (true) {
        QImage img = reader.read();
        if (img.isNull()) break;
        int delay = reader.nextImageDelay();
        // A frame without a usable delay gets 100 milliseconds, since the delay is handed to the
        // timer. A still image ends up as a single frame.
        m_frames.push_back(Frame{img.convertToFormat(QImage::Format_ARGB32_Premultiplied), delay > 0 ? delay : 100});
        if (!reader.canRead()) break;
    }
    if (m_bIsAutoSize && !m_frames.empty()) {
        SetFixedWidth(m_frames[0].image.width());
        SetFixedHeight(m_frames[0].image.height());
    }
}

// The frames must be loaded first, because PlayGif refuses to start with fewer than two.
void CGifAnimUI::DoInit() {
    LoadFrames();
    if (m_bIsAutoPlay) PlayGif();
}

// Hiding stops the timer and returns to the first frame. Showing starts it again only with
// autoplay, so an animation started by hand stays stopped.
void CGifAnimUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    if (bVisible && m_bIsAutoPlay) PlayGif();
    else if (!bVisible) StopGif();
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // With a manager the new image is loaded at once. Without one, clearing m_bLoaded leaves it to
    // DoInit or the first paint.
    if (StrEqNoCase(pstrName, "bkimage")) { SetBkImage(pstrValue); m_bLoaded = false; if (m_pManager) DoInit(); }
    else if (StrEqNoCase(pstrName, "autoplay")) SetAutoPlay(ParseBoolValue(pstrValue));
    else if (StrEqNoCase(pstrName, "autosize")) SetAutoSize(ParseBoolValue(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::PlayGif() {
    if (m_bIsPlaying || m_frames.size() < 2 || !m_pManager) return;
    m_bIsPlaying = true;
    // The timer is set for the time of the frame now showing, so playing after a pause goes on
    // from the same frame.
    m_pManager->SetTimer(this, EVENT_TIME_ID, (UINT)m_frames[(size_t)m_nFramePosition].delay);
}

// Keeps the frame position, which is what sets it apart from StopGif.
void CGifAnimUI::PauseGif() {
    if (!m_bIsPlaying) return;
    if (m_pManager) m_pManager->KillTimer(this, EVENT_TIME_ID);
    m_bIsPlaying = false;
}

void CGifAnimUI::StopGif() {
    PauseGif();
    m_nFramePosition = 0;
    Invalidate();
}

void CGifAnimUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER && event.wParam == EVENT_TIME_ID) {
        // A timer event that was already on its way when the animation was paused is ignored here.
        if (!m_bIsPlaying || m_frames.empty()) return;
        m_nFramePosition = (m_nFramePosition + 1) % (int)m_frames.size();
        Invalidate();
        // Frames may have different delays, so the timer is set anew for the frame that has just
        // come up.
        if (m_pManager) m_pManager->SetTimer(this, EVENT_TIME_ID, (UINT)m_frames[(size_t)m_nFramePosition].delay);
        return;
    }
    CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(HDC hDC) {
    if (!m_bLoaded) LoadFrames();
    // When no frame could be loaded, the control paints its background image like any other.
    if (m_frames.empty()) { CControlUI::PaintBkImage(hDC); return; }
    const QImage& img = m_frames[(size_t)m_nFramePosition].image;
    RECT src{0, 0, img.width(), img.height()};
    CRenderEngine::DrawImage(hDC, img, m_rcItem, m_rcPaint, src, RECT{0, 0, 0, 0}, true);
}

// ---------------------------------------------------------------------------------------------
CColorPaletteUI::CColorPaletteUI() = default;

LPCTSTR CColorPaletteUI::GetClass() const { return _T("ColorPaletteUI"); }

LPVOID CColorPaletteUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_COLORPALETTE)) return static_cast<CColorPaletteUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// Saturation and brightness are kept on a scale of 0 to 200 and stretched to Qt's 0 to 255, so 100
// becomes 127. The result is fully opaque.
DWORD CColorPaletteUI::GetSelectColor() const {
    QColor c = QColor::fromHsv(m_nCurH % 360, std::clamp(m_nCurS * 255 / 200, 0, 255), std::clamp(m_nCurB * 255 / 200, 0, 255));
    return 0xFF000000 | (DWORD(c.red()) << 16) | (DWORD(c.green()) << 8) | DWORD(c.blue());
}

// The alpha part is ignored. Both conversions round down, so reading the colour back can differ
// slightly: a brightness of 127 is stored as 99 and comes back as 126.
void CColorPaletteUI::SetSelectColor(DWORD dwColor) {
    QColor c((dwColor >> 16) & 0xFF, (dwColor >> 8) & 0xFF, dwColor & 0xFF);
    int h = c.hsvHue();
    // Qt reports a hue of -1 for greys, which have none; 0 is stored so that later arithmetic on
    // the hue stays in range.
    m_nCurH = h < 0 ? 0 : h;
    m_nCurS = c.hsvSaturation() * 200 / 255;
    m_nCurB = c.value() * 200 / 255;
    Invalidate();
}

void CColorPaletteUI::SetPalletHeight(int n) { m_nPalletHeight = n; NeedUpdate(); }
void CColorPaletteUI::SetBarHeight(int n) { m_nBarHeight = n; NeedUpdate(); }

void CColorPaletteUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (StrEqNoCase(pstrName, "palletheight")) SetPalletHeight(atoi(pstrValue ? pstrValue : "0"));
    else if (StrEqNoCase(pstrName, "barheight")) SetBarHeight(atoi(pstrValue ? pstrValue : "0"));
    else if (StrEqNoCase(pstrName, "thumbimage")) SetThumbImage(pstrValue);
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

// Turns a point into hue and saturation, or into brightness when the drag began in the bar. Points
// outside are held to the edge, so a drag past the border reaches the full range. At 101 high, y =
// 25 gives a saturation of 200 - 50 = 150. The lower bounds of 1 prevent a division by zero in a
// tiny control.
void CColorPaletteUI::PickAt(POINT pt) {
    int pallet = Scale(m_nPalletHeight);
    int width = std::max<int>(1, m_rcItem.right - m_rcItem.left);
    int x = std::clamp<int>(pt.x - m_rcItem.left, 0, width - 1);
    if (m_bInBar) {
        m_nCurB = x * 200 / std::max(1, width - 1);
    } else {
        m_nCurH = x * 359 / std::max(1, width - 1);
        int y = std::clamp<int>(pt.y - m_rcItem.top, 0, std::max(1, pallet) - 1);
        m_nCurS = 200 - y * 200 / std::max(1, pallet - 1);
    }
    Invalidate();
}

void CColorPaletteUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled() && InRect(m_rcItem, event.ptMouse)) {
            m_uButtonState |= UISTATE_PUSHED;
            // Decided once at the press and kept for the whole drag, so straying across the border
            // does not start changing the other values.
            m_bInBar = event.ptMouse.y >= m_rcItem.top + Scale(m_nPalletHeight);
            PickAt(event.ptMouse);
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_uButtonState & UISTATE_PUSHED) PickAt(event.ptMouse);
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_PUSHED) {
            m_uButtonState &= ~UISTATE_PUSHED;
            PickAt(event.ptMouse);
            // Sent on release only; during the drag the control just repaints.
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_COLORCHANGED, GetSelectColor(), 0);
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CColorPaletteUI::PaintBkColor(HDC hDC) {
    if (!hDC) return;
    int pallet = Scale(m_nPalletHeight);
    int bar = Scale(m_nBarHeight);
    int w = m_rcItem.right - m_rcItem.left;
    // Hue across, saturation down, at the chosen brightness.
    QImage img(std::max(1, w), std::max(1, pallet), QImage::Format_ARGB32);
    int v = std::clamp(m_nCurB * 255 / 200, 0, 255);
    for (int y = 0; y < img.height(); ++y) {
        int s = 255 - y * 255 / std::max(1, img.height() - 1);
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] = QColor::fromHsv(x * 359 / std::max(1, img.width() - 1), s, v).rgba();
    }
    hDC->drawImage(QPoint(m_rcItem.left, m_rcItem.top), img);
    int top = m_rcItem.top + pallet + 2;
    QLinearGradient g(m_rcItem.left, 0, m_rcItem.right, 0);
    // The bar runs from black to the chosen hue and saturation at full brightness, so its right
    // end shows the brightest form of the present colour.
    QColor full = QColor::fromHsv(m_nCurH % 360, std::clamp(m_nCurS * 255 / 200, 0, 255), 255);
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, full);
    hDC->fillRect(QRect(m_rcItem.left, top, w, bar), g);
}

void CColorPaletteUI::PaintStatusImage(HDC hDC) {
    if (!hDC) return;
    int pallet = Scale(m_nPalletHeight);
    int w = m_rcItem.right - m_rcItem.left;
    // The reverse of PickAt, so the marker lands where the user pressed. At 360 wide, a hue of 180
    // lies 180 from the left edge; saturation 200 is at the top and 0 at the bottom.
    int x = m_rcItem.left + m_nCurH * std::max(1, w - 1) / 359;
    int y = m_rcItem.top + (200 - m_nCurS) * std::max(1, pallet - 1) / 200;
    if (!m_strThumbImage.IsEmpty()) {
        CDuiString modify;
        modify.Format(" dest='%d,%d,%d,%d'", x - m_rcItem.left - 5, y - m_rcItem.top - 5, x - m_rcItem.left + 5, y - m_rcItem.top + 5);
        DrawImage(hDC, m_strThumbImage, modify);
    } else {
        CRenderEngine::DrawEllipse(hDC, x - 5, y - 5, 10, 10, 2.0f, 0xFFFFFFFF);
    }
    int bx = m_rcItem.left + m_nCurB * std::max(1, w - 1) / 200;
    // A line three pixels wide at the present brightness. The bar starts 2 below the pallet, so
    // the extra 4 lets the line stand out by 2 above and below it.
    RECT mark{bx - 1, m_rcItem.top + pallet, bx + 2, m_rcItem.top + pallet + Scale(m_nBarHeight) + 4};
    CRenderEngine::DrawColor(hDC, mark, 0xFFFFFFFF);
}

}  // namespace DuiLib
