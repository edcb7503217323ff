/*
 * Paints the keys of a device and lets a dragged band select several at once, then shows a power
 * report as a readout and as a ring. A key first keeps a press to itself; once the pointer moves
 * far enough it replays the press to its parent panel and forwards the rest of the drag. The panel
 * owns the band rectangle and on release writes the outcome into its key children before it
 * notifies. LED preview changes work in two steps: one call stores them, a later one repaints if
 * something visible changed. Power readings pass a filter that remembers the last shown
 * percentage.
 */
#include "devices/picture_controls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Both names serve as GetClass result and as GetInterface key, and the casts between key and panel
// rely on them matching.
constexpr const char* kDeviceKeyButtonClass = "DeviceKeyButton";
constexpr const char* kSelectPanelClass = "SelectPanel";
constexpr DWORD kBandFill = 0x460099FF;
constexpr DWORD kBandFrame = 0xFF0099FF;

// Orders two corners into a rectangle whatever the drag direction: (50,80) and (20,90) give left
// 20, top 80, right 50, bottom 90.
RECT Span(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CDeviceKeyButtonUI)

LPCTSTR CDeviceKeyButtonUI::GetClass() const { return kDeviceKeyButtonClass; }

LPVOID CDeviceKeyButtonUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::strcmp(pstrName, kDeviceKeyButtonClass) == 0) return this;
    return CButtonUI::GetInterface(pstrName);
}

void CDeviceKeyButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (StrEqNoCase(pstrName, "lightimage")) {
        SetLightImage(pstrValue);
    } else if (StrEqNoCase(pstrName, "keysetimage")) {
        SetKeySetImage(pstrValue);
    } else if (StrEqNoCase(pstrName, "gmnametextcolor")) {
        // Accepted for the skins that carry it; nothing is drawn with it.
        if (pstrValue && *pstrValue == '#') ++pstrValue;
        (void)std::strtoul(pstrValue ? pstrValue : "", nullptr, 16);
    } else {
        // Names not handled above go to the base, so the usual button attributes keep working.
        CButtonUI::SetAttribute(pstrName, pstrValue);
    }
}

void CDeviceKeyButtonUI::SetLightImage(LPCTSTR image) {
    m_sLightImage = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetImage(LPCTSTR image) {
    m_sKeySetImage = image;
    Invalidate();
}

// Only stores the preview and notes whether the picture would differ; RepaintPreview does the
// invalidating. The note is set but never cleared here, so several changes before that call cost
// one repaint.
void CDeviceKeyButtonUI::SetLedPreview(std::uint32_t colour, int alpha, int enable) {
    // What PaintStatusImage draws of the preview: nothing without a light image or while it is off.
    const bool drawn = !m_sLightImage.IsEmpty() && m_nPreviewEnabled;
    // The old state must be evaluated before the fields are overwritten below. A new colour while
    // the preview is off both before and after is stored but asks for no repaint.
    const bool drawnAfter = !m_sLightImage.IsEmpty() && enable;
    if (drawn != drawnAfter || (drawnAfter && (m_dwPreviewColor != colour || m_nPreviewAlpha != alpha)))
        m_bPreviewRepaint = true;
    m_dwPreviewColor = colour;
    m_nPreviewAlpha = alpha;
    m_nPreviewEnabled = enable;
}

// Returns true only when a repaint was requested, and uses up the note, so a second call in a row
// returns false.
bool CDeviceKeyButtonUI::RepaintPreview() {
    if (!m_bPreviewRepaint) return false;
    m_bPreviewRepaint = false;
    Invalidate();
    return true;
}

void CDeviceKeyButtonUI::SetDefaultAssigned(int assigned) {
    if (m_nDefaultAssigned == assigned) return;
    m_nDefaultAssigned = assigned;
    Invalidate();
}

// Does not invalidate, as PaintStatusImage draws nothing from this mark.
void CDeviceKeyButtonUI::SetBandSelected(int selected) {
    if (m_nBandSelected != selected) m_nBandSelected = selected;
}

// A press on a key that then moves draws the panel's band as a press beside the keys does: a band may start
// anywhere on the picture. Without a move the press stays the key's click.
void CDeviceKeyButtonUI::DoEvent(TEventUI& event) {
    // Only the direct parent is asked. Under any other container the pointer is null and the key
    // acts as a plain button.
    auto* panel = m_pParent ? static_cast<CSelectPanelUI*>(m_pParent->GetInterface(kSelectPanelClass)) : nullptr;
    if (panel && IsEnabled()) {
        if (event.Type == UIEVENT_BUTTONDOWN) {
            // Remembers the press and falls through to the base, which still handles it as a
            // normal button press.
            m_bBandPress = true;
            m_ptBandPress = event.ptMouse;
        } else if (event.Type == UIEVENT_MOUSEMOVE && m_bBandPress && !panel->IsDragging()) {
            // The threshold is per axis and scaled with the DPI. Unscaled, a press at (100,100)
            // moved to (103,102) is still a click, while (104,100) starts the band.
            const int slop = m_pManager ? m_pManager->GetDPIObj()->Scale(4) : 4;
            if (std::abs(event.ptMouse.x - m_ptBandPress.x) >= slop || std::abs(event.ptMouse.y - m_ptBandPress.y) >= slop) {
                // The replayed press carries the original point, so the band is anchored where the
                // button went down and not where the threshold was crossed. It must come before
                // the move, because the panel starts a drag only after a press.
                TEventUI press = event;
                press.Type = UIEVENT_BUTTONDOWN;
                press.ptMouse = m_ptBandPress;
                panel->DoEvent(press);
                // Drops the pushed look at once; the captured bit stays until the release is
                // handled below.
                m_uButtonState &= ~UISTATE_PUSHED;
                Invalidate();
                panel->DoEvent(event);
                return;
            }
        }
        if (panel->IsDragging() && m_bBandPress &&
            (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP)) {
            // The button state is cleared by hand because the base never sees this release.
            if (event.Type == UIEVENT_BUTTONUP) {
                m_bBandPress = false;
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
            }
            panel->DoEvent(event);
            return;  // the band's: no click of the key
        }
        // A release without a band ends the press here and goes on to the base as the key's click.
        if (event.Type == UIEVENT_BUTTONUP) m_bBandPress = false;
    }
    // A double click sets no band press, so moving during its second press draws no band.
    if (event.Type == UIEVENT_DBLCLICK) {
        if (IsEnabled() && PtInRect(&m_rcItem, event.ptMouse)) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DBCLICK);
            Invalidate();
        }
        return;
    }
    CButtonUI::DoEvent(event);
}

