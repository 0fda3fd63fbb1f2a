#pragma once
// The operating system's services whose failures the library has to live with - files, the
// clock and dynamic libraries - behind one interface. Env::Default() calls the system; a test
// hands its own instance (whole, or wrapping the default) to the code under test to inject short
// writes, interrupted calls, a full disk, a failed rename or a library search.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace vrtf::platform {

enum class IoError { None, Interrupted, NoSpace, Other };

class Env {
 public:
  virtual ~Env() = default;

  // Files. A handle is the system's own (a file descriptor here), -1 for none.
  virtual int OpenForAppend(const std::string& aPath, IoError& aError) = 0;
  // One gathered write of the pieces in order: the bytes written, possibly fewer than asked, or -1
  // with aError set.
  virtual int64_t WriteGathered(int aHandle, std::span<const std::string_view> aPieces, IoError& aError) = 0;
  // The most pieces one WriteGathered takes.
  virtual size_t MaxGatheredPieces() const = 0;
  virtual bool Close(int aHandle) = 0;
  virtual bool Rename(const std::string& aFrom, const std::string& aTo) = 0;
  virtual bool FileExists(const std::string& aPath) = 0;
  // Bytes, or -1 when the file cannot be examined.
  virtual int64_t FileSize(const std::string& aPath) = 0;
  // The folder and every missing parent; false with the system's message in aError.
  virtual bool CreateFolders(const std::string& aPath, std::string& aError) = 0;
  virtual bool ReadWholeFile(const std::string& aPath, std::string& aOut) = 0;
  // Replaces the file whole (platform::ReplaceFileWhole): never through a link, and a failed
  // write leaves the file as it was. False on any failure.
  virtual bool WriteWholeFile(const std::string& aPath, std::string_view aBytes) = 0;
  virtual bool RemoveFile(const std::string& aPath) = 0;

  virtual LocalTime Now() = 0;

  // Dynamic libraries: a path, or a bare name for the system search path. Null with the
  // system's message in aError when it cannot be loaded.
  virtual void* OpenLibrary(const std::string& aPathOrName, std::string& aError) = 0;
  virtual void CloseLibrary(void* aLibrary) = 0;
  virtual void* LibrarySymbol(void* aLibrary, const std::string& aName) = 0;
  // The host program's file and the file of the library holding this code.
  virtual std::string ExecutablePath() = 0;
  virtual std::string ThisModulePath() = 0;

  // The system's own instance.
  static Env& Default();
  // The instance the library's file services use: Default(), or the one a test put in place.
  static Env& Current();
};

// Puts an instance in place of the current one for its lifetime (tests; not while the library
// runs calls on other threads). A log writer made meanwhile keeps the instance: end it first.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& aEnv);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* fPrevious;
};

}  // namespace vrtf::platform
