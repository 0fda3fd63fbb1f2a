#pragma once
// The retail database proxy, reduced to what the fiscal receipt lookup needs: an ODBC connection
// built from the fiscal database settings, and prepared queries with bound text parameters.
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
  // the driver's message on failure.
  std::unique_ptr<tVR_Dataset> CreateDataset(const std::string& aSql, const std::vector<std::string>& aParameters = {});

  // The connection string Connect uses: ODBCConnectionString when set, else one for the FreeTDS
  // ODBC driver built from the four settings and the application name.
  std::string ConnectionString() const;

  std::string DataSource;
  std::string DbName;
  std::string DBUserName;
  std::string DBUserPwd;
  std::string ODBCConnectionString;
  std::string ApplicationName;
  std::string ConnectionError;
  TDateTime LoginDateTime = 0;
  int32_t SqlPID = 0;
  // Seconds a query may run.
  static constexpr int kCommandTimeout = 3600;

 private:
  void ReadSessionOfSqlServer();

  void* fEnvironment = nullptr;
  void* fConnection = nullptr;
  bool fConnected = false;
};

}  // namespace vrtf
