// The issuing window under a virtual display: the time from opening it to the page's first message,
// to the form post reaching the server (warm: the window program started ahead), and to the issue
// form being shown (the page's EvtIC2IssueDataValidationSuccess after the form post), against pages
// served on loopback; beside it, a bare WebKit load of the same page in a fresh python3-gi process.
// Then this process's resident memory and threads, and the window program's processes, over fifty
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
    fServer.Post("/ui/integra", [this](const httplib::Request&, httplib::Response& r) {
      {
        std::lock_guard<std::mutex> guard(fMutex);
        fLastPost = Clock::now();
      }
      r.set_content(kFormPage, "text/html");
    });
    fPort = fServer.bind_to_any_port("127.0.0.1");
    fThread = std::thread([this] { fServer.listen_after_bind(); });
    while (!fServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer() {
    fServer.stop();
    fThread.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  Clock::time_point LastPost() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLastPost;
  }

 private:
  std::mutex fMutex;
  Clock::time_point fLastPost;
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
  double formPosted = 0;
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
          std::chrono::duration<double>(Server().LastPost() - start).count(),
          std::chrono::duration<double>(*formShown - start).count()};
}

double Percentile90(const std::vector<double>& aValues) {
  std::vector<double> sorted = aValues;
  std::sort(sorted.begin(), sorted.end());
  size_t rank = (sorted.size() * 9 + 9) / 10;  // nearest rank
  return sorted[std::min(rank, sorted.size()) - 1];
}

// One window per repetition; the first repetition is the cold one (the window program starts).
void BM_WindowToFirstPageMessage(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(OpenOneWindow().firstMessage);
}
BENCHMARK(BM_WindowToFirstPageMessage)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p90", Percentile90);

// The window program and its browser started ahead, as OPEN does: the call to the form post.
void BM_WarmWindowToFormPost(benchmark::State& state) {
  vrtf::TTF_GLOBALBLUE_WebForm::Prepare();
  OpenOneWindow();  // the browser's first page
  for (auto _ : state) state.SetIterationTime(OpenOneWindow().formPosted);
}
BENCHMARK(BM_WarmWindowToFormPost)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A bare WebKit page load of the same page in a fresh process (python3-gi), from the start of the
// process to the load's end.
void BM_BareWebKitLoadInAFreshProcess(benchmark::State& state) {
  const std::string script =
      "import sys, time; t = time.monotonic(); import gi; gi.require_version('Gtk', '3.0');"
      "gi.require_version('WebKit2', '4.1'); from gi.repository import Gtk, WebKit2;"
      "w = Gtk.Window(); v = WebKit2.WebView(); w.add(v); w.show_all();"
      "v.connect('load-changed', lambda v, e: (print(time.monotonic() - t), Gtk.main_quit()) "
      "if e == WebKit2.LoadEvent.FINISHED else None); v.load_uri(sys.argv[1]); Gtk.main()";
  for (auto _ : state) {
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + Server().URL() + "/ui";
    Clock::time_point start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    char line[64] = {0};
    if (!child || !fgets(line, sizeof line, child)) throw std::runtime_error("python3-gi with WebKit2 4.1 is needed");
    pclose(child);
    (void)start;
    state.SetIterationTime(std::stod(line));
  }
}
BENCHMARK(BM_BareWebKitLoadInAFreshProcess)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

std::vector<int> ChildrenOf(int aParent) {
  std::vector<int> children;
  const std::string parent = std::string(" ").append(std::to_string(aParent)) + " ";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.compare(close + 3, parent.size(), parent) == 0) children.push_back(std::stoi(name));
  }
  return children;
}

// The window program and the browser's processes below it.
size_t WindowProcesses() {
  std::vector<int> all = ChildrenOf(getpid());
  for (size_t i = 0; i < all.size(); ++i) {
    for (int child : ChildrenOf(all[i])) all.push_back(child);
  }
  return all.size();
}

size_t Threads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// This process's resident memory and threads before and after fifty windows, and the window
// program's processes after ten and after fifty.
void BM_FiftyWindows(benchmark::State& state) {
  for (auto _ : state) {
    const double before = ResidentMegabytes();
    const size_t threadsBefore = Threads();
    size_t after10 = 0;
    for (int i = 1; i <= 50; ++i) {
      OpenOneWindow();
      if (i == 10) after10 = WindowProcesses();
    }
    state.counters["host_rss_before_MB"] = before;
    state.counters["host_rss_after_50_MB"] = ResidentMegabytes();
    state.counters["host_threads_added"] = static_cast<double>(Threads()) - static_cast<double>(threadsBefore);
    state.counters["window_processes_after_10"] = static_cast<double>(after10);
    state.counters["window_processes_after_50"] = static_cast<double>(WindowProcesses());
  }
}
BENCHMARK(BM_FiftyWindows)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The library's layers are linked in here, away from the window program beside the library.
  setenv("VRTF_WINDOW_PROGRAM", VRTF_WINDOW_PROGRAM_PATH, 0);
  vrtf::LoadLibraryState();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vrtf::UnloadLibraryState();
  return 0;
}
