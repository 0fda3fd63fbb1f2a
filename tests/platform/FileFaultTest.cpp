// Appending and logging while the file system misbehaves: short and interrupted writes, a full
// disk and a rename that fails, injected through the Env.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/LogWriter.h"
#include "platform/FaultEnv.h"
#include "platform/FileAppend.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::FaultEnv;
using Write = FaultEnv::Write;
using test::ReadFile;
using test::TempFolder;

// Each case scripts the faults met by the first append and checks its result, the file and the
// written count; the second append, with the queue empty and the same counter, must leave the text
// exactly once.
TEST(FileAppendFaultTest, ShortAndInterruptedWritesResumeAFullDiskFailsAndTheRetryRepeatsNothing) {
  const std::vector<std::string_view> pieces = {"abcde", "fgh", "", "ij"};
  struct Case {
    const char* name;
    std::vector<FaultEnv::WriteFault> faults;
    size_t maxPieces;
    bool ok;
    const char* afterFirstAttempt;
  };
  // In "short" the writes are cut to 3 and then 4 bytes and the last 3 pass unhindered; "full disk
  // after a short write" keeps the 6 bytes that landed, and written says 6.
  const Case cases[] = {
      {"short", {{Write::Short, 3}, {Write::Short, 4}}, 0, true, "abcdefghij"},
      {"interrupted", {{Write::Interrupted}, {Write::Short, 1}, {Write::Interrupted}}, 0, true, "abcdefghij"},
      {"two pieces a write", {{Write::Short, 6}}, 2, true, "abcdefghij"},
      {"full disk", {{Write::NoSpace}}, 0, false, ""},
      {"full disk after a short write", {{Write::Short, 6}, {Write::NoSpace}}, 0, false, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder / "out.log";
    FaultEnv env;
    env.SetMaxGatheredPieces(c.maxPieces);
    // One call per fault keeps them in the case's order.
    for (const auto& fault : c.faults) env.AddWriteFaults({fault});
    uint64_t written = 0;
    EXPECT_EQ(platform::AppendPiecesToFile(path, pieces, written, env), c.ok);
    EXPECT_EQ(ReadFile(path), c.afterFirstAttempt);
    EXPECT_EQ(written, std::string(c.afterFirstAttempt).size());
    // The writer's retry resumes where the file ends.
    EXPECT_TRUE(platform::AppendPiecesToFile(path, pieces, written, env));
    EXPECT_EQ(ReadFile(path), "abcdefghij");
  }
}

class LogWriterFaultTest : public ::testing::Test {
 protected:
  std::unique_ptr<tVR_LogWriter> MakeWriter() {
    return std::make_unique<tVR_LogWriter>("test", folder.Path(), 0, true, nullptr, env);
  }
  TempFolder folder;
  FaultEnv env;
};

// The expected two failed attempts match the two full-disk writes queued, and both lines must
// still reach the file once with none dropped.
TEST_F(LogWriterFaultTest, TakesItsTimeFromTheEnvAndOutlastsAFullDisk) {
  env.SetNow({2031, 2, 3, 4, 5, 6, 7});
  env.AddWriteFaults({{Write::NoSpace}, {Write::Short, 10}, {Write::NoSpace}});
  auto writer = MakeWriter();
  // The file name carries the Env's date, 2031-02-03, not the system clock's.
  EXPECT_EQ(writer->FileName(), folder / "test_20310203.log");
  writer->Write(tVR_MessageType::let_info, "first");
  writer->Write(tVR_MessageType::let_info, "second");
  writer->Flush();
  EXPECT_EQ(ReadFile(writer->FileName()),
            "2031-02-03 04:05:06:007 - first\r\n2031-02-03 04:05:06:007 - second\r\n");
  EXPECT_EQ(writer->FailedAttempts(), 2u);
  EXPECT_EQ(writer->DroppedLines(), 0u);
}

// With a 1 kB limit, 30 lines of 100 bytes overrun the file, so the writer tries to move it aside;
// every rename fails, and all 30 lines must still be in the one file.
TEST_F(LogWriterFaultTest, AFailedRenameOfAFullFileLosesNoLine) {
  env.SetRenameFails(true);
  auto writer = MakeWriter();
  writer->SetMaxLogFileSize(1);  // kilobytes
  const std::string line(100, 'x');
  for (int i = 0; i < 30; ++i) {
    writer->Write(tVR_MessageType::let_info, line);
    writer->Flush();
  }
  EXPECT_GT(env.Renames(), 0);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "nothing was moved aside";
  const std::string text = ReadFile(writer->FileName());
  size_t count = 0;
  // Counts each occurrence of the 100-byte line by searching again one byte past the last match.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(writer->DroppedLines(), 0u);
}

}  // namespace
}  // namespace vrtf
