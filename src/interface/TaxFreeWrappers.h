#pragma once
// One short-lived wrapper per operation call: it parses the request into its handler, finds or
// creates the device, runs the device's operation and formats the result for the host.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/DriverRegistry.h"
#include "framework/TaxFreeHandler.h"
#include "framework/TaxFreeResults.h"

namespace vrtf {

enum class TaxFreeOperation { Open, Close, Print, Reprint, Void, Eligibility, CheckStatus, GetSupport };

class kTaxFreeWrapper {
 public:
  explicit kTaxFreeWrapper(DriverRegistry& aRegistry) : fRegistry(aRegistry) {}
  virtual ~kTaxFreeWrapper() = default;
  kTaxFreeWrapper(const kTaxFreeWrapper&) = delete;
  kTaxFreeWrapper& operator=(const kTaxFreeWrapper&) = delete;

  virtual void ClearResult() = 0;
  // The output text, the raw error text and the result code (-1 when the result has Error).
  virtual void Format(std::string& aOutput, std::string& aErrorMessage, int16_t& aResult) = 0;
  // Runs the operation on the request text; every error ends in the result.
  virtual void Process(std::string_view aXml) = 0;
  // Records a failure that happened before Process could run (for example an unreadable request).
  virtual void Fail(const std::string& aMessage) = 0;

  static std::unique_ptr<kTaxFreeWrapper> Create(TaxFreeOperation aOperation, DriverRegistry& aRegistry);
  // PRINT only: re-decodes the request's texts under the character set that the CP (or FPCP)
  // parameter names. Returns the request unchanged when neither names one.
  static std::string NormalizeRequestEncoding(std::string_view aXml);

 protected:
  kTaxFreeDevice& FindOrCreateDevice(bool aAllowCreate) { return fRegistry.FindOrCreateDevice(fHandler, aAllowCreate); }

  kTaxFreeHandler fHandler;
  DriverRegistry& fRegistry;
};

}  // namespace vrtf
