/*
 * Builds the window fonts and scales form sizes by one shared factor. FollowDesktopFont sets that
 * factor and the other functions read it when called, so it has to run first: fonts and sizes
 * already handed out do not change.
 */
#include "Fonts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tessaro::widgets {
namespace {

constexpr int kWindowPixels = 12;

double g_scale = 1.0;

QFont FontOf(const QStringList& families, QFont::StyleHint hint, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont WindowFont(int pixelSize)
{
    return FontOf({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                   QStringLiteral("Noto Sans CJK JP")},
                  QFont::SansSerif, Scaled(pixelSize));
}

QFont FixedFont()
{
    return FontOf({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"),
                   QStringLiteral("Noto Sans Mono CJK JP")},
                  QFont::TypeWriter, Scaled(kWindowPixels));
}

void FollowDesktopFont(const QFont& desktop, double dotsPerInch)
{
    double pixels = desktop.pixelSize();
    // Qt reports a pixel size of -1 for a font set in points. A point is 1/72 inch, so 9 points at
    // 96 dots per inch give 12 pixels and a factor of 1.
    if (pixels <= 0 && desktop.pointSizeF() > 0 && dotsPerInch > 0) {
        pixels = desktop.pointSizeF() * dotsPerInch / 72.0;
    }
    // Sizes that cannot be right (none given, or absurd) leave the forms as
    // they are; a larger font grows them up to four times.
    g_scale = std::isfinite(pixels) ? std::clamp(pixels / kWindowPixels, 1.0, 4.0) : 1.0;
}

double FontScale()
{
    return g_scale;
}

int Scaled(int pixels)
{
    return int(std::lround(pixels * g_scale));
}

QSize Scaled(QSize size)
{
    return {Scaled(size.width()), Scaled(size.height())};
}

QRect Scaled(const QRect& rect)
{
    // The width comes from the scaled edges, not from scaling it alone. At 1.25, left 2 and width
    // 2 give edges 3 and 5, meeting a neighbour at 4, which also moves to 5; a width rounded alone
    // to 3 would overlap it.
    const int left = Scaled(rect.left()), top = Scaled(rect.top());
    return {left, top, Scaled(rect.left() + rect.width()) - left,
            Scaled(rect.top() + rect.height()) - top};
}

} // namespace tessaro::widgets
