/* Hand-written: see cab_read.h. */
#include "libraries/sfx/cab_read.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum { kBlockMax = 32768, kCompressedMax = 32768 + 6144 };

typedef struct cab_folder {
  uint32_t first_block; /* offset of its first data block */
  uint16_t blocks;
  uint16_t method;      /* low 4 bits: 0 none, 1 MSZIP, 2 Quantum, 3 LZX */
} cab_folder;

struct cab_reader {
  cab_read_at_fn read_at;
  void *ctx;
  uint8_t data_reserve;
  cab_folder *folders;
  uint16_t folder_count;
  cab_file *files;
  size_t file_count;
  /* the folder being decoded: where it stands */
  int current; /* -1: none */
  int damaged; /* the current folder failed: its later files are not trusted */
  uint16_t next_block;
  uint64_t block_at;      /* offset of the next data block */
  uint64_t produced;      /* bytes of the folder decoded so far */
  unsigned char out[kBlockMax];
  size_t out_len, out_pos; /* the last decoded block, and how much of it has been handed out */
  unsigned char in[kCompressedMax];
  unsigned char history[kBlockMax];
  size_t history_len;
  z_stream z;
  int z_ready;
};

static uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t le32(const unsigned char *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The cabinet checksum: the data as little-endian 32-bit words XORed, the last 1-3 bytes high first. */
static uint32_t checksum(const unsigned char *p, size_t n, uint32_t sum) {
  for (size_t k = n >> 2; k--; p += 4) sum ^= le32(p);
  uint32_t tail = 0;
  switch (n & 3) {
    case 3: tail |= (uint32_t)*p++ << 16; /* fall through */
    case 2: tail |= (uint32_t)*p++ << 8;  /* fall through */
    case 1: tail |= *p; break;
    default: break;
  }
  return sum ^ tail;
}

/* A NUL-terminated string at *at of at most cap bytes (NUL included); moves *at past it. */
static int read_string(cab_reader *r, uint64_t *at, unsigned char *buf, size_t cap) {
  for (size_t i = 0; i < cap; i++) {
    if (r->read_at(r->ctx, *at + i, buf + i, 1) != 0) return CAB_ERR_FORMAT;
    if (buf[i] == 0) {
      *at += i + 1;
      return CAB_OK;
    }
  }
  return CAB_ERR_FORMAT;
}

int cab_open(cab_read_at_fn read_at, void *ctx, cab_reader **out) {
  unsigned char h[36];
  *out = NULL;
  if (read_at(ctx, 0, h, 36) != 0) return CAB_ERR_FORMAT;
  if (memcmp(h, "MSCF", 4) != 0 || le32(h + 4) != 0) return CAB_ERR_FORMAT;
  if (h[25] != 1 || h[24] > 3) return CAB_ERR_FORMAT; /* version 1.3 */
  uint32_t files_at = le32(h + 16);
  uint16_t folders = le16(h + 26), files = le16(h + 28), flags = le16(h + 30);
  if (flags & 0x0003) return CAB_ERR_UNSUPPORTED; /* continues or is continued by another cabinet */
  if (folders == 0 || files == 0) {
    if (folders != 0 || files != 0) return CAB_ERR_FORMAT;
  }
  cab_reader *r = (cab_reader *)calloc(1, sizeof *r);
  if (!r) return CAB_ERR_MEMORY;
  r->read_at = read_at;
  r->ctx = ctx;
  r->current = -1;
  uint64_t at = 36;
  uint8_t folder_reserve = 0;
  int rc = CAB_OK;
  if (flags & 0x0004) {
    unsigned char res[4];
    if (read_at(ctx, at, res, 4) != 0) rc = CAB_ERR_FORMAT;
    else {
      at += 4 + le16(res);
      folder_reserve = res[2];
      r->data_reserve = res[3];
    }
  }
  if (rc == CAB_OK && folders) {
    r->folders = (cab_folder *)calloc(folders, sizeof *r->folders);
    if (!r->folders) rc = CAB_ERR_MEMORY;
  }
  for (uint16_t i = 0; rc == CAB_OK && i < folders; i++) {
    unsigned char f[8];
    if (read_at(ctx, at, f, 8) != 0) {
      rc = CAB_ERR_FORMAT;
      break;
    }
    r->folders[i].first_block = le32(f);
    r->folders[i].blocks = le16(f + 4);
    r->folders[i].method = le16(f + 6);
    at += 8 + folder_reserve;
  }
  r->folder_count = folders;
  if (rc == CAB_OK && files) {
    r->files = (cab_file *)calloc(files, sizeof *r->files);
    if (!r->files) rc = CAB_ERR_MEMORY;
  }
  at = files_at;
  for (uint16_t i = 0; rc == CAB_OK && i < files; i++) {
    unsigned char f[16];
    cab_file *file = &r->files[i];
    if (read_at(ctx, at, f, 16) != 0) {
      rc = CAB_ERR_FORMAT;
      break;
    }
    at += 16;
    file->size = le32(f);
    file->folder_offset = le32(f + 4);
    file->folder = le16(f + 8);
    file->date = le16(f + 10);
    file->time = le16(f + 12);
    file->attributes = le16(f + 14);
    if (file->folder >= 0xFFFD) rc = CAB_ERR_UNSUPPORTED; /* spans cabinets */
    else if (file->folder >= folders) rc = CAB_ERR_FORMAT;
    else rc = read_string(r, &at, file->name, sizeof file->name);
  }
  r->file_count = files;
  if (rc != CAB_OK) {
    cab_close(r);
    return rc;
  }
  *out = r;
  return CAB_OK;
}

size_t cab_file_count(const cab_reader *r) { return r->file_count; }
const cab_file *cab_file_at(const cab_reader *r, size_t i) { return &r->files[i]; }

int cab_file_supported(const cab_reader *r, size_t i) {
  unsigned m = r->folders[r->files[i].folder].method & 0x0F;
  return m == 0 || m == 1;
}

static void start_folder(cab_reader *r, int folder) {
  r->current = folder;
  r->damaged = 0;
  r->next_block = 0;
  r->block_at = r->folders[folder].first_block;
  r->produced = 0;
  r->out_len = r->out_pos = 0;
  r->history_len = 0;
}

static void remember(cab_reader *r, const unsigned char *p, size_t n) {
  if (n >= kBlockMax) {
    memcpy(r->history, p + n - kBlockMax, kBlockMax);
    r->history_len = kBlockMax;
    return;
  }
  size_t keep = r->history_len + n > kBlockMax ? kBlockMax - n : r->history_len;
  memmove(r->history, r->history + r->history_len - keep, keep);
  memcpy(r->history + keep, p, n);
  r->history_len = keep + n;
}

/* Decodes the current folder's next data block into out. */
static int next_block(cab_reader *r) {
  cab_folder *f = &r->folders[r->current];
  if (r->next_block >= f->blocks) return CAB_ERR_DATA; /* a file reaches past the folder's data */
  unsigned char h[8];
  if (r->read_at(r->ctx, r->block_at, h, 8) != 0) return CAB_ERR_DATA;
  uint32_t sum = le32(h);
  uint16_t packed = le16(h + 4), size = le16(h + 6);
  if (packed > kCompressedMax || size > kBlockMax || size == 0) return CAB_ERR_DATA;
  if (r->read_at(r->ctx, r->block_at + 8 + r->data_reserve, r->in, packed) != 0) return CAB_ERR_DATA;
  if (sum != 0 && checksum(h + 4, 4, checksum(r->in, packed, 0)) != sum) return CAB_ERR_DATA;
  r->block_at += 8 + r->data_reserve + packed;
  r->next_block++;
  unsigned method = f->method & 0x0F;
  if (method == 0) {
    if (packed != size) return CAB_ERR_DATA;
    memcpy(r->out, r->in, size);
  } else {
    if (packed < 2 || r->in[0] != 'C' || r->in[1] != 'K') return CAB_ERR_DATA;
    if (!r->z_ready) {
      memset(&r->z, 0, sizeof r->z);
      if (inflateInit2(&r->z, -15) != Z_OK) return CAB_ERR_MEMORY;
      r->z_ready = 1;
    } else if (inflateReset(&r->z) != Z_OK) {
      return CAB_ERR_DATA;
    }
    /* each block is its own deflate stream, with the folder's earlier output as its window */
    if (r->history_len && inflateSetDictionary(&r->z, r->history, (uInt)r->history_len) != Z_OK) return CAB_ERR_DATA;
    r->z.next_in = r->in + 2;
    r->z.avail_in = packed - 2u;
    r->z.next_out = r->out;
    r->z.avail_out = size;
    int zr = inflate(&r->z, Z_FINISH);
    /* some writers leave the last deflate block of a data block unmarked: a full block is enough */
    if (r->z.avail_out != 0 || (zr != Z_STREAM_END && zr != Z_OK && zr != Z_BUF_ERROR)) return CAB_ERR_DATA;
  }
  remember(r, r->out, size);
  r->out_len = size;
  r->out_pos = 0;
  return CAB_OK;
}

/* Hands n bytes of the folder to write (or drops them when write is NULL). */
static int produce(cab_reader *r, uint64_t n, cab_write_fn write, void *ctx) {
  while (n > 0) {
    if (r->out_pos == r->out_len) {
      int rc = next_block(r);
      if (rc != CAB_OK) {
        r->damaged = 1;
        return rc;
      }
    }
    size_t k = r->out_len - r->out_pos;
    if (k > n) k = (size_t)n;
    if (write && write(ctx, r->out + r->out_pos, k) != 0) return CAB_ERR_WRITE;
    r->out_pos += k;
    r->produced += k;
    n -= k;
  }
  return CAB_OK;
}

int cab_extract(cab_reader *r, size_t i, cab_write_fn write, void *ctx) {
  const cab_file *file = &r->files[i];
  if (!cab_file_supported(r, i)) return CAB_ERR_UNSUPPORTED;
  if (r->current != file->folder || r->produced > file->folder_offset ||
      (r->damaged && r->produced <= file->folder_offset))
    start_folder(r, file->folder);
  int rc = produce(r, file->folder_offset - r->produced, NULL, NULL);
  if (rc == CAB_OK) rc = produce(r, file->size, write, ctx);
  if (rc == CAB_ERR_WRITE) r->current = -1; /* stopped in the middle of a block: start over next time */
  return rc;
}

void cab_close(cab_reader *r) {
  if (!r) return;
  if (r->z_ready) inflateEnd(&r->z);
  free(r->folders);
  free(r->files);
  free(r);
}

const char *cab_status_text(int status) {
  switch (status) {
    case CAB_OK: return "ok";
    case CAB_ERR_READ: return "the cabinet cannot be read";
    case CAB_ERR_FORMAT: return "not a cabinet, or a damaged header";
    case CAB_ERR_UNSUPPORTED: return "LZX or Quantum data, or a cabinet of a set";
    case CAB_ERR_DATA: return "damaged data";
    case CAB_ERR_WRITE: return "the output could not be written";
    case CAB_ERR_MEMORY: return "out of memory";
    default: return "unknown";
  }
}
