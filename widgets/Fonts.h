#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// The two fonts the windows name, each followed by its metric twin from the
// IPA fonts, at 12 pixels unless a form asks for another size. The IPA fonts
// lack some characters of JIS X 0213 and beyond (such as "𠮷"); Noto Sans CJK
// JP, last in each list, draws those instead of an empty box.
//
// A desktop whose own font is larger than 12 pixels makes the windows grow:
// every font and every size a form gives in pixels is multiplied by the
// desktop's size over 12, so that no text is cut. At 12 pixels or less the
// sizes are the forms' own.
namespace tessaro::widgets {

// "ＭＳ Ｐゴシック", else "IPAPGothic": the proportional window font.
QFont WindowFont(int pixelSize = 12);

// "ＭＳ ゴシック", else "IPAGothic": the fixed-pitch font of the list and of
// the size and time fields, so that blank-filled texts line up.
QFont FixedFont();

// Takes the size of the desktop's font (the application's font before the
// window font replaces it); `dotsPerInch` converts a size given in points.
void FollowDesktopFont(const QFont& desktop, double dotsPerInch);

// The factor the windows grow by: 1, or the desktop's font size over 12.
double FontScale();

// A size in pixels of a form, grown with the desktop's font.
int Scaled(int pixels);
QSize Scaled(QSize size);
// A rectangle whose edges all grow, so that neighbouring controls stay apart.
QRect Scaled(const QRect& rect);

} // namespace tessaro::widgets
