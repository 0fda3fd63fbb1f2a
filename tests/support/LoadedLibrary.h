#pragma once
// The built library as a host loads it: dlopen, and its exports called with UTF-8 text.
#include <dlfcn.h>

#include <string>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "support/TestDriver.h"

namespace vrtf::test {

using ExportFunction = int16_t (*)(BSTR, BSTR*, BSTR*);

// One export of the loaded library, called with UTF-8 text in and out.
class Export {
 public:
  Export(void* aLibrary, const char* aName) : fCall(reinterpret_cast<ExportFunction>(dlsym(aLibrary, aName))) {}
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
  ExportFunction fCall;
};

// The built library, loaded for the life of the object.
class LoadedLibrary {
 public:
  LoadedLibrary() : fHandle(dlopen(VRTF_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (fHandle) dlclose(fHandle);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* Handle() const { return fHandle; }
  Export operator[](const char* aName) const { return Export(fHandle, aName); }

 private:
  void* fHandle;
};

// The text of the first <aTag> element of an output text; empty when there is none.
inline std::string ElementText(const std::string& aText, const std::string& aTag) {
  const size_t open = aText.find("<" + aTag + ">");
  const size_t close = aText.find("</" + aTag + ">");
  if (open == std::string::npos || close == std::string::npos) return "";
  const size_t start = open + aTag.size() + 2;
  return aText.substr(start, close - start);
}

}  // namespace vrtf::test
