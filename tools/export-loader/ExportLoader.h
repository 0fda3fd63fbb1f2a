#pragma once
// The built library as a host program loads it: dlopen (LoadLibrary) by path, the exports found by name, and
// calls that pass UTF-16 text in and take the outputs back, released with the library's own
// SysFreeString. taxfree-host, the integration tests and the benchmarks share it; it uses nothing
// of the library's internals.
#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VRTF_GLOBALBLUE_20.h"

namespace vrtf::host {

using OperationExport = int16_t(VRTF_CALL*)(BSTR request, BSTR* output, BSTR* error);

// The operation exports, in the header's order.
inline constexpr std::array<std::string_view, 9> kOperationNames = {
    "OPEN", "CLOSE", "PRINT", "REPRINT", "VOID", "ELIGIBILITY", "CHECKSTATUS", "GETSUPPORT", "VERSION"};

struct ExportCall {
  int16_t code = 0;
  std::optional<std::u16string> output;  // nullopt: the library returned a null BSTR
  std::optional<std::u16string> error;
};

class ExportLoader {
 public:
  // Loads the library and finds the string functions and the named operations. A path without
  // "/" is looked for beside the running program first, then as any library name. On failure
  // Loaded() is false and Error() says why, naming the library.
  explicit ExportLoader(const std::string& aPath);
  ExportLoader(const std::string& aPath, const std::vector<std::string>& aOperations);
  ~ExportLoader();
  ExportLoader(const ExportLoader&) = delete;
  ExportLoader& operator=(const ExportLoader&) = delete;

  bool Loaded() const { return fHandle != nullptr && fError.empty(); }
  const std::string& Error() const { return fError; }

  // One of the operations named at load; nullptr for any other name.
  OperationExport Operation(std::string_view aName) const;
  // Any export of the library; nullptr when it has none of that name.
  void* Symbol(const std::string& aName) const;

  // Calls an operation with aRequest (the empty text as a null BSTR, as a COM host sends it) and
  // takes both outputs.
  ExportCall Call(OperationExport aOperation, std::u16string_view aRequest) const;
  ExportCall Call(std::string_view aOperation, std::u16string_view aRequest) const;

  // The library's own string functions, for callers that pass BSTRs themselves (once Loaded()).
  BSTR AllocString(std::u16string_view aText) const;
  void FreeString(BSTR aText) const;
  uint32_t StringLength(BSTR aText) const;
  // Copies a BSTR the library returned and releases it; nullopt for a null BSTR.
  std::optional<std::u16string> TakeString(BSTR aText) const;

  // Unloads now; dlclose's result (0 when the library was unloaded cleanly or was never loaded).
  int Unload();
  // Leaves the library loaded for the rest of the process once this object is gone.
  void Keep() { fKeep = true; }

 private:
  void Load(const std::vector<std::string>& aOperations);

  std::string fPath;
  std::string fError;
  void* fHandle = nullptr;
  bool fKeep = false;
  std::map<std::string, OperationExport, std::less<>> fOperations;
  // oleaut32's functions are stdcall, like the library's exports.
  using AllocStringFunction = BSTR(VRTF_CALL*)(const vrtf_char16*, uint32_t);
  using FreeStringFunction = void(VRTF_CALL*)(BSTR);
  using StringLengthFunction = uint32_t(VRTF_CALL*)(BSTR);
  AllocStringFunction fAllocString = nullptr;
  FreeStringFunction fFreeString = nullptr;
  StringLengthFunction fStringLength = nullptr;
};

}  // namespace vrtf::host
