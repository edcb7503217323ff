// Draws the skin's images into img/ and icon/ of the skin folder given as the first argument. Everything is drawn at twice the
// size the skin shows it at 96 DPI, so the images stay sharp up to 192 DPI.
#include <QDir>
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

// name is relative to img/ unless it names a folder of its own ("common/...", "skin/...").
void Save(const QImage& image, const char* name) {
    const QString file = QString::fromUtf8(name);
    const bool ownFolder = file.startsWith("common/") || file.startsWith("skin/");
    QString path = g_folder + (ownFolder ? "/" : "/img/") + file;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
    DrawPictureButtons();
    DrawChecks();
    DrawMacroGlyphs();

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
