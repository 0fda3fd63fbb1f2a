/*
 * Converts single code points to lower or upper case through a UTF-8 character-type locale made
 * once on first use, so results do not depend on the process's global locale. If neither C.UTF-8
 * nor en_US.UTF-8 can be created, code points come back unchanged.
 */
#include "platform/TextCase.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace vrtf::platform {
namespace {

// Freed when the library unloads, so repeated loading leaks nothing.
class UnicodeLocaleHolder {
 public:
  UnicodeLocaleHolder() {
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!locale_) locale_ = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
  }
  ~UnicodeLocaleHolder() {
    if (locale_) freelocale(locale_);
    locale_ = static_cast<locale_t>(0);  // late callers fall back to ASCII casing
  }
  UnicodeLocaleHolder(const UnicodeLocaleHolder&) = delete;
  UnicodeLocaleHolder& operator=(const UnicodeLocaleHolder&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

locale_t UnicodeLocale() {
  // A function-local static: created on the first call, with initialisation serialised by the
  // language.
  static const UnicodeLocaleHolder holder;
  return holder.get();
}

}  // namespace

char32_t LowerCodePoint(char32_t aCodePoint) {
  locale_t locale = UnicodeLocale();
  // Without a locale the code point is returned as it came in.
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(aCodePoint), locale)) : aCodePoint;
}

char32_t UpperCodePoint(char32_t aCodePoint) {
  locale_t locale = UnicodeLocale();
  return locale ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(aCodePoint), locale)) : aCodePoint;
}

}  // namespace vrtf::platform
