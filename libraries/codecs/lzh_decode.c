/* Hand-written: see lzh_decode.h (it has to build into a small Windows program as well as the host). */
#include "libraries/codecs/lzh_decode.h"

#include <stdlib.h>
#include <string.h>

/* ---- CRC-16 ------------------------------------------------------------------------------------------ */

/* Eight tables, so that the CRC takes eight bytes a step: the CRC runs over every decoded byte. */
static uint16_t g_crc_table[8][256];
static int g_crc_ready;

static void crc_init(void) {
  for (unsigned i = 0; i < 256; i++) {
    unsigned c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    g_crc_table[0][i] = (uint16_t)c;
  }
  for (unsigned i = 0; i < 256; i++)
    for (int t = 1; t < 8; t++)
      g_crc_table[t][i] = (uint16_t)((g_crc_table[t - 1][i] >> 8) ^ g_crc_table[0][g_crc_table[t - 1][i] & 0xFF]);
  g_crc_ready = 1;
}

uint16_t lzh_crc16(uint16_t crc, const void *data, size_t n) {
  const unsigned char *p = (const unsigned char *)data;
  if (!g_crc_ready) crc_init();
  while (n >= 8) {
    unsigned c = crc ^ (p[0] | (p[1] << 8));
    crc = (uint16_t)(g_crc_table[7][c & 0xFF] ^ g_crc_table[6][c >> 8] ^ g_crc_table[5][p[2]] ^ g_crc_table[4][p[3]] ^
                     g_crc_table[3][p[4]] ^ g_crc_table[2][p[5]] ^ g_crc_table[1][p[6]] ^ g_crc_table[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = (uint16_t)(g_crc_table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8));
  return crc;
}

/* ---- input helpers ----------------------------------------------------------------------------------- */

static uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t le32(const unsigned char *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t le64(const unsigned char *p) { return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32); }

/* Reads exactly n bytes: LZH_OK, LZH_ERR_READ, or LZH_ERR_HEADER when the input ends first. *got says how
 * many arrived (so the caller can tell "nothing at all" from "cut short"). */
static int read_exact(lzh_input *in, void *buf, size_t n, size_t *got) {
  size_t done = 0;
  while (done < n) {
    long r = in->read(in->ctx, (unsigned char *)buf + done, n - done);
    if (r < 0) {
      if (got) *got = done;
      return LZH_ERR_READ;
    }
    if (r == 0) break;
    done += (size_t)r;
  }
  if (got) *got = done;
  return done == n ? LZH_OK : LZH_ERR_HEADER;
}

int lzh_skip(lzh_input *in, uint64_t n) {
  unsigned char buf[4096];
  while (n > 0) {
    size_t want = n < sizeof buf ? (size_t)n : sizeof buf;
    int rc = read_exact(in, buf, want, NULL);
    if (rc != LZH_OK) return rc == LZH_ERR_HEADER ? LZH_ERR_DATA : rc;
    n -= want;
  }
  return LZH_OK;
}

/* ---- headers ----------------------------------------------------------------------------------------- */

/* Lengths over LZH_PATH_MAX are damage (no system keeps such names); noted here, refused at the end. */
typedef struct name_parts {
  int too_long;
} name_parts;

static void set_bytes(unsigned char *dst, size_t *dst_len, const unsigned char *src, size_t n, int *too_long) {
  if (n > LZH_PATH_MAX) {
    *too_long = 1;
    n = LZH_PATH_MAX;
  }
  memcpy(dst, src, n);
  *dst_len = n;
}

static void set_utf16(uint16_t *dst, size_t *dst_len, const unsigned char *src, size_t n, int *too_long) {
  size_t count = n / 2;
  if (count > LZH_PATH_MAX) {
    *too_long = 1;
    count = LZH_PATH_MAX;
  }
  for (size_t i = 0; i < count; i++) dst[i] = le16(src + 2 * i);
  *dst_len = count;
}

/* One extension header (type byte first, without its size field). 0 when it is malformed. */
static int apply_extension(lzh_entry *e, name_parts *parts, const unsigned char *data, size_t size) {
  if (size < 1) return 0;
  unsigned type = data[0];
  const unsigned char *d = data + 1;
  size_t n = size - 1;
  switch (type) {
    case 0x01: set_bytes(e->name, &e->name_len, d, n, &parts->too_long); break;
    case 0x02: set_bytes(e->dir, &e->dir_len, d, n, &parts->too_long); break;
    case 0x40:
      if (n >= 2) e->attributes = (uint8_t)le16(d);
      break;
    case 0x41:
      if (n >= 16) {
        e->file_time = le64(d + 8);
        e->has_file_time = e->file_time != 0;
      }
      break;
    case 0x42:
      if (n >= 16) {
        e->packed = le64(d);
        e->original = le64(d + 8);
      }
      break;
    case 0x44:
      set_utf16(e->wname, &e->wname_len, d, n, &parts->too_long);
      e->has_wname = 1;
      break;
    case 0x45:
      set_utf16(e->wdir, &e->wdir_len, d, n, &parts->too_long);
      e->has_wdir = 1;
      break;
    case 0x50:
      if (n >= 2) {
        e->unix_mode = le16(d);
        e->has_unix_mode = 1;
      }
      break;
    case 0x54:
      if (n >= 4) {
        e->unix_time = (int64_t)le32(d);
        e->has_unix_time = 1;
      }
      break;
    default: break; /* header CRC (checked by the caller), comments, owners: not needed here */
  }
  return 1;
}

/* Folder separators as '/': 0xFF (never a byte of code page 932 or UTF-8) and, in UTF-16, 0xFFFF. */
static int finish_names(lzh_entry *e, name_parts *parts) {
  if (parts->too_long) return LZH_ERR_HEADER;
  for (size_t i = 0; i < e->dir_len; i++)
    if (e->dir[i] == 0xFF) e->dir[i] = '/';
  for (size_t i = 0; i < e->name_len; i++)
    if (e->name[i] == 0xFF) e->name[i] = '/';
  for (size_t i = 0; i < e->wdir_len; i++)
    if (e->wdir[i] == 0xFFFF) e->wdir[i] = '/';
  return LZH_OK;
}

static int valid_method(const unsigned char *m) {
  return m[0] == '-' && m[4] == '-' && m[1] >= 0x20 && m[1] < 0x7F && m[2] >= 0x20 && m[2] < 0x7F && m[3] >= 0x20 &&
         m[3] < 0x7F;
}

/* Levels 0 and 1: a byte of header size, a byte of checksum, then the fields. */
static int read_level01(lzh_input *in, lzh_entry *e, unsigned char *head, name_parts *parts) {
  size_t total = (size_t)head[0] + 2;
  int rc = read_exact(in, head + 21, total - 21, NULL);
  if (rc != LZH_OK) return rc;
  unsigned sum = 0;
  for (size_t i = 2; i < total; i++) sum += head[i];
  if ((sum & 0xFF) != head[1]) return LZH_ERR_HEADER;
  size_t name_len = head[21];
  size_t need = 22 + name_len + 2 + (e->level == 1 ? 3 : 0);
  if (total < need) return LZH_ERR_HEADER;
  set_bytes(e->name, &e->name_len, head + 22, name_len, &parts->too_long);
  e->crc = le16(head + 22 + name_len);
  e->dos_time = le32(head + 15);
  e->has_dos_time = 1;
  e->attributes = head[19];
  uint64_t skip = le32(head + 7);
  if (e->level == 0) {
    if (total > 24 + name_len) e->os = head[24 + name_len];
    e->packed = skip;
    return LZH_OK;
  }
  e->os = head[24 + name_len];
  size_t next = le16(head + total - 2);
  uint64_t extensions = 0;
  unsigned char *ext = NULL;
  while (next != 0) {
    if (next < 3) {
      rc = LZH_ERR_HEADER;
      break;
    }
    if (!ext && !(ext = (unsigned char *)malloc(65536))) {
      rc = LZH_ERR_READ;
      break;
    }
    rc = read_exact(in, ext, next, NULL);
    if (rc != LZH_OK) break;
    if (!apply_extension(e, parts, ext, next - 2)) {
      rc = LZH_ERR_HEADER;
      break;
    }
    extensions += next;
    next = le16(ext + next - 2);
  }
  free(ext);
  if (rc != LZH_OK) return rc;
  if (extensions > skip) return LZH_ERR_HEADER;
  /* A 64-bit size extension has already set packed; otherwise the data is what the extensions leave. */
  if (e->packed == 0) e->packed = skip - extensions;
  return LZH_OK;
}

/* Level 2: a 16-bit size of the whole header, the fields, then the extensions inside that size. */
static int read_level2(lzh_input *in, lzh_entry *e, unsigned char *head21, name_parts *parts) {
  size_t total = le16(head21);
  if (total < 26) return LZH_ERR_HEADER;
  unsigned char *head = (unsigned char *)malloc(total);
  if (!head) return LZH_ERR_READ;
  memcpy(head, head21, 21);
  int rc = read_exact(in, head + 21, total - 21, NULL);
  if (rc != LZH_OK) {
    free(head);
    return rc;
  }
  e->packed = le32(head + 7);
  e->original = le32(head + 11);
  e->unix_time = (int64_t)le32(head + 15);
  e->has_unix_time = 1;
  e->crc = le16(head + 21);
  e->os = head[23];
  size_t pos = 24;
  size_t header_crc_at = 0;
  int has_header_crc = 0;
  for (;;) {
    size_t next = le16(head + pos);
    if (next == 0) break;
    size_t start = pos + 2;
    if (next < 3 || start + next > total) {
      rc = LZH_ERR_HEADER;
      break;
    }
    if (head[start] == 0x00 && next >= 5) {
      header_crc_at = start + 1;
      has_header_crc = 1;
    }
    if (!apply_extension(e, parts, head + start, next - 2)) {
      rc = LZH_ERR_HEADER;
      break;
    }
    pos = start + next - 2;
  }
  if (rc == LZH_OK && has_header_crc) {
    uint16_t want = le16(head + header_crc_at);
    head[header_crc_at] = head[header_crc_at + 1] = 0;
    if (lzh_crc16(0, head, total) != want) rc = LZH_ERR_HEADER;
  }
  free(head);
  return rc;
}

int lzh_read_header(lzh_input *in, lzh_entry *e) {
  /* Levels 0 and 1 hold at most 257 bytes before their extensions. */
  unsigned char head[258];
  size_t got = 0;
  memset(e, 0, sizeof *e);
  int rc = read_exact(in, head, 1, &got);
  if (rc == LZH_ERR_READ) return rc;
  if (got == 0 || head[0] == 0) return LZH_END;
  rc = read_exact(in, head + 1, 20, NULL);
  if (rc != LZH_OK) return rc;
  if (!valid_method(head + 2)) return LZH_ERR_HEADER;
  memcpy(e->method, head + 2, 5);
  e->method[5] = 0;
  e->level = head[20];
  e->original = le32(head + 11);
  name_parts parts_ = {0}, *parts = &parts_;
  switch (e->level) {
    case 0:
    case 1:
      if ((size_t)head[0] + 2 < 24) rc = LZH_ERR_HEADER;
      else rc = read_level01(in, e, head, parts);
      break;
    case 2: rc = read_level2(in, e, head, parts); break;
    default: rc = LZH_ERR_UNSUPPORTED; break;
  }
  if (rc == LZH_OK) rc = finish_names(e, parts);
  return rc;
}

/* Compared byte by byte: a method text in the program's data could pass for a header to the tools that
 * search a self-extracting program for its archive. */
int lzh_is_folder(const lzh_entry *e) {
  return e->method[0] == '-' && e->method[1] == 'l' && e->method[2] == 'h' && e->method[3] == 'd' && e->method[4] == '-';
}

/* Window bits for -lh4- .. -lh7-, 0 for -lh0-, -1 for anything else. */
static int window_bits(const lzh_entry *e) {
  if (e->method[0] != '-' || e->method[1] != 'l' || e->method[2] != 'h' || e->method[4] != '-') return -1;
  switch (e->method[3]) {
    case '0': return 0;
    case '4': return 12;
    case '5': return 13;
    case '6': return 15;
    case '7': return 16;
    default: return -1;
  }
}

int lzh_method_supported(const lzh_entry *e) { return lzh_is_folder(e) || window_bits(e) >= 0; }

/* ---- -lh4- to -lh7- ---------------------------------------------------------------------------------- */

enum {
  kNC = 510,   /* literals 0-255 and lengths 3-256 */
  kNT = 19,    /* the code-length code */
  kNPMax = 17, /* position codes of -lh7- */
  kCBits = 12, /* first-level table of the literal/length code */
  kPBits = 8,  /* first-level table of the code-length and position codes */
  kWindow = 1u << 16,
  kInBuf = 1u << 16
};
#define SLOW 0xFFFFu

typedef struct huff {
  uint16_t *table; /* (symbol << 5) | length, SLOW for a code longer than the table (or none) */
  int bits;
  uint16_t count[17];
  uint16_t symbols[kNC]; /* in canonical order, for codes longer than the table */
} huff;

typedef struct decoder {
  lzh_input *in;
  uint64_t left; /* packed bytes not yet read */
  unsigned char inbuf[kInBuf];
  size_t in_pos, in_len;
  uint64_t acc; /* bits, the next one at bit 63 */
  int acc_bits;
  uint64_t consumed_bits, packed_bits;
  int read_error;
  uint16_t c_table[1 << kCBits], pt_table[1 << kPBits];
  huff c, pt;
  uint8_t c_len[kNC], pt_len[kNT > kNPMax ? kNT : kNPMax];
  unsigned char window[kWindow];
} decoder;

static unsigned next_byte(decoder *d) {
  if (d->in_pos == d->in_len) {
    if (d->left == 0) return 0; /* past the data: zeros, caught by the bit count and the CRC */
    size_t want = d->left < kInBuf ? (size_t)d->left : kInBuf;
    long r = d->in->read(d->in->ctx, d->inbuf, want);
    if (r <= 0) {
      d->read_error = r < 0 ? LZH_ERR_READ : LZH_ERR_DATA;
      d->left = 0;
      return 0;
    }
    d->left -= (uint64_t)r;
    d->in_pos = 0;
    d->in_len = (size_t)r;
  }
  return d->inbuf[d->in_pos++];
}

static void refill(decoder *d) {
  while (d->acc_bits <= 56) {
    d->acc |= (uint64_t)next_byte(d) << (56 - d->acc_bits);
    d->acc_bits += 8;
  }
}

static unsigned peek(decoder *d, int n) { return n == 0 ? 0 : (unsigned)(d->acc >> (64 - n)); }

static void consume(decoder *d, int n) {
  d->acc <<= n;
  d->acc_bits -= n;
  d->consumed_bits += (uint64_t)n;
}

/* At most 32 bits; refills first. */
static unsigned get_bits(decoder *d, int n) {
  refill(d);
  unsigned v = peek(d, n);
  consume(d, n);
  return v;
}

static void huff_single(huff *h, unsigned symbol) {
  for (int i = 0; i < (1 << h->bits); i++) h->table[i] = (uint16_t)(symbol << 5);
  memset(h->count, 0, sizeof h->count);
}

/* Canonical code from lengths (0 = unused). An over-full set of lengths is damage; an incomplete one is
 * accepted, and a code that hits its gap fails when decoded. */
static int huff_build(huff *h, const uint8_t *len, int n) {
  uint16_t next[18];
  memset(h->count, 0, sizeof h->count);
  for (int i = 0; i < n; i++) {
    if (len[i] > 16) return 0;
    h->count[len[i]]++;
  }
  h->count[0] = 0;
  long room = 1;
  for (int l = 1; l <= 16; l++) {
    room = (room << 1) - h->count[l];
    if (room < 0) return 0;
  }
  uint16_t offsets[18];
  offsets[1] = 0;
  for (int l = 1; l < 17; l++) offsets[l + 1] = (uint16_t)(offsets[l] + h->count[l]);
  for (int i = 0; i < n; i++)
    if (len[i]) h->symbols[offsets[len[i]]++] = (uint16_t)i;
  unsigned code = 0;
  for (int l = 1; l <= 16; l++) {
    next[l] = (uint16_t)code;
    code = (code + h->count[l]) << 1;
  }
  int size = 1 << h->bits;
  for (int i = 0; i < size; i++) h->table[i] = SLOW;
  for (int i = 0; i < n; i++) {
    int l = len[i];
    if (l == 0) continue;
    unsigned c = next[l]++;
    if (l > h->bits) continue;
    unsigned first = c << (h->bits - l), span = 1u << (h->bits - l);
    for (unsigned k = 0; k < span; k++) h->table[first + k] = (uint16_t)((i << 5) | l);
  }
  return 1;
}

/* -1 when the bits are not a code. */
static int huff_decode(decoder *d, huff *h) {
  unsigned e = h->table[peek(d, h->bits)];
  if (e != SLOW) {
    consume(d, (int)(e & 31));
    return (int)(e >> 5);
  }
  unsigned bits = peek(d, 16);
  int code = 0, first = 0, index = 0;
  for (int l = 1; l <= 16; l++) {
    code |= (int)((bits >> (16 - l)) & 1);
    int count = h->count[l];
    if (code - first < count) {
      consume(d, l);
      return h->symbols[index + (code - first)];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

/* The lengths of the code-length code (nn = kNT, special = 3) or of the position code (special = -1). */
static int read_pt_len(decoder *d, int nn, int nbit, int special) {
  int n = (int)get_bits(d, nbit);
  if (n == 0) {
    unsigned c = get_bits(d, nbit);
    if ((int)c >= nn) return 0;
    memset(d->pt_len, 0, sizeof d->pt_len);
    huff_single(&d->pt, c);
    return 1;
  }
  if (n > nn) return 0;
  int i = 0;
  while (i < n) {
    refill(d);
    int c = (int)peek(d, 3);
    if (c == 7) {
      unsigned bits = peek(d, 16);
      unsigned mask = 1u << 12;
      while (mask && (bits & mask)) {
        mask >>= 1;
        c++;
      }
      if (c > 16) return 0;
      consume(d, c - 3);
    } else {
      consume(d, 3);
    }
    d->pt_len[i++] = (uint8_t)c;
    if (i == special) {
      int zeros = (int)get_bits(d, 2);
      while (zeros-- > 0 && i < nn) d->pt_len[i++] = 0;
    }
  }
  while (i < nn) d->pt_len[i++] = 0;
  return huff_build(&d->pt, d->pt_len, nn);
}

static int read_c_len(decoder *d) {
  int n = (int)get_bits(d, 9);
  if (n == 0) {
    unsigned c = get_bits(d, 9);
    if ((int)c >= kNC) return 0;
    memset(d->c_len, 0, sizeof d->c_len);
    huff_single(&d->c, c);
    return 1;
  }
  if (n > kNC) return 0;
  int i = 0;
  while (i < n) {
    refill(d);
    int c = huff_decode(d, &d->pt);
    if (c < 0) return 0;
    if (c <= 2) {
      int zeros = c == 0 ? 1 : c == 1 ? (int)get_bits(d, 4) + 3 : (int)get_bits(d, 9) + 20;
      if (i + zeros > kNC) return 0;
      while (zeros-- > 0) d->c_len[i++] = 0;
    } else {
      d->c_len[i++] = (uint8_t)(c - 2);
    }
  }
  while (i < kNC) d->c_len[i++] = 0;
  return huff_build(&d->c, d->c_len, kNC);
}

static int flush(decoder *d, uint32_t from, uint32_t to, lzh_write_fn write, void *ctx, uint16_t *crc) {
  while (from != to) {
    uint32_t at = from & (kWindow - 1);
    uint32_t n = to - from;
    if (n > kWindow - at) n = kWindow - at;
    *crc = lzh_crc16(*crc, d->window + at, n);
    if (write(ctx, d->window + at, n) != 0) return LZH_ERR_WRITE;
    from += n;
  }
  return LZH_OK;
}

static int decode_huffman(decoder *d, int dicbit, uint64_t original, lzh_write_fn write, void *ctx, uint16_t *crc) {
  const int np = dicbit + 1, pbit = dicbit >= 15 ? 5 : 4;
  d->c.table = d->c_table;
  d->c.bits = kCBits;
  d->pt.table = d->pt_table;
  d->pt.bits = kPBits;
  memset(d->window, 0x20, sizeof d->window); /* what a reference before the start reads, as LHA does */
  uint32_t pos = 0, flushed = 0;
  uint32_t block = 0;
  uint64_t left = original;
  while (left > 0) {
    if (block == 0) {
      block = get_bits(d, 16);
      if (block == 0) block = 0x10000; /* a count of 0 wraps to 65536 in LHA's decoder */
      if (!read_pt_len(d, kNT, 5, 3) || !read_c_len(d)) return LZH_ERR_DATA;
      /* the position code reuses the code-length tables, which read_c_len no longer needs */
      if (!read_pt_len(d, np, pbit, -1)) return LZH_ERR_DATA;
    }
    block--;
    refill(d);
    int c = huff_decode(d, &d->c);
    if (c < 0) return LZH_ERR_DATA;
    if (c < 256) {
      d->window[pos++ & (kWindow - 1)] = (unsigned char)c;
      left--;
    } else {
      uint32_t length = (uint32_t)c - 253;
      int j = huff_decode(d, &d->pt);
      if (j < 0) return LZH_ERR_DATA;
      uint32_t distance = j <= 1 ? (uint32_t)j : (1u << (j - 1)) + peek(d, j - 1);
      if (j > 1) consume(d, j - 1);
      if (length > left) return LZH_ERR_DATA;
      uint32_t from = pos - distance - 1;
      uint32_t to_at = pos & (kWindow - 1), from_at = from & (kWindow - 1);
      if (to_at + length <= kWindow && from_at + length <= kWindow) {
        /* neither end wraps: a plain forward copy (byte by byte, so that overlapping runs repeat) */
        unsigned char *dst = d->window + to_at;
        const unsigned char *src = d->window + from_at;
        for (uint32_t k = 0; k < length; k++) dst[k] = src[k];
      } else {
        for (uint32_t k = 0; k < length; k++) d->window[(pos + k) & (kWindow - 1)] = d->window[(from + k) & (kWindow - 1)];
      }
      pos += length;
      left -= length;
    }
    if (pos - flushed >= kWindow / 2) {
      if (d->read_error) return d->read_error;
      if (d->consumed_bits > d->packed_bits) return LZH_ERR_DATA;
      int rc = flush(d, flushed, pos, write, ctx, crc);
      if (rc != LZH_OK) return rc;
      flushed = pos;
    }
  }
  if (d->read_error) return d->read_error;
  if (d->consumed_bits > d->packed_bits) return LZH_ERR_DATA;
  return flush(d, flushed, pos, write, ctx, crc);
}

static int decode_stored(const lzh_entry *e, lzh_input *in, lzh_write_fn write, void *ctx, uint16_t *crc) {
  unsigned char buf[16384];
  uint64_t left = e->original;
  while (left > 0) {
    size_t want = left < sizeof buf ? (size_t)left : sizeof buf;
    int rc = read_exact(in, buf, want, NULL);
    if (rc != LZH_OK) return rc == LZH_ERR_HEADER ? LZH_ERR_DATA : rc;
    *crc = lzh_crc16(*crc, buf, want);
    if (write(ctx, buf, want) != 0) return LZH_ERR_WRITE;
    left -= want;
  }
  return LZH_OK;
}

int lzh_decode(const lzh_entry *e, lzh_input *in, lzh_write_fn write, void *write_ctx) {
  uint16_t crc = 0;
  if (lzh_is_folder(e)) return lzh_skip(in, e->packed);
  int dicbit = window_bits(e);
  if (dicbit < 0) return LZH_ERR_UNSUPPORTED;
  int rc;
  if (dicbit == 0) {
    if (e->packed != e->original) return LZH_ERR_HEADER;
    rc = decode_stored(e, in, write, write_ctx, &crc);
  } else {
    decoder *d = (decoder *)malloc(sizeof *d);
    if (!d) return LZH_ERR_READ;
    d->in = in;
    d->left = e->packed;
    d->in_pos = d->in_len = 0;
    d->acc = 0;
    d->acc_bits = 0;
    d->consumed_bits = 0;
    d->packed_bits = e->packed * 8;
    d->read_error = 0;
    rc = decode_huffman(d, dicbit, e->original, write, write_ctx, &crc);
    uint64_t rest = d->left;
    int read_error = d->read_error;
    free(d);
    /* keep the input at the next header, whatever the data held */
    if (rc != LZH_ERR_READ && !read_error && rest > 0) {
      int skipped = lzh_skip(in, rest);
      if (rc == LZH_OK) rc = skipped;
    }
  }
  if (rc == LZH_OK && crc != e->crc) rc = LZH_ERR_CRC;
  return rc;
}

const char *lzh_status_text(int status) {
  switch (status) {
    case LZH_OK: return "ok";
    case LZH_END: return "end of archive";
    case LZH_ERR_READ: return "the archive cannot be read";
    case LZH_ERR_HEADER: return "a damaged header";
    case LZH_ERR_UNSUPPORTED: return "an unsupported header level or method";
    case LZH_ERR_DATA: return "damaged data";
    case LZH_ERR_CRC: return "a CRC error";
    case LZH_ERR_WRITE: return "the output could not be written";
    default: return "unknown";
  }
}
