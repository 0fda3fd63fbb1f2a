#include "base/LogWriter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "base/VrError.h"
#include "platform/FileAppend.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Process.h"

namespace vrtf {
namespace {

constexpr int kWriteAttempts = 10;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr auto kIdlePoll = std::chrono::milliseconds(60);
// About a megabyte of lines: enough that a caller pays for a wake on a tiny share of lines.
constexpr size_t kWakeAtQueuedLines = 8192;
constexpr size_t kKeptBufferBytes = 256 * 1024;

void AppendDigits(std::string& out, int value, int width) {
  char digits[12];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

void AppendDate(std::string& out, const platform::LocalTime& t, std::string_view separator) {
  AppendDigits(out, t.year, 4);
  out += separator;
  AppendDigits(out, t.month, 2);
  out += separator;
  AppendDigits(out, t.day, 2);
}

void AppendTime(std::string& out, const platform::LocalTime& t, std::string_view separator) {
  AppendDigits(out, t.hour, 2);
  out += separator;
  AppendDigits(out, t.minute, 2);
  out += separator;
  AppendDigits(out, t.second, 2);
  out += separator;
  AppendDigits(out, t.millisecond, 3);
}

// yyyy-mm-dd hh:mm:ss:zzz. The text up to the seconds is made once a second per thread: a busy
// device writes many lines a second.
void AppendTimeStamp(std::string& out, const platform::LocalTime& t) {
  constexpr size_t kSecondTextSize = 20;  // "yyyy-mm-dd hh:mm:ss:": every field has a fixed width
  struct SecondText {
    int year = -1, month, day, hour, minute, second;
    char text[kSecondTextSize];
  };
  thread_local SecondText cached;  // trivial: no destructor to keep the library loaded
  if (cached.second != t.second || cached.minute != t.minute || cached.hour != t.hour || cached.day != t.day ||
      cached.month != t.month || cached.year != t.year) {
    std::string text;
    AppendDate(text, t, "-");
    text += ' ';
    AppendTime(text, t, ":");
    cached = {t.year, t.month, t.day, t.hour, t.minute, t.second, {}};
    text.copy(cached.text, kSecondTextSize);
  }
  out.append(cached.text, kSecondTextSize);
  AppendDigits(out, t.millisecond, 3);
}

// <path without extension>_yyyymmddhhnnsszzz.log
std::string RotatedFileName(const std::string& path, const platform::LocalTime& t) {
  std::string name = platform::StripExtension(path);
  name += '_';
  AppendDate(name, t, "");
  AppendTime(name, t, "");
  name += ".log";
  return name;
}

}  // namespace

// Lines waiting for the writer's thread: their bytes one after another, and each line's size.
struct LogLines {
  std::string Bytes;
  std::vector<size_t> Sizes;
  size_t Count() const { return Sizes.size(); }
  // Emptied for the next lines. The buffers stay for reuse unless a burst (a large reply logged,
  // say) has grown them beyond what the lines of a call need.
  void Clear() {
    if (Bytes.capacity() > kKeptBufferBytes) std::string().swap(Bytes);
    if (Sizes.capacity() > kKeptBufferBytes / 64) std::vector<size_t>().swap(Sizes);
    Bytes.clear();
    Sizes.clear();
  }
};

// The writer's thread. Callers append their lines to the pending bytes; the thread swaps the whole
// of them for its emptied buffers at once, so neither side allocates per line once the buffers
// have grown, and appends them to the file in as few opens as the size limit allows. An idle
// thread looks at the queue every 60 ms; a caller wakes it early only when a large backlog has
// built up (a wake is a system call, which would otherwise land on the caller many times a
// second), and Flush and destruction wake it at once. The caller never waits for the disk.
class tVR_LogThread {
 public:
  tVR_LogThread(tVR_LogWriter& aWriter, std::string aPath) : fWriter(aWriter), fPath(std::move(aPath)) {
    fThread = std::thread([this] { Execute(); });
  }

