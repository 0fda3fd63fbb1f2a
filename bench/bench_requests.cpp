// Request handling without network I/O: parse and Format of OPEN, CLOSE and ELIGIBILITY through the
// export call frame, beside a bare pugixml parse of the same text; and resident memory over many
// OPEN/CLOSE cycles.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/Text.h"
#include "base/XmlUtils.h"
#include "framework/TaxFreeDevice.h"
#include "base/Bstr.h"
#include "interface/Library.h"
#include "support/TempFolder.h"

namespace vrtf {
namespace {

// Answers ELIGIBILITY in memory, so the export call runs without any network I/O.
class BenchDevice : public kTaxFreeDevice {
 public:
  using kTaxFreeDevice::kTaxFreeDevice;

 protected:
  // The minimum is 50. The 120.00 sent by BM_Eligibility is at least 50, so GrossAmountEligibility
  // comes out true.
  void DoEligibility(kEligibility& aQuery, _int_ELIGIBILITY_result& aResult) override {
    aResult.ResponseStatus = true;
    aResult.CountryEligibility = true;
    aResult.MinAmount = Currency::FromInt(50);
    aResult.GrossAmountEligibility = aQuery.GrossAmount() >= aResult.MinAmount;
  }
};

const std::string kBody =
    "<Connection><Type>com</Type><ConnectTimeout>5000</ConnectTimeout><ReadTimeout>20000</ReadTimeout></Connection>"
    "<Parameters><ShopID>100200</ShopID><DeskID>7</DeskID><Language>en</Language><HexLog>false</HexLog></Parameters>";

// aExtra goes after Connection and Parameters, inside TaxFree. The handle is written in decimal.
std::string RequestText(int32_t aHandle, const std::string& aExtra = "") {
  return "<TaxFree><Type>TaxFree</Type><Driver>BENCH</Driver><Method>X</Method><Handle>" + std::to_string(aHandle) +
         "</Handle><LogId>bench</LogId>" + kBody + aExtra + "</TaxFree>";
}

struct Fixture {
  // fLogs is built before this body runs, so its path exists when VRTF_LOG_DIR is set. The
  // variable is set before LoadLibraryState. Registering "BENCH" ties the Driver in RequestText to
  // BenchDevice.
  Fixture() {
    setenv("VRTF_LOG_DIR", fLogs.Path().c_str(), 1);
    LoadLibraryState();
    Registry().RegisterDriver("BENCH", &ConstructDevice<BenchDevice>);
  }
  ~Fixture() { UnloadLibraryState(); }

  const vrtf::test::TempFolder fLogs{"vrtf-bench-logs"};  // goes after the library has let go of it
};
// Made on first use, so the two bare parse benchmarks run without loading the library state. It is
// torn down at program exit.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Opens with handle 0 and frees all three strings before returning.
int32_t OpenDevice() {
  std::u16string text = Utf8ToUtf16(RequestText(0));
  BSTR request = AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
  BSTR output = nullptr, error = nullptr;
  CallOperation(TaxFreeOperation::Open, request, &output, &error);
  std::string out;
  TryUtf16ToUtf8(BstrView(output), out);
  FreeBstr(request);
  FreeBstr(output);
  FreeBstr(error);
  // Takes the number after the first '>' of the reply; atol-style parsing stops at the next '<'.
  // For example, "<Handle>12</Handle>" gives 12.
  return std::atoi(out.c_str() + out.find('>') + 1);
}

// The request string is built once and reused. Output and error are freed every iteration so they
// do not pile up over the run.
void RunExport(benchmark::State& state, TaxFreeOperation aOperation, const std::string& aText) {
  std::u16string text = Utf8ToUtf16(aText);
  BSTR request = AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
  for (auto _ : state) {
    BSTR output = nullptr, error = nullptr;
    benchmark::DoNotOptimize(CallOperation(aOperation, request, &output, &error));
    FreeBstr(output);
    FreeBstr(error);
  }
  FreeBstr(request);
}

void BM_BarePugixmlParse(benchmark::State& state) {
  // Arg 0 sends the bare request, and Arg 1 adds the Eligibility block that BM_Eligibility sends.
  std::string text = RequestText(1, state.range(0) ? "<Eligibility><CountryISOAlphaCode>CN</CountryISOAlphaCode>"
                                                    "<GrossAmount>120.00</GrossAmount></Eligibility>" : "");
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
}
BENCHMARK(BM_BarePugixmlParse)->Arg(0)->Arg(1);

// The request parse the library does: pugixml, then the well-formedness check.
void BM_StrictParse(benchmark::State& state) {
  std::string text = RequestText(1, state.range(0) ? "<Eligibility><CountryISOAlphaCode>CN</CountryISOAlphaCode>"
                                                    "<GrossAmount>120.00</GrossAmount></Eligibility>" : "");
  for (auto _ : state) {
    pugi::xml_document document;
    ParseXmlDocument(text, document);
    benchmark::DoNotOptimize(document.first_child());
  }
}
BENCHMARK(BM_StrictParse)->Arg(0)->Arg(1);

void BM_OpenExistingHandle(benchmark::State& state) {
  TheFixture();
  // OpenDevice leaves a device open, and every iteration sends OPEN again with its handle.
  RunExport(state, TaxFreeOperation::Open, RequestText(OpenDevice()));
}
BENCHMARK(BM_OpenExistingHandle);

void BM_CloseUnknownHandle(benchmark::State& state) {
  TheFixture();
  // No OPEN precedes this, so each iteration closes handle 999999 without first opening it.
  RunExport(state, TaxFreeOperation::Close, RequestText(999999));
}
BENCHMARK(BM_CloseUnknownHandle);

void BM_Eligibility(benchmark::State& state) {
  TheFixture();
  RunExport(state, TaxFreeOperation::Eligibility,
            RequestText(OpenDevice(), "<Eligibility><CountryISOAlphaCode>CN</CountryISOAlphaCode>"
                                      "<GrossAmount>120.00</GrossAmount></Eligibility>"));
}
BENCHMARK(BM_Eligibility);

// Returns kilobytes from the VmRSS line, or -1 when the line is absent.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// 100,000 OPEN/CLOSE cycles of a device with a COM channel (each with its own log writer).
void BM_OpenCloseCycles(benchmark::State& state) {
  TheFixture();
  std::u16string closeText;
  for (auto _ : state) {
    // These devices are never closed, so all 1,000 stay open through the measured cycles.
    for (int i = 0; i < 1000; ++i) OpenDevice();  // warm-up, so allocator pools settle
    long start = ResidentKilobytes();
    // range(0) is 100,000 from Arg below. Each cycle opens one device and closes it with its own
    // handle.
    for (int64_t i = 0; i < state.range(0); ++i) {
      int32_t handle = OpenDevice();
      closeText = Utf8ToUtf16(RequestText(handle));
      BSTR request = AllocBstr(closeText.data(), static_cast<uint32_t>(closeText.size()));
      BSTR output = nullptr, error = nullptr;
      CallOperation(TaxFreeOperation::Close, request, &output, &error);
      FreeBstr(request);
      FreeBstr(output);
      FreeBstr(error);
    }
    long end = ResidentKilobytes();
    // The gap between these two counters is the growth over the measured cycles alone.
    state.counters["rss_start_kB"] = static_cast<double>(start);
    state.counters["rss_end_kB"] = static_cast<double>(end);
  }
}
// One iteration, so warm-up and cycles run once.
BENCHMARK(BM_OpenCloseCycles)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrtf

BENCHMARK_MAIN();
