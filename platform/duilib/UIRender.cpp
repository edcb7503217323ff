/*
 * Draws the colours, shapes, images and text of the controls through a QPainter. An image string
 * is parsed into a TDrawInfo, one DrawImage overload finds the image, its place and a cached
 * scaled or tinted copy, and the other puts the pixels down in one piece or nine. Plain text goes
 * through DrawText; marked-up text is cut into runs by ParseHtml and laid out by DrawHtmlText, and
 * both text paths can measure without a painter when DT_CALCRECT is set. The caches and the record
 * of the current clip are thread-local, so a reference taken from a cache must be used on that
 * thread before the next lookup there.
 */
#include "platform/duilib/UIRender.h"

#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIResource.h"
#include "platform/duilib/UIXml.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <compare>
#include <map>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace DuiLib {

// Colours are 0xAARRGGBB: 0xFF336699 gives red 0x33, green 0x66, blue 0x99 and full alpha.
static QColor ToQColor(DWORD argb) { return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF); }
// RECT's right and bottom lie one past the last pixel, so left 10 and right 20 make a width of 10,
// while QRect::right() then answers 19.
static QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

namespace {
// Describes the paint walk running on this thread and is valid only for the painter it names.
thread_local TPaintClip tPaintClip;
}  // namespace

// Answers null for a different painter, so drawing into a temporary image during a walk does not
// pick up the window's clip.
TPaintClip* TPaintClip::Of(QPainter* p) { return p && tPaintClip.painter == p ? &tPaintClip : nullptr; }

// The previous record is kept and put back by the destructor, so scopes can nest as long as they
// end in reverse order.
CPaintClipScope::CPaintClipScope(QPainter* p, const QRect& rc) : m_saved(tPaintClip) { tPaintClip = TPaintClip{p, rc, true}; }

CPaintClipScope::~CPaintClipScope() { tPaintClip = m_saved; }

void TDrawInfo::Clear() { *this = TDrawInfo(); }

CDuiString EscapeImageValue(LPCTSTR value) {
    std::string out;
    for (const char* p = value ? value : ""; *p; ++p) {
        // Quotes and backslashes get a backslash so the value can stand inside a quoted part of an
        // image string: it's becomes it\'s. Going byte by byte does not harm UTF-8, whose
        // multi-byte characters contain no ASCII bytes.
        if (*p == '\'' || *p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return CDuiString(out);
}


// Fills the structure from an image string, which is either a bare file name or a row of
// name='value' pairs. Names that are not listed are ignored, and Clear comes first so nothing of
// an earlier parse remains.
void TDrawInfo::Parse(LPCTSTR pStrImage, LPCTSTR pStrModify) {
    Clear();
    sDrawString = pStrImage;
    if (pStrModify) sDrawString += pStrModify;
    auto apply = [this](const std::string& name, const std::string& value) {
        const char* n = name.c_str();
        const char* v = value.c_str();
        if (StrEqNoCase(n, "file") || StrEqNoCase(n, "res")) sImageName = v;
        else if (StrEqNoCase(n, "restype")) sResType = v;
        else if (StrEqNoCase(n, "dest")) { rcDest = ParseRectValue(v); bDest = true; }
        else if (StrEqNoCase(n, "source")) rcSource = ParseRectValue(v);
        else if (StrEqNoCase(n, "corner")) rcCorner = ParseRectValue(v);
        else if (StrEqNoCase(n, "mask")) dwMask = ParseColorValue(v);
        else if (StrEqNoCase(n, "fade")) uFade = (BYTE)std::clamp(atoi(v), 0, 255);
        else if (StrEqNoCase(n, "hole")) bHole = ParseBoolValue(v);
        else if (StrEqNoCase(n, "xtiled")) bTiledX = ParseBoolValue(v);
        else if (StrEqNoCase(n, "ytiled")) bTiledY = ParseBoolValue(v);
        else if (StrEqNoCase(n, "hsl")) bHSL = ParseBoolValue(v);
    };
    const char* s = pStrImage ? pStrImage : "";
    // No equals sign means the whole text is the image name, so a file name containing one must be
    // given as file='...'.
    if (!strchr(s, '=')) {
        sImageName = s;
    } else {
        ForEachAttributePair(s, apply);
    }
    // Applied last, so a value in the modifier wins over the same name in the main string.
    if (pStrModify) ForEachAttributePair(pStrModify, apply);
}

DWORD CRenderEngine::AdjustColor(DWORD dwColor, short H, short S, short L) {
    // These are the neutral settings; returning here also spares the colour the rounding of a trip
    // through HSL.
    if (H == 180 && S == 100 && L == 100) return dwColor;
    QColor c = ToQColor(dwColor).toHsl();
    float h = c.hslHueF(), s = c.hslSaturationF(), l = c.lightnessF();
    // Qt gives greys a hue of -1, which must not enter the sum below.
    if (h < 0) h = 0;
    // H is a shift in degrees around 180. Hue 0.2 with H 0 gives 0.2 - 0.5 + 1 = 0.7; adding 1
    // keeps the value from going negative, for which fmod would return a negative result.
    h = std::fmod(h + (H - 180) / 360.0f + 1.0f, 1.0f);
    s = std::clamp(s * S / 100.0f, 0.0f, 1.0f);
    l = std::clamp(l * L / 100.0f, 0.0f, 1.0f);
    QColor out = QColor::fromHslF(h, s, l, c.alphaF());
    return (DWORD(out.alpha()) << 24) | (DWORD(out.red()) << 16) | (DWORD(out.green()) << 8) | DWORD(out.blue());
}

// The conversions run in place: a full-window background would otherwise lie in memory twice.
static TImageInfo* MakeImageInfo(QImage img, DWORD mask) {
    if (img.isNull()) return nullptr;
    // The colour key is compared on plain ARGB, since premultiplied pixels no longer hold their
    // original colour values.
    img.convertTo(QImage::Format_ARGB32);
    if (mask != 0) {
        // The alpha of the mask is dropped, so a key matches pixels of any alpha. As 0 means no
        // mask, black has to be given with an alpha, as 0xFF000000.
        QRgb key = mask & 0x00FFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == key) line[x] = 0;
        }
    }
    auto* info = new TImageInfo;
    info->bAlpha = img.hasAlphaChannel() || mask != 0;
    // TintScaledPart and CopyImageRegion work on premultiplied pixels, so images are stored that
    // way.
    img.convertTo(QImage::Format_ARGB32_Premultiplied);
    info->nX = img.width();
    info->nY = img.height();
    info->image = std::move(img);
    info->dwMask = mask;
    return info;
}

