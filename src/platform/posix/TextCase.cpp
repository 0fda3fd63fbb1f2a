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
  static const UnicodeLocaleHolder holder;
  return holder.get();
}

// Decodes one UTF-8 sequence; returns its length, or 0 when the bytes are not well formed.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return len;
}

void EncodeOne(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string MapCase(std::string_view text, bool lower) {
  std::string out(text);
  // Plain ASCII, the common case for names and codes, needs no locale.
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (lower ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z')) c = static_cast<char>(lower ? c + 32 : c - 32);
  }
  if (ascii) return out;
  out.clear();
  out.reserve(text.size());
  locale_t locale = UnicodeLocale();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // fast path for ASCII
      out += static_cast<char>(lower ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : (c >= 'a' && c <= 'z' ? c - 32 : c));
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = DecodeOne(text, i, cp);
    if (len == 0) {  // not UTF-8: keep the byte as it is
      out += text[i++];
      continue;
    }
    if (locale)
      cp = static_cast<char32_t>(lower ? towlower_l(static_cast<wint_t>(cp), locale) : towupper_l(static_cast<wint_t>(cp), locale));
    EncodeOne(cp, out);
    i += len;
  }
  return out;
}

}  // namespace

std::string LowerCase(std::string_view utf8) { return MapCase(utf8, true); }
std::string UpperCase(std::string_view utf8) { return MapCase(utf8, false); }

}  // namespace vrtf::platform
