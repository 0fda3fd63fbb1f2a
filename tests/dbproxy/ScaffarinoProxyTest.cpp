/*
 * Tests tVR_ScaffarinoProxy, the ODBC wrapper. It covers how the proxy builds a connection string
 * from its settings, or takes a given one and adds SQLite's lock wait to it. It checks that a
 * failed connect is kept in ConnectionError and logged rather than thrown, and that queries bind
 * text parameters and read fields by name. It also checks that tVR_WriteTransaction holds the
 * write lock and rolls back anything it has not committed. The SQLite cases each use a fresh
 * OdbcTestDatabase file, while the SQL Server case needs only a port where nothing listens.
 */
#include "dbproxy/ScaffarinoProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Application.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "dbproxy/OdbcTestDatabase.h"
#include "support/ScopedBatchApplication.h"

namespace vrtf {
namespace {

// No ODBCConnectionString is set, so each expected string is built from the five settings alone.
// An empty login name gives Trusted_Connection=Yes and drops the password. A value holding ";" or
// "}" is braced with each "}" doubled, so "a;b}c" becomes "{a;b}}c}".
TEST(ScaffarinoProxyTest, BuildsFreeTdsConnectionStringsFromTheSettings) {
  struct Case {
    std::string source, name, user, password, application, expected;
  };
  const std::vector<Case> cases = {
      {"srv\\FISCAL", "Fiscal", "sa", "pw", "GR GlobalBlue Driver",
       "Driver={FreeTDS};Server=srv\\FISCAL;Database=Fiscal;UID=sa;PWD=pw;APP=GR GlobalBlue Driver;"},
      // No login name: single sign-on, and neither user nor password is sent.
      {"srv", "Fiscal", "", "ignored", "", "Driver={FreeTDS};Server=srv;Database=Fiscal;Trusted_Connection=Yes;"},
      // A value that would end the attribute or add another is braced.
      {"srv", "Fiscal", "sa", "a;b}c", "", "Driver={FreeTDS};Server=srv;Database=Fiscal;UID=sa;PWD={a;b}}c};"},
      {"srv", "Fiscal", "sa", "x;Driver={Other}", "", "Driver={FreeTDS};Server=srv;Database=Fiscal;UID=sa;PWD={x;Driver={Other}}};"},
  };
  for (const Case& c : cases) {
    tVR_ScaffarinoProxy proxy;
    proxy.DataSource = c.source;
    proxy.DbName = c.name;
    proxy.DBUserName = c.user;
    proxy.DBUserPwd = c.password;
    proxy.ApplicationName = c.application;
    EXPECT_EQ(proxy.ConnectionString(), c.expected);
  }
}

// A given connection string is used as it is, except that SQLite's ODBC driver gets the lock wait
// as its Timeout in milliseconds (its own default is 100 s), in place of any Timeout given.
TEST(ScaffarinoProxyTest, GivenConnectionStringCarriesTheLockWaitForSqlite) {
  // The lock wait is appended as TimeoutSeconds times 1000, so 2 s gives Timeout=2000. The driver
  // is matched without regard to case or braces, as in "driver=sqlite3". Every given Timeout is
  // dropped, whatever its case, spacing or position, while a braced value holding ";" stays whole.
  // A string without a final ";" gets one before the new attribute. FreeTDS and DSN strings come
  // back unchanged, their own Timeout included.
  const std::pair<std::string, std::string> cases[] = {
      {"Driver={SQLite3};Database=/x.db;", "Driver={SQLite3};Database=/x.db;Timeout=2000;"},
      {"driver=sqlite3;Database=/x.db", "driver=sqlite3;Database=/x.db;Timeout=2000;"},
      {"Timeout=100000;Driver={SQLite3};Database={/a;b}}.db};TIMEOUT = 5;",
       "Driver={SQLite3};Database={/a;b}}.db};Timeout=2000;"},
      {"Driver={FreeTDS};Server=srv;Timeout=7;", "Driver={FreeTDS};Server=srv;Timeout=7;"},
      {"DSN=fiscal;", "DSN=fiscal;"},
  };
  for (const auto& [given, expected] : cases) {
    tVR_ScaffarinoProxy proxy;
    // DataSource is set so the cases show that a given connection string is preferred to the built
    // one.
    proxy.DataSource = "srv";
    proxy.TimeoutSeconds = 2;
    proxy.ODBCConnectionString = given;
    EXPECT_EQ(proxy.ConnectionString(), expected);
  }
  // A default proxy waits 15 s, and BusyMessage names that wait; it is the same text a blocked
  // tVR_WriteTransaction throws further down.
  tVR_ScaffarinoProxy proxy;
  EXPECT_EQ(proxy.TimeoutSeconds, 15);
  EXPECT_EQ(proxy.BusyMessage(), "The fiscal database was busy for 15 s");
}

// Both a missing driver and a file that cannot be created fail inside Connect. The message must
// appear in ConnectionError and, prefixed with "Connect:", as the application's last error. A
// later query on the unconnected proxy throws VrError, since there is nothing to run it on.
TEST(ScaffarinoProxyTest, FailedConnectionIsKeptAndLoggedNotRaised) {
  test::ScopedBatchApplication application;
  const std::vector<std::string> connections = {
      "Driver={No Such Driver};Database=x;",
      // A folder that does not exist: the file cannot be created.
      test::SqliteConnectionString("/nonexistent-folder/fiscal.db"),
  };
  for (const std::string& connection : connections) {
    tVR_ScaffarinoProxy proxy;
    proxy.ODBCConnectionString = connection;
    EXPECT_FALSE(proxy.Connect()) << connection;
    EXPECT_FALSE(proxy.ConnectionError.empty());
    EXPECT_EQ(application->LastError(), "Connect:" + proxy.ConnectionError);
    EXPECT_THROW(proxy.CreateDataset("select 1"), VrError);
  }
}

TEST(ScaffarinoProxyTest, SqlServerThatIsDownFailsToConnect) {
  test::ScopedBatchApplication application;
  tVR_ScaffarinoProxy proxy;
  // Port 1 on the loopback address has nothing listening, so the connect attempt is refused.
  proxy.DataSource = "127.0.0.1,1";
  proxy.DbName = "Fiscal";
  proxy.DBUserName = "sa";
  EXPECT_FALSE(proxy.Connect());
  EXPECT_FALSE(proxy.ConnectionError.empty());
  EXPECT_EQ(application->LastError(), "Connect:" + proxy.ConnectionError);
}

// Parameters are bound, not spliced, so "O'Neil" needs no escaping and the escaped "O''Neil"
// matches nothing. Greek text, 10000 characters plus a multi-byte one, and a NULL column read as
// "" all survive the round trip. Field names match regardless of case, as "receipt" shows.
TEST(ScaffarinoProxyTest, RunsQueriesWithBoundTextAndReadsFieldsByName) {
  test::OdbcTestDatabase database;
  const std::string greek = "Απόδειξη \"1\" 'a'";
  const std::string longText(10000, 'x');
  database.AddReceipt("O'Neil", "2024-03-05T14:07:09.123", greek);
  database.AddReceipt("Long", "2024-03-05T14:07:09.123", longText + "Ω");
  database.Run("insert into Receipts (ReceiptNumber) values ('Null')");

  tVR_ScaffarinoProxy proxy;
  proxy.ODBCConnectionString = database.ConnectionString();
  ASSERT_TRUE(proxy.Connect()) << proxy.ConnectionError;
  EXPECT_EQ(proxy.SqlPID, 0);  // the session query is for SQL Server only

  auto rows = proxy.CreateDataset("select * from Receipts where ReceiptNumber=?", {"O'Neil"});
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->FieldAsString("receipt"), greek);
  // The stored text, fractions of a second included, decodes to the same value that
  // DecodeDateTimeText gives for it.
  EXPECT_EQ(rows->FieldAsDateTime("ReceiptDateTime"), DecodeDateTimeText("2024-03-05T14:07:09.123"));
  EXPECT_THROW(rows->FieldAsString("Missing"), VrError);
  rows->Next();
  EXPECT_TRUE(rows->Eof());

