// The controls of a device's picture and battery row: key and LED buttons tinted in the LED's colour, the
// panel that holds them with its rubber-band selection, the battery row and the ring progress.
#pragma once

#include <cstdint>

#include "platform/duilib/UIlib.h"

// One key or LED of a device picture.
class CDeviceKeyButtonUI : public CButtonUI {
public:
    DUI_DECLARE_DYNCREATE(CDeviceKeyButtonUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;

    void SetLightImage(LPCTSTR image);
    LPCTSTR GetLightImage() const { return m_sLightImage; }
    void SetKeySetImage(LPCTSTR image);
    LPCTSTR GetKeySetImage() const { return m_sKeySetImage; }
    // Colour packed red in the low byte, blue in the middle byte, green in the high byte. No repaint: the
    // caller repaints the picture, through RepaintPreview.
    void SetLedPreview(std::uint32_t colour, int alpha, int enable);
    // Invalidates the button when what it draws of its preview changed since it last did (a button
    // without a light image draws none); true when it did.
    bool RepaintPreview();
    std::uint32_t GetPreviewColor() const { return m_dwPreviewColor; }
    int GetPreviewAlpha() const { return m_nPreviewAlpha; }
    int IsPreviewEnabled() const { return m_nPreviewEnabled; }
    void SetDefaultAssigned(int assigned);
    int IsDefaultAssigned() const { return m_nDefaultAssigned; }
    void SetBandSelected(int selected);
    int IsBandSelected() const { return m_nBandSelected; }

private:
    CDuiString m_sLightImage;
    CDuiString m_sKeySetImage;
    int m_nDefaultAssigned = 1;
    int m_nPreviewEnabled = 0;
    std::uint32_t m_dwPreviewColor = 255;
    int m_nPreviewAlpha = 200;
    int m_nBandSelected = 0;
    bool m_bPreviewRepaint = false;
    bool m_bBandPress = false;  // pressed and not yet released: a move past the slop begins the panel's band
    POINT m_ptBandPress = {0, 0};
};

// The container of a picture's key buttons. Dragging over it draws a selection rectangle and marks the
// buttons it touches; "click_select_end" follows the release.
class CSelectPanelUI : public CVerticalLayoutUI {
public:
    DUI_DECLARE_DYNCREATE(CSelectPanelUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;

    RECT GetSelectionRect() const { return m_rcSelect; }
    bool IsDragging() const { return m_bDragging; }

private:
    void InvalidateBand(const RECT& before, bool shown);

    POINT m_ptPress = {0, 0};
    POINT m_ptCurrent = {0, 0};
    bool m_bDragging = false;
    int m_nPressed = 0;
    UINT m_uState = 0;  // only the captured bit is read
    RECT m_rcSelect = {0, 0, 0, 0};
};

inline constexpr const char* DUI_MSGTYPE_CLICK_SELECT_END = "click_select_end";

// The battery row of a wireless device or charging pad.
class CMpDevicePowerUI : public CHorizontalLayoutUI {
public:
    DUI_DECLARE_DYNCREATE(CMpDevicePowerUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool Activate() override;

    void SetIds(int kind, int value);
    int GetKind() const { return m_nKind; }
    void SetPowerLayoutVisible(bool visible);
    // Shows a 6-byte power status report (length bytes of it, at most 64).
    void ShowPowerStatus(const BYTE* report, int length, int force);
    // The next reading is shown as it is: called when the device is opened again.
    void ResetReadings();
    int GetShownPercent() const { return m_nLastPercent; }

private:
    CControlUI* Child(CControlUI*& slot, const char* name);

    CControlUI* m_pLayout = nullptr;
    CControlUI* m_pValue = nullptr;
    CControlUI* m_pWirelessLogo = nullptr;
    CControlUI* m_pStatus = nullptr;
    CControlUI* m_pProgress = nullptr;
    CControlUI* m_pPhoneType = nullptr;
    int m_nKind = 0;
    int m_nValue = 0;
    int m_nLastPercent = 0;
    int m_nRejected = 0;
    bool m_bHaveReading = false;
};

// A progress control drawn as a ring: the background colour as a full disc, the value as a pie from 90
// degrees in the fore colour, and a white disc inset by 10 pixels over both.
class CCircleProgressUI : public CProgressUI {
public:
    DUI_DECLARE_DYNCREATE(CCircleProgressUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void PaintBkColor(HDC hDC) override;
    void PaintForeColor(HDC hDC) override;
    void PaintForeImage(HDC hDC) override;
};
