/*
 * Implements the fiscal database proxy over the ODBC wide-character API. The proxy owns an
 * environment handle and a connection handle, builds a connection string from its settings (or
 * takes ODBCConnectionString), connects, and hands out datasets that each own one statement
 * handle. CreateDataset prepares, binds and runs a query, then ReadColumns records the column
 * names and fetches the first row, so a returned dataset is already on its first row or at Eof.
 * Every ODBC failure passes through CheckResult, which turns the driver's diagnostic records into
 * a VrError, using the busy text for time-outs and SQLite lock codes. The SQLite flag, set from
 * the DBMS name after connecting and copied into each dataset, selects the lock wait in the
 * connection string and how tVR_WriteTransaction begins and ends.
 */
#include "dbproxy/ScaffarinoProxy.h"

#include <algorithm>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "platform/OdbcHeaders.h"

namespace vrtf {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

std::u16string Wide(const std::string& aUtf8) { return Utf8ToUtf16(aUtf8); }
SQLWCHAR* WidePointer(std::u16string& aText) { return reinterpret_cast<SQLWCHAR*>(aText.data()); }

// Text the driver returns that is not valid UTF-16 becomes a fixed placeholder, so building an
// error message never raises itself.
std::string Narrow(const SQLWCHAR* aText, size_t aLength) {
  std::string out;
  if (!TryUtf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(aText), aLength), out))
    out = "(text not readable)";
  return out;
}

// SQLite's result codes, which its ODBC driver reports as the native error.
constexpr SQLINTEGER kSqliteBusy = 5, kSqliteLocked = 6;

struct DiagnosticRecords {
  std::string Messages;  // the driver's messages, joined: the ODBC failure text the host sees
  bool Busy = false;     // a time-out expired, or the database stayed locked
};

// Reads at most 10 diagnostic records and stops at the first one that cannot be read. A single
// busy record among them marks the whole result busy.
DiagnosticRecords Diagnostics(SQLSMALLINT aType, SQLHANDLE aHandle, bool aSqlite) {
  DiagnosticRecords records;
  SQLWCHAR state[6], text[1024];
  SQLINTEGER nativeError = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1; record <= 10; ++record) {
    SQLRETURN rc = SQLGetDiagRecW(aType, aHandle, record, state, &nativeError, text,
                                  static_cast<SQLSMALLINT>(std::size(text)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!records.Messages.empty()) records.Messages += "; ";
    // The returned length counts characters and may exceed the buffer when a message was cut off,
    // so it is capped at 1023, the buffer less its terminator.
    records.Messages += Narrow(text, std::min<size_t>(length, std::size(text) - 1));
    const std::string sqlState = Narrow(state, 5);
    // HYT00 and HYT01 are the ODBC time-out states for a statement and a connection. SQLite's busy
    // and locked codes count only when the connection is SQLite, since another database's native
    // code 5 or 6 means something else.
    if (sqlState == "HYT00" || sqlState == "HYT01" ||
        (aSqlite && (nativeError == kSqliteBusy || nativeError == kSqliteLocked)))
      records.Busy = true;
  }
  return records;
}

std::string BusyText(int aSeconds) { return "The fiscal database was busy for " + std::to_string(aSeconds) + " s"; }

// The busy text takes precedence over the driver's own messages. aWhat is used only when the
// driver left no diagnostic record.
void CheckResult(SQLRETURN aResult, SQLSMALLINT aType, SQLHANDLE aHandle, const char* aWhat, int aTimeoutSeconds,
                 bool aSqlite) {
  if (SQL_SUCCEEDED(aResult)) return;
  DiagnosticRecords records = Diagnostics(aType, aHandle, aSqlite);
  if (records.Busy) throw VrError(BusyText(aTimeoutSeconds));
  throw VrError(records.Messages.empty() ? aWhat : records.Messages);
}

// A connection-string value, braced when it holds a character that would end or change the
// attribute; a closing brace inside is doubled.
std::string ConnectionValue(const std::string& aValue) {
  // A value with a leading or trailing space is braced too, since the driver could trim it.
  // Examples: "a;b" becomes "{a;b}", "x}y" becomes "{x}}y}", and "srv01" stays as it is.
  bool plain = aValue.find_first_of(";{}=") == std::string::npos &&
               (aValue.empty() || (aValue.front() != ' ' && aValue.back() != ' '));
  if (plain) return aValue;
  std::string braced = "{";
  braced += ReplaceAll(aValue, "}", "}}");
  braced += '}';
  return braced;
}

