/* The self-extracting programs (Windows, Win32 API): one frame (finding the archive appended to the
 * program, the windows, the unattended form, safe writing) and one archive format per program. */
#ifndef ZT_SFX_STUB_H
#define ZT_SFX_STUB_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

enum sfx_status {
  SFX_OK = 0,
  SFX_END = 1,
  SFX_DAMAGED = -1,     /* a header, the data or a checksum is wrong */
  SFX_UNSUPPORTED = -2, /* a method or a header kind this program does not unpack */
  SFX_WRITE = -3        /* the output refused the data: a write error, or the user cancelled */
};

typedef int (*sfx_write_fn)(void *ctx, const void *buf, size_t n);

#define SFX_NAME_MAX 2080

typedef struct sfx_entry {
  WCHAR path[SFX_NAME_MAX]; /* as stored, converted to UTF-16; '/' or '\\' separators */
  size_t path_len;
  int name_ok;              /* 0 when the stored bytes were neither UTF-8 nor code page 932 */
  int is_folder;
  int is_link;              /* a symbolic link: never made */
  uint64_t size;
  FILETIME mtime;
  int has_mtime;
} sfx_entry;

/* The archive appended to the program, read from its first byte on. */
typedef struct sfx_source {
  HANDLE file;
  uint64_t base; /* where the archive starts in the program file */
  uint64_t size; /* bytes from there to the end of the file */
} sfx_source;

typedef struct sfx_format {
  const WCHAR *kind; /* shown in the windows: L"LZH", L"CAB" */
  /* NULL when the bytes are not an archive this program unpacks; *status says why (SFX_DAMAGED or
   * SFX_UNSUPPORTED). */
  void *(*open)(const sfx_source *source, int *status);
  /* The next entry: SFX_OK, SFX_END, or an error that ends the walk. */
  int (*next)(void *state, sfx_entry *e);
  /* The data of the entry that next returned, checked against its CRC or checksums. */
  int (*extract)(void *state, sfx_write_fn write, void *ctx);
  void (*close)(void *state);
} sfx_format;

/* Each program links exactly one format. */
extern const sfx_format g_sfx_format;

/* Stored bytes of a name as UTF-16: UTF-8 when they are UTF-8 (ASCII included), otherwise code page 932
 * (Japanese Windows), when utf8_only is 0. Appends at out[*len]; 0 when the bytes are neither or the name is
 * too long. */
int sfx_append_name(const unsigned char *bytes, size_t n, int utf8_only, WCHAR *out, size_t *len, size_t cap);

/* MS-DOS local date and time -> FILETIME (UTC); 0 for a date that is none. */
int sfx_dos_time(uint16_t date, uint16_t time, FILETIME *out);

#endif
