/*
 * Reads the fiscal database's connection settings from a Name=Value file in the current folder,
 * and looks up a receipt's fiscal XML. ReadFiscalDatabaseSettings fills the proxy that
 * LookUpFiscalReceipt then connects and queries. Failures before the query come back as a reason
 * text, while a bad timeout setting or a failing query is raised.
 */
#include "globalblue/FiscalDatabase.h"

#include <memory>

#include "base/Text.h"
#include "base/VrError.h"
#include "dbproxy/ScaffarinoProxy.h"
#include "platform/Env.h"

namespace vrtf {
namespace {

// Strips spaces, tabs and carriage returns, so CRLF line ends leave no \r on a value; an all-blank
// text gives empty.
std::string_view Trim(std::string_view aText) {
  size_t first = aText.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = aText.find_last_not_of(" \t\r");
  return aText.substr(first, last - first + 1);
}

}  // namespace

std::string FiscalSettingsValue(const std::string& aText, const std::string& aName) {
  std::string_view text = aText;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark from Windows editors
  // Walks the text line by line, and the first matching name wins, so later lines with the same
  // name are ignored. Example: the line " dbname = Fiscal " gives "Fiscal" for aName DBName.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t equals = line.find('=');
    if (equals != std::string_view::npos && SameText(Trim(line.substr(0, equals)), aName))
      return std::string(Trim(line.substr(equals + 1)));
  }
  return "";
}

bool ReadFiscalDatabaseSettings(tVR_ScaffarinoProxy& aProxy) {
  std::string text;
  platform::Env& env = platform::Env::Current();
  if (!env.FileExists(kFiscalDatabaseSettingsFile) || !env.ReadWholeFile(kFiscalDatabaseSettingsFile, text))
    return false;
  aProxy.DataSource = FiscalSettingsValue(text, "DataSource");
  aProxy.DbName = FiscalSettingsValue(text, "DBName");
  aProxy.DBUserName = FiscalSettingsValue(text, "DBUserName");
  aProxy.DBUserPwd = FiscalSettingsValue(text, "DbUserPwd");
  aProxy.ODBCConnectionString = FiscalSettingsValue(text, "ODBCConnectionString");
  const std::string timeout = FiscalSettingsValue(text, "TimeoutSeconds");
  int32_t seconds = tVR_ScaffarinoProxy::kDefaultTimeoutSeconds;
  // An absent or empty TimeoutSeconds keeps the proxy's default; "0", "abc" or "3601" are raised.
  if (!timeout.empty() && (!TryStrToInt(timeout, seconds) || seconds < 1 || seconds > kMaxFiscalTimeoutSeconds))
    throw VrError("TimeoutSeconds " + timeout + " in " + kFiscalDatabaseSettingsFile + " is not a number of seconds from 1 to " +
                  std::to_string(kMaxFiscalTimeoutSeconds));
  aProxy.TimeoutSeconds = seconds;
  return true;
}

std::optional<std::string> LookUpFiscalReceipt(const std::string& aReceiptNumber, TDateTime aReceiptDateTime,
                                               std::string* aWhyNot) {
  // Stores the reason only when the caller asked for one; its nullopt converts to the empty
  // result.
  const auto none = [aWhyNot](std::string aWhy) {
    if (aWhyNot) *aWhyNot = std::move(aWhy);
    return std::nullopt;
  };
  tVR_ScaffarinoProxy proxy;
  proxy.ApplicationName = kFiscalDatabaseApplicationName;
  if (!ReadFiscalDatabaseSettings(proxy))
    return none(std::string("no settings file ") + kFiscalDatabaseSettingsFile + " in the current folder");
  if (!proxy.Connect()) return none("the fiscal database cannot be reached: " + proxy.ConnectionError);
  // Bound, never pasted into the text: receipt numbers may hold quotes.
  std::unique_ptr<tVR_Dataset> receipt =
      aReceiptDateTime == 0
          ? proxy.CreateDataset("select * from Receipts where ReceiptNumber=?", {aReceiptNumber})
          : proxy.CreateDataset("select * from Receipts where ReceiptNumber=? and ReceiptDateTime=?",
                                {aReceiptNumber, FormatXmlDateTime(aReceiptDateTime, true)});
  // Eof on the fresh dataset means no row matched; otherwise only the first row's Receipt is
  // returned.
  if (receipt->Eof()) return none("the fiscal database holds no receipt " + aReceiptNumber);
  return receipt->FieldAsString("Receipt");
}

}  // namespace vrtf
