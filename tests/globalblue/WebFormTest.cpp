// The issuing web window against pages served on loopback, in a real browser on the test's display:
// every event it handles, its log lines, its results, the close question and its failure paths.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Application.h"
#include "base/DateTime.h"
#include "base/VrError.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/VoucherContent.h"
#include "globalblue/WebForm.h"
#include "platform/BrowserWindow.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/MessageBox.h"
#include "platform/UiThread.h"
#include "platform/WindowProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

// The process environment, copied without display variables by AbortsAtOnce for the child it
// starts.
extern char** environ;

namespace vrtf {
namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxKind;

// One call of the form's OnWriteLog, as recorded.
struct LogEntry {
  tVR_MessageType Type;
  std::string Title;
  std::string Text;
};

// A page that talks to the window the way the service's web application does.
std::string Page(const std::string& aScript) {
  // send posts the object as JSON text to the window. whenHooked polls every 10 ms until
  // console.log is no longer the browser's native function, so the page's console calls run only
  // once the window has replaced it.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
         "function send(o) { window.chrome.webview.postMessage(JSON.stringify(o)); }"
         "function whenHooked(f) { var t = setInterval(function() {"
         "  if (String(console.log).indexOf('[native code]') < 0) { clearInterval(t); f(); } }, 10); }"
         "</script></head><body><p>page</p><script>" +
         aScript + "</script></body></html>";
}

// The issued form as the page delivers it: one traveller with an address in Italy (380).
std::string PdfPrintEvent(const std::string& aDataMembers) {
  // Builds a send call of an EvtPdfPrint whose Data object holds the given members.
  return "send({Type: 'EvtPdfPrint', Data: {" + aDataMembers + "}});";
}

// The application's own pace: validate, then confirm; the window answers EvtConfirmIssue, which the
// page catches by wrapping JSB_SendEvent, and then the form comes back.
std::string IssuingPage(const std::string& aPdfData) {
  // The two sends run as the page loads. The EvtPdfPrint is sent only when the window calls
  // JSB_SendEvent with EvtConfirmIssue.
  return Page(
      "window.JSB_SendEvent = function(e) { if (e.Type === 'EvtConfirmIssue') {" + PdfPrintEvent(aPdfData) +
      "} };"
      "send({Type: 'EvtIC2IssueDataValidationSuccess', Data: {}});"
      "send({Type: 'EvtIntegraConfirmedIssueResponse', Data: {}});");
}

// The body posted to /ui/integra. It holds a percent-encoded value, a piece "novalue" without "=",
// and an empty value; the issuing test checks how each arrives.
const char kPostData[] =
    "sessiontoken=tok-1&action=issue&issuemodel=%7B%22d%22%3A%22%C3%A8+%5C%22q%22%7D&novalue&empty=&version=1.0";

const char kUnavailableBox[] =
    "WebKitGTK non disponibile.\n"
    "Assicurati che WebKitGTK sia installato (pacchetto Debian libwebkit2gtk-4.1-0).\n"
    "\n"
    "Download: https://packages.debian.org/bookworm/libwebkit2gtk-4.1-0";

// Pages and refusals are served from maps under fMutex, and message boxes are answered by a
// responder. Every log line or box notifies fChanged, so WaitFor can wake on it.
class WebFormTest : public ::testing::Test {
 protected:
  // dataHome is static, so one folder serves the whole suite. gCountries holds only Italy, so a
  // residence code of 380 maps to "ITA" and any other code finds no country.
  static void SetUpTestSuite() {
    // The browser's data goes below the run's folder, not the home folder.
    static const std::string dataHome = test::MakeTempFolder("xdg-data");
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    gCountries.clear();
    auto italy = std::make_unique<kTaxFree_GLOBALBLUE_Country>();
    italy->AlpCode3 = "ITA";
    italy->AlpCode2 = "IT";
    italy->CountryCode = 380;
    gCountries.push_back(std::move(italy));
  }
  static void TearDownTestSuite() { gCountries.clear(); }

