#pragma once
// The Global Blue driver against the sandbox, through the export call frame: request texts, a
// device that is closed when the test ends, and a look at what the sandbox received.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "globalblue/GlobalBlueState.h"
#include "globalblue/ServiceRequests.h"
#include "interface/Library.h"
#include "sandbox/SandboxFixture.h"
#include "support/SandboxProcess.h"
#include "support/TestDriver.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {

inline constexpr const char* kGbTokenPath = "/service/api/UserAuthentication/RequestSessionToken";
inline constexpr const char* kGbCountriesPath = "/service/api/TfsIssuingService/GetCountries";
inline constexpr const char* kGbEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";
inline constexpr const char* kGbVersion = "Version 2.04 - 10/03/2026";

// An OPEN request for the driver; aConnection and aParameters are inner XML.
inline std::string GbOpenRequest(const std::string& aUrl, const std::string& aParameters = "",
                                 const std::string& aType = "http") {
  return "<TaxFree><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>gb</LogId><Connection><Type>" + aType +
         "</Type><URL>" + aUrl + "</URL><User>sandbox</User><Password>sandbox</Password></Connection>"
         "<Parameters><ShopID>S1</ShopID><DeskID>D1</DeskID>" + aParameters + "</Parameters></TaxFree>";
}

inline std::string GbHandleRequest(int aHandle, const std::string& aBody = "") {
  return "<TaxFree><Handle>" + std::to_string(aHandle) + "</Handle><Parameters/>" + aBody + "</TaxFree>";
}

inline std::string GbEligibilityRequest(int aHandle, const std::string& aCountry, const std::string& aAmount,
                                        const std::string& aCard = "") {
  return GbHandleRequest(aHandle, "<Eligibility><CountryISOAlphaCode>" + aCountry +
                                      "</CountryISOAlphaCode><GrossAmount>" + aAmount +
                                      "</GrossAmount><CreditCard>" + aCard + "</CreditCard></Eligibility>");
}

// The handle in an OPEN output; 0 when there is none.
inline int HandleOf(const CallResult& aOpen) {
  const std::string open = "<Handle>", close = "</Handle>";
  size_t start = aOpen.output.find(open), end = aOpen.output.find(close);
  if (start == std::string::npos || end == std::string::npos) return 0;
  return std::stoi(aOpen.output.substr(start + open.size(), end - start - open.size()));
}

// The output text of a successful ELIGIBILITY, with the device's log file.
inline std::string EligibilityOutput(const std::string& aVerdicts, const std::string& aLogFile) {
  return aVerdicts + "\r\n<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName>" + aLogFile +
         "</LogFileName>";
}

// A device opened on a sandbox, closed at the end of the test.
class GbDevice {
 public:
  explicit GbDevice(const std::string& aUrl, const std::string& aParameters = "")
      : fOpen(Call(TaxFreeOperation::Open, GbOpenRequest(aUrl, aParameters))), fHandle(HandleOf(fOpen)) {}
  ~GbDevice() {
    if (fHandle > 0) Call(TaxFreeOperation::Close, GbHandleRequest(fHandle));
  }
  GbDevice(const GbDevice&) = delete;
  GbDevice& operator=(const GbDevice&) = delete;

  const CallResult& Open() const { return fOpen; }
  int Handle() const { return fHandle; }
  kTaxFreeDevice& Device() const { return *Registry().Devices.at(fHandle); }
  kIOHandler& Channel() const { return Device().IOHandler(); }
  std::string LogFile() const { return Device().IOHandler().GetLogFileName(); }
  CallResult Eligibility(const std::string& aCountry, const std::string& aAmount, const std::string& aCard = "") const {
    return Call(TaxFreeOperation::Eligibility, GbEligibilityRequest(fHandle, aCountry, aAmount, aCard));
  }

 private:
  CallResult fOpen;
  int fHandle;
};

// The sandbox suite of the sandbox tests, with the driver's process-wide token, country list and
// time-outs reset as well, so every test starts from a fresh OPEN.
template <typename Options>
class GbSandboxSuite : public SandboxSuite<Options> {
 protected:
  void SetUp() override {
    SandboxSuite<Options>::SetUp();
    ClearGlobalBlueState();
    gServiceTimeouts() = ServiceTimeouts{};
  }
  void TearDown() override { gServiceTimeouts() = ServiceTimeouts{}; }

  using SandboxSuite<Options>::Sandbox;
  static std::string Url() { return Sandbox().BaseUrl(); }
  // The recorded requests' paths, oldest first.
  static std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& request : Sandbox().Requests()) paths.push_back(request["path"].template get<std::string>());
    return paths;
  }
  static nlohmann::ordered_json LastRequest() { return Sandbox().Requests().back(); }
};

struct GbDefaultSandbox {
  static std::vector<std::string> Get() { return {}; }
};

}  // namespace vrtf::test
