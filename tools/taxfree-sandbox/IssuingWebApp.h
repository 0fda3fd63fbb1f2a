#pragma once
// The sandbox's issuing web application: the pages the driver's issuing window shows. GET /ui is
// the start page, POST /ui/integra takes the driver's form post and shows the traveller form,
// POST /ui/issue issues the form once the driver confirms, into the forms reprint and void know. The pages talk to the window through
// window.JSB_SendEvent / window.chrome.webview.postMessage with the events the driver reads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "IssuedForms.h"
#include "SandboxConfig.h"
#include "Scenario.h"
#include "TokenStore.h"
#include "base/Currency.h"

namespace vrtf::sandbox {

// The events a confirmed issue sends, in order, and the pause between them.
struct IssueEvents {
  std::vector<nlohmann::ordered_json> Events;
  int GapMs = 0;
};

class IssuingWebApp {
 public:
  IssuingWebApp(const SandboxConfig& config, TokenStore& tokens, ScenarioQueue& scenarios, FormStore& forms);

  static bool Handles(const std::string& path);

  struct Page {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/html; charset=utf-8";
  };
  // aPause waits (ending early when the sandbox stops).
  Page Handle(const std::string& method, const std::string& path, const std::string& body,
              const std::function<void(int)>& pause);

  using FormFields = std::vector<std::pair<std::string, std::string>>;
  // Why the driver's form post cannot be issued; empty when it can.
  std::string CheckFormPost(const FormFields& fields);
  // Issues the pending issue aIssueId for the traveller the page confirmed.
  IssueEvents IssueConfirmed(const std::string& issueId, const nlohmann::ordered_json& traveller);

  IssuingAssistant Assistant() const;
  void SetAssistant(const IssuingAssistant& assistant);
  void Clear();

 private:
  struct PendingIssue {
    nlohmann::ordered_json Model;
    std::vector<Scenario> Scenarios;
    bool Done = false;
  };
  Page StartPage(const std::function<void(int)>& pause);
  Page FormPost(const std::string& body);
  Page IssuePost(const std::string& body);
  bool Has(const PendingIssue& issue, ScenarioKind kind, Scenario* found = nullptr) const;

  const SandboxConfig& config_;
  TokenStore& tokens_;
  ScenarioQueue& scenarios_;
  FormStore& forms_;
  std::atomic<bool> autoAssistant_;
  std::atomic<int> assistantDelayMs_;
  std::mutex mutex_;
  std::map<std::string, PendingIssue> pending_;
  long long issueCount_ = 0;
  int64_t formCount_ = 0;  // forms issued here; numbers count up from the first one
};

// The traveller form page and the page that reports an error; aConfig is embedded as JSON.
std::string TravellerFormPage(const nlohmann::ordered_json& config);
std::string ErrorEventPage(const std::string& message);
std::string StartPageHtml();

}  // namespace vrtf::sandbox