  void SetUp() override {
    // The handler runs on the server's thread. A path in fStatuses is refused with that status
    // before fPages is looked at, and a path in neither gets 404. The page is copied under the
    // lock and sent after it is released.
    fServer.Handle([this](const httplib::Request& aRequest, httplib::Response& aResponse) {
      std::string page;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        auto status = fStatuses.find(aRequest.path);
        if (status != fStatuses.end()) {
          aResponse.status = status->second;
          aResponse.set_content("<html><body>refused</body></html>", "text/html");
          return;
        }
        auto found = fPages.find(aRequest.path);
        if (found == fPages.end()) {
          aResponse.status = 404;
          return;
        }
        page = found->second;
      }
      aResponse.set_content(page, "text/html; charset=utf-8");
    });
    // fAnswer is copied under the lock and called outside it, so an answer may block or touch
    // other state without holding fMutex. With no answer set, a question gets Yes and any other
    // box gets Ok.
    platform::SetMessageBoxResponder([this](MessageBoxKind aKind, const std::string& aText) {
      std::function<MessageBoxAnswer(MessageBoxKind, const std::string&)> answer;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        fBoxes.push_back(aText);
        answer = fAnswer;
      }
      fChanged.notify_all();
      if (answer) return answer(aKind, aText);
      return aKind == MessageBoxKind::Question ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
    });
  }

  // Without this reset, boxes in later tests would call into this destroyed fixture.
  void TearDown() override { platform::SetMessageBoxResponder(nullptr); }

  void Serve(const std::string& aPath, const std::string& aPage) {
    std::lock_guard<std::mutex> guard(fMutex);
    fPages[aPath] = aPage;
  }

  // The log hook may be called from the window's threads, so it appends under fMutex and then
  // notifies waiters.
  void Prepare(TTF_GLOBALBLUE_WebForm& aForm, const std::string& aLanguage = "EN") {
    aForm.URL = fServer.BaseURL();
    aForm.Language = aLanguage;
    aForm.PostData = kPostData;
    aForm.OnWriteLog = [this](tVR_MessageType aType, const std::string& aTitle, const std::string& aText) {
      {
        std::lock_guard<std::mutex> guard(fMutex);
        fLog.push_back({aType, aTitle, aText});
      }
      fChanged.notify_all();
    };
  }

  // Blocks the calling thread until the window ends.
  TModalResult Show(TTF_GLOBALBLUE_WebForm& aForm, const std::string& aLanguage = "EN") {
    Prepare(aForm, aLanguage);
    return aForm.ShowModal();
  }

  std::vector<LogEntry> Log() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLog;
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fBoxes;
  }
  // Matches title, text and type, with info as the default type.
  bool Logged(const std::string& aTitle, const std::string& aText, tVR_MessageType aType = tVR_MessageType::let_info) {
    for (const LogEntry& entry : Log()) {
      if (entry.Title == aTitle && entry.Text == aText && entry.Type == aType) return true;
    }
    return false;
  }
  size_t CountLogged(const std::string& aTitle, const std::string& aText) {
    size_t count = 0;
    for (const LogEntry& entry : Log()) count += entry.Title == aTitle && entry.Text == aText;
    return count;
  }
  // Waits (generously) until the predicate holds on the log.
  bool WaitFor(const std::function<bool()>& aCondition) {
    // The predicate reads the log through Log() or Boxes(), which lock fMutex themselves, so the
    // lock is released around it. The predicate is checked on each notification, and after 60 s
    // wait_for returns its last result.
    std::unique_lock<std::mutex> lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(60), [&] {
      lock.unlock();
      bool met = aCondition();
      lock.lock();
      return met;
    });
  }
  // The log as text for failure messages: "E" marks errors, "I" everything else.
  std::string Dump() {
    std::string text;
    for (const LogEntry& entry : Log()) {
      text += (entry.Type == tVR_MessageType::let_error ? "E " : "I ") + entry.Title + " | " + entry.Text + "\n";
    }
    return text;
  }
  // Shows the window on a thread of its own, as a host thread would; Result() waits for its end.
  void ShowInBackground(TTF_GLOBALBLUE_WebForm& aForm, const std::string& aLanguage = "EN") {
    Prepare(aForm, aLanguage);
    // The thread holds aForm by reference, so the form must outlive Result(). fResult is read only
    // after the join.
    fShowing = std::thread([this, &aForm] { fResult = aForm.ShowModal(); });
  }
  // Joins the showing thread, if one runs, before returning its result.
  TModalResult Result() {
    if (fShowing.joinable()) fShowing.join();
    return fResult;
  }
  // This log line means the posted page has loaded and the form is up.
  bool WaitForForm() {
    return WaitFor([this] { return CountLogged("NavigationCompleted", "POST response loaded - showing form") > 0; });
  }

  // The server's recorded requests, keeping POSTs only.
  std::vector<test::RecordedRequest> Posts() {
    std::vector<test::RecordedRequest> posts;
    for (const test::RecordedRequest& request : fServer.Requests()) {
      if (request.Method == "POST") posts.push_back(request);
    }
    return posts;
  }

  test::LoopbackHttpServer fServer;
  std::mutex fMutex;
  // Notified on each log line and each box.
  std::condition_variable fChanged;
  std::map<std::string, std::string> fPages;
  // Paths refused with an HTTP status instead of a page.
  std::map<std::string, int> fStatuses;
  std::vector<LogEntry> fLog;
  std::vector<std::string> fBoxes;
  // Answers boxes when set; otherwise the responder's default applies.
  std::function<MessageBoxAnswer(MessageBoxKind, const std::string&)> fAnswer;
  std::thread fShowing;
  // Stays mrNone until a background ShowModal returns.
  TModalResult fResult = TModalResult::mrNone;
};

// The processes whose parent is aParent, alive (zombies included) or not yet reaped.
std::vector<int> ChildrenOf(int aParent) {
  // Reads /proc/<pid>/stat for every numeric entry, keeping those whose parent field equals
  // aParent.
  std::vector<int> children;
  const std::string parent = std::to_string(aParent);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = test::ReadFile(entry.path().string() + "/stat");
    // The command name in parentheses may hold spaces or ')', so the last ')' marks its end.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After ") S " comes the parent's id.
    size_t start = stat.find(' ', close + 3);
    if (start == std::string::npos) continue;
    // The trailing space keeps parent 12 from matching 123.
    if (stat.compare(start + 1, parent.size() + 1, parent + " ") == 0) children.push_back(std::stoi(name));
  }
  return children;
}

// The window program and every process below it (the browser's web and network processes).
size_t WindowProcessCount() {
  // Walks the tree depth-first, counting each descendant once; this process itself is not counted.
  std::vector<int> pending = ChildrenOf(getpid());
  size_t count = 0;
  while (!pending.empty()) {
    int pid = pending.back();
    pending.pop_back();
    ++count;
    for (int child : ChildrenOf(pid)) pending.push_back(child);
  }
  return count;
}

