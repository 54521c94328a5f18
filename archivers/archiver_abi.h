// The calling convention shared by the program and its ten archiver libraries.
// Both sides include this header; the libraries export these symbols with C linkage,
// the loader looks them up by name (prefix + suffix, e.g. "Unlha" + "GetVersion").
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define ZT_EXPORT __attribute__((visibility("default")))
#else
#define ZT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Runs one command text. 0 = success, anything else = failure. ownerWindow is the X11/Qt window id of the
// caller's window (0 = none); output receives the library's messages (the program never reads them).
typedef int (*ZtCommandFn)(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize);
// The version in hundredths (145 = 1.45); greater than 0 means the library is usable.
typedef uint16_t (*ZtVersionFn)(void);
// -1 while a call of this library is under way in this process, else 0.
typedef int (*ZtRunningFn)(void);
// Non-zero when path is an archive of this library's kind. Mode 0: a quick look at the headers;
// mode 2: every member is read and its checksum verified.
typedef int (*ZtCheckFn)(const char *path, int mode);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Declares a library's entry points with C linkage: ZT_DECLARE_ARCHIVER(Unlha) declares Unlha,
// UnlhaGetVersion, UnlhaGetRunning and UnlhaCheckArchive; ZT_DECLARE_ARCHIVER_NO_CHECK(Jack) the first three
// only, for a library without an archive check. They are noexcept: an exception must never cross into the
// caller. A definition repeats noexcept (the compiler insists) and needs no extern "C" of its own:
//   ZT_DECLARE_ARCHIVER(Tar);
//   int Tar(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept { ... }
#define ZT_DECLARE_ARCHIVER_NO_CHECK(Name)                                                                 \
  extern "C" ZT_EXPORT int Name(uintptr_t ownerWindow, const char *commandLine, char *output,               \
                                uint32_t outputSize) noexcept;                                             \
  extern "C" ZT_EXPORT uint16_t Name##GetVersion(void) noexcept;                                           \
  extern "C" ZT_EXPORT int Name##GetRunning(void) noexcept
#define ZT_DECLARE_ARCHIVER(Name)                                                                          \
  ZT_DECLARE_ARCHIVER_NO_CHECK(Name);                                                                      \
  extern "C" ZT_EXPORT int Name##CheckArchive(const char *path, int mode) noexcept
#endif
