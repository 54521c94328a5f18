#include "libraries/kit/interaction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>

namespace zt::kit {
namespace {

constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kRefreshEveryMs = 50;

std::atomic<TestInteractionFactory> g_testFactory{nullptr};

// No window: the safe answer is to keep every existing file.
class SilentInteraction final : public Interaction {
 public:
  OverwriteAnswer askOverwrite(const std::string &) override { return OverwriteAnswer::No; }
  bool progress(std::string_view, uint64_t, uint64_t) override { return true; }
  bool interactive() const override { return false; }
};

QWidget *FindOwner(uintptr_t ownerWindow) {
  if (ownerWindow == 0) return nullptr;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    // internalWinId() never creates a native window as a side effect.
    if (static_cast<uintptr_t>(w->internalWinId()) == ownerWindow) return w;
  }
  return nullptr;
}

class QtInteraction final : public Interaction {
 public:
  QtInteraction(uintptr_t ownerWindow, std::string_view archive, std::string_view title)
      : m_ownerId(ownerWindow),
        m_owner(FindOwner(ownerWindow)),
        m_archive(QString::fromUtf8(archive.data(), static_cast<qsizetype>(archive.size()))),
        m_title(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))) {
    m_clock.start();
  }
  ~QtInteraction() override { delete m_dialog; }

  OverwriteAnswer askOverwrite(const std::string &path) override {
    QMessageBox box(QMessageBox::Question, m_title,
                    QStringLiteral("上書きしますか？\n%1").arg(QString::fromUtf8(path.c_str())),
                    QMessageBox::NoButton, m_owner);
    auto *yes = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
    auto *no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
    auto *all = box.addButton(QStringLiteral("すべて上書き"), QMessageBox::YesRole);
    auto *cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(cancel);
    box.setObjectName(QStringLiteral("ztOverwriteQuestion"));
    box.setWindowModality(Qt::ApplicationModal);
    attachToOwner(&box);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked == yes) return OverwriteAnswer::Yes;
    if (clicked == all) return OverwriteAnswer::YesToAll;
    if (clicked == no) return OverwriteAnswer::No;
    return OverwriteAnswer::Cancel;
  }

  bool progress(std::string_view member, uint64_t done, uint64_t total) override {
    qint64 now = m_clock.elapsed();
    if (!m_dialog) {
      if (now < kShowAfterMs) return true;
      m_dialog = new QProgressDialog(m_owner);
      m_dialog->setObjectName(QStringLiteral("ztProgress"));
      m_dialog->setWindowTitle(m_title);
      m_dialog->setCancelButtonText(QStringLiteral("キャンセル"));
      m_dialog->setWindowModality(Qt::ApplicationModal);
      m_dialog->setMinimumDuration(0);
      m_dialog->setAutoClose(false);
      m_dialog->setAutoReset(false);
      m_dialog->setRange(0, 1000);
      m_dialog->setMinimumWidth(420);
      attachToOwner(m_dialog);
      m_dialog->show();
      m_lastRefresh = -kRefreshEveryMs;
    }
    if (now - m_lastRefresh >= kRefreshEveryMs) {
      m_lastRefresh = now;
      m_dialog->setLabelText(
          QStringLiteral("%1\n%2").arg(m_archive, QString::fromUtf8(member.data(), static_cast<qsizetype>(member.size()))));
      if (total > 0) m_dialog->setValue(static_cast<int>(std::min<uint64_t>(1000, done * 1000 / total)));
      // The dialog is application modal: this keeps the program's windows painted, no input reaches them.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !m_dialog->wasCanceled();
  }

  bool interactive() const override { return true; }

 private:
  // A window of another toolkit or process: keep our window above it at least.
  void attachToOwner(QWidget *w) {
    if (m_owner || m_ownerId == 0) return;
    w->winId();
    if (QWindow *foreign = QWindow::fromWinId(static_cast<WId>(m_ownerId)))
      if (w->windowHandle()) w->windowHandle()->setTransientParent(foreign);
  }

  uintptr_t m_ownerId;
  QPointer<QWidget> m_owner;
  QString m_archive;
  QString m_title;
  QElapsedTimer m_clock;
  qint64 m_lastRefresh = 0;
  QProgressDialog *m_dialog = nullptr;
};

}  // namespace

std::unique_ptr<Interaction> MakeInteraction(uintptr_t ownerWindow, std::string_view archive,
                                             std::string_view libraryTitle) {
  if (TestInteractionFactory factory = g_testFactory.load()) return factory();
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (app && QThread::currentThread() == app->thread())
    return std::make_unique<QtInteraction>(ownerWindow, archive, libraryTitle);
  return std::make_unique<SilentInteraction>();
}

void SetTestInteractionFactory(TestInteractionFactory factory) noexcept { g_testFactory.store(factory); }

}  // namespace zt::kit

void ZtKitSetTestInteraction(zt::kit::TestInteractionFactory factory) noexcept {
  zt::kit::SetTestInteractionFactory(factory);
}
