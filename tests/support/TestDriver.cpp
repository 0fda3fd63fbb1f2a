/*
 * Provides a scripted tax-free device and helpers that call the library's exported operations as a
 * host would. The device's behaviour comes from one process-wide TestDriverScript that tests fill
 * in before a call. Call and CallVersionOf turn text into BSTRs, call into the library, turn the
 * outputs back into text, and free every BSTR they handle.
 */
#include "support/TestDriver.h"

#include "base/Text.h"
#include "base/VrError.h"
#include "base/Bstr.h"
#include "interface/Library.h"

namespace vrtf::test {
namespace {

class TestDevice : public kTaxFreeDevice {
 public:
  explicit TestDevice(kTaxFreeHandler& aHandler) : kTaxFreeDevice(aHandler) {
    // Lets a test make device construction fail with a "cannot connect" error.
    if (Script().failConstruction) throw VrError("cannot connect");
  }

 protected:
  template <typename Result>
  void Act(Result& aResult) {
    IOHandler().Debug(tVR_MessageType::let_info, "driver at work");
    // A thrown message wins: the channel and result errors below are then not set, though the
    // fields set before Act keep their values.
    if (!Script().throwMessage.empty()) throw VrError(Script().throwMessage);
    // Error code 42 goes to the handler, separately from the result's own error fields.
    if (!Script().channelError.empty()) IOHandler().SetCustomError(42, Script().channelError);
    if (!Script().resultError.empty()) {
      aResult.Error = true;
      aResult.ErrorText = Script().resultError;
    }
  }
  void DoPrint(kReceipt&, _int_PRINT_result& aResult) override {
    aResult.CustomerName = Script().customerName;
    aResult.VoucherNumber = "V1";
    Act(aResult);
  }
  void DoReprint(kReceipt&, _int_REPRINT_result& aResult) override { Act(aResult); }
  void DoVoid(kReceipt&, _int_VOID_result& aResult) override {
    aResult.TransactionID = "T9";
    aResult.VoucherNumber = "V9";
    Act(aResult);
  }
  void DoEligibility(kEligibility& aQuery, _int_ELIGIBILITY_result& aResult) override {
    aResult.ResponseStatus = true;
    aResult.CountryEligibility = aQuery.CountryISOAlphaCode() == "CN";
    aResult.MinAmount = Currency::Parse("50");
    // The shortfall against 50: a gross amount of 30 gives 20, and one of 80 gives -30.
    aResult.AmountBelowMinimum = Currency::Parse("50") - aQuery.GrossAmount();
    aResult.MaxAmount = Currency::Parse("1234.5678");
    aResult.AmountOverMaximum = Currency::Parse("-0.25");
    Act(aResult);
  }
};

BSTR ToBstr(const std::string& aText) {
  std::u16string wide = Utf8ToUtf16(aText);
  return AllocBstr(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string FromBstr(BSTR aText) {
  std::string out;
  TryUtf16ToUtf8(BstrView(aText), out);
  return out;
}

CallResult Collect(int16_t aCode, BSTR aOutput, BSTR aError) {
  // Null is recorded before freeing, so a test can tell a missing output from an empty one.
  CallResult r{FromBstr(aOutput), FromBstr(aError), aCode, aOutput == nullptr, aError == nullptr};
  FreeBstr(aOutput);
  FreeBstr(aError);
  return r;
}

}  // namespace

TestDriverScript& Script() {
  // One instance is shared by every test in the process; its values stay until a test changes
  // them.
  static TestDriverScript script;
  return script;
}

void RegisterTestDriver(DriverRegistry& aRegistry) { aRegistry.RegisterDriver(kTestDriverName, &ConstructDevice<TestDevice>); }

CallResult Call(TaxFreeOperation aOperation, const std::string& aRequest) {
  BSTR request = ToBstr(aRequest);
  // They start as null so that Collect can tell whether the library filled them.
  BSTR output = nullptr, error = nullptr;
  int16_t code = CallOperation(aOperation, request, &output, &error);
  FreeBstr(request);
  return Collect(code, output, error);
}

CallResult CallVersionOf(const std::string& aDriverName) {
  BSTR request = ToBstr(aDriverName);
  BSTR output = nullptr, error = nullptr;
  int16_t code = CallVersion(request, &output, &error);
  FreeBstr(request);
  return Collect(code, output, error);
}

std::string Request(const std::string& aBody, const std::string& aLogId) {
  // aBody and aLogId go in as given, not escaped, so a test can pass raw XML.
  return std::string("<TaxFree><Driver>") + kTestDriverName + "</Driver><LogId>" + aLogId +
         "</LogId><Connection><Type>com</Type></Connection>" + aBody + "</TaxFree>";
}

}  // namespace vrtf::test
