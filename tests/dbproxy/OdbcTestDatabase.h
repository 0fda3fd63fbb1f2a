#pragma once
// A SQLite database file reached through the SQLite3 ODBC driver, for the fiscal database tests.
#include <string>
#include <vector>

#include "dbproxy/ScaffarinoProxy.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {

inline std::string SqliteConnectionString(const std::string& aDatabaseFile) {
  return "Driver={SQLite3};Database=" + aDatabaseFile + ";";
}

// A fresh database file with the fiscal printer driver's Receipts table.
class OdbcTestDatabase {
 public:
  OdbcTestDatabase() : fFile(MakeTempFolder("fiscaldb") + "/fiscal.db") {
    Run("create table Receipts (ReceiptNumber varchar(40), ReceiptDateTime varchar(30), Receipt text)");
  }
  const std::string& File() const { return fFile; }
  std::string ConnectionString() const { return SqliteConnectionString(fFile); }

  void Run(const std::string& aSql, const std::vector<std::string>& aParameters = {}) const {
    tVR_ScaffarinoProxy proxy;
    proxy.ODBCConnectionString = ConnectionString();
    if (!proxy.Connect()) throw std::runtime_error(proxy.ConnectionError);
    proxy.CreateDataset(aSql, aParameters);
  }
  void AddReceipt(const std::string& aNumber, const std::string& aDateTime, const std::string& aReceipt) const {
    Run("insert into Receipts (ReceiptNumber, ReceiptDateTime, Receipt) values (?, ?, ?)", {aNumber, aDateTime, aReceipt});
  }

 private:
  std::string fFile;
};

}  // namespace vrtf::test