// Layers go from bottom to top: the button, the tinted light image, then the key-set image, which
// appears only while the default-assigned value is 0.
void CDeviceKeyButtonUI::PaintStatusImage(HDC hDC) {
    CButtonUI::PaintStatusImage(hDC);
    if (m_nPreviewEnabled && !m_sLightImage.IsEmpty())
        CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, m_sLightImage, nullptr, m_dwPreviewColor,
                                       m_nPreviewAlpha, m_nPreviewEnabled != 0);
    if (m_nDefaultAssigned == 0 && !m_sKeySetImage.IsEmpty())
        CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, m_sKeySetImage);
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CSelectPanelUI)

LPCTSTR CSelectPanelUI::GetClass() const { return kSelectPanelClass; }

LPVOID CSelectPanelUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::strcmp(pstrName, kSelectPanelClass) == 0) return this;
    return CVerticalLayoutUI::GetInterface(pstrName);
}

void CSelectPanelUI::DoEvent(TEventUI& event) {
    CVerticalLayoutUI::DoEvent(event);
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // A press only arms the drag; the first move starts it. A click without a move
            // therefore leaves the keys' marks as they were.
            m_nPressed = 1;
            m_ptPress = event.ptMouse;
        }
        break;
    case UIEVENT_MOUSEMOVE:
        if (m_uState & UISTATE_CAPTURED) {
            m_ptCurrent = event.ptMouse;
            NeedUpdate();
        }
        {
            // The band a move before is on the screen only when this drag had already begun.
            const bool shown = m_bDragging;
            if (m_nPressed) m_bDragging = true;
            if (m_bDragging) {
                // The old rectangle is copied before it is overwritten, since InvalidateBand needs
                // both to find the changed strips.
                const RECT before = m_rcSelect;
                m_ptCurrent = event.ptMouse;
                m_rcSelect = Span(m_ptPress, m_ptCurrent);
                InvalidateBand(before, shown);
            }
        }
        break;
    case UIEVENT_BUTTONUP: {
        // A release in the captured state clears the drag flag, so the check below leaves without
        // selecting.
        if (m_uState & UISTATE_CAPTURED) {
            m_uState &= ~UISTATE_CAPTURED;
            m_nPressed = 0;
            m_bDragging = false;
            m_ptPress = m_ptCurrent;
        }
        m_nPressed = 0;
        if (!m_bDragging) break;
        m_bDragging = false;
        m_ptPress = m_ptCurrent;
        // Each key child gets 1 or 0, so a new band replaces the former selection. A band from x
        // 10 to 60 selects a key starting at 50 but not one starting at 60, as touching edges do
        // not intersect. A band of zero width or height meets no key.
        for (int i = 0; i < GetCount(); ++i) {
            CControlUI* child = GetItemAt(i);
            if (!child || std::strcmp(child->GetClass(), kDeviceKeyButtonClass) != 0) continue;
            RECT hit;
            const RECT pos = child->GetPos();
            static_cast<CDeviceKeyButtonUI*>(child)->SetBandSelected(IntersectRect(&hit, &pos, &m_rcSelect) ? 1 : 0);
        }
        NeedUpdate();
        // Sent after all marks are written, so a receiver can read the final selection.
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK_SELECT_END);
        break;
    }
    default: break;
    }
}

