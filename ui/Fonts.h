#pragma once

#include <QFont>

// The two fonts the windows name, each followed by its metric twin from the
// IPA fonts, at 12 pixels unless a form asks for another size.
namespace tessaro::ui {

// "ＭＳ Ｐゴシック", else "IPAPGothic": the proportional window font.
QFont WindowFont(int pixelSize = 12);

// "ＭＳ ゴシック", else "IPAGothic": the fixed-pitch font of the list and of
// the size and time fields, so that blank-filled texts line up.
QFont FixedFont();

} // namespace tessaro::ui