struct ConnectionAttribute {
  std::string Key;    // trimmed
  std::string Value;  // braces removed
  std::string Text;   // the attribute as written, without its ";"
};

// The attributes of a connection string in order. A braced value may hold ";" and "}}".
std::vector<ConnectionAttribute> ConnectionAttributes(const std::string& aText) {
  std::vector<ConnectionAttribute> attributes;
  size_t i = 0;
  while (i < aText.size()) {
    const size_t start = i;
    const size_t equals = aText.find_first_of("=;", i);
    ConnectionAttribute attribute;
    if (equals == std::string::npos || aText[equals] == ';') {
      i = equals == std::string::npos ? aText.size() : equals;
    } else {
      attribute.Key = aText.substr(i, equals - i);
      i = equals + 1;
      if (i < aText.size() && aText[i] == '{') {
        for (++i; i < aText.size(); ++i) {
          if (aText[i] != '}') attribute.Value += aText[i];
          else if (i + 1 < aText.size() && aText[i + 1] == '}') attribute.Value += aText[++i];
          else break;
        }
        // After the closing brace, anything up to the next ";" belongs to this attribute's text
        // but not to its value.
        i = std::min(aText.find(';', i), aText.size());
      } else {
        const size_t end = std::min(aText.find(';', i), aText.size());
        attribute.Value = aText.substr(i, end - i);
        i = end;
      }
    }
    attribute.Text = aText.substr(start, i - start);
    const size_t first = attribute.Key.find_first_not_of(' '), last = attribute.Key.find_last_not_of(' ');
    attribute.Key = first == std::string::npos ? "" : attribute.Key.substr(first, last - first + 1);
    if (!attribute.Text.empty()) attributes.push_back(std::move(attribute));
    if (i < aText.size()) ++i;  // the ";"
  }
  return attributes;
}

// Driver names are matched case-insensitively, as attribute keys are, so "SQLite3" also counts.
bool NamesSqliteDriver(const std::string& aConnectionString) {
  for (const ConnectionAttribute& attribute : ConnectionAttributes(aConnectionString))
    if (SameText(attribute.Key, "Driver") && LowerCase(attribute.Value).find("sqlite") != std::string::npos) return true;
  return false;
}

// SQLite's ODBC driver waits for a lock as long as its Timeout attribute says (100 s unless set);
// the statement time-out does not bound that wait.
std::string WithSqliteLockWait(const std::string& aConnectionString, int aSeconds) {
  std::string text;
  for (const ConnectionAttribute& attribute : ConnectionAttributes(aConnectionString))
    if (!SameText(attribute.Key, "Timeout")) text += attribute.Text + ";";
  // Any Timeout already present was dropped above, so exactly one remains. Example: 15 s gives
  // "Timeout=15000;". The 64-bit product keeps a large setting from overflowing int.
  return text + "Timeout=" + std::to_string(static_cast<int64_t>(aSeconds) * 1000) + ";";
}

}  // namespace

tVR_Dataset::tVR_Dataset(void* aStatement) : fStatement(aStatement) {}

tVR_Dataset::~tVR_Dataset() {
  // The dataset owns its statement handle, so destroying the dataset also closes the result set.
  SQLFreeHandle(SQL_HANDLE_STMT, fStatement);
}

void tVR_Dataset::Next() {
  SQLRETURN rc = SQLFetch(fStatement);
  if (rc == SQL_NO_DATA) {
    fEof = true;
    return;
  }
  CheckResult(rc, SQL_HANDLE_STMT, fStatement, "Fetch failed", fTimeoutSeconds, fSqlite);
  fEof = false;
}

// Column numbers are 1-based, as ODBC expects. Names match without regard to letter case, and with
// duplicate names the first column wins.
int tVR_Dataset::ColumnNumber(const std::string& aColumn) const {
  for (size_t i = 0; i < fColumns.size(); ++i)
    if (SameText(fColumns[i], aColumn)) return static_cast<int>(i + 1);
  throw VrError("Field '" + aColumn + "' not found");
}

