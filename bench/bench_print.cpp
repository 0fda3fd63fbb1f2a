// PRINT through the built library against the sandbox's issuing pages with their assistant, the
// window on the display the program runs under (xvfb-run). Two figures: the time from the PRINT
// call to the traveller form being shown, over 20 runs; and the resident memory, threads and child
// processes of the host process after 10 and after 50 PRINT calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LoadedLibrary.h"
#include "support/SandboxProcess.h"
#include "support/TempFolder.h"

namespace {

using vrtf::test::ElementText;
using vrtf::test::CallResult;
using vrtf::test::LoadedLibrary;

vrtf::test::SandboxProcess& Sandbox() {
  static vrtf::test::SandboxProcess sandbox({"--auto-assistant", "--assistant-delay", "0"});
  return sandbox;
}

// Kept loaded to the end of the process, as the window's UI thread belongs to it.
const LoadedLibrary& Library() {
  static LoadedLibrary library;
  if (!library.Loaded()) throw std::runtime_error(library.Error());
  library.Keep();
  return library;
}

// Each call on a host thread of its own, as in the tests.
CallResult Call(const char* aExport, const std::string& aRequest) {
  CallResult result;
  std::thread host([&] { result = Library()[aExport](aRequest); });
  host.join();
  return result;
}

const std::string kReceipt =
    "<Receipt><Type>Sale</Type><Number>R-1</Number><DateTime>2026-12-13T10:00:00</DateTime>"
    "<CountryCode>IT</CountryCode><CustomerName>Li</CustomerName><CustomerSurname>Wei</CustomerSurname>"
    "<CustomerCountry>CN</CustomerCountry><CustomerIdNumber>E123</CustomerIdNumber><Lines>"
    "<productsale><Code>P1</Code><Description>Leather bag</Description><Quantity>1</Quantity>"
    "<TaxCode>2200</TaxCode><Amount>244.00</Amount></productsale></Lines>"
    "<Taxes><Tax><Type>VAT</Type><Code>2200</Code><Rate>22</Rate></Tax></Taxes>"
    "<Payments><Payment><Type>cash</Type></Payment></Payments></Receipt>";

// An open device printing to a file; closed at the end.
class Device {
 public:
  Device() {
    const std::string printer = fScratch / "printer.bin";
    const CallResult opened =
        Call("OPEN", "<TaxFree><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>bench</LogId><Connection><Type>http</Type>"
                     "<URL>" + Sandbox().BaseUrl() + "</URL><User>sandbox</User><Password>sandbox</Password>"
                     "</Connection><Parameters><FPType>File</FPType><FPAddress>" + printer +
                     "</FPAddress></Parameters></TaxFree>");
    if (opened.code != 0) throw std::runtime_error("OPEN failed: " + opened.error);
    fHandle = ElementText(opened.output, "Handle");
  }
  ~Device() { Call("CLOSE", "<TaxFree><Handle>" + fHandle + "</Handle><Parameters/></TaxFree>"); }
  CallResult Print() const {
    return Call("PRINT", "<TaxFree><Handle>" + fHandle + "</Handle><Parameters/>" + kReceipt + "</TaxFree>");
  }

 private:
  vrtf::test::TempFolder fScratch{"vrtf-bench-print"};
  std::string fHandle;
};

// Milliseconds since midnight of a log line's time stamp ("yyyy-mm-dd hh:mm:ss:zzz - ...").
long long StampMs(const std::string& aLine) {
  return ((std::stoll(aLine.substr(11, 2)) * 60 + std::stoll(aLine.substr(14, 2))) * 60 +
          std::stoll(aLine.substr(17, 2))) * 1000 + std::stoll(aLine.substr(20, 3));
}

// From the last PRINT's separator line to the page's message that the traveller form is shown;
// negative when the log does not hold both yet.
long long CallToFormVisibleMs(const std::string& aLogFile) {
  std::ifstream log(aLogFile);
  std::string line;
  long long start = -1, visible = -1;
  while (std::getline(log, line)) {
    if (line.find("------ Print") != std::string::npos) start = StampMs(line), visible = -1;
    if (start >= 0 && visible < 0 && line.find("EvtIC2IssueDataValidationSuccess") != std::string::npos)
      visible = StampMs(line);
  }
  return start >= 0 && visible >= 0 ? visible - start : -1;
}

void BM_PrintCallToFormVisible(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    const CallResult printed = device.Print();
    if (printed.code != 0) state.SkipWithError(("PRINT failed: " + printed.error).c_str());
    const std::string logFile = ElementText(printed.output, "LogFileName");
    long long ms = -1;
    for (int attempt = 0; attempt < 50 && ms < 0; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the log is written in the background
      ms = CallToFormVisibleMs(logFile);
    }
    state.SetIterationTime(static_cast<double>(ms) / 1000.0);
  }
  Sandbox().Reset();
}
BENCHMARK(BM_PrintCallToFormVisible)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p90", [](const std::vector<double>& v) {
      std::vector<double> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      return sorted[(sorted.size() * 9 + 9) / 10 - 1];
    });

struct ProcessFigures {
  double residentMb = 0;
  double threads = 0;
  double children = 0;
};

ProcessFigures Measure() {
  ProcessFigures figures;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) figures.residentMb = std::stod(line.substr(6)) / 1024.0;
    if (line.starts_with("Threads:")) figures.threads = std::stod(line.substr(8));
  }
  // Child processes: the WebKit helper processes, and anything else the calls left running.
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) continue;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (parent == self && state != "Z") ++figures.children;
  }
  return figures;
}

void BM_FiftyPrintCalls(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    for (int i = 1; i <= 50; ++i) {
      const CallResult printed = device.Print();
      if (printed.code != 0) state.SkipWithError(("PRINT failed: " + printed.error).c_str());
      if (i == 10) {
        const ProcessFigures after10 = Measure();
        state.counters["rss_mb_after_10"] = after10.residentMb;
        state.counters["threads_after_10"] = after10.threads;
        state.counters["children_after_10"] = after10.children;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // helpers that are still ending
    const ProcessFigures after50 = Measure();
    state.counters["rss_mb_after_50"] = after50.residentMb;
    state.counters["threads_after_50"] = after50.threads;
    state.counters["children_after_50"] = after50.children;
  }
  Sandbox().Reset();
}
BENCHMARK(BM_FiftyPrintCalls)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
