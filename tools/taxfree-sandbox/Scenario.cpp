/*
 * Scenario specs from the command line or from JSON control requests are parsed into Scenario
 * values that start from per-kind defaults, and ScenarioToJson turns them back into JSON. All
 * kinds are looked up in one name table. ScenarioQueue keeps added scenarios in order under a
 * mutex, and each request takes the first one whose path filter and kind match. Taking a scenario
 * uses up its count, and a count of zero keeps it in the queue.
 */
#include "Scenario.h"

#include <array>
#include <utility>
#include <vector>

#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

// Serves both directions: KindFromName and KindName scan it in order, and the unknown-name error
// lists the names in this order.
constexpr std::array<std::pair<ScenarioKind, const char*>, 15> kKindNames{{
    {ScenarioKind::Forbidden, "forbidden"},
    {ScenarioKind::BadRequest, "bad-request"},
    {ScenarioKind::ServerError, "server-error"},
    {ScenarioKind::Delay, "delay"},
    {ScenarioKind::MalformedJson, "malformed-json"},
    {ScenarioKind::WrongKind, "wrong-kind"},
    {ScenarioKind::LargeReply, "large-reply"},
    {ScenarioKind::DropConnection, "drop-connection"},
    {ScenarioKind::PageNeverReady, "page-never-ready"},
    {ScenarioKind::WebAppError, "web-app-error"},
    {ScenarioKind::ActionError, "action-error"},
    {ScenarioKind::PdfPrintWithoutData, "pdf-print-without-data"},
    {ScenarioKind::InvalidBirthDate, "invalid-birth-date"},
    {ScenarioKind::PdfVoucher, "pdf-voucher"},
    {ScenarioKind::VoucherCharset, "voucher-charset"},
}};

// Marks the kinds whose Message means something, so ScenarioToJson writes "message" only for
// these. They are the same kinds for which ApplyValue stores the value as text.
bool TakesMessage(ScenarioKind kind) {
  return kind == ScenarioKind::BadRequest || kind == ScenarioKind::WebAppError || kind == ScenarioKind::ActionError ||
         kind == ScenarioKind::VoucherCharset;
}

// VoucherCharset's "message" is a character set name, not a sentence. Kinds that show no message
// still fall back to "Bad request".
std::string DefaultMessage(ScenarioKind kind) {
  switch (kind) {
    case ScenarioKind::WebAppError: return "The issuing web application failed";
    case ScenarioKind::ActionError: return "The form cannot be issued";
    case ScenarioKind::VoucherCharset: return "iso-8859-7";
    default: return "Bad request";
  }
}

// A scenario of that kind with the kind's own defaults.
Scenario NewScenario(ScenarioKind kind) {
  Scenario scenario;
  scenario.Kind = kind;
  scenario.Message = DefaultMessage(kind);
  // An hour, which is also kMaxDelayMs. Every other kind keeps the struct's 1000 ms default.
  if (kind == ScenarioKind::PageNeverReady) scenario.DelayMs = 3600 * 1000;
  return scenario;
}

// Matches exactly and is case-sensitive, so "Delay" fails. A failure names every known kind, for
// example "(known: forbidden, bad-request, ...)".
ScenarioKind KindFromName(const std::string& name) {
  for (const auto& [kind, text] : kKindNames) {
    if (name == text) return kind;
  }
  std::string known;
  for (const auto& entry : kKindNames) known += std::string(known.empty() ? "" : ", ") + entry.second;
  throw VrError("Unknown scenario '" + name + "' (known: " + known + ")");
}

const char* KindName(ScenarioKind kind) {
  for (const auto& [k, text] : kKindNames) {
    if (k == kind) return text;
  }
  // Reached only for a value that has no entry in the table.
  return "?";
}

// Upper bounds keep a typo from asking for a day-long delay or a reply larger than memory.
constexpr long long kMaxDelayMs = 3600LL * 1000;
// 256 MiB, which is 268,435,456 bytes.
constexpr long long kMaxBytes = 256LL * 1024 * 1024;
// Caps a count. A count of 0 means every request until the scenarios are cleared.
constexpr long long kMaxCount = 1000000;

VrError OutOfRange(const std::string& what, long long highest) {
  return VrError("Scenario " + what + " must be a whole number from 0 to " + std::to_string(highest));
}

// Both ends are inclusive: 0 and `highest` both pass.
long long Bounded(long long value, long long highest, const std::string& what) {
  if (value < 0 || value > highest) throw OutOfRange(what, highest);
  return value;
}

long long NumberFromText(const std::string& text, long long highest, const std::string& what) {
  // Only digits are allowed, so "-1", "+5", " 5" and "1e3" are all refused. The 12-digit cap keeps
  // std::stoll below the long long range, so the range check, not stoll, decides. For example,
  // "2000" becomes 2000.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12) {
    throw OutOfRange(what, highest);
  }
  return Bounded(std::stoll(text), highest, what);
}

// Callers check contains() first, so at() finds the member. A JSON float such as 2.5 or a string
// such as "5" is refused as out of range.
long long NumberMember(const nlohmann::ordered_json& json, const char* name, long long highest) {
  const auto& value = json.at(name);
  if (!value.is_number_integer()) throw OutOfRange(name, highest);
  return Bounded(value.get<long long>(), highest, name);
}

