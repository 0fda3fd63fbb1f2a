// A Windows point-of-sale program as the DLL's users write one: windows.h first, then the public
// header; the DLL is loaded by name and every export is called through a stdcall pointer with OLE
// BSTRs, and the host frees each output with oleaut32's SysFreeString. The expected texts are the
// Linux library's, byte for byte.
#include <windows.h>

#include "VRTF_GLOBALBLUE_20.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Every export has this signature: a request BSTR, two output BSTR pointers, and a 16-bit result
// code, with the calling convention taken from the public header.
typedef int16_t(VRTF_CALL* Operation)(BSTR request, BSTR* output, BSTR* error);

// The exact answer VERSION must give; the version test and the thread test compare against it byte
// for byte.
constexpr const char* kVersion = "Version 2.04 - 10/03/2026";

// Loads the DLL on construction and never frees it, so it stays loaded for the whole test program.
class Dll {
 public:
  Dll() : module_(LoadLibraryW(L"VRTF_GLOBALBLUE_20.dll")) {}
  HMODULE Module() const { return module_; }
  Operation Get(const char* aName) const {
    // Gives null when the DLL has no export of that name.
    return reinterpret_cast<Operation>(reinterpret_cast<void*>(GetProcAddress(module_, aName)));
  }

 private:
  HMODULE module_;
};

const Dll& Library() {
  // Initialized once, on first use; later calls from any thread share the same module.
  static const Dll dll;
  return dll;
}

// Copies byte by byte, which only widens correctly for ASCII; every request in these tests is
// ASCII.
std::wstring Wide(const std::string& aAscii) { return std::wstring(aAscii.begin(), aAscii.end()); }

// Takes an output BSTR: its text, then SysFreeString. "(null)" for a null BSTR.
std::string Take(BSTR aText) {
  // A null BSTR maps to the marker text, so the tests can tell a null output from an empty one.
  if (!aText) return "(null)";
  const UINT length = SysStringLen(aText);
  std::string text;
  // Each UTF-16 unit below 0x80 is kept as its character and any other becomes '?', so the
  // expected texts can be plain ASCII.
  for (UINT i = 0; i < length; ++i) text += aText[i] < 0x80 ? static_cast<char>(aText[i]) : '?';
  // The host owns every output BSTR and releases it here, as a real point-of-sale program would.
  SysFreeString(aText);
  return text;
}

struct Result {
  int16_t code;
  std::string output;
  std::string error;
};

Result Call(const char* aExport, const std::string& aRequest) {
  Operation operation = Library().Get(aExport);
  // -99 marks a missing export, apart from the -1 the DLL returns on failure.
  if (!operation) return {-99, "(no export)", ""};
  // An empty request still becomes a zero-length BSTR here, not a null one.
  BSTR request = SysAllocString(Wide(aRequest).c_str());
  // Outputs start null, so "(null)" in a result means the export left or set them null.
  BSTR output = nullptr, error = nullptr;
  const int16_t code = operation(request, &output, &error);
  // The request stays the caller's: it is freed after the call, before the outputs are read.
  SysFreeString(request);
  return {code, Take(output), Take(error)};
}

TEST(WindowsHost, LoadsTheDllByNameAndFindsTheNineExports) {
  ASSERT_NE(Library().Module(), nullptr) << "LoadLibrary failed: " << GetLastError();
  for (const char* name :
       {"OPEN", "CLOSE", "PRINT", "REPRINT", "VOID", "ELIGIBILITY", "CHECKSTATUS", "GETSUPPORT", "VERSION"})
    EXPECT_NE(Library().Get(name), nullptr) << name;
  // Undecorated names only: no "OPEN@12" beside them, and the BSTR functions come from oleaut32.
  EXPECT_EQ(Library().Get("OPEN@12"), nullptr);
  // The DLL does not export the BSTR functions itself.
  EXPECT_EQ(Library().Get("SysAllocString"), nullptr);
}

TEST(WindowsHost, VersionAnswersWithTheExactText) {
  // VERSION takes the driver name as its request.
  const Result version = Call("VERSION", "VRTF_GLOBALBLUE_20");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output, kVersion);
  // On success the error output stays a null BSTR.
  EXPECT_EQ(version.error, "(null)");
}