// Resident memory of a process in kB.
long ResidentKb(int aPid) {
  // VmRSS is followed by spaces, the number and " kB"; stol skips the spaces and stops at the
  // unit. Without the line the result is -1.
  std::string status = test::ReadFile("/proc/" + std::to_string(aPid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The number of windows and boxes the window program shows.
size_t Shown(const char* aKind) {
  // Parsing without exceptions gives a discarded value on bad text, which is no object, so the
  // result is 0. Items under aKind are counted when their "visible" is true, and a missing list
  // counts as empty.
  nlohmann::json desktop = nlohmann::json::parse(platform::DescribeDesktop(), nullptr, false);
  if (!desktop.is_object()) return 0;
  size_t count = 0;
  for (const nlohmann::json& item : desktop.value(aKind, nlohmann::json::array())) count += item.value("visible", false);
  return count;
}

// One issue from the start page to mrOk. The transaction id 9007199254740991 is 2^53 - 1, the
// largest integer a double holds exactly, and it must come back as that text. The traveller's
// "PASSPORT" comes back as "passport".
TEST_F(WebFormTest, IssuesTheFormThroughEveryStepAndLogsEachOne) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", IssuingPage("content: 'VGVzdA==', mimeType: 'text/plain', encoding: 'utf-8',"
                                   "totalGrossAmount: 123.45, transactionID: 9007199254740991,"
                                   "numericDocIdentifier: '000123',"
                                   "Traveller: {firstname: 'Zoë', lastname: 'Ng', documenttype: 'PASSPORT',"
                                   " passportnumber: 'P1', passportcountry: 'CHN', dateofbirth: '1980-02-29'},"
                                   "TravellerAddress: {address: 'Via 1', zip: '00100', city: 'Roma', email: 'z@x',"
                                   " mobilenumber: '+39', countryofresidence: 380}"));
  TTF_GLOBALBLUE_WebForm form;
  // Dump puts the whole log into the failure message.
  ASSERT_EQ(Show(form), TModalResult::mrOk) << Dump();

  const std::string url = fServer.BaseURL();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Navigate", url},
      {"WebView2", "Ready"},
      {"StartNavigation", url + "/ui"},
      {"NavigationStarting", "Injecting JSB_SendEvent"},
      {"NavigationCompleted", "Page loaded successfully"},
      {"NavigationCompleted", "fInitialNavigated=False, fPostExecuted=False"},
      {"NavigationCompleted", "Initial /ui loaded - Clearing localStorage and executing POST"},
      {"Navigate2 (POST)", url + "\r\n" + kPostData},
      {"ExecuteScript POST", "Submitting form to /ui/integra"},
      {"NavigationStarting", "Injecting JSB_SendEvent"},
      {"Data Received", "\"{\\\"Type\\\":\\\"EvtIC2IssueDataValidationSuccess\\\",\\\"Data\\\":{}}\""},
      {"Data Received", "\"{\\\"Type\\\":\\\"EvtIntegraConfirmedIssueResponse\\\",\\\"Data\\\":{}}\""},
      {"ReceiveEvent", "EvtIntegraConfirmedIssueResponse - Proceeding to issue"},
      {"FormHide", "Form is hiding, ModalResult=1"},
  };
  // The page's own events and the second load's completion interleave as the browser schedules
  // them; each line appears, in this order among themselves.
  std::vector<LogEntry> log = Log();
  // at only moves forward, so each expected line must come after the one before it, whatever other
  // lines lie between them.
  size_t at = 0;
  for (const auto& [title, text] : expected) {
    while (at < log.size() && !(log[at].Title == title && log[at].Text == text)) ++at;
    ASSERT_LT(at, log.size()) << "missing " << title << " | " << text << "\n" << Dump();
    ++at;
  }
  // The POST must be sent only once, even though the page's readiness and its load completion can
  // both trigger it.
  EXPECT_EQ(CountLogged("Navigate2 (POST)", url + "\r\n" + kPostData), 1u);

  // One form post, with the values decoded and the piece without "=" left out.
  std::vector<test::RecordedRequest> posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Path, "/ui/integra");
  httplib::Params fields;
  // parse_query_text splits the body at "&" and "=" and decodes each value, so the fields are
  // compared as the server sees them.
  httplib::detail::parse_query_text(posts[0].Body, fields);
  const std::multimap<std::string, std::string> expectedFields = {
      {"sessiontoken", "tok-1"}, {"action", "issue"}, {"issuemodel", "{\"d\":\"è \\\"q\"}"},
      {"empty", ""}, {"version", "1.0"}};
  // A multimap, so a field posted twice would show up as two entries.
  const std::multimap<std::string, std::string> received(fields.begin(), fields.end());
  EXPECT_EQ(received, expectedFields) << posts[0].Body;

  EXPECT_EQ(form.Error(), "");
  EXPECT_EQ(form.Content(), "VGVzdA==");
  EXPECT_EQ(form.MimeType(), "text/plain");
  EXPECT_EQ(form.Encoding(), "utf-8");
  EXPECT_EQ(form.PdfFileName(), "");
  EXPECT_EQ(form.GrossAmount().ToString(), "123.45");
  EXPECT_EQ(form.TransactionID(), "9007199254740991");
  EXPECT_EQ(form.DocIdentifier(), "000123");
  EXPECT_EQ(form.CustomerName(), "Zoë");
  EXPECT_EQ(form.CustomerSurname(), "Ng");
  EXPECT_EQ(form.CustomerIdType(), "passport");
  EXPECT_EQ(form.CustomerIdNumber(), "P1");
  EXPECT_EQ(form.CustomerIdCountry(), "CHN");
  EXPECT_EQ(FormatXmlDate(form.CustomerDateOfBirth()), "1980-02-29");
  EXPECT_EQ(form.CustomerAddress(), "Via 1");
  EXPECT_EQ(form.CustomerZipCode(), "00100");
  EXPECT_EQ(form.CustomerCity(), "Roma");
  EXPECT_EQ(form.CustomerProvince(), "");
  EXPECT_EQ(form.CustomerEmail(), "z@x");
  EXPECT_EQ(form.CustomerMobileNumber(), "+39");
  EXPECT_EQ(form.CustomerCountry(), "ITA");
  EXPECT_TRUE(Boxes().empty());
}


