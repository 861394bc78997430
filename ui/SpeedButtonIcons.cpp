/*
 * Paints the button pictures in code, so no image files are needed. SpeedButtonIcon asks Picture
 * for an enabled and a disabled pixmap; Picture chooses the colours and calls Draw, which paints
 * the same shapes from whatever Palette it gets. A changed shape therefore shows in both states.
 */
#include "SpeedButtonIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace tessaro::ui {
namespace {

constexpr int kSize = 16;

// The colours of one picture: its own, or the greys of the disabled state
// (an engraved look: a white shadow offset by one pixel under a grey shape).
struct Palette
{
    QColor ink, fill, accent, paper;
};

void DrawList(QPainter& p, const Palette& c)
{
    // The text lines, at y 4, 7 and 10, start at x 7 and leave the left of the sheet free for the
    // cross or the ticks.
    p.setPen(c.ink);
    p.setBrush(c.paper);
    p.drawRect(2, 1, 11, 13);
    for (int y = 4; y <= 11; y += 3) {
        p.drawLine(7, y, 11, y);
    }
}

void Draw(QPainter& p, SpeedIcon which, const Palette& c)
{
    // Only the gear is smoothed; the thin lines of the others lie on whole pixels and would blur.
    p.setRenderHint(QPainter::Antialiasing, which == SpeedIcon::OptSetting);
    switch (which) {
    case SpeedIcon::FileOpen: {
        p.setPen(c.ink);
        p.setBrush(c.fill);
        p.drawRect(1, 4, 11, 9);
        p.drawRect(1, 3, 4, 1);
        QPolygon flap;
        flap << QPoint(3, 7) << QPoint(15, 7) << QPoint(12, 13) << QPoint(1, 13);
        p.setBrush(c.accent);
        p.drawPolygon(flap);
        break;
    }
    case SpeedIcon::Delete:
        DrawList(p, c);
        p.setPen(QPen(c.accent, 2));
        p.drawLine(3, 4, 7, 8);
        p.drawLine(7, 4, 3, 8);
        break;
    case SpeedIcon::SelectAll:
        DrawList(p, c);
        p.setPen(QPen(c.accent, 1.5));
        for (int y = 4; y <= 11; y += 3) {
            p.drawLine(3, y, 4, y + 1);
            p.drawLine(4, y + 1, 6, y - 2);
        }
        break;
    case SpeedIcon::OptSetting: {
        QPainterPath gear;
        const QPointF centre(8, 8);
        // Sixteen points, 22.5 degrees apart and alternately 7.2 and 5.2 from the centre, make
        // eight teeth; the furthest reaches 15.2, inside the 16 pixels.
        for (int i = 0; i < 16; ++i) {
            const double angle = i * M_PI / 8;
            const double r = (i % 2 == 0) ? 7.2 : 5.2;
            const QPointF point = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
            i == 0 ? gear.moveTo(point) : gear.lineTo(point);
        }
        gear.closeSubpath();
        // The path's default odd-even fill leaves this circle open as a hole.
        gear.addEllipse(centre, 2.2, 2.2);
        p.setPen(c.ink);
        p.setBrush(c.fill);
        p.drawPath(gear);
        break;
    }
    }
}

QPixmap Picture(SpeedIcon which, bool enabled)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (enabled) {
        const QColor accent = which == SpeedIcon::Delete      ? QColor(200, 0, 0)
                              : which == SpeedIcon::SelectAll ? QColor(0, 128, 0)
                                                              : QColor(250, 220, 120);
        Draw(p, which, {Qt::black, QColor(230, 190, 80), accent, Qt::white});
    } else {
        // The white copy goes first so that the grey one lies on top. Paper is transparent in both
        // passes: an opaque sheet in the second would hide the white lines inside the list.
        p.translate(1, 1);
        Draw(p, which, {Qt::white, Qt::white, Qt::white, Qt::transparent});
        p.translate(-1, -1);
        const QColor grey(128, 128, 128);
        Draw(p, which, {grey, QColor(192, 192, 192), grey, Qt::transparent});
    }
    return pixmap;
}

} // namespace

QIcon SpeedButtonIcon(SpeedIcon which)
{
    QIcon icon;
    icon.addPixmap(Picture(which, true), QIcon::Normal);
    icon.addPixmap(Picture(which, false), QIcon::Disabled);
    return icon;
}

} // namespace tessaro::ui
