// Draws the skin's images into img/ and icon/ of the skin folder given as the first argument. Everything is drawn at twice the
// size the skin shows it at 96 DPI, so the images stay sharp up to 192 DPI.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kScale = 2;
const QColor kAccent(0xE5, 0x38, 0x3B);
const QColor kGlyphNormal(0x9A, 0xA0, 0xAA);
const QColor kGlyphHot(0xFF, 0xFF, 0xFF);
const QColor kPanel(0x1B, 0x1E, 0x25);
const QColor kLine(0x3A, 0x3F, 0x4A);

QString g_folder;
int g_failures = 0;

// name is relative to img/ unless it names a folder of its own ("common/...", "power/...").
void Save(const QImage& image, const char* name) {
    const QString file = QString::fromUtf8(name);
    const bool ownFolder = file.contains('/') && !file.startsWith("../");
    QString path = g_folder + (ownFolder ? "/" : "/img/") + file;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        ++g_failures;
    }
}

// An image of w x h logical pixels with a painter in logical coordinates.
void Draw(const char* name, int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image(w * kScale, h * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(kScale, kScale);
    paint(p);
    p.end();
    Save(image, name);
}

QPen GlyphPen(const QColor& c, double width = 1.6) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Caption glyphs, 20 x 20.
void Close(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c));
    p.drawLine(QPointF(6, 6), QPointF(14, 14));
    p.drawLine(QPointF(14, 6), QPointF(6, 14));
}
void Minimize(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c));
    p.drawLine(QPointF(5.5, 10.5), QPointF(14.5, 10.5));
}
void Maximize(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    p.drawRoundedRect(QRectF(5.5, 5.5, 9, 9), 1.5, 1.5);
}
void Restore(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    p.drawRoundedRect(QRectF(5, 7.5, 7.5, 7.5), 1.2, 1.2);
    QPainterPath back;
    back.moveTo(7.5, 5);
    back.lineTo(15, 5);
    back.lineTo(15, 12.5);
    p.drawPath(back);
}
void Skin(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    QPainterPath palette;
    palette.moveTo(10, 3.5);
    palette.cubicTo(14.5, 3.5, 17, 6.5, 16.5, 10);
    palette.cubicTo(16, 12.5, 13, 12, 12.5, 13.5);
    palette.cubicTo(12, 15.5, 13.5, 16.5, 10, 16.5);
    palette.cubicTo(6, 16.5, 3.5, 13.5, 3.5, 10);
    palette.cubicTo(3.5, 6.5, 6, 3.5, 10, 3.5);
    p.drawPath(palette);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (QPointF d : {QPointF(7, 8), QPointF(10, 6.3), QPointF(13.2, 7.8), QPointF(7, 12)}) p.drawEllipse(d, 1.1, 1.1);
}
void Gamepad(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    QPainterPath pad;
    pad.moveTo(6, 6.5);
    pad.lineTo(14, 6.5);
    pad.cubicTo(16.5, 6.5, 17.5, 9, 18, 12);
    pad.cubicTo(18.5, 15, 16, 16, 14.5, 14);
    pad.lineTo(13, 12.5);
    pad.lineTo(7, 12.5);
    pad.lineTo(5.5, 14);
    pad.cubicTo(4, 16, 1.5, 15, 2, 12);
    pad.cubicTo(2.5, 9, 3.5, 6.5, 6, 6.5);
    p.drawPath(pad);
    p.drawLine(QPointF(6.5, 8.3), QPointF(6.5, 10.7));
    p.drawLine(QPointF(5.3, 9.5), QPointF(7.7, 9.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(13, 8.8), 0.9, 0.9);
    p.drawEllipse(QPointF(14.6, 10.3), 0.9, 0.9);
}
void Cloud(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    QPainterPath cloud;
    cloud.moveTo(6, 15);
    cloud.cubicTo(3, 15, 2.5, 11, 5.5, 10.5);
    cloud.cubicTo(5.5, 6.5, 11, 5, 12.5, 8.5);
    cloud.cubicTo(15.5, 7.5, 17.5, 10, 16, 12);
    cloud.cubicTo(18, 12.5, 17.5, 15, 15.5, 15);
    cloud.closeSubpath();
    p.drawPath(cloud);
}
void Eye(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    QPainterPath eye;
    eye.moveTo(2.5, 10);
    eye.cubicTo(6, 4.5, 14, 4.5, 17.5, 10);
    eye.cubicTo(14, 15.5, 6, 15.5, 2.5, 10);
    p.drawPath(eye);
    p.drawEllipse(QPointF(10, 10), 2.6, 2.6);
}
void Gear(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        double r = (i % 2 == 0) ? 7.2 : 5.6;
        QPointF p0(10 + r * std::cos(a0), 10 + r * std::sin(a0));
        QPointF p1(10 + r * std::cos(a1), 10 + r * std::sin(a1));
        if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    p.drawPath(gear);
    p.drawEllipse(QPointF(10, 10), 2.4, 2.4);
}

void CaptionGlyph(const char* base, void (*glyph)(QPainter&, const QColor&)) {
    std::string n = std::string(base) + "_normal.png";
    std::string h = std::string(base) + "_hot.png";
    Draw(n.c_str(), 20, 20, [&](QPainter& p) { glyph(p, kGlyphNormal); });
    Draw(h.c_str(), 20, 20, [&](QPainter& p) { glyph(p, kGlyphHot); });
}

// The emblem: two interlocking chevrons in a hexagon.
void Emblem(QPainter& p, double size, bool onTile) {
    double s = size / 32.0;
    if (onTile) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x14, 0x16, 0x1B));
        p.drawRoundedRect(QRectF(0, 0, size, size), 7 * s, 7 * s);
    }
    QPainterPath hex;
    for (int i = 0; i < 6; ++i) {
        double a = M_PI / 6 + i * M_PI / 3;
        QPointF pt(16 * s + 12.5 * s * std::cos(a), 16 * s + 12.5 * s * std::sin(a));
        if (i == 0) hex.moveTo(pt); else hex.lineTo(pt);
    }
    hex.closeSubpath();
    p.setPen(QPen(kAccent, 2.0 * s));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hex);
    QPainterPath chevron;
    chevron.moveTo(10 * s, 11 * s);
    chevron.lineTo(16 * s, 17 * s);
    chevron.lineTo(22 * s, 11 * s);
    chevron.lineTo(22 * s, 15 * s);
    chevron.lineTo(16 * s, 21 * s);
    chevron.lineTo(10 * s, 15 * s);
    chevron.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF3, 0xF5));
    p.drawPath(chevron);
    p.setBrush(kAccent);
    p.drawRect(QRectF(14.5 * s, 22 * s, 3 * s, 2.2 * s));
}