// Goes from a name to pixels: the resource manager may map the name to a path, the path is
// resolved to a file, and the file is read up to a size limit. An empty name, an unresolved path,
// a failed read or undecodable data all give null. The caller owns the result.
TImageInfo* CRenderEngine::LoadImage(STRINGorID bitmap, LPCTSTR type, DWORD mask) {
    LPCTSTR name = bitmap.m_lpstr;
    if (!name || !*name) return nullptr;
    LPCTSTR mapped = CResourceManager::GetInstance()->GetImagePath(name);
    CDuiString path = CPaintManagerUI::ResolveResourceFile(mapped ? mapped : name);
    if (path.IsEmpty()) return nullptr;
    std::string data;
    if (!ReadSkinFile(path.GetData(), kMaxSkinImageBytes, &data)) return nullptr;
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
    TImageInfo* info = MakeImageInfo(std::move(img), mask);
    if (info && type) info->sResType = type;
    return info;
}

TImageInfo* CRenderEngine::LoadImageFromMemory(const void* data, int size, DWORD mask) {
    if (!data || size <= 0) return nullptr;
    QImage img;
    img.loadFromData(static_cast<const uchar*>(data), size);
    return MakeImageInfo(std::move(img), mask);
}

void CRenderEngine::FreeImage(TImageInfo* bitmap, bool bDelete) {
    if (bitmap && bDelete) delete bitmap;
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    // Alpha 0 draws nothing here, so 0x00FF0000 is invisible, whereas DrawText takes the same
    // value as opaque red.
    if (!hDC || (color >> 24) == 0) return;
    hDC->fillRect(ToQRect(rc), ToQColor(color));
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int) {
    if (!hDC) return;
    // The gradient runs along one axis: its second point shares the x of the first when vertical
    // and the y otherwise.
    QLinearGradient g(rc.left, rc.top, bVertical ? rc.left : rc.right, bVertical ? rc.bottom : rc.top);
    g.setColorAt(0, ToQColor(dwFirst));
    g.setColorAt(1, ToQColor(dwSecond));
    hDC->fillRect(ToQRect(rc), g);
}

static QPen MakePen(int nSize, DWORD color, int nStyle) {
    QPen pen(ToQColor(color));
    // A QPen of width 0 would be one pixel wide under any transform, so the width starts at 1.
    pen.setWidth(std::max(1, nSize));
    pen.setJoinStyle(Qt::MiterJoin);
    if (nStyle == 1) pen.setStyle(Qt::DashLine);
    else if (nStyle == 2) pen.setStyle(Qt::DotLine);
    return pen;
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle) {
    if (!hDC) return;
    hDC->save();
    hDC->setPen(MakePen(nSize, dwPenColor, nStyle));
    // The rectangle serves as two end points, left/top and right/bottom, so a slanted line is
    // possible.
    hDC->drawLine(rc.left, rc.top, rc.right, rc.bottom);
    hDC->restore();
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle) {
    if (!hDC || nSize <= 0) return;
    if (nStyle == 0) {
        // Solid frames are filled strips inside the rectangle, as a GDI inside-frame pen draws.
        QColor c = ToQColor(dwPenColor);
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // Limits the frame so that its strips stay inside a small rectangle: a width of 3 with a
        // frame of 5 gives strips of 2.
        int s = std::min({nSize, w / 2 + 1, h / 2 + 1});
        hDC->fillRect(rc.left, rc.top, w, s, c);
        hDC->fillRect(rc.left, rc.bottom - s, w, s, c);
        // The sides leave the corners to the top and bottom strips: a 100 x 20 frame of 2 has
        // sides 16 high. A translucent colour is thus not laid twice in the corners.
        hDC->fillRect(rc.left, rc.top + s, s, h - 2 * s, c);
        hDC->fillRect(rc.right - s, rc.top + s, s, h - 2 * s, c);
        return;
    }
    hDC->save();
    hDC->setPen(MakePen(nSize, dwPenColor, nStyle));
    hDC->setBrush(Qt::NoBrush);
    double half = nSize / 2.0;
    // A pen is centred on its path, so the path moves in by half the pen: for 0 to 100 with a pen
    // of 2 it runs from 1 to 99 and the ink covers 0 to 100.
    hDC->drawRect(QRectF(rc.left + half, rc.top + half, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize));
    hDC->restore();
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height, DWORD dwPenColor, int nStyle) {
    if (!hDC || nSize <= 0) return;
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    hDC->setPen(MakePen(nSize, dwPenColor, nStyle));
    hDC->setBrush(Qt::NoBrush);
    double half = nSize / 2.0;
    // Width and height are the full axes of the corner ellipse, while Qt takes radii, so both are
    // halved here and in FillRoundRect.
    hDC->drawRoundedRect(QRectF(rc.left + half, rc.top + half, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize),
                         width / 2.0, height / 2.0);
    hDC->restore();
}

void CRenderEngine::FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor) {
    if (!hDC) return;
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    hDC->setPen(Qt::NoPen);
    hDC->setBrush(ToQColor(dwColor));
    hDC->drawRoundedRect(QRectF(ToQRect(rc)), width / 2.0, height / 2.0);
    hDC->restore();
}

void CRenderEngine::FillPie(HDC hDC, int x, int y, int width, int height, float startAngle, float sweepAngle, DWORD argb) {
    if (!hDC || width <= 0 || height <= 0) return;
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    hDC->setPen(Qt::NoPen);
    hDC->setBrush(ToQColor(argb));
    // A full turn in either direction is drawn as an ellipse. Smaller angles change sign for Qt: a
    // start of 0 and a sweep of 90 become 0 and -1440, the quarter to the right of and below the
    // centre.
    if (std::fabs(sweepAngle) >= 360.0f) {
        hDC->drawEllipse(QRectF(x, y, width, height));
    } else {
        // GDI+ counts clockwise from the x axis; Qt counts counter-clockwise in 1/16 degrees.
        hDC->drawPie(QRectF(x, y, width, height), (int)std::lround(-startAngle * 16), (int)std::lround(-sweepAngle * 16));
    }
    hDC->restore();
}

