// Putting a window into or out of the always-on-top band.
#pragma once

class QWidget;

namespace zt {

// Sets or clears Qt::WindowStaysOnTopHint on the widget's native window. Under X11 this changes
// _NET_WM_STATE_ABOVE live; the window keeps its id and stays shown (QWidget::setWindowFlag would
// hide and re-create it). Creates the native window first when the widget has none yet.
void SetStaysOnTop(QWidget *w, bool on);

}  // namespace zt
