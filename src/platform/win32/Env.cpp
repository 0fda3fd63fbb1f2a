/*
 * Implements Env for Windows. It appends log data through C runtime file descriptors and passes
 * file, clock, library and path requests to the platform's own functions. Env::Default returns one
 * instance, built on first use.
 */
#include "platform/Env.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

IoError ErrorOf(int aErrno) {
  // Only EINTR and ENOSPC are told apart; every other errno becomes Other.
  return aErrno == EINTR ? IoError::Interrupted : aErrno == ENOSPC ? IoError::NoSpace : IoError::Other;
}

class WindowsEnv : public Env {
 public:
  int OpenForAppend(const std::string& aPath, IoError& aError) override {
    // _O_BINARY stops CRLF translation, _O_NOINHERIT keeps the descriptor out of child processes,
    // and _O_APPEND makes every write go to the end.
    const int fd = _wopen(Widen(aPath).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) aError = ErrorOf(errno);
    return fd;
  }
  // No gathered write on a CRT handle: the pieces go out as one block.
  int64_t WriteGathered(int aHandle, std::span<const std::string_view> aPieces, IoError& aError) override {
    std::string block;
    for (std::string_view piece : aPieces) block.append(piece);
    size_t done = 0;
    while (done < block.size()) {
      // _write takes an unsigned count, so the block is written in pieces of at most 1 GiB; 3 GiB
      // takes three calls.
      const unsigned chunk = static_cast<unsigned>(std::min<size_t>(block.size() - done, 1u << 30));
      const int n = _write(aHandle, block.data() + done, chunk);
      // After a partial write, the bytes written so far are returned; -1 and an error are given
      // only when nothing was written.
      if (n <= 0) {
        if (done == 0) {
          aError = ErrorOf(errno);
          return -1;
        }
        break;
      }
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }
  // Limits the pieces a caller passes per call, even though they are joined into one block here.
  size_t MaxGatheredPieces() const override { return 1024; }
  bool Close(int aHandle) override { return _close(aHandle) == 0; }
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
    // Writes through a temporary file that then replaces the target.
    return platform::ReplaceFileWhole(aPath, aBytes);
  }
  bool RemoveFile(const std::string& aPath) override { return platform::RemoveFile(aPath); }

  LocalTime Now() override { return CurrentLocalTime(); }

  void* OpenLibrary(const std::string& aPathOrName, std::string& aError) override {
    HMODULE library = LoadLibraryW(Widen(aPathOrName).c_str());
    if (!library) {
      const DWORD code = GetLastError();
      aError = WindowsErrorText(code);
      // WindowsErrorText may change the last error, so it is restored for DynamicLibrary::Load,
      // which reads GetLastError after this call.
      SetLastError(code);  // for the caller's error code
    }
    return reinterpret_cast<void*>(library);
  }
  void CloseLibrary(void* aLibrary) override { FreeLibrary(reinterpret_cast<HMODULE>(aLibrary)); }
  void* LibrarySymbol(void* aLibrary, const std::string& aName) override {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(aLibrary), aName.c_str()));
  }
  std::string ExecutablePath() override { return platform::ExecutablePath(); }
  std::string ThisModulePath() override { return platform::ThisModulePath(); }
};

}  // namespace

Env& Env::Default() {
  // A function-local static, built on the first call; C++ makes that first construction
  // thread-safe.
  static WindowsEnv env;
  return env;
}

}  // namespace vrtf::platform
