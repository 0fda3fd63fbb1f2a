#pragma once
// The fiscal printer driver's database: where the fiscal receipt of a handed-off sale is looked up.
#include <optional>
#include <string>

#include "base/DateTime.h"

namespace vrtf {

class tVR_ScaffarinoProxy;

// Read from the current folder; names compare without regard to letter case.
inline constexpr const char* kFiscalDatabaseSettingsFile = "vrFP_GRTAVIKO_10.ini";
inline constexpr const char* kFiscalDatabaseApplicationName = "GR GlobalBlue Driver";
// The largest TimeoutSeconds the settings file may give: a till waits no longer on the database.
inline constexpr int kMaxFiscalTimeoutSeconds = 3600;

// The value of the first "Name=Value" line whose name is aName (blanks around name and value are
// dropped); empty when no line has it. Section headers and other lines never match.
std::string FiscalSettingsValue(const std::string& aText, const std::string& aName);

// False when the settings file does not exist; otherwise copies DataSource, DBName, DBUserName,
// DbUserPwd, the optional ODBCConnectionString and TimeoutSeconds (default 15) into the proxy and
// returns true. A TimeoutSeconds that is not a whole number from 1 to 3600 is raised.
bool ReadFiscalDatabaseSettings(tVR_ScaffarinoProxy& aProxy);

// The Receipt column of the first row whose ReceiptNumber is aReceiptNumber and, when
// aReceiptDateTime is set (not 0), whose ReceiptDateTime is it (bound as text
// yyyy-mm-ddThh:nn:ss.zzz). Nothing without a settings file, without a connection (logged by the
// proxy) or without a matching row; aWhyNot then says which. A failing query is raised, and a
// database locked for longer than TimeoutSeconds raises "The fiscal database was busy for N s".
std::optional<std::string> LookUpFiscalReceipt(const std::string& aReceiptNumber, TDateTime aReceiptDateTime,
                                               std::string* aWhyNot = nullptr);

}  // namespace vrtf
