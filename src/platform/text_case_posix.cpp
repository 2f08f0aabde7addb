/*
 * Answers case and letter-or-digit questions through one shared locale handed to each call, so the
 * program's own locale is neither used nor changed.
 */
#include "platform/text.hpp"

#include <locale.h>
#include <wctype.h>

namespace zv::platform {

namespace {

// The C library's Unicode tables, whatever locale the program runs in.
locale_t utf8_locale() {
  // Made once, on first use, and kept until the process ends; a failed newlocale leaves it null,
  // which each caller checks.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

char32_t unicode_upper(char32_t cp) {
  const locale_t l = utf8_locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), l)) : cp;
}

char32_t unicode_lower(char32_t cp) {
  const locale_t l = utf8_locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l)) : cp;
}

bool unicode_alnum(char32_t cp) {
  const locale_t l = utf8_locale();
  return l && iswalnum_l(static_cast<wint_t>(cp), l);
}

}  // namespace zv::platform