std::string tVR_Dataset::FieldAsString(const std::string& aColumn) {
  if (fEof) throw VrError("No current record");
  SQLUSMALLINT column = static_cast<SQLUSMALLINT>(ColumnNumber(aColumn));
  std::u16string value;
  SQLWCHAR buffer[2048];
  // The value is read in parts and joined as UTF-16 before conversion, so a surrogate pair split
  // between two parts still converts correctly.
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(fStatement, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    CheckResult(rc, SQL_HANDLE_STMT, fStatement, "Reading a field failed", fTimeoutSeconds, fSqlite);
    if (indicator == SQL_NULL_DATA) return "";
    // A part that did not fit fills the buffer but for its terminator; the rest comes next call.
    size_t units = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                       ? std::size(buffer) - 1
                       : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    value.append(reinterpret_cast<const char16_t*>(buffer), units);
    if (rc == SQL_SUCCESS) break;
  }
  return Utf16ToUtf8(value);
}

int32_t tVR_Dataset::FieldAsInteger(const std::string& aColumn) {
  std::string text = FieldAsString(aColumn);
  // NULL and empty text both read as 0. Other text goes to StrToInt, which decides about malformed
  // numbers.
  return text.empty() ? 0 : StrToInt(text);
}

TDateTime tVR_Dataset::FieldAsDateTime(const std::string& aColumn) {
  std::string text = FieldAsString(aColumn);
  // NULL gives the zero date-time. Otherwise the text must satisfy DecodeDateTimeText, which
  // raises for any form it does not accept.
  return text.empty() ? 0 : DecodeDateTimeText(text);
}

tVR_ScaffarinoProxy::tVR_ScaffarinoProxy() {
  SQLHANDLE environment = SQL_NULL_HANDLE, connection = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
    throw VrError("The ODBC driver manager could not be initialised");
  fEnvironment = environment;
  // The ODBC version has to be set on the environment before a connection handle is allocated from
  // it. The constructor frees the environment itself on the next failure because no destructor
  // runs when a constructor throws.
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    throw VrError("The ODBC driver manager could not create a connection");
  }
  fConnection = connection;
}

tVR_ScaffarinoProxy::~tVR_ScaffarinoProxy() {
  // Handles are released child first: disconnect, then the connection handle, then the
  // environment.
  Disconnect();
  SQLFreeHandle(SQL_HANDLE_DBC, fConnection);
  SQLFreeHandle(SQL_HANDLE_ENV, fEnvironment);
}

// The SQL Server driver each system has: Windows' own, and on Linux FreeTDS as unixODBC registers it.
#ifdef _WIN32
constexpr const char* kSqlServerDriver = "SQL Server";
#else
constexpr const char* kSqlServerDriver = "FreeTDS";
#endif

std::string tVR_ScaffarinoProxy::ConnectionString() const {
  std::string text = ODBCConnectionString;
  if (text.empty()) {
    // Server, database and login values are braced by ConnectionValue when needed, so a ";" in a
    // password cannot start a new attribute.
    text = std::string("Driver={") + kSqlServerDriver + "};Server=" + ConnectionValue(DataSource) + ";Database=" + ConnectionValue(DbName) + ";";
    // Without a login name the server is asked for single sign-on (Windows' own, or Kerberos
    // through FreeTDS).
    if (!DBUserName.empty())
      text += "UID=" + ConnectionValue(DBUserName) + ";PWD=" + ConnectionValue(DBUserPwd) + ";";
    else
      text += "Trusted_Connection=Yes;";
    if (!ApplicationName.empty()) text += "APP=" + ConnectionValue(ApplicationName) + ";";
  }
  // A connection string set by hand is checked for the SQLite driver too. A data source name that
  // hides the driver is handled later, in Connect.
  return NamesSqliteDriver(text) ? WithSqliteLockWait(text, TimeoutSeconds) : text;
}

std::string tVR_ScaffarinoProxy::BusyMessage() const { return BusyText(TimeoutSeconds); }

bool tVR_ScaffarinoProxy::Connected() const { return fConnected; }

void tVR_ScaffarinoProxy::Check(short aResult, short aHandleType, void* aHandle, const char* aWhat) const {
  CheckResult(aResult, aHandleType, aHandle, aWhat, TimeoutSeconds, fSqlite);
}