// Each event ends the window with mrAbort, which the log shows as ModalResult=3. An EvtPdfPrint
// whose Data is missing or not an object gives the error "OPS! Data not found".
TEST_F(WebFormTest, EventsThatEndTheWindowSetItsResultAndError) {
  struct Case {
    const char* event;
    const char* error;
  } cases[] = {
      {"send({Type: 'EvtWebAppError', Data: {errorMessage: 'Shop not enabled'}});", "Shop not enabled"},
      {"send({Type: 'EvtIC2ActionErrorResponse', Data: {actionResponse: {errorMessage: 'Passport expired'}}});",
       "Passport expired"},
      {"send({Type: 'EvtPdfPrint'});", "OPS! Data not found"},
      {"send({Type: 'EvtPdfPrint', Data: 'not an object'});", "OPS! Data not found"},
  };
  Serve("/ui", Page(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    Serve("/ui/integra", Page(c.event));
    TTF_GLOBALBLUE_WebForm form;
    EXPECT_EQ(Show(form), TModalResult::mrAbort);
    EXPECT_EQ(form.Error(), c.error);
    EXPECT_TRUE(Logged("FormHide", "Form is hiding, ModalResult=3")) << Dump();
  }
  EXPECT_TRUE(Boxes().empty());
}

// IdentityCard matches in any case and gives "nationalid", while an unknown document kind gives
// "". A PDF form's content is written to TFGB_<numericDocIdentifier>.pdf in the voucher folder,
// and Encoding stays empty.
TEST_F(WebFormTest, StoresThePdfVoucherAndTheTravellerDocumentKind) {
  struct Case {
    const char* documentType;
    const char* idType;
  } cases[] = {{"IdentityCard", "nationalid"}, {"IDENTITYCARD", "nationalid"}, {"Passport", "passport"},
               {"DrivingLicence", ""}};
  Serve("/ui", Page(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documentType);
    // "%PDF-1.4\n\xff" in Base64: the bytes reach the file unchanged.
    Serve("/ui/integra", IssuingPage(std::string("content: 'JVBERi0xLjQK/w==', mimeType: 'application/pdf',"
                                                 "encoding: 'utf-8', numericDocIdentifier: '880042',"
                                                 "Traveller: {documenttype: '") +
                                     c.documentType + "'}"));
    TTF_GLOBALBLUE_WebForm form;
    ASSERT_EQ(Show(form), TModalResult::mrOk) << Dump();
    EXPECT_EQ(form.CustomerIdType(), c.idType);
    EXPECT_EQ(form.Encoding(), "");
    EXPECT_EQ(form.PdfFileName(), platform::JoinPath(VoucherFileFolder(), "TFGB_880042.pdf"));
    EXPECT_EQ(test::ReadFile(form.PdfFileName()), "%PDF-1.4\n\xff");
    // Without TravellerAddress the address stays empty.
    EXPECT_EQ(form.CustomerCountry(), "");
    // Removed, so the next case must write the file anew.
    std::filesystem::remove(form.PdfFileName());
  }
}

// Messages a page may send by mistake are logged and otherwise leave the window as it was (an
// issued form without its number among them); the last one ends it.
TEST_F(WebFormTest, BadPageEventsAreLoggedAndLeaveTheWindowOpen) {
  // In order, the page sends: text that is no JSON, an array, an object without Type, a Type that
  // is no string, two Data objects of the wrong shape, and a form with an impossible date. Then
  // comes a message through the other handler and, last, the error that ends the window.
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(
      "window.chrome.webview.postMessage('not json');"
      "window.chrome.webview.postMessage([1, 2]);"
      "send({Data: {}});"
      "send({Type: 5, Data: {errorMessage: 'x'}});"
      "send({Type: 'EvtWebAppError', Data: 'no object'});"
      "send({Type: 'EvtIC2ActionErrorResponse', Data: {actionResponse: 'no object'}});"
      "send({Type: 'EvtPdfPrint', Data: {content: 'Zg==', mimeType: 'text/plain',"
      "  Traveller: {firstname: 'Ann', dateofbirth: '2001-02-31'}}});"
      "window.webkit.messageHandlers.vrtfWebMessage.postMessage({Type: 'EvtWebAppError'});"
      "send({Type: 'EvtWebAppError', Data: {errorMessage: 'end'}});"));
  TTF_GLOBALBLUE_WebForm form;
  // Only the last event may end the window; every earlier one must leave it open.
  ASSERT_EQ(Show(form), TModalResult::mrAbort) << Dump();
  EXPECT_EQ(form.Error(), "end");
  // The impossible date raises inside ReceiveEvent, and that is logged as an error instead of
  // ending the window.
  EXPECT_TRUE(Logged("ReceiveEvent FATAL Exception", "VrError: Date Format invalid: [2001-02-31]",
                     tVR_MessageType::let_error))
      << Dump();
  // The message sent through the other handler is an object, not text, and is refused with this
  // error.
  EXPECT_TRUE(Logged("GetWebMessage", "Error: the page's message is not text", tVR_MessageType::let_error));
  size_t received = 0;
  for (const LogEntry& entry : Log()) received += entry.Title == "Data Received";
  // Eight: every send plus the two raw posts, while the object that is no text is not counted.
  EXPECT_EQ(received, 8u);
  EXPECT_TRUE(Logged("Data Received", "\"not json\""));
  EXPECT_TRUE(Logged("Data Received", "[1,2]"));
  // The failed EvtPdfPrint stored nothing.
  EXPECT_EQ(form.CustomerName(), "");
  EXPECT_EQ(form.DocIdentifier(), "");
  EXPECT_EQ(form.Content(), "");
}

