// What the window system sends a control when files are dragged onto it and let go.
#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

namespace zt::testing {

// A drag-enter and then a drop of these URLs at the middle of the target, offering these actions; true when
// the target accepted the drop. Events the drop posts are left for the caller to process.
bool SendDrop(QWidget *target, const QList<QUrl> &urls, Qt::DropActions actions = Qt::CopyAction);

}  // namespace zt::testing
