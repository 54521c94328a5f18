// With a QApplication the libraries ask in their own window: the overwrite question is a real modal box,
// answered here by clicking its buttons.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

void WriteTar(const std::string &path) {
  struct archive *a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const char *name : {"one.txt", "two.txt"}) {
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 3);
    archive_write_header(a, e);
    archive_write_data(a, "new", 3);
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

int g_round = 0;  // each case's answering loop stops when the next case starts

// Clicks the button with this text on each overwrite question that appears; counts the questions.
void AnswerQuestions(const QString &button, int *asked, int round) {
  QTimer::singleShot(20, [button, asked, round] {
    if (round != g_round) return;
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      if (box->objectName() == QStringLiteral("ztOverwriteQuestion") &&
          box->text().startsWith(QStringLiteral("上書きしますか？"))) {
        ++*asked;
        for (QAbstractButton *b : box->buttons())
          if (b->text() == button) b->click();
      }
    }
    AnswerQuestions(button, asked, round);
  });
}

TEST(Interaction, TheOverwriteQuestionIsAskedInAWindow) {
  int argc = 1;
  char name[] = "libraries_tests";
  char *argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  auto app = std::make_unique<QApplication>(argc, argv);
  auto tar = Archiver::load("Tar32.so", "Tar");
  ASSERT_TRUE(tar);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  WriteTar(root + "/a.tar");
  struct Case {
    const char *button;
    bool ok;
    const char *one, *two;
    int questions;
  };
  const Case cases[] = {{"はい", true, "new", "new", 2},
                        {"いいえ", true, "old", "old", 2},
                        {"すべて上書き", true, "new", "new", 1},
                        {"キャンセル", false, "old", "old", 1}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string out = root + "/o" + std::to_string(i);
    fs::create_directories(out);
    WriteFile(out + "/one.txt", "old");
    WriteFile(out + "/two.txt", "old");
    int asked = 0;
    AnswerQuestions(QString::fromUtf8(cases[i].button), &asked, ++g_round);
    int r = tar->run("-x " + Q(root + "/a.tar") + " " + Q(out + "//"));
    EXPECT_EQ(r == 0, cases[i].ok) << "case " << i << ": " << tar->output();
    EXPECT_EQ(asked, cases[i].questions) << "case " << i;
    EXPECT_EQ(ReadFile(out + "/one.txt"), cases[i].one) << "case " << i;
    EXPECT_EQ(ReadFile(out + "/two.txt"), cases[i].two) << "case " << i;
  }
  ++g_round;
  app.reset();  // the other tests run without a QApplication
}

}  // namespace