void CRenderEngine::FillEllipse(HDC hDC, int x, int y, int width, int height, DWORD argb) {
    FillPie(hDC, x, y, width, height, 0, 360, argb);
}

void CRenderEngine::DrawEllipse(HDC hDC, int x, int y, int width, int height, float penWidth, DWORD argb) {
    if (!hDC) return;
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ToQColor(argb));
    pen.setWidthF(penWidth);
    hDC->setPen(pen);
    hDC->setBrush(Qt::NoBrush);
    // The outline is not moved in as in DrawRect, so half of the pen width falls outside the given
    // rectangle.
    hDC->drawEllipse(QRectF(x, y, width, height));
    hDC->restore();
}

void CRenderEngine::DrawArc(HDC hDC, int x, int y, int width, int height, float startAngle, float sweepAngle, float penWidth,
                            DWORD argb) {
    if (!hDC) return;
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ToQColor(argb));
    pen.setWidthF(penWidth);
    hDC->setPen(pen);
    // Angles are turned as in FillPie: clockwise degrees become negative sixteenths.
    hDC->drawArc(QRectF(x, y, width, height), (int)std::lround(-startAngle * 16), (int)std::lround(-sweepAngle * 16));
    hDC->restore();
}

static QImage TintImage(const QImage& src, DWORD tint, int alpha);

// Tinted parts of images by image, part, colour and alpha: a picture repaints many keys in the same few
// colours, and tinting each anew costs a copy and a painter per key. One cache per painting thread.
static const QImage& TintedPart(const QImage& image, const RECT& part, DWORD tint, int alpha) {
    struct Key {
        qint64 image;
        LONG l, t, r, b;
        DWORD tint;
        int alpha;
        bool operator==(const Key& o) const {
            return std::tie(image, l, t, r, b, tint, alpha) == std::tie(o.image, o.l, o.t, o.r, o.b, o.tint, o.alpha);
        }
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<qint64>()(k.image);
            for (long long v : {static_cast<long long>(k.l), static_cast<long long>(k.t), static_cast<long long>(k.r),
                                static_cast<long long>(k.b), static_cast<long long>(k.tint), static_cast<long long>(k.alpha)})
                h = h * 1000003u ^ std::hash<long long>()(v);
            return h;
        }
    };
    static thread_local std::unordered_map<Key, QImage, Hash> cache;
    constexpr std::size_t kMaxTinted = 256;  // a picture's keys in a frame's colours; under 3 MB of 48 x 48 parts
    // cacheKey changes when an image's pixels change, so a modified image is never answered with
    // an old copy.
    const Key key{image.cacheKey(), part.left, part.top, part.right, part.bottom, tint, alpha};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // The cache is emptied as a whole, which ends the life of every reference handed out before.
    // Callers must finish drawing with one before they ask for another.
    if (cache.size() >= kMaxTinted) cache.clear();
    QImage copy = image.copy(part.left, part.top, part.right - part.left, part.bottom - part.top);
    return cache.emplace(key, TintImage(copy, tint, alpha)).first->second;
}

static QImage TintImage(const QImage& src, DWORD tint, int alpha) {
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceAtop lays the colour over the pixels but keeps their alpha, so transparent parts of
    // the picture stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The tint holds red in its lowest byte, unlike the colours ToQColor reads: 0x000000FF is red
    // here. Its top byte is ignored and the strength comes from alpha, where 0 leaves the picture
    // as it is and 255 replaces its colour entirely.
    QColor c(tint & 0xFF, (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, std::clamp(alpha, 0, 255));
    p.fillRect(out.rect(), c);
    p.end();
    return out;
}

QImage ScaleImagePart(const QImage& image, const RECT& part, int w, int h) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn into it.
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode stores the scaled pixels with their alpha instead of blending them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, w, h), image, QRectF(part.left, part.top, part.right - part.left, part.bottom - part.top));
    p.end();
    return out;
}

// Scaled copies kept per painting thread, in pixels: a window's stretched background (redrawn under every
// part, and spread over Qt's thread pool when a part is tall) and a page of key faces fit many times.
constexpr long long kScaledCopyBudget = 4LL * 1024 * 1024;

// A tinted image is drawn from a copy of its part scaled once to the size drawn (kept by image, part and
// size): the tint then touches only the pixels drawn and the draw is a plain blit. The tint is linear in
// premultiplied pixels, so scaling before it gives the picture scaling after it gave.
static const QImage& ScaledPart(const QImage& image, const RECT& part, int w, int h) {
    struct Key {
        qint64 image;
        LONG left, top, right, bottom;
        int w, h;
        auto operator<=>(const Key&) const = default;
    };
    thread_local std::map<Key, QImage> cache;  // windows paint on their own threads
    // The sum of width times height over the cached copies; it must be reset together with the
    // cache. Four copies of 1024 x 1024 fill the budget exactly, and a fifth empties the cache
    // first.
    thread_local long long pixels = 0;
    const Key key{image.cacheKey(), part.left, part.top, part.right, part.bottom, w, h};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Keys of released images are never seen again, nor sizes a window was resized through.
    if (cache.size() >= 256 || pixels + static_cast<long long>(w) * h > kScaledCopyBudget) {
        cache.clear();
        pixels = 0;
    }
    // Counted only for a copy that is really added, as a hit has returned above. Inserting into a
    // std::map leaves references to other entries valid; clearing does not.
    pixels += static_cast<long long>(w) * h;
    return cache.emplace(key, ScaleImagePart(image, part, w, h)).first->second;
}

