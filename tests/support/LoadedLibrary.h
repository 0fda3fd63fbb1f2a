#pragma once
// The built library as a host loads it (the shared export loader), its exports called with UTF-8
// text.
#include <string>
#include <string_view>

#include "ExportLoader.h"
#include "base/Text.h"
#include "support/TestDriver.h"

namespace vrtf::test {

// One export of a loaded library, called with UTF-8 text in and out.
class Export {
 public:
  Export(const host::ExportLoader& aLibrary, std::string_view aName)
      : fLibrary(aLibrary), fCall(aLibrary.Operation(aName)) {}
  CallResult operator()(const std::string& aRequest) const {
    const host::ExportCall call = fLibrary.Call(fCall, Utf8ToUtf16(aRequest));
    CallResult result;
    result.code = call.code;
    result.output = call.output ? Utf16ToUtf8(*call.output) : "";
    result.error = call.error ? Utf16ToUtf8(*call.error) : "";
    result.outputIsNull = !call.output;
    result.errorIsNull = !call.error;
    return result;
  }
  bool Found() const { return fCall != nullptr; }

 private:
  const host::ExportLoader& fLibrary;
  host::OperationExport fCall;
};

// The built library (or a copy of it), loaded for the life of the object.
class LoadedLibrary : public host::ExportLoader {
 public:
  explicit LoadedLibrary(const std::string& aPath = VRTF_LIBRARY_PATH) : ExportLoader(aPath) {}
  Export operator[](std::string_view aName) const { return Export(*this, aName); }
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
