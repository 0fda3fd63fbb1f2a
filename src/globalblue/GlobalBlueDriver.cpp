#include "globalblue/GlobalBlueDriver.h"

#include <algorithm>
#include <vector>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/JsonText.h"
#include "globalblue/WebForm.h"
#include "io/IOHandlerHttp.h"

namespace vrtf {
namespace {

constexpr const char* kCountriesPath = "/service/api/TfsIssuingService/GetCountries";
constexpr int32_t kMinimumReadTimeoutMs = 7000;

// The open devices of this driver in creation order. gServiceChannel follows the newest one, so
// closing the newest device never leaves the other devices with a channel that is gone.
// A plain pointer that exists exactly while a device is open: devices still open are destroyed
// when the library unloads, possibly after this file's static objects, so the list must not be one.
std::vector<kTaxFree_GLOBALBLUE*>* gOpenDevices = nullptr;

// The newest open device lends its settings to the process-wide state; they are kept with it
// before a newer device replaces them.
void SaveNewestDeviceSettings() {
  if (gOpenDevices && !gOpenDevices->empty()) gOpenDevices->back()->fSavedSettings = CaptureGlobalBlueSettings();
}

void RememberDevice(kTaxFree_GLOBALBLUE* aDevice) {
  if (!gOpenDevices) gOpenDevices = new std::vector<kTaxFree_GLOBALBLUE*>();
  gOpenDevices->push_back(aDevice);
}

// Also for a device whose construction failed, which may have written the state before it was
// remembered.
void ForgetDevice(kTaxFree_GLOBALBLUE* aDevice) {
  if (!gOpenDevices) return;
  auto& devices = *gOpenDevices;
  auto found = std::find(devices.begin(), devices.end(), aDevice);
  const bool heldTheState = found == devices.end() || found + 1 == devices.end();
  if (found != devices.end()) devices.erase(found);
  if (gServiceChannel == &aDevice->IOHandler())
    gServiceChannel = devices.empty() ? nullptr : dynamic_cast<kIOHandler_HTTP*>(&devices.back()->IOHandler());
  // Falling back to an older device means its shop, desk, language, account and token too.
  if (heldTheState && !devices.empty()) RestoreGlobalBlueSettings(devices.back()->fSavedSettings);
  if (devices.empty()) {
    delete gOpenDevices;
    gOpenDevices = nullptr;
  }
}

}  // namespace

namespace {

// Whole seconds, 0 or more; empty gives the default.
int ReadWindowLoadTimeout(const std::string& aValue) {
  if (aValue.empty()) return kDefaultWindowLoadTimeout;
  int seconds = 0;
  bool valid = true;
  for (char c : aValue) {
    valid = valid && c >= '0' && c <= '9' && seconds <= 86400;
    if (valid) seconds = seconds * 10 + (c - '0');
  }
  if (!valid || seconds > 86400) {
    throw VrError("WindowLoadTimeout must be a whole number of seconds from 0 to 86400, not \"" + aValue + "\"");
  }
  return seconds;
}

}  // namespace

kTaxFree_GLOBALBLUE::kTaxFree_GLOBALBLUE(kTaxFreeHandler& aHandler)
    : kTaxFreeDevice(aHandler),
      fPrinterSettings(PrinterSettings::FromRequest(aHandler)),
      fFiscalProcessor(ReadFiscalProcessorSettings(aHandler)) {
  SaveNewestDeviceSettings();
  try {
    TakeOverSettings(aHandler);
    LoadLibraryOnce(kPrinterDriverLibrary);
    gCountries.clear();
    RequestSessionToken();
    LoadCountries();
  } catch (...) {
    ForgetDevice(this);  // the destructor does not run for a constructor that fails
    throw;
  }
}

void kTaxFree_GLOBALBLUE::TakeOverSettings(kTaxFreeHandler& aHandler) {
  gCreationSettings = static_cast<const kDeviceHandler&>(aHandler);
  // No browser emulation setting is written: the issuing window's browser renders the page in its
  // own current mode.
  gShopID = aHandler.GetParameter("ShopID");
  gDeskID = aHandler.GetParameter("DeskID");
  gLanguage = aHandler.GetParameter("Language");
  gCustomsClassification = aHandler.GetParameter("CustomsClassification");

  auto* channel = dynamic_cast<kIOHandler_HTTP*>(&IOHandler());
  if (!channel)
    throw VrError("Invalid class typecast: the Global Blue driver needs a connection of type HTTP, not " +
                  kConnection::ConnectionTypeToString(aHandler.Connection().ConnectionType));
  channel->ContentType = "application/json";
  if (channel->ReadTimeout < kMinimumReadTimeoutMs) channel->ReadTimeout = kMinimumReadTimeoutMs;
  // Verification goes off only when the request asks for it, and only for this device.
  channel->VerifyCertificate = !SameText(aHandler.GetParameter("VerifyCertificate"), "false");
  gWindowLoadTimeout = ReadWindowLoadTimeout(aHandler.GetParameter("WindowLoadTimeout"));
  gServiceChannel = channel;
  RememberDevice(this);
  // The issuing window opens warm: its program and browser start now, and OPEN does not wait.
  if (gApplication && !gApplication->IsBatch()) TTF_GLOBALBLUE_WebForm::Prepare();
}

kTaxFree_GLOBALBLUE::~kTaxFree_GLOBALBLUE() { ForgetDevice(this); }

kIOHandler_HTTP& kTaxFree_GLOBALBLUE::OwnChannel() { return static_cast<kIOHandler_HTTP&>(IOHandler()); }

std::string kTaxFree_GLOBALBLUE::ISO2CountryFromISO3(const std::string& aISO3) {
  return vrtf::ISO2CountryFromISO3(gCountries, aISO3);
}

std::string kTaxFree_GLOBALBLUE::ISO3CountryFromNumeric(int32_t aNumber) {
  return vrtf::ISO3CountryFromNumeric(gCountries, aNumber);
}

void kTaxFree_GLOBALBLUE::LoadCountries() {
  if (!gCountries.empty()) return;
  std::string errorMessage;
  std::optional<nlohmann::ordered_json> reply = MakeRequest(kCountriesPath, "", errorMessage);
  if (reply) gCountries = ReadCountriesReply(*reply);
}

}  // namespace vrtf