  EXPECT_EQ(proxy.CreateDataset("select Receipt from Receipts where ReceiptNumber=?", {"Long"})->FieldAsString("Receipt"),
            longText + "Ω");
  // The 'Null' row was inserted with only a ReceiptNumber, so its Receipt is NULL and reads as an
  // empty string.
  EXPECT_EQ(proxy.CreateDataset("select Receipt from Receipts where ReceiptNumber='Null'")->FieldAsString("Receipt"), "");
  EXPECT_TRUE(proxy.CreateDataset("select * from Receipts where ReceiptNumber=?", {"O''Neil"})->Eof());
  EXPECT_THROW(proxy.CreateDataset("select * from Missing"), VrError);
}

TEST(ScaffarinoProxyTest, WriteTransactionHoldsTheLockAndKeepsOnlyWhatItCommits) {
  test::OdbcTestDatabase database;
  auto connect = [&] {
    auto proxy = std::make_unique<tVR_ScaffarinoProxy>();
    proxy->ODBCConnectionString = database.ConnectionString();
    proxy->TimeoutSeconds = 1;
    EXPECT_TRUE(proxy->Connect()) << proxy->ConnectionError;
    return proxy;
  };
  // first and second are separate connections to one file, so they contend for SQLite's locks like
  // two processes would.
  auto first = connect(), second = connect();
  auto count = [&] { return first->CreateDataset("select count(*) as Rows from Receipts")->FieldAsInteger("Rows"); };
  EXPECT_TRUE(first->TableExists("Receipts"));
  EXPECT_FALSE(first->TableExists("Missing"));
  {
    tVR_WriteTransaction transaction(*first);
    first->CreateDataset("insert into Receipts (ReceiptNumber) values ('A')");
    // The other writer waits for the lock at most its TimeoutSeconds.
    try {
      // The second writer is blocked while first holds the write lock, so after its 1 s wait it
      // throws the busy message instead of beginning.
      tVR_WriteTransaction other(*second);
      FAIL() << "the second writer got the lock";
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), "The fiscal database was busy for 1 s");
    }
  }
  // Leaving the block destroyed the uncommitted transaction, so the insert of 'A' was undone.
  EXPECT_EQ(count(), 0);  // not committed: rolled back
  {
    tVR_WriteTransaction transaction(*second);
    second->CreateDataset("insert into Receipts (ReceiptNumber) values ('B')");
    transaction.Commit();
  }
  EXPECT_EQ(count(), 1);
  // A commit that fails is rolled back, and the connection is usable again.
  {
    tVR_WriteTransaction transaction(*first);
    first->CreateDataset("insert into Receipts (ReceiptNumber) values ('C')");
    // After Hold's "BEGIN", its select takes a shared lock, and SQLite cannot commit first's write
    // while a reader holds one, so Commit waits out the 1 s and throws.
    auto reader = database.Hold("BEGIN");  // a reader's shared lock keeps the commit out
    EXPECT_THROW(transaction.Commit(), VrError);
  }
  // The failed commit was rolled back, so 'C' is gone and only 'B' remains.
  EXPECT_EQ(count(), 1);
  // A new transaction on first can begin and commit, which needs no transaction left open by the
  // failed commit.
  tVR_WriteTransaction again(*first);
  again.Commit();
}

}  // namespace
}  // namespace vrtf
