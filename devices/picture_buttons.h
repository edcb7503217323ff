// The picture buttons: the game-mode tile of the game-mode bars (CWPButton), the game picture with its
// delete icon (CHandImgButtonUI), the draggable picture chooser (CHandImgSelectButtonUI) and the record
// button whose image pulses while a recording runs (CRedioMacroButtonUI).
#pragma once

#include <cstdint>

#include "devices/game_picture.h"

#include "platform/duilib/UIlib.h"

// Draws a game picture: a skin image string or a picture file from anywhere on disk, into part.
bool DrawHandImage(HDC hDC, CPaintManagerUI* pm, const RECT& part, const RECT& paint, LPCTSTR image);
// Whether an image string names a picture that can be drawn: a skin image, or a regular file that decodes.
bool IsLoadablePicture(CPaintManagerUI* pm, LPCTSTR image);

class CWPButton : public CButtonUI {
public:
    enum TileType { kTileNone = 0, kTileAdd = 1, kTileGame = 2, kTileSpecial = 3 };
    enum Part { kPartImage, kPartSelection, kPartRemove, kPartEdit, kPartEditText, kPartName, kPartMark, kPartCount };

    CWPButton();

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

    void SetTileType(int type);
    int GetTileType() const { return m_nTileType; }
    void SetWpImage(LPCTSTR image);
    void SetGameName(LPCTSTR name) { m_sGameName = name; }
    CDuiString GetGameName() const { return m_sGameName; }
    void SetGmColor(DWORD argb) { m_dwMarkColor = argb; }
    DWORD GetGmColor() const { return m_dwMarkColor; }
    // A picture that cannot be loaded leaves the tile's picture as it was (false).
    bool SetGmHandImage(LPCTSTR image);
    LPCTSTR GetGmHandImage() const { return m_sHandImage; }
    void SetLedColor(DWORD argb) { m_dwLedColor = argb; }
    DWORD GetLedColor() const { return m_dwLedColor; }
    void SetSelected(int selected);
    int IsSelected() const { return m_nSelected; }
    void SetHighlight(int shown);
    void SetNameTextColor(DWORD argb) { m_dwNameTextColor = argb; }
    DWORD GetNameTextColor() const { return m_dwNameTextColor; }
    void SetEditText(LPCTSTR text);
    CDuiString GetEditText() const;
    void SetEditFont(int font);
    // The part rectangles of the current item rectangle.
    RECT GetPartRect(Part part) const { return m_rcParts[part]; }
    void ComputeParts();
    LPCTSTR GetRemoveImage() const { return m_sRemoveImage; }
    LPCTSTR GetEditButtonImage() const { return m_sEditButtonImage; }

private:
    void DrawEditText(HDC hDC);
    void DrawGameName(HDC hDC);

    int m_nTileType = 0;
    CDuiString m_sWpImage;
    CDuiString m_sRemoveImage;
    CDuiString m_sEditButtonImage;
    CDuiString m_sEditTextImage;
    CDuiString m_sRemoveNormalImage, m_sRemoveHotImage;
    CDuiString m_sEditButtonNormalImage, m_sEditButtonHotImage;
    CDuiString m_sEditTextNormalImage, m_sEditTextHotImage;
    CDuiString m_sGameName;
    CDuiString m_sHandImage;
    CDuiString m_sAddHotImage, m_sAddImage, m_sAddPushedImage;
    CDuiString m_sSelectImage;
    CDuiString m_sEditText;
    DWORD m_dwNameTextColor = 0xFF000000;
    DWORD m_dwMarkColor = 0;
    DWORD m_dwLedColor = 0;
    int m_nSelected = 0;
    int m_nMarkShown = 1;
    int m_nEditFont = -1;
    RECT m_rcParts[kPartCount] = {};
};

class CHandImgButtonUI : public CButtonUI {
public:
    DUI_DECLARE_DYNCREATE(CHandImgButtonUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

    void SetNoImage(std::uint8_t on) { m_bNoImage = on; }
    std::uint8_t IsNoImage() const { return m_bNoImage; }
    bool SetHandImage(LPCTSTR image);
    LPCTSTR GetHandImage() const { return m_sHandImage; }
    LPCTSTR GetDeleteImage() const { return m_sDeleteImage; }
    RECT GetDeleteRect() const;

private:
    CDuiString m_sHandImage;
    CDuiString m_sDeleteImage;
    CDuiString m_sDeleteNormalImage;
    CDuiString m_sDeleteHotImage;
    std::uint8_t m_bNoImage = 1;
};

class CHandImgSelectButtonUI : public CButtonUI {
public:
    DUI_DECLARE_DYNCREATE(CHandImgSelectButtonUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

    // A picture that cannot be loaded changes nothing (false).
    bool SetHandImage(LPCTSTR path);
    LPCTSTR GetHandImage() const { return m_sPath; }
    LPCTSTR GetDrawString() const { return m_sDrawString; }
    RECT GetSource() const { return m_rcSource; }
    SIZE GetPictureSize() const { return {m_nPictureWidth, m_nPictureHeight}; }

private:
    void UpdateDrawString();

    CDuiString m_sPath;
    CDuiString m_sDrawString;
    RECT m_rcSource = {0, 0, 0, 0};
    int m_nPictureHeight = 0;
    int m_nPictureWidth = 0;
    std::uint8_t m_bDragging = 0;
    POINT m_ptLast = {0, 0};
};

class CRedioMacroButtonUI : public CButtonUI {
public:
    DUI_DECLARE_DYNCREATE(CRedioMacroButtonUI);
    enum : UINT { kPulseTimer = 100 };

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoInit() override {}
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    void SetBlinking(int on);
    int IsBlinking() const { return m_nBlinking; }
    int GetAlpha() const { return m_nAlpha; }
    LPCTSTR GetRecordImage() const { return m_sRecordImage; }
    void PulseStep();

private:
    int m_nAlpha = 255;
    int m_nRising = 0;
    CDuiString m_sRecordImage;
    int m_nBlinking = 0;
};
