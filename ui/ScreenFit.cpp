/*
 * Picks a screen for a window frame and fits the frame into that screen's available area. Overlap
 * and Distance score each screen; the winner's area then limits the size first and the position
 * after it, through Within. CentredOver builds a frame around the centre of the owner or the
 * primary screen and sends it through the same fitting. Sums are done in int64_t and narrowed to
 * int at the end.
 */
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace tessaro::ui {
namespace {

// The area where the frame and the screen's rectangle overlap, 0 when they do not.
int64_t Overlap(int64_t left, int64_t top, int64_t width, int64_t height, const QRect& area)
{
    const int64_t x = std::max<int64_t>(left, area.x());
    const int64_t y = std::max<int64_t>(top, area.y());
    const int64_t right = std::min<int64_t>(left + width, int64_t(area.x()) + area.width());
    const int64_t bottom = std::min<int64_t>(top + height, int64_t(area.y()) + area.height());
    return right > x && bottom > y ? (right - x) * (bottom - y) : 0;
}

// How far the frame's centre lies from the area, in each direction summed.
int64_t Distance(int64_t left, int64_t top, int64_t width, int64_t height, const QRect& area)
{
    const int64_t cx = left + width / 2, cy = top + height / 2;
    const auto away = [](int64_t v, int64_t low, int64_t length) {
        return v < low ? low - v : v > low + length ? v - (low + length) : 0;
    };
    // A centre at x 2000 against an area from 0 to 1920 adds 80; an axis on which the centre lies
    // inside adds 0.
    return away(cx, area.x(), area.width()) + away(cy, area.y(), area.height());
}

// A start within [low, low + room - length]: the span lies wholly inside.
int Within(int64_t start, int64_t length, int low, int room)
{
    // With low 0, room 1920 and length 800, a start of 1500 becomes 1120. The inner max keeps the
    // upper bound from dropping below low, which std::clamp requires.
    return int(std::clamp<int64_t>(start, low, int64_t(low) + std::max<int64_t>(room - length, 0)));
}

} // namespace

QRect WhollyOnAScreen(int64_t left, int64_t top, int64_t width, int64_t height)
{
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* best = nullptr;
    int64_t bestOverlap = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const int64_t overlap = Overlap(left, top, width, height, area);
        const int64_t distance = Distance(left, top, width, height, area);
        // Distance counts only while no screen so far overlaps the frame. Both comparisons are
        // strict, so on a tie the screen listed first stays.
        if (overlap > bestOverlap ||
            (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
            best = screen;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    if (!best) {
        // Half the int range for position and size keeps QRect's right and bottom, which are sums
        // of the two, within int.
        const auto fit = [](int64_t v) {
            return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2,
                                           std::numeric_limits<int>::max() / 2));
        };
        return QRect(fit(left), fit(top), fit(width), fit(height));
    }
    const QRect area = best->availableGeometry();
    const int64_t w = std::min<int64_t>(width, area.width());
    const int64_t h = std::min<int64_t>(height, area.height());
    return QRect(Within(left, w, area.x(), area.width()), Within(top, h, area.y(), area.height()),
                 int(w), int(h));
}

QPoint CentredOver(const QWidget* owner, QSize size)
{
    QRect centre;
    if (owner && owner->isVisible()) {
        const QWindow* handle = owner->windowHandle();
        const QMargins frame = handle ? handle->frameMargins() : QMargins();
        // geometry() leaves out the window frame, so the margins are added to centre over the
        // outer frame.
        centre = owner->geometry().marginsAdded(frame);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        centre = screen->availableGeometry();
    }
    QRect placed(QPoint(), size);
    placed.moveCenter(centre.center());
    return WhollyOnAScreen(placed).topLeft();
}

} // namespace tessaro::ui
