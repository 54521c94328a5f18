// Qt's own widgets remember state between runs in files of their own (the colour dialog its custom colours in
// ~/.config/QtProject.conf, file dialogs their history). The program keeps everything it remembers in its
// settings file; what Qt would remember lives in memory for one run only.
#pragma once

namespace zt {

// Points Qt's own settings files at a place nothing can be written to or read from. Once, at start-up.
void KeepQtStateInMemory();

}  // namespace zt
