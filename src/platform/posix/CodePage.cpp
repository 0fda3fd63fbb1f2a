#include "platform/CodePage.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <iconv.h>

namespace vrtf::platform {
namespace {

std::string IconvName(int codePage) {
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage == 65001) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as possible; returns false on an unconvertible sequence at *in.
  bool Step(const char*& in, size_t& inLeft, std::string& out) {
    char buffer[512];
    for (;;) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t r = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (r != static_cast<size_t>(-1)) return true;
      if (errno == E2BIG) continue;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
  }

 private:
  iconv_t cd_;
};

}  // namespace

int AnsiCodePage() {
  static const int codePage = [] {
    const char* value = std::getenv("VRTF_ANSI_CODEPAGE");
    int parsed = value ? std::atoi(value) : 0;
    if (parsed > 0) return parsed;
    // The same precedence as setlocale(LC_CTYPE, "").
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* locale = std::getenv(name);
      if (locale && *locale) return AnsiCodePageOfLocale(locale);
    }
    return 1252;
  }();
  return codePage;
}

std::string ToCodePage(std::string_view utf8, int codePage) {
  Converter converter(IconvName(codePage), "UTF-8");
  if (!converter.ok()) return std::string(utf8);
  std::string out;
  const char* in = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    if (converter.Step(in, left, out)) break;
    // A character the page lacks becomes one '?'; so does each byte of ill-formed UTF-8, and
    // the characters after it are converted.
    const size_t length = Utf8SequenceLength(std::string_view(in, left), 0);
    const size_t skip = length == 0 ? 1 : length;
    out += '?';
    in += skip;
    left -= skip;
  }
  return out;
}

bool ToCodePageWhole(std::string_view utf8, int codePage, std::string& out) {
  Converter converter(IconvName(codePage), "UTF-8");
  out.clear();
  if (!converter.ok()) return false;
  const char* in = utf8.data();
  size_t left = utf8.size();
  return converter.Step(in, left, out);
}

std::string FromCodePage(std::string_view bytes, int codePage) {
  Converter converter("UTF-8", IconvName(codePage));
  if (!converter.ok()) return std::string(bytes);
  std::string out;
  const char* in = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    if (converter.Step(in, left, out)) break;
    // A byte the page leaves undefined maps to the code point of the same value, as the
    // system conversion does.
    unsigned char b = static_cast<unsigned char>(*in);
    if (b < 0x80) out += static_cast<char>(b);
    else { out += static_cast<char>(0xC0 | (b >> 6)); out += static_cast<char>(0x80 | (b & 0x3F)); }
    ++in;
    --left;
  }
  return out;
}

}  // namespace vrtf::platform
