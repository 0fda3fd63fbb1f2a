// The issuing web window against pages served on loopback, in a real browser on the test's display:
// every event it handles, its log lines, its results, the close question and its failure paths.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Application.h"
#include "base/DateTime.h"
#include "base/VrError.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/WebForm.h"
#include "platform/BrowserWindow.h"
#include "platform/MessageBox.h"
#include "platform/UiThread.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace vrtf {
namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxKind;

struct LogEntry {
  tVR_MessageType Type;
  std::string Title;
  std::string Text;
};

// A page that talks to the window the way the service's web application does.
std::string Page(const std::string& aScript) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
         "function send(o) { window.chrome.webview.postMessage(JSON.stringify(o)); }"
         "function whenHooked(f) { var t = setInterval(function() {"
         "  if (String(console.log).indexOf('[native code]') < 0) { clearInterval(t); f(); } }, 10); }"
         "</script></head><body><p>page</p><script>" +
         aScript + "</script></body></html>";
}

// The issued form as the page delivers it: one traveller with an address in Italy (380).
std::string PdfPrintEvent(const std::string& aDataMembers) {
  return "send({Type: 'EvtPdfPrint', Data: {" + aDataMembers + "}});";
}

// The application's own pace: validate, then confirm; the window answers EvtConfirmIssue, which the
// page catches by wrapping JSB_SendEvent, and then the form comes back.
std::string IssuingPage(const std::string& aPdfData) {
  return Page(
      "window.JSB_SendEvent = function(e) { if (e.Type === 'EvtConfirmIssue') {" + PdfPrintEvent(aPdfData) +
      "} };"
      "send({Type: 'EvtIC2IssueDataValidationSuccess', Data: {}});"
      "send({Type: 'EvtIntegraConfirmedIssueResponse', Data: {}});");
}

const char kPostData[] =
    "sessiontoken=tok-1&action=issue&issuemodel=%7B%22d%22%3A%22%C3%A8+%5C%22q%22%7D&novalue&empty=&version=1.0";

class WebFormTest : public ::testing::Test {
 protected:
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
    fServer.Handle([this](const httplib::Request& aRequest, httplib::Response& aResponse) {
      std::string page;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        auto found = fPages.find(aRequest.path);
        if (found == fPages.end()) {
          aResponse.status = 404;
          return;
        }
        page = found->second;
      }
      aResponse.set_content(page, "text/html; charset=utf-8");
    });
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

  void TearDown() override { platform::SetMessageBoxResponder(nullptr); }

  void Serve(const std::string& aPath, const std::string& aPage) {
    std::lock_guard<std::mutex> guard(fMutex);
    fPages[aPath] = aPage;
  }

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
    std::unique_lock<std::mutex> lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(60), [&] {
      lock.unlock();
      bool met = aCondition();
      lock.lock();
      return met;
    });
  }
  std::string Dump() {
    std::string text;
    for (const LogEntry& entry : Log()) {
      text += (entry.Type == tVR_MessageType::let_error ? "E " : "I ") + entry.Title + " | " + entry.Text + "\n";
    }
    return text;
  }
  std::vector<test::RecordedRequest> Posts() {
    std::vector<test::RecordedRequest> posts;
    for (const test::RecordedRequest& request : fServer.Requests()) {
      if (request.Method == "POST") posts.push_back(request);
    }
    return posts;
  }

  test::LoopbackHttpServer fServer;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::map<std::string, std::string> fPages;
  std::vector<LogEntry> fLog;
  std::vector<std::string> fBoxes;
  std::function<MessageBoxAnswer(MessageBoxKind, const std::string&)> fAnswer;
};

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
  size_t at = 0;
  for (const auto& [title, text] : expected) {
    while (at < log.size() && !(log[at].Title == title && log[at].Text == text)) ++at;
    ASSERT_LT(at, log.size()) << "missing " << title << " | " << text << "\n" << Dump();
    ++at;
  }
  EXPECT_EQ(CountLogged("Navigate2 (POST)", url + "\r\n" + kPostData), 1u);

  // One form post, with the values decoded and the piece without "=" left out.
  std::vector<test::RecordedRequest> posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Path, "/ui/integra");
  httplib::Params fields;
  httplib::detail::parse_query_text(posts[0].Body, fields);
  const std::multimap<std::string, std::string> expectedFields = {
      {"sessiontoken", "tok-1"}, {"action", "issue"}, {"issuemodel", "{\"d\":\"è \\\"q\"}"},
      {"empty", ""}, {"version", "1.0"}};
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

}  // namespace
}  // namespace vrtf
