/* Hand-written: libarchive reads LZH but cannot be linked into a small Windows program, so the
 * self-extracting programs carry this reader; it is plain C with no allocation beyond one malloc per
 * member and no system calls, so the same file builds for the host (tests, fuzzing, the archive checks
 * before a program is made) and with MinGW for the programs.
 *
 * Reads LZH headers of levels 0, 1 and 2 and decodes -lh0- (stored), -lh4-, -lh5-, -lh6- and -lh7-
 * (LZ77 with static Huffman blocks, 4/8/32/64 KiB windows); -lhd- entries are folders. */
#ifndef ZT_CODECS_LZH_DECODE_H
#define ZT_CODECS_LZH_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum lzh_status {
  LZH_OK = 0,
  LZH_END = 1,              /* the archive's end mark (a 0 byte) or the end of the input between members */
  LZH_ERR_READ = -1,        /* the input could not be read */
  LZH_ERR_HEADER = -2,      /* a header is cut short, inconsistent, or fails its checksum or CRC */
  LZH_ERR_UNSUPPORTED = -3, /* a header level or a method this reader does not decode */
  LZH_ERR_DATA = -4,        /* the compressed data cannot be decoded, or ends early */
  LZH_ERR_CRC = -5,         /* decoded, but the CRC-16 differs from the header's */
  LZH_ERR_WRITE = -6        /* the output callback refused the data (disk full, cancelled) */
};

/* Reads up to n bytes into buf: the number read, 0 at the end of the input, -1 on an error. */
typedef long (*lzh_read_fn)(void *ctx, void *buf, size_t n);
/* Takes n decoded bytes: 0 to go on, non-zero to stop (the decoder then returns LZH_ERR_WRITE). */
typedef int (*lzh_write_fn)(void *ctx, const void *buf, size_t n);

typedef struct lzh_input {
  lzh_read_fn read;
  void *ctx;
} lzh_input;

#define LZH_PATH_MAX 1024

typedef struct lzh_entry {
  char method[6]; /* "-lh5-", NUL-terminated */
  int level;
  int os;           /* the creator's system byte ('M', 'U', 'w', ...), 0 when the header has none */
  uint64_t packed;  /* bytes of data after the header */
  uint64_t original;
  uint16_t crc;     /* CRC-16 of the original data */
  uint8_t attributes;        /* MS-DOS attributes (0x10 folder, 0x01 read-only) */
  uint32_t dos_time;         /* levels 0 and 1: local time, MS-DOS packed (date << 16 | time) */
  int has_dos_time;
  int64_t unix_time;         /* level 2 or a Unix time extension: seconds since 1970, UTC */
  int has_unix_time;
  uint64_t file_time;        /* a Windows time extension: the modification time, 100 ns since 1601 */
  int has_file_time;
  uint16_t unix_mode;        /* a Unix permission extension (S_IFLNK marks a symbolic link) */
  int has_unix_mode;
  /* The path as stored, in two halves that may come in different encodings: the folder part (level 2's
   * folder extension, separators 0xFF turned into '/') and the name (which in levels 0 and 1 may hold
   * folders too, separated by '\\' or '/'). Bytes as written, not NUL-terminated: in code page 932 a '\\'
   * may be the second byte of a character, so split only after converting. */
  unsigned char dir[LZH_PATH_MAX];
  size_t dir_len;
  unsigned char name[LZH_PATH_MAX];
  size_t name_len;
  /* The same halves in UTF-16 when the header carries the Unicode extensions (0x45 folder, 0x44 name):
   * each replaces its byte half; folder separators made '/'. */
  uint16_t wdir[LZH_PATH_MAX];
  size_t wdir_len;
  int has_wdir;
  uint16_t wname[LZH_PATH_MAX];
  size_t wname_len;
  int has_wname;
} lzh_entry;

/* CRC-16 as LZH uses it (polynomial 0x8005 reflected, start 0): lzh_crc16(lzh_crc16(0, a, n), b, m) is
 * the CRC of a followed by b. */
uint16_t lzh_crc16(uint16_t crc, const void *data, size_t n);

/* Reads the next header. LZH_OK leaves the input at the member's data (e->packed bytes, read or skipped
 * by the caller); LZH_END at the archive's end. */
int lzh_read_header(lzh_input *in, lzh_entry *e);

/* 1 when the entry is a folder (-lhd-). */
int lzh_is_folder(const lzh_entry *e);
/* 1 when lzh_decode can unpack the entry's method (folders included). */
int lzh_method_supported(const lzh_entry *e);

/* Decodes one member: reads exactly e->packed bytes from in (whatever the data holds, so the next header
 * follows), hands exactly e->original bytes to write, and checks the CRC-16. */
int lzh_decode(const lzh_entry *e, lzh_input *in, lzh_write_fn write, void *write_ctx);

/* Reads and drops n bytes. */
int lzh_skip(lzh_input *in, uint64_t n);

const char *lzh_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif
