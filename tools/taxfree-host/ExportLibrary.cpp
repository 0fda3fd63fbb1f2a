#include "ExportLibrary.h"

#include "HostCommandLine.h"
#include "base/Text.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace vrtf::host {
namespace {

// The library may hand back text with an unpaired surrogate; show it as U+FFFD rather than
// refusing to print the call.
std::string ToPrintableUtf8(std::u16string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      text[i] = 0xFFFD;
    }
  }
  return Utf16ToUtf8(text);
}

}  // namespace

std::string DefaultLibraryPath() {
  return platform::JoinPath(platform::FolderOf(platform::ExecutablePath()), "libVRTF_GLOBALBLUE_20.so");
}

ExportLibrary::ExportLibrary(const std::string& path, const std::vector<std::string>& exportNames) : path_(path) {
  if (path.find('/') != std::string::npos && !platform::FileExists(path))
    throw HostError("cannot load the library " + path + ": no such file");
  std::string message;
  if (!library_.Load(path, &message)) throw HostError("cannot load the library " + path + ": " + message);
  freeString_ = reinterpret_cast<FreeExport>(RequireSymbol("SysFreeString"));
  for (const std::string& name : exportNames)
    operations_[name] = reinterpret_cast<OperationExport>(RequireSymbol(name));
}

void* ExportLibrary::RequireSymbol(const std::string& name) const {
  void* symbol = library_.Symbol(name);
  if (!symbol) throw HostError("the library " + path_ + " has no export named " + name);
  return symbol;
}

std::optional<std::string> ExportLibrary::TakeText(BSTR text) const {
  if (!text) return std::nullopt;
  std::u16string copy(text, vrtf_bstr_len(text));
  freeString_(text);
  return ToPrintableUtf8(std::move(copy));
}

ExportResult ExportLibrary::Call(const std::string& exportName, const std::string& request) const {
  std::u16string utf16 = Utf8ToUtf16(request);
  // The empty text travels as a null BSTR, as a COM host would send it.
  BSTR requestText = utf16.empty() ? nullptr : vrtf_bstr_alloc_len(utf16.data(), static_cast<uint32_t>(utf16.size()));
  BSTR output = nullptr;
  BSTR error = nullptr;
  ExportResult result;
  result.code = operations_.at(exportName)(requestText, &output, &error);
  vrtf_bstr_free(requestText);
  result.output = TakeText(output);
  result.error = TakeText(error);
  return result;
}

}  // namespace vrtf::host
