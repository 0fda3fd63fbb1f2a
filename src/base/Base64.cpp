/*
 * Decodes Base64 text into bytes with OpenSSL's streaming decoder, failing as a whole and leaving
 * the output empty rather than returning partial bytes.
 */
#include "base/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace vrtf {

bool TryDecodeBase64(std::string_view aText, std::string& aBytes) {
  aBytes.clear();
  if (aText.empty()) return true;
  // OpenSSL's decoder takes "-" as the end of a PEM body and ignores what follows.
  if (aText.find('-') != std::string_view::npos) return false;
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
  if (!context) return false;
  EVP_DecodeInit(context.get());
  // Upper bound of the output: three bytes per four characters, plus room for a final partial
  // group; blanks and line breaks only make the output smaller.
  aBytes.resize(aText.size() / 4 * 3 + 3);
  size_t written = 0;
  // EVP_DecodeUpdate takes an int length: feed large texts in slices.
  constexpr size_t kSlice = 1 << 20;
  // The decoder keeps its state between calls, so a four-character group split across two slices
  // still decodes.
  for (size_t offset = 0; offset < aText.size(); offset += kSlice) {
    const size_t length = std::min(kSlice, aText.size() - offset);
    int produced = 0;
    if (EVP_DecodeUpdate(context.get(), reinterpret_cast<unsigned char*>(aBytes.data() + written), &produced,
                         reinterpret_cast<const unsigned char*>(aText.data() + offset), static_cast<int>(length)) < 0) {
      aBytes.clear();
      return false;
    }
    written += static_cast<size_t>(produced);
  }
  int produced = 0;
  // Flushes any group the decoder still holds and checks how the text ends.
  if (EVP_DecodeFinal(context.get(), reinterpret_cast<unsigned char*>(aBytes.data() + written), &produced) < 0) {
    aBytes.clear();
    return false;
  }
  written += static_cast<size_t>(produced);
  aBytes.resize(written);
  return true;
}

}  // namespace vrtf