// The meaning of the text after "KIND:" depends on the kind. "delay:2000" sets DelayMs to 2000,
// "large-reply:1048576" sets Bytes, and "bad-request:Oops" sets Message. "forbidden:x" throws.
void ApplyValue(Scenario& scenario, const std::string& value) {
  switch (scenario.Kind) {
    case ScenarioKind::BadRequest:
    case ScenarioKind::WebAppError:
    case ScenarioKind::ActionError:
    case ScenarioKind::VoucherCharset: scenario.Message = value; break;
    case ScenarioKind::Delay:
    case ScenarioKind::PageNeverReady: scenario.DelayMs = static_cast<int>(NumberFromText(value, kMaxDelayMs, "delayMs")); break;
    case ScenarioKind::LargeReply:
      scenario.Bytes = static_cast<std::size_t>(NumberFromText(value, kMaxBytes, "bytes"));
      break;
    default: throw VrError(std::string("Scenario '") + KindName(scenario.Kind) + "' takes no value");
  }
}

}  // namespace

// Starts from the kind's defaults, and each member present then overrides one. Numeric members are
// taken whatever the kind, so {"kind":"forbidden","delayMs":5} is accepted even though
// ScenarioToJson will not show delayMs.
Scenario ScenarioFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string()) {
    throw VrError("A scenario must be a JSON object with a \"kind\" text");
  }
  Scenario scenario = NewScenario(KindFromName(json["kind"].get<std::string>()));
  if (json.contains("message")) {
    if (!json["message"].is_string()) throw VrError("Scenario member 'message' must be a text");
    scenario.Message = json["message"].get<std::string>();
  }
  if (json.contains("delayMs")) scenario.DelayMs = static_cast<int>(NumberMember(json, "delayMs", kMaxDelayMs));
  if (json.contains("bytes")) scenario.Bytes = static_cast<std::size_t>(NumberMember(json, "bytes", kMaxBytes));
  if (json.contains("count")) scenario.Count = static_cast<int>(NumberMember(json, "count", kMaxCount));
  if (json.contains("path")) {
    if (!json["path"].is_string()) throw VrError("Scenario member 'path' must be a text");
    scenario.PathContains = json["path"].get<std::string>();
  }
  return scenario;
}

// Trace of "delay:2000,count=3,path=Eligibility": the parts are "delay:2000", "count=3" and
// "path=Eligibility". This gives DelayMs 2000, Count 3 and PathContains "Eligibility". An empty
// spec yields one empty part, and KindFromName rejects it.
Scenario ScenarioFromSpec(const std::string& spec) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = spec.find(',', start);
    parts.push_back(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string& head = parts.front();
  const std::size_t colon = head.find(':');
  Scenario scenario = NewScenario(KindFromName(head.substr(0, colon)));
  // Only the first colon splits, so "bad-request:a:b" gives the message "a:b". A comma always
  // starts a new setting, so a message given here cannot contain one.
  if (colon != std::string::npos) ApplyValue(scenario, head.substr(colon + 1));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t equals = parts[i].find('=');
    const std::string key = parts[i].substr(0, equals);
    // A setting without '=' gets an empty value. "count" is then refused, and "path" clears the
    // filter.
    const std::string value = equals == std::string::npos ? "" : parts[i].substr(equals + 1);
    if (key == "count") {
      scenario.Count = static_cast<int>(NumberFromText(value, kMaxCount, "count"));
    } else if (key == "path") {
      scenario.PathContains = value;
    } else {
      throw VrError("Unknown scenario setting '" + parts[i] + "' in '" + spec + "'");
    }
  }
  return scenario;
}

nlohmann::ordered_json ScenarioToJson(const Scenario& scenario) {
  nlohmann::ordered_json json;
  json["kind"] = KindName(scenario.Kind);
  // count and path are always written. Delay and size appear only for the kinds that use them.
  if (TakesMessage(scenario.Kind)) json["message"] = scenario.Message;
  if (scenario.Kind == ScenarioKind::Delay || scenario.Kind == ScenarioKind::PageNeverReady) json["delayMs"] = scenario.DelayMs;
  if (scenario.Kind == ScenarioKind::LargeReply) json["bytes"] = scenario.Bytes;
  json["count"] = scenario.Count;
  json["path"] = scenario.PathContains;
  return json;
}

void ScenarioQueue::Add(const Scenario& scenario) {
  std::lock_guard lock(mutex_);
  pending_.push_back(scenario);
}

// Depends on the enum's order: every kind declared from PageNeverReady onward belongs to the web
// app.
bool IsWebAppScenario(ScenarioKind kind) { return kind >= ScenarioKind::PageNeverReady; }

std::optional<Scenario> ScenarioQueue::TakeFor(const std::string& path) {
  return TakeFor(path, [](ScenarioKind kind) { return !IsWebAppScenario(kind); });
}

// Returns the first match in insertion order. An empty PathContains matches any path, because
// find("") returns 0. With Count 3 the caller gets a copy showing 3 and 2 stay queued. Count 1
// removes the entry, and Count 0 leaves it in place.
std::optional<Scenario> ScenarioQueue::TakeFor(const std::string& path, const std::function<bool(ScenarioKind)>& takes) {
  std::lock_guard lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (path.find(it->PathContains) == std::string::npos || !takes(it->Kind)) continue;
    Scenario taken = *it;
    if (it->Count > 1) {
      --it->Count;
    } else if (it->Count == 1) {
      pending_.erase(it);
    }
    return taken;
  }
  return std::nullopt;
}

void ScenarioQueue::Clear() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

// A snapshot taken under the lock, so it is consistent even while requests are taking scenarios.
nlohmann::ordered_json ScenarioQueue::Pending() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::ordered_json::array();
  for (const auto& scenario : pending_) list.push_back(ScenarioToJson(scenario));
  return list;
}

}  // namespace vrtf::sandbox
