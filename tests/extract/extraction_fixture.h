// What the extraction run tests hand a run: a temporary root holding the base folder, and the fakes of the
// panel, the result window, the opener and the messages, all writing into one log.
#pragma once

#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "extract/extraction_run.h"
#include "platform/settings.h"
#include "run_fakes.h"

namespace zt::testing {

class ExtractionFixture : public ::testing::Test {
 protected:
  explicit ExtractionFixture(LibraryAvailability libraries) : availability(libraries) {}
  // root is a folder of the temporary folder, with '/', base the folder `name` in it, made. root's fixed name is
  // longer than the list's path column, so the result lines of files in it can be written out in full.
  void makeBase(const std::string &name) {
    root = dir.path().toStdString() + "/the-folder-of-these-tests/";
    base = root + name + "/";
    std::filesystem::create_directories(base);
  }
  void TearDown() override {
    (void)::chdir("/");
    std::filesystem::remove_all(root);  // QTemporaryDir cannot remove names that are not UTF-8
  }
  void runWith(ArchiverTable &libs, DropData drop) {
    RunExtraction(drop, {panel, libs, availability, window, opener, services.messages, AppFolder()});
  }

  QTemporaryDir dir;
  std::string root, base;
  EventLog log;
  FakePanel panel{log};
  FakeResultWindow window{log, panel};
  FakeOpener opener{log};
  ServicesScope services{log};
  LibraryAvailability availability;
};

}  // namespace zt::testing
