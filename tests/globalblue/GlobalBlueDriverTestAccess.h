#pragma once
// The Global Blue driver's private steps, for tests that run them on a device opened through the
// export call frame.
#include "globalblue/GlobalBlueDriver.h"
#include "receipt/Receipt.h"

namespace vrtf {

struct GlobalBlueDriverTestAccess {
  static std::string HandOffToFiscalProcessor(kTaxFreeDevice& aDevice, const kReceipt& aReceipt) {
    return dynamic_cast<kTaxFree_GLOBALBLUE&>(aDevice).HandOffToFiscalProcessor(aReceipt);
  }
};

}  // namespace vrtf
