/*
 * Tests the fiscal-receipt lookup. FiscalSettingsValue reads key=value text,
 * ReadFiscalDatabaseSettings fills a tVR_ScaffarinoProxy from the settings file in the current
 * folder, and LookUpFiscalReceipt queries stored receipts by number and time. The fixture declares
 * fFolder before fDatabase, so the scratch folder exists before the database is set up, and a test
 * must write a settings file before any lookup can reach the database. Depending on the case, a
 * failure appears as a false result with an optional reason, as an application log line, or as a
 * thrown VrError.
 */
#include "globalblue/FiscalDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Application.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "dbproxy/ScaffarinoProxy.h"
#include "globalblue/GlobalBlueState.h"
#include "platform/FaultEnv.h"
#include "platform/FileSystem.h"
#include "support/CurrentFolder.h"
#include "support/ScopedBatchApplication.h"

namespace vrtf {
namespace {

const TDateTime kWhen = DecodeDateTimeText("2024-03-05T14:07:09.123");

// Keys match whatever their letter case, and lines starting with ";" are skipped. The first
// matching line wins. A section header, an empty value, an absent key and a line without "=" all
// read as "".
TEST(FiscalSettingsValueTest, FirstMatchingLineWinsWhateverTheCase) {
  const std::string text =
      "\xEF\xBB\xBF[Database]\r\nDATASOURCE = srv\\FISCAL\r\n; DBName=commented\r\ndbname=Fiscal=2\r\n"
      "DBName=Second\r\nDbUserPwd=\r\nbroken line\r\n";
  EXPECT_EQ(FiscalSettingsValue(text, "DataSource"), "srv\\FISCAL");
  // Only the first "=" splits the line, so "Fiscal=2" is kept whole. The later "DBName=Second"
  // line is never reached.
  EXPECT_EQ(FiscalSettingsValue(text, "DBName"), "Fiscal=2");
  EXPECT_EQ(FiscalSettingsValue(text, "DbUserPwd"), "");
  EXPECT_EQ(FiscalSettingsValue(text, "DBUserName"), "");
  // "[Database]" is a section header, not a key. Sections do not scope the keys, so the "[Fiscal]"
  // header written by UseDatabase is harmless.
  EXPECT_EQ(FiscalSettingsValue(text, "Database"), "");
}

class FiscalDatabaseTest : public ::testing::Test {
 protected:
  void WriteSettings(const std::string& aText) const {
    ASSERT_TRUE(platform::WriteWholeFile(kFiscalDatabaseSettingsFile, aText));
  }
  // Writes only the connection string to the fixture's database. The section header is ignored
  // when keys are looked up.
  void UseDatabase() const { WriteSettings("[Fiscal]\nODBCConnectionString=" + fDatabase.ConnectionString() + "\n"); }

