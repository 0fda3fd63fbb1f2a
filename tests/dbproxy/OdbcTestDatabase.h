#pragma once
// A SQLite database file reached through the SQLite3 ODBC driver, for the fiscal database tests.
#include <memory>
#include <stdexcept>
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
  // A second writer: a connection of its own that has run aBegin ("BEGIN IMMEDIATE" holds the
  // write lock, "BEGIN EXCLUSIVE" keeps readers out too) and holds it until it is destroyed.
  std::unique_ptr<tVR_ScaffarinoProxy> Hold(const std::string& aBegin) const {
    auto proxy = std::make_unique<tVR_ScaffarinoProxy>();
    proxy->ODBCConnectionString = ConnectionString();
    if (!proxy->Connect()) throw std::runtime_error(proxy->ConnectionError);
    proxy->CreateDataset(aBegin);
    proxy->CreateDataset("select count(*) from Receipts");  // a deferred BEGIN takes its lock here
    return proxy;
  }
  void AddReceipt(const std::string& aNumber, const std::string& aDateTime, const std::string& aReceipt) const {
    Run("insert into Receipts (ReceiptNumber, ReceiptDateTime, Receipt) values (?, ?, ?)", {aNumber, aDateTime, aReceipt});
  }

 private:
  std::string fFile;
};

}  // namespace vrtf::test
