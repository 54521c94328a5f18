#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the fake panel loads wallpapers with QImage
  return RUN_ALL_TESTS();
}
