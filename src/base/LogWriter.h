#pragma once
// Asynchronous log file writer: Write formats one time-stamped line and queues it; the writer's own
// thread appends queued lines to the file in order, checking the size limit before every line.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/BaseDefs.h"
#include "platform/Clock.h"
#include "platform/Env.h"

namespace vrtf {

class tVR_LogThread;

// Where a writer takes its time stamps from; tests pass a fixed clock.
using tVR_LogClock = platform::LocalTime (*)();

class tVR_LogWriter {
 public:
  // aFileName is the base name without extension; with aDaily the creation date is appended
  // ("_yyyymmdd"). The folder is created with its parents; raises VrError when it cannot be.
  // The file services come from aEnv, the time stamps from aClock when given, else from aEnv.
  tVR_LogWriter(const std::string& aFileName, const std::string& aDirectory, int32_t aMaxMessageLength, bool aDaily,
                tVR_LogClock aClock = nullptr, platform::Env& aEnv = platform::Env::Current());
  // Writes every queued line, then stops the thread.
  ~tVR_LogWriter();
  tVR_LogWriter(const tVR_LogWriter&) = delete;
  tVR_LogWriter& operator=(const tVR_LogWriter&) = delete;

  // Formats and queues one line; never touches the file. Raises "Log filename is empty ".
  // Any thread may call it.
  void Write(tVR_MessageType aEntryType, std::string_view aMessage);
  // The same, with the message given in pieces that are joined without a separator.
  void Write(tVR_MessageType aEntryType, std::initializer_list<std::string_view> aPieces);
  // Waits until every line queued so far is in the file or has been dropped.
  void Flush();

  const std::string& Guid() const { return fGuid; }
  const std::string& Directory() const { return fDirectory; }
  // The folder is created with its parents; raises VrError when it cannot be. The setters are
  // meant for the owner's thread.
  void SetDirectory(const std::string& aDirectory);
  // Full path of the log file.
  const std::string& FileName() const { return fFileName; }
  // Keeps the last component of the value, inside the current folder; an empty name leaves the
  // writer without a file.
  void SetFileName(const std::string& aFileName);
  int32_t MaxMessageLength() const { return fMaxMessageLength; }
  bool Daily() const { return fDaily; }
  int32_t MaxLogFileSize() const { return fMaxLogfileSize; }
  void SetMaxLogFileSize(int32_t aKilobytes) { fMaxLogfileSize = aKilobytes; }
  bool ShowInstanceGuid() const { return fShowInstanceGuid; }
  void SetShowInstanceGuid(bool aShow) { fShowInstanceGuid = aShow; }
  // Size of the file in bytes, -1 when it cannot be examined.
  int64_t GetLogFileSize() const;

  // Failed attempts to append to the file, and lines dropped after their last attempt.
  uint64_t FailedAttempts() const;
  uint64_t DroppedLines() const;

 private:
  friend class tVR_LogThread;
  void ChangePath(std::string aFileName);
  platform::LocalTime Now() const { return fClock ? fClock() : fEnv.Now(); }

  std::string fGuid;
  std::string fDirectory;
  int32_t fMaxMessageLength;
  std::string fFileName;
  bool fDaily;
  // Read by the thread before every line while the owner may change them.
  std::atomic<int32_t> fMaxLogfileSize{5000};
  std::atomic<bool> fShowInstanceGuid{false};
  tVR_LogClock fClock;
  platform::Env& fEnv;
  std::unique_ptr<tVR_LogThread> fThread;
};

}  // namespace vrtf