// The band keeps its press corner, so between two moves only the pixels between the old and the new far
// edges change: a column and a row through the moved corner, frame included. Nothing is laid out.
void CSelectPanelUI::InvalidateBand(const RECT& before, bool shown) {
    if (!m_pManager || !IsVisible()) return;
    const int frame = m_pManager->GetDPIObj()->Scale(2);
    // Grows each strip by the frame width so the border's pixels are covered, then clips it to the
    // panel.
    auto invalidate = [&](RECT r) {
        InflateRect(&r, frame, frame);
        RECT inside;
        if (IntersectRect(&inside, &r, &m_rcItem)) m_pManager->Invalidate(inside);
    };
    // On the first move the old rectangle belongs to an earlier drag, so the whole new band is
    // invalidated instead of a difference.
    if (!shown) {
        invalidate(m_rcSelect);
        return;
    }
    RECT both;
    UnionRect(&both, &before, &m_rcSelect);
    // Picks the edge that is not at the press corner. With the press at x 100, a band going from
    // 100..150 to 80..100 has far edges 150 and 80, so the column 80..150 is repainted.
    const LONG oldX = before.left == m_ptPress.x ? before.right : before.left;
    const LONG newX = m_rcSelect.left == m_ptPress.x ? m_rcSelect.right : m_rcSelect.left;
    const LONG oldY = before.top == m_ptPress.y ? before.bottom : before.top;
    const LONG newY = m_rcSelect.top == m_ptPress.y ? m_rcSelect.bottom : m_rcSelect.top;
    if (oldX != newX) invalidate(RECT{std::min(oldX, newX), both.top, std::max(oldX, newX), both.bottom});
    if (oldY != newY) invalidate(RECT{both.left, std::min(oldY, newY), both.right, std::max(oldY, newY)});
}

// The band is drawn after the children so that it lies over the keys.
bool CSelectPanelUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    const bool done = CVerticalLayoutUI::DoPaint(hDC, rcPaint, pStopControl);
    if (m_bDragging) {
        const int frame = m_pManager ? m_pManager->GetDPIObj()->Scale(2) : 2;
        CRenderEngine::DrawColor(hDC, m_rcSelect, GetAdjustColor(kBandFill));
        CRenderEngine::DrawRect(hDC, m_rcSelect, frame, GetAdjustColor(kBandFrame));
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CMpDevicePowerUI)

LPCTSTR CMpDevicePowerUI::GetClass() const { return "MpDevicePower"; }

LPVOID CMpDevicePowerUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::strcmp(pstrName, "MpDevicePower") == 0) return this;
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

