#pragma once
// The reference fiscal processor: it fiscalises a sale the way a fiscal printer driver would. Each
// PROCESSRECEIPT assigns the next invoice number (from the counter table FiscalInvoiceCounter, in the
// same write transaction that records the sale) and the current time, writes the fiscal receipt
// into the fiscal database's Receipts table and answers with the invoice number and time.
#include <cstdint>
#include <map>
#include <string>

namespace vrtf::fiscalprocessor {

class FiscalProcessor {
 public:
  // Reads the OPEN request and checks that the fiscal database answers. Returns the new handle;
  // raises for a malformed request or a database it cannot reach.
  int32_t Open(const std::string& aRequest);
  // Reads the PROCESSRECEIPT request and fiscalises its receipt. Returns the reply document; raises
  // for a malformed request, an unknown handle or a database failure.
  std::string ProcessReceipt(const std::string& aRequest);

 private:
  struct Session {
    std::string LogId;
    std::string ApiKey;
    std::string Test;
  };
  std::map<int32_t, Session> fSessions;
  int32_t fLastHandle = 0;
};

// The one processor of the process, behind the exports.
FiscalProcessor& Processor();

}  // namespace vrtf::fiscalprocessor
