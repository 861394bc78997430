#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>

class QWidget;

// Keeping a window wholly on a screen: a frame stored on another screen
// layout, or at another scale, must not leave part of the window (and its
// buttons) out of reach.
namespace tessaro::ui {

// The outer frame `left`, `top`, `width` × `height`, moved (and, where it is
// larger, shrunk) so that it lies wholly within the available area of one
// screen: the screen it shows most on, else the one nearest to it. The
// numbers are taken in 64 bits, so a frame at the edge of the int range does
// not wrap round. Unchanged when no screen is known.
QRect WhollyOnAScreen(int64_t left, int64_t top, int64_t width, int64_t height);
inline QRect WhollyOnAScreen(const QRect& frame)
{
    return WhollyOnAScreen(frame.x(), frame.y(), frame.width(), frame.height());
}

// The outer top-left corner that puts a frame of `size` centred over the
// window of `owner` (over the screen's centre without one), wholly on a screen.
QPoint CentredOver(const QWidget* owner, QSize size);

} // namespace tessaro::ui
