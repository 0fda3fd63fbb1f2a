/*
 * Wraps the default Env so a test can script failures in front of the real file system, clock and
 * library loader. Each gathered write takes the next queued WriteFault, failing with an error or
 * being cut to a byte limit, and goes straight to the system once the queue is empty; renames can
 * be made to fail and are counted. Read-only folders, unreadable files and a fixed time are
 * checked before a call is passed on. With fakeLibraries on, file probes and library opens are
 * answered from files and loadable and recorded in order, so a test can check where a library
 * search looked.
 */
#pragma once
// An Env for tests: the system's services, with the faults a test scripts in front of them.
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace vrtf::test {

class FaultEnv : public platform::Env {
 public:
  // What the next gathered writes do, oldest first; once none is left, the system writes.
  enum class Write { Interrupted, NoSpace, Short };
  struct WriteFault {
    Write kind;
    size_t bytes = 0;  // Short: how many bytes the system writes
  };

  // Faults are appended behind any still queued; each WriteGathered call consumes exactly one.
  void AddWriteFaults(std::initializer_list<WriteFault> aFaults) {
    std::lock_guard lock(fLock);
    fWrites.insert(fWrites.end(), aFaults);
  }
  void SetMaxGatheredPieces(size_t aCount) { fMaxPieces = aCount; }
  void SetRenameFails(bool aFails) { fRenameFails = aFails; }
  int Renames() const {
    std::lock_guard lock(fLock);
    return fRenames;
  }
  void SetNow(platform::LocalTime aNow) { fNow = aNow; }

  // A library search on a made-up file system: these files exist, these of them load.
  std::string exePath = "/opt/pos/bin/pos", modulePath = "/opt/pos/lib/libVRTF_GLOBALBLUE_20.so";
  std::set<std::string> files, loadable;
  std::vector<std::string> probed, opened;  // FileExists and OpenLibrary calls, in order
  std::vector<void*> closed;
  bool fakeLibraries = false;
  // Folders below which nothing can be created, written or removed, as for a read-only mount.
  std::vector<std::string> readOnly;
  // Files that exist but cannot be read.
  std::set<std::string> unreadable;

  // A folder matches itself and paths below it only: with readOnly {"/ro"}, "/ro" and "/ro/a"
  // match but "/robot" does not, because the prefix must be followed by a slash.
  bool IsReadOnly(const std::string& aPath) const {
    for (const std::string& folder : readOnly)
      if (aPath == folder || aPath.starts_with(folder + "/")) return true;
    return false;
  }

  int OpenForAppend(const std::string& aPath, platform::IoError& aError) override {
    return Default().OpenForAppend(aPath, aError);
  }
  int64_t WriteGathered(int aHandle, std::span<const std::string_view> aPieces, platform::IoError& aError) override {
    // A Short fault of SIZE_MAX cuts no piece, so with the queue empty the whole write goes
    // through.
    WriteFault fault{Write::Short, SIZE_MAX};
    {
      std::lock_guard lock(fLock);
      if (!fWrites.empty()) {
        fault = fWrites.front();
        fWrites.pop_front();
      }
    }
    if (fault.kind == Write::Interrupted) aError = platform::IoError::Interrupted;
    if (fault.kind == Write::NoSpace) aError = platform::IoError::NoSpace;
    // Interrupted and NoSpace write nothing: aError is set and -1 returned.
    if (fault.kind != Write::Short) return -1;
    std::vector<std::string_view> part;
    // Keeps only the first bytes of the pieces: with "abcde", "fgh", "", "ij" and 6 bytes the
    // system gets "abcde" and "f"; once left reaches zero the rest, empty pieces included, is
    // dropped.
    for (size_t left = fault.bytes; std::string_view piece : aPieces) {
      if (left == 0) break;
      part.push_back(piece.substr(0, left));
      left -= part.back().size();
    }
    return Default().WriteGathered(aHandle, part, aError);
  }
  // Zero means no limit was set, and the system's own limit applies.
  size_t MaxGatheredPieces() const override { return fMaxPieces ? fMaxPieces : Default().MaxGatheredPieces(); }
  bool Close(int aHandle) override { return Default().Close(aHandle); }
  bool Rename(const std::string& aFrom, const std::string& aTo) override {
    std::lock_guard lock(fLock);
    // Every attempt counts, failed ones too; a failing rename never reaches the system, so the
    // file stays where it was.
    ++fRenames;
    return !fRenameFails && Default().Rename(aFrom, aTo);
  }
  bool FileExists(const std::string& aPath) override {
    if (!fakeLibraries) return Default().FileExists(aPath);
    probed.push_back(aPath);
    return files.count(aPath) != 0;
  }
  int64_t FileSize(const std::string& aPath) override { return Default().FileSize(aPath); }
  bool CreateFolders(const std::string& aPath, std::string& aError) override {
    if (!IsReadOnly(aPath)) return Default().CreateFolders(aPath, aError);
    aError = "Read-only file system";
    return false;
  }
  bool ReadWholeFile(const std::string& aPath, std::string& aOut) override {
    return !unreadable.count(aPath) && Default().ReadWholeFile(aPath, aOut);
  }
  bool WriteWholeFile(const std::string& aPath, std::string_view aBytes) override {
    return !IsReadOnly(aPath) && Default().WriteWholeFile(aPath, aBytes);
  }
  bool RemoveFile(const std::string& aPath) override { return !IsReadOnly(aPath) && Default().RemoveFile(aPath); }
  // A year of zero means no time was set.
  platform::LocalTime Now() override { return fNow.year ? fNow : Default().Now(); }

  void* OpenLibrary(const std::string& aPathOrName, std::string& aError) override {
    if (!fakeLibraries) return Default().OpenLibrary(aPathOrName, aError);
    opened.push_back(aPathOrName);
    // The handle is the address of the name inside loadable; set elements do not move, so a name
    // gives the same handle each time.
    if (loadable.count(aPathOrName)) return const_cast<std::string*>(&*loadable.find(aPathOrName));
    // The message depends on whether the path is in files: a file that exists but will not load,
    // or no file at all.
    aError = files.count(aPathOrName) ? aPathOrName + ": invalid ELF header"
                                      : aPathOrName + ": cannot open shared object file: No such file or directory";
    return nullptr;
  }
  void CloseLibrary(void* aLibrary) override {
    if (fakeLibraries) closed.push_back(aLibrary);
    else Default().CloseLibrary(aLibrary);
  }
  void* LibrarySymbol(void* aLibrary, const std::string& aName) override {
    return fakeLibraries ? nullptr : Default().LibrarySymbol(aLibrary, aName);
  }
  std::string ExecutablePath() override { return fakeLibraries ? exePath : Default().ExecutablePath(); }
  std::string ThisModulePath() override { return fakeLibraries ? modulePath : Default().ThisModulePath(); }

 private:
  // Guards only fWrites and fRenames; the other settings are plain fields.
  mutable std::mutex fLock;
  std::deque<WriteFault> fWrites;
  size_t fMaxPieces = 0;
  bool fRenameFails = false;
  int fRenames = 0;
  platform::LocalTime fNow{};
};

}  // namespace vrtf::test
