#include "platform/qt_state.h"

#include <QSettings>

namespace zt {

void KeepQtStateInMemory() {
  // /dev/null is no folder: every such file fails to open, quietly, and the widgets keep their defaults.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

}  // namespace zt