// The picture of the no-device state, 200 x 130: a mouse and a keyboard, unplugged.
void NoDevice(QPainter& p) {
    QPen line(kLine, 2.0);
    line.setJoinStyle(Qt::RoundJoin);
    line.setCapStyle(Qt::RoundCap);
    // keyboard
    p.setPen(line);
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(8, 52, 118, 52), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2C, 0x30, 0x3A));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 9; ++col) p.drawRoundedRect(QRectF(16 + col * 12, 60 + row * 11, 9, 8), 1.5, 1.5);
    p.drawRoundedRect(QRectF(40, 93, 54, 6), 1.5, 1.5);
    // mouse
    p.setPen(line);
    p.setBrush(kPanel);
    QPainterPath mouse;
    mouse.moveTo(150, 56);
    mouse.cubicTo(150, 44, 176, 44, 176, 56);
    mouse.lineTo(176, 88);
    mouse.cubicTo(176, 104, 150, 104, 150, 88);
    mouse.closeSubpath();
    p.drawPath(mouse);
    p.drawLine(QPointF(163, 47), QPointF(163, 62));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(161.5, 52, 3, 7), 1.5, 1.5);
    // the cable and its plug, apart from the socket
    QPen cable(kLine, 2.0);
    cable.setCapStyle(Qt::RoundCap);
    p.setPen(cable);
    p.setBrush(Qt::NoBrush);
    QPainterPath wire;
    wire.moveTo(163, 44);
    wire.cubicTo(163, 24, 130, 30, 118, 22);
    p.drawPath(wire);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5A, 0x60, 0x6C));
    p.save();
    p.translate(112, 19);
    p.rotate(-30);
    p.drawRoundedRect(QRectF(-10, -4, 12, 8), 1.5, 1.5);
    p.setBrush(QColor(0x8A, 0x90, 0x9C));
    p.drawRect(QRectF(-16, -2.8, 6, 5.6));
    p.restore();
    // the gap between plug and socket
    QPen dash(kAccent, 1.8);
    dash.setCapStyle(Qt::RoundCap);
    p.setPen(dash);
    p.drawLine(QPointF(88, 14), QPointF(84, 10));
    p.drawLine(QPointF(90, 22), QPointF(84, 22));
    p.drawLine(QPointF(88, 30), QPointF(84, 34));
}

// A small round notice mark for the message box, 36 x 36.
void Notice(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE5, 0x38, 0x3B, 0x2A));
    p.drawEllipse(QRectF(0, 0, 36, 36));
    p.setPen(QPen(kAccent, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(7, 7, 22, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(16.8, 11.5, 2.4, 8.5), 1.2, 1.2);
    p.drawEllipse(QPointF(18, 23.5), 1.5, 1.5);
}

// Menu item marks, 16 x 16.
void Globe(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.drawEllipse(QRectF(5.5, 2, 5, 12));
    p.drawLine(QPointF(2, 8), QPointF(14, 8));
}
void Power(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 1.8), QPointF(8, 7.5));
}