bool CMpDevicePowerUI::Activate() {
    if (!CHorizontalLayoutUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    return true;
}

// Looks a child up once and keeps the pointer; a failed lookup is tried again on the next call.
// Named children must therefore not be replaced after they were found.
CControlUI* CMpDevicePowerUI::Child(CControlUI*& slot, const char* name) {
    if (!slot && m_pManager) slot = m_pManager->FindSubControlByName(this, name);
    return slot;
}

void CMpDevicePowerUI::SetIds(int kind, int value) {
    m_nKind = kind;
    m_nValue = value;
}

void CMpDevicePowerUI::SetPowerLayoutVisible(bool visible) {
    if (CControlUI* layout = Child(m_pLayout, "device_power_Layout")) layout->SetVisible(visible);
}

// Makes the next reading show as it is; the old percentage stays stored but is not compared.
void CMpDevicePowerUI::ResetReadings() {
    m_bHaveReading = false;
    m_nRejected = 0;
}

void CMpDevicePowerUI::ShowPowerStatus(const BYTE* report, int length, int force) {
    // The zeroed copy makes bytes beyond a short report read as 0, and anything past 64 bytes is
    // ignored.
    BYTE status[64] = {};
    if (report && length > 0) std::memcpy(status, report, static_cast<std::size_t>(std::min(length, 64)));

    CControlUI* value = Child(m_pValue, "device_power_value");
    CControlUI* logo = Child(m_pWirelessLogo, "device_wuxian_logo");
    CControlUI* progress = Child(m_pProgress, "device_Power_progress");
    CControlUI* state = Child(m_pStatus, "device_power_status");
    CControlUI* phone = Child(m_pPhoneType, "device_phone_type");
    // Leaves before the filter runs, so a reading that cannot be shown does not count.
    if (!value || !logo || !progress || !state || !phone) return;

    // A jump of more than 5 is held back for up to ten readings. The first reading after an open has
    // nothing to be compared with and is shown as it is.
    int p = status[0];
    const int diff = p - m_nLastPercent;
    // The increment runs only when the other tests fail, so it must stay last. After 80, a steady
    // 20 is held back ten times with 80 shown, and the eleventh is accepted; any accepted reading
    // in between restarts the count.
    if (force || !m_bHaveReading || (diff >= -5 && diff <= 5) || ++m_nRejected > 10) {
        m_nLastPercent = p;
        m_nRejected = 0;
        m_bHaveReading = true;
    } else {
        p = m_nLastPercent;
    }

    // The bar receives the missing share: at 80 percent its value is 20. The background turns red
    // below 30; 30 itself is still white.
    if (auto* bar = static_cast<CProgressUI*>(progress->GetInterface(DUI_CTR_PROGRESS))) bar->SetValue(100 - p);
    progress->SetBkColor(p < 30 ? 0xFFFF0000 : 0xFFFFFFFF);
    CDuiString text;
    text.Format("%d%s", p, "%");
    value->SetText(text);

    if (m_nKind == 2) logo->SetVisible(status[3] != 0);

    static const char* const kChargeImages[] = {"file='power/powered.png'", "file='power/powering.png'",
                                               "file='power/power.png'"};
    // Guards the table index; a higher state keeps the former image and visibility.
    if (status[1] <= 2) {
        progress->SetVisible(true);
        state->SetBkImage(kChargeImages[status[1]]);
    }

    if (m_nKind == 3) {
        struct Phone {
            const char* tip;
            const char* image;
        };
        static const Phone kPhones[] = {
            {"Phone_type_no_device", "file='power/Phone_type_no_device.png'"},
            {"Phone_type_iphone", "file='power/Phone_type_iphone.png'"},
            {"Phone_type_samsung", "file='power/Phone_type_samsung.png'"},
            {"Phone_type_other", "file='power/Phone_type_other.png'"},
        };
        // Values outside 1 to 3 fall back to entry 0, so a 7 shows the no-device picture.
        const Phone& shown = kPhones[status[5] >= 1 && status[5] <= 3 ? status[5] : 0];
        phone->SetToolTip(shown.tip);
        phone->SetBkImage(shown.image);
    }
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CCircleProgressUI)

LPCTSTR CCircleProgressUI::GetClass() const { return "CircleProgress"; }

LPVOID CCircleProgressUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::strcmp(pstrName, "CircleProgress") == 0) return this;
    return CProgressUI::GetInterface(pstrName);
}

void CCircleProgressUI::PaintBkColor(HDC hDC) {
    const RECT& r = m_rcItem;
    CRenderEngine::FillPie(hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 360, GetBkColor());
}

// Fills a pie for the value, then covers its middle with a white disc so that only a ring remains;
// the order matters. In a range of 0 to 100, a value of 25 sweeps 90 degrees, and the double keeps
// the division from truncating to 0.
void CCircleProgressUI::PaintForeColor(HDC hDC) {
    const RECT& r = m_rcItem;
    const int range = m_nMax - m_nMin;
    // A range of 0 would divide by zero: nothing is filled then.
    const int sweep = range != 0 ? static_cast<int>(static_cast<double>(m_nValue) / range * 360.0) : 0;
    CRenderEngine::FillPie(hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, 90, static_cast<float>(sweep),
                           GetForeColor());
    const int inset = m_pManager ? m_pManager->GetDPIObj()->Scale(10) : 10;
    CRenderEngine::FillPie(hDC, r.left + inset, r.top + inset, r.right - r.left - 2 * inset,
                           r.bottom - r.top - 2 * inset, 0, 360, 0xFFFFFFFF);
}

// Left empty so the base draws no foreground image over the ring.
void CCircleProgressUI::PaintForeImage(HDC) {}