// The delayed error ends the window 20 ms after the page's own error, so the thrown error has been
// logged by then.
TEST_F(WebFormTest, ForwardsThePageConsoleAndScriptErrorsToTheLog) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(
      "whenHooked(function() {"
      "  console.log('one', 2, true); console.error('bad'); console.warn('careful');"
      "  setTimeout(function() { throw new Error('oops'); }, 0);"
      "  setTimeout(function() { send({Type: 'EvtWebAppError', Data: {errorMessage: 'done'}}); }, 20);"
      "});"));
  TTF_GLOBALBLUE_WebForm form;
  ASSERT_EQ(Show(form), TModalResult::mrAbort) << Dump();
  EXPECT_TRUE(Logged("ConsoleLog", "one 2 true")) << Dump();
  EXPECT_TRUE(Logged("ConsoleError", "bad"));
  EXPECT_TRUE(Logged("ConsoleWarn", "careful"));
  bool scriptError = false;
  for (const LogEntry& entry : Log()) {
    scriptError |= entry.Title == "JavaScriptError" && entry.Text.find("oops") != std::string::npos;
  }
  EXPECT_TRUE(scriptError) << Dump();
}

// The page may say it is ready before its load completes; either way the form is posted once.
TEST_F(WebFormTest, PostsOnceWhenThePageIsReadyFirst) {
  // Both pages say they are ready. The ready from /ui starts the POST, so the load completion must
  // not post again. The form keeps encoding "iso-8859-7" with a text MIME type.
  Serve("/ui", Page("send({Type: 'EvtWebJSBReady', Data: {}});"));
  Serve("/ui/integra", Page("send({Type: 'EvtWebJSBReady', Data: {}});"
                            "send({Type: 'EvtPdfPrint', Data: {mimeType: 'text/plain', encoding: 'iso-8859-7'}});"));
  TTF_GLOBALBLUE_WebForm form;
  ASSERT_EQ(Show(form), TModalResult::mrOk) << Dump();
  EXPECT_EQ(CountLogged("EvtWebJSBReady", "GlobalBlue page is ready"), 2u) << Dump();
  EXPECT_EQ(CountLogged("EvtWebJSBReady", "Clearing localStorage and executing POST"), 1u);
  EXPECT_EQ(CountLogged("NavigationCompleted", "Initial /ui loaded - Clearing localStorage and executing POST"), 0u);
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(form.Encoding(), "iso-8859-7");
}

// "IT" matches in any case and gives the Italian question; any other language gives English. The
// default answer Yes ends the window with mrCancel, logged as 2.
TEST_F(WebFormTest, TheCloseQuestionFollowsTheLanguageAndYesCancels) {
  struct Case {
    const char* language;
    const char* question;
  } cases[] = {{"IT", "Vuoi davvero abbandonare l'emissione del Tax Free?"},
               {"it", "Vuoi davvero abbandonare l'emissione del Tax Free?"},
               {"EL", "Do you really want to abort the Tax Free issue?"},
               {"", "Do you really want to abort the Tax Free issue?"}};
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fLog.clear();
      fBoxes.clear();
    }
    TTF_GLOBALBLUE_WebForm form;
    ShowInBackground(form, c.language);
    ASSERT_TRUE(WaitForForm()) << Dump();
    platform::RequestCloseOfBrowserWindows();
    EXPECT_EQ(Result(), TModalResult::mrCancel);
    EXPECT_EQ(form.Error(), "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.question});
    EXPECT_TRUE(Logged("FormHide", "Form is hiding, ModalResult=2"));
  }
}

// The page polls /go, which answers 404 until the test serves it, so the form is issued only after
// the question has been answered No.
TEST_F(WebFormTest, AnsweringNoKeepsTheIssueRunning) {
  Serve("/ui", Page(""));
  // The page completes the issue once the test lets it.
  Serve("/ui/integra", Page(
      "var poll = setInterval(function() { fetch('/go').then(function(r) { if (r.ok) {"
      "  clearInterval(poll); send({Type: 'EvtPdfPrint', Data: {mimeType: 'text/plain', numericDocIdentifier: '7'}});"
      "} }); }, 20);"));
  fAnswer = [](MessageBoxKind, const std::string&) { return MessageBoxAnswer::No; };
  TTF_GLOBALBLUE_WebForm form;
  ShowInBackground(form);
  ASSERT_TRUE(WaitForForm()) << Dump();
  // The window is shown by the window program, a child of this process, not by this process.
  EXPECT_EQ(ChildrenOf(getpid()), std::vector<int>{platform::WindowProgramProcessId()});
  EXPECT_EQ(Shown("browserWindows"), 1u);
  platform::RequestCloseOfBrowserWindows();
  // Waits until the question has been asked before letting the page issue.
  ASSERT_TRUE(WaitFor([this] { return Boxes().size() == 1; }));
  Serve("/go", "go");
  EXPECT_EQ(Result(), TModalResult::mrOk) << Dump();
  EXPECT_EQ(form.DocIdentifier(), "7");
  EXPECT_TRUE(Logged("FormHide", "Form is hiding, ModalResult=1"));
  // ... and the window is gone with the call.
  EXPECT_EQ(Shown("browserWindows"), 0u);
}

// The question is up when the page issues the form: the question goes with the window and the
// result is the issued form, whatever the question's answer would have been.
TEST_F(WebFormTest, TheCloseQuestionGoesWithTheWindowWhenThePageIssues) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(
      "var poll = setInterval(function() { fetch('/go').then(function(r) { if (r.ok) {"
      "  clearInterval(poll); send({Type: 'EvtPdfPrint', Data: {mimeType: 'text/plain', numericDocIdentifier: '8'}});"
      "} }); }, 20);"));
  // Nobody answers: the question stays up.
  fAnswer = [](MessageBoxKind, const std::string&) { return MessageBoxAnswer::Unavailable; };
  TTF_GLOBALBLUE_WebForm form;
  ShowInBackground(form);
  ASSERT_TRUE(WaitForForm()) << Dump();
  platform::RequestCloseOfBrowserWindows();
  // Waits until the question is recorded and visible on the desktop.
  ASSERT_TRUE(WaitFor([this] { return Boxes().size() == 1 && Shown("boxes") == 1; }));
  Serve("/go", "go");
  EXPECT_EQ(Result(), TModalResult::mrOk) << Dump();
  EXPECT_EQ(form.DocIdentifier(), "8");
  EXPECT_EQ(form.Error(), "");
  EXPECT_EQ(Shown("boxes"), 0u);
  EXPECT_EQ(Shown("browserWindows"), 0u);
}

