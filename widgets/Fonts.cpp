#include "Fonts.h"

#include <QStringList>

namespace tessaro::widgets {
namespace {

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
                  QFont::SansSerif, pixelSize);
}

QFont FixedFont()
{
    return FontOf({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"),
                   QStringLiteral("Noto Sans Mono CJK JP")},
                  QFont::TypeWriter, 12);
}

} // namespace tessaro::widgets
