#include "platform/japanese_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace zt {

QFont JapaneseProportionalFont(double pointSize) {
  // Resolved once, without opening a font: every size then asks for the one family found rather than going
  // down the list again (about 1 ms less at start-up). With none of them installed, Qt's fallback decides.
  static const QStringList families = [] {
    const QStringList wanted{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    for (const QString &family : wanted)
      if (QFontDatabase::hasFamily(family)) return QStringList{family};
    return wanted;
  }();
  QFont font;
  font.setFamilies(families);
  font.setPointSizeF(pointSize);
  return font;
}

QFont JapaneseFixedPitchFont(double pointSize) {
  QFont f;
  f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                 QStringLiteral("Noto Sans Mono CJK JP")});
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSizeF(pointSize);
  return f;
}

}  // namespace zt
