/*
 * Gives the program its POSIX Env: Env::Default hands out one PosixEnv, made on first use, whose
 * methods pass each call to a system call or to a platform helper. File writes work on raw
 * descriptors and report errno as an IoError; libraries are opened with dlopen.
 */
#include "platform/Env.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace vrtf::platform {
namespace {

// Only EINTR and ENOSPC get their own kinds, so a caller can retry an interrupted call or report a
// full disk; every other errno becomes Other.
IoError ErrorOf(int aErrno) {
  return aErrno == EINTR ? IoError::Interrupted : aErrno == ENOSPC ? IoError::NoSpace : IoError::Other;
}

class PosixEnv : public Env {
 public:
  int OpenForAppend(const std::string& aPath, IoError& aError) override {
    // O_APPEND puts each write at the end even if another writer grew the file; 0666 is narrowed
    // by the umask.
    const int fd = open(aPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) aError = ErrorOf(errno);
    return fd;
  }
  int64_t WriteGathered(int aHandle, std::span<const std::string_view> aPieces, IoError& aError) override {
    // No thread_local buffer: one with a destructor would keep this library loaded after dlclose.
    std::vector<iovec> vectors;
    vectors.reserve(aPieces.size());
    for (std::string_view piece : aPieces) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    // writev may store fewer bytes than the pieces hold, and fails outright with more than IOV_MAX
    // pieces; the count goes back to the caller unchanged.
    const ssize_t n = writev(aHandle, vectors.data(), static_cast<int>(vectors.size()));
    if (n < 0) aError = ErrorOf(errno);
    return n;
  }
  size_t MaxGatheredPieces() const override { return IOV_MAX; }
  bool Close(int aHandle) override { return close(aHandle) == 0; }
  bool Rename(const std::string& aFrom, const std::string& aTo) override { return RenameFile(aFrom, aTo); }
  bool FileExists(const std::string& aPath) override { return platform::FileExists(aPath); }
  int64_t FileSize(const std::string& aPath) override { return platform::FileSize(aPath); }
  bool CreateFolders(const std::string& aPath, std::string& aError) override {
    return platform::CreateFolders(aPath, &aError);
  }
  bool ReadWholeFile(const std::string& aPath, std::string& aOut) override {
    return platform::ReadWholeFile(aPath, aOut);
  }
  bool WriteWholeFile(const std::string& aPath, std::string_view aBytes) override {
    // Goes through ReplaceFileWhole, so the file is swapped in by rename and is never seen half
    // written.
    return platform::ReplaceFileWhole(aPath, aBytes);
  }
  bool RemoveFile(const std::string& aPath) override { return platform::RemoveFile(aPath); }

  LocalTime Now() override { return CurrentLocalTime(); }

  void* OpenLibrary(const std::string& aPathOrName, std::string& aError) override {
    // RTLD_NOW resolves every symbol now, so a missing one fails the load rather than a later
    // call.
    void* library = dlopen(aPathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* message = dlerror();
      // dlerror may give null; the text is then empty, which Load treats as no reason.
      aError = message ? message : "";
    }
    return library;
  }
  void CloseLibrary(void* aLibrary) override { dlclose(aLibrary); }
  void* LibrarySymbol(void* aLibrary, const std::string& aName) override { return dlsym(aLibrary, aName.c_str()); }
  std::string ExecutablePath() override { return platform::ExecutablePath(); }
  std::string ThisModulePath() override { return platform::ThisModulePath(); }
};

}  // namespace

Env& Env::Default() {
  // A function-local static, made once even if threads race to the first call.
  static PosixEnv env;
  return env;
}

}  // namespace vrtf::platform
