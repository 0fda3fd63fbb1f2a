// The built library as a host sees it: loaded by path, called through its exports.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ExportLoader.h"
#include "VRTF_GLOBALBLUE_20.h"

namespace {

// Reads the command's standard output until fread returns 0. The unique_ptr calls pclose on every
// return path. If popen fails, the result is empty.
std::string RunCommand(const std::string& aCommand) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(aCommand.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

TEST(SharedLibraryTest, ExportsExactlyTheOperationsAndTheStringFunctions) {
  // With --defined-only, nm lists only symbols the library defines, one per line in the form
  // "value type name".
  std::string table = RunCommand(std::string("nm -D --defined-only ") + VRTF_LIBRARY_PATH);
  std::set<std::string> exported;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(start, end - start);
    size_t space = line.rfind(' ');
    // The type letter sits just before the last space. Keeping only "T" selects exported
    // functions, and comparing the sets catches both extra and missing symbols.
    if (space != std::string::npos && line.size() > space + 2 && line[space - 1] == 'T') exported.insert(line.substr(space + 1));
    start = end + 1;
  }
  const std::set<std::string> expected = {"OPEN",    "CLOSE",          "PRINT",          "REPRINT",       "VOID",
                                          "ELIGIBILITY", "CHECKSTATUS", "GETSUPPORT",  "VERSION",       "SysAllocString",
                                          "SysAllocStringLen", "SysFreeString", "SysStringLen"};
  EXPECT_EQ(exported, expected) << table;
}

TEST(SharedLibraryTest, LoadsCallsAndUnloadsRepeatedly) {
  // Three rounds show that the library can be loaded again after Unload and still works.
  for (int round = 0; round < 3; ++round) {
    // Every operation and string function is found.
    vrtf::host::ExportLoader library(VRTF_LIBRARY_PATH);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const vrtf::host::OperationExport open = library.Operation("OPEN");

    // The request comes from the header's own allocator; the outputs go back to the library's.
    BSTR request = vrtf_bstr_alloc(u"<R><Driver>NONE</Driver><Parameters/></R>");
    BSTR output = reinterpret_cast<BSTR>(1), error = reinterpret_cast<BSTR>(1);  // cleared on entry, not freed
    EXPECT_EQ(open(request, &output, &error), -1);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(library.TakeString(error), u"TaxFree Driver [NONE] not registered.");
    // Even when OPEN fails, the output carries Handle 0 followed by an Error element.
    EXPECT_EQ(library.TakeString(output)->substr(0, 26), u"<Handle>0</Handle>\r\n<Error");
    // Null output pointers are never written through.
    EXPECT_EQ(open(request, nullptr, nullptr), -1);
    vrtf_bstr_free(request);

    // An unknown driver name still gives code 0 from VERSION, with neither output nor error text
    // set.
    const vrtf::host::ExportCall version = library.Call("VERSION", u"NO_SUCH_DRIVER");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output, std::nullopt);
    EXPECT_EQ(version.error, std::nullopt);
    // Unload must report 0 before the next round loads the library again.
    EXPECT_EQ(library.Unload(), 0);
  }
}

}  // namespace
