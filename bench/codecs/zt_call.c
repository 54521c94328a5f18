/* Calls one archiver library's command function the way the program does (65 535-byte buffer), so that
 * benchmarks time the library itself: zt_call LIBRARY.so FUNCTION "COMMAND TEXT". Exit status 0 on a
 * result of 0, else 1. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*CommandFn)(uintptr_t, const char *, char *, uint32_t);

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: zt_call LIBRARY.so FUNCTION \"COMMAND TEXT\"\n");
    return 2;
  }
  void *handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  CommandFn fn = (CommandFn)dlsym(handle, argv[2]);
  if (fn == NULL) {
    fprintf(stderr, "%s: no %s\n", argv[1], argv[2]);
    return 2;
  }
  char *output = calloc(65535, 1);
  int result = fn(0, argv[3], output, 65535);
  if (result != 0) fprintf(stderr, "result %d\n%s\n", result, output);
  free(output);
  return result == 0 ? 0 : 1;
}