// Window backgrounds, 800 x 572 (the main window's size): a dark base with a soft light and a pattern of
// thin lines, in one accent colour per background.
void Background(QPainter& p, const QColor& base, const QColor& glow, int pattern) {
    const QRectF all(0, 0, 800, 572);
    QLinearGradient shade(0, 0, 0, 572);
    shade.setColorAt(0, base.lighter(115));
    shade.setColorAt(1, base.darker(130));
    p.fillRect(all, shade);
    QRadialGradient light(QPointF(600, 140), 520);
    QColor inner = glow;
    inner.setAlpha(70);
    QColor outer = glow;
    outer.setAlpha(0);
    light.setColorAt(0, inner);
    light.setColorAt(1, outer);
    p.fillRect(all, light);
    QColor line = glow;
    line.setAlpha(26);
    p.setPen(QPen(line, 1.0));
    if (pattern == 0) {
        for (int x = -572; x < 800; x += 28) p.drawLine(QPointF(x, 572), QPointF(x + 572, 0));
    } else if (pattern == 1) {
        for (int y = 0; y < 572; y += 24) {
            QPainterPath wave;
            wave.moveTo(0, y);
            for (int x = 0; x <= 800; x += 40) wave.quadTo(x + 20, y + ((x / 40) % 2 ? -8 : 8), x + 40, y);
            p.drawPath(wave);
        }
    } else if (pattern == 2) {
        const double r = 18;
        for (int row = 0; row * r * 1.5 < 600; ++row)
            for (int col = 0; col * r * 1.732 < 830; ++col) {
                const double cx = col * r * 1.732 + (row % 2 ? r * 0.866 : 0);
                const double cy = row * r * 1.5;
                QPolygonF hex;
                for (int k = 0; k < 6; ++k) {
                    const double a = (60.0 * k + 30.0) * M_PI / 180.0;
                    hex << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
                }
                p.drawPolygon(hex);
            }
    } else {
        for (int i = 0; i < 14; ++i) p.drawEllipse(QPointF(600, 140), 40.0 + i * 48, 40.0 + i * 48);
    }
}

struct SkinBackground {
    const char* name;
    QColor base;
    QColor glow;
    int pattern;
};
const SkinBackground kBackgrounds[] = {
    {"skin/bg_ember", QColor(0x14, 0x0F, 0x10), QColor(0xE5, 0x38, 0x3B), 0},
    {"skin/bg_tide", QColor(0x0C, 0x12, 0x1A), QColor(0x34, 0x78, 0xF6), 1},
    {"skin/bg_grove", QColor(0x0D, 0x14, 0x10), QColor(0x2F, 0xC0, 0x7A), 2},
    {"skin/bg_dusk", QColor(0x12, 0x0E, 0x18), QColor(0x9B, 0x51, 0xE0), 3},
};

void DrawBackgrounds() {
    Draw("common/background.png", 800, 572, [](QPainter& p) {
        Background(p, QColor(0x0F, 0x11, 0x15), QColor(0x3A, 0x3F, 0x4A), 0);
    });
    for (const SkinBackground& b : kBackgrounds) {
        const QString full = QString::fromUtf8(b.name) + ".png";
        const QString thumb = QString::fromUtf8(b.name) + "_thumb.png";
        Draw(full.toUtf8().constData(), 800, 572, [&b](QPainter& p) { Background(p, b.base, b.glow, b.pattern); });
        // The popup's picture of it, 80 x 57.
        Draw(thumb.toUtf8().constData(), 80, 57, [&b](QPainter& p) {
            p.scale(0.1, 0.1);
            Background(p, b.base, b.glow, b.pattern);
        });
    }
}

// The page sliders: a track, the filled part (grey, or the accent on the active DPI stage) and two thumbs.
// The bars are 30 high with the line in the middle, as tall as the sliders, so they stretch only sideways.
// The mouse's two main keys, plain and in each special mode's colour, and the special modes' mouse outlines.
void DrawMouseKeys() {
    const struct {
        const char* special;
        const char* digit;
        QColor colour;
    } kinds[] = {{"", "", kGlyphNormal}, {"_special", "", QColor(0, 160, 255)}, {"_special", "1", QColor(229, 56, 59)},
                 {"_special", "2", QColor(63, 185, 80)}};
    for (const auto& k : kinds)
        for (const char* side : {"left", "right"})
            for (const char* state : {"normal", "down"}) {
                const std::string name = std::string("ms/key_") + side + k.special + "_" + state + k.digit + ".png";
                const QColor c = std::string(state) == "down" ? k.colour.lighter(140) : k.colour;
                Draw(name.c_str(), 60, 120, [c](QPainter& p) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(c);
                    p.drawRoundedRect(QRectF(2, 2, 56, 116), 20, 20);
                });
            }
    const QColor outlines[] = {QColor(229, 56, 59), QColor(63, 185, 80), QColor(0, 160, 255)};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "ms/mouse" + std::to_string(i + 1) + ".png";
        const QColor c = outlines[i];
        Draw(name.c_str(), 286, 480, [c](QPainter& p) {
            p.setPen(QPen(c, 4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(20, 20, 246, 440), 110, 110);
        });
    }
}

void DrawSliders() {
    auto bar = [](const char* name, const QColor& c) {
        Draw(name, 16, 30, [c](QPainter& p) { p.fillRect(QRectF(0, 13, 16, 4), c); });
    };
    bar("common/SliderBar_Track.png", kLine);
    bar("common/SliderBar_BK1.png", kGlyphNormal);
    bar("common/SliderBar_BK3.png", kAccent);
    auto thumb = [](const char* name, const QColor& c) {
        Draw(name, 12, 20, [c](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(1, 1, 10, 18), 3, 3);
        });
    };
    thumb("common/SliderBar1_Thumb.png", kGlyphHot);
    thumb("common/SliderBar2_Thumb.png", kAccent);
    // The lamp of a DPI stage: white, tinted by the page.
    Draw("common/dpi_lamp.png", 12, 12, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 10, 10));
    });
}

