#include "libraries/sfx/sfx_path.h"

static int is_separator(uint16_t c) { return c == '/' || c == '\\'; }

static uint16_t upper(uint16_t c) { return (c >= 'a' && c <= 'z') ? (uint16_t)(c - 32) : c; }

/* CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$: devices in every folder, with any extension. */
static int is_device_name(const uint16_t *p, size_t n) {
  static const char *const names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  size_t stem = 0;
  while (stem < n && p[stem] != '.') stem++;
  /* Windows also ignores trailing spaces before the extension ("nul .txt"). */
  while (stem > 0 && p[stem - 1] == ' ') stem--;
  for (size_t k = 0; k < sizeof names / sizeof names[0]; k++) {
    size_t i = 0;
    while (names[k][i] && i < stem && upper(p[i]) == (uint16_t)names[k][i]) i++;
    if (names[k][i] == 0 && i == stem) return 1;
  }
  if (stem == 4) {
    uint16_t a = upper(p[0]), b = upper(p[1]), c = upper(p[2]), d = p[3];
    int com = a == 'C' && b == 'O' && c == 'M', lpt = a == 'L' && b == 'P' && c == 'T';
    /* the digits, and the superscripts 1-3 that Windows treats alike */
    int digit = (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    if ((com || lpt) && digit) return 1;
  }
  return 0;
}

static int part_is_valid(const uint16_t *p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint16_t c = p[i];
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
      return 0;
  }
  if (p[n - 1] == '.' || p[n - 1] == ' ') return 0;
  return !is_device_name(p, n);
}

int sfx_safe_path(const uint16_t *in, size_t in_len, uint16_t *out, size_t out_cap) {
  size_t o = 0;
  if (in_len > 0 && is_separator(in[0])) return SFX_PATH_ESCAPES; /* absolute, or a share */
  if (in_len >= 2 && in[1] == ':') return SFX_PATH_ESCAPES;      /* a drive, relative or not */
  size_t i = 0;
  while (i < in_len) {
    while (i < in_len && is_separator(in[i])) i++;
    size_t start = i;
    while (i < in_len && !is_separator(in[i])) i++;
    size_t n = i - start;
    if (n == 0) break;
    const uint16_t *part = in + start;
    if (n == 1 && part[0] == '.') continue;
    if (n == 2 && part[0] == '.' && part[1] == '.') return SFX_PATH_ESCAPES;
    if (!part_is_valid(part, n)) return SFX_PATH_INVALID;
    if (o + n + 2 > out_cap) return SFX_PATH_TOO_LONG;
    if (o > 0) out[o++] = '\\';
    for (size_t k = 0; k < n; k++) out[o++] = part[k];
  }
  if (o == 0) return SFX_PATH_EMPTY;
  out[o] = 0;
  return SFX_PATH_OK;
}
