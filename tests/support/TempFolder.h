#pragma once
// The one way tests and benchmarks make scratch folders: a fresh empty folder with a name of its
// own, removed with everything in it when the object goes (unless kept).
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vrtf::test {

class TempFolder {
 public:
  // <aParent>/<aPrefix>-XXXXXX. The default parent is the system's temporary folder as the program
  // first found it, so a test that points TMPDIR elsewhere does not move the folders made later.
  explicit TempFolder(const std::string& aPrefix = "vrtf-test", const std::string& aParent = SystemTemp()) {
    std::string pattern = aParent + "/" + aPrefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder like " + pattern);
    fPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!fKept) std::filesystem::remove_all(fPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& aName) const { return fPath + "/" + aName; }
  // Leaves the folder in place when the object goes (something else removes it); its path.
  std::string Keep() {
    fKept = true;
    return fPath;
  }

 private:
  static std::string SystemTemp() {
    static const std::string folder = std::filesystem::temp_directory_path().string();
    return folder;
  }

  std::string fPath;
  bool fKept = false;
};

}  // namespace vrtf::test