// The pictures' buttons. A key cap, 44 x 34: a dark cap with a lighter top face. The light, 24 x 24: a
// white glow the page tints with the button's colour.
void DrawPictureButtons() {
    Draw("keycap.png", 44, 34, [](QPainter& p) {
        p.setPen(QPen(kLine, 1.0));
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(0.5, 0.5, 43, 33), 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x26, 0x2A, 0x33));
        p.drawRoundedRect(QRectF(4, 3, 36, 25), 4, 4);
    });
    Draw("light.png", 24, 24, [](QPainter& p) {
        QRadialGradient glow(QPointF(12, 12), 12);
        glow.setColorAt(0, QColor(255, 255, 255, 255));
        glow.setColorAt(0.45, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(0, 0, 24, 24));
    });
    // A light along a rim, 30 x 8, tinted the same way.
    Draw("light_bar.png", 30, 8, [](QPainter& p) {
        QLinearGradient glow(QPointF(0, 0), QPointF(0, 8));
        glow.setColorAt(0, QColor(255, 255, 255, 120));
        glow.setColorAt(0.5, QColor(255, 255, 255, 255));
        glow.setColorAt(1, QColor(255, 255, 255, 120));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(QRectF(0, 0, 30, 8), 4, 4);
    });
    // The mark of a key that no longer does what it did, 22 x 22: a corner in the accent at the top right.
    Draw("keyset_mark.png", 22, 22, [](QPainter& p) {
        QPainterPath corner;
        corner.moveTo(13, 0);
        corner.lineTo(22, 0);
        corner.lineTo(22, 9);
        corner.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPath(corner);
    });
}

// The check boxes, 20 x 20: an empty box, and the accent box with a white tick.
void DrawChecks() {
    Draw("common/check_normal.png", 20, 20, [](QPainter& p) {
        p.setPen(QPen(kGlyphNormal, 1.4));
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(3, 3, 14, 14), 3, 3);
    });
    Draw("common/check_selected.png", 20, 20, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(2.3, 2.3, 15.4, 15.4), 3, 3);
        p.setPen(GlyphPen(kGlyphHot, 1.8));
        QPainterPath tick;
        tick.moveTo(6, 10.2);
        tick.lineTo(8.8, 13);
        tick.lineTo(14, 7);
        p.drawPath(tick);
    });
}

// The listed mice's picture, as large as its view (300 x 226): the outline of a mouse seen from above, its
// buttons' seams, the wheel, the side buttons' grooves and the cable, where the pages put the keys.
void MouseTop(QPainter& p) {
    QPainterPath body;
    body.moveTo(150, 8);
    body.cubicTo(186, 8, 204, 30, 206, 62);
    body.lineTo(208, 112);
    body.cubicTo(210, 146, 186, 162, 150, 162);
    body.cubicTo(114, 162, 90, 146, 92, 112);
    body.lineTo(94, 62);
    body.cubicTo(96, 30, 114, 8, 150, 8);
    p.setPen(QPen(kLine, 2.0));
    p.setBrush(kPanel);
    p.drawPath(body);
    QPen seam(kLine, 1.4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(seam);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(150, 9), QPointF(150, 46));
    QPainterPath skirt;
    skirt.moveTo(95, 48);
    skirt.quadTo(150, 62, 205, 48);
    p.drawPath(skirt);
    // the wheel
    p.setBrush(QColor(0x2C, 0x30, 0x3A));
    p.drawRoundedRect(QRectF(145, 22, 10, 26), 4, 4);
    // the side buttons' grooves
    for (double y : {60.0, 84.0, 104.0}) {
        p.drawLine(QPointF(93, y), QPointF(101, y));
        p.drawLine(QPointF(199, y), QPointF(207, y));
    }
    // the cable
    p.setPen(QPen(kLine, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(150, 8);
    cable.cubicTo(150, 0, 168, 2, 176, 0);
    p.drawPath(cable);
}

// The main window's own mouse pad, 360 x 220: a dark cloth surface whose rim is lit, seen from above, with
// the cable's bump at the top.
void MousePad(QPainter& p) {
    const QRectF pad(20, 30, 320, 170);
    QLinearGradient rim(pad.topLeft(), pad.bottomRight());
    rim.setColorAt(0, kAccent);
    rim.setColorAt(0.5, QColor(0x9B, 0x51, 0xE0));
    rim.setColorAt(1, QColor(0x34, 0x78, 0xF6));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawRoundedRect(pad, 16, 16);
    p.setBrush(kPanel);
    p.drawRoundedRect(pad.adjusted(5, 5, -5, -5), 12, 12);
    QPen weave(QColor(0x26, 0x2A, 0x33), 1.0);
    p.setPen(weave);
    for (double x = pad.left() + 18; x < pad.right() - 10; x += 12) p.drawLine(QPointF(x, pad.top() + 12), QPointF(x, pad.bottom() - 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2C, 0x30, 0x3A));
    p.drawRoundedRect(QRectF(160, 18, 40, 16), 5, 5);
    p.setPen(QPen(kLine, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(180, 18), QPointF(180, 2));
}

// A webcam's picture on its page, 240 x 170: the camera on its clip, its lens and the ring of light
// around it, seen from the front.
void Webcam(QPainter& p) {
    p.setPen(QPen(kLine, 2.0));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(30, 30, 180, 84), 42, 42);
    // the clip that holds it on a screen
    p.drawRoundedRect(QRectF(100, 114, 40, 14), 4, 4);
    p.drawRoundedRect(QRectF(70, 128, 100, 12), 5, 5);
    // the ring of light and the lens
    QRadialGradient ring(QPointF(120, 72), 36);
    ring.setColorAt(0.72, QColor(0x2C, 0x30, 0x3A));
    ring.setColorAt(0.86, QColor(0xE8, 0xEA, 0xED, 90));
    ring.setColorAt(1.0, QColor(0x2C, 0x30, 0x3A));
    p.setBrush(ring);
    p.drawEllipse(QPointF(120, 72), 36, 36);
    p.setBrush(QColor(0x0A, 0x0B, 0x0E));
    p.drawEllipse(QPointF(120, 72), 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x34, 0x78, 0xF6, 140));
    p.drawEllipse(QPointF(114, 66), 6, 6);
    // the microphones either side
    p.setBrush(kLine);
    for (double x : {58.0, 182.0}) p.drawEllipse(QPointF(x, 72), 3, 3);
}

// The light-synchronisation button under the device list, 216 x 34: a ring of two arrows before its text,
// in the accent while the listed devices take one light, grey while they do not, and lit under the mouse.
void SyncButton(QPainter& p, const QColor& glyph, const QColor& frame, const QColor& back) {
    p.setPen(QPen(frame, 1.2));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0.6, 0.6, 214.8, 32.8), 5, 5);
    p.setPen(GlyphPen(glyph, 1.6));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(13, 10, 14, 14);
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.drawLine(QPointF(26.2, 13.5), QPointF(26.4, 9.2));
    p.drawLine(QPointF(26.2, 13.5), QPointF(22.2, 12.6));
    p.drawLine(QPointF(13.8, 20.5), QPointF(13.6, 24.8));
    p.drawLine(QPointF(13.8, 20.5), QPointF(17.8, 21.4));
}

