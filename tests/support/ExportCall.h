#pragma once
// One export of a library loaded with dlopen, called as a host calls it: UTF-8 text in and out,
// BSTRs made and freed with the public header's helpers.
#include <dlfcn.h>

#include <string>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "support/TestDriver.h"

namespace vrtf::test {

class Export {
 public:
  using Operation = int16_t (*)(BSTR, BSTR*, BSTR*);

  Export(void* aLibrary, const char* aName) : fCall(reinterpret_cast<Operation>(dlsym(aLibrary, aName))) {}
  CallResult operator()(const std::string& aRequest) const {
    BSTR request = vrtf_bstr_alloc(Utf8ToUtf16(aRequest).c_str());
    BSTR output = nullptr, error = nullptr;
    CallResult result;
    result.code = fCall(request, &output, &error);
    result.output = output ? Utf16ToUtf8(std::u16string_view(output, vrtf_bstr_len(output))) : "";
    result.error = error ? Utf16ToUtf8(std::u16string_view(error, vrtf_bstr_len(error))) : "";
    vrtf_bstr_free(request);
    vrtf_bstr_free(output);
    vrtf_bstr_free(error);
    return result;
  }
  bool Found() const { return fCall != nullptr; }

 private:
  Operation fCall;
};

// The text of the first <aTag> element of an output text; empty when there is none.
inline std::string Between(const std::string& aText, const std::string& aTag) {
  const size_t open = aText.find("<" + aTag + ">");
  const size_t close = aText.find("</" + aTag + ">");
  if (open == std::string::npos || close == std::string::npos) return "";
  const size_t start = open + aTag.size() + 2;
  return aText.substr(start, close - start);
}

}  // namespace vrtf::test
