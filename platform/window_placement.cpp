#include "platform/window_placement.h"

#include <QDialog>
#include <QWidget>

#include <algorithm>

#include "platform/japanese_fonts.h"
#include "platform/twips.h"

namespace zt {

void SetUpFixedWindow(QDialog *window, const QString &objectName, const QString &caption, double clientWidth,
                      double clientHeight) {
  window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
  window->setObjectName(objectName);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setModal(false);
  window->setWindowTitle(caption);
  window->setFont(JapaneseProportionalFont(9));
  window->setFixedSize(TwipsToWholePixels(clientWidth), TwipsToWholePixels(clientHeight));
}

void PlaceTwips(QWidget *control, double left, double top, double width, double height) {
  control->setGeometry(TwipsToWholePixels(left), TwipsToWholePixels(top), TwipsToWholePixels(width),
                       TwipsToWholePixels(height));
}

QPoint KeptOnArea(QPoint at, QSize outer, const TwipRect &area) {
  if (area.width <= 0 || area.height <= 0) return at;
  const QRect room(TwipsToWholePixels(area.left), TwipsToWholePixels(area.top), TwipsToWholePixels(area.width),
                   TwipsToWholePixels(area.height));
  return {std::max(room.left(), std::min(at.x(), room.right() + 1 - outer.width())),
          std::max(room.top(), std::min(at.y(), room.bottom() + 1 - outer.height()))};
}

void CentreOverPanel(QWidget *window, const Panel &panel) {
  const TwipRect p = panel.outerRectTwips();
  const QSize outer = window->frameGeometry().size();
  const QPoint at(TwipsToWholePixels(p.left + p.width / 2 - PixelsToTwips(outer.width()) / 2),
                  TwipsToWholePixels(p.top + p.height / 2 - PixelsToTwips(outer.height()) / 2));
  window->move(KeptOnArea(at, outer, panel.screenArea()));
}

}  // namespace zt