// A page that never shows the traveller form ends the window after WindowLoadTimeout seconds.
TEST_F(WebFormTest, TheLoadWatchdogEndsAPageThatNeverShowsTheForm) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(""));
  gWindowLoadTimeout = 1;
  TTF_GLOBALBLUE_WebForm form;
  EXPECT_EQ(Show(form), TModalResult::mrAbort);
  gWindowLoadTimeout = kDefaultWindowLoadTimeout;
  EXPECT_EQ(form.Error(), "The issuing page " + fServer.BaseURL() + "/ui did not load within 1 s");
  // The timeout is logged with the same text it sets as the error.
  EXPECT_TRUE(Logged("Navigation Error", form.Error(), tVR_MessageType::let_error));
  // Once the form shows there is no limit: the assistant takes the time the traveller needs.
  Serve("/ui/integra", Page("send({Type: 'EvtIC2IssueDataValidationSuccess', Data: {}});"
                            "setTimeout(function() { send({Type: 'EvtWebAppError', Data: {errorMessage: 'late'}}); }, 2500);"));
  gWindowLoadTimeout = 1;
  TTF_GLOBALBLUE_WebForm shown;
  EXPECT_EQ(Show(shown), TModalResult::mrAbort);
  gWindowLoadTimeout = kDefaultWindowLoadTimeout;
  EXPECT_EQ(shown.Error(), "late");
}

// The window program killed while the window is up: the call ends at once with the reason, and
// the next window starts a new program.
TEST_F(WebFormTest, AKilledWindowProgramEndsTheWindowAndTheNextOneStartsAgain) {
  // SIGKILL gives the window program no chance to answer. The call must still end, naming the
  // signal, and the next window must start a new program with another process id.
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(""));
  TTF_GLOBALBLUE_WebForm form;
  ShowInBackground(form);
  ASSERT_TRUE(WaitForForm()) << Dump();
  const int killed = platform::WindowProgramProcessId();
  ASSERT_GT(killed, 0);
  kill(killed, SIGKILL);
  EXPECT_EQ(Result(), TModalResult::mrAbort);
  EXPECT_EQ(form.Error(), "The issuing window ended unexpectedly: the window program was ended by signal Killed");

  Serve("/ui/integra", Page("send({Type: 'EvtWebAppError', Data: {errorMessage: 'again'}});"));
  TTF_GLOBALBLUE_WebForm next;
  EXPECT_EQ(Show(next), TModalResult::mrAbort);
  EXPECT_EQ(next.Error(), "again");
  EXPECT_NE(platform::WindowProgramProcessId(), killed);
}

// Without the window program the window fails at once, saying what is missing and where it was
// looked for.
TEST_F(WebFormTest, AMissingWindowProgramFailsAtOnceNamingThePlace) {
  // Stops the UI thread first, so a new window program must be started from the changed path.
  platform::StopUiThread();  // the running program goes with its channel
  const std::string saved = std::getenv("VRTF_WINDOW_PROGRAM");
  // The variable is restored straight after the call, before the checks, so later tests find the
  // real program.
  setenv("VRTF_WINDOW_PROGRAM", "/nonexistent/vrtf-window", 1);
  TTF_GLOBALBLUE_WebForm form;
  const TModalResult result = Show(form);
  setenv("VRTF_WINDOW_PROGRAM", saved.c_str(), 1);
  EXPECT_EQ(result, TModalResult::mrAbort);
  EXPECT_EQ(form.Error(),
            "Errore inizializzazione Edge WebView2: the window program vrtf-window is missing (looked for "
            "/nonexistent/vrtf-window; VRTF_WINDOW_PROGRAM names another place)");
  EXPECT_EQ(platform::WindowProgramProcessId(), 0);
}

// Accepts connections on loopback, reads the request and closes without a reply.
class SilentServer {
 public:
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads. Each poll
  // waits at most 50 ms, so the loop sees fStop soon after it is set.
  SilentServer() {
    fSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fSocket, reinterpret_cast<sockaddr*>(&address), length);
    listen(fSocket, 8);
    getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
    fPort = ntohs(address.sin_port);
    fThread = std::thread([this] {
      while (!fStop) {
        pollfd waiting{fSocket, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        int client = accept(fSocket, nullptr, nullptr);
        if (client < 0) continue;
        char buffer[4096];
        // Reads the request, then closes without sending a reply.
        recv(client, buffer, sizeof buffer, 0);
        close(client);
      }
    });
  }
  // Stops and joins the thread before closing the socket it polls.
  ~SilentServer() {
    fStop = true;
    fThread.join();
    close(fSocket);
  }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(fPort); }

 private:
  int fSocket = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// closedPort comes from a server destroyed at the end of its block, so nothing listens there. Each