void tVR_ScaffarinoProxy::OpenConnection(const std::string& aConnectionString) {
  // The same connection handle is reused, so an open connection must be closed before connecting
  // again.
  Disconnect();
  SQLSetConnectAttr(fConnection, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(TimeoutSeconds, 1))), 0);
  std::u16string text = Wide(aConnectionString);
  SQLRETURN rc = SQLDriverConnectW(fConnection, nullptr, WidePointer(text), static_cast<SQLSMALLINT>(text.size()),
                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // fConnected is set only after the driver accepted the connection, so a failed attempt leaves
  // the proxy disconnected.
  Check(rc, SQL_HANDLE_DBC, fConnection, "Connection failed");
  fConnected = true;
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  Check(SQLGetInfoW(fConnection, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, fConnection,
        "Reading the database product failed");
  // SQLGetInfoW reports the length in bytes, unlike the character counts elsewhere in this file,
  // hence the division.
  fDbmsName = Narrow(name, std::min<size_t>(length / sizeof(SQLWCHAR), std::size(name) - 1));
  fSqlite = fDbmsName == "SQLite";
}

bool tVR_ScaffarinoProxy::Connect() {
  // A failure after the connection opened, for example while reading the session, is recorded here
  // while fConnected stays true. In that case Connect returns true and ConnectionError holds the
  // message.
  ConnectionError.clear();
  try {
    const std::string text = ConnectionString();
    OpenConnection(text);
    // A data source name hides SQLite's driver until the connection is open, and the driver takes
    // its lock wait only when connecting.
    if (fSqlite && !NamesSqliteDriver(text)) OpenConnection(WithSqliteLockWait(text, TimeoutSeconds));
    ReadSessionOfSqlServer();
  } catch (const std::exception& e) {
    ConnectionError = e.what();
    if (gApplication) gApplication->Log(tVR_MessageType::let_error, "Connect:" + ConnectionError);
  }
  return fConnected;
}

void tVR_ScaffarinoProxy::ReadSessionOfSqlServer() {
  // Only a DBMS name containing "SQL Server" has the sysprocesses view. For any other database
  // LoginDateTime and SqlPID keep their earlier values.
  if (fDbmsName.find("SQL Server") == std::string::npos) return;
  std::unique_ptr<tVR_Dataset> session = CreateDataset("select login_time,spid from master..sysprocesses where spid=@@spid");
  if (session->Eof()) return;
  LoginDateTime = session->FieldAsDateTime("login_time");
  SqlPID = session->FieldAsInteger("spid");
}

void tVR_ScaffarinoProxy::Disconnect() {
  if (fConnected) SQLDisconnect(fConnection);
  fConnected = false;
}

std::unique_ptr<tVR_Dataset> tVR_ScaffarinoProxy::CreateDataset(const std::string& aSql,
                                                                const std::vector<std::string>& aParameters) {
  if (!fConnected) throw VrError("Not connected to the database");
  SQLHANDLE statement = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, fConnection, &statement), SQL_HANDLE_DBC, fConnection,
        "Creating a statement failed");
  // The dataset takes ownership before any further call can raise, so a failed prepare, bind or
  // run still frees the statement handle.
  std::unique_ptr<tVR_Dataset> dataset(new tVR_Dataset(statement));
  dataset->fTimeoutSeconds = TimeoutSeconds;
  dataset->fSqlite = fSqlite;
  // Like the login time-out, zero would mean waiting without limit, so at least 1 s is used.
  SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(TimeoutSeconds, 1))), 0);

  std::u16string sql = Wide(aSql);
  Check(SQLPrepareW(statement, WidePointer(sql), static_cast<SQLINTEGER>(sql.size())), SQL_HANDLE_STMT, statement,
        "Preparing the query failed");
  // The values stay in place until the statement has run.
  std::vector<std::u16string> values;
  // Both containers are sized before binding because ODBC keeps the bound addresses until
  // SQLExecute. Reallocation would move the text and length values the driver reads.
  std::vector<SQLLEN> lengths(aParameters.size());
  values.reserve(aParameters.size());
  for (size_t i = 0; i < aParameters.size(); ++i) {
    values.push_back(Wide(aParameters[i]));
    std::u16string& value = values.back();
    lengths[i] = static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR));
    Check(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                           std::max<SQLULEN>(value.size(), 1), 0, WidePointer(value), lengths[i], &lengths[i]),
          SQL_HANDLE_STMT, statement, "Binding a parameter failed");
  }
  SQLRETURN rc = SQLExecute(statement);
  // SQL_NO_DATA, such as from an UPDATE or DELETE that touched no rows, counts as success.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, statement, "Running the query failed");
  ReadColumns(*dataset);
  return dataset;
}

