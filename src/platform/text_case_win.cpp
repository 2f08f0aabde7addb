/*
 * Turns a code point into UTF-16, asks the Windows tables about it and, for case mapping, turns
 * the answer back into one code point.
 */
#include "platform/text.hpp"

#include "platform/win_text.hpp"

namespace zv::platform {

namespace {

// The code point as UTF-16 (one or two units).
int to_utf16(char32_t cp, wchar_t out[2]) {
  if (cp < 0x10000) {
    out[0] = static_cast<wchar_t>(cp);
    return 1;
  }
  // U+10428 leaves 0x428 here, which splits into D801 and DC28.
  cp -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

char32_t map_case(char32_t cp, DWORD how) {
  // Surrogates and values past U+10FFFF are no characters that UTF-16 can carry, so they come back
  // unchanged.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
  wchar_t in[2], out[4];
  const int n = to_utf16(cp, in);
  // The simple mapping only: a result of another length is not one.
  const int got = ::LCMapStringEx(LOCALE_NAME_INVARIANT, how, in, n, out, 4, nullptr, nullptr, 0);
  // A failed call returns 0, which never equals n, so it too gives back cp.
  if (got != n) return cp;
  if (n == 1) return out[0];
  // Two units are joined only when the first is a high surrogate.
  if (out[0] < 0xD800 || out[0] > 0xDBFF) return cp;
  return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
}

}  // namespace

char32_t unicode_upper(char32_t cp) { return map_case(cp, LCMAP_UPPERCASE); }
char32_t unicode_lower(char32_t cp) { return map_case(cp, LCMAP_LOWERCASE); }

bool unicode_alnum(char32_t cp) {
  wchar_t in[2];
  const int n = to_utf16(cp, in);
  WORD types[2] = {};
  if (!::GetStringTypeW(CT_CTYPE1, in, n, types)) return false;
  return (types[0] & (C1_ALPHA | C1_DIGIT)) != 0;
}

}  // namespace zv::platform