// case checks the code its failure kind is reported with.
TEST_F(WebFormTest, ANavigationFailureAbortsWithItsStatus) {
  std::string closedPort;
  {
    test::LoopbackHttpServer gone;
    closedPort = gone.BaseURL();
  }
  SilentServer silent;
  // Set before any window is shown in this test.
  fStatuses["/unauthorised/ui"] = 401;
  fStatuses["/failing/ui"] = 500;
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {{closedPort, "Navigation failed with error code: 12"},
               {silent.BaseURL(), "Navigation failed with error code: 10"},
               {fServer.BaseURL() + "/missing", "Navigation failed with error code: 0"},
               {fServer.BaseURL() + "/failing", "Navigation failed with error code: 0"},
               {fServer.BaseURL() + "/unauthorised", "Navigation failed with error code: 17"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TTF_GLOBALBLUE_WebForm form;
    Prepare(form);
    form.URL = c.url;
    EXPECT_EQ(form.ShowModal(), TModalResult::mrAbort);
    EXPECT_EQ(form.Error(), c.error);
    EXPECT_TRUE(Logged("Navigation Error", c.error, tVR_MessageType::let_error)) << Dump();
  }
}

// FailNextBrowserCreation makes only the next creation fail with the given code. The error writes
// the code in hex without padding, while the box pads it to eight digits, so 0x5 appears there as
// 0x00000005.
TEST_F(WebFormTest, ABrowserThatFailsToStartAbortsWithItsCode) {
  struct Case {
    uint32_t code;
    const char* error;
    const char* box;
  } cases[] = {{0x80070005u, "WebView2 initialization failed with HRESULT: 0x80070005",
                "Impossibile inizializzare WebKitGTK.\nCodice errore: 0x80070005"},
               {0x5u, "WebView2 initialization failed with HRESULT: 0x5",
                "Impossibile inizializzare WebKitGTK.\nCodice errore: 0x00000005"}};
  Serve("/ui", Page(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fBoxes.clear();
    }
    // The code is passed as a signed 32-bit value, so 0x80070005 arrives as a negative number.
    platform::FailNextBrowserCreation(static_cast<int32_t>(c.code));
    TTF_GLOBALBLUE_WebForm form;
    EXPECT_EQ(Show(form), TModalResult::mrAbort);
    EXPECT_EQ(form.Error(), c.error);
    EXPECT_TRUE(Logged("WebView2 Init", c.error, tVR_MessageType::let_error));
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
  }
  // A browser that never started never navigates.
  EXPECT_FALSE(Logged("StartNavigation", fServer.BaseURL() + "/ui"));
}


// A file takes the place of the data folder, so the browser cannot be created. An existing folder
// is moved aside and restored afterwards.
TEST_F(WebFormTest, ABrowserThatCannotBeAskedForAbortsAtOnce) {
  // The browser's data folder is taken by a file.
  const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/VRTF_GLOBALBLUE_20/WebView";
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  const bool existed = std::filesystem::exists(folder);
  if (existed) std::filesystem::rename(folder, folder + ".kept");
  ASSERT_TRUE(platform::WriteWholeFile(folder, "x"));
  TTF_GLOBALBLUE_WebForm form;
  TModalResult result = Show(form);
  std::filesystem::remove(folder);
  if (existed) std::filesystem::rename(folder + ".kept", folder);

  EXPECT_EQ(result, TModalResult::mrAbort);
  // rfind at position 0 checks that the error starts with this text.
  EXPECT_EQ(form.Error().rfind("Errore inizializzazione Edge WebView2: cannot create the browser data folder " + folder, 0),
            0u)
      << form.Error();
  EXPECT_TRUE(Logged("CreateWebView Error", form.Error(), tVR_MessageType::let_error));
  // The box says what failed: the browser engine itself is there.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Impossibile avviare la finestra di emissione.\n" +
                                              form.Error().substr(std::string("Errore inizializzazione Edge WebView2: ").size())});
  EXPECT_TRUE(Logged("FormHide", "Form is hiding, ModalResult=3"));
}

// The first window stores a value in localStorage. The data folder outlives the window, yet the
// next start page must find no stored value, and neither must the posted page. sessionStorage
// carries the start page's reading over to the posted page.
TEST_F(WebFormTest, KeepsTheBrowserDataFolderAndClearsAllWebsiteDataBeforeEachForm) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page("localStorage.setItem('kept', 'yes');"
                            "send({Type: 'EvtWebAppError', Data: {errorMessage: 'first'}});"));
  {
    TTF_GLOBALBLUE_WebForm form;
    ASSERT_EQ(Show(form), TModalResult::mrAbort);
  }
  EXPECT_TRUE(std::filesystem::is_directory(std::string(std::getenv("XDG_DATA_HOME")) + "/VRTF_GLOBALBLUE_20/WebView"));
  // Neither the start page nor the posted page sees what the last window stored.
  Serve("/ui", Page("var before = localStorage.getItem('kept');"
                    "sessionStorage.setItem('before', String(before));"));
  Serve("/ui/integra", Page("send({Type: 'EvtWebAppError', Data: {errorMessage:"
                            " 'before=' + sessionStorage.getItem('before') + ' after=' + localStorage.getItem('kept')}});"));
  TTF_GLOBALBLUE_WebForm form;
  ASSERT_EQ(Show(form), TModalResult::mrAbort);
  EXPECT_EQ(form.Error(), "before=null after=null");
}

// A host may call from any thread, and from another one on the next call.
TEST_F(WebFormTest, ShowsFromDifferentHostThreadsInTurn) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page("send({Type: 'EvtWebAppError', Data: {errorMessage: 'thread'}});"));
  for (int i = 0; i < 3; ++i) {
    TTF_GLOBALBLUE_WebForm form;
    TModalResult result = TModalResult::mrNone;
    std::thread host([&] { result = Show(form); });
    host.join();
    EXPECT_EQ(result, TModalResult::mrAbort);
    EXPECT_EQ(form.Error(), "thread");
  }
  // The test thread is not the UI thread.
  EXPECT_FALSE(platform::IsUiThread());
}