  // Drains the queue, then joins: no queued line is lost when the owner goes away. When the
  // process is ending on a system that has already ended the thread, this thread writes the rest.
  ~tVR_LogThread() {
    if (platform::ProcessEnding()) {
      fThread.detach();
      while (WriteQueued()) {
      }
      return;
    }
    {
      std::lock_guard lock(fLock);
      fStopping = true;
    }
    fWork.notify_one();
    fThread.join();
  }

  // aFormat appends one line to the string it is given. A line it could not finish is taken back.
  template <class Format>
  void Enqueue(const Format& aFormat) {
    bool wake;
    {
      std::lock_guard lock(fLock);
      const size_t start = fQueue.Bytes.size();
      try {
        aFormat(fQueue.Bytes);
        fQueue.Sizes.push_back(fQueue.Bytes.size() - start);
      } catch (...) {
        fQueue.Bytes.resize(start);
        throw;
      }
      ++fQueued;
      wake = fSleeping && fQueue.Count() >= kWakeAtQueuedLines;
    }
    if (wake) fWork.notify_one();
  }

  void SetPath(std::string aPath) {
    std::lock_guard lock(fLock);
    fPath = std::move(aPath);
  }

  void Flush() {
    if (platform::ProcessEnding()) {
      while (WriteQueued()) {
      }
      return;
    }
    std::unique_lock lock(fLock);
    uint64_t target = fQueued;
    if (fSleeping) fWork.notify_one();
    fDone.wait(lock, [&] { return fFinished >= target; });
  }

  std::atomic<uint64_t> fFailedAttempts{0};
  std::atomic<uint64_t> fDroppedLines{0};

 private:
  void Execute() {
    for (;;) {
      {
        std::unique_lock lock(fLock);
        while (fQueue.Count() == 0 && !fStopping) {
          fSleeping = true;
          fWork.wait_for(lock, kIdlePoll);
          fSleeping = false;
        }
      }
      if (!WriteQueued()) return;  // asked to stop and drained
    }
  }

  // Takes the whole queue and appends it to the file. False when the queue was empty.
  bool WriteQueued() {
    std::string path;
    {
      std::lock_guard lock(fLock);
      if (fQueue.Count() == 0) return false;
      std::swap(fBatch, fQueue);
      path = fPath;
    }
    try {
      WriteBatch(fBatch, path);
    } catch (...) {
      // Out of memory while writing: the batch is lost, the thread and the caller go on.
      fDroppedLines += fBatch.Count();
    }
    {
      std::lock_guard lock(fLock);
      fFinished += fBatch.Count();
    }
    fDone.notify_all();
    fBatch.Clear();
    return true;
  }

  // The size check runs before every line: a run of lines goes into one append only while the
  // file, with the lines before it, stays within the limit.
  void WriteBatch(const LogLines& aLines, const std::string& aPath) {
    size_t next = 0, offset = 0;
    while (next < aLines.Count()) {
      int64_t limit = static_cast<int64_t>(fWriter.fMaxLogfileSize.load()) * 1024;
      int64_t size = fWriter.fEnv.FileSize(aPath);
      if (size > limit) {
        MoveFullFileAside(aPath);
        size = fWriter.fEnv.FileSize(aPath);
      }
      int64_t projected = std::max<int64_t>(size, 0);
      size_t end = next, runBytes = 0;
      do {
        projected += static_cast<int64_t>(aLines.Sizes[end]);
        runBytes += aLines.Sizes[end];
        ++end;
      } while (end < aLines.Count() && projected <= limit);
      AppendWithRetries(aPath, std::string_view(aLines.Bytes).substr(offset, runBytes),
                        std::span(aLines.Sizes).subspan(next, end - next));
      next = end;
      offset += runBytes;
    }
  }

  // A failed rename is ignored; an existing target is never overwritten (POSIX rename would
  // replace it and lose the earlier file).
  void MoveFullFileAside(const std::string& aPath) {
    std::string target = RotatedFileName(aPath, fWriter.Now());
    if (!fWriter.fEnv.FileExists(target)) fWriter.fEnv.Rename(aPath, target);
  }

