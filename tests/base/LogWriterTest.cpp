/*
 * Tests tVR_LogWriter in a temporary folder with an injected clock. It covers line layout, time
 * stamps, the GUID, file naming, folder creation, message length limits, moving oversized files
 * aside, line order across threads, and what happens when the file cannot be opened. Every writer
 * reads TestClock, whose shared time sits behind a mutex because the thread test writes from four
 * threads at once; SetUp resets it for each test. Files are read only after Flush() or after
 * destroying the writer, the points where the tests expect queued lines to be on disk.
 */
#include "base/LogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/VrError.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::ReadFile;
using test::TempFolder;

// A settable clock; with ticking on, every reading is one millisecond later than the one before,
// so rotated names never collide.
std::mutex gClockLock;
// This is the same start time SetUp restores; it is read and changed only under gClockLock.
platform::LocalTime gClockTime{2026, 3, 5, 14, 7, 9, 123};
bool gClockTicks = false;

// Returns the stored time, then advances it one millisecond when ticking is on. Only the
// millisecond carries, into the second: 14:07:09:999 is returned and 14:07:10:000 stored, while
// minutes and above never change here.
platform::LocalTime TestClock() {
  std::lock_guard lock(gClockLock);
  platform::LocalTime now = gClockTime;
  if (gClockTicks && ++gClockTime.millisecond == 1000) {
    gClockTime.millisecond = 0;
    ++gClockTime.second;
  }
  return now;
}

// Replaces time and ticking together under the lock, so no clock reading sees one without the
// other.
void SetClock(platform::LocalTime time, bool ticks = false) {
  std::lock_guard lock(gClockLock);
  gClockTime = time;
  gClockTicks = ticks;
}

// Splits on CRLF, the ending of every log line. The check flags bytes after the last break, so a
// partly written last line fails the test.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line break";
  return lines;
}

class LogWriterTest : public ::testing::Test {
 protected:
  // The clock is global and outlives each test, so time and ticking go back to the fixed start
  // here.
  void SetUp() override { SetClock({2026, 3, 5, 14, 7, 9, 123}); }

  // Builds a writer on the temp folder with base name test and TestClock. A limit of 0 leaves
  // messages whole, and daily puts the creation date into the file name.
  std::unique_ptr<tVR_LogWriter> MakeWriter(int32_t maxMessageLength = 0, bool daily = false) {
    return std::make_unique<tVR_LogWriter>("test", folder.Path(), maxMessageLength, daily, TestClock);
  }

  TempFolder folder;
};

struct LineCase {
  platform::LocalTime time;
  tVR_MessageType type;
  bool showGuid;
  std::string expectedStart;  // the GUID, when shown, follows
  std::string expectedEnd;
};

TEST_F(LogWriterTest, FormatsEachLine) {
  const LineCase cases[] = {
      {{2026, 3, 5, 14, 7, 9, 123}, tVR_MessageType::let_error, false, "2026-03-05 14:07:09:123 - ERROR - x", ""},
      {{2026, 3, 5, 14, 7, 9, 123}, tVR_MessageType::let_info, false, "2026-03-05 14:07:09:123 - x", ""},
      {{2026, 1, 2, 3, 4, 5, 6}, tVR_MessageType::let_info, false, "2026-01-02 03:04:05:006 - x", ""},
      {{2026, 12, 31, 23, 59, 59, 999}, tVR_MessageType::let_info, true, "2026-12-31 23:59:59:999 - ", " - x"},
      {{2026, 3, 5, 0, 0, 0, 0}, tVR_MessageType::let_error, true, "2026-03-05 00:00:00:000 - ", " - ERROR - x"},
  };
  for (const LineCase& c : cases) {
    SetClock(c.time);
    auto writer = MakeWriter();
    writer->SetShowInstanceGuid(c.showGuid);
    writer->Write(c.type, "x");
    // The GUID exists only once the writer does, so the expected line is built here. It sits right
    // after the time stamp, before any ERROR marker.
    std::string expected = c.expectedStart + (c.showGuid ? writer->Guid() + c.expectedEnd : "") + "\r\n";
    std::string path = writer->FileName();
    writer.reset();
    EXPECT_EQ(ReadFile(path), expected);
    std::filesystem::remove(path);
  }
}