// One window program serves every window: its browser and its processes are kept, and over
// fifty windows neither its memory nor its processes grow.
TEST_F(WebFormTest, FiftyWindowsKeepTheWindowProgramsMemoryAndProcessesFlat) {
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page("send({Type: 'EvtWebAppError', Data: {errorMessage: 'n'}});"));
  long firstKb = 0;
  size_t firstProcesses = 0;
  const int program = platform::WindowProgramProcessId();
  for (int i = 0; i < 50; ++i) {
    TTF_GLOBALBLUE_WebForm form;
    ASSERT_EQ(Show(form), TModalResult::mrAbort) << i << "\n" << Dump();
    if (i == 4) {  // past the first windows' one-off growth (fonts, caches)
      firstKb = ResidentKb(platform::WindowProgramProcessId());
      firstProcesses = WindowProcessCount();
    }
  }
  // WindowProgramProcessId is read before any window in this test has been shown and may be 0;
  // only a known id is compared.
  if (program) {
    EXPECT_EQ(platform::WindowProgramProcessId(), program);
  }
  EXPECT_EQ(WindowProcessCount(), firstProcesses);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory back (its quarantine), so the program's size says nothing
  // about what it keeps; the normal build checks it.
  (void)firstKb;
#else
  EXPECT_LT(ResidentKb(platform::WindowProgramProcessId()) - firstKb, 10 * 1024);
#endif
}

// Errors that escape a window's event handling: a message box, and in batch mode the application
// log and the end of the open window.
TEST_F(WebFormTest, AnErrorEscapingAWindowEventIsReported) {
  // An error escaping posted UI work shows a box with its text.
  platform::PostToUiThread([] { throw VrError("The handler failed"); });
  ASSERT_TRUE(WaitFor([this] { return !Boxes().empty(); }));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The handler failed"});

  // With a batch application in gApplication, the escaping error ends the open window with
  // mrCancel and leaves its error empty. No second box appears, and the error goes to the
  // application's log file. ReportMessage in batch mode only sets LastError.
  tVR_Application batch(std::vector<std::string>{"/batch"});
  tVR_Application* library = gApplication;
  gApplication = &batch;
  Serve("/ui", Page(""));
  Serve("/ui/integra", Page(""));
  TTF_GLOBALBLUE_WebForm form;
  ShowInBackground(form);
  ASSERT_TRUE(WaitForForm()) << Dump();
  platform::PostToUiThread([] { throw VrError("Batch failure"); });
  TModalResult result = Result();
  ReportMessage(tVR_MessageType::let_error, "Reported in batch");
  // Restored before the checks, so a failing check cannot leave the batch application in place.
  gApplication = library;
  EXPECT_EQ(result, TModalResult::mrCancel);
  EXPECT_EQ(form.Error(), "");
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(batch.LastError(), "Reported in batch");
  EXPECT_TRUE(test::WaitForFileContaining(batch.GetLogFileName(), " - ERROR - Batch failure"));
}

// An info message shows an Information box, and an error shows an Error box. The answer records
// each kind.
TEST_F(WebFormTest, ReportMessageShowsABoxOfItsKind) {
  std::vector<MessageBoxKind> kinds;
  fAnswer = [&kinds](MessageBoxKind aKind, const std::string&) {
    kinds.push_back(aKind);
    return MessageBoxAnswer::Ok;
  };
  ReportMessage(tVR_MessageType::let_info, "Information text");
  ReportMessage(tVR_MessageType::let_error, "Error text");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Information text", "Error text"}));
  EXPECT_EQ(kinds, (std::vector<MessageBoxKind>{MessageBoxKind::Information, MessageBoxKind::Error}));
}

// Run by NoDisplayAbortsAtOnce in a child process that has no display.
TEST(WebFormNoDisplay, DISABLED_Child) {
  std::vector<LogEntry> log;
  TTF_GLOBALBLUE_WebForm form;
  form.URL = "http://127.0.0.1:47000";
  form.OnWriteLog = [&log](tVR_MessageType aType, const std::string& aTitle, const std::string& aText) {
    log.push_back({aType, aTitle, aText});
  };
  ASSERT_EQ(form.ShowModal(), TModalResult::mrAbort);
  const std::string error =
      "Errore inizializzazione Edge WebView2: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  EXPECT_EQ(form.Error(), error);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].Title, "Navigate");
  EXPECT_EQ(log[1].Title, "CreateWebView Error");
  EXPECT_EQ(log[1].Text, error);
  EXPECT_EQ(log.back().Text, "Form is hiding, ModalResult=3");
  // The message box's text went to the application log instead.
  ASSERT_NE(gApplication, nullptr);
  EXPECT_EQ(gApplication->LastError(),
            "Impossibile avviare la finestra di emissione.\nno display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  ReportMessage(tVR_MessageType::let_error, "No box to show");
  EXPECT_EQ(gApplication->LastError(), "No box to show");
}

// The environment is copied without DISPLAY and WAYLAND_DISPLAY. /proc/self/exe runs this test
// binary again, filtered to the child test. Its output and errors go to one file, which is shown
// when the checks fail.
TEST(WebFormNoDisplay, AbortsAtOnce) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    std::string entry = *variable;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    environment.push_back(entry);
  }
  std::vector<char*> envp;
  // envp points into environment's strings, which must stay alive until posix_spawn has used them.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string output = test::MakeTempFolder("nodisplay") + "/out.txt";
  std::string self = "/proc/self/exe", filter = "--gtest_filter=WebFormNoDisplay.DISABLED_Child",
              disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string text = test::ReadFile(output);
  // Exit status 0 alone would also follow when the filter matched no test, so the OK line is
  // checked too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[       OK ] WebFormNoDisplay.DISABLED_Child"), std::string::npos) << text;
}

}  // namespace
}  // namespace vrtf
