#include "panel/panel_controls.h"

#include "panel/drop_data.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace zt {

namespace {

// Copy is what the zones mean; a link is harmless too. A source that offers only "move" would delete
// the user's files once the drop is accepted, so such a drag is refused.
bool ChooseDropAction(QDropEvent *e) {
  const Qt::DropActions possible = e->possibleActions();
  if (possible & Qt::CopyAction) {
    e->setDropAction(Qt::CopyAction);
    return true;
  }
  if (possible & Qt::LinkAction) {
    e->setDropAction(Qt::LinkAction);
    return true;
  }
  return false;
}

}  // namespace

DropLabel::DropLabel(QWidget *parent) : QLabel(parent) { setAcceptDrops(true); }

void DropLabel::dragEnterEvent(QDragEnterEvent *e) {
  m_enterData = {};
  if (!ChooseDropAction(e)) {
    e->ignore();
    return;
  }
  // Under X11 the data is fetched from the drag source on request, and Qt's QDrag::exec returns once the
  // drop is sent: a source that then ends or stops serving (a helper that exits after its drag) leaves the
  // drop's own request unanswered, which Qt gives up on only after 5 s, with nothing. The list is therefore
  // read while the source is still dragging, and the drop takes it without asking again.
  m_enterData = DropDataFromMime(e->mimeData());
  e->accept();
}

void DropLabel::dragLeaveEvent(QDragLeaveEvent *e) {
  m_enterData = {};
  QLabel::dragLeaveEvent(e);
}

void DropLabel::dragMoveEvent(QDragMoveEvent *e) {
  if (ChooseDropAction(e))
    e->accept();
  else
    e->ignore();
}

void DropLabel::dropEvent(QDropEvent *e) {
  if (!ChooseDropAction(e)) {
    e->ignore();
    return;
  }
  // A drag's data cannot change while it lasts; a source that had none to give on entering is asked now.
  DropData drop = m_enterData.paths ? std::move(m_enterData) : DropDataFromMime(e->mimeData());
  m_enterData = {};
  e->accept();
  if (!onDrop) return;
  // A run started by a drop queued just before this one may have disabled the panel meanwhile: this drop is
  // then refused as one made on the disabled panel would be.
  QMetaObject::invokeMethod(
      this, [this, drop = std::move(drop)] { if (onDrop && isEnabled()) onDrop(drop); }, Qt::QueuedConnection);
}

void DropLabel::mouseDoubleClickEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton && onDoubleClick) {
    e->accept();
    onDoubleClick();
    return;
  }
  QLabel::mouseDoubleClickEvent(e);
}

BevelLine::BevelLine(QWidget *parent, QColor colour) : QWidget(parent), m_colour(colour) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BevelLine::paintEvent(QPaintEvent *) {
  if (width() <= 0 || height() <= 0) return;
  QPainter p(this);
  p.setPen(QPen(m_colour, 0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, width() - 1, height() - 1);
}

OptionToggle::OptionToggle(QWidget *parent, const QString &caption) : QPushButton(caption, parent) {
  setCheckable(true);
  setFont(JapaneseProportionalFont(8.25));
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::ButtonText, QColor(0, 0, 255));
  setPalette(pal);
}

void OptionToggle::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  p.drawControl(QStyle::CE_PushButtonBevel, opt);
  // The toggles are narrow: the caption uses the whole face inside the border, right-aligned.
  QRect text = opt.rect.adjusted(2, 1, -3, -1);
  if (opt.state & (QStyle::State_Sunken | QStyle::State_On))
    text.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                   style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, opt.text);
  if (opt.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &opt, this);
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

bool OptionToggle::event(QEvent *e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent *>(e)->button() != Qt::LeftButton) {
        e->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QPushButton::event(e);
}

void OptionToggle::focusInEvent(QFocusEvent *e) {
  QPushButton::focusInEvent(e);
  if (onFocusIn) onFocusIn();
}


}  // namespace zt