void tVR_ScaffarinoProxy::ReadColumns(tVR_Dataset& aDataset) const {
  SQLHANDLE statement = aDataset.fStatement;
  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(statement, &columns), SQL_HANDLE_STMT, statement, "Reading the result failed");
  for (SQLSMALLINT i = 1; i <= columns; ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeColW(statement, static_cast<SQLUSMALLINT>(i), name, static_cast<SQLSMALLINT>(std::size(name)),
                          &length, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, statement, "Reading the result failed");
    aDataset.fColumns.push_back(Narrow(name, std::min<size_t>(length, std::size(name) - 1)));
  }
  // A statement without a result set keeps fEof true. Otherwise the first row is fetched here, so
  // callers test Eof before reading any field.
  if (columns > 0) aDataset.Next();
}

bool tVR_ScaffarinoProxy::TableExists(const std::string& aTable) {
  if (!fConnected) throw VrError("Not connected to the database");
  SQLHANDLE statement = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, fConnection, &statement), SQL_HANDLE_DBC, fConnection,
        "Creating a statement failed");
  // A stack dataset frees the catalog statement on every return path, including a raise.
  tVR_Dataset tables(statement);
  tables.fTimeoutSeconds = TimeoutSeconds;
  tables.fSqlite = fSqlite;
  std::u16string name = Wide(aTable), type = u"TABLE";
  Check(SQLTablesW(statement, nullptr, 0, nullptr, 0, WidePointer(name), static_cast<SQLSMALLINT>(name.size()),
                   WidePointer(type), static_cast<SQLSMALLINT>(type.size())),
        SQL_HANDLE_STMT, statement, "Reading the database's tables failed");
  ReadColumns(tables);
  return !tables.Eof();
}

void tVR_ScaffarinoProxy::SetAutoCommit(bool aOn) {
  // With automatic commits off, the next statement on the connection starts a transaction that
  // lasts until SQLEndTran.
  Check(SQLSetConnectAttr(fConnection, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(aOn ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                          0),
        SQL_HANDLE_DBC, fConnection, "Switching the transaction mode failed");
}

tVR_WriteTransaction::tVR_WriteTransaction(tVR_ScaffarinoProxy& aProxy) : fProxy(aProxy) {
  if (!fProxy.Connected()) throw VrError("Not connected to the database");
  // A deferred transaction would read first and then fail, not wait, when another writer came
  // between its read and its write.
  if (fProxy.fSqlite) fProxy.CreateDataset("BEGIN IMMEDIATE");
  else fProxy.SetAutoCommit(false);
}

tVR_WriteTransaction::~tVR_WriteTransaction() {
  if (fOpen) RollBackQuietly();
}

void tVR_WriteTransaction::Commit() {
  // Cleared first so the destructor does not roll back again, whether End succeeds or the catch
  // below has already rolled back.
  fOpen = false;
  try {
    End(true);
  } catch (...) {
    RollBackQuietly();
    throw;
  }
}

void tVR_WriteTransaction::RollBackQuietly() noexcept {
  try {
    // Errors are swallowed because this runs from the destructor, which must not raise.
    End(false);
  } catch (...) {
    // The database drops what was not committed when the connection goes away with the proxy.
  }
}

void tVR_WriteTransaction::End(bool aCommit) {
  if (fProxy.fSqlite) {
    // A COMMIT that finds the database locked raises the busy text, and Commit then rolls back.
    fProxy.CreateDataset(aCommit ? "COMMIT" : "ROLLBACK");
    return;
  }
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, fProxy.fConnection, aCommit ? SQL_COMMIT : SQL_ROLLBACK);
  // Switching automatic commits back on would commit what a failed commit left behind.
  if (!SQL_SUCCEEDED(rc) && aCommit) SQLEndTran(SQL_HANDLE_DBC, fProxy.fConnection, SQL_ROLLBACK);
  // The rollback above runs before Check raises, so the driver's commit diagnostics may already
  // have been replaced by then.
  fProxy.Check(rc, SQL_HANDLE_DBC, fProxy.fConnection, aCommit ? "Committing failed" : "Rolling back failed");
  // Only after a successful end does the connection return to automatic commits, so later
  // CreateDataset calls commit themselves again.
  fProxy.SetAutoCommit(true);
}

}  // namespace vrtf