// Lines of one thread in a row: the time stamp follows the clock whichever of its fields changes.
TEST_F(LogWriterTest, EveryLineHasItsOwnTimeStamp) {
  const std::pair<platform::LocalTime, const char*> times[] = {
      {{2026, 3, 5, 14, 7, 9, 123}, "2026-03-05 14:07:09:123"}, {{2026, 3, 5, 14, 7, 9, 124}, "2026-03-05 14:07:09:124"},
      {{2026, 3, 6, 14, 7, 9, 5}, "2026-03-06 14:07:09:005"},   {{2026, 4, 6, 14, 7, 9, 5}, "2026-04-06 14:07:09:005"},
      {{2027, 4, 6, 14, 7, 9, 5}, "2027-04-06 14:07:09:005"},   {{2027, 4, 6, 15, 7, 9, 5}, "2027-04-06 15:07:09:005"},
      {{2027, 4, 6, 15, 8, 9, 5}, "2027-04-06 15:08:09:005"},   {{2027, 4, 6, 15, 8, 10, 5}, "2027-04-06 15:08:10:005"},
  };
  auto writer = MakeWriter();
  std::string expected;
  for (const auto& [time, text] : times) {
    SetClock(time);
    writer->Write(tVR_MessageType::let_info, "x");
    expected += std::string(text) + " - x\r\n";
  }
  // The writer stays alive, so Flush is what puts the eight lines in the file before it is read.
  writer->Flush();
  EXPECT_EQ(ReadFile(writer->FileName()), expected);
}

TEST_F(LogWriterTest, GuidIsInBracesAndDiffersPerWriter) {
  auto first = MakeWriter();
  auto second = MakeWriter();
  // 38 is the 36-character GUID text plus its two braces.
  EXPECT_EQ(first->Guid().size(), 38u);
  EXPECT_EQ(first->Guid().front(), '{');
  EXPECT_EQ(first->Guid().back(), '}');
  EXPECT_NE(first->Guid(), second->Guid());
}

TEST_F(LogWriterTest, DailyNameKeepsTheCreationDate) {
  // Daily naming is the base name, an underscore, the clock's date at construction as eight
  // digits, then .log.
  auto writer = std::make_unique<tVR_LogWriter>("VRTF_GLOBALBLUE_20_7", folder.Path(), 0, true, TestClock);
  EXPECT_EQ(writer->FileName(), folder / "VRTF_GLOBALBLUE_20_7_20260305.log");
  writer->Write(tVR_MessageType::let_info, "before midnight");
  // Past midnight the name keeps the creation date: both lines go to the first file, and no file
  // for the new day appears.
  SetClock({2026, 3, 6, 0, 0, 1, 0});
  writer->Write(tVR_MessageType::let_info, "after midnight");
  EXPECT_EQ(writer->FileName(), folder / "VRTF_GLOBALBLUE_20_7_20260305.log");
  writer.reset();
  EXPECT_EQ(SplitLines(ReadFile(folder / "VRTF_GLOBALBLUE_20_7_20260305.log")).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder / "VRTF_GLOBALBLUE_20_7_20260306.log"));
}

TEST_F(LogWriterTest, NameWithoutDailyDate) {
  auto writer = MakeWriter();
  EXPECT_EQ(writer->FileName(), folder / "test.log");
}

TEST_F(LogWriterTest, CreatesMissingFoldersAndFailsOnUncreatableOne) {
  // The constructor creates every missing folder along the path.
  tVR_LogWriter nested("test", folder / "a/b/c", 0, false, TestClock);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/c"));

  // A plain file where a folder is needed makes creation impossible; the error must name the path
  // it failed on.
  std::ofstream(folder / "plain-file") << "x";
  try {
    tVR_LogWriter writer("test", folder / "plain-file/sub", 0, false, TestClock);
    FAIL() << "no error";
  } catch (const VrError& e) {
    EXPECT_NE(std::string(e.what()).find("plain-file/sub"), std::string::npos) << e.what();
  }
}

TEST_F(LogWriterTest, SetDirectoryAndSetFileNameMoveTheFile) {
  auto writer = MakeWriter();
  // SetDirectory keeps the file name, while SetFileName keeps the directory and uses only the last
  // component of its argument.
  writer->SetDirectory(folder / "moved");
  EXPECT_EQ(writer->FileName(), folder / "moved/test.log");
  writer->SetFileName("/elsewhere/other.log");
  EXPECT_EQ(writer->FileName(), folder / "moved/other.log");
  writer->Write(tVR_MessageType::let_info, "here");
  writer.reset();
  EXPECT_EQ(SplitLines(ReadFile(folder / "moved/other.log")).size(), 1u);
}

