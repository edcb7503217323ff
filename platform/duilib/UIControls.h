#pragma once
// The common controls: label, text, button, option, check box, progress, slider, edit,
// rich edit, animated GIF and colour palette.
#include "platform/duilib/UIControl.h"

#include <vector>

#include <QImage>

namespace DuiLib {

#define DUI_CTR_LABEL _T("Label")
#define DUI_CTR_TEXT _T("Text")
#define DUI_CTR_BUTTON _T("Button")
#define DUI_CTR_OPTION _T("Option")
#define DUI_CTR_CHECKBOX _T("CheckBox")
#define DUI_CTR_PROGRESS _T("Progress")
#define DUI_CTR_SLIDER _T("Slider")
#define DUI_CTR_EDIT _T("Edit")
#define DUI_CTR_RICHEDIT _T("RichEdit")
#define DUI_CTR_GIFANIM _T("GifAnim")
#define DUI_CTR_COLORPALETTE _T("ColorPalette")


class CLabelUI : public CControlUI {
public:
    CLabelUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    RECT GetTextPadding() const;
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);
    bool IsAutoCalcWidth() const { return m_bAutoCalcWidth; }
    void SetAutoCalcWidth(bool bAutoCalcWidth);
    void SetText(LPCTSTR pstrText) override;

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;

protected:
    void PaintTextIn(HDC hDC, DWORD dwColor);

    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding = {0, 0, 0, 0};
    bool m_bShowHtml = false;
    bool m_bAutoCalcWidth = false;
};

// Multi-line text with {a} links; a click on a link sends "link" (wParam = link index).
class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    CDuiString* GetLinkContent(int iIndex);
    void DoEvent(TEventUI& event) override;
    void PaintText(HDC hDC) override;

protected:
    enum { MAX_LINK = 8 };
    int m_nLinks = 0;
    RECT m_rcLinks[MAX_LINK] = {};
    CDuiString m_sLinks[MAX_LINK];
};

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage);
    LPCTSTR GetHotForeImage() const { return m_sHotForeImage; }
    void SetHotForeImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedForeImage() const { return m_sPushedForeImage; }
    void SetPushedForeImage(LPCTSTR pStrImage);

    void SetHotBkColor(DWORD dwColor);
    DWORD GetHotBkColor() const { return m_dwHotBkColor; }
    void SetPushedBkColor(DWORD dwColor);
    DWORD GetPushedBkColor() const { return m_dwPushedBkColor; }
    void SetHotTextColor(DWORD dwColor);
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(DWORD dwColor);
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
    void SetFocusedTextColor(DWORD dwColor);
    DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }

    UINT GetButtonState() const { return m_uButtonState; }

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    UINT m_uButtonState = 0;
    DWORD m_dwHotBkColor = 0;
    DWORD m_dwPushedBkColor = 0;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
    DWORD m_dwFocusedTextColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sHotForeImage;
    CDuiString m_sPushedImage;
    CDuiString m_sPushedForeImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// A selectable button. Options sharing a group name select one of them at a time; an option can
// switch a tab layout to a bound page when it becomes selected.
class COptionUI : public CButtonUI {
public:
    COptionUI() = default;
    ~COptionUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;

    LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(LPCTSTR pStrImage);
    LPCTSTR GetSelectedHotImage() const { return m_sSelectedHotImage; }
    void SetSelectedHotImage(LPCTSTR pStrImage);
    void SetSelectedTextColor(DWORD dwTextColor);
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedBkColor(DWORD dwBkColor);
    DWORD GetSelectBkColor() const { return m_dwSelectedBkColor; }
    LPCTSTR GetForeImage() const { return m_sForeImage; }

