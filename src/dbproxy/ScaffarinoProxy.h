#pragma once
// The retail database proxy, reduced to what the fiscal database needs: an ODBC connection built
// from the fiscal database settings, prepared queries with bound text parameters, and write
// transactions. Every wait on the database (login, statement, lock) is bounded by TimeoutSeconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace vrtf {

// One open result set; owned by the caller of CreateDataset. Values are read from the current row.
class tVR_Dataset {
 public:
  ~tVR_Dataset();
  tVR_Dataset(const tVR_Dataset&) = delete;
  tVR_Dataset& operator=(const tVR_Dataset&) = delete;

  // True when there is no current row (an empty result, or past the last row).
  bool Eof() const { return fEof; }
  void Next();
  // The column's value as text (UTF-8); empty for NULL. Raises for a column the result lacks.
  std::string FieldAsString(const std::string& aColumn);
  int32_t FieldAsInteger(const std::string& aColumn);
  // A date-time column, read through its text form yyyy-mm-dd hh:nn:ss[.fff].
  TDateTime FieldAsDateTime(const std::string& aColumn);

 private:
  friend class tVR_ScaffarinoProxy;
  explicit tVR_Dataset(void* aStatement);
  int ColumnNumber(const std::string& aColumn) const;

  void* fStatement;
  std::vector<std::string> fColumns;
  bool fEof = true;
  int fTimeoutSeconds = 0;
  bool fSqlite = false;
};

class tVR_ScaffarinoProxy {
 public:
  tVR_ScaffarinoProxy();
  // Disconnects when connected and releases the connection.
  ~tVR_ScaffarinoProxy();
  tVR_ScaffarinoProxy(const tVR_ScaffarinoProxy&) = delete;
  tVR_ScaffarinoProxy& operator=(const tVR_ScaffarinoProxy&) = delete;

  // Opens the connection. Any failure is caught: its message goes to ConnectionError and, as
  // "Connect:" + message, to the application log. Returns whether the connection is open.
  bool Connect();
  void Disconnect();
  bool Connected() const;
  // Prepares aSql ("?" marks a parameter), binds aParameters as text in order and runs it. Raises
  // the driver's message on failure, and BusyMessage() when the database stayed locked or the
  // statement ran out of time.
  std::unique_ptr<tVR_Dataset> CreateDataset(const std::string& aSql, const std::vector<std::string>& aParameters = {});
  // Whether the database has a table of that name (the driver's catalog, any letter case the
  // database folds to).
  bool TableExists(const std::string& aTable);

  // The connection string Connect uses: ODBCConnectionString when set, else one for the FreeTDS
  // ODBC driver built from the four settings and the application name. For SQLite's ODBC driver
  // it carries the lock wait as Timeout (milliseconds), in place of any Timeout of its own.
  std::string ConnectionString() const;
  // "The fiscal database was busy for N s", N being TimeoutSeconds.
  std::string BusyMessage() const;

  std::string DataSource;
  std::string DbName;
  std::string DBUserName;
  std::string DBUserPwd;
  std::string ODBCConnectionString;
  std::string ApplicationName;
  std::string ConnectionError;
  TDateTime LoginDateTime = 0;
  int32_t SqlPID = 0;
  // Seconds that the login, each statement and each wait for a lock may take.
  static constexpr int kDefaultTimeoutSeconds = 15;
  int TimeoutSeconds = kDefaultTimeoutSeconds;

 private:
  friend class tVR_WriteTransaction;
  void OpenConnection(const std::string& aConnectionString);
  void ReadSessionOfSqlServer();
  void ReadColumns(tVR_Dataset& aDataset) const;
  void Check(short aResult, short aHandleType, void* aHandle, const char* aWhat) const;
  void SetAutoCommit(bool aOn);

  void* fEnvironment = nullptr;
  void* fConnection = nullptr;
  bool fConnected = false;
  std::string fDbmsName;
  bool fSqlite = false;
};

// One write transaction on a connected proxy: it holds the database's write lock from its start,
// so that what it reads stays true until it commits. Without Commit it is rolled back.
class tVR_WriteTransaction {
 public:
  // SQLite: BEGIN IMMEDIATE (waits for the lock at most TimeoutSeconds). Elsewhere the driver's
  // manual-commit mode, in which the transaction's first write takes the lock.
  explicit tVR_WriteTransaction(tVR_ScaffarinoProxy& aProxy);
  ~tVR_WriteTransaction();
  tVR_WriteTransaction(const tVR_WriteTransaction&) = delete;
  tVR_WriteTransaction& operator=(const tVR_WriteTransaction&) = delete;

  // On failure the transaction is rolled back and the error raised.
  void Commit();

 private:
  void End(bool aCommit);
  void RollBackQuietly() noexcept;

  tVR_ScaffarinoProxy& fProxy;
  bool fOpen = true;
};

}  // namespace vrtf
