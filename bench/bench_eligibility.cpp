// ELIGIBILITY and OPEN of a Global Blue device through the built library's exports against the
// sandbox on loopback, each beside the bare libcurl round trips they are made of, in the same run.
// Targets: ELIGIBILITY at most 1.2x one bare POST on a reused connection; OPEN is reported as a
// ratio to two bare POSTs (token, then the ~250 countries) on a fresh connection.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ExportLoader.h"
#include "base/Text.h"
#include "support/SandboxProcess.h"
#include "support/TempFolder.h"

namespace {

using vrtf::host::OperationExport;

constexpr const char* kTokenPath = "/service/api/UserAuthentication/RequestSessionToken";
constexpr const char* kCountriesPath = "/service/api/TfsIssuingService/GetCountries";
constexpr const char* kEligibilityPath = "/service/api/TfsIssuingService/TouristEligibilityDetection";
constexpr const char* kTokenBody = R"({"Username":"sandbox","Password":"sandbox","TokenLifetime":3600})";
// What the driver sends for a Chinese traveller buying 120.00.
constexpr const char* kEligibilityBody =
    R"({"TouristCountryCode":156,"GrossAmount":120.0,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})";

vrtf::test::SandboxProcess& Sandbox() {
  static vrtf::test::SandboxProcess sandbox;
  return sandbox;
}

// The built library, loaded once as a host loads it.
const vrtf::host::ExportLoader& Library() {
  static const vrtf::host::ExportLoader library(VRTF_LIBRARY_PATH);
  if (!library.Loaded()) throw std::runtime_error(library.Error());
  return library;
}

// Calls an export and returns its output text, freeing what it allocated.
std::string CallExport(OperationExport aOperation, BSTR aRequest, int16_t& aCode) {
  BSTR output = nullptr, error = nullptr;
  aCode = aOperation(aRequest, &output, &error);
  const std::optional<std::u16string> text = Library().TakeString(output);
  Library().FreeString(error);
  return text ? vrtf::Utf16ToUtf8(*text) : "";
}

BSTR MakeBstr(const std::string& aText) { return vrtf_bstr_alloc(vrtf::Utf8ToUtf16(aText).c_str()); }

std::string OpenRequest() {
  return "<TaxFree><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>bench</LogId><Connection><Type>http</Type><URL>" +
         Sandbox().BaseUrl() +
         "</URL><User>sandbox</User><Password>sandbox</Password></Connection>"
         "<Parameters><ShopID>S1</ShopID><DeskID>D1</DeskID></Parameters></TaxFree>";
}

std::string HandleRequest(const std::string& aHandle, const std::string& aBody) {
  return "<TaxFree><Handle>" + aHandle + "</Handle><Parameters/>" + aBody + "</TaxFree>";
}

std::string HandleOf(const std::string& aOpenOutput) {
  const size_t start = aOpenOutput.find("<Handle>") + 8;
  return aOpenOutput.substr(start, aOpenOutput.find("</Handle>") - start);
}

size_t Discard(char*, size_t aSize, size_t aCount, void*) { return aSize * aCount; }

double ThreadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// A bare libcurl handle posting JSON with the headers the driver sends.
class BarePoster {
 public:
  explicit BarePoster(const std::string& aToken) : fCurl(curl_easy_init()) {
    fHeaders = curl_slist_append(fHeaders, "Content-Type: application/json");
    fHeaders = curl_slist_append(fHeaders, "Accept: application/json");
    if (!aToken.empty()) fHeaders = curl_slist_append(fHeaders, ("GB-SessionToken: " + aToken).c_str());
    curl_easy_setopt(fCurl, CURLOPT_HTTPHEADER, fHeaders);
    curl_easy_setopt(fCurl, CURLOPT_USERAGENT, "Varno MXR Driver");
    curl_easy_setopt(fCurl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(fCurl, CURLOPT_NOSIGNAL, 1L);
  }
  ~BarePoster() {
    curl_slist_free_all(fHeaders);
    curl_easy_cleanup(fCurl);
  }
  long Post(const std::string& aPath, const char* aBody) {
    curl_easy_setopt(fCurl, CURLOPT_URL, (Sandbox().BaseUrl() + aPath).c_str());
    curl_easy_setopt(fCurl, CURLOPT_POSTFIELDS, aBody);
    long status = 0;
    if (curl_easy_perform(fCurl) == CURLE_OK) curl_easy_getinfo(fCurl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

 private:
  CURL* fCurl;
  curl_slist* fHeaders = nullptr;
};

// A device opened through the exports, closed when it goes, and its ELIGIBILITY call for a Chinese
// traveller buying 120.00.
class EligibilityDevice {
 public:
  EligibilityDevice() : fEligibility(Library().Operation("ELIGIBILITY")) {
    int16_t code = 0;
    BSTR open = MakeBstr(OpenRequest());
    fHandle = HandleOf(CallExport(Library().Operation("OPEN"), open, code));
    vrtf_bstr_free(open);
    fRequest = MakeBstr(HandleRequest(fHandle, "<Eligibility><CountryISOAlphaCode>CN</CountryISOAlphaCode>"
                                               "<GrossAmount>120.00</GrossAmount><CreditCard/></Eligibility>"));
  }
  ~EligibilityDevice() {
    vrtf_bstr_free(fRequest);
    int16_t code = 0;
    BSTR close = MakeBstr(HandleRequest(fHandle, ""));
    CallExport(Library().Operation("CLOSE"), close, code);
    vrtf_bstr_free(close);
  }
  void Call(benchmark::State& state) {
    int16_t code = 0;
    benchmark::DoNotOptimize(CallExport(fEligibility, fRequest, code));
    if (code != 0) state.SkipWithError("ELIGIBILITY failed");
  }

 private:
  OperationExport fEligibility;
  std::string fHandle;
  BSTR fRequest = nullptr;
};

void BM_EligibilityThroughExport(benchmark::State& state) {
  {
    EligibilityDevice device;
    for (auto _ : state) device.Call(state);
  }
  Sandbox().Reset();  // the recorded requests would otherwise pile up
}
BENCHMARK(BM_EligibilityThroughExport)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_EligibilityBareCurlPost(benchmark::State& state) {
  BarePoster poster(Sandbox().RequestToken());
  for (auto _ : state)
    if (poster.Post(kEligibilityPath, kEligibilityBody) != 200) state.SkipWithError("bare POST failed");
  Sandbox().Reset();
}
BENCHMARK(BM_EligibilityBareCurlPost)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The export and the bare POST in alternating blocks of calls within one run, each block timed on
// its own. On a host whose speed drifts by tens of percent from one second to the next (shared
// virtual cores), two separate runs compare different machines; blocks a few milliseconds long
// see the same one. A block starts with one untimed call, so each side's connection and server
// thread are awake, as they are in a run of its own.
void BM_EligibilityExportAgainstBarePostInBlocks(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 32;
  Clock::duration throughExport{}, bare{};
  double exportCpuUs = 0, bareCpuUs = 0;
  {
    EligibilityDevice device;
    BarePoster poster(Sandbox().RequestToken());
    const auto post = [&] {
      if (poster.Post(kEligibilityPath, kEligibilityBody) != 200) state.SkipWithError("bare POST failed");
    };
    for (auto _ : state) {
      device.Call(state);
      Clock::time_point start = Clock::now();
      double cpuStart = ThreadCpuMicros();
      for (int i = 0; i < kBlock; ++i) device.Call(state);
      throughExport += Clock::now() - start;
      exportCpuUs += ThreadCpuMicros() - cpuStart;
      post();
      start = Clock::now();
      cpuStart = ThreadCpuMicros();
      for (int i = 0; i < kBlock; ++i) post();
      bare += Clock::now() - start;
      bareCpuUs += ThreadCpuMicros() - cpuStart;
    }
  }
  const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  const double calls = static_cast<double>(state.iterations()) * kBlock;
  state.counters["export_us"] = micros(throughExport) / calls;
  state.counters["bare_us"] = micros(bare) / calls;
  state.counters["ratio"] = micros(throughExport) / micros(bare);
  // The calling thread's processor time: what the library adds to a call, whatever the server and
  // the host's phase add to both sides' waiting.
  state.counters["export_cpu_us"] = exportCpuUs / calls;
  state.counters["bare_cpu_us"] = bareCpuUs / calls;
  state.counters["cpu_above_bare_us"] = (exportCpuUs - bareCpuUs) / calls;
  Sandbox().Reset();
}
BENCHMARK(BM_EligibilityExportAgainstBarePostInBlocks)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

// The bare POST again, with the given microseconds of computing (no memory touched) between calls.
// The export leaves such a gap between its transfers (its own work), and on a virtual machine a
// request after a gap can be slower by itself, the server's idle core having to wake; post_us is the
// POST alone, so it shows how much of the export's ratio the gap accounts for on the machine at hand.
void BM_EligibilityBareCurlPostAfterAPause(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto pause = std::chrono::microseconds(state.range(0));
  BarePoster poster(Sandbox().RequestToken());
  Clock::duration posting{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < pause) {
    }
    const Clock::time_point paused = Clock::now();
    if (poster.Post(kEligibilityPath, kEligibilityBody) != 200) state.SkipWithError("bare POST failed");
    posting += Clock::now() - paused;
  }
  state.counters["post_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(posting).count(),
                                                 benchmark::Counter::kAvgIterations);
  Sandbox().Reset();
}
BENCHMARK(BM_EligibilityBareCurlPostAfterAPause)
    ->ArgName("pause_us")
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_OpenThroughExport(benchmark::State& state) {
  const OperationExport openExport = Library().Operation("OPEN");
  BSTR open = MakeBstr(OpenRequest());
  int16_t code = 0;
  for (auto _ : state) {
    const std::string handle = HandleOf(CallExport(openExport, open, code));
    if (code != 0) state.SkipWithError("OPEN failed");
    state.PauseTiming();
    BSTR close = MakeBstr(HandleRequest(handle, ""));
    CallExport(Library().Operation("CLOSE"), close, code);
    vrtf_bstr_free(close);
    state.ResumeTiming();
  }
  vrtf_bstr_free(open);
  Sandbox().Reset();
}
BENCHMARK(BM_OpenThroughExport)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// What OPEN amounts to on the wire: a fresh connection, the token, then the country list with it.
void BM_OpenBareTwoPosts(benchmark::State& state) {
  const std::string token = Sandbox().RequestToken();
  for (auto _ : state) {
    BarePoster poster(token);
    if (poster.Post(kTokenPath, kTokenBody) != 200 || poster.Post(kCountriesPath, "") != 200)
      state.SkipWithError("bare POST failed");
  }
  Sandbox().Reset();
}
BENCHMARK(BM_OpenBareTwoPosts)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The device logs of a run, removed at exit: a run writes hundreds of megabytes of them. Made before
// the library is loaded, so it goes only after the library has written its last line.
const std::string& LogFolder() {
  static const vrtf::test::TempFolder folder("vrtf-bench-logs");
  return folder.Path();
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("VRTF_LOG_DIR")) setenv("VRTF_LOG_DIR", LogFolder().c_str(), 1);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
