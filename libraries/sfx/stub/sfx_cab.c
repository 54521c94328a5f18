/* The cabinet program's archive format: the portable cabinet reader over the program file. */
#include <stdlib.h>

#include "libraries/sfx/cab_read.h"
#include "libraries/sfx/stub/sfx_stub.h"

typedef struct cab_state {
  HANDLE file;
  uint64_t base, size;
  /* one window of the file, so that the byte-wise reads of the names do not each cost a system call */
  unsigned char cache[65536];
  uint64_t cache_at;
  size_t cache_len;
  cab_reader *reader;
  size_t next;
} cab_state;

static int read_direct(cab_state *s, uint64_t offset, void *buf, size_t n) {
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)(s->base + offset);
  if (!SetFilePointerEx(s->file, at, NULL, FILE_BEGIN)) return -1;
  size_t done = 0;
  while (done < n) {
    DWORD got = 0, want = n - done > 0x40000000 ? 0x40000000 : (DWORD)(n - done);
    if (!ReadFile(s->file, (unsigned char *)buf + done, want, &got, NULL) || got == 0) return -1;
    done += got;
  }
  return 0;
}

static int read_at(void *ctx, uint64_t offset, void *buf, size_t n) {
  cab_state *s = (cab_state *)ctx;
  if (offset > s->size || n > s->size - offset) return -1;
  if (n > sizeof s->cache / 2) return read_direct(s, offset, buf, n);
  if (offset < s->cache_at || offset + n > s->cache_at + s->cache_len) {
    uint64_t left = s->size - offset;
    size_t want = left < sizeof s->cache ? (size_t)left : sizeof s->cache;
    if (read_direct(s, offset, s->cache, want) != 0) return -1;
    s->cache_at = offset;
    s->cache_len = want;
  }
  memcpy(buf, s->cache + (offset - s->cache_at), n);
  return 0;
}

static void *cab_open_source(const sfx_source *source, int *status) {
  cab_state *s = (cab_state *)calloc(1, sizeof *s);
  *status = SFX_DAMAGED;
  if (!s) return NULL;
  s->file = source->file;
  s->base = source->base;
  s->size = source->size;
  int rc = cab_open(read_at, s, &s->reader);
  if (rc != CAB_OK) {
    *status = rc == CAB_ERR_UNSUPPORTED ? SFX_UNSUPPORTED : SFX_DAMAGED;
    free(s);
    return NULL;
  }
  *status = SFX_OK;
  return s;
}

static int cab_next(void *state, sfx_entry *e) {
  cab_state *s = (cab_state *)state;
  if (s->next >= cab_file_count(s->reader)) return SFX_END;
  const cab_file *f = cab_file_at(s->reader, s->next++);
  size_t n = 0;
  while (n < sizeof f->name && f->name[n]) n++;
  e->path_len = 0;
  e->name_ok = sfx_append_name(f->name, n, (f->attributes & 0x80) != 0, e->path, &e->path_len, SFX_NAME_MAX - 1);
  e->path[e->path_len] = 0;
  e->is_folder = 0;
  e->is_link = 0;
  e->size = f->size;
  e->has_mtime = sfx_dos_time(f->date, f->time, &e->mtime);
  return SFX_OK;
}

static int cab_extract_entry(void *state, sfx_write_fn write, void *ctx) {
  cab_state *s = (cab_state *)state;
  int rc = cab_extract(s->reader, s->next - 1, write, ctx);
  switch (rc) {
    case CAB_OK: return SFX_OK;
    case CAB_ERR_WRITE: return SFX_WRITE;
    case CAB_ERR_UNSUPPORTED: return SFX_UNSUPPORTED;
    default: return SFX_DAMAGED;
  }
}

static void cab_close_source(void *state) {
  cab_state *s = (cab_state *)state;
  cab_close(s->reader);
  free(s);
}

const sfx_format g_sfx_format = {L"CAB", cab_open_source, cab_next, cab_extract_entry, cab_close_source};
