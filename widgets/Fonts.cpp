#include "Fonts.h"

#include <QStringList>

namespace tessaro::widgets {
namespace {

QFont FontOf(const QStringList& families, QFont::StyleHint hint)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPixelSize(12);
    return font;
}

} // namespace

QFont WindowFont()
{
    return FontOf({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
                  QFont::SansSerif);
}

QFont FixedFont()
{
    return FontOf({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
                  QFont::TypeWriter);
}

} // namespace tessaro::widgets
