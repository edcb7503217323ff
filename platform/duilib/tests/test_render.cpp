#include "ui_test_support.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using namespace uitest;

namespace {
struct Canvas {
    QImage img{100, 100, QImage::Format_ARGB32_Premultiplied};
    QPainter p;
    Canvas() {
        UseTestSkin();
        img.fill(Qt::white);
        p.begin(&img);
    }
    QRgb at(int x, int y) {
        if (p.isActive()) p.end();
        return img.pixel(x, y);
    }
    const RECT all{0, 0, 100, 100};
};

int DarkPixels(const QImage& img, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (qRed(img.pixel(x, y)) < 128) ++n;
    return n;
}
}  // namespace

TEST(Render, ColoursBordersAndRoundedFills) {
    Canvas c;
    CRenderEngine::DrawColor(&c.p, RECT{0, 0, 50, 50}, 0xFFFF0000);
    CRenderEngine::DrawColor(&c.p, RECT{50, 0, 100, 50}, 0x800000FF);  // half transparent over white
    CRenderEngine::DrawColor(&c.p, RECT{0, 50, 50, 100}, 0x00000000);  // nothing
    CRenderEngine::DrawRect(&c.p, RECT{50, 50, 100, 100}, 3, 0xFF00FF00);
    EXPECT_EQ(c.at(10, 10), qRgb(255, 0, 0));
    QRgb half = c.at(75, 25);
    EXPECT_NEAR(qRed(half), 127, 2);
    EXPECT_EQ(qBlue(half), 255);
    EXPECT_EQ(c.at(10, 60), qRgb(255, 255, 255));
    EXPECT_EQ(c.at(50, 75), qRgb(0, 255, 0));   // inside the 3-pixel frame
    EXPECT_EQ(c.at(52, 75), qRgb(0, 255, 0));
    EXPECT_EQ(c.at(53, 75), qRgb(255, 255, 255));
    EXPECT_EQ(c.at(99, 99), qRgb(0, 255, 0));
}

TEST(Render, PiesAndEllipsesAntialiased) {
    Canvas c;
    // A quarter from 0 degrees clockwise: the lower right quarter (y grows downwards).
    CRenderEngine::FillPie(&c.p, 0, 0, 100, 100, 0, 90, 0xFFFF0000);
    EXPECT_EQ(c.at(75, 75), qRgb(255, 0, 0));
    EXPECT_EQ(c.at(75, 25), qRgb(255, 255, 255));
    EXPECT_EQ(c.at(25, 75), qRgb(255, 255, 255));
    Canvas ring;
    CRenderEngine::FillPie(&ring.p, 0, 0, 100, 100, 0, 360, 0xFF0000FF);
    CRenderEngine::FillEllipse(&ring.p, 10, 10, 80, 80, 0xFFFFFFFF);
    EXPECT_EQ(ring.at(50, 5), qRgb(0, 0, 255));     // the ring
    EXPECT_EQ(ring.at(50, 50), qRgb(255, 255, 255));  // the hole
    EXPECT_EQ(ring.at(1, 1), qRgb(255, 255, 255));    // outside the circle
    QRgb edge = ring.at(50, 0);                         // partly covered: antialiased
    EXPECT_GT(qRed(edge), 0);
    EXPECT_LT(qRed(edge), 255);
}

