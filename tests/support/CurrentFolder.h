#pragma once
// Runs a test inside a fresh folder of its own (the fiscal database settings file is read from the
// current folder), and goes back afterwards.
#include <filesystem>
#include <string>

#include "support/TestEnvironment.h"

namespace vrtf::test {

class ScopedCurrentFolder {
 public:
  ScopedCurrentFolder() : fOld(std::filesystem::current_path()), fFolder(MakeTempFolder("cwd")) {
    std::filesystem::current_path(fFolder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(fOld); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  const std::string& Path() const { return fFolder; }

 private:
  std::filesystem::path fOld;
  std::string fFolder;
};

}  // namespace vrtf::test
