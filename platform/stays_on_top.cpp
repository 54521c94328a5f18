#include "platform/stays_on_top.h"

#include <QWidget>
#include <QWindow>

namespace zt {

void SetStaysOnTop(QWidget *w, bool on) {
  if (!w) return;
  if (!w->windowHandle()) (void)w->winId();  // creates the native window without showing it
  w->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
}

}  // namespace zt
