/* Hand-written: libmspack cannot be built into a small Windows program with MinGW here, and the cabinet
 * programs need only stored and MSZIP folders of one cabinet: headers read here, MSZIP inflated by zlib.
 * Plain C over a positional read, so the host tests and the cabinet check before a program is made run
 * the same code as the programs. */
#ifndef ZT_SFX_CAB_READ_H
#define ZT_SFX_CAB_READ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum cab_status {
  CAB_OK = 0,
  CAB_ERR_READ = -1,        /* the input could not be read */
  CAB_ERR_FORMAT = -2,      /* not a cabinet, or a damaged header */
  CAB_ERR_UNSUPPORTED = -3, /* LZX or Quantum folders, or a cabinet of a set spread over several files */
  CAB_ERR_DATA = -4,        /* a data block fails its checksum, does not inflate, or the data ends early */
  CAB_ERR_WRITE = -5,       /* the output callback refused the data */
  CAB_ERR_MEMORY = -6
};

/* Reads exactly n bytes at offset (counted from the cabinet's first byte): 0, or non-zero on any error. */
typedef int (*cab_read_at_fn)(void *ctx, uint64_t offset, void *buf, size_t n);
typedef int (*cab_write_fn)(void *ctx, const void *buf, size_t n);

typedef struct cab_file {
  uint32_t size;
  uint32_t folder_offset;
  uint16_t folder;
  uint16_t date, time; /* MS-DOS, local time */
  uint16_t attributes; /* 0x01 read-only, 0x80 the name is UTF-8 */
  unsigned char name[256]; /* as stored, NUL-terminated; '\\' separators */
} cab_file;

typedef struct cab_reader cab_reader;

/* Opens the cabinet at offset 0 of the input. The files are listed in the cabinet's order. */
int cab_open(cab_read_at_fn read_at, void *ctx, cab_reader **out);
size_t cab_file_count(const cab_reader *r);
const cab_file *cab_file_at(const cab_reader *r, size_t i);
/* 1 when the folder of file i is one cab_extract decodes (stored or MSZIP). */
int cab_file_supported(const cab_reader *r, size_t i);
/* Decodes file i, checking every data block's checksum on the way. Files taken in the cabinet's order
 * decode their folder once; going back restarts the folder. */
int cab_extract(cab_reader *r, size_t i, cab_write_fn write, void *ctx);
void cab_close(cab_reader *r);

const char *cab_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif
