// The fiscal receipt lookup against a SQLite database through the SQLite3 ODBC driver: the
// driver's LookUpFiscalReceipt (settings file, proxy, connection, bound query, the row's text)
// beside a bare ODBC prepared query on the same connection string, connection set-up included in
// both. The database holds 2,000 fiscal receipts of about 4 KB with an index on the number.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/XmlUtils.h"
#include "dbproxy/ScaffarinoProxy.h"
#include "globalblue/FiscalDatabase.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

namespace vrtf {
namespace {

// Receipt numbers run from 100001 to 102000.
constexpr int kReceipts = 2000;
// Every row carries this time, and both lookups match on number and time together.
const char* const kWhen = "2024-03-05T14:07:09.123";

// Created once, before any timing: the SQLite file with its table and number index, the settings
// file holding the connection string, and the folder made the current directory.
struct BenchDatabase {
  vrtf::test::TempFolder scratch{"vrtf-bench-fiscal"};
  // folder is declared after scratch, so it is initialised from a temp folder that already exists.
  std::string folder = scratch.Path(), connection;
  BenchDatabase() {
    connection = "Driver={SQLite3};Database=" + folder + "/fiscal.db;";
    tVR_ScaffarinoProxy proxy;
    proxy.ODBCConnectionString = connection;
    // Without a connection the database cannot be built, so the run aborts.
    if (!proxy.Connect()) std::abort();
    proxy.CreateDataset("create table Receipts (ReceiptNumber varchar(40), ReceiptDateTime varchar(30), Receipt text)");
    proxy.CreateDataset("create index ReceiptsByNumber on Receipts (ReceiptNumber)");
    // One transaction around the 2,000 inserts, so they are committed together rather than one by
    // one.
    proxy.CreateDataset("begin");
    const std::string body(4000, 'x');
    for (int i = 1; i <= kReceipts; ++i) {
      std::string number = std::to_string(100000 + i);
      proxy.CreateDataset("insert into Receipts values (?, ?, ?)",
                          {number, kWhen, "<Fiscal><Receipt><Number>" + number + "</Number>" + body + "</Receipt></Fiscal>"});
    }
    proxy.CreateDataset("commit");
    platform::WriteWholeFile(folder + "/" + kFiscalDatabaseSettingsFile, "ODBCConnectionString=" + connection + "\n");
    // The working directory stays changed for the rest of the process.
    std::filesystem::current_path(folder);
  }
};

BenchDatabase& Database() {
  static BenchDatabase database;
  return database;
}

// Cycles through every stored number: iteration 0 gives 100001, 1999 gives 102000, 2000 gives
// 100001 again, so every lookup should find a row.
std::string NumberFor(int64_t aIteration) { return std::to_string(100000 + 1 + aIteration % kReceipts); }

void BM_LookUpFiscalReceipt(benchmark::State& state) {
  Database();
  // The time is decoded once, outside the timed loop.
  const TDateTime when = DecodeDateTimeText(kWhen);
  int64_t i = 0;
  for (auto _ : state) {
    std::optional<std::string> receipt = LookUpFiscalReceipt(NumberFor(i++), when);
    if (!receipt) state.SkipWithError("not found");
    benchmark::DoNotOptimize(receipt);
  }
}
BENCHMARK(BM_LookUpFiscalReceipt)->Unit(benchmark::kMicrosecond);

// The same work in plain ODBC calls: connect, prepare, bind two texts, run, fetch, read, free.
void BM_BareOdbcPreparedQuery(benchmark::State& state) {
  // Calling Database() here also builds the database if this benchmark runs first.
  const std::string connection = Database().connection;
  std::string receipt;
  int64_t i = 0;
  for (auto _ : state) {
    std::string number = NumberFor(i++);
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLPrepare(stmt, (SQLCHAR*)"select * from Receipts where ReceiptNumber=? and ReceiptDateTime=?", SQL_NTS);
    SQLLEN numberLength = static_cast<SQLLEN>(number.size()), whenLength = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, number.size(), 0, number.data(), 0, &numberLength);
    // 23 is the length of kWhen ("2024-03-05T14:07:09.123"), passed null-terminated through
    // SQL_NTS.
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 23, 0, (SQLPOINTER)kWhen, 0, &whenLength);
    SQLExecute(stmt);
    if (SQLFetch(stmt) != SQL_SUCCESS) state.SkipWithError("not found");
    char buffer[8192];
    SQLLEN length = 0;
    // Column 3 is Receipt; the 8192-byte buffer holds a receipt of about 4 KB in one call.
    SQLGetData(stmt, 3, SQL_C_CHAR, buffer, sizeof buffer, &length);
    // A negative length, such as a null indicator, gives an empty string.
    receipt.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    benchmark::DoNotOptimize(receipt.data());
    // Handles are freed in reverse order of allocation every iteration, so connecting and
    // disconnecting are timed, as in the driver's lookup.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}
BENCHMARK(BM_BareOdbcPreparedQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrtf

BENCHMARK_MAIN();