TEST(Render, ImagesWithCornersTintAndSource) {
    Canvas c;
    // The 30x30 frame picture stretched to 100x100 with 10-pixel corners keeps a 10-pixel frame.
    ASSERT_TRUE(CRenderEngine::DrawImageString(&c.p, nullptr, c.all, c.all, "file='img/frame9.png' corner='10,10,10,10'"));
    EXPECT_EQ(c.at(5, 50), qRgb(0, 0, 255));
    EXPECT_EQ(c.at(9, 50), qRgb(0, 0, 255));
    EXPECT_EQ(c.at(11, 50), qRgb(0, 255, 0));
    EXPECT_EQ(c.at(95, 95), qRgb(0, 0, 255));
    Canvas hole;
    CRenderEngine::DrawImageString(&hole.p, nullptr, hole.all, hole.all, "file='img/frame9.png' corner='10,10,10,10' hole='true'");
    EXPECT_EQ(hole.at(50, 50), qRgb(255, 255, 255));
    Canvas part;
    // Only the green centre of the picture, drawn into the right half.
    CRenderEngine::DrawImageString(&part.p, nullptr, part.all, part.all, "file='img/frame9.png' source='10,10,20,20' dest='50,0,100,100'");
    EXPECT_EQ(part.at(25, 50), qRgb(255, 255, 255));
    EXPECT_EQ(part.at(75, 50), qRgb(0, 255, 0));
    Canvas tint;
    // Tint colours pack red in the low byte, blue in the middle, green in the high byte.
    CRenderEngine::DrawImageString(&tint.p, nullptr, RECT{0, 0, 16, 16}, tint.all, "img/led.png", nullptr, 0x00FF00, 255, true);
    CRenderEngine::DrawImageString(&tint.p, nullptr, RECT{20, 0, 36, 16}, tint.all, "img/led.png", nullptr, 0xFF0000, 128, true);
    CRenderEngine::DrawImageString(&tint.p, nullptr, RECT{40, 0, 56, 16}, tint.all, "img/led.png", nullptr, 0x0000FF, 255, false);
    EXPECT_EQ(tint.at(8, 8), qRgb(0, 0, 255));                    // blue
    QRgb halfGreen = tint.at(28, 8);                               // white half way to green
    EXPECT_EQ(qGreen(halfGreen), 255);
    EXPECT_NEAR(qRed(halfGreen), 127, 2);
    EXPECT_EQ(tint.at(48, 8), qRgb(255, 255, 255));               // no tint without the flag
    EXPECT_EQ(tint.at(0, 0), qRgb(255, 255, 255));                // transparent corner stays
    Canvas missing;
    EXPECT_FALSE(CRenderEngine::DrawImageString(&missing.p, nullptr, missing.all, missing.all, "file='img/none.png'"));
    EXPECT_FALSE(CRenderEngine::DrawImageString(&missing.p, nullptr, missing.all, missing.all, ""));
}

