#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "interface/Library.h"
#include "platform/FileSystem.h"
#include "support/TestDriver.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

class LogFileNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Script() = test::TestDriverScript{};
    test::RegisterTestDriver(Registry());
  }
  // The device log file an ELIGIBILITY with this LogId writes to.
  static std::string LogFileOf(const std::string& aLogId) {
    test::CallResult r = test::Call(TaxFreeOperation::Eligibility, test::Request("<Parameters/><Eligibility/>", aLogId));
    EXPECT_EQ(r.code, 0) << r.error;
    std::smatch m;
    std::regex_search(r.output, m, std::regex("<LogFileName>(.*)</LogFileName>"));
    return m.empty() ? std::string() : m[1].str();
  }
};

TEST_F(LogFileNameTest, ALongLogIdIsShortenedStablyAndTheLogIsWritten) {
  const std::string separator(60, '-');
  const std::string a(300, 'a'), b = std::string(299, 'a') + "b", greek = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\xCE\xB1";  // 300 bytes of two-byte characters
    return s;
  }();
  std::set<std::string> names;
  for (const std::string& logId : {a, b, greek}) {
    const std::string file = LogFileOf(logId);
    const std::string name = platform::FileNameOf(file);
    SCOPED_TRACE(name);
    // Room is left for the time stamp a full file gets when it is moved aside.
    EXPECT_LE(name.size() + 18, 255u);
    EXPECT_EQ(name.rfind("TEST_DRIVER_" + logId.substr(0, 100), 0), 0u);
    EXPECT_TRUE(test::WaitForFileContaining(file, separator));
    EXPECT_EQ(LogFileOf(logId), file);  // the same LogId, the same file
    names.insert(name);
    // The name ends in whole UTF-8 characters: no lead byte is left without its continuation.
    const size_t hash = name.rfind('~');
    ASSERT_NE(hash, std::string::npos);
    EXPECT_NE(static_cast<unsigned char>(name[hash - 1]), 0xCE);
  }
  EXPECT_EQ(names.size(), 3u);
  // A LogId that fits keeps its name as it is.
  EXPECT_EQ(platform::FileNameOf(LogFileOf(std::string(200, 'c'))).substr(0, 213), "TEST_DRIVER_" + std::string(200, 'c') + "_");
}

// What names another folder, or what a Linux or Windows file name may not hold, becomes "_";
// letters of any script stay.
TEST_F(LogFileNameTest, CharactersAFileNameMayNotHoldBecomeUnderscores) {
  const std::string file = LogFileOf("till:1/a\\b*?|\"\xCE\x96");
  EXPECT_EQ(platform::FileNameOf(file).substr(0, 29), "TEST_DRIVER_till_1_a_b____\xCE\x96_");
  EXPECT_EQ(platform::FolderOf(file), platform::FolderOf(LogFileOf("plain")));
}

}  // namespace
}  // namespace vrtf
