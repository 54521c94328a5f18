/* The LZH program's archive format: the portable LZH reader over the program file. */
#include <stdlib.h>

#include "libraries/codecs/lzh_decode.h"
#include "libraries/sfx/stub/sfx_stub.h"

typedef struct lzh_state {
  HANDLE file;
  uint64_t left; /* archive bytes not yet read */
  unsigned char buf[65536];
  size_t pos, len;
  lzh_input input;
  lzh_entry entry;
  uint64_t pending; /* data of the last entry not yet read */
} lzh_state;

static long read_file(void *ctx, void *out, size_t n) {
  lzh_state *s = (lzh_state *)ctx;
  if (s->pos == s->len) {
    if (s->left == 0) return 0;
    DWORD want = s->left < sizeof s->buf ? (DWORD)s->left : (DWORD)sizeof s->buf, got = 0;
    if (!ReadFile(s->file, s->buf, want, &got, NULL)) return -1;
    if (got == 0) return 0;
    s->left -= got;
    s->pos = 0;
    s->len = got;
  }
  size_t k = s->len - s->pos;
  if (k > n) k = n;
  memcpy(out, s->buf + s->pos, k);
  s->pos += k;
  return (long)k;
}

static void *lzh_open(const sfx_source *source, int *status) {
  lzh_state *s = (lzh_state *)calloc(1, sizeof *s);
  *status = SFX_DAMAGED;
  if (!s) return NULL;
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)source->base;
  if (!SetFilePointerEx(source->file, at, NULL, FILE_BEGIN)) {
    free(s);
    return NULL;
  }
  s->file = source->file;
  s->left = source->size;
  s->input.read = read_file;
  s->input.ctx = s;
  *status = SFX_OK;
  return s;
}

static int lzh_next(void *state, sfx_entry *e) {
  lzh_state *s = (lzh_state *)state;
  if (s->pending > 0) {
    if (lzh_skip(&s->input, s->pending) != LZH_OK) return SFX_DAMAGED;
    s->pending = 0;
  }
  lzh_entry *h = &s->entry;
  int rc = lzh_read_header(&s->input, h);
  if (rc == LZH_END) return SFX_END;
  if (rc == LZH_ERR_UNSUPPORTED) return SFX_UNSUPPORTED;
  if (rc != LZH_OK) return SFX_DAMAGED;
  s->pending = h->packed;

  e->path_len = 0;
  int ok = 1;
  if (h->has_wdir) {
    for (size_t i = 0; i < h->wdir_len && e->path_len < SFX_NAME_MAX - 1; i++) e->path[e->path_len++] = h->wdir[i];
  } else {
    ok = sfx_append_name(h->dir, h->dir_len, 0, e->path, &e->path_len, SFX_NAME_MAX - 1);
  }
  WCHAR last = e->path_len > 0 ? e->path[e->path_len - 1] : '/';
  if (ok && last != '/' && last != '\\' && e->path_len < SFX_NAME_MAX - 1) e->path[e->path_len++] = '/';
  if (ok && h->has_wname) {
    for (size_t i = 0; i < h->wname_len && e->path_len < SFX_NAME_MAX - 1; i++) e->path[e->path_len++] = h->wname[i];
  } else if (ok) {
    ok = sfx_append_name(h->name, h->name_len, 0, e->path, &e->path_len, SFX_NAME_MAX - 1);
  }
  e->path[e->path_len] = 0;
  e->name_ok = ok;
  e->is_folder = lzh_is_folder(h);
  e->is_link = h->has_unix_mode && (h->unix_mode & 0xF000) == 0xA000;
  e->size = h->original;
  e->has_mtime = 0;
  if (h->has_file_time) {
    e->mtime.dwLowDateTime = (DWORD)h->file_time;
    e->mtime.dwHighDateTime = (DWORD)(h->file_time >> 32);
    e->has_mtime = 1;
  } else if (h->has_unix_time) {
    uint64_t t = ((uint64_t)h->unix_time + 11644473600ull) * 10000000ull;
    e->mtime.dwLowDateTime = (DWORD)t;
    e->mtime.dwHighDateTime = (DWORD)(t >> 32);
    e->has_mtime = 1;
  } else if (h->has_dos_time) {
    e->has_mtime = sfx_dos_time((uint16_t)(h->dos_time >> 16), (uint16_t)h->dos_time, &e->mtime);
  }
  return SFX_OK;
}

static int lzh_extract(void *state, sfx_write_fn write, void *ctx) {
  lzh_state *s = (lzh_state *)state;
  if (!lzh_method_supported(&s->entry)) return SFX_UNSUPPORTED; /* its data is skipped by the next call */
  int rc = lzh_decode(&s->entry, &s->input, write, ctx);
  s->pending = 0;
  switch (rc) {
    case LZH_OK: return SFX_OK;
    case LZH_ERR_WRITE: return SFX_WRITE;
    case LZH_ERR_UNSUPPORTED: return SFX_UNSUPPORTED;
    default: return SFX_DAMAGED;
  }
}

static void lzh_close(void *state) { free(state); }

const sfx_format g_sfx_format = {L"LZH", lzh_open, lzh_next, lzh_extract, lzh_close};
