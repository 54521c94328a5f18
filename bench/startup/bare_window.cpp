// The yardstick for the panel's start-up: the least a Qt Widgets program does before a window shows,
// with the same Qt, the same build flags and about the panel's client size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare_window"));
  window.resize(251, 153);  // the panel's design client area, 3765 x 2295 twips
  window.show();
  return app.exec();
}
