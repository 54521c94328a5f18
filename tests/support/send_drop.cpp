#include "send_drop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace zt::testing {

bool SendDrop(QWidget *target, const QList<QUrl> &urls, Qt::DropActions actions) {
  QMimeData mime;
  mime.setUrls(urls);
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), actions, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, actions, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace zt::testing
