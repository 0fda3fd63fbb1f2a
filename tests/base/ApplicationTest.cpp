/*
 * Tests how tVR_Application starts up: command-line switches, the version data read from numbered
 * text entries, the choice of log folder with its fallbacks, and where ReportMessage sends a
 * message. The info tests feed LoadFrom tables of identifier and text pairs to show how an entry
 * is opened, how keys are applied and when reading ends. The ApplicationTest fixture points the
 * log and state folders into a temporary folder through environment variables and restores them
 * after each test, so every application in these tests is built after SetUp.
 */
#include "base/Application.h"
#include "base/LogFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/FaultEnv.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::ReadFile;
using test::TempFolder;

struct SwitchCase {
  std::vector<std::string> arguments;
  bool batch, debug, test;
};

// A switch counts only when the argument starts with "/" and the name equals it in any case, alone
// or followed by ":" or "=" and a value; longer, shorter or differently prefixed names do not
// count.
TEST(ApplicationSwitchesTest, RecognisesSwitchesInAnyCaseWithOrWithoutValue) {
  const SwitchCase cases[] = {
      {{"/batch"}, true, false, false},
      {{"/BATCHED"}, false, false, false},
      {{"/BATCH:x"}, true, false, false},
      {{"/Batch=1"}, true, false, false},
      {{"/BATC"}, false, false, false},
      {{"BATCH"}, false, false, false},
      {{"-BATCH"}, false, false, false},
      {{"x/BATCH"}, false, false, false},
      {{"/debug", "/TeSt:"}, false, true, true},
      {{"/DEBUG-X"}, false, false, false},
      {{}, false, false, false},
  };
  for (const SwitchCase& c : cases) {
    tVR_CommandLineSwitches switches = ReadCommandLineSwitches(c.arguments);
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(switches.IsBatch, c.batch) << shown;
    EXPECT_EQ(switches.IsDebug, c.debug) << shown;
    EXPECT_EQ(switches.IsTest, c.test) << shown;
  }
}

TEST(ApplicationInfoTest, ReadsTheLibrarysVersionData) {
  tVR_ApplicationInfo info;
  info.Load();
  EXPECT_EQ(info.Version, "2.04");
  EXPECT_EQ(info.ReleaseDate, EncodeDate(2026, 3, 10));
  // VersionString puts the version and the release date, as day/month/year, in brackets, separated
  // by " - ".
  EXPECT_EQ(info.VersionString(), "[2.04 - 10/03/2026]");
  EXPECT_FALSE(info.Description.empty());
  EXPECT_FALSE(info.Copyright.empty());

  struct Expected {
    const char* version;
    TDateTime date;
  };
  const Expected history[] = {{"2.00", EncodeDate(2025, 11, 13)},
                              {"2.01", EncodeDate(2025, 11, 24)},
                              {"2.02", EncodeDate(2025, 12, 29)},
                              {"2.03", EncodeDate(2026, 2, 2)},
                              {"2.04", EncodeDate(2026, 3, 10)}};
  ASSERT_EQ(info.History.size(), std::size(history));
  for (size_t i = 0; i < info.History.size(); ++i) {
    EXPECT_EQ(info.History[i].Version, history[i].version);
    EXPECT_EQ(info.History[i].ReleaseDate, history[i].date) << history[i].version;
    EXPECT_FALSE(info.History[i].Author.empty());
    // The first history entry has no text lines, and every later one has exactly one.
    EXPECT_EQ(info.History[i].Text.size(), i == 0 ? 0u : 1u) << history[i].version;
  }
}

using Table = std::vector<std::pair<int, std::string>>;

// 10000 opens an entry and 10001 to 10020 each add a line of text.
Table FilledTable() {
  Table table = {{10000, "$VERSION=1.00"}};
  for (int id = 10001; id <= 10020; ++id) table.push_back({id, "$TEXT=line " + std::to_string(id)});
  return table;
}

struct MissCase {
  const char* name;
  Table extra;
  size_t textLines;
};

TEST(ApplicationInfoTest, ElevenMissesInARowEndTheReading) {
  // After 10020 the reader tries identifiers upward. 10021 to 10030 are ten misses, so 10031 is
  // still read, but an eleventh miss at 10031 ends reading before 10032. Empty texts count as
  // misses. An entry at 10030 restarts the count, so 10041 is read after ten further misses, and
  // $PTEXT lines count as text lines too.
  const MissCase cases[] = {
      {"ten misses, then an entry", {{10031, "$TEXT=read"}}, 21},
      {"eleven misses: 10031 is the last identifier tried", {{10032, "$TEXT=not read"}}, 20},
      {"empty texts count as misses",
       {{10021, ""}, {10025, ""}, {10031, ""}, {10032, "$TEXT=not read"}},
       20},
      {"an entry resets the count", {{10030, "$PTEXT=read"}, {10041, "$TEXT=read"}}, 22},
  };
  for (const MissCase& c : cases) {
    Table table = FilledTable();
    table.insert(table.end(), c.extra.begin(), c.extra.end());
    tVR_ApplicationInfo info;
    info.LoadFrom(table);
    ASSERT_EQ(info.History.size(), 1u) << c.name;
    EXPECT_EQ(info.History[0].Text.size(), c.textLines) << c.name;
  }
}

