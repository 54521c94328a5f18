#include "platform/folders.h"
#include "platform/qt_user_messages.h"
#include "platform/services.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

int g_endCalls = 0;

TEST(Services, EndProgramNowRunsTheTestHandlerAndUnwinds) {
  zt::SetEndProgramHandler([] { ++g_endCalls; });
  EXPECT_THROW(zt::EndProgramNow(), zt::ProgramEnded);
  EXPECT_EQ(g_endCalls, 1);
  zt::SetEndProgramHandler(nullptr);
}

TEST(Services, MessagesFallBackToStderrUntilOneIsSet) {
  struct Recorder : zt::UserMessages {
    std::string last;
    void critical(const std::string &t, const std::string &title) override { last = title + ":" + t; }
    void information(const std::string &t, const std::string &title) override { last = title + ":" + t; }
    void beep() override {}
  } recorder;
  zt::UserMessages &fallback = zt::Messages();
  zt::SetMessages(&recorder);
  zt::Messages().critical("テキスト", "動作失敗");
  EXPECT_EQ(recorder.last, "動作失敗:テキスト");
  zt::SetMessages(nullptr);
  EXPECT_EQ(&zt::Messages(), &fallback);
  testing::internal::CaptureStderr();
  zt::Messages().information("本文", "題");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("本文"), std::string::npos);
}

TEST(Services, ProgramFolderIsTheExecutablesFolderWithASlash) {
  const std::string want = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
  EXPECT_EQ(zt::ProgramFolder(), want);
}

TEST(Services, TwipsAreFifteenPerPixel) {
  EXPECT_EQ(zt::PixelsToTwips(270), 4050);
  EXPECT_EQ(zt::TwipsToPixels(2805), 187);
  EXPECT_EQ(zt::TwipsToWholePixels(7), 0);
  EXPECT_EQ(zt::TwipsToWholePixels(-300), -20);
}

TEST(StaysOnTop, TogglesTheHintOnTheSameNativeWindow) {
  QWidget w;
  zt::SetStaysOnTop(&w, true);  // before show: creates the native window
  ASSERT_NE(w.windowHandle(), nullptr);
  EXPECT_TRUE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  w.show();
  const WId id = w.winId();
  zt::SetStaysOnTop(&w, false);
  EXPECT_FALSE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  zt::SetStaysOnTop(&w, true);
  EXPECT_TRUE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(w.winId(), id) << "the window must not be re-created";
  EXPECT_TRUE(w.isVisible()) << "the window must not be hidden";
}

// The busy message of a test run comes while the result window is in the always-on-top band: the box must
// open above it, not beneath where the user cannot see what the program waits for.
TEST(QtUserMessages, ABoxComesAboveTheTopmostWindowsOfARun) {
  for (const bool runWindowOnTop : {true, false}) {
    QWidget panel, runWindow;
    panel.show();
    runWindow.show();
    zt::SetStaysOnTop(&runWindow, runWindowOnTop);
    zt::QtUserMessages messages(&panel);
    std::optional<bool> boxOnTop;
    QString text;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      boxOnTop = box->windowHandle() && box->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
      box->accept();
    });
    messages.critical("UnLhaが暴れています。いったんZemtropaを終了します。", "動作失敗");
    ASSERT_TRUE(boxOnTop.has_value()) << "the box was shown and found";
    EXPECT_EQ(text, QStringLiteral("UnLhaが暴れています。いったんZemtropaを終了します。"));
    EXPECT_EQ(*boxOnTop, runWindowOnTop) << "a run window on top: " << runWindowOnTop;
  }
}

}  // namespace
