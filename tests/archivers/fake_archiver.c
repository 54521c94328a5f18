/* A stand-in archiver library for the loader tests. Built once per variant with:
   FAKE_PREFIX   the function prefix (Unlha, UnZip, ...)
   FAKE_VERSION  what <prefix>GetVersion returns
   FAKE_NO_CHECK leave out <prefix>CheckArchive
   Command and check return the number written in their text argument, so tests can see how results are
   narrowed; GetRunning returns 0xFFFF (busy when read over 16 bits). */
#include "archivers/archiver_abi.h"

#include <stdlib.h>

#define CAT_(a, b) a##b
#define CAT(a, b) CAT_(a, b)

ZT_EXPORT int FAKE_PREFIX(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) {
  (void)ownerWindow, (void)output, (void)outputSize;
  return (int)strtoll(commandLine, NULL, 0);
}

ZT_EXPORT uint16_t CAT(FAKE_PREFIX, GetVersion)(void) { return FAKE_VERSION; }

ZT_EXPORT int CAT(FAKE_PREFIX, GetRunning)(void) { return 0xFFFF; }

#ifndef FAKE_NO_CHECK
ZT_EXPORT int CAT(FAKE_PREFIX, CheckArchive)(const char *path, int mode) {
  (void)mode;
  return (int)strtoll(path, NULL, 0);
}
#endif