// The main window's own hub, 440 x 120: a long body with twelve ports, the lights above them.
void Hub(QPainter& p) {
    p.setPen(QPen(kLine, 2.0));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(8, 20, 424, 84), 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0A, 0x0B, 0x0E));
    for (int n = 0; n < 12; ++n) p.drawRoundedRect(QRectF(29 + n * 33, 70, 20, 12), 2, 2);
    // the cable
    p.setPen(QPen(kLine, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(432, 62), QPointF(440, 62));
}

// The main window's own headset, 240 x 200: the band over both cups, the microphone, and the cup whose ring
// the light colours (the page puts the light there).
void Headset(QPainter& p) {
    p.setPen(QPen(kLine, 8.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(40, 20, 160, 170), 20 * 16, 140 * 16);
    p.setPen(QPen(kLine, 2.0));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(20, 96, 60, 80), 24, 24);
    p.drawRoundedRect(QRectF(160, 96, 60, 80), 24, 24);
    // the microphone
    p.setPen(QPen(kLine, 3.0, Qt::SolidLine, Qt::RoundCap));
    QPainterPath boom;
    boom.moveTo(40, 170);
    boom.quadTo(60, 196, 104, 190);
    p.drawPath(boom);
    p.setPen(Qt::NoPen);
    p.setBrush(kLine);
    p.drawEllipse(QPointF(106, 190), 5, 5);
}

// The surface calibration's picture while it runs, 160 x 120: the mouse and the loop it is to be moved in.
void MouseMove(QPainter& p) {
    p.setPen(QPen(kAccent, 2.0, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(22, 14, 116, 92));
    p.setPen(GlyphPen(kAccent, 2.0));
    p.drawLine(QPointF(132, 44), QPointF(137, 54));
    p.drawLine(QPointF(137, 54), QPointF(144, 46));
    QPainterPath body;
    body.moveTo(80, 34);
    body.cubicTo(94, 34, 100, 44, 100, 56);
    body.lineTo(100, 70);
    body.cubicTo(100, 84, 92, 90, 80, 90);
    body.cubicTo(68, 90, 60, 84, 60, 70);
    body.lineTo(60, 56);
    body.cubicTo(60, 44, 66, 34, 80, 34);
    p.setPen(QPen(kLine, 2.0));
    p.setBrush(kPanel);
    p.drawPath(body);
    p.setPen(QPen(kLine, 1.4));
    p.drawLine(QPointF(80, 35), QPointF(80, 52));
}

// The update badge over the caption's settings button (40 x 52, the button's size): a dot at its top right.
void UpdateBadge(QPainter& p) {
    p.setPen(QPen(QColor(0x0A, 0x0B, 0x0E), 1.5));
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(29, 17), 4, 4);
}