TEST_F(LogWriterTest, EmptyFileNameFailsWrite) {
  auto writer = MakeWriter();
  // The setter accepts an empty name; the failure comes at the next Write, and its message ends
  // with a space.
  writer->SetFileName("");
  try {
    writer->Write(tVR_MessageType::let_info, "x");
    FAIL() << "no error";
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "Log filename is empty ");
  }
}

// maxLength counts UTF-16 units. The four-byte character in the cases is two units, so a limit of
// 2 stops before it rather than splitting it, and 0 or -1 mean no limit.
struct LengthCase {
  int32_t maxLength;
  std::string message, logged;
};

TEST_F(LogWriterTest, CutsMessagesToTheMaximumLength) {
  const std::string smile = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const LengthCase cases[] = {
      {5, "abcdefgh", "abcde"},
      {5, "abcde", "abcde"},
      {0, "abcdefgh", "abcdefgh"},
      {-1, "abcdefgh", "abcdefgh"},
      {2, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9"},  // counted in characters, not bytes
      {2, "a" + smile + "b", "a"},                // a surrogate pair is never split
      {3, "a" + smile + "b", "a" + smile},
  };
  for (const LengthCase& c : cases) {
    auto writer = MakeWriter(c.maxLength);
    writer->Write(tVR_MessageType::let_info, c.message);
    // In pieces, the limit holds for the message as a whole.
    writer->Write(tVR_MessageType::let_info, {c.message.substr(0, 1), "", c.message.substr(1)});
    std::string path = writer->FileName();
    writer.reset();
    // Both the whole write and the write in pieces must give this same line at SetUp's fixed time.
    const std::string line = "2026-03-05 14:07:09:123 - " + c.logged + "\r\n";
    EXPECT_EQ(ReadFile(path), line + line) << c.maxLength << " " << c.message;
    std::filesystem::remove(path);
  }
}

struct RotationCase {
  int64_t existingBytes;
  bool movedAside;
};

// The limit is 1 KB here; the default 5000 KB behaves the same.
TEST_F(LogWriterTest, MovesAFileAboveTheLimitAside) {
  // SetMaxLogFileSize is in kB, so the limit is 1024 bytes and only a larger file moves. A
  // 1025-byte file is moved aside, while a 1024-byte or empty file stays and gets the new line
  // appended.
  const RotationCase cases[] = {{1025, true}, {1024, false}, {0, false}};
  // A moved file is renamed to the base name plus the clock reading down to the millisecond.
  const std::string rotated = folder / "test_20260305140709123.log";
  for (const RotationCase& c : cases) {
    std::string old(static_cast<size_t>(c.existingBytes), 'o');
    std::ofstream(folder / "test.log", std::ios::binary) << old;
    auto writer = MakeWriter();
    writer->SetMaxLogFileSize(1);
    writer->Write(tVR_MessageType::let_info, "new");
    writer.reset();
    const std::string line = "2026-03-05 14:07:09:123 - new\r\n";
    if (c.movedAside) {
      EXPECT_EQ(ReadFile(rotated), old);
      EXPECT_EQ(ReadFile(folder / "test.log"), line);
    } else {
      EXPECT_FALSE(std::filesystem::exists(rotated)) << c.existingBytes;
      EXPECT_EQ(ReadFile(folder / "test.log"), old + line);
    }
    std::filesystem::remove(rotated);
  }
}

TEST_F(LogWriterTest, ChecksTheSizeBeforeEveryLineOfABatch) {
  // Ticking gives every rotation a later time, so the moved files get distinct names.
  SetClock({2026, 3, 5, 14, 7, 9, 0}, true);
  auto writer = MakeWriter();
  writer->SetMaxLogFileSize(1);
  // Each line is 100 bytes: a file takes eleven lines (1100 > 1024 after the eleventh).
  const int kLines = 100;
  for (int i = 0; i < kLines; ++i) {
    char message[80];
    // Five digits, a space and 66 padded characters make 72 characters. After the 26-character
    // prefix that is 98, plus CRLF for 100 bytes. Nine moved files take 99 lines, leaving one line
    // in the current file.
    std::snprintf(message, sizeof message, "%05d %-66s", i, "line");
    writer->Write(tVR_MessageType::let_info, message);
  }
  writer.reset();

  std::vector<std::string> files;  // the files moved aside, oldest first, then the current one
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().filename() != "test.log") files.push_back(entry.path().string());
  // Moved names end in fixed-width time stamps that only grow, so sorting by name puts them oldest
  // first.
  std::sort(files.begin(), files.end());
  files.push_back(folder / "test.log");
  ASSERT_EQ(files.size(), 10u);
  int expected = 0;
  for (const std::string& file : files) {
    std::vector<std::string> lines = SplitLines(ReadFile(file));
    EXPECT_EQ(lines.size(), file == files.back() ? 1u : 11u) << file;
    for (const std::string& line : lines) {
      ASSERT_EQ(line.size(), 98u);
      // The five digits right after the prefix are the line counter, which must run from 0 to 99
      // across the files in order.
      EXPECT_EQ(std::stoi(line.substr(26, 5)), expected++) << file;
    }
  }
  EXPECT_EQ(expected, kLines);
}

