// The issuing window under a virtual display: the time from opening it to the page's first message,
// and to the issue form being shown (the page's EvtIC2IssueDataValidationSuccess after the form
// post), against pages served on loopback. Then the resident memory and helper processes over fifty
// windows. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "globalblue/WebForm.h"
#include "interface/Library.h"
#include "platform/UiThread.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kStartPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>Loading</p><script>"
    "window.chrome.webview.postMessage(JSON.stringify({Type: 'EvtWebJSBReady', Data: {}}));"
    "</script></body></html>";

// A small traveller form, as the issuing application shows it, that reports itself shown and then
// gives up so the window closes.
const char kFormPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><form>"
    "<label>First name <input name=\"firstname\"></label><label>Last name <input name=\"lastname\"></label>"
    "<label>Passport <input name=\"passport\"></label><button>Confirm</button></form><script>"
    "function send(o) { window.chrome.webview.postMessage(JSON.stringify(o)); }"
    "send({Type: 'EvtIC2IssueDataValidationSuccess', Data: {}});"
    "send({Type: 'EvtWebAppError', Data: {errorMessage: 'done'}});"
    "</script></body></html>";

class PageServer {
 public:
  PageServer() {
    fServer.Get("/ui", [](const httplib::Request&, httplib::Response& r) { r.set_content(kStartPage, "text/html"); });
    fServer.Post("/ui/integra",
                 [](const httplib::Request&, httplib::Response& r) { r.set_content(kFormPage, "text/html"); });
    fPort = fServer.bind_to_any_port("127.0.0.1");
    fThread = std::thread([this] { fServer.listen_after_bind(); });
    while (!fServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer() {
    fServer.stop();
    fThread.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(fPort); }

 private:
  httplib::Server fServer;
  std::thread fThread;
  int fPort = 0;
};

PageServer& Server() {
  static PageServer server;
  return server;
}

struct WindowTimes {
  double firstMessage = 0;
  double formShown = 0;
};

WindowTimes OpenOneWindow() {
  std::mutex mutex;
  std::optional<Clock::time_point> firstMessage, formShown;
  vrtf::TTF_GLOBALBLUE_WebForm form;
  form.URL = Server().URL();
  form.Language = "EN";
  form.PostData = "sessiontoken=t&action=issue&application=integra&language=EN&shellmode=true&issuemodel=%7B%7D";
  form.OnWriteLog = [&](vrtf::tVR_MessageType, const std::string& aTitle, const std::string& aText) {
    if (aTitle != "Data Received") return;
    std::lock_guard<std::mutex> guard(mutex);
    Clock::time_point now = Clock::now();
    if (!firstMessage) firstMessage = now;
    if (!formShown && aText.find("EvtIC2IssueDataValidationSuccess") != std::string::npos) formShown = now;
  };
  Clock::time_point start = Clock::now();
  form.ShowModal();
  std::lock_guard<std::mutex> guard(mutex);
  if (!firstMessage || !formShown) throw std::runtime_error("the page did not report: " + form.Error());
  return {std::chrono::duration<double>(*firstMessage - start).count(),
          std::chrono::duration<double>(*formShown - start).count()};
}

double Percentile90(const std::vector<double>& aValues) {
  std::vector<double> sorted = aValues;
  std::sort(sorted.begin(), sorted.end());
  size_t rank = (sorted.size() * 9 + 9) / 10;  // nearest rank
  return sorted[std::min(rank, sorted.size()) - 1];
}

// One window per repetition; the first repetition is the cold one (UI thread and GTK start).
void BM_WindowToFirstPageMessage(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(OpenOneWindow().firstMessage);
}
BENCHMARK(BM_WindowToFirstPageMessage)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p90", Percentile90);

void BM_WindowToIssueFormShown(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(OpenOneWindow().formShown);
}
BENCHMARK(BM_WindowToIssueFormShown)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p90", Percentile90);

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

size_t HelperProcesses() {
  size_t count = 0;
  const std::string self = std::string(" ").append(std::to_string(getpid())) + " ";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.compare(close + 3, self.size(), self) == 0) ++count;
  }
  return count;
}

// Resident memory after 10 and after 50 windows, and the helper processes left once they are gone.
void BM_FiftyWindows(benchmark::State& state) {
  for (auto _ : state) {
    double after10 = 0;
    for (int i = 1; i <= 50; ++i) {
      OpenOneWindow();
      if (i == 10) after10 = ResidentMegabytes();
    }
    state.counters["rss_after_10_MB"] = after10;
    state.counters["rss_after_50_MB"] = ResidentMegabytes();
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (HelperProcesses() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.counters["helper_processes_left"] = static_cast<double>(HelperProcesses());
  }
}
BENCHMARK(BM_FiftyWindows)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  vrtf::LoadLibraryState();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vrtf::UnloadLibraryState();
  return 0;
}
