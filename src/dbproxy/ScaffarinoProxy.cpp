#include "dbproxy/ScaffarinoProxy.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"

namespace vrtf {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

constexpr SQLUINTEGER kLoginTimeoutSeconds = 15;

std::u16string Wide(const std::string& aUtf8) { return Utf8ToUtf16(aUtf8); }
SQLWCHAR* WidePointer(std::u16string& aText) { return reinterpret_cast<SQLWCHAR*>(aText.data()); }

std::string Narrow(const SQLWCHAR* aText, size_t aLength) {
  std::string out;
  if (!TryUtf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(aText), aLength), out))
    out = "(text not readable)";
  return out;
}

// The driver's diagnostic messages of a handle, joined; the ODBC failure text the host sees.
std::string Diagnostics(SQLSMALLINT aType, SQLHANDLE aHandle, const char* aFallback) {
  std::string messages;
  SQLWCHAR state[6], text[1024];
  SQLINTEGER nativeError = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1; record <= 10; ++record) {
    SQLRETURN rc = SQLGetDiagRecW(aType, aHandle, record, state, &nativeError, text,
                                  static_cast<SQLSMALLINT>(std::size(text)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!messages.empty()) messages += "; ";
    messages += Narrow(text, std::min<size_t>(length, std::size(text) - 1));
  }
  return messages.empty() ? aFallback : messages;
}

void Check(SQLRETURN aResult, SQLSMALLINT aType, SQLHANDLE aHandle, const char* aWhat) {
  if (!SQL_SUCCEEDED(aResult)) throw VrError(Diagnostics(aType, aHandle, aWhat));
}

// A connection-string value, braced when it holds a character that would end or change the
// attribute; a closing brace inside is doubled.
std::string ConnectionValue(const std::string& aValue) {
  bool plain = aValue.find_first_of(";{}=") == std::string::npos &&
               (aValue.empty() || (aValue.front() != ' ' && aValue.back() != ' '));
  if (plain) return aValue;
  std::string braced = "{";
  braced += ReplaceAll(aValue, "}", "}}");
  braced += '}';
  return braced;
}

}  // namespace

tVR_Dataset::tVR_Dataset(void* aStatement) : fStatement(aStatement) {}

tVR_Dataset::~tVR_Dataset() {
  SQLFreeHandle(SQL_HANDLE_STMT, fStatement);
}

void tVR_Dataset::Next() {
  SQLRETURN rc = SQLFetch(fStatement);
  if (rc == SQL_NO_DATA) {
    fEof = true;
    return;
  }
  Check(rc, SQL_HANDLE_STMT, fStatement, "Fetch failed");
  fEof = false;
}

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
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(fStatement, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, fStatement, "Reading a field failed");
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
  return text.empty() ? 0 : StrToInt(text);
}

TDateTime tVR_Dataset::FieldAsDateTime(const std::string& aColumn) {
  std::string text = FieldAsString(aColumn);
  return text.empty() ? 0 : DecodeDateTimeText(text);
}

tVR_ScaffarinoProxy::tVR_ScaffarinoProxy() {
  SQLHANDLE environment = SQL_NULL_HANDLE, connection = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
    throw VrError("The ODBC driver manager could not be initialised");
  fEnvironment = environment;
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    throw VrError("The ODBC driver manager could not create a connection");
  }
  fConnection = connection;
}

tVR_ScaffarinoProxy::~tVR_ScaffarinoProxy() {
  Disconnect();
  SQLFreeHandle(SQL_HANDLE_DBC, fConnection);
  SQLFreeHandle(SQL_HANDLE_ENV, fEnvironment);
}

std::string tVR_ScaffarinoProxy::ConnectionString() const {
  if (!ODBCConnectionString.empty()) return ODBCConnectionString;
  std::string text = "Driver={FreeTDS};Server=" + ConnectionValue(DataSource) + ";Database=" + ConnectionValue(DbName) + ";";
  // Without a login name the server is asked for single sign-on (Kerberos through FreeTDS).
  if (!DBUserName.empty())
    text += "UID=" + ConnectionValue(DBUserName) + ";PWD=" + ConnectionValue(DBUserPwd) + ";";
  else
    text += "Trusted_Connection=Yes;";
  if (!ApplicationName.empty()) text += "APP=" + ConnectionValue(ApplicationName) + ";";
  return text;
}

bool tVR_ScaffarinoProxy::Connected() const { return fConnected; }

bool tVR_ScaffarinoProxy::Connect() {
  ConnectionError.clear();
  try {
    Disconnect();
    SQLSetConnectAttr(fConnection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    std::u16string text = Wide(ConnectionString());
    SQLRETURN rc = SQLDriverConnectW(fConnection, nullptr, WidePointer(text), static_cast<SQLSMALLINT>(text.size()),
                                     nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    Check(rc, SQL_HANDLE_DBC, fConnection, "Connection failed");
    fConnected = true;
    ReadSessionOfSqlServer();
  } catch (const std::exception& e) {
    ConnectionError = e.what();
    if (gApplication) gApplication->Log(tVR_MessageType::let_error, "Connect:" + ConnectionError);
  }
  return fConnected;
}

void tVR_ScaffarinoProxy::ReadSessionOfSqlServer() {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  Check(SQLGetInfoW(fConnection, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, fConnection,
        "Reading the database product failed");
  if (Narrow(name, std::min<size_t>(length / sizeof(SQLWCHAR), std::size(name) - 1)).find("SQL Server") ==
      std::string::npos)
    return;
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
  std::unique_ptr<tVR_Dataset> dataset(new tVR_Dataset(statement));
  SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kCommandTimeout)), 0);

  std::u16string sql = Wide(aSql);
  Check(SQLPrepareW(statement, WidePointer(sql), static_cast<SQLINTEGER>(sql.size())), SQL_HANDLE_STMT, statement,
        "Preparing the query failed");
  // The values stay in place until the statement has run.
  std::vector<std::u16string> values;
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
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, statement, "Running the query failed");

  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(statement, &columns), SQL_HANDLE_STMT, statement, "Reading the result failed");
  for (SQLSMALLINT i = 1; i <= columns; ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeColW(statement, static_cast<SQLUSMALLINT>(i), name, static_cast<SQLSMALLINT>(std::size(name)),
                          &length, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, statement, "Reading the result failed");
    dataset->fColumns.push_back(Narrow(name, std::min<size_t>(length, std::size(name) - 1)));
  }
  if (columns > 0) dataset->Next();
  return dataset;
}

}  // namespace vrtf