  test::ScopedCurrentFolder fFolder;
  test::OdbcTestDatabase fDatabase;
};

// Two receipts share number and time, and the lookup returns the one added first. A third receipt
// differs only by one millisecond and is not picked.
TEST_F(FiscalDatabaseTest, FindsTheReceiptByBoundNumberAndTime) {
  UseDatabase();
  fDatabase.AddReceipt("O'Neil", "2024-03-05T14:07:09.123", "<Fiscal>first</Fiscal>");
  fDatabase.AddReceipt("O'Neil", "2024-03-05T14:07:09.123", "<Fiscal>second</Fiscal>");
  fDatabase.AddReceipt("O'Neil", "2024-03-05T14:07:09.124", "<Fiscal>other time</Fiscal>");

  EXPECT_EQ(LookUpFiscalReceipt("O'Neil", kWhen), "<Fiscal>first</Fiscal>");
  // A time that is not set is not compared.
  EXPECT_EQ(LookUpFiscalReceipt("O'Neil", 0), "<Fiscal>first</Fiscal>");

  // A quote that would close a pasted literal is only a character of the number.
  std::string whyNot;
  // The number reaches the query as a bound value, so its quotes cannot change the condition. The
  // lookup finds nothing and names the number as given.
  EXPECT_FALSE(LookUpFiscalReceipt("x' or '1'='1", kWhen, &whyNot));
  EXPECT_EQ(whyNot, "the fiscal database holds no receipt x' or '1'='1");
  EXPECT_FALSE(LookUpFiscalReceipt("O'Neil", DecodeDateTimeText("2024-03-05T14:07:09")));
}

// Without a settings file, reading returns false and the lookup's reason names the file it looked
// for.
TEST_F(FiscalDatabaseTest, SettingsFileIsOptionalAndReadWhateverTheCaseOfItsNames) {
  tVR_ScaffarinoProxy proxy;
  EXPECT_FALSE(ReadFiscalDatabaseSettings(proxy));
  std::string whyNot;
  EXPECT_FALSE(LookUpFiscalReceipt("1", kWhen, &whyNot));
  EXPECT_EQ(whyNot, "no settings file vrFP_GRTAVIKO_10.ini in the current folder");

  // Upper-case keys fill every proxy field, each value taken up to the line end.
  WriteSettings("DATASOURCE=srv\nDBNAME=Fiscal\nDBUSERNAME=sa\nDBUSERPWD=pw\nODBCCONNECTIONSTRING=Driver={X};\n");
  EXPECT_TRUE(ReadFiscalDatabaseSettings(proxy));
  EXPECT_EQ(proxy.DataSource, "srv");
  EXPECT_EQ(proxy.DbName, "Fiscal");
  EXPECT_EQ(proxy.DBUserName, "sa");
  EXPECT_EQ(proxy.DBUserPwd, "pw");
  EXPECT_EQ(proxy.ODBCConnectionString, "Driver={X};");
}

// While FaultEnv is in scope the settings file cannot be read. That counts as no settings: false
// is returned, the connection string stays empty, and nothing is thrown.
TEST_F(FiscalDatabaseTest, AnUnreadableSettingsFileIsNoSettings) {
  UseDatabase();
  fDatabase.AddReceipt("7", "2024-03-05T14:07:09.123", "<Fiscal/>");
  {
    test::FaultEnv env;
    platform::ScopedEnv scoped(env);
    env.unreadable = {kFiscalDatabaseSettingsFile};
    tVR_ScaffarinoProxy proxy;
    EXPECT_FALSE(ReadFiscalDatabaseSettings(proxy));
    EXPECT_EQ(proxy.ODBCConnectionString, "");
    EXPECT_FALSE(LookUpFiscalReceipt("7", kWhen));
  }
  // Once the fault is lifted, the same file is read again and the receipt is found, so the failed
  // read left nothing behind.
  EXPECT_TRUE(LookUpFiscalReceipt("7", kWhen));
}

// A connection failure is returned as false with a reason. It is not thrown, and the driver's
// message is logged with a "Connect:" prefix.
TEST_F(FiscalDatabaseTest, NoConnectionIsNotFoundAndLogged) {
  test::ScopedBatchApplication application;
  // No keys at all: the FreeTDS string with an empty server cannot connect.
  WriteSettings("[Fiscal]\n");
  std::string whyNot;
  EXPECT_FALSE(LookUpFiscalReceipt("1", kWhen, &whyNot));
  // rfind with position 0 checks only for a prefix, because the rest of the driver's message
  // varies.
  EXPECT_EQ(whyNot.rfind("the fiscal database cannot be reached: [", 0), 0u) << whyNot;
  EXPECT_EQ(application->LastError().rfind("Connect:[", 0), 0u) << application->LastError();

  // A SQLite file in a folder that does not exist cannot be opened.
  WriteSettings("ODBCConnectionString=" + test::SqliteConnectionString("/nonexistent-folder/fiscal.db"));
  EXPECT_FALSE(LookUpFiscalReceipt("1", kWhen));
  EXPECT_EQ(application->LastError(), "Connect:[SQLite]connect failed");
}

// A missing key gives 15 s. The key's letter case and the spaces around "=" do not matter, and
// both 1 and 3600 are accepted.
TEST_F(FiscalDatabaseTest, TimeoutSecondsIsReadAndChecked) {
  const std::pair<std::string, int> good[] = {{"", 15}, {"TimeoutSeconds=1\n", 1}, {"timeoutseconds = 3600\n", 3600}};
  for (const auto& [line, seconds] : good) {
    WriteSettings("DataSource=srv\n" + line);
    tVR_ScaffarinoProxy proxy;
    EXPECT_TRUE(ReadFiscalDatabaseSettings(proxy));
    EXPECT_EQ(proxy.TimeoutSeconds, seconds) << line;
  }
  // Zero, negative, above 3600, non-numeric and fractional values throw a VrError naming the
  // value. A missing file, by contrast, only returns false.
  for (const std::string& value : std::vector<std::string>{"0", "-5", "3601", "ten", "1.5"}) {
    WriteSettings("TimeoutSeconds=" + value + "\n");
    tVR_ScaffarinoProxy proxy;
    try {
      ReadFiscalDatabaseSettings(proxy);
      FAIL() << value;
    } catch (const VrError& e) {
      EXPECT_EQ(std::string(e.what()),
                "TimeoutSeconds " + value + " in vrFP_GRTAVIKO_10.ini is not a number of seconds from 1 to 3600");
    }
  }
}

// Another writer holds the database: the lookup waits TimeoutSeconds, not the driver's 100 s nor
// the statement's hour, and says why it gave up.
TEST_F(FiscalDatabaseTest, LockedDatabaseIsBusyAfterTimeoutSeconds) {
  // A one-second limit keeps the wait short.
  WriteSettings("ODBCConnectionString=" + fDatabase.ConnectionString() + "\nTimeoutSeconds=1\n");
  fDatabase.AddReceipt("7", "2024-03-05T14:07:09.123", "<Fiscal/>");
  {
    // The writer holds an exclusive transaction until it is destroyed at the end of the block.
    auto writer = fDatabase.Hold("BEGIN EXCLUSIVE");
    try {
      LookUpFiscalReceipt("7", kWhen);
      FAIL() << "no error";
    } catch (const VrError& e) {
      // Busy is thrown, not returned as "not found", and the message gives the configured seconds.
      EXPECT_STREQ(e.what(), "The fiscal database was busy for 1 s");
    }
  }
  // Once the lock is released, the same lookup succeeds.
  EXPECT_TRUE(LookUpFiscalReceipt("7", kWhen));
}

// A missing table is thrown with the driver's message, whereas an unreachable database only
// returns false.
TEST_F(FiscalDatabaseTest, MissingTableIsRaised) {
  UseDatabase();
  fDatabase.Run("drop table Receipts");
  try {
    LookUpFiscalReceipt("1", kWhen);
    FAIL() << "no error";
  } catch (const VrError& e) {
    EXPECT_NE(std::string(e.what()).find("no such table: Receipts"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vrtf