// Battery states, 32 x 16: on battery (a quarter filled), charging (a bolt), full, and charging on the
// wireless pad (a bolt with two waves).
void Battery(QPainter& p, double fill) {
    p.setPen(QPen(kGlyphNormal, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 2.5, 25, 11), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyphNormal);
    p.drawRoundedRect(QRectF(27.5, 5.5, 3, 5), 1, 1);
    if (fill > 0) p.drawRoundedRect(QRectF(4, 5, 20 * fill, 6), 1, 1);
}
void Bolt(QPainter& p, double x) {
    QPainterPath bolt;
    bolt.moveTo(x + 3, 3.5);
    bolt.lineTo(x - 1.5, 8.6);
    bolt.lineTo(x + 1.2, 8.6);
    bolt.lineTo(x - 0.8, 12.5);
    bolt.lineTo(x + 4, 7.2);
    bolt.lineTo(x + 1.2, 7.2);
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(bolt);
}
void DrawPowerStates() {
    Draw("power/powered.png", 32, 16, [](QPainter& p) { Battery(p, 0.25); });
    Draw("power/powering.png", 32, 16, [](QPainter& p) {
        Battery(p, 0);
        Bolt(p, 13);
    });
    Draw("power/power.png", 32, 16, [](QPainter& p) { Battery(p, 1); });
    Draw("power/wuxian_powering.png", 32, 16, [](QPainter& p) {
        Battery(p, 0);
        Bolt(p, 9);
        p.setPen(GlyphPen(kAccent, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(12, 4, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(11, 2, 12, 12), -60 * 16, 120 * 16);
    });
    // The wireless link beside a battery: a dot with two waves above it.
    Draw("power/wuxian_logo.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(8, 12), 1.6, 1.6);
        p.setPen(GlyphPen(kAccent, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 8, 8, 8), 40 * 16, 100 * 16);
        p.drawArc(QRectF(1, 5, 14, 14), 40 * 16, 100 * 16);
    });
}

// What the pad found on its charging spot, 16 x 24: no phone, or a phone of one of three kinds told
// apart by the mark on its screen (a dot, a bar, a ring).
void Phone(QPainter& p, int mark) {
    p.setPen(QPen(kGlyphNormal, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 21), 2.5, 2.5);
    p.setPen(GlyphPen(kGlyphNormal, 1.2));
    p.drawLine(QPointF(6.5, 19.5), QPointF(9.5, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    switch (mark) {
    case 0: {
        p.setPen(GlyphPen(kAccent, 1.6));
        p.drawLine(QPointF(1, 22), QPointF(15, 2));
        break;
    }
    case 1: p.drawEllipse(QPointF(8, 10), 2.2, 2.2); break;
    case 2: p.drawRoundedRect(QRectF(5, 9, 6, 2.4), 1, 1); break;
    default:
        p.setPen(QPen(kAccent, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 10), 2.6, 2.6);
        break;
    }
}
void DrawPhoneTypes() {
    const char* names[] = {"power/Phone_type_no_device.png", "power/Phone_type_iphone.png",
                           "power/Phone_type_samsung.png", "power/Phone_type_other.png"};
    for (int i = 0; i < 4; ++i) Draw(names[i], 16, 24, [i](QPainter& p) { Phone(p, i); });
}

// The device list rows' pictures, as wide and high as a row (216 x 48, stretched to the row): the device's
// kind as a glyph at the left, grey, white on the selected row with the accent bar before it, and with a
// small ring of arrows where the row's light follows the synchronised light.
void KindGlyph(QPainter& p, int kind, const QColor& c) {
    p.save();
    p.translate(14, 12);  // a 24 x 24 box
    p.setPen(GlyphPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case 1:  // keyboard
        p.drawRoundedRect(QRectF(1, 6, 22, 12), 2, 2);
        for (int col = 0; col < 5; ++col) p.drawPoint(QPointF(4.5 + col * 3.8, 10));
        p.drawLine(QPointF(7, 14.5), QPointF(17, 14.5));
        break;
    case 2: {  // mouse
        QPainterPath m;
        m.moveTo(7, 8);
        m.cubicTo(7, 2, 17, 2, 17, 8);
        m.lineTo(17, 15);
        m.cubicTo(17, 23, 7, 23, 7, 15);
        m.closeSubpath();
        p.drawPath(m);
        p.drawLine(QPointF(12, 3.5), QPointF(12, 9));
        break;
    }
    case 3:  // mouse pad, hard
    case 7:  // mouse pad, lit
        p.drawRoundedRect(QRectF(1.5, 5, 21, 14), 3, 3);
        if (kind == 7) p.drawRoundedRect(QRectF(4.5, 8, 15, 8), 2, 2);
        break;
    case 4:  // headset
        p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(2.5, 11, 4, 8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17.5, 11, 4, 8), 1.5, 1.5);
        break;
    case 8:  // webcam: the camera on its clip
        p.drawRoundedRect(QRectF(3, 5, 18, 11), 5.5, 5.5);
        p.drawEllipse(QPointF(12, 10.5), 2.6, 2.6);
        p.drawLine(QPointF(12, 16), QPointF(12, 19));
        p.drawLine(QPointF(7.5, 19.5), QPointF(16.5, 19.5));
        break;
    case 5:  // hub
        p.drawRoundedRect(QRectF(3, 8, 18, 8), 2, 2);
        for (int port = 0; port < 3; ++port) p.drawRect(QRectF(5.5 + port * 4.8, 10.8, 2.4, 2.4));
        p.drawLine(QPointF(12, 8), QPointF(12, 3));
        break;
    default:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
        p.drawPoint(QPointF(12, 16));
        p.drawLine(QPointF(12, 8), QPointF(12, 12.5));
        break;
    }
    p.restore();
}
void DrawDeviceRowPictures() {
    struct Kind {
        const char* stem;
        int glyph;
    };
    const Kind kinds[] = {{"kb_device", 1}, {"ms_device", 2}, {"hard_mp_device", 3}, {"soft_mp_device", 7},
                          {"webcam_device", 8}, {"headset_device", 4}, {"hub_device", 5}, {"unknow_device", 0}};
    for (const Kind& k : kinds) {
        for (int selected : {0, 1}) {
            for (int synchro : {0, 1}) {
                const std::string name = std::string("common/device_ico/") + k.stem + (synchro ? "_synchro" : "") +
                                         (selected ? "_selected.png" : "_normal.png");
                Draw(name.c_str(), 216, 48, [&](QPainter& p) {
                    if (selected) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kAccent);
                        p.drawRoundedRect(QRectF(0, 10, 3, 28), 1.5, 1.5);
                    }
                    KindGlyph(p, k.glyph, selected ? kGlyphHot : kGlyphNormal);
                    if (synchro) {
                        p.setPen(GlyphPen(kAccent, 1.2));
                        p.setBrush(Qt::NoBrush);
                        p.drawArc(QRectF(30, 28, 9, 9), 30 * 16, 300 * 16);
                    }
                });
            }
        }
    }
}

