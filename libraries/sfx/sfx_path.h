/* Member names of the self-extracting programs made safe for Windows, in plain C over UTF-16 so that the
 * host tests check the very code the programs run. */
#ifndef ZT_SFX_PATH_H
#define ZT_SFX_PATH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum sfx_path_result {
  SFX_PATH_OK = 0,
  SFX_PATH_EMPTY = 1,     /* nothing left once "." and empty parts are dropped */
  SFX_PATH_ESCAPES = 2,   /* "..", an absolute path, a drive, a share: it would leave the folder */
  SFX_PATH_INVALID = 3,   /* a part Windows cannot hold or would read differently (device names such as
                             CON or NUL, a ':' stream, control or reserved characters, a trailing dot or
                             space that Windows would drop) */
  SFX_PATH_TOO_LONG = 4
};

/* Turns a stored path ('/' or '\\' separators) into a relative Windows path with '\\' separators, written
 * to out (out_cap UTF-16 units, NUL-terminated when the result is SFX_PATH_OK):
 *   "a/b\\c.txt" -> "a\\b\\c.txt";  "./a//b/" -> "a\\b";  "../x", "/etc/x", "C:x", "\\\\srv\\s" -> ESCAPES;
 *   "con.txt", "a/aux", "x:y", "a\x01", "a.", "b " -> INVALID. */
int sfx_safe_path(const uint16_t *in, size_t in_len, uint16_t *out, size_t out_cap);

#ifdef __cplusplus
}
#endif

#endif