TEST(Render, TextAlignsElidesWrapsAndMeasures) {
    Host h(R"(<VerticalLayout name="root"/>)", 200, 100);
    h.pm.AddFont(0, "DejaVu Sans", 12, false, false, false);
    CPaintManagerUI* pm = &h.pm;
    auto draw = [&](RECT rc, const char* text, UINT style) {
        QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        CRenderEngine::DrawText(&p, pm, rc, text, 0xFF000000, 0, style);
        p.end();
        return img;
    };
    QImage left = draw(RECT{0, 0, 200, 20}, "Hi", DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    QImage right = draw(RECT{0, 0, 200, 20}, "Hi", DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    EXPECT_GT(DarkPixels(left, RECT{0, 0, 30, 20}), 0);
    EXPECT_EQ(DarkPixels(left, RECT{170, 0, 200, 20}), 0);
    EXPECT_EQ(DarkPixels(right, RECT{0, 0, 30, 20}), 0);
    EXPECT_GT(DarkPixels(right, RECT{170, 0, 200, 20}), 0);
    // Too long for 60 pixels: cut with an ellipsis on one line, or wrapped onto more lines.
    RECT calc{0, 0, 60, 100};
    CRenderEngine::DrawText(nullptr, pm, calc, "alpha beta gamma delta", 0, 0, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_LE(calc.right, 60);
    EXPECT_GT(calc.bottom, 30);  // several lines
    RECT one{0, 0, 9999, 100};
    CRenderEngine::DrawText(nullptr, pm, one, "alpha beta gamma delta", 0, 0, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(one.right, 60);
    QImage elided = draw(RECT{0, 0, 60, 20}, "alpha beta gamma delta", DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(DarkPixels(elided, RECT{60, 0, 200, 20}), 0);
    // HTML: tags are not drawn; links report where they are.
    EXPECT_STREQ(CRenderEngine::StripHtml("{b}bold{/b} and {a url}link{/a}{n}next"), "bold and link\nnext");
    RECT links[4];
    CDuiString urls[4];
    int n = 4;
    QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    RECT rc{0, 0, 200, 40};
    CRenderEngine::DrawHtmlText(&p, pm, rc, "go {a http://x}here{/a} {c #FFFF0000}red{/c}", 0xFF000000, links, urls, n, 0, DT_SINGLELINE);
    p.end();
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(urls[0], "http://x");
    EXPECT_GT(links[0].left, 0);
    EXPECT_GT(links[0].right, links[0].left);
    bool red = false;
    for (int x = links[0].right; x < 200 && !red; ++x)
        for (int y = 0; y < 20 && !red; ++y) red = qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 80;
    EXPECT_TRUE(red);
}

// A wrapped text with an end ellipsis (a game tile's name) never ends cut off: the lines that fit are
// drawn, a word wider than the box is broken inside it, and the last line ends in an ellipsis when text is
// left over.
TEST(Render, AWrappedTextWithAnEllipsisIsNeverCutWithoutOne) {
    EnsureApp();  // fonts need the application, which a case run alone has not made yet
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString ellipsis(QChar(0x2026));
    const int line = fm.height();
    struct Case {
        const char* what;
        QString text;
        int lines;  // of the box's height
        bool ellipsis;
    } cases[] = {
        {"one long word in one line", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 1, true},
        {"one long word in two lines", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 2, true},
        {"words over two lines", "alpha beta gamma delta epsilon zeta eta", 2, true},
        {"a short name", "Racing", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = CRenderEngine::WrapWithEllipsis(c.text, font, 80, line * c.lines);
        const QStringList parts = shown.split('\n');
        EXPECT_LE(parts.size(), c.lines);
        for (const QString& part : parts) EXPECT_LE(fm.horizontalAdvance(part), 80) << part.toStdString();
        EXPECT_EQ(shown.endsWith(ellipsis), c.ellipsis) << shown.toStdString();
        if (!c.ellipsis) {
            EXPECT_EQ(shown, c.text);
        }
        // What is shown is the text's beginning.
        QString plain = shown;
        plain.remove('\n').remove(ellipsis);
        EXPECT_TRUE(QString(c.text).remove(' ').startsWith(QString(plain).remove(' '))) << shown.toStdString();
    }
}

TEST(Render, TintedImagesScaledThroughTheManagerDrawAsBeforeAndFollowTheirColour) {
    Host h(R"(<VerticalLayout name="root"/>)");
    // The manager's images take the scaled-copy path; loose ones (no manager) the tint-then-scale one.
    auto draw = [&](CPaintManagerUI* pm, const RECT& rc, DWORD tint, int alpha) {
        Canvas c;
        CRenderEngine::DrawImageString(&c.p, pm, rc, c.all, "img/led.png", nullptr, tint, alpha, true);
        c.at(0, 0);
        return c.img;
    };
    for (const RECT& rc : {RECT{3, 5, 43, 45}, RECT{10, 10, 17, 17}, RECT{0, 0, 16, 16}}) {
        for (auto [tint, alpha] : {std::pair<DWORD, int>{0x00FF00, 255}, {0xFF0000, 128}, {0x204080, 200}}) {
            QImage cached = draw(&h.pm, rc, tint, alpha), reference = draw(nullptr, rc, tint, alpha);
            int worst = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    QRgb a = cached.pixel(x, y), b = reference.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            EXPECT_LE(worst, 2) << rc.left << "," << rc.top << " tint " << tint;
        }
    }
    // The same image and size in another colour draws that colour, not the one drawn first.
    EXPECT_EQ(draw(&h.pm, RECT{3, 5, 43, 45}, 0x00FF00, 255).pixel(23, 25), qRgb(0, 0, 255));
    EXPECT_EQ(draw(&h.pm, RECT{3, 5, 43, 45}, 0x0000FF, 255).pixel(23, 25), qRgb(255, 0, 0));
}

// Large stretched images (a window's background) are drawn from a copy scaled once too. Painted whole, the
// pixels are those of the image scaled in the draw itself (a loose image, which takes no copy); a part
// painted alone shows exactly those pixels within it (the scaled draw cut to a part may step its samples
// one level apart from the whole), at whole and uneven factors.
TEST(Render, LargeStretchedImagesDrawFromTheirScaledCopyWhatTheScaledDrawDraws) {
    Host h(R"(<VerticalLayout name="root"/>)");
    auto draw = [&](CPaintManagerUI* pm, const char* image, const RECT& rc, const RECT& paint) {
        QImage img(300, 220, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        CRenderEngine::DrawImageString(&p, pm, rc, paint, image);
        p.end();
        return img;
    };
    const RECT whole{0, 0, 300, 220};
    const RECT rects[] = {whole, {7, 3, 180, 134}, {20, 10, 117, 207}};
    for (const char* image : {"img/frame9.png", "img/led.png"})
        for (const RECT& rc : rects) {
            const QImage reference = draw(nullptr, image, rc, whole);
            ASSERT_EQ(draw(&h.pm, image, rc, whole), reference) << image << " " << rc.right - rc.left;
            for (const RECT& paint : {RECT{40, 30, 90, 140}, RECT{100, 0, 300, 60}, RECT{5, 100, 299, 219}}) {
                QImage want(300, 220, QImage::Format_ARGB32_Premultiplied);
                want.fill(Qt::transparent);
                QPainter p(&want);
                const QRect cut(paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(cut, reference, cut);
                p.end();
                EXPECT_EQ(draw(&h.pm, image, rc, paint), want)
                    << image << " " << rc.right - rc.left << "x" << rc.bottom - rc.top << " part " << paint.left;
            }
        }
}

// A picture of the manager's own drawn whole at one stretched size keeps that copy in place of its decoded
// pixels; drawn at another size or in part, the pixels are read again and kept. Every draw paints
// what the loose image (no manager) paints. A shared picture, which other windows may draw at once, keeps
// its pixels.
TEST(Render, PicturesDrawnAtOneStretchedSizeKeepThatCopyAloneAndDrawAsBefore) {
    Host h(R"(<VerticalLayout name="root"/>)");
    auto draw = [&](CPaintManagerUI* pm, const char* image, const RECT& rc) {
        QImage img(120, 90, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        CRenderEngine::DrawImageString(&p, pm, rc, RECT{0, 0, 120, 90}, image);
        p.end();
        return img;
    };
    const RECT first{5, 5, 85, 65}, second{0, 0, 45, 45};
    struct Step {
        const char* image;
        RECT rc;
        bool pixelsKept;
    };
    const Step steps[] = {
        {"img/frame9.png", first, false},                                    // 30x30 to 80x60
        {"img/frame9.png", first, false},                                    // the same size again
        {"file='img/frame9.png' source='0,0,15,30'", second, true},          // in part: read again
        {"img/frame9.png", first, true},                                     // kept from then on
        {"img/led.png", first, false},                                       // 16x16
        {"img/led.png", second, true},                                       // another size
        {"img/led.png", first, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(draw(&h.pm, s.image, s.rc), draw(nullptr, s.image, s.rc)) << s.image << " " << s.rc.right;
        TDrawInfo info;
        info.Parse(s.image);
        const TImageInfo* kept = h.pm.GetImageKept(info.sImageName);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(!kept->image.isNull(), s.pixelsKept) << s.image << " " << s.rc.right;
        EXPECT_EQ(kept->nX, std::strstr(s.image, "frame9") ? 30 : 16) << s.image;
    }
    // Asked for, a released picture's pixels are there again: the picture as loaded. (A mask no pixel has
    // makes the picture another entry.)
    const char* masked = "file='img/led.png' mask='#FF000001'";
    EXPECT_EQ(draw(&h.pm, masked, first), draw(nullptr, masked, first));
    ASSERT_TRUE(h.pm.GetImageKept("img/led.png", nullptr, 0xFF000001)->image.isNull());
    const std::unique_ptr<TImageInfo> loaded(CRenderEngine::LoadImage("img/led.png", nullptr, 0xFF000001));
    EXPECT_EQ(h.pm.GetImageEx("img/led.png", nullptr, 0xFF000001)->image, loaded->image);

    ASSERT_NE(h.pm.AddImage("img/frame9.png", nullptr, 0xFF000002, false, true), nullptr);
    const char* shared = "file='img/frame9.png' mask='#FF000002'";
    EXPECT_EQ(draw(&h.pm, shared, first), draw(nullptr, shared, first));
    EXPECT_FALSE(h.pm.GetImageKept("img/frame9.png", nullptr, 0xFF000002)->image.isNull());
    h.pm.RemoveAllImages(true);
}

// Images drawn at their own size on whole pixels are drawn without smoothing (Qt's direct blend): the
// pixels are those of the smoothed draw they had, translucent ones over a background included, inside and
// outside a paint walk, cut or not by the part painted; scaled ones keep the smoothing.
TEST(Render, ImagesAtTheirOwnSizeDrawWhatTheSmoothedDrawDrew) {
    UseTestSkin();
    QImage image(120, 110, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qPremultiply(qRgba((x * 9) % 256, (y * 5) % 256, (x * y) % 256, (x * 3 + y * 7) % 256)));
    struct Case {
        RECT rc, paint;
        bool walk;
    };
    const Case cases[] = {
        {{10, 5, 130, 115}, {0, 0, 200, 150}, false},
        {{10, 5, 130, 115}, {20, 30, 100, 140}, false},
        {{10, 5, 130, 115}, {0, 0, 200, 150}, true},
        {{10, 5, 130, 115}, {20, 30, 100, 140}, true},
        {{3, 7, 83, 67}, {0, 0, 200, 150}, true},  // scaled down
    };
    for (const Case& c : cases) {
        auto canvas = [] {
            QImage img(200, 150, QImage::Format_ARGB32_Premultiplied);
            img.fill(QColor(30, 60, 90, 200));
            return img;
        };
        QImage got = canvas(), want = canvas();
        {
            QPainter p(&got);
            p.setClipRect(QRect(0, 0, 200, 150));
            std::unique_ptr<CPaintClipScope> walk;
            if (c.walk) walk = std::make_unique<CPaintClipScope>(&p, QRect(0, 0, 200, 150));
            CRenderEngine::DrawImage(&p, image, c.rc, c.paint, RECT{0, 0, 120, 110}, RECT{}, true);
        }
        {
            QPainter p(&want);
            p.setClipRect(QRect(c.paint.left, c.paint.top, c.paint.right - c.paint.left, c.paint.bottom - c.paint.top));
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(c.rc.left, c.rc.top, c.rc.right - c.rc.left, c.rc.bottom - c.rc.top), image, QRectF(0, 0, 120, 110));
        }
        EXPECT_EQ(got, want) << c.rc.left << " part " << c.paint.left << " walk " << c.walk;
    }
}

// A rounded control's fill is clipped exactly as the rounded path clip clips it, wherever the control
// lies and whatever clip its parent set; an antialiased painter keeps the path's soft edge.
TEST(Render, RoundedControlsClipAsTheirRoundedPath) {
    UseTestSkin();
    struct Case { RECT item; SIZE round; RECT parentClip; bool antialiased; qreal scale = 1; };
    const Case cases[] = {
        {{10, 10, 32, 32}, {3, 3}, {0, 0, 100, 100}, false},   // a key
        {{11, 47, 55, 69}, {3, 3}, {0, 0, 100, 100}, false},   // a wide key elsewhere
        {{3, 5, 31, 33}, {4, 4}, {0, 0, 100, 100}, false},
        {{20, 20, 80, 60}, {17, 9}, {0, 0, 100, 100}, false},  // odd, unequal radii
        {{40, 40, 62, 62}, {3, 3}, {45, 30, 90, 55}, false},   // cut by its parent's clip
        {{50, 10, 60, 20}, {30, 30}, {0, 0, 100, 100}, false}, // radii larger than the control
        {{10, 60, 40, 90}, {8, 8}, {0, 0, 100, 100}, true},
        {{5, 5, 27, 27}, {3, 3}, {0, 0, 50, 50}, false, 2},    // a scaled painter
    };
    for (const Case& c : cases) {
        CControlUI control;
        control.SetBkColor(0xFF2060C0);
        control.SetBorderRound(c.round);
        control.SetPos(c.item, false);
        QImage got(100, 100, QImage::Format_ARGB32_Premultiplied), want = got;
        got.fill(Qt::white);
        want.fill(Qt::white);
        {
            QPainter p(&got);
            p.setRenderHint(QPainter::Antialiasing, c.antialiased);
            p.scale(c.scale, c.scale);
            p.setClipRect(QRect(c.parentClip.left, c.parentClip.top, c.parentClip.right - c.parentClip.left,
                                c.parentClip.bottom - c.parentClip.top));
            control.Paint(&p, RECT{0, 0, 100, 100}, nullptr);
        }
        {
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing, c.antialiased);
            p.scale(c.scale, c.scale);
            p.setClipRect(QRect(c.parentClip.left, c.parentClip.top, c.parentClip.right - c.parentClip.left,
                                c.parentClip.bottom - c.parentClip.top));
            const QRectF rc(c.item.left, c.item.top, c.item.right - c.item.left, c.item.bottom - c.item.top);
            QPainterPath path;
            path.addRoundedRect(rc, c.round.cx / 2.0, c.round.cy / 2.0);
            p.setClipPath(path, Qt::IntersectClip);
            p.fillRect(rc, QColor(0x20, 0x60, 0xC0));
        }
        EXPECT_EQ(got, want) << "control at " << c.item.left << "," << c.item.top << " round " << c.round.cx;
        int changed = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) changed += got.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(changed, 0);
    }
}

// The manager's render keeps the clip along its walk instead of saving the painter per control. The
// reference is the same tree painted on a painter no walk knows, where every control saves, clips and
// restores: both must give the same pixels, for the whole window and for separate parts of it.
TEST(Render, ThePaintWalkDrawsWhatControlsSavingThePainterDraw) {
    Host h(R"(<VerticalLayout name="root" bkcolor="#FF203040" inset="4,4,4,4">
      <HorizontalLayout height="130" bkcolor="#FF405060" borderround="12,12" inset="6,6,6,6" childpadding="4">
        <Button name="key" width="40" bkcolor="#FFC02020" borderround="6,6" text="A" textcolor="#FFFFFFFF"/>
        <Control width="60" bkimage="file='img/led.png' fade='128'" borderround="5,5"/>
        <Control width="30" bkimage="img/led.png"/>
        <Control width="21" bkimage="file='img/frame9.png' source='3,3,27,20'" borderround="4,4"/>
        <Label width="80" text="a long text its label cuts" textcolor="#FF00FF00" bkcolor="#80FFFFFF"/>
        <VerticalLayout width="100" borderround="10,10" bkcolor="#FF808000">
          <Control height="30" bkcolor="#FF0000FF"/>
          <Control float="true" pos="-20,-10,60,50" bkcolor="#C0FF00FF" borderround="8,8"/>
        </VerticalLayout>
        <HorizontalLayout width="90" bkcolor="#FF006000" inset="5,5,5,5">
          <Control bkcolor="#FF00A0A0"/>
          <Control float="true" pos="50,-20,130,40" bkimage="file='img/frame9.png' corner='10,10,10,10'"/>
        </HorizontalLayout>
      </HorizontalLayout>
      <Control name="frame" height="24" bkimage="file='img/frame9.png' corner='10,10,10,10'" bordercolor="#FFFFFFFF" bordersize="1"/>
      <VerticalLayout height="60" vscrollbar="true" bkcolor="#FF102010">
        <Control height="50" bkcolor="#FF00FFFF"/>
        <Control name="scrolled" height="50" bkcolor="#FFFFFF00" borderround="4,4"/>
      </VerticalLayout>
      <Control name="wide" height="100" bkcolor="#FF305070" borderround="40,40" bordercolor="#FFFFFFFF" bordersize="2"/>
    </VerticalLayout>)", 640, 360);
    ASSERT_NE(h.root, nullptr) << h.error;
    auto reference = [&] {
        QImage img(640, 360, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setClipRect(img.rect());
        h.root->Paint(&p, RECT{0, 0, 640, 360}, nullptr);
        return img;
    };
    h.pm.Invalidate();
    h.pm.Render();
    QImage whole = reference();
    ASSERT_EQ(h.pm.GetBackBuffer(), whole);
    int drawn = 0;
    for (int y = 0; y < 360; y += 4)
        for (int x = 0; x < 640; x += 4) drawn += qAlpha(whole.pixel(x, y)) != 0;
    EXPECT_GT(drawn, 640 * 360 / 16 / 2);
    // Parts cutting controls, ancestors and floating children, each painted on its own.
    const RECT key = h.Find("key")->GetPos();
    const RECT cuts[] = {{key.left + 3, key.top + 2, key.right - 5, key.bottom - 7},
                         {180, 0, 300, 60},
                         {0, 150, 640, 170},
                         {600, 180, 640, 360},
                         {20, 250, 30, 355}};
    h.Find("key")->SetBkColor(0xFF20C020);
    h.Find("wide")->SetBkColor(0xFF703050);
    h.Find("scrolled")->SetBkColor(0xFFFF8000);
    for (const RECT& r : cuts) h.pm.Invalidate(r);
    h.pm.Render();
    // Only the parts and the recoloured controls were painted: elsewhere the buffer keeps the first paint.
    QImage after = reference();
    QRegion parts;
    auto add = [&](const RECT& r) { parts += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    for (const RECT& r : cuts) add(r);
    for (const char* name : {"key", "wide", "scrolled"}) add(h.Find(name)->GetPos());
    int differing = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb want = parts.contains(QPoint(x, y)) ? after.pixel(x, y) : whole.pixel(x, y);
            differing += h.pm.GetBackBuffer().pixel(x, y) != want;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(after, whole);
}

// In the walk small rounded controls paint under their rectangle and get their corner pixels back after:
// the pixels must be those of the rounded clip (a painter no walk knows), with corners over translucent
// and opaque parents, a rounded child across its rounded parent's corner, corners too many to keep, and
// parts that cut through corners.
TEST(Render, RoundedControlsInTheWalkLeaveTheirCornersAsTheRoundedClipDoes) {
    Host h(R"(<HorizontalLayout name="root" bkcolor="#FF203040" inset="4,4,4,4" childpadding="3">
      <Control name="a" width="20" height="20" bkcolor="#FFC02020" borderround="6,6"/>
      <Button name="b" width="30" height="30" bkcolor="#80F0F0F0" borderround="6,6" text="B" textcolor="#FF00FF00"/>
      <VerticalLayout width="40" height="40" bkcolor="#C0208020" borderround="8,8">
        <Control float="true" pos="-4,-4,14,14" bkcolor="#FFFF00FF" borderround="6,6"/>
        <Control float="true" pos="20,22,40,40" bkimage="img/led.png" borderround="5,5"/>
      </VerticalLayout>
      <Control name="big" width="100" height="100" bkcolor="#FF305070" borderround="40,40"/>
      <Control width="22" height="22" bkcolor="#FF262A33" borderround="3,3"/>
    </HorizontalLayout>)", 260, 110);
    ASSERT_NE(h.root, nullptr) << h.error;
    auto reference = [&] {
        QImage img(260, 110, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setClipRect(img.rect());
        h.root->Paint(&p, RECT{0, 0, 260, 110}, nullptr);
        return img;
    };
    h.pm.Invalidate();
    h.pm.Render();
    const QImage whole = reference();
    ASSERT_EQ(h.pm.GetBackBuffer(), whole);
    // The rounded clip leaves a's corners to the root's colour.
    const RECT a = h.Find("a")->GetPos();
    EXPECT_EQ(whole.pixel(a.left, a.top), qRgb(0x20, 0x30, 0x40));
    EXPECT_EQ(whole.pixel(a.left + 10, a.top + 10), qRgb(0xC0, 0x20, 0x20));
    const RECT b = h.Find("b")->GetPos();
    const RECT cuts[] = {{a.left + 1, a.top, a.right, a.bottom - 1},
                         {b.left, b.top + 1, b.left + 9, b.bottom},
                         {0, 0, 260, 8},
                         {60, 30, 75, 60}};
    h.Find("a")->SetBkColor(0xFF20C020);
    h.Find("big")->SetBkColor(0xFF703050);
    for (const RECT& r : cuts) h.pm.Invalidate(r);
    h.pm.Render();
    const QImage after = reference();
    QRegion parts;
    for (const RECT& r : cuts) parts += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    for (const char* name : {"a", "big"}) {
        const RECT r = h.Find(name)->GetPos();
        parts += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    int differing = 0;
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 260; ++x) {
            const QRgb want = parts.contains(QPoint(x, y)) ? after.pixel(x, y) : whole.pixel(x, y);
            differing += h.pm.GetBackBuffer().pixel(x, y) != want;
        }
    EXPECT_EQ(differing, 0);
}

// A window's paint copies the manager's buffer into the backing store without a painter where the store
// is an image of a 32-bit format: its bytes must be those a Source draw of each rectangle wrote, alpha
// included (an RGB store keeps what the draw left there too), over translucent, transparent and opaque
// pixels, for rectangles cut by either image and taller than Qt's threading threshold.
TEST(Render, TheRegionCopyWritesTheBytesASourceDrawOfTheRegionWrites) {
    QImage source(300, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const int a = (x * 7 + y * 3) % 256;  // 0 (transparent) to 255 (opaque)
            source.setPixel(x, y, qPremultiply(qRgba((x * 5) % 256, (y * 11) % 256, (x + y) % 256, a)));
        }
    QRegion region(QRect(10, 10, 40, 30));
    region += QRect(100, 0, 120, 150);   // taller than 96 rows
    region += QRect(35, 25, 50, 20);     // overlapping the first
    region += QRect(250, 180, 80, 40);   // past the source's right and bottom
    region += QRect(-5, 190, 20, 30);    // before its left
    struct Case {
        QImage::Format target;
        QSize size;
        bool copied;
    };
    const Case cases[] = {
        {QImage::Format_ARGB32_Premultiplied, {300, 200}, true},
        {QImage::Format_RGB32, {300, 200}, true},
        {QImage::Format_RGB32, {260, 195}, true},  // a store smaller than the buffer
        {QImage::Format_ARGB32_Premultiplied, {320, 240}, true},
        {QImage::Format_RGB888, {300, 200}, false},
        {QImage::Format_ARGB32, {300, 200}, false},
    };
    for (const Case& c : cases) {
        QImage start(c.size, c.target);
        start.fill(QColor(10, 200, 30));
        QImage want = start.copy();
        {
            QPainter p(&want);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& part : region) {
                const QRect area = part & source.rect();
                p.drawImage(area, source, area);
            }
        }
        QImage got = start.copy();
        ASSERT_EQ(CopyImageRegion(got, source, region), c.copied) << c.target;
        if (!c.copied) {
            EXPECT_EQ(got, start) << c.target;
            continue;
        }
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            differing += std::memcmp(got.constScanLine(y), want.constScanLine(y), static_cast<std::size_t>(got.width()) * 4) != 0;
        EXPECT_EQ(differing, 0) << c.target << " " << c.size.width();
    }
    // A scaled source needs the painter.
    QImage scaled = source.copy();
    scaled.setDevicePixelRatio(2);
    QImage target(300, 200, QImage::Format_RGB32);
    EXPECT_FALSE(CopyImageRegion(target, scaled, region));
}

// A batch hands the window its rectangles at its end, a run of keys a narrow gap apart as one; outside a
// batch each goes at once. What the buffer paints is the same either way.
TEST(Render, InvalidationsOfABatchReachTheWindowAtItsEndAsMergedRuns) {
    Host h(R"(<VerticalLayout name="root" bkcolor="#FF203040"/>)", 200, 100);
    ASSERT_NE(h.root, nullptr) << h.error;
    std::vector<RECT> seen;
    h.pm.SetInvalidateHandler([&](const RECT& r) { seen.push_back(r); });
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    h.pm.Invalidate(RECT{10, 10, 32, 32});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(same(seen[0], RECT{10, 10, 32, 32}));
    h.pm.Render();
    seen.clear();
    {
        CInvalidateBatch outer(&h.pm);
        {
            CInvalidateBatch inner(&h.pm);
            for (int x : {10, 34, 58}) h.pm.Invalidate(RECT{x, 10, x + 22, 32});  // 22 wide, 2 apart
        }
        EXPECT_TRUE(seen.empty()) << "an inner batch's end hands nothing over";
        h.pm.Invalidate(RECT{150, 70, 170, 90});
        h.pm.Invalidate(RECT{190, 90, 260, 130});  // cut to the client area
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(same(seen[0], RECT{10, 10, 80, 32}));
    EXPECT_TRUE(same(seen[1], RECT{150, 70, 170, 90}));
    EXPECT_TRUE(same(seen[2], RECT{190, 90, 200, 100}));
    EXPECT_TRUE(same(h.pm.GetDirtyRect(), RECT{10, 10, 200, 100}));
    EXPECT_TRUE(same(h.pm.Render(), RECT{10, 10, 200, 100}));
    seen.clear();
    h.pm.Invalidate(RECT{0, 0, 5, 5});
    EXPECT_EQ(seen.size(), 1u) << "after the batch each goes at once again";
}