  void AppendWithRetries(const std::string& aPath, std::string_view aBytes, std::span<const size_t> aLineSizes) {
    uint64_t written = 0;
    const std::string_view pieces[] = {aBytes};
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
      if (platform::AppendPiecesToFile(aPath, pieces, written, fWriter.fEnv)) return;
      ++fFailedAttempts;
      if (attempt < kWriteAttempts) std::this_thread::sleep_for(kRetryPause);
    }
    // Dropped without a report: every line not wholly in the file.
    size_t complete = 0;
    while (complete < aLineSizes.size() && written >= aLineSizes[complete]) written -= aLineSizes[complete++];
    fDroppedLines += aLineSizes.size() - complete;
  }

  tVR_LogWriter& fWriter;
  std::mutex fLock;
  std::condition_variable fWork, fDone;
  LogLines fQueue;
  LogLines fBatch;  // the lines being written, outside the lock; kept to reuse its buffers
  std::string fPath;
  bool fStopping = false, fSleeping = false;
  uint64_t fQueued = 0, fFinished = 0;
  std::thread fThread;  // last: starts once everything above exists
};

tVR_LogWriter::tVR_LogWriter(const std::string& aFileName, const std::string& aDirectory, int32_t aMaxMessageLength,
                             bool aDaily, tVR_LogClock aClock, platform::Env& aEnv)
    : fGuid(platform::NewGuidText()),
      fMaxMessageLength(aMaxMessageLength),
      fDaily(aDaily),
      fClock(aClock),
      fEnv(aEnv) {
  // The date of a daily name is the creation date, kept for the writer's whole life.
  fFileName = aFileName;
  if (aDaily) {
    fFileName += '_';
    AppendDate(fFileName, Now(), "");
  }
  fFileName += ".log";
  SetDirectory(aDirectory);
  fThread = std::make_unique<tVR_LogThread>(*this, fFileName);
}

tVR_LogWriter::~tVR_LogWriter() = default;

void tVR_LogWriter::Write(tVR_MessageType aEntryType, std::string_view aMessage) { Write(aEntryType, {aMessage}); }

void tVR_LogWriter::Write(tVR_MessageType aEntryType, std::initializer_list<std::string_view> aPieces) {
  if (fFileName.empty()) throw VrError("Log filename is empty ");
  platform::LocalTime now = Now();
  bool showGuid = fShowInstanceGuid;

  fThread->Enqueue([&](std::string& aLine) {
    AppendTimeStamp(aLine, now);
    if (showGuid) {
      aLine += " - ";
      aLine += fGuid;
    }
    aLine += aEntryType == tVR_MessageType::let_error ? " - ERROR - " : " - ";
    if (fMaxMessageLength > 0) {
      // The limit is on the message as a whole, in UTF-16 units.
      size_t unitsLeft = static_cast<size_t>(fMaxMessageLength);
      for (std::string_view piece : aPieces) {
        const std::string_view kept = Utf16Prefix(piece, unitsLeft);
        aLine += kept;
        if (kept.size() < piece.size()) break;
        unitsLeft -= Utf16Length(kept);
      }
    } else {
      for (std::string_view piece : aPieces) aLine += piece;
    }
    aLine += "\r\n";
  });
}

void tVR_LogWriter::Flush() { fThread->Flush(); }

void tVR_LogWriter::SetDirectory(const std::string& aDirectory) {
  std::string error;
  if (!fEnv.CreateFolders(aDirectory, error)) throw VrError(error);
  fDirectory = aDirectory;
  SetFileName(fFileName);
}

void tVR_LogWriter::SetFileName(const std::string& aFileName) {
  std::string name = platform::FileNameOf(aFileName);
  ChangePath(name.empty() ? std::string() : platform::JoinPath(fDirectory, name));
}

void tVR_LogWriter::ChangePath(std::string aFileName) {
  fFileName = std::move(aFileName);
  if (fThread) fThread->SetPath(fFileName);
}

int64_t tVR_LogWriter::GetLogFileSize() const { return fEnv.FileSize(fFileName); }

uint64_t tVR_LogWriter::FailedAttempts() const { return fThread->fFailedAttempts; }

uint64_t tVR_LogWriter::DroppedLines() const { return fThread->fDroppedLines; }

}  // namespace vrtf