// The lighting editors' swatches: the ring around the selected one, 22 x 22, and the many-colour mark of
// a multicolour light step, 20 x 20.
void DrawLightSwatches() {
    Draw("common/swatch_ring.png", 22, 22, [](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x0F, 0x11, 0x15), 3.0));
        p.drawRoundedRect(QRectF(2.5, 2.5, 17, 17), 3, 3);
        p.setPen(QPen(kGlyphHot, 1.6));
        p.drawRoundedRect(QRectF(0.8, 0.8, 20.4, 20.4), 4, 4);
    });
    Draw("common/multicolor.png", 20, 20, [](QPainter& p) {
        QConicalGradient wheel(QPointF(10, 10), 90);
        for (int i = 0; i <= 6; ++i) wheel.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 230, 255));
        p.setPen(Qt::NoPen);
        p.setBrush(wheel);
        p.drawRoundedRect(QRectF(0, 0, 20, 20), 4, 4);
    });
}

// The macro page's glyphs: a press and a release arrow (20 x 20), and the record and stop marks (16 x 16).
void DrawMacroGlyphs() {
    const QColor press(0x4C, 0xC3, 0x8A), release(0xE0, 0xA4, 0x3C);
    const auto arrow = [](QPainter& p, const QColor& c, bool down) {
        p.setPen(GlyphPen(c, 1.8));
        const double tip = down ? 15 : 5, tail = down ? 5 : 15, wing = down ? 10.5 : 9.5;
        p.drawLine(QPointF(10, tail), QPointF(10, tip));
        p.drawLine(QPointF(5.5, wing), QPointF(10, tip));
        p.drawLine(QPointF(14.5, wing), QPointF(10, tip));
    };
    Draw("common/macro_down.png", 20, 20, [&](QPainter& p) { arrow(p, press, true); });
    Draw("common/macro_up.png", 20, 20, [&](QPainter& p) { arrow(p, release, false); });
    Draw("common/macro_record.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(3, 3, 10, 10));
    });
    Draw("common/macro_stop.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
    });
}