// The tint of TintImage (the colour laid over the image's own pixels, its alpha kept) on a small scaled copy,
// without a painter: opening one on a fresh image costs more than the few hundred pixels.
static const QImage& TintScaledPart(const QImage& scaled, DWORD tint, int alpha) {
    // One buffer per thread, drawn before the next tint: no image is made per key and paint.
    thread_local QImage out;
    // The buffer is made anew only when size or format differs, so a run of equal keys reuses it.
    // The returned reference shows the latest tint only. The arithmetic below expects
    // premultiplied ARGB32, which ScaleImagePart delivers.
    if (out.size() != scaled.size() || out.format() != scaled.format()) out = QImage(scaled.size(), scaled.format());
    // The same byte order as in TintImage, red lowest. Premultiplying keeps each channel at or
    // below the alpha, which the sums below depend on.
    const QRgb color = qPremultiply(qRgba(tint & 0xFF, (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, std::clamp(alpha, 0, 255)));
    const uint keep = 255 - qAlpha(color);
    const int w = out.width(), h = out.height();
    // The lines are found from one look at each image: scanLine detaches the image on every call.
    const uchar* fromBits = scaled.constBits();
    uchar* outBits = out.bits();
    const qsizetype fromStride = scaled.bytesPerLine(), outStride = out.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(fromBits + y * fromStride);
        auto* line = reinterpret_cast<QRgb*>(outBits + y * outStride);
        for (int x = 0; x < w; ++x) {
            // Per channel (colour * own alpha + pixel * (255 - colour alpha)) / 255, two channels at a time.
            const uint a = qAlpha(from[x]), d = from[x];
            // Blue and red sit in one word, 16 bits apart. Each sum is at most 255 * 255 = 65025,
            // so nothing carries from one channel into the other.
            uint lo = (color & 0xff00ff) * a + (d & 0xff00ff) * keep;
            // Divides both channels by 255 with rounding: (t + (t >> 8) + 128) >> 8. For t = 65025
            // that is 65025 + 254 + 128 = 65407, and shifted it gives 255.
            lo = ((lo + ((lo >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
            uint hi = ((color >> 8) & 0xff00ff) * a + ((d >> 8) & 0xff00ff) * keep;
            // Alpha and green stay in the upper byte of each half, so they are masked there and
            // not shifted back. Alpha works out to the pixel's own: for 128 the sum is 128 * 255 =
            // 32640, which divides back to 128.
            hi = (hi + ((hi >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
            line[x] = hi | lo;
        }
    }
    return out;
}

bool CopyImageRegion(QImage& target, const QImage& source, const QRegion& region) {
    // A Source draw of premultiplied pixels onto either format stores them as they are (alpha included).
    const bool formats = source.format() == QImage::Format_ARGB32_Premultiplied &&
                         (target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32);
    // False means that nothing was copied and the caller has to draw by another way.
    if (!formats || target.devicePixelRatio() != 1 || source.devicePixelRatio() != 1) return false;
    // Both images share one origin, so a region point names the same pixel in each. Cutting to the
    // common area keeps the copy inside both buffers, even when the region reaches beyond them.
    const QRect both = target.rect() & source.rect();
    // One look at each image: scanLine detaches the target on every call.
    uchar* to = target.bits();
    const uchar* from = source.constBits();
    const qsizetype toStride = target.bytesPerLine(), fromStride = source.bytesPerLine();
    for (const QRect& part : region) {
        const QRect area = part & both;
        if (area.isEmpty()) continue;
        // Both accepted formats use four bytes per pixel. QRect::bottom() is the last row itself,
        // hence the <= in the loop.
        const std::size_t bytes = static_cast<std::size_t>(area.width()) * 4;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(to + y * toStride + area.left() * 4, from + y * fromStride + area.left() * 4, bytes);
    }
    return true;
}

void CRenderEngine::DrawImage(HDC hDC, const QImage& image, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                              const RECT& rcCorners, bool, BYTE uFade, bool hole, bool xtiled, bool ytiled) {
    if (!hDC || image.isNull()) return;
    RECT rcTemp;
    // Nothing of the destination needs painting, so the painter is left untouched.
    if (!IntersectRect(&rcTemp, &rc, &rcPaint)) return;
    // Inside a paint walk whose clip lies within rcPaint the clip would cut nothing: only the opacity
    // and the hint change, and they are put back, without saving the painter's state.
    const TPaintClip* walk = TPaintClip::Of(hDC);
    const bool clipCutsNothing = walk && ToQRect(rcPaint).contains(walk->bound);
    const qreal opacity = hDC->opacity();
    const bool smooth = hDC->testRenderHint(QPainter::SmoothPixmapTransform);
    // An image drawn at its own size on whole pixels is the same without smoothing, and Qt then blends it
    // directly instead of through its span path (which spreads draws of 96 rows or more over its pool).
    const bool plainCorners = rcCorners.left == 0 && rcCorners.top == 0 && rcCorners.right == 0 && rcCorners.bottom == 0;
    bool ownSize = plainCorners && !xtiled && !ytiled && rc.right - rc.left == rcBmpPart.right - rcBmpPart.left &&
                   rc.bottom - rc.top == rcBmpPart.bottom - rcBmpPart.top;
    if (ownSize) {
        // The painter itself may scale or sit between pixels. A shift by whole pixels keeps the
        // plain copy exact, while one of 10.5 needs smoothing.
        const QTransform t = hDC->combinedTransform();
        ownSize = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    }
    const bool wantSmooth = !ownSize;
    if (clipCutsNothing) {
        // Multiplies with the opacity already set: 0.5 on the painter and a fade of 51 give 0.5 *
        // 51 / 255 = 0.1.
        if (uFade < 255) hDC->setOpacity(opacity * uFade / 255.0);
        if (smooth != wantSmooth) hDC->setRenderHint(QPainter::SmoothPixmapTransform, wantSmooth);
    } else {
        hDC->save();
        hDC->setClipRect(ToQRect(rcPaint), Qt::IntersectClip);
        if (uFade < 255) hDC->setOpacity(opacity * uFade / 255.0);
        hDC->setRenderHint(QPainter::SmoothPixmapTransform, wantSmooth);
    }
    auto piece = [&](int dl, int dt, int dr, int db, int sl, int st, int sr, int sb, bool tileX, bool tileY) {
        // Skips empty and reversed pieces. They occur when corners are 0 on one side or larger
        // than the target: a width of 10 with corners of 8 leaves a middle from 8 to 2.
        if (dr <= dl || db <= dt || sr <= sl || sb <= st) return;
        QRect src(sl, st, sr - sl, sb - st);
        if (!tileX && !tileY) {
            hDC->drawImage(QRectF(dl, dt, dr - dl, db - dt), image, QRectF(src));
            return;
        }
        // On an axis that is not tiled the step is the whole target length, so that loop runs once
        // and the source is stretched along it.
        int stepX = tileX ? src.width() : dr - dl;
        int stepY = tileY ? src.height() : db - dt;
        for (int y = dt; y < db; y += stepY) {
            for (int x = dl; x < dr; x += stepX) {
                // The last tile is cut, and its source is cut by the same amount so it is not
                // squeezed: 100 pixels filled from a part 30 wide take tiles of 30, 30, 30 and 10.
                int w = std::min(stepX, dr - x), h = std::min(stepY, db - y);
                QRectF s(src.left(), src.top(), tileX ? w : src.width(), tileY ? h : src.height());
                hDC->drawImage(QRectF(x, y, w, h), image, s);
            }
        }
    };
    const RECT& c = rcCorners;
    int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    int sl = rcBmpPart.left, st = rcBmpPart.top, sr = rcBmpPart.right, sb = rcBmpPart.bottom;
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        piece(l, t, r, b, sl, st, sr, sb, xtiled, ytiled);
    } else {
        // The first of nine pieces is the middle, which hole leaves out. Corners keep their pixel
        // size because the same widths are taken from source and target; the edges stretch or tile
        // along their length only.
        if (!hole) piece(l + c.left, t + c.top, r - c.right, b - c.bottom, sl + c.left, st + c.top, sr - c.right, sb - c.bottom, xtiled, ytiled);
        piece(l, t, l + c.left, t + c.top, sl, st, sl + c.left, st + c.top, false, false);
        piece(l + c.left, t, r - c.right, t + c.top, sl + c.left, st, sr - c.right, st + c.top, xtiled, false);
        piece(r - c.right, t, r, t + c.top, sr - c.right, st, sr, st + c.top, false, false);
        piece(l, t + c.top, l + c.left, b - c.bottom, sl, st + c.top, sl + c.left, sb - c.bottom, false, ytiled);
        piece(r - c.right, t + c.top, r, b - c.bottom, sr - c.right, st + c.top, sr, sb - c.bottom, false, ytiled);
        piece(l, b - c.bottom, l + c.left, b, sl, sb - c.bottom, sl + c.left, sb, false, false);
        piece(l + c.left, b - c.bottom, r - c.right, b, sl + c.left, sb - c.bottom, sr - c.right, sb, xtiled, false);
        piece(r - c.right, b - c.bottom, r, b, sr - c.right, sb - c.bottom, sr, sb, false, false);
    }
    if (clipCutsNothing) {
        // Undoes by hand just what was changed, as the painter's state was not saved on this path.
        if (uFade < 255) hDC->setOpacity(opacity);
        if (smooth != wantSmooth) hDC->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    } else {
        hDC->restore();
    }
}

// Finds the image and the rectangle for a parsed image string, picks the cheapest source of pixels
// and hands over to the overload above. False means there was no image to draw; an image that lies
// outside the painted area still counts as drawn.
bool CRenderEngine::DrawImage(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                              const TDrawInfo& drawInfo, DWORD dwTint, int nTintAlpha, bool bTint) {
    if (drawInfo.sImageName.IsEmpty()) return false;
    const TImageInfo* data = nullptr;
    // Without a manager the image is loaded for this call alone, and this pointer frees it on
    // every return.
    std::unique_ptr<TImageInfo> owned;
    if (pManager) {
        data = pManager->GetImageKept(drawInfo.sImageName, drawInfo.sResType.IsEmpty() ? nullptr : drawInfo.sResType.GetData(),
                                      drawInfo.dwMask, drawInfo.bHSL);
    } else {
        owned.reset(LoadImage(drawInfo.sImageName.GetData(), nullptr, drawInfo.dwMask));
        data = owned.get();
    }
    if (!data) return false;
    RECT rcDest = rcItem;
    if (drawInfo.bDest) {
        RECT d = drawInfo.rcDest;
        // The dest rectangle is unscaled and relative to the item: at 150 % a left of 10 and a
        // right of 30 in an item starting at 100 become 115 and 145. If the item ends at 140, the
        // right side is cut there, and the picture is fitted to the smaller target.
        if (pManager) d = pManager->GetDPIObj()->Scale(d);
        rcDest = RECT{rcItem.left + d.left, rcItem.top + d.top, rcItem.left + d.right, rcItem.top + d.bottom};
        if (rcDest.right > rcItem.right) rcDest.right = rcItem.right;
        if (rcDest.bottom > rcItem.bottom) rcDest.bottom = rcItem.bottom;
    }
    RECT rcTemp;
    if (!IntersectRect(&rcTemp, &rcDest, &rcItem)) return true;
    if (!IntersectRect(&rcTemp, &rcDest, &rcPaint)) return true;
    RECT rcSource = drawInfo.rcSource;
    // A source of four zeros stands for the whole image.
    if (rcSource.left == 0 && rcSource.right == 0 && rcSource.top == 0 && rcSource.bottom == 0) {
        rcSource = RECT{0, 0, data->nX, data->nY};
    }
    // Keeps a source rectangle that is too large from reaching past the picture.
    rcSource.right = std::min<LONG>(rcSource.right, data->nX);
    rcSource.bottom = std::min<LONG>(rcSource.bottom, data->nY);
    RECT corner = drawInfo.rcCorner;
    const int destW = rcDest.right - rcDest.left, destH = rcDest.bottom - rcDest.top;
    // Only images the manager keeps: a loose one is loaded afresh per draw, so its copy would not be seen again.
    const bool stretched = pManager && corner.left == 0 && corner.top == 0 && corner.right == 0 && corner.bottom == 0 &&
                           !drawInfo.bTiledX && !drawInfo.bTiledY && hDC->worldTransform().type() == QTransform::TxNone;
    // A scaled copy is made only for an untinted, unfaded image whose size really changes. It may
    // use up to a quarter of the budget, 1024 x 1024 pixels, so one large background cannot push
    // out all the other copies; larger ones are scaled on each draw.
    const bool scaledOnce = !bTint && stretched && drawInfo.uFade == 255 && destW > 0 && destH > 0 &&
                            static_cast<long long>(destW) * destH <= kScaledCopyBudget / 4 &&
                            (destW != rcSource.right - rcSource.left || destH != rcSource.bottom - rcSource.top) &&
                            rcSource.right > rcSource.left && rcSource.bottom > rcSource.top;
    const bool whole = rcSource.left == 0 && rcSource.top == 0 && rcSource.right == data->nX && rcSource.bottom == data->nY;
    // The manager is asked for a ready copy only when the whole image is drawn. Null is no
    // failure: ScaledPart then makes the copy.
    const QImage* wholeScaled = scaledOnce && whole ? pManager->GetImageScaled(data, destW, destH) : nullptr;
    // The kept record can know an image's size without holding its pixels. A ready scaled copy
    // does not need them; any other path has to fetch them first. This happens only with a
    // manager, as LoadImage returns no record without pixels.
    if (!wholeScaled && data->image.isNull()) {
        data = pManager->GetImageEx(drawInfo.sImageName, drawInfo.sResType.IsEmpty() ? nullptr : drawInfo.sResType.GetData(),
                                    drawInfo.dwMask, drawInfo.bHSL);
        if (!data || data->image.isNull()) return false;
    }
    // Scaling comes before tinting here, so the part drawn from is the full destW by destH copy,
    // starting at 0, 0.
    if (bTint && stretched && destW > 0 && destH > 0) {
        const QImage& tinted = TintScaledPart(ScaledPart(data->image, rcSource, destW, destH), dwTint, nTintAlpha);
        DrawImage(hDC, tinted, rcDest, rcPaint, RECT{0, 0, destW, destH}, corner, data->bAlpha, drawInfo.uFade, false,
                  false, false);
    } else if (bTint) {
        // With corners, tiling or a transformed painter the part is tinted at its own size and the
        // normal path stretches it. The copy begins at 0, 0, so the source rectangle is rebuilt;
        // the corner widths still fit, since they count from the edges of the part.
        const QImage& tinted = TintedPart(data->image, rcSource, dwTint, nTintAlpha);
        RECT src{0, 0, tinted.width(), tinted.height()};
        DrawImage(hDC, tinted, rcDest, rcPaint, src, corner, data->bAlpha, drawInfo.uFade, drawInfo.bHole, drawInfo.bTiledX,
                  drawInfo.bTiledY);
    } else if (scaledOnce) {
        // A stretched image (a key's face, a window's background) is scaled once, by the same painter path,
        // and then blitted: the smooth scale per draw and paint was most of a page of keys.
        DrawImage(hDC, wholeScaled ? *wholeScaled : ScaledPart(data->image, rcSource, destW, destH), rcDest, rcPaint,
                  RECT{0, 0, destW, destH}, corner, data->bAlpha, drawInfo.uFade, false, false, false);
    } else {
        DrawImage(hDC, data->image, rcDest, rcPaint, rcSource, corner, data->bAlpha, drawInfo.uFade, drawInfo.bHole,
                  drawInfo.bTiledX, drawInfo.bTiledY);
    }
    return true;
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify, DWORD dwTint, int nTintAlpha, bool bTint) {
    if (!pStrImage || !*pStrImage) return false;
    // Modified strings (moving thumbs, progress parts) change all the time: not worth caching.
    if (pManager && !(pStrModify && *pStrModify)) {
        // Strings without a modifier are parsed once and kept by the manager, since the same ones
        // come back on every paint.
        const TDrawInfo* info = pManager->GetDrawInfo(pStrImage, pStrModify);
        return info && DrawImage(hDC, pManager, rcItem, rcPaint, *info, dwTint, nTintAlpha, bTint);
    }
    TDrawInfo info;
    info.Parse(pStrImage, pStrModify);
    return DrawImage(hDC, pManager, rcItem, rcPaint, info, dwTint, nTintAlpha, bTint);
}

static QFont FontOf(CPaintManagerUI* pManager, int iFont) {
    // Without a manager there is no font table, so the index is ignored and a 12 pixel default
    // font is used.
    if (!pManager) {
        QFont f;
        f.setPixelSize(12);
        return f;
    }
    return pManager->GetFont(iFont);
}

static int QtAlign(UINT uStyle) {
    // Left and top have no flag bits of their own, so they are what remains when neither of the
    // others is set. Centre wins over right, and vertical centre over bottom.
    int f = 0;
    if (uStyle & DT_CENTER) f |= Qt::AlignHCenter;
    else if (uStyle & DT_RIGHT) f |= Qt::AlignRight;
    else f |= Qt::AlignLeft;
    if (uStyle & DT_VCENTER) f |= Qt::AlignVCenter;
    else if (uStyle & DT_BOTTOM) f |= Qt::AlignBottom;
    else f |= Qt::AlignTop;
    return f;
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor, int iFont,
                             UINT uStyle) {
    QString text = QString::fromUtf8(pstrText ? pstrText : "");
    QFont font = FontOf(pManager, iFont);
    QFontMetrics fm(font);
    bool single = (uStyle & DT_SINGLELINE) || !(uStyle & DT_WORDBREAK);
    if (uStyle & DT_SINGLELINE) text.replace('\n', ' ');
    int width = rc.right - rc.left;
    // Measuring changes only the right and bottom of rc and returns before the painter is used, so
    // hDC may be null.
    if (uStyle & DT_CALCRECT) {
        QRect br;
        if (single && !text.contains('\n')) {
            br = QRect(0, 0, fm.horizontalAdvance(text), fm.height());
        } else {
            int flags = (uStyle & DT_WORDBREAK) ? Qt::TextWordWrap : 0;
            // The current width of rc is the wrapping width, so the caller must set it before
            // measuring with DT_WORDBREAK. The large height keeps long text from being limited.
            br = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), flags | Qt::AlignLeft | Qt::AlignTop, text);
        }
        rc.right = rc.left + br.width();
        rc.bottom = rc.top + br.height();
        return;
    }
    if (!hDC || text.isEmpty()) return;
    hDC->save();
    hDC->setFont(font);
    // A colour without alpha counts as opaque: 0x00FF0000 is drawn as 0xFFFF0000. Text therefore
    // cannot be hidden by an alpha of 0.
    hDC->setPen(ToQColor(dwTextColor | ((dwTextColor >> 24) == 0 ? 0xFF000000 : 0)));
    QRect r = ToQRect(rc);
    if (!(uStyle & DT_NOCLIP)) hDC->setClipRect(r, Qt::IntersectClip);
    int flags = QtAlign(uStyle);
    if (single) {
        if (uStyle & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
            Qt::TextElideMode mode = (uStyle & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
            // The text is shortened before drawing, in the middle for paths so that the file name
            // at the end stays readable.
            text = fm.elidedText(text, mode, width);
        }
        flags |= Qt::TextSingleLine;
    } else {
        if (uStyle & DT_END_ELLIPSIS) {
            // The result already holds its line breaks, so word wrapping is not switched on for
            // it.
            text = WrapWithEllipsis(text, font, width, r.height());
        } else {
            flags |= Qt::TextWordWrap;
        }
    }
    hDC->drawText(r, flags, text);
    hDC->restore();
}

// Breaks the text into the lines that fit the height and joins them with line feeds; when text is
// left over, the last line ends in an ellipsis.
QString CRenderEngine::WrapWithEllipsis(const QString& text, const QFont& font, int width, int height) {
    QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> lines;
    int y = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        // The first line is accepted even if the box is lower than one line. With lines of 16 in a
        // height of 40, two fit and the third would end at 48, so it is dropped and more is set.
        if (y + fm.height() > height && y > 0) {
            more = true;
            break;
        }
        lines.emplace_back(line.textStart(), line.textLength());
        y += fm.height();
    }
    layout.endLayout();
    QStringList shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        // The last visible line gets all the remaining text, not just its own words, so the
        // shortening below can fill it up to the edge.
        QString part = last && more ? text.mid(lines[i].first) : text.mid(lines[i].first, lines[i].second);
        while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
        if (last && more) {
            const QString ellipsis(QChar(0x2026));
            // elidedText leaves a text that fits unchanged, so where there is room the ellipsis
            // has to be appended by hand.
            part = fm.horizontalAdvance(part) <= width - fm.horizontalAdvance(ellipsis)
                       ? part + ellipsis
                       : fm.elidedText(part, Qt::ElideRight, width);
        } else if (fm.horizontalAdvance(part) > width) {
            part = fm.elidedText(part, Qt::ElideRight, width);
        }
        shown << part;
    }
    return shown.join('\n');
}

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle) {
    // The rectangle starts at 0, 0, so after measuring its right and bottom are the width and
    // height themselves.
    RECT rc{0, 0, 9999, 9999};
    DrawText(nullptr, pManager, rc, pstrText, 0, iFont, uStyle | DT_CALCRECT | DT_SINGLELINE);
    return SIZE{rc.right, rc.bottom};
}

namespace {
// A stretch of text with one font, colour and link. link is an index into the list of link
// targets, or -1; a newline run has no text, and its font gives the height of an otherwise empty
// line.
struct HtmlRun {
    QString text;
    QFont font;
    QColor color;
    int link = -1;
    bool newline = false;
};

std::vector<HtmlRun> ParseHtml(const QString& src, const QFont& base, const QColor& color, CPaintManagerUI* pm,
                               std::vector<QString>& links) {
    std::vector<HtmlRun> runs;
    // The given font and colour lie at the bottom of their stacks and are never popped, so back()
    // always has an element even when there are too many closing tags.
    std::vector<QFont> fonts{base};
    std::vector<QColor> colors{color};
    // Counted rather than switched, so nested bold ends with its last closing tag; surplus closing
    // tags stop at 0.
    int bold = 0, italic = 0, underline = 0;
    int link = -1;
    QString cur;
    // Turns the collected text into a run with the style in force. It has to run before each tag
    // changes the style, or the earlier text would take on the new one.
    auto flush = [&]() {
        if (cur.isEmpty()) return;
        QFont f = fonts.back();
        if (bold) f.setBold(true);
        if (italic) f.setItalic(true);
        if (underline || link >= 0) f.setUnderline(true);
        // Inside a link the manager's link colour goes before any colour tag.
        QColor c = link >= 0 && pm ? QColor::fromRgba(pm->GetDefaultLinkFontColor()) : colors.back();
        runs.push_back(HtmlRun{cur, f, c, link, false});
        cur.clear();
    };
    int i = 0;
    while (i < src.size()) {
        QChar ch = src[i];
        // Tags may be written in braces or angle brackets, but each must end with its own kind. If
        // no closing character follows, the opening one is kept as text.
        if ((ch == '{' || ch == '<') && i + 1 < src.size()) {
            QChar close = ch == '{' ? '}' : '>';
            int end = src.indexOf(close, i + 1);
            if (end > i) {
                QString tag = src.mid(i + 1, end - i - 1).trimmed();
                // Splits at the first space: {c #FF0000} gives the name c and the argument
                // #FF0000.
                QString name = tag.section(' ', 0, 0).toLower();
                QString arg = tag.section(' ', 1).trimmed();
                // A tag with an unknown name stays visible: the flag is cleared, and the text is
                // taken over as written from its opening character on. A paragraph tag at the very
                // beginning adds no empty line.
                bool known = true;
                if (name == "b") { flush(); ++bold; }
                else if (name == "/b") { flush(); bold = std::max(0, bold - 1); }
                else if (name == "i") { flush(); ++italic; }
                else if (name == "/i") { flush(); italic = std::max(0, italic - 1); }
                else if (name == "u") { flush(); ++underline; }
                else if (name == "/u") { flush(); underline = std::max(0, underline - 1); }
                else if (name == "c") {
                    flush();
                    colors.push_back(QColor::fromRgba(ParseColorValue(arg.toUtf8().constData())));
                } else if (name == "/c") { flush(); if (colors.size() > 1) colors.pop_back(); }
                else if (name == "f") {
                    flush();
                    bool ok = false;
                    int id = arg.toInt(&ok);
                    // A bad font number pushes the current font again, so the closing tag still
                    // has its own entry to remove.
                    fonts.push_back(ok && pm ? pm->GetFont(id) : fonts.back());
                } else if (name == "/f") { flush(); if (fonts.size() > 1) fonts.pop_back(); }
                else if (name == "a") { flush(); links.push_back(arg); link = (int)links.size() - 1; }
                else if (name == "/a") { flush(); link = -1; }
                else if (name == "n" || name == "br") { flush(); runs.push_back(HtmlRun{QString(), fonts.back(), colors.back(), -1, true}); }
                else if (name == "p" || name == "/p") { flush(); if (!runs.empty()) runs.push_back(HtmlRun{QString(), fonts.back(), colors.back(), -1, true}); }
                else known = false;
                if (known) { i = end + 1; continue; }
            }
        }
        if (ch == '\n') { flush(); runs.push_back(HtmlRun{QString(), fonts.back(), colors.back(), -1, true}); ++i; continue; }
        cur += ch;
        ++i;
    }
    flush();
    return runs;
}
}  // namespace

CDuiString CRenderEngine::StripHtml(LPCTSTR pstrText) {
    std::vector<QString> links;
    // Fonts and colours do not matter here, so defaults serve; the link targets are collected and
    // dropped.
    auto runs = ParseHtml(QString::fromUtf8(pstrText ? pstrText : ""), QFont(), QColor(), nullptr, links);
    QString out;
    for (const auto& r : runs) out += r.newline ? QString("\n") : r.text;
    return CDuiString(out.toStdString());
}

// Works in three steps: the markup becomes runs, the runs become lines of positioned pieces, and
// then the lines are either measured or drawn. Link areas are gathered while drawing, so a
// measuring call reports none.
void CRenderEngine::DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                                 RECT* prcLinks, CDuiString* sLinks, int& nLinkRects, int iFont, UINT uStyle) {
    std::vector<QString> links;
    QColor color = ToQColor(dwTextColor | ((dwTextColor >> 24) == 0 ? 0xFF000000 : 0));
    auto runs = ParseHtml(QString::fromUtf8(pstrText ? pstrText : ""), FontOf(pManager, iFont), color, pManager, links);
    // nLinkRects comes in as the number of entries both arrays can take and goes out as the number
    // filled.
    int maxLinks = nLinkRects;
    nLinkRects = 0;
    int width = rc.right - rc.left;
    bool wrap = (uStyle & DT_WORDBREAK) && !(uStyle & DT_SINGLELINE);

    // Lay runs out in lines of words.
    struct Piece { QString text; const HtmlRun* run; int x, w; };
    struct Line { std::vector<Piece> pieces; int width = 0, height = 0, ascent = 0; };
    std::vector<Line> lines(1);
    auto addPiece = [&](const QString& t, const HtmlRun& r) {
        QFontMetrics fm(r.font);
        int w = fm.horizontalAdvance(t);
        Line& ln = lines.back();
        // A piece that does not fit starts a new line: 80 used out of 100 and a piece of 30
        // breaks. The first piece of a line stays even when it is too wide, and spaces alone never
        // cause a break.
        if (wrap && ln.width > 0 && ln.width + w > width && !t.trimmed().isEmpty()) {
            lines.emplace_back();
        }
        // Looked up again, because adding a line can move the vector's contents and leave ln
        // pointing to the old place.
        Line& l2 = lines.back();
        // When wrapping, spaces at the start of a line are dropped, and the width is then measured
        // anew.
        QString shown = (l2.pieces.empty() && wrap) ? QString(t).remove(QRegularExpression("^\\s+")) : t;
        int w2 = fm.horizontalAdvance(shown);
        l2.pieces.push_back(Piece{shown, &r, l2.width, w2});
        l2.width += w2;
        l2.height = std::max(l2.height, fm.height());
        // The largest ascent on the line becomes its common baseline, so fonts of different sizes
        // stand level.
        l2.ascent = std::max(l2.ascent, fm.ascent());
    };
    for (const auto& r : runs) {
        if (r.newline) {
            if (lines.back().height == 0) lines.back().height = QFontMetrics(r.font).height();
            // In single-line mode a break is skipped and the next run continues on the same line.
            if (uStyle & DT_SINGLELINE) continue;
            lines.emplace_back();
            continue;
        }
        if (!wrap) { addPiece(r.text, r); continue; }
        // Split after spaces so lines break between words.
        int start = 0;
        // The space stays with the word before it: "one two" gives "one " and "two". Pieces end
        // with their run, so a line may also break where the style changes inside a word.
        for (int k = 0; k < r.text.size(); ++k) {
            if (r.text[k] == ' ') { addPiece(r.text.mid(start, k - start + 1), r); start = k + 1; }
        }
        if (start < r.text.size()) addPiece(r.text.mid(start), r);
    }
    int totalH = 0, maxW = 0;
    for (auto& l : lines) {
        // A line that got no piece still takes up one line of the base font, so empty text
        // measures one line high.
        if (l.height == 0) l.height = QFontMetrics(FontOf(pManager, iFont)).height();
        totalH += l.height;
        maxW = std::max(maxW, l.width);
    }
    if (uStyle & DT_CALCRECT) {
        rc.right = rc.left + maxW;
        rc.bottom = rc.top + totalH;
        return;
    }
    if (!hDC) return;
    hDC->save();
    if (!(uStyle & DT_NOCLIP)) hDC->setClipRect(ToQRect(rc), Qt::IntersectClip);
    int y = rc.top;
    int height = rc.bottom - rc.top;
    // With a height of 40 and 32 of text the first line starts 4 lower. If the text is taller than
    // the box the offset is negative, and it runs over equally at top and bottom.
    if (uStyle & DT_VCENTER) y += (height - totalH) / 2;
    else if (uStyle & DT_BOTTOM) y += height - totalH;
    for (const auto& l : lines) {
        int x = rc.left;
        if (uStyle & DT_CENTER) x += (width - l.width) / 2;
        else if (uStyle & DT_RIGHT) x += width - l.width;
        for (const auto& p : l.pieces) {
            hDC->setFont(p.run->font);
            hDC->setPen(p.run->color);
            // Drawing at a QPoint places the baseline there, not the top edge, hence the added
            // ascent.
            hDC->drawText(QPoint(x + p.x, y + l.ascent), p.text);
            // Each piece of a link is reported by itself, so a link of several words gives several
            // rectangles with the same target. Once the arrays are full, further links are drawn
            // but not reported.
            if (p.run->link >= 0 && nLinkRects < maxLinks && prcLinks && sLinks) {
                prcLinks[nLinkRects] = RECT{x + p.x, y, x + p.x + p.w, y + l.height};
                sLinks[nLinkRects] = links[(size_t)p.run->link].toStdString();
                ++nLinkRects;
            }
        }
        y += l.height;
    }
    hDC->restore();
}

}  // namespace DuiLib
