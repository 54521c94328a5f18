// The yardstick for the panel's start-up: the least a Qt Widgets program does before a window shows,
// with the same Qt, the same build flags and about the panel's client size.
// With --text the window also shows one line of Japanese in the default font: what drawing any text costs
// (the font database's set-up) apart from what the panel itself does.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[]) {
  const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare_window"));
  window.resize(251, 153);  // the panel's initial client area, 3765 x 2295 twips
  if (text) (new QLabel(QStringLiteral("圧縮 解凍 検査 Supported"), &window))->move(8, 8);
  window.show();
  return app.exec();
}