TEST_F(LogWriterTest, DestroyWritesEveryQueuedLineInOrder) {
  const int kThreads = 4, kLinesPerThread = 25000;
  auto writer = MakeWriter();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread; ++i)
        writer->Write(tVR_MessageType::let_info, std::to_string(t) + " " + std::to_string(i));
    });
  for (std::thread& thread : threads) thread.join();
  // Destruction must write all 100000 queued lines before the file is read.
  writer.reset();

  std::vector<int> next(kThreads, 0);
  std::vector<std::string> lines = SplitLines(ReadFile(folder / "test.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
  for (const std::string& line : lines) {
    // The thread number is the digit after the prefix, and the counter starts after the following
    // space. Threads interleave, but each thread's counters must appear in order.
    int thread = line[26] - '0';
    ASSERT_EQ(std::stoi(line.substr(28)), next[thread]++) << line;
  }
}

// A burst far above what the writer keeps between batches (a large reply logged) and the small
// lines before and after it arrive whole and in order.
TEST_F(LogWriterTest, ALargeLineBetweenSmallOnesIsWrittenWhole) {
  auto writer = MakeWriter();
  // Three rounds of a 3 MB line stay well under 64 MB, so nothing is moved aside mid-test.
  writer->SetMaxLogFileSize(64 * 1024);  // in kB: the whole test in one file
  const std::string large(3 * 1024 * 1024, 'x');
  for (int round = 0; round < 3; ++round) {
    writer->Write(tVR_MessageType::let_info, "before " + std::to_string(round));
    writer->Write(tVR_MessageType::let_info, large);
    writer->Flush();
    writer->Write(tVR_MessageType::let_info, "after " + std::to_string(round));
  }
  writer.reset();
  const std::vector<std::string> lines = SplitLines(ReadFile(folder / "test.log"));
  ASSERT_EQ(lines.size(), 9u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(lines[3 * round].substr(26), "before " + std::to_string(round));
    EXPECT_EQ(lines[3 * round + 1].substr(26), large);
    EXPECT_EQ(lines[3 * round + 2].substr(26), "after " + std::to_string(round));
  }
}

TEST_F(LogWriterTest, DropsALineAfterTenFailedAttempts) {
  auto writer = MakeWriter();
  std::filesystem::create_directory(writer->FileName());  // every open of the path fails
  writer->Write(tVR_MessageType::let_info, "lost");
  writer->Flush();
  // After Flush, the writer has made ten failed attempts and counted the line as dropped rather
  // than keeping it.
  EXPECT_EQ(writer->FailedAttempts(), 10u);
  EXPECT_EQ(writer->DroppedLines(), 1u);

  std::filesystem::remove(writer->FileName());
  // With the path free again, the next line is written and the count stays at one: the dropped
  // line is not retried.
  writer->Write(tVR_MessageType::let_info, "kept");
  writer->Flush();
  EXPECT_EQ(writer->DroppedLines(), 1u);
  EXPECT_EQ(ReadFile(writer->FileName()), "2026-03-05 14:07:09:123 - kept\r\n");
}

TEST_F(LogWriterTest, ABriefFailureLosesNoLine) {
  auto writer = MakeWriter();
  std::filesystem::create_directory(writer->FileName());
  writer->Write(tVR_MessageType::let_info, "late");
  // The obstacle goes once the first attempt has failed, well within the ten attempts.
  for (int waited = 0; writer->FailedAttempts() == 0 && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The directory is removed after the first failure, so a later retry of the same line can open
  // the file.
  std::filesystem::remove(writer->FileName());
  writer->Flush();
  EXPECT_GE(writer->FailedAttempts(), 1u);
  // At least one but fewer than ten failures means the line was written on a retry, and none was
  // dropped.
  EXPECT_LT(writer->FailedAttempts(), 10u);
  EXPECT_EQ(writer->DroppedLines(), 0u);
  EXPECT_EQ(ReadFile(writer->FileName()), "2026-03-05 14:07:09:123 - late\r\n");
}

}  // namespace
}  // namespace vrtf