    LPCTSTR GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = nullptr);
    bool IsSelected() const { return m_bSelected; }
    // Does nothing when the state does not change; "selectchanged" only with bTriggerEvent.
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);

    // Bound tab: selecting the option shows page iIndex of the tab layout of that name.
    void BindTabIndex(int iIndex) { m_nBindTabIndex = iIndex; }
    void BindTabLayoutName(LPCTSTR pTabLayoutName) { m_sBindTabLayoutName = pTabLayoutName; }
    void BindTriggerTabSel(int iSetSelectIndex = -1);
    int GetBindTabLayoutIndex() const { return m_nBindTabIndex; }
    LPCTSTR GetBindTabLayoutName() const { return m_sBindTabLayoutName; }

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    DWORD m_dwSelectedBkColor = 0;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sSelectedImage;
    CDuiString m_sSelectedHotImage;
    int m_nBindTabIndex = -1;
    CDuiString m_sBindTabLayoutName;
};

class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
    bool GetCheck() const { return IsSelected(); }
};

class CProgressUI : public CLabelUI {
public:
    CProgressUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    bool IsStretchForeImage() const { return m_bStretchForeImage; }
    void SetStretchForeImage(bool b = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    virtual void SetValue(int nValue);

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintForeColor(HDC hDC) override;
    void PaintForeImage(HDC hDC) override;

protected:
    RECT ValueRect() const;

    bool m_bHorizontal = true;
    bool m_bStretchForeImage = true;
    int m_nMax = 100;
    int m_nMin = 0;
    int m_nValue = 0;
};

// A slider: dragging sends "movevaluechanged"; the release, a click on the track, the wheel
// and the arrow keys send "valuechanged". SetValue sends nothing.
class CSliderUI : public CProgressUI {
public:
    CSliderUI();
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetEnabled(bool bEnable = true) override;
    int GetChangeStep() const { return m_nStep; }
    void SetChangeStep(int step) { m_nStep = step; }
    void SetThumbSize(SIZE szXY) { m_szThumb = szXY; }
    RECT GetThumbRect() const;
    LPCTSTR GetThumbImage() const { return m_sThumbImage; }
    void SetThumbImage(LPCTSTR pStrImage);
    LPCTSTR GetThumbHotImage() const { return m_sThumbHotImage; }
    void SetThumbHotImage(LPCTSTR pStrImage);
    LPCTSTR GetThumbPushedImage() const { return m_sThumbPushedImage; }
    void SetThumbPushedImage(LPCTSTR pStrImage);
    void SetValue(int nValue) override;

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    int ValueFromPoint(POINT pt) const;

    SIZE m_szThumb = {10, 10};
    UINT m_uButtonState = 0;
    int m_nStep = 1;
    CDuiString m_sThumbImage;
    CDuiString m_sThumbHotImage;
    CDuiString m_sThumbPushedImage;
};

// A one-line text edit drawn by the library (a caret moved by clicks, arrows, Home and End; no
// selection). Typing, Backspace and Delete send "textchanged";
// Enter sends "return"; digits-only edits accept 0-9 and keep their value within the limits.
class CEditUI : public CLabelUI {
public:
    CEditUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetEnabled(bool bEnable = true) override;
    void SetText(LPCTSTR pstrText) override;
    void SetMaxChar(UINT uMax);
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordChar(TCHAR cPasswordChar) { m_cPasswordChar = cPasswordChar; }
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const { return m_bDigitsOnly; }
    // Limits of a digits-only edit, applied when the edit loses the focus or gets Enter.
    void SetNumberLimits(int iMin, int iMax);
    // The edit that Tab (back: Shift+Tab) moves the focus to; none when this is the only one.
    CControlUI* NextEditByTab(bool back);
    int GetMinNumber() const { return m_iMinNumber; }
    int GetMaxNumber() const { return m_iMaxNumber; }
    void SetTipValue(LPCTSTR pStrTipValue);
    CDuiString GetTipValue() const;
    void SetTipValueColor(DWORD dwColor) { m_dwTipValueColor = dwColor; }
    DWORD GetTipValueColor() const { return m_dwTipValueColor; }
    void SetNativeEditBkColor(DWORD dwBkColor) { m_dwEditbkColor = dwBkColor; }
    DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }
    // The selection, in characters: from start to end (end -1: to the end of the text); equal ends, none.
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    // The selected text, empty for none (and always in password mode).
    CDuiString GetSelText() const;
    void SetReplaceSel(LPCTSTR lpszReplace);

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR p) { m_sNormalImage = p; Invalidate(); }
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR p) { m_sHotImage = p; Invalidate(); }
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR p) { m_sFocusedImage = p; Invalidate(); }
    LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR p) { m_sDisabledImage = p; Invalidate(); }

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    // Puts typed text in at the caret, over the selection; false when nothing changed.
    bool InsertText(const CDuiString& text);
    // Removes the selected text; false when there was none.
    bool DeleteSelection();
    bool HasSelection() const { return m_iSelAnchor >= 0 && m_iSelAnchor != m_iCaret; }
    // Ctrl and Shift keys of an edit (select all, copy, cut, paste; Home, End and the arrows that extend the
    // selection); true when the key was one of them.
    bool DoEditKey(UINT key, bool ctrl, bool shift);
    int CaretFromPoint(POINT pt) const;
    CDuiString ShownText() const;
    void ApplyLimits();
    int CharCount(const CDuiString& s) const;

    UINT m_uMaxChar = 255;
    int m_iCaret = 0;  // in characters
    int m_iSelAnchor = -1;  // where the selection began, -1 for none; it runs to the caret
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bDigitsOnly = false;
    bool m_bWantReturn = false;
    TCHAR m_cPasswordChar = '*';
    int m_iMinNumber = 0;
    int m_iMaxNumber = 0;
    bool m_bHasLimits = false;
    UINT m_uButtonState = 0;
    CDuiString m_sTipValue;
    DWORD m_dwTipValueColor = 0xFFBAC0C5;
    DWORD m_dwEditbkColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// A multi-line edit; Enter breaks the line when "wantreturn" is set, else it sends "return".
