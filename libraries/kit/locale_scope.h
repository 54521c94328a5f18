// Switches the calling thread to a UTF-8 locale for the lifetime of the scope, whatever LANG says, so that
// libarchive converts names to UTF-8 (and LZH's hdrcharset=CP932 works). The process locale is untouched.
#pragma once

#include <locale.h>

namespace zt::kit {

class LocaleScope {
 public:
  LocaleScope() : m_locale(Utf8Locale()) {
    if (m_locale != static_cast<locale_t>(0)) m_previous = uselocale(m_locale);
  }
  ~LocaleScope() {
    if (m_locale != static_cast<locale_t>(0)) uselocale(m_previous);
  }
  LocaleScope(const LocaleScope &) = delete;
  LocaleScope &operator=(const LocaleScope &) = delete;
  [[nodiscard]] bool active() const { return m_locale != static_cast<locale_t>(0); }

 private:
  // Made once per process: building it opens and maps a dozen locale files, which cost more than a small
  // archive's whole extraction. It lives as long as the library.
  static locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
  }

  locale_t m_locale = static_cast<locale_t>(0);
  locale_t m_previous = static_cast<locale_t>(0);
};

}  // namespace zt::kit
