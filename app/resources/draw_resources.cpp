// Draws the two committed pictures of the program: the synthesizer schematic that the control
// panel lays its editing boxes over, and the application icon.
//
//   draw_resources <folder> [overlay.png]
//
// writes <folder>/chip_scheme.png and <folder>/brantor-ico.png; the optional overlay is the
// schematic with the editing boxes outlined in red, for checking the layout by eye.

#include "common/SaveWhole.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

constexpr int kSchemeWidth = 902;
constexpr int kSchemeHeight = 440;
constexpr int kIconSize = 128;

const QString kFamily = QStringLiteral("DejaVu Sans");
const QColor kInk(0x2a, 0x2e, 0x35);
const QColor kMuted(0x6b, 0x72, 0x7c);
const QColor kAccent(0x1f, 0x6f, 0xb2);
constexpr qreal kPi = 3.14159265358979323846;

// The control panel places its editing boxes at these scene positions; the picture must keep
// them blank and put each label just left of its box.
struct Slot {
    const char* name;
    QRect rect;
};
const Slot kSlots[] = {
    {"Fref", QRect(95, 90, 90, 23)},   {"Fpfd", QRect(450, 90, 80, 23)},
    {"Fvco", QRect(739, 349, 90, 23)}, {"R", QRect(260, 117, 60, 23)},
    {"N", QRect(419, 365, 65, 23)},    {"FRAC", QRect(518, 351, 90, 23)},
    {"MOD", QRect(518, 381, 90, 23)},
};

QRectF slot(const char* name)
{
    for (const Slot& s : kSlots)
        if (QString::fromLatin1(s.name) == QString::fromLatin1(name))
            return QRectF(s.rect);
    return QRectF();
}

QFont font(int pixels, bool bold = false)
{
    QFont f(kFamily);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPen ink_pen(qreal width = 1.6)
{
    return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Text whose right end stops `gap` pixels left of a box, centred on the box's height.
void label_left_of(QPainter& p, const QRectF& box, const QString& text, qreal gap = 5)
{
    const QRectF area(0, box.top(), box.left() - gap, box.height());
    p.drawText(area, Qt::AlignRight | Qt::AlignVCenter, text);
}

void centred_text(QPainter& p, const QPointF& centre, const QString& text)
{
    const QRectF area(centre.x() - 200, centre.y() - 50, 400, 100);
    p.drawText(area, Qt::AlignCenter, text);
}

// A polyline wire whose last segment ends in a filled arrowhead at the last point.
void wire(QPainter& p, const std::vector<QPointF>& points, bool arrow = true)
{
    p.setPen(ink_pen());
    p.setBrush(Qt::NoBrush);
    QPolygonF line;
    for (const QPointF& pt : points)
        line << pt;
    if (!arrow) {
        p.drawPolyline(line);
        return;
    }
    const QPointF tip = points.back();
    const QPointF from = points[points.size() - 2];
    const QLineF seg(from, tip);
    const qreal len = 10, half = 4.5;
    const QPointF dir = (tip - from) / seg.length();
    const QPointF normal(-dir.y(), dir.x());
    const QPointF base = tip - dir * len;
    // Stop the stroke inside the head so the round cap does not poke through the tip.
    line.back() = base + dir * 2;
    p.drawPolyline(line);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF() << tip << base + normal * half << base - normal * half);
}

void junction(QPainter& p, const QPointF& at)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(at, 3.5, 3.5);
}

void block(QPainter& p, const QRectF& r)
{
    p.setPen(ink_pen(1.8));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 4, 4);
}

// A sine of one full period across `width`, centred on `centre`.
QPainterPath sine(const QPointF& centre, qreal width, qreal amplitude)
{
    QPainterPath path;
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        const QPointF pt(centre.x() - width / 2 + width * t,
                         centre.y() - amplitude * std::sin(2 * kPi * t));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    return path;
}