struct EntryCase {
  const char* name;
  Table table;
  std::string version;
  TDateTime releaseDate;
  std::string author;
};

TEST(ApplicationInfoTest, AppliesEachKeyByTheRules) {
  const TDateTime first = EncodeDate(2025, 11, 13);
  // The version opens the history entry, so a date or author seen before it is dropped. Dates read
  // day/month/year: an impossible date leaves the earlier one in place, a part that is not a
  // number becomes 1, and "13/11" has no year, so the year is 1. A release date of 0 means none
  // was set.
  const EntryCase cases[] = {
      {"keys in any case, value after the first =",
       {{10000, "$version=1.0"}, {10001, "$ReleaseDate=13/11/2025"}, {10002, "$AUTHOR=a=b"}},
       "1.0",
       first,
       "a=b"},
      {"date and author need a history entry",
       {{10000, "$RELEASEDATE=13/11/2025"}, {10001, "$AUTHOR=nobody"}, {10002, "$VERSION=1.0"}},
       "1.0",
       0,
       ""},
      {"a date that does not exist is skipped",
       {{10000, "$VERSION=1.0"}, {10001, "$RELEASEDATE=13/11/2025"}, {10002, "$RELEASEDATE=31/02/2026"}},
       "1.0",
       first,
       ""},
      {"a part that is no number counts as 1",
       {{10000, "$VERSION=1.0"}, {10001, "$RELEASEDATE=xx/yy/2026"}},
       "1.0",
       EncodeDate(2026, 1, 1),
       ""},
      {"a short date takes 1 for the missing parts",
       {{10000, "$VERSION=1.0"}, {10001, "$RELEASEDATE=13/11"}},
       "1.0",
       EncodeDate(1, 11, 13),
       ""},
      {"unknown keys and entries without = are ignored",
       {{10000, "$VERSION=1.0"}, {10001, "$OTHER=x"}, {10002, "no key"}, {10003, "$AUTHOR=me"}},
       "1.0",
       0,
       "me"},
  };
  for (const EntryCase& c : cases) {
    tVR_ApplicationInfo info;
    info.LoadFrom(c.table);
    EXPECT_EQ(info.Version, c.version) << c.name;
    EXPECT_EQ(info.ReleaseDate, c.releaseDate) << c.name;
    ASSERT_EQ(info.History.size(), 1u) << c.name;
    // In each case the top-level release date and the first entry's date agree.
    EXPECT_EQ(info.History[0].ReleaseDate, c.releaseDate) << c.name;
    EXPECT_EQ(info.History[0].Author, c.author) << c.name;
  }
}

