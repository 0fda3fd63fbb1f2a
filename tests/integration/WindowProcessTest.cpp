// The desktop in its own process, through the built library as hosts load it: the host keeps no
// GTK or WebKit, hosts that run GLib's loop themselves keep their callbacks, and every way the
// window or its host can end ends the call or leaves nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "globalblue/GlobalBlueSession.h"
#include "platform/WindowProgram.h"
#include "support/LoadedLibrary.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace vrtf::test {
namespace {

std::string Receipt() {
  return "<Receipt><Type>Sale</Type><Number>R-1</Number><DateTime>2026-12-13T09:00:00</DateTime>"
         "<CountryCode>IT</CountryCode><StoreCode>ST</StoreCode><TillCode>T1</TillCode><OperatorCode>OP</OperatorCode>"
         "<CustomerName>Li</CustomerName><CustomerSurname>Wei</CustomerSurname><CustomerCountry>CN</CustomerCountry>"
         "<Lines><productsale><Code>P1</Code><Description>Bag</Description><Quantity>1</Quantity><UOM>pz</UOM>"
         "<TaxCode>2200</TaxCode><Amount>122.00</Amount></productsale></Lines>"
         "<Taxes><Tax><Type>VAT</Type><Code>2200</Code><Rate>22</Rate></Tax></Taxes>"
         "<Payments><Payment><Type>cash</Type></Payment></Payments></Receipt>";
}

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

std::vector<int> ChildrenOf(int aParent) {
  std::vector<int> children;
  const std::string parent = std::to_string(aParent);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(entry.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    size_t start = stat.find(' ', close + 3);
    if (start != std::string::npos && stat.compare(start + 1, parent.size() + 1, parent + " ") == 0) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

std::string CommandOf(int aPid) {
  std::string name = ReadFile("/proc/" + std::to_string(aPid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Alive and not a zombie.
bool Running(int aPid) {
  std::string stat = ReadFile("/proc/" + std::to_string(aPid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// aPid and every process below it.
std::vector<int> Tree(int aPid) {
  std::vector<int> all{aPid};
  for (size_t i = 0; i < all.size(); ++i) {
    for (int child : ChildrenOf(all[i])) all.push_back(child);
  }
  return all;
}

// Resident memory of aPid in kB (VmRSS), 0 when it is gone.
long ResidentKb(int aPid) {
  const std::string status = ReadFile("/proc/" + std::to_string(aPid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

bool Until(const std::function<bool()>& aCondition, int aSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

template <class Options>
class WindowSuite : public GbSandboxSuite<Options> {
 protected:
  using GbSandboxSuite<Options>::Sandbox;
  using GbSandboxSuite<Options>::Url;

  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "needs a display (the test command runs it under xvfb-run)";
    GbSandboxSuite<Options>::SetUp();
    if (this->IsSkipped()) return;
    ASSERT_TRUE(Library().Loaded()) << Library().Error();
    printerFile_ = MakeTempFolder("printer") + "/escpos.bin";
  }
  void TearDown() override {
    if (handle_ > 0) CallOnHostThread("CLOSE", GbHandleRequest(handle_));
    GbSandboxSuite<Options>::TearDown();
  }

  std::string OpenRequest(const std::string& aMore = "") const {
    return GbOpenRequest(Url(), "<FPType>File</FPType><FPAddress>" + printerFile_ + "</FPAddress>" + aMore);
  }
  void Open(const std::string& aMore = "") {
    const CallResult opened = CallOnHostThread("OPEN", OpenRequest(aMore));
    ASSERT_EQ(opened.code, 0) << opened.error;
    handle_ = std::stoi(ElementText(opened.output, "Handle"));
  }
  static LoadedLibrary& Library() {
    static LoadedLibrary library;
    library.Keep();
    return library;
  }
  static CallResult CallOnHostThread(const char* aExport, const std::string& aRequest) {
    CallResult result;
    std::thread host([&] { result = Library()[aExport](aRequest); });
    host.join();
    return result;
  }
  bool FormPosted() const {
    for (const auto& request : Sandbox().Requests()) {
      if (request["path"] == "/ui/integra") return true;
    }
    return false;
  }
  std::string PostedToken() const {
    for (const auto& request : Sandbox().Requests()) {
      if (request["path"] != "/ui/integra") continue;
      const std::string body = request["body"];
      size_t at = body.find("sessiontoken=");
      if (at != std::string::npos) return body.substr(at + 13, body.find('&', at) - at - 13);
    }
    return "";
  }
  // The built library's window program: a child of this process other than the one of the layers
  // linked into the test program.
  static int LibraryWindowProgram() {
    const int linkedCopy = platform::WindowProgramProcessId();
    for (int child : ChildrenOf(getpid())) {
      if (child != linkedCopy && CommandOf(child) == "vrtf-window" && Running(child)) return child;
    }
    return 0;
  }

  std::string printerFile_;
  int handle_ = 0;
};

struct Assisted {
  static std::vector<std::string> Get() { return {"--auto-assistant", "--assistant-delay", "0", "--shop-id", "S1"}; }
};
// Nobody completes the form: the window waits for a person.
struct Unattended {
  static std::vector<std::string> Get() { return {"--shop-id", "S1"}; }
};

using WindowProcess = WindowSuite<Assisted>;
using WindowProcessUnattended = WindowSuite<Unattended>;

TEST_F(WindowProcess, AfterAPrintTheHostMapsNoGtkOrWebKitAndHasAtMostTwoMoreThreads) {
  Open();
  const size_t threadsBefore = ThreadCount();
  const CallResult printed = CallOnHostThread("PRINT", GbHandleRequest(handle_, Receipt()));
  ASSERT_EQ(printed.code, 0) << printed.output << printed.error;
  const std::string maps = ReadFile("/proc/self/maps");
  for (const char* library : {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
  EXPECT_LE(ThreadCount(), threadsBefore + 2);
  EXPECT_GT(LibraryWindowProgram(), 0);
}

// A host that runs GLib's default main loop itself calls PRINT from a worker thread: the PRINT
// issues the form, and every callback of the host ran on the host's main thread.
TEST_F(WindowProcess, GtkAndGlibHostsKeepTheirCallbacksOnTheirOwnThreadDuringAPrint) {
#if defined(__SANITIZE_ADDRESS__)
  // An AddressSanitizer build of the library loads only into programs built with it, not into
  // Python; the normal build runs both hosts.
  GTEST_SKIP() << "runs in the normal build";
#endif
  const std::string folder = MakeTempFolder("glib-host");
  std::ofstream(folder + "/open.xml") << OpenRequest();
  std::ofstream(folder + "/print.xml") << "<TaxFree><Handle>{{HANDLE}}</Handle><Parameters/>" + Receipt() + "</TaxFree>";
  for (const char* mode : {"gtk", "glib"}) {
    SCOPED_TRACE(mode);
    const std::string command = std::string("/usr/bin/python3 ") + VRTF_SOURCE_DIR +
                                "/tests/integration/hosts/glib_host.py " + mode + " " + VRTF_LIBRARY_PATH + " " +
                                folder + "/open.xml " + folder + "/print.xml > " + folder + "/out.json 2> " + folder +
                                "/err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder + "/err.txt");
    const nlohmann::json outcome = nlohmann::json::parse(ReadFile(folder + "/out.json"), nullptr, false);
    ASSERT_TRUE(outcome.is_object()) << ReadFile(folder + "/out.json") << ReadFile(folder + "/err.txt");
    ASSERT_TRUE(outcome.contains("print")) << outcome.dump();
    EXPECT_EQ(outcome["print"][0], 0) << outcome.dump();
    EXPECT_EQ(ElementText(outcome["print"][1], "Error"), "False");
    EXPECT_EQ(outcome["callbacks"]["other"], 0) << outcome.dump();
    EXPECT_GT(outcome["callbacksDuringPrint"].get<int>(), 0) << outcome.dump();
  }
}

// The host dies (kill -9) while the window is up: the window program and the browser's processes
// go too. The form post's session token was never in the program's arguments or environment.
TEST_F(WindowProcessUnattended, TheHostKilledDuringPrintLeavesNoProcessBehind) {
  const std::string folder = MakeTempFolder("killed-host");
  std::ofstream(folder + "/open.xml") << OpenRequest();
  std::ofstream(folder + "/print.xml") << "<TaxFree><Handle>{{HANDLE}}</Handle><Parameters/>" + Receipt() + "</TaxFree>";
  const std::string out = folder + "/out.txt";
  std::vector<std::string> arguments = {VRTF_HOST_PATH, "--library", VRTF_LIBRARY_PATH, "OPEN", folder + "/open.xml",
                                        "PRINT", folder + "/print.xml"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t host = -1;
  ASSERT_EQ(posix_spawn(&host, VRTF_HOST_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  ASSERT_TRUE(Until([&] { return FormPosted(); }, 60)) << ReadFile(out);
  std::vector<int> program = ChildrenOf(host);
  ASSERT_EQ(program.size(), 1u);
  EXPECT_EQ(CommandOf(program[0]), "vrtf-window");
  const std::vector<int> tree = Tree(program[0]);
  EXPECT_GE(tree.size(), 2u);  // the program and the browser's processes
  const std::string token = PostedToken();
  ASSERT_FALSE(token.empty());
  for (const char* place : {"cmdline", "environ"}) {
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(program[0]) + "/" + place).find(token), std::string::npos) << place;
  }

  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  EXPECT_TRUE(Until(
      [&] {
        for (int pid : tree) {
          if (Running(pid)) return false;
        }
        return true;
      },
      20));
}

// The window program is killed while the window waits for the traveller: PRINT ends at once with a
// clear error; the next PRINT starts a new program.
TEST_F(WindowProcessUnattended, TheWindowProgramKilledDuringPrintEndsTheCall) {
  Open();
  CallResult printed;
  std::thread host([&] { printed = Library()["PRINT"](GbHandleRequest(handle_, Receipt())); });
  ASSERT_TRUE(Until([&] { return FormPosted(); }, 60));
  const int program = LibraryWindowProgram();
  ASSERT_GT(program, 0);
  kill(program, SIGKILL);
  host.join();
  EXPECT_EQ(printed.code, -1);
  EXPECT_EQ(printed.error, "The issuing window ended unexpectedly: the window program was ended by signal Killed");
  EXPECT_EQ(ElementText(printed.output, "Error"), "True");

  Sandbox().SetScenario({{"kind", "web-app-error"}, {"message", "again"}});
  const CallResult again = CallOnHostThread("PRINT", GbHandleRequest(handle_, Receipt()));
  EXPECT_EQ(again.error, "again");
  EXPECT_NE(LibraryWindowProgram(), program);
}

// The issuing page does not load within WindowLoadTimeout seconds: the call ends with the reason.
TEST_F(WindowProcessUnattended, APageThatDoesNotLoadEndsTheCallAfterWindowLoadTimeout) {
  Open("<WindowLoadTimeout>1</WindowLoadTimeout>");
  Sandbox().SetScenario({{"kind", "page-never-ready"}, {"delayMs", 3000}});
  const CallResult printed = CallOnHostThread("PRINT", GbHandleRequest(handle_, Receipt()));
  EXPECT_EQ(printed.code, -1);
  EXPECT_EQ(printed.error, "The issuing page " + Url() + "/ui did not load within 1 s");

  const CallResult bad = CallOnHostThread("OPEN", OpenRequest("<WindowLoadTimeout>soon</WindowLoadTimeout>"));
  EXPECT_EQ(bad.code, -1);
  EXPECT_EQ(bad.error, "WindowLoadTimeout must be a whole number of seconds from 0 to 86400, not \"soon\"");
}

// Fifty PRINTs in one host: one window program serves them all, and neither it nor the browser's
// processes below it grow. The memory bound leaves room for WebKit's caches and lazily collected
// script heap, which wander by a few MB between forms, while a browser context or page kept per
// form (a few MB each) would pass it well before the fiftieth.
TEST_F(WindowProcess, FiftyPrintsKeepTheWindowProgramsMemoryAndProcessesFlat) {
  Open();
  int program = 0;
  size_t processesAfter10 = 0;
  long residentAfter10 = 0;
  const auto resident = [](int aProgram) {
    long total = 0;
    for (int pid : Tree(aProgram)) total += ResidentKb(pid);
    return total;
  };
  for (int i = 1; i <= 50; ++i) {
    const CallResult printed = CallOnHostThread("PRINT", GbHandleRequest(handle_, Receipt()));
    ASSERT_EQ(printed.code, 0) << "PRINT " << i << ": " << printed.output << printed.error;
    ASSERT_EQ(ElementText(printed.output, "Error"), "False") << "PRINT " << i << ": " << printed.output;
    if (i == 10) {
      program = LibraryWindowProgram();
      ASSERT_GT(program, 0);
      processesAfter10 = Tree(program).size();
      residentAfter10 = resident(program);
    }
  }
  size_t posts = 0;
  for (const auto& request : Sandbox().Requests()) posts += request["path"] == "/ui/integra" ? 1 : 0;
  EXPECT_EQ(posts, 50u);  // every form went through the window
  EXPECT_EQ(LibraryWindowProgram(), program);
  EXPECT_EQ(Tree(program).size(), processesAfter10);
  const long residentAfter50 = resident(program);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's quarantine of freed memory grows with every form
  EXPECT_LE(residentAfter50, residentAfter10 + 30 * 1024) << residentAfter10 << " kB after 10, " << residentAfter50
                                                         << " kB after 50";
#endif
  RecordProperty("resident_kB_after_10", std::to_string(residentAfter10));
  RecordProperty("resident_kB_after_50", std::to_string(residentAfter50));
  RecordProperty("processes", std::to_string(processesAfter10));
}

// The window program cannot start: its libraries do not load (the dynamic loader's status 127
// before any hello), or it is not there. PRINT ends at once as a failed browser start, with the
// texts for a missing browser engine in the first case, and names the places looked in in the
// second.
TEST_F(WindowProcess, AWindowProgramThatCannotStartEndsThePrintAsAFailedBrowserStart) {
  const std::string folder = MakeTempFolder("no-window");
  const std::string standIn = folder + "/vrtf-window";
  std::ofstream(standIn) << "#!/bin/sh\nexit 127\n";
  ASSERT_EQ(chmod(standIn.c_str(), 0755), 0);
  const std::string missing = folder + "/none/vrtf-window";
  struct Case {
    std::string program, error, box;
  };
  const Case cases[] = {
      {standIn,
       "Errore inizializzazione Edge WebView2: the window program " + standIn +
           " did not start: the window program exited with status 127 (its libraries, GTK 3 and WebKitGTK 4.1, "
           "may be missing)",
       "WebKitGTK non disponibile."},
      {missing,
       "Errore inizializzazione Edge WebView2: the window program vrtf-window is missing (looked for " + missing +
           "; VRTF_WINDOW_PROGRAM names another place)",
       "Impossibile avviare la finestra di emissione."},
  };
  // A running program would serve the PRINT: it goes first, and the library reaps it.
  if (const int running = LibraryWindowProgram(); running > 0) {
    kill(running, SIGKILL);
    ASSERT_TRUE(Until([&] { return !std::filesystem::exists("/proc/" + std::to_string(running)); }, 10));
  }
  const std::string saved = std::getenv("VRTF_WINDOW_PROGRAM");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    setenv("VRTF_WINDOW_PROGRAM", c.program.c_str(), 1);
    Open();  // its warm start fails too, and OPEN does not mind
    const CallResult printed = CallOnHostThread("PRINT", GbHandleRequest(handle_, Receipt()));
    EXPECT_EQ(printed.code, -1);
    EXPECT_EQ(printed.error, c.error);
    EXPECT_EQ(ElementText(printed.output, "Error"), "True");
    EXPECT_FALSE(FormPosted());
    // Without a window program the box cannot show: its text goes to the host's log, beside the
    // device's, written by the log writer's thread.
    const std::filesystem::path logs =
        std::filesystem::path(ElementText(printed.output, "LogFileName")).parent_path().parent_path();
    EXPECT_TRUE(Until(
        [&] {
          for (const auto& file : std::filesystem::recursive_directory_iterator(logs)) {
            if (file.is_regular_file() && ReadFile(file.path().string()).find(c.box) != std::string::npos) return true;
          }
          return false;
        },
        5))
        << "no \"" << c.box << "\" in the logs under " << logs;
    CallOnHostThread("CLOSE", GbHandleRequest(handle_));
    handle_ = 0;
  }
  setenv("VRTF_WINDOW_PROGRAM", saved.c_str(), 1);
}

}  // namespace
}  // namespace vrtf::test