// The game tiles' pictures, as large as a tile's picture area (202 x 202): the picture of a game that has
// none of its own, and the special tile's (the eye, crossed out: the game that turns the lights off).
void DrawGameModePictures() {
    const auto panel = [](QPainter& p) {
        p.setPen(QPen(kLine, 1.0));
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(0.5, 0.5, 201, 201), 8, 8);
    };
    Draw("gamemode/no_image.png", 202, 202, [&](QPainter& p) {
        panel(p);
        p.save();
        p.translate(51, 51);
        p.scale(5, 5);  // the caption's 20 x 20 pad glyph, 100 x 100
        Gamepad(p, kGlyphNormal);
        p.restore();
    });
    Draw("gamemode/smart_eye_off_hand.png", 202, 202, [&](QPainter& p) {
        panel(p);
        p.save();
        p.translate(51, 51);
        p.scale(5, 5);
        Eye(p, kGlyphHot);
        p.setPen(GlyphPen(kAccent, 1.6));
        p.drawLine(QPointF(3.5, 16.5), QPointF(16.5, 3.5));
        p.restore();
    });

    // A game tile's boxes under the mouse (Part sizes at 96 DPI): remove and edit in its top right corner,
    // 25 x 25, the edit text box across its middle, 162 x 44; each grey, and white with the accent when hot.
    for (int hot : {0, 1}) {
        const QColor glyph = hot ? kGlyphHot : kGlyphNormal;
        const QColor back = hot ? kAccent : QColor(0x0A, 0x0B, 0x0E, 200);
        const char* suffix = hot ? "_hot.png" : "_normal.png";
        Draw((std::string("gamemode/tile_remove") + suffix).c_str(), 25, 25, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawEllipse(QRectF(0.5, 0.5, 24, 24));
            p.setPen(GlyphPen(glyph, 1.8));
            p.drawLine(QPointF(8.5, 8.5), QPointF(16.5, 16.5));
            p.drawLine(QPointF(16.5, 8.5), QPointF(8.5, 16.5));
        });
        Draw((std::string("gamemode/tile_edit") + suffix).c_str(), 25, 25, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawEllipse(QRectF(0.5, 0.5, 24, 24));
            p.setPen(GlyphPen(glyph, 1.6));
            QPainterPath pencil;
            pencil.moveTo(8, 17);
            pencil.lineTo(8.8, 13.8);
            pencil.lineTo(15.5, 7.1);
            pencil.lineTo(17.9, 9.5);
            pencil.lineTo(11.2, 16.2);
            pencil.closeSubpath();
            p.drawPath(pencil);
        });
        Draw((std::string("gamemode/tile_edit_text") + suffix).c_str(), 162, 44, [&](QPainter& p) {
            p.setPen(QPen(hot ? kAccent : kLine, 1.2));
            p.setBrush(QColor(0x0A, 0x0B, 0x0E, hot ? 230 : 190));
            p.drawRoundedRect(QRectF(0.6, 4.6, 160.8, 34.8), 17, 17);
        });
    }
    // The tile that adds a game: a dashed frame round a plus, 202 x 202; brighter under the mouse and pressed.
    for (int state : {0, 1, 2}) {
        static const char* const names[] = {"gamemode/tile_add.png", "gamemode/tile_add_hot.png", "gamemode/tile_add_pushed.png"};
        Draw(names[state], 202, 202, [&](QPainter& p) {
            const QColor c = state == 0 ? kGlyphNormal : (state == 1 ? kGlyphHot : kAccent);
            QPen dash(state == 0 ? kLine : c, 1.6, Qt::DashLine);
            p.setPen(dash);
            p.setBrush(state == 2 ? QColor(0xE5, 0x38, 0x3B, 30) : QColor(0x1B, 0x1E, 0x25, 160));
            p.drawRoundedRect(QRectF(1, 1, 200, 200), 8, 8);
            p.setPen(GlyphPen(c, 5));
            p.drawLine(QPointF(101, 71), QPointF(101, 131));
            p.drawLine(QPointF(71, 101), QPointF(131, 101));
        });
    }
    // The frame over the active game's tile, 222 x 222 (the tile's selection part), and the light a tile
    // under the mouse lays over its picture, 202 x 202.
    Draw("gamemode/tile_select.png", 222, 222, [](QPainter& p) {
        p.setPen(QPen(kAccent, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, 219, 219), 9, 9);
    });
    Draw("gamemode/tile_hot.png", 202, 202, [](QPainter& p) {
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 90), 1.5));
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 18));
        p.drawRoundedRect(QRectF(0.75, 0.75, 200.5, 200.5), 8, 8);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes on the environment (a build has no session, so no runtime folder) say nothing of the
    // images: only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    QGuiApplication app(argc, argv);
    g_folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_folder + "/img") || !QDir().mkpath(g_folder + "/icon") ||
        !QDir().mkpath(g_folder + "/common") || !QDir().mkpath(g_folder + "/skin")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    CaptionGlyph("btn_close", Close);
    CaptionGlyph("btn_min", Minimize);
    CaptionGlyph("btn_max", Maximize);
    CaptionGlyph("btn_restore", Restore);
    CaptionGlyph("btn_skin", Skin);
    CaptionGlyph("btn_gamemode", Gamepad);
    CaptionGlyph("btn_cloud", Cloud);
    CaptionGlyph("btn_smarteyes", Eye);
    CaptionGlyph("btn_set", Gear);
    Draw("logo.png", 32, 32, [](QPainter& p) { Emblem(p, 32, false); });
    Draw("no_device.png", 200, 130, NoDevice);
    Draw("notice.png", 36, 36, Notice);
    Draw("menu_lan.png", 16, 16, [](QPainter& p) { Globe(p, kGlyphNormal); });
    Draw("menu_exit.png", 16, 16, [](QPainter& p) { Power(p, kGlyphNormal); });
    DrawBackgrounds();
    DrawSliders();
    DrawMouseKeys();
    DrawPictureButtons();
    DrawChecks();
    DrawPowerStates();
    DrawPhoneTypes();
    DrawDeviceRowPictures();
    Draw("sysbtn/haveNewInfo.png", 40, 52, UpdateBadge);
    Draw("mousepad.png", 360, 220, MousePad);
    Draw("mouse_top.png", 300, 226, MouseTop);
    Draw("webcam.png", 240, 170, Webcam);
    Draw("hub.png", 440, 120, Hub);
    Draw("mouse_move.png", 160, 120, MouseMove);
    Draw("headset.png", 240, 200, Headset);
    Draw("common/tongbu_normal.png", 216, 34, [](QPainter& p) { SyncButton(p, kAccent, kAccent, QColor(0x26, 0x2A, 0x33)); });
    Draw("common/tongbu_hot.png", 216, 34, [](QPainter& p) { SyncButton(p, kGlyphHot, kAccent, QColor(0x3A, 0x3F, 0x4B)); });
    Draw("common/tongbu_disabled.png", 216, 34, [](QPainter& p) { SyncButton(p, kGlyphNormal, kLine, QColor(0x1B, 0x1E, 0x25)); });
    DrawLightSwatches();
    DrawMacroGlyphs();
    DrawGameModePictures();

    // The program and tray icon, at the sizes the desktop asks for; icon/107 and its small variant 108
    // are the ones the windows name.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing, true);
        Emblem(p, size, true);
        p.end();
        Save(icon, ("icon_" + std::to_string(size) + ".png").c_str());
        if (size == 64) Save(icon, "../icon/107.png");
        if (size == 16) Save(icon, "../icon/108.png");
    }
    return g_failures == 0 ? 0 : 1;
}
