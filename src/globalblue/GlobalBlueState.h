#pragma once
// The Global Blue driver's process-wide state: one copy for the library, written by every device
// creation and read by every operation of every device of the driver (the last device created wins).
#include <map>
#include <string>

#include "base/DateTime.h"
#include "framework/DeviceHandler.h"
#include "globalblue/Countries.h"
#include "platform/DynamicLibrary.h"

namespace vrtf {

class kIOHandler_HTTP;

extern std::string gShopID;
extern std::string gDeskID;
extern std::string gLanguage;
extern std::string gCustomsClassification;
// The channel of the most recently created device that is still open; not owned.
extern kIOHandler_HTTP* gServiceChannel;
// Connection settings and parameters of the request that created the most recent device.
extern kDeviceHandler gCreationSettings;
extern kTaxFree_GLOBALBLUE_CountryList gCountries;
extern std::string gSessionToken;
extern TDateTime gSessionTokenExpiry;

// What one device puts into the state above. The newest open device's settings are the state;
// each older device keeps its own copy, which comes back when the state falls back to it.
struct GlobalBlueSettings {
  std::string ShopID, DeskID, Language, CustomsClassification;
  kDeviceHandler CreationSettings;
  std::string SessionToken;
  TDateTime SessionTokenExpiry = 0;
};
GlobalBlueSettings CaptureGlobalBlueSettings();
void RestoreGlobalBlueSettings(const GlobalBlueSettings& aSettings);

// Libraries the driver loaded, each once per process, by file name. They stay loaded until the
// process ends, even after the table itself is gone.
std::map<std::string, platform::DynamicLibrary>& gLoadedLibraries();

// Loads aName through the library-name mapping unless it is already in gLoadedLibraries. A failed
// load is ignored: no entry, and a later call tries again.
void LoadLibraryOnce(const std::string& aName);

// Empties the string state, the token and the country list (the library's unloading, and tests).
void ClearGlobalBlueState();

}  // namespace vrtf
