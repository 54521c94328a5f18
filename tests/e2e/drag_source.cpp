// A stand-in for a Qt file manager in the end-to-end check: a small window that, when pressed, drags the
// files named on its command line and prints the action the drop target chose.
//   zt_e2e_drag_source [--default-move] [--move-only] FILE...
// It tells the driving script what it has seen, one line each, so that the script waits for the drag's
// state instead of guessing how long a busy machine takes: "ready" (its window is on screen), "pressed"
// (the button went down in it), "target action N" whenever the window under the pointer answers (0: it
// refuses the drop there), and "drop action N" when the drag has ended.
// QDrag::exec returns as soon as the drop has been sent; the target asks for the data after that, so the
// source must go on serving it, as a file manager does: it stays until it is ended (at most a minute).
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

void Say(const char *what, int value = -1) {
  if (value < 0)
    std::printf("%s\n", what);
  else
    std::printf("%s %d\n", what, value);
  std::fflush(stdout);
}

class DragSource : public QWidget {
 public:
  DragSource(QList<QUrl> urls, Qt::DropActions actions, Qt::DropAction preferred)
      : m_urls(std::move(urls)), m_actions(actions), m_preferred(preferred) {
    setWindowTitle(QStringLiteral("zt-drag-source"));
    resize(120, 120);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (m_shown) return;
    m_shown = true;
    Say("ready");
  }
  void mousePressEvent(QMouseEvent *) override {
    if (m_dragged) return;
    m_dragged = true;
    Say("pressed");
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setUrls(m_urls);
    drag->setMimeData(mime);
    connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction a) { Say("target action", static_cast<int>(a)); });
    const Qt::DropAction action = drag->exec(m_actions, m_preferred);
    Say("drop action", static_cast<int>(action));
  }

 private:
  QList<QUrl> m_urls;
  Qt::DropActions m_actions;
  Qt::DropAction m_preferred;
  bool m_dragged = false;
  bool m_shown = false;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  Qt::DropAction preferred = Qt::CopyAction;
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-move") == 0)
      preferred = Qt::MoveAction;
    else if (std::strcmp(argv[i], "--move-only") == 0)
      actions = preferred = Qt::MoveAction;
    else
      urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  }
  DragSource source(urls, actions, preferred);
  source.move(600, 300);
  source.show();
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