class CRichEditUI : public CEditUI {
public:
    CRichEditUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    bool IsWantReturn() const { return m_bWantReturn; }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

// Plays an animated image (GIF) given as "bkimage"; frames advance on a control timer.
class CGifAnimUI : public CControlUI {
public:
    CGifAnimUI();
    ~CGifAnimUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoInit() override;
    void SetVisible(bool bVisible = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkImage(HDC hDC) override;

    void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
    bool IsAutoPlay() const { return m_bIsAutoPlay; }
    void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
    bool IsAutoSize() const { return m_bIsAutoSize; }
    void PlayGif();
    void PauseGif();
    void StopGif();
    int GetFrameCount() const { return (int)m_frames.size(); }
    int GetCurrentFrame() const { return m_nFramePosition; }

    enum { EVENT_TIME_ID = 100 };

protected:
    void LoadFrames();

    struct Frame {
        QImage image;
        int delay;
    };
    std::vector<Frame> m_frames;
    int m_nFramePosition = 0;
    bool m_bIsAutoPlay = true;
    bool m_bIsAutoSize = false;
    bool m_bIsPlaying = false;
    bool m_bLoaded = false;
};

// Colour picker: hue across and saturation down in the pallet, brightness in the bar below.
// Picking with the mouse sends "colorchanged" when the button is released.
class CColorPaletteUI : public CControlUI {
public:
    CColorPaletteUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    DWORD GetSelectColor() const;
    void SetSelectColor(DWORD dwColor);
    void SetPalletHeight(int nHeight);
    int GetPalletHeight() const { return m_nPalletHeight; }
    void SetBarHeight(int nHeight);
    int GetBarHeight() const { return m_nBarHeight; }
    void SetThumbImage(LPCTSTR pszImage) { m_strThumbImage = pszImage; Invalidate(); }

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    void PickAt(POINT pt);

    int m_nPalletHeight = 200;
    int m_nBarHeight = 10;
    // Hue 0..359, saturation and value 0..200 (two steps per percent).
    int m_nCurH = 180;
    int m_nCurS = 200;
    int m_nCurB = 100;
    UINT m_uButtonState = 0;
    bool m_bInBar = false;
    CDuiString m_strThumbImage;
};

}  // namespace DuiLib
