// The program's small secondary windows: their fixed frame, their controls placed at their layout in twips, and
// where they open (centred over the panel by outer sizes, on the panel's screen).
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include "platform/run_interfaces.h"

class QDialog;
class QWidget;

namespace zt {

// A fixed-size window with a title and a close box but no minimize or maximize button, in the proportional
// Japanese 9 pt font, modeless and gone for good once closed. The client size is in twips.
void SetUpFixedWindow(QDialog *window, const QString &objectName, const QString &caption, double clientWidth,
                      double clientHeight);
// Places a control at its layout's left, top, width and height in twips.
void PlaceTwips(QWidget *control, double left, double top, double width, double height);

// The top left corner for a window of that outer size that would start at `at` (pixels), moved onto the
// area (twips) as far as it fits; `at` itself when the area is empty. Over a panel in a screen corner, where a
// fresh start puts it, a centred window would otherwise hang off the screen.
[[nodiscard]] QPoint KeptOnArea(QPoint at, QSize outer, const TwipRect &area);

// Moves the window's outer frame so that its centre lies over the panel's: top = panel top + panel height / 2
// - window height / 2, likewise for left; then keeps it on the panel's screen.
void CentreOverPanel(QWidget *window, const Panel &panel);

}  // namespace zt
