#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "interface/Library.h"
#include "support/TempFolder.h"

namespace vrtf::test {
namespace {

// In /tmp whatever TMPDIR says: tests point TMPDIR at folders of their own.
const std::string& RunFolder() {
  static TempFolder folder("vrtf-tests", "/tmp");
  return folder.Path();
}

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("VRTF_LOG_DIR", LogRoot().c_str(), 1);
#ifdef VRTF_WINDOW_PROGRAM_PATH
    // The library's layers are linked into the test program: the window program is not beside it.
    setenv("VRTF_WINDOW_PROGRAM", VRTF_WINDOW_PROGRAM_PATH, 0);
#endif
    // The library writes its logo and PDF vouchers to the temporary folder: a test that does not
    // point TMPDIR elsewhere writes them here, never into /tmp, where one run would see another's.
    const std::string temp = RunFolder() + "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(temp, ignored);
    setenv("TMPDIR", temp.c_str(), 1);
    LoadLibraryState();
  }
  void TearDown() override {
    UnloadLibraryState();
    std::error_code ignored;
    std::filesystem::remove_all(RunFolder(), ignored);
  }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

const std::string& LogRoot() {
  static const std::string root = RunFolder() + "/LogFiles";
  return root;
}

std::string MakeTempFolder(const std::string& aPrefix) { return TempFolder(aPrefix, RunFolder()).Keep(); }

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool WaitForFileContaining(const std::string& aPath, const std::string& aText, int aTimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(aPath).find(aText) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ReadFile(aPath).find(aText) != std::string::npos;
}

}  // namespace vrtf::test
