/*
 * Loads the library at a path with the exports the host needs and calls them, converting UTF-8
 * requests to UTF-16. Replies come back as UTF-8, with unpaired surrogates shown as U+FFFD so any
 * reply can be printed. DefaultLibraryPath looks for the library beside the executable first, else
 * in a library folder given relative to the executable's folder.
 */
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
  // A high surrogate followed by a low one is a valid pair and both are skipped. A lone high or
  // low unit is replaced: D800 0041 becomes FFFD 0041.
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
#ifdef _WIN32
  constexpr const char* kName = "VRTF_GLOBALBLUE_20.dll";
#else
  constexpr const char* kName = "libVRTF_GLOBALBLUE_20.so";
#endif
  const std::string folder = platform::FolderOf(platform::ExecutablePath());
  const std::string beside = platform::JoinPath(folder, kName);
  if (platform::FileExists(beside)) return beside;
  return platform::JoinPath(platform::JoinPath(folder, VRTF_HOST_LIBDIR_FROM_BINDIR), kName);
}

ExportLibrary::ExportLibrary(const std::string& path, const std::vector<std::string>& exportNames)
    : loader_(path, exportNames) {
  // The loader reports failure through Loaded rather than by raising. The failure is turned into
  // HostError here, so a bad library or a missing export stops the host before any call.
  if (!loader_.Loaded()) throw HostError(loader_.Error());
}

ExportResult ExportLibrary::Call(const std::string& exportName, const std::string& request) const {
  const ExportCall call = loader_.Call(exportName, Utf8ToUtf16(request));
  ExportResult result;
  result.code = call.code;
  // A null output or error stays nullopt, which keeps it distinct from an empty text.
  if (call.output) result.output = ToPrintableUtf8(*call.output);
  if (call.error) result.error = ToPrintableUtf8(*call.error);
  return result;
}

}  // namespace vrtf::host
