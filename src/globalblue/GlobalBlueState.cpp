/*
 * Defines the driver's process-wide variables and the helpers that snapshot, restore, clear them
 * and load dynamic libraries once by name. Capture and Restore copy the same seven fields in both
 * directions; the country list and gServiceChannel are never part of a snapshot.
 */
#include "globalblue/GlobalBlueState.h"

namespace vrtf {

std::string gShopID;
std::string gDeskID;
std::string gLanguage;
std::string gCustomsClassification;
kIOHandler_HTTP* gServiceChannel = nullptr;
kDeviceHandler gCreationSettings;
kTaxFree_GLOBALBLUE_CountryList gCountries;
std::string gSessionToken;
TDateTime gSessionTokenExpiry = 0;

namespace {

// The table goes with this library; the libraries in it stay loaded until the process ends.
struct LoadedLibraries {
  std::map<std::string, platform::DynamicLibrary> Table;
  ~LoadedLibraries() {
    for (auto& entry : Table) entry.second.Release();
  }
};

}  // namespace

std::map<std::string, platform::DynamicLibrary>& gLoadedLibraries() {
  // A function-local static is built on first call, so a caller running during another file's
  // static initialisation still finds the table.
  static LoadedLibraries libraries;
  return libraries.Table;
}

void LoadLibraryOnce(const std::string& aName) {
  auto& libraries = gLoadedLibraries();
  // Keys are compared as exact, case-sensitive text, so two spellings of one file name become two
  // entries.
  if (libraries.count(aName)) return;
  platform::DynamicLibrary library;
  if (library.Load(aName)) libraries.emplace(aName, std::move(library));
}

GlobalBlueSettings CaptureGlobalBlueSettings() {
  // The brace list fills GlobalBlueSettings by position, so its order must follow the struct's
  // field order.
  return {gShopID, gDeskID, gLanguage, gCustomsClassification, gCreationSettings, gSessionToken, gSessionTokenExpiry};
}

void RestoreGlobalBlueSettings(const GlobalBlueSettings& aSettings) {
  gShopID = aSettings.ShopID;
  gDeskID = aSettings.DeskID;
  gLanguage = aSettings.Language;
  gCustomsClassification = aSettings.CustomsClassification;
  gCreationSettings = aSettings.CreationSettings;
  gSessionToken = aSettings.SessionToken;
  gSessionTokenExpiry = aSettings.SessionTokenExpiry;
}

// gServiceChannel and gCreationSettings keep their values.
void ClearGlobalBlueState() {
  gShopID.clear();
  gDeskID.clear();
  gLanguage.clear();
  gCustomsClassification.clear();
  gCountries.clear();
  gSessionToken.clear();
  gSessionTokenExpiry = 0;
}

}  // namespace vrtf
