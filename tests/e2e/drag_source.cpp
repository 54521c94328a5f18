// A stand-in for a Qt file manager in the end-to-end check: a small window that, when pressed, drags the
// files named on its command line and prints the action the drop target chose.
//   zt_e2e_drag_source [--default-move] [--move-only] FILE...
// QDrag::exec returns as soon as the drop has been sent; the target asks for the data after that, so the
// source must go on serving it, as a file manager does: it stays until it is ended (at most a minute).
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class DragSource : public QWidget {
 public:
  DragSource(QList<QUrl> urls, Qt::DropActions actions, Qt::DropAction preferred)
      : m_urls(std::move(urls)), m_actions(actions), m_preferred(preferred) {
    setWindowTitle(QStringLiteral("zt-drag-source"));
    resize(120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent *) override {
    if (m_dragged) return;
    m_dragged = true;
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setUrls(m_urls);
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(m_actions, m_preferred);
    std::printf("drop action %d\n", static_cast<int>(action));
    std::fflush(stdout);
  }

 private:
  QList<QUrl> m_urls;
  Qt::DropActions m_actions;
  Qt::DropAction m_preferred;
  bool m_dragged = false;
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
