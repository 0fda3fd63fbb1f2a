#pragma once
// Folders of one fuzz run, so that what a target makes (logs, voucher files) never mixes with
// another run's or the machine's own. They go when the run ends normally; after a crash they stay
// for a look.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vrtf::fuzz {

inline std::vector<std::string>& RunFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// A new empty folder /tmp/vrtf-fuzz-<aPurpose>-XXXXXX; aborts when none can be made.
inline std::string MakeRunFolder(const std::string& aPurpose) {
  std::string folder = "/tmp/vrtf-fuzz-" + aPurpose + "-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  if (RunFolders().empty())
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& made : RunFolders()) std::filesystem::remove_all(made, ignored);
    });
  RunFolders().push_back(folder);
  return folder;
}

// The library's temporary folder (voucher PDFs, the logo) becomes a new folder of this run.
inline void UseRunTemporaryFolder(const std::string& aPurpose) {
  setenv("TMPDIR", MakeRunFolder(aPurpose).c_str(), 1);
}

}  // namespace vrtf::fuzz
