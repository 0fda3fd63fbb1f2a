#pragma once
// Folders of one fuzz run, so that what a target makes (logs, voucher files) never mixes with
// another run's or the machine's own.
#include <cstdlib>
#include <string>

namespace vrtf::fuzz {

// A new empty folder /tmp/vrtf-fuzz-<aPurpose>-XXXXXX; aborts when none can be made.
inline std::string MakeRunFolder(const std::string& aPurpose) {
  std::string folder = "/tmp/vrtf-fuzz-" + aPurpose + "-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  return folder;
}

// The library's temporary folder (voucher PDFs, the logo) becomes a new folder of this run.
inline void UseRunTemporaryFolder(const std::string& aPurpose) {
  setenv("TMPDIR", MakeRunFolder(aPurpose).c_str(), 1);
}

}  // namespace vrtf::fuzz
