#pragma once
// A driver for tests: it does what the test asks of it, through the same frame as a real driver.
#include <string>

#include "framework/DriverRegistry.h"
#include "interface/TaxFreeWrappers.h"

namespace vrtf::test {

struct TestDriverScript {
  std::string channelError;       // set through the channel's error state
  std::string resultError;        // set directly in the result record
  std::string throwMessage;       // raised from the driver operation
  std::string customerName = "A&B";
  bool failConstruction = false;  // the constructor raises "cannot connect"
};

// What the next operations of every test device do; reset by TestDriverFixture.
TestDriverScript& Script();

constexpr const char* kTestDriverName = "TEST_DRIVER";
void RegisterTestDriver(DriverRegistry& aRegistry);

struct CallResult {
  std::string output;
  std::string error;
  int16_t code = 0;
  bool outputIsNull = false;
  bool errorIsNull = false;
};

// Runs one operation through the export call frame, as a host would.
CallResult Call(TaxFreeOperation aOperation, const std::string& aRequest);
CallResult CallVersionOf(const std::string& aDriverName);

// A request for the test driver, with a COM connection unless told otherwise.
std::string Request(const std::string& aBody, const std::string& aLogId = "7");

}  // namespace vrtf::test