TEST(WindowsHost, EveryExportAnswersABadRequestWithItsResultAndTexts) {
  struct Case {
    const char* name;
    const char* error;
    int16_t code;
    const char* output;
  };
  // Each case gives the error text, the code, and the full output of a failed call: every element
  // with its empty or default value, joined by CRLF and ending with Error, ErrorText and an empty
  // LogFileName.
  const Case cases[] = {
      {"CLOSE", "Device Handle not found", -1,
       "<Error>True</Error>\r\n<ErrorText>Device Handle not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"PRINT", "Receipt node not found", -1,
       "<TransactionID></TransactionID>\r\n<VoucherNumber></VoucherNumber>\r\n<CustomerName></CustomerName>\r\n"
       "<CustomerSurname></CustomerSurname>\r\n<CustomerAddress></CustomerAddress>\r\n"
       "<CustomerZipCode></CustomerZipCode>\r\n<CustomerCity></CustomerCity>\r\n"
       "<CustomerProvince></CustomerProvince>\r\n<CustomerCountry></CustomerCountry>\r\n"
       "<CustomerDateOfBirth>1899-12-30</CustomerDateOfBirth>\r\n<CustomerEmail></CustomerEmail>\r\n"
       "<CustomerMobileNumber></CustomerMobileNumber>\r\n<CustomerIdType></CustomerIdType>\r\n"
       "<CustomerIdNumber></CustomerIdNumber>\r\n<CustomerIdCountry></CustomerIdCountry>\r\n"
       "<ReceiptNumber></ReceiptNumber>\r\n<InvoiceNumber></InvoiceNumber>\r\n<Error>True</Error>\r\n"
       "<ErrorText>Receipt node not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"REPRINT", "Receipt node not found", -1,
       "<TransactionID></TransactionID>\r\n<VoucherNumber></VoucherNumber>\r\n<Error>True</Error>\r\n"
       "<ErrorText>Receipt node not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"VOID", "Receipt node not found", -1,
       "<TransactionID></TransactionID>\r\n<VoucherNumber></VoucherNumber>\r\n<Error>True</Error>\r\n"
       "<ErrorText>Receipt node not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"ELIGIBILITY", "Eligibility node not found", -1,
       "<ResponseStatus>False</ResponseStatus>\r\n<GrossAmountEligibility>False</GrossAmountEligibility>\r\n"
       "<CountryEligibility>False</CountryEligibility>\r\n<AmountBelowMinimum>0</AmountBelowMinimum>\r\n"
       "<MinAmount>0</MinAmount>\r\n<AmountOverMaximum>0</AmountOverMaximum>\r\n<MaxAmount>0</MaxAmount>\r\n"
       "<CreditCardEligibility>False</CreditCardEligibility>\r\n<Error>True</Error>\r\n"
       "<ErrorText>Eligibility node not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"CHECKSTATUS", "Receipt node not found", -1,
       "<VoucherNumber></VoucherNumber>\r\n<Voided>False</Voided>\r\n<VoidedDate>1899-12-30T00:00:00</VoidedDate>\r\n"
       "<BackOfficeVoidedDate>1899-12-30T00:00:00</BackOfficeVoidedDate>\r\n<Confirmed>False</Confirmed>\r\n"
       "<ConfirmedDate>1899-12-30T00:00:00</ConfirmedDate>\r\n<Stamped>False</Stamped>\r\n"
       "<StampedDate>1899-12-30T00:00:00</StampedDate>\r\n<Refunded>False</Refunded>\r\n"
       "<RefundedDate>1899-12-30T00:00:00</RefundedDate>\r\n<Debited>False</Debited>\r\n"
       "<DebitDate>1899-12-30T00:00:00</DebitDate>\r\n<DebitRejectedDate>1899-12-30T00:00:00</DebitRejectedDate>\r\n"
       "<LastUpdateDate>1899-12-30T00:00:00</LastUpdateDate>\r\n<Error>True</Error>\r\n"
       "<ErrorText>Receipt node not found</ErrorText>\r\n<LogFileName></LogFileName>"},
      {"GETSUPPORT", "Device Handle not found", -1,
       "<Url></Url>\r\n<Error>True</Error>\r\n<ErrorText>Device Handle not found</ErrorText>\r\n"
       "<LogFileName></LogFileName>"},
  };
  for (const Case& c : cases) {
    // Handle 999999 was never opened. The request has no Receipt or Eligibility node, so the
    // exports that need one answer with the missing node rather than with the unknown handle.
    const Result result = Call(c.name, "<R><Handle>999999</Handle><Parameters/></R>");
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
  const Result open = Call("OPEN", "<R><Driver>NONE</Driver><Parameters/></R>");
  EXPECT_EQ(open.code, -1);
  EXPECT_EQ(open.error, "TaxFree Driver [NONE] not registered.");
  // Only the first 26 characters are compared: 18 for the Handle element, 2 for CRLF, and 6 for
  // "<Error".
  EXPECT_EQ(open.output.substr(0, 26), "<Handle>0</Handle>\r\n<Error");
}

TEST(WindowsHost, NullPointersAreNeverWrittenThroughNorRead) {
  Operation open = Library().Get("OPEN");
  ASSERT_NE(open, nullptr);
  BSTR request = SysAllocString(L"<R><Driver>NONE</Driver><Parameters/></R>");
  // With both output pointers null the export still returns -1 and writes nothing.
  EXPECT_EQ(open(request, nullptr, nullptr), -1);
  SysFreeString(request);
  // A null request is the empty text.
  BSTR output = nullptr, error = nullptr;
  EXPECT_EQ(open(nullptr, &output, &error), -1);
  EXPECT_NE(Take(error), "(null)");
  // Only frees the output; its text is not checked.
  Take(output);
  // A zero-length driver name gets code 0 but a null output.
  const Result version = Call("VERSION", "");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output, "(null)");
}

TEST(WindowsHost, CallsFromSeveralThreadsEachGetTheirOwnAnswer) {
  std::vector<std::thread> threads;
  // Each thread counts its failures in its own slot, so the threads never write to the same
  // element; the counts are read only after every join.
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 25; ++i) {
        const Result version = Call("VERSION", "VRTF_GLOBALBLUE_20");
        const Result close = Call("CLOSE", "<R><Handle>999999</Handle><Parameters/></R>");
        if (version.code != 0 || version.output != kVersion || close.code != -1 ||
            close.error != "Device Handle not found")
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int failed : failures) EXPECT_EQ(failed, 0);
}

}  // namespace
