#pragma once
// Failure scenarios: switched on for the next matching service request(s), so tests and
// integrators can see how the driver copes with a refusing, slow or broken service.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vrtf::sandbox {

enum class ScenarioKind {
  Forbidden,       // 403 with an ErrorMessage body, as for a stale token
  BadRequest,      // 400 with {"ErrorMessage": Message}
  ServerError,     // 500 with an HTML body
  Delay,           // waits DelayMs, then answers normally
  MalformedJson,   // 200 with the normal reply cut in half
  WrongKind,       // 200 with an array where an object belongs, or the other way round
  LargeReply,      // the normal reply padded with blanks to Bytes
  DropConnection,  // closes the connection without a byte of reply
  // The issuing web application's scenarios: taken by its pages, never by the service endpoints.
  PageNeverReady,       // GET /ui answers only after DelayMs (default: an hour), so the page never gets ready
  WebAppError,          // the form post is answered with EvtWebAppError carrying Message
  ActionError,          // confirming is answered with EvtIC2ActionErrorResponse carrying Message
  PdfPrintWithoutData,  // the issued form's EvtPdfPrint comes without Data
  InvalidBirthDate,     // EvtPdfPrint first with the 31st of February as birth date, then a valid one
  PdfVoucher,           // the voucher is a PDF document
  VoucherCharset,       // the text voucher is sent in the character set Message (default iso-8859-7)
};

// True for the kinds that the issuing web application's pages take.
bool IsWebAppScenario(ScenarioKind kind);

struct Scenario {
  static constexpr std::size_t kDefaultLargeReplyBytes = 10 * 1024 * 1024;

  ScenarioKind Kind = ScenarioKind::Forbidden;
  std::string Message = "Bad request";
  int DelayMs = 1000;
  std::size_t Bytes = kDefaultLargeReplyBytes;
  int Count = 1;             // requests it applies to; 0 = every one until reset
  std::string PathContains;  // empty: any service path
};

// {"kind": "delay", "delayMs": 2000, "count": 1, "path": "Eligibility", "message": ..., "bytes": ...}
Scenario ScenarioFromJson(const nlohmann::ordered_json& json);
// Command-line form: KIND[:VALUE][,count=N][,path=TEXT]; VALUE is the message, the delay in ms
// or the reply size in bytes, by kind.
Scenario ScenarioFromSpec(const std::string& spec);
nlohmann::ordered_json ScenarioToJson(const Scenario& scenario);

// Scenarios wait in the order they were added; a request takes the first one whose path
// filter matches.
class ScenarioQueue {
 public:
  void Add(const Scenario& scenario);
  // Service requests take only service scenarios; the issuing pages say which kinds they take.
  std::optional<Scenario> TakeFor(const std::string& path);
  std::optional<Scenario> TakeFor(const std::string& path, const std::function<bool(ScenarioKind)>& takes);
  void Clear();
  nlohmann::ordered_json Pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Scenario> pending_;
};

}  // namespace vrtf::sandbox