// The icon: a chip package with a sine across its die, drawn into a 128 x 128 design space so
// the schematic can reuse it at any size through the painter's transform.
void draw_icon(QPainter& p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Pins, four per side.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa3, 0xae));
    for (int i = 0; i < 4; ++i) {
        const qreal c = 34 + i * 20;
        p.drawRoundedRect(QRectF(c - 5, 4, 10, 20), 2, 2);
        p.drawRoundedRect(QRectF(c - 5, 104, 10, 20), 2, 2);
        p.drawRoundedRect(QRectF(4, c - 5, 20, 10), 2, 2);
        p.drawRoundedRect(QRectF(104, c - 5, 20, 10), 2, 2);
    }

    // Package body.
    QLinearGradient body(0, 16, 0, 112);
    body.setColorAt(0, QColor(0x2f, 0x3b, 0x4c));
    body.setColorAt(1, QColor(0x1b, 0x24, 0x30));
    p.setBrush(body);
    p.setPen(QPen(QColor(0x12, 0x18, 0x20), 2));
    p.drawRoundedRect(QRectF(16, 16, 96, 96), 12, 12);

    // Pin-1 mark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5d, 0x6b, 0x7e));
    p.drawEllipse(QPointF(30, 30), 4.5, 4.5);

    // The synthesized tone.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x4f, 0xc3, 0xf7), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(sine(QPointF(64, 66), 68, 20));
    p.restore();
}

QImage make_icon()
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(kIconSize / 128.0, kIconSize / 128.0);
    draw_icon(p);
    return image;
}

