#pragma once

#include <QFont>

// The two fonts the windows name, each followed by its metric twin from the
// IPA fonts, at 12 pixels unless a form asks for another size. The IPA fonts
// lack some characters of JIS X 0213 and beyond (such as "𠮷"); Noto Sans CJK
// JP, last in each list, draws those instead of an empty box.
namespace tessaro::widgets {

// "ＭＳ Ｐゴシック", else "IPAPGothic": the proportional window font.
QFont WindowFont(int pixelSize = 12);

// "ＭＳ ゴシック", else "IPAGothic": the fixed-pitch font of the list and of
// the size and time fields, so that blank-filled texts line up.
QFont FixedFont();

} // namespace tessaro::widgets
