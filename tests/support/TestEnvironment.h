#pragma once
// The test program loads the library state once, as dlopen would, with its logs in a temporary
// folder of its own.
#include <string>

namespace vrtf::test {

// The folder VRTF_LOG_DIR points at for this test run.
const std::string& LogRoot();
// A fresh empty folder below the run's temporary folder, removed with it at the end of the run.
std::string MakeTempFolder(const std::string& aPrefix);
// The path of a test plug-in library that tests/fixtures/plugins builds, by its target name.
inline std::string TestPluginPath(const std::string& aName) {
  return std::string(VRTF_TEST_PLUGIN_DIR) + "/lib" + aName + ".so";
}
// Whole file content, empty when missing.
std::string ReadFile(const std::string& aPath);
// Waits (briefly polling) until the file contains the text; true when it does.
bool WaitForFileContaining(const std::string& aPath, const std::string& aText, int aTimeoutMs = 3000);

}  // namespace vrtf::test
