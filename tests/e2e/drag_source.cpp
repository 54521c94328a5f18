// A stand-in for a file manager in the end-to-end check: a small window that, when pressed, drags the
// files named on its command line, then prints the action the drop target chose and exits.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {
    setWindowTitle(QStringLiteral("zt-drag-source"));
    resize(120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent *) override {
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setUrls(m_urls);
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    std::printf("drop action %d\n", static_cast<int>(action));
    std::fflush(stdout);
    QApplication::quit();
  }

 private:
  QList<QUrl> m_urls;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  DragSource source(urls);
  source.move(600, 300);
  source.show();
  return app.exec();
}