QImage make_scheme()
{
    QImage image(kSchemeWidth, kSchemeHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF fref = slot("Fref"), fpfd = slot("Fpfd"), fvco = slot("Fvco");
    const QRectF r_box = slot("R"), n_box = slot("N"), frac = slot("FRAC"), mod = slot("MOD");

    // Title and logo.
    p.save();
    p.translate(18, 14);
    p.scale(44 / 128.0, 44 / 128.0);
    draw_icon(p);
    p.restore();
    p.setPen(kInk);
    p.setFont(font(22, true));
    p.drawText(QRectF(74, 14, 600, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Korvan fractional-N synthesizer"));

    // The forward path runs along one line through the middle of the divider's R box.
    const qreal y_fwd = r_box.center().y();

    const QRectF divr(212, 78, 124, 86);
    const QRectF pdcp(560, y_fwd - 38, 92, 76);
    const QRectF lpf(690, y_fwd - 30, 118, 60);
    const QPointF vco(856, 246);
    const qreal vco_r = 30;
    const QRectF divn(370, 318, 264, 112);
    const qreal y_fb = 392; // VCO output back into the feedback divider

    // Wires go down first so the blocks and arrowheads sit cleanly on top of them.
    const QPointF pin(14, y_fwd);
    wire(p, {pin, {divr.left(), y_fwd}});
    wire(p, {{divr.right(), y_fwd}, {pdcp.left(), y_fwd}});
    wire(p, {{pdcp.right(), y_fwd}, {lpf.left(), y_fwd}});
    wire(p, {{lpf.right(), y_fwd}, {vco.x(), y_fwd}, {vco.x(), vco.y() - vco_r}});
    wire(p, {{vco.x(), vco.y() + vco_r}, {vco.x(), y_fb}, {divn.right(), y_fb}});
    wire(p, {{vco.x(), y_fb}, {kSchemeWidth - 8.0, y_fb}});
    wire(p, {{pdcp.center().x(), divn.top()}, {pdcp.center().x(), pdcp.bottom()}});
    junction(p, {vco.x(), y_fb});

    // Reference input pin.
    p.setPen(ink_pen());
    p.setBrush(Qt::white);
    p.drawEllipse(pin, 4, 4);

    // Blocks.
    block(p, divr);
    block(p, pdcp);
    block(p, lpf);
    block(p, divn);
    p.setPen(ink_pen(1.8));
    p.setBrush(Qt::white);
    p.drawEllipse(vco, vco_r, vco_r);
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sine(vco, 36, 9));

    // Block names.
    p.setPen(kInk);
    p.setFont(font(14, true));
    centred_text(p, {divr.center().x(), divr.top() + 20}, QStringLiteral("DIVR"));
    centred_text(p, {pdcp.center().x(), pdcp.center().y() - 9}, QStringLiteral("PDCP"));
    centred_text(p, {vco.x() - vco_r - 26, vco.y()}, QStringLiteral("VCO"));
    centred_text(p, {divn.left() + 38, divn.top() + 18}, QStringLiteral("DIVN"));
    p.setFont(font(13, true));
    p.drawText(lpf, Qt::AlignCenter, QStringLiteral("Low-pass\nFilter"));
    p.setPen(kMuted);
    p.setFont(font(10));
    p.drawText(QRectF(pdcp.left(), pdcp.center().y() + 2, pdcp.width(), 28),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("phase det.\ncharge pump"));

    // Labels of the editing boxes.
    p.setPen(kInk);
    p.setFont(font(13));
    label_left_of(p, fref, QStringLiteral("Fref (MHz) ="));
    label_left_of(p, fpfd, QStringLiteral("Fpfd (MHz) ="));
    label_left_of(p, fvco, QStringLiteral("Fvco (MHz) ="));
    label_left_of(p, r_box, QStringLiteral("R ="));
    label_left_of(p, n_box, QStringLiteral("N ="));

    // N + FRAC / MOD: the two lower boxes are the terms of the fraction.
    p.setFont(font(16, true));
    p.drawText(QRectF(n_box.right(), n_box.top(), frac.left() - n_box.right(), n_box.height()),
               Qt::AlignCenter, QStringLiteral("+"));
    p.setPen(ink_pen(1.8));
    const qreal y_bar = (frac.bottom() + mod.top()) / 2;
    p.drawLine(QPointF(frac.left(), y_bar), QPointF(frac.right(), y_bar));
    p.setPen(kMuted);
    p.setFont(font(11));
    p.drawText(QRectF(frac.left(), frac.top() - 17, frac.width(), 15),
               Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("FRAC"));
    p.drawText(QRectF(mod.left(), mod.bottom() + 2, mod.width(), 15),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("MOD"));

    // Output.
    p.setPen(kInk);
    p.setFont(font(12));
    p.drawText(QRectF(vco.x() + 6, y_fb - 22, 44, 18), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("OUT"));

    // The relation the boxes keep.
    const QRectF eq(18, 262, 330, 64);
    p.setPen(QPen(QColor(0xc8, 0xcd, 0xd4), 1));
    p.setBrush(QColor(0xf6, 0xf7, 0xf9));
    p.drawRoundedRect(eq, 6, 6);
    p.setPen(kMuted);
    p.setFont(font(11));
    p.drawText(eq.adjusted(12, 6, -12, 0), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("When the loop is locked"));
    p.setPen(kInk);
    p.setFont(font(14));
    p.drawText(eq.adjusted(12, 24, -12, -6), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Fref / R = Fpfd = Fvco / (N + FRAC/MOD)"));
    return image;
}

// The editing boxes cover their slots completely, so anything drawn there would be hidden.
bool slots_blank(const QImage& scheme)
{
    bool blank = true;
    for (const Slot& s : kSlots) {
        for (int y = s.rect.top(); y <= s.rect.bottom(); ++y)
            for (int x = s.rect.left(); x <= s.rect.right(); ++x)
                if (scheme.pixel(x, y) != qRgb(255, 255, 255)) {
                    QTextStream(stderr)
                        << "drawing under the " << s.name << " box at " << x << "," << y << "\n";
                    blank = false;
                    x = s.rect.right();
                    y = s.rect.bottom();
                }
    }
    return blank;
}

QImage with_slots(const QImage& scheme)
{
    QImage overlay = scheme.copy();
    QPainter p(&overlay);
    p.setPen(QPen(Qt::red, 1));
    for (const Slot& s : kSlots)
        p.drawRect(QRectF(s.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    return overlay;
}

bool save(const QImage& image, const QString& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    const QString problem =
        writer.write(image) ? korvan::gui::save_whole(path, png) : writer.errorString();
    if (problem.isEmpty())
        return true;
    QTextStream(stderr) << "cannot write " << path << ": " << problem << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <folder> [overlay.png]\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QImage scheme = make_scheme();
    bool ok = slots_blank(scheme);
    ok = save(scheme, folder.filePath(QStringLiteral("chip_scheme.png"))) && ok;
    ok = save(make_icon(), folder.filePath(QStringLiteral("brantor-ico.png"))) && ok;
    if (argc == 3)
        ok = save(with_slots(scheme), QString::fromLocal8Bit(argv[2])) && ok;
    return ok ? 0 : 1;
}
