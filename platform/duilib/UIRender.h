#pragma once
// CRenderEngine: colours, borders, images (9-slice, tint, fade), text and simple HTML text,
// and GDI+-style filled shapes, all on QPainter.
#include "platform/duilib/UIBase.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>

namespace DuiLib {

struct TImageInfo {
    // ARGB32 premultiplied. Null while a manager keeps the image as `scaled` alone (nX and nY still hold).
    QImage image;
    int nX = 0;
    int nY = 0;
    bool bAlpha = false;
    CDuiString sResType;
    DWORD dwMask = 0;
    bool bShared = false;
    // The whole image at the one size a manager draws it stretched (see GetImageScaled).
    QImage scaled;
    bool bKeepPixels = false;  // read again after a release: kept from then on
};

// One parsed image string: file='a.png' res='' restype='' dest='l,t,r,b' source='l,t,r,b'
// corner='l,t,r,b' mask='#FFFF00FF' fade='255' hole='false' xtiled='false' ytiled='false' hsl='false'.
struct TDrawInfo {
    CDuiString sDrawString;
    CDuiString sImageName;
    CDuiString sResType;
    RECT rcDest = {0, 0, 0, 0};
    bool bDest = false;
    RECT rcSource = {0, 0, 0, 0};
    RECT rcCorner = {0, 0, 0, 0};
    DWORD dwMask = 0;
    BYTE uFade = 255;
    bool bHole = false;
    bool bTiledX = false;
    bool bTiledY = false;
    bool bHSL = false;
    void Clear();
    // Parses an image string; a bare string without "=" is a file name.
    void Parse(LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
};

struct TFontInfo {
    QFont font;
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
    int tmHeight = 0;
    int realizedPixelSize = 0;  // the pixel size `font` and `tmHeight` were made for; 0 before the first use
};

// The clip of the manager's paint walk, kept beside its painter so that a control sets the clip with
// one call instead of saving the painter's whole state: the painter's clip lies within `bound`, and is
// exactly that rectangle when `exact`. Painting code changes the clip only between save and restore, so
// what a walk records here holds for every control it reaches.
struct TPaintClip {
    QPainter* painter = nullptr;
    QRect bound;
    bool exact = false;
    // The walk's clip of this painter; null for a painter no walk tracks.
    static TPaintClip* Of(QPainter* p);
};

// Marks a painter's clip as exactly `rc` for the scope (a part of the manager's render).
class CPaintClipScope {
public:
    CPaintClipScope(QPainter* p, const QRect& rc);
    ~CPaintClipScope();
    CPaintClipScope(const CPaintClipScope&) = delete;
    CPaintClipScope& operator=(const CPaintClipScope&) = delete;

private:
    TPaintClip m_saved;
};

// Quotes a value for an image string: quotes and backslashes are escaped, so that a path from
// outside cannot add attributes.
CDuiString EscapeImageValue(LPCTSTR value);

// Writes source's pixels in region (cut to both images) into target as a Source draw of the same
// rectangles would, row by row without a painter: a painter's draw per rectangle costs more than the copy,
// and Qt spreads tall ones over its thread pool. False (nothing written) where a painter is needed: a
// target other than 32-bit RGB or premultiplied ARGB, a source of another format, or a pixel ratio.
bool CopyImageRegion(QImage& target, const QImage& source, const QRegion& region);

// part of image scaled smoothly to w x h, as a stretched draw of it paints it.
QImage ScaleImagePart(const QImage& image, const RECT& part, int w, int h);

class CRenderEngine {
public:
    static DWORD AdjustColor(DWORD dwColor, short H, short S, short L);
    static TImageInfo* LoadImage(STRINGorID bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    static TImageInfo* LoadImageFromMemory(const void* data, int size, DWORD mask = 0);
    static void FreeImage(TImageInfo* bitmap, bool bDelete = true);

    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int nSteps = 64);
    static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = 0);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = 0);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height, DWORD dwPenColor, int nStyle = 0);
    static void FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor);

    // GDI+-style antialiased shapes; angles in degrees, clockwise from the x axis.
    static void FillPie(HDC hDC, int x, int y, int width, int height, float startAngle, float sweepAngle, DWORD argb);
    static void FillEllipse(HDC hDC, int x, int y, int width, int height, DWORD argb);
    static void DrawEllipse(HDC hDC, int x, int y, int width, int height, float penWidth, DWORD argb);
    static void DrawArc(HDC hDC, int x, int y, int width, int height, float startAngle, float sweepAngle, float penWidth, DWORD argb);

    // Draws an image into rcItem (or its dest part), cut to rcPaint. With bTint the picture is
    // blended towards dwTint (red low byte, blue middle, green high) by nTintAlpha (0..255).
    static bool DrawImage(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                          const TDrawInfo& drawInfo, DWORD dwTint = 0, int nTintAlpha = 255, bool bTint = false);
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr, DWORD dwTint = 0, int nTintAlpha = 255,
                                bool bTint = false);
    static void DrawImage(HDC hDC, const QImage& image, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                          const RECT& rcCorners, bool bAlpha, BYTE uFade = 255, bool hole = false, bool xtiled = false,
                          bool ytiled = false);

    // Plain text. DT_CALCRECT writes the needed rectangle into rc and draws nothing.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor, int iFont,
                         UINT uStyle);
    // Simple HTML: {b}{/b} {i}{/i} {u}{/u} {c #AARRGGBB}{/c} {f n}{/f} {a url}{/a} {n} (line break) {p}{/p}.
    // Link rectangles are written to prcLinks/sLinks (up to nLinkRects, which returns the count).
    static void DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             RECT* prcLinks, CDuiString* sLinks, int& nLinkRects, int iFont, UINT uStyle);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);
    // The lines of a word-wrapped text with an end ellipsis in a box of that size, joined by line breaks:
    // those that fit, a word wider than the box broken inside it, and the last ending in an ellipsis when
    // text is left over.
    static QString WrapWithEllipsis(const QString& text, const QFont& font, int width, int height);
    // Text without its HTML tags.
    static CDuiString StripHtml(LPCTSTR pstrText);
};

}  // namespace DuiLib