// Points VRTF_LOG_DIR and XDG_STATE_HOME at folders of the test and restores them afterwards.
class ApplicationTest : public ::testing::Test {
 protected:
  // The old values are read before they are overridden so that TearDown can put back or unset
  // exactly what was there.
  void SetUp() override {
    savedLogDir_ = platform::GetEnvironment("VRTF_LOG_DIR");
    savedStateHome_ = platform::GetEnvironment("XDG_STATE_HOME");
    setenv("VRTF_LOG_DIR", (folder / "logs").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  }
  void TearDown() override {
    Restore("VRTF_LOG_DIR", savedLogDir_);
    Restore("XDG_STATE_HOME", savedStateHome_);
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // The log file is named after the running executable, without its extension.
  std::string LogName() const {
    return platform::StripExtension(platform::FileNameOf(platform::ExecutablePath())) + ".log";
  }

  TempFolder folder;

 private:
  std::optional<std::string> savedLogDir_, savedStateHome_;
};

TEST_F(ApplicationTest, WritesTheApplicationLogNamedAfterTheHost) {
  auto application = std::make_unique<tVR_Application>(std::vector<std::string>{});
  EXPECT_EQ(application->GetLogDirectory(), folder / "logs");
  EXPECT_EQ(application->GetLogFileName(), folder / ("logs/" + LogName()));
  EXPECT_EQ(application->Info().Version, "2.04");
  EXPECT_TRUE(application->TerminateOnExceptionIfBatch());

  application->Log(tVR_MessageType::let_error, "first failure");
  application->Log(tVR_MessageType::let_info, "fine");
  EXPECT_EQ(application->LastError(), "first failure");
  std::string path = application->GetLogFileName();
  // The file is read only after the application is destroyed, and the checks below rely on the
  // lines being written by then.
  application.reset();

  std::string text = ReadFile(path);
  // Error lines carry " - ERROR - " and info lines only " - ", each ending in CR LF; LastError
  // keeps the error even though an info line followed.
  EXPECT_NE(text.find(" - ERROR - first failure\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" - fine\r\n"), std::string::npos) << text;
}

// A till run by an ordinary user cannot write beside an interpreter in a system folder: the logs
// go to the user's state folder, and the application log says so.
TEST_F(ApplicationTest, AnUncreatableLogFolderFallsBackToTheStateFolder) {
  // A plain file in the path makes the log folder impossible to create ("Not a directory"), which
  // forces the fallback to the application's folder under XDG_STATE_HOME.
  std::ofstream(folder / "plain-file") << "x";
  setenv("VRTF_LOG_DIR", (folder / "plain-file/logs").c_str(), 1);
  const std::string state = folder / "state/VRTF_GLOBALBLUE_20/LogFiles";
  std::string path;
  {
    // The scope ends the application before its log is read.
    tVR_Application application(std::vector<std::string>{});
    EXPECT_EQ(application.GetLogDirectory(), state);
    path = application.GetLogFileName();
    EXPECT_EQ(path, state + "/" + LogName());
  }
  EXPECT_NE(ReadFile(path).find(" - Log folder passed over (Unable to create directory " + (folder / "plain-file/logs") +
                                ". Not a directory); logs go to " + state + "\r\n"),
            std::string::npos)
      << ReadFile(path);
}

TEST_F(ApplicationTest, WithoutXdgStateHomeTheStateFolderIsUnderHome) {
  const std::optional<std::string> savedHome = platform::GetEnvironment("HOME");
  setenv("HOME", "/home/till", 1);
  // An empty or relative XDG_STATE_HOME is ignored, so the state folder is taken from HOME, while
  // VRTF_LOG_DIR still comes first among the candidates.
  for (const char* stateHome : {"", "relative/state"}) {  // both are ignored
    setenv("XDG_STATE_HOME", stateHome, 1);
    EXPECT_EQ(LogRootCandidates(), (std::vector<std::string>{folder / "logs",
                                                             "/home/till/.local/state/VRTF_GLOBALBLUE_20/LogFiles"}));
  }
  unsetenv("VRTF_LOG_DIR");
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  // With none of the three variables set, only the LogFiles folder beside the executable remains.
  EXPECT_EQ(LogRootCandidates(),
            std::vector<std::string>{platform::JoinPath(platform::FolderOf(platform::ExecutablePath()), "LogFiles")});
  // Only HOME is restored here; TearDown restores the other two variables.
  Restore("HOME", savedHome);
}

TEST_F(ApplicationTest, ALogFolderOnAReadOnlyFileSystemFallsBackAndWithoutAnyTheApplicationRunsUnlogged) {
  test::FaultEnv env;
  platform::ScopedEnv scoped(env);
  // FaultEnv, installed by ScopedEnv for this scope, reports the logs folder as read-only, so the
  // first application falls back to the state folder.
  env.readOnly = {folder / "logs"};
  {
    tVR_Application application(std::vector<std::string>{});
    EXPECT_EQ(application.GetLogFileName(), folder / ("state/VRTF_GLOBALBLUE_20/LogFiles/" + LogName()));
  }
  env.readOnly.push_back(folder / "state");
  testing::internal::CaptureStderr();
  tVR_Application application(std::vector<std::string>{});
  // When both folders are read-only, each failure is listed on stderr and the application runs
  // without a log file, though Log still sets LastError.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VRTF_GLOBALBLUE_20: no log folder can be written (" + (folder / "logs") + ": Read-only file system; " +
                (folder / "state/VRTF_GLOBALBLUE_20/LogFiles") + ": Read-only file system); running without log files\n");
  EXPECT_EQ(application.GetLogFileName(), "");
  application.Log(tVR_MessageType::let_error, "still recorded");
  EXPECT_EQ(application.LastError(), "still recorded");
}

TEST_F(ApplicationTest, LogRootIsBesideTheHostWithoutTheVariable) {
  unsetenv("VRTF_LOG_DIR");
  // The fixture still sets XDG_STATE_HOME, so without VRTF_LOG_DIR the root is beside the
  // executable and not in the state folder.
  EXPECT_EQ(tVR_Application::LogRoot(), platform::JoinPath(platform::FolderOf(platform::ExecutablePath()), "LogFiles"));
}

TEST_F(ApplicationTest, ReportMessageGoesToTheLogInBatchModeElseToAMessageBox) {
  std::vector<std::string> shown;
  platform::SetMessageBoxResponder([&shown](platform::MessageBoxKind aKind, const std::string& aText) {
    shown.push_back((aKind == platform::MessageBoxKind::Error ? "error: " : "other: ") + aText);
    return platform::MessageBoxAnswer::Ok;
  });
  // ReportMessage goes through gApplication, so the library's own pointer is saved here and put
  // back at the end.
  tVR_Application* library = gApplication;
  tVR_Application batch(std::vector<std::string>{"/BATCH"});
  gApplication = &batch;
  ReportMessage(tVR_MessageType::let_error, "batch message");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(batch.LastError(), "batch message");

  tVR_Application interactive(std::vector<std::string>{});
  gApplication = &interactive;
  ReportMessage(tVR_MessageType::let_error, "shown message");
  // The responder is cleared before the checks because it refers to the local vector shown.
  platform::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"error: shown message"});
  // A message shown in a box leaves LastError empty, unlike the batch case.
  EXPECT_EQ(interactive.LastError(), "");
  gApplication = library;
}

}  // namespace
}  // namespace vrtf
