// The C functions of an archiver library, loaded with dlopen as the program loads them. Shared by every
// test program that calls a library (libraries_tests, cab_library_test, arj/jack_library_test).
#pragma once

#include <string>

#include "archivers/archiver_abi.h"

namespace zt::test {

struct LibraryFunctions {
  void *handle = nullptr;  // null when the file does not load; kept loaded for the life of the process
  ZtCommandFn command = nullptr;
  ZtVersionFn version = nullptr;
  ZtRunningFn running = nullptr;
  ZtCheckFn check = nullptr;  // null for a library without a check (Jack32)
};

// path: the library file; prefix: "Cab" -> Cab, CabGetVersion, CabGetRunning, CabCheckArchive. A function
// the library lacks stays null.
LibraryFunctions LoadLibraryFunctions(const std::string &path, const std::string &prefix);

// Calls the command function as the program does: owner 0, a 65 535-byte output buffer. The result as
// returned; the text the library wrote into *output when given.
int CallCommand(const LibraryFunctions &library, const std::string &commandLine, std::string *output = nullptr);

}  // namespace zt::test
