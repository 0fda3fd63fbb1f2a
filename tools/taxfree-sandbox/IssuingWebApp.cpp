/*
 * Serves the issuing web application under /ui. GET /ui returns the start page. POST /ui/integra
 * checks the posted form fields and the sums of the issue model, collects the queued scenarios,
 * stores both as a pending issue under a fresh id and returns the traveller form. The form then
 * posts the id and the traveller to /ui/issue, and IssueConfirmed turns that into an issued form
 * in the FormStore, a rendered voucher and the print events. The pending issues and both counters
 * are shared under mutex_, and each issue id can be confirmed only once, after its form post.
 */
#include "IssuingWebApp.h"

#include <random>

#include "CountryList.h"
#include "VoucherRendering.h"
#include "ServiceEndpoints.h"
#include "base/DateTime.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/IssueModel.h"

namespace vrtf::sandbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kStartPath = "/ui";
constexpr const char* kFormPostPath = "/ui/integra";
constexpr const char* kIssuePath = "/ui/issue";
// Gap sent as gapMs between the invalid and the valid print event of the InvalidBirthDate
// scenario.
constexpr int kBirthDateRetryMs = 1000;
// The n-th issued form gets the DocIdentifier 800000000000 + n and the transactionID 400000000000
// + n, so the first form is 800000000001.
constexpr int64_t kFirstDocIdentifier = 800000000000;
constexpr int64_t kFirstTransactionID = 400000000000;

// First field with that name. A missing field and an empty one both give "".
std::string Param(const IssuingWebApp::FormFields& fields, const std::string& name) {
  for (const auto& [fieldName, value] : fields) {
    if (fieldName == name) return value;
  }
  return "";
}

// Throws a VrError naming the member when it is missing or the container is not an object.
// AmountFromJson checks the value itself.
Currency AmountAt(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) throw VrError(std::string("missing ") + name);
  return AmountFromJson(object[name], name);
}

const Json& ObjectAt(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name) || !object[name].is_object())
    throw VrError(std::string("missing object ") + name);
  return object[name];
}

// Sums that must add up, as the service checks them before it shows the form.
void CheckIssueModel(const Json& model, const SandboxConfig& config) {
  // Example: an item with net 10.00 and VAT 2.40 must have a gross of 12.40. The receipt totals
  // must equal the item sums, and only the gross of the per-VAT totals is compared.
  if (!model.is_object()) throw VrError("the issue model is no JSON object");
  const Json& purchase = ObjectAt(model, "purchase");
  if (!purchase.contains("receipts") || !purchase["receipts"].is_array() || purchase["receipts"].size() != 1)
    throw VrError("purchase.receipts must hold one receipt");
  const Json& receipt = purchase["receipts"][0];
  if (!receipt.is_object() || !receipt.contains("purchaseItems") || !receipt["purchaseItems"].is_array() ||
      receipt["purchaseItems"].empty())
    throw VrError("the receipt has no purchase items");
  Currency gross, net, vat;
  for (const Json& item : receipt["purchaseItems"]) {
    const Json& amount = ObjectAt(item, "amount");
    const Currency itemGross = AmountAt(amount, "grossAmount"), itemNet = AmountAt(amount, "netAmount"),
                   itemVat = AmountAt(amount, "vatAmount");
    if (itemNet + itemVat != itemGross)
      throw VrError("item " + item.value("productCode", std::string()) + ": net + VAT is not the gross amount");
    gross += itemGross;
    net += itemNet;
    vat += itemVat;
  }
  const Json& total = ObjectAt(receipt, "totalAmount");
  if (AmountAt(total, "grossAmount") != gross || AmountAt(total, "netAmount") != net ||
      AmountAt(total, "vatAmount") != vat)
    throw VrError("the receipt's total amount is not the sum of its items");
  if (!receipt.contains("totalsPerVat") || !receipt["totalsPerVat"].is_array())
    throw VrError("the receipt has no totals per VAT rate");
  Currency perVatGross;
  for (const Json& perVat : receipt["totalsPerVat"]) perVatGross += AmountAt(ObjectAt(perVat, "totalAmount"), "grossAmount");
  if (perVatGross != gross) throw VrError("the totals per VAT rate do not add up to the total");
  const Json& shop = ObjectAt(model, "shop");
  // The shop id is checked only when the config names a shop.
  if (!config.Shop.ShopID.empty() && shop.value("shopID", std::string()) != config.Shop.ShopID)
    throw VrError("unknown shop " + shop.value("shopID", std::string()));
}

// First country with that numeric code. Kosovo yields its ICAO code and every other country its
// alpha-3 code. An unknown code gives "".
std::string AlphaCodeOf(int numericCode) {
  for (const ServiceCountry& country : ServiceCountries()) {
    // Travel documents name Kosovo by its ICAO code.
    if (country.CountryCode == numericCode) return country.AlpCode2 == "XK" ? country.ICAOCode : country.AlpCode3;
  }
  return "";
}

// Unlike the reader in the form store, this never throws: a missing or non-text member gives "".
std::string Text(const Json& object, const char* name) {
  return object.is_object() && object.contains(name) && object[name].is_string() ? object[name].get<std::string>() : "";
}

}  // namespace

// Holds references to the config and the stores, so they must outlive this object. The assistant
// settings start from the config.
IssuingWebApp::IssuingWebApp(const SandboxConfig& config, TokenStore& tokens, ScenarioQueue& scenarios,
                             FormStore& forms)
    : config_(config),
      tokens_(tokens),
      scenarios_(scenarios),
      forms_(forms),
      autoAssistant_(config.Assistant.Auto),
      assistantDelayMs_(config.Assistant.DelayMs) {}

// Matches "/ui" exactly or anything below "/ui/", but not "/uix".
bool IssuingWebApp::Handles(const std::string& path) { return path == kStartPath || path.starts_with("/ui/"); }

IssuingAssistant IssuingWebApp::Assistant() const { return IssuingAssistant{autoAssistant_, assistantDelayMs_}; }

// Overrides the config's assistant settings until Clear restores them. Forms already served keep
// the values embedded in them.
void IssuingWebApp::SetAssistant(const IssuingAssistant& assistant) {
  autoAssistant_ = assistant.Auto;
  assistantDelayMs_ = assistant.DelayMs;
}

// Dropping the pending issues makes their ids fail in IssueConfirmed with "unknown".
void IssuingWebApp::Clear() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  autoAssistant_ = config_.Assistant.Auto;
  assistantDelayMs_ = config_.Assistant.DelayMs;
}

// Any other method or path, such as GET on the form path, gets a 404 HTML page.
IssuingWebApp::Page IssuingWebApp::Handle(const std::string& method, const std::string& path, const std::string& body,
                                          const std::function<void(int)>& pause) {
  if (method == "GET" && path == kStartPath) return StartPage(pause);
  if (method == "POST" && path == kFormPostPath) return FormPost(body);
  if (method == "POST" && path == kIssuePath) return IssuePost(body);
  return Page{404, "<!DOCTYPE html><html><body><h1>Not found</h1></body></html>"};
}

// Takes only a PageNeverReady scenario queued for /ui and waits its DelayMs before answering.
// Other scenarios stay in the queue.
IssuingWebApp::Page IssuingWebApp::StartPage(const std::function<void(int)>& pause) {
  const auto neverReady = [](ScenarioKind kind) { return kind == ScenarioKind::PageNeverReady; };
  if (const std::optional<Scenario> scenario = scenarios_.TakeFor(kStartPath, neverReady)) pause(scenario->DelayMs);
  return Page{200, StartPageHtml()};
}

// Returns a message, or "" when the post passes. The checks run in order: token, action and
// application, JSON syntax, then the model's sums.
std::string IssuingWebApp::CheckFormPost(const FormFields& params) {
  if (!tokens_.IsValid(Param(params, "sessiontoken"))) return "The session token is missing, unknown or expired";
  if (Param(params, "action") != "issue" || Param(params, "application") != "integra")
    return "Unknown action '" + Param(params, "action") + "' of application '" + Param(params, "application") + "'";
  const Json model = Json::parse(Param(params, "issuemodel"), nullptr, false);
  if (model.is_discarded()) return "Issue model rejected: the issue model is not JSON";
  try {
    CheckIssueModel(model, config_);
  } catch (const std::exception& error) {
    return std::string("Issue model rejected: ") + error.what();
  }
  return "";
}

IssuingWebApp::Page IssuingWebApp::FormPost(const std::string& body) {
  const FormFields params = DecodeFormFields(body);
  PendingIssue issue;
  const auto formPostKinds = [](ScenarioKind kind) {
    return IsWebAppScenario(kind) && kind != ScenarioKind::PageNeverReady;
  };
  // Scenarios are taken from the queue before any check, so they are used up even when the post is
  // then rejected.
  while (std::optional<Scenario> scenario = scenarios_.TakeFor(kFormPostPath, formPostKinds)) {
    issue.Scenarios.push_back(*scenario);
  }
  Scenario found;
  // A queued WebAppError wins over every check, including an invalid token.
  if (Has(issue, ScenarioKind::WebAppError, &found)) return Page{200, ErrorEventPage(found.Message)};
  const std::string problem = CheckFormPost(params);
  if (!problem.empty()) return Page{200, ErrorEventPage(problem)};

  // CheckFormPost has already shown that this text parses, so the parse that throws on bad input
  // does not throw here.
  issue.Model = Json::parse(Param(params, "issuemodel"));
  std::string issueId;
  {
    std::lock_guard lock(mutex_);
    // The counter keeps ids unique within a run, and the random suffix makes them differ between
    // runs, as in "issue-3-2718…".
    issueId = "issue-" + std::to_string(++issueCount_) + "-" + std::to_string(std::random_device()());
  }
  Json config{{"issueId", issueId},
              {"language", Param(params, "language")},
              {"model", issue.Model},
              {"documentCountry", ""},
              {"auto", autoAssistant_.load()},
              {"autoDelayMs", assistantDelayMs_.load()},
              {"actionError", Has(issue, ScenarioKind::ActionError, &found) ? Json(found.Message) : Json()}};
  // documentCountry is filled only from an integer numericCode. Otherwise it stays "", and the
  // page leaves the document-country field empty.
  const Json& traveller = issue.Model.value("traveller", Json::object());
  if (traveller.contains("travelDocument") && traveller["travelDocument"].contains("documentCountry")) {
    const Json& country = traveller["travelDocument"]["documentCountry"];
    if (country.is_object() && country.contains("numericCode") && country["numericCode"].is_number_integer())
      config["documentCountry"] = AlphaCodeOf(country["numericCode"].get<int>());
  }
  {
    std::lock_guard lock(mutex_);
    // Stored only after the page data is built, so the id becomes known just before the page that
    // carries it is returned.
    pending_[issueId] = std::move(issue);
  }
  return Page{200, TravellerFormPage(config)};
}

// Reports the first scenario of that kind and copies it to found when found is not null.
bool IssuingWebApp::Has(const PendingIssue& issue, ScenarioKind kind, Scenario* found) const {
  for (const Scenario& scenario : issue.Scenarios) {
    if (scenario.Kind != kind) continue;
    if (found) *found = scenario;
    return true;
  }
  return false;
}

// A body that is not JSON, or has no text issueId, gets 400. A VrError from confirming, such as an
// unknown or already issued id, gets 409.
IssuingWebApp::Page IssuingWebApp::IssuePost(const std::string& body) {
  const Json request = Json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("issueId") || !request["issueId"].is_string())
    return Page{400, ErrorReply(400, "The issue request needs an issueId").Body, "application/json"};
  try {
    const IssueEvents events = IssueConfirmed(request["issueId"].get<std::string>(),
                                              request.value("traveller", Json::object()));
    return Page{200, Json{{"events", events.Events}, {"gapMs", events.GapMs}}.dump(), "application/json"};
  } catch (const VrError& error) {
    return Page{409, ErrorReply(409, error.what()).Body, "application/json"};
  }
}

IssueEvents IssuingWebApp::IssueConfirmed(const std::string& issueId, const Json& traveller) {
  PendingIssue issue;
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(issueId);
    // Done is set under the lock before any work, so a second confirm of the same id, even a
    // concurrent one, is refused. The copy lets the rest run without the lock.
    if (it == pending_.end() || it->second.Done) throw VrError("This issue is unknown or was issued already");
    it->second.Done = true;
    issue = it->second;
  }
  int64_t transactionID = 0;
  // CheckIssueModel has already required exactly one receipt with a totalAmount, so these members
  // exist.
  const Json& total = issue.Model["purchase"]["receipts"][0]["totalAmount"];
  IssuedForm form;
  {
    std::lock_guard lock(mutex_);
    const int64_t number = ++formCount_;
    form.DocIdentifier = std::to_string(kFirstDocIdentifier + number);  // twelve digits
    form.NumericDocIdentifier = form.DocIdentifier;
    transactionID = kFirstTransactionID + number;
  }
  form.GrossAmount = AmountFromJson(total["grossAmount"], "grossAmount");
  // The refund recorded is the receipt's whole VAT amount.
  form.RefundAmount = AmountFromJson(total["vatAmount"], "vatAmount");
  form.ShopID = issue.Model["shop"].value("shopID", std::string());
  form.DeskID = issue.Model["shop"].value("deskID", std::string());
  form.IssueDate = FormatXmlDate(Today());
  // Missing names leave a single space, or one name with a space beside it.
  form.Traveller = Text(traveller, "firstname") + " " + Text(traveller, "lastname");
  Scenario charset;
  if (Has(issue, ScenarioKind::PdfVoucher)) form.Format = VoucherFormat::Pdf;
  // The scenario's Message is the encoding name, which RenderVoucher then uses for the text
  // voucher.
  if (Has(issue, ScenarioKind::VoucherCharset, &charset)) form.Encoding = charset.Message;
  // The form is stored before the events are returned, so reprint and void can find it in every
  // scenario below.
  forms_.Add(form);

  const RenderedVoucher voucher = RenderVoucher(form);
  Json data;
  data["content"] = EncodeBase64(voucher.Bytes);
  data["mimeType"] = voucher.MimeType;
  // Only text vouchers name their encoding. A PDF is sent as bytes, with just its MIME type.
  if (form.Format == VoucherFormat::Text) data["encoding"] = voucher.Encoding;
  data["totalGrossAmount"] = form.GrossAmount.ToDouble();
  data["transactionID"] = transactionID;
  data["numericDocIdentifier"] = form.DocIdentifier;
  int residence = 0;
  if (traveller.contains("countryofresidence")) {
    const Json& value = traveller["countryofresidence"];
    // The page sends an integer, but a text number is accepted too. Anything unreadable gives 0.
    residence = value.is_number_integer() ? value.get<int>() : StrToIntDef(Text(traveller, "countryofresidence"), 0);
  }
  data["Traveller"] = Json{{"firstname", Text(traveller, "firstname")},
                           {"lastname", Text(traveller, "lastname")},
                           {"documenttype", Text(traveller, "documenttype")},
                           {"passportnumber", Text(traveller, "passportnumber")},
                           {"passportcountry", Text(traveller, "passportcountry")},
                           {"dateofbirth", Text(traveller, "dateofbirth")}};
  data["TravellerAddress"] = Json{{"address", Text(traveller, "address")},
                                  {"zip", Text(traveller, "zip")},
                                  {"city", Text(traveller, "city")},
                                  {"email", Text(traveller, "email")},
                                  {"mobilenumber", Text(traveller, "mobilenumber")},
                                  {"countryofresidence", residence}};

  IssueEvents events;
  // A single print event with no Data. The form is stored all the same.
  if (Has(issue, ScenarioKind::PdfPrintWithoutData)) {
    events.Events.push_back(Json{{"Type", "EvtPdfPrint"}});
    return events;
  }
  if (Has(issue, ScenarioKind::InvalidBirthDate)) {
    Json invalid = data;
    const std::string year = Text(traveller, "dateofbirth").substr(0, 4);
    // Example: a birth date of "1985-06-15" becomes "1985-02-31". Text shorter than four
    // characters uses 1980.
    invalid["Traveller"]["dateofbirth"] = (year.size() == 4 ? year : std::string("1980")) + "-02-31";
    events.Events.push_back(Json{{"Type", "EvtPdfPrint"}, {"Data", invalid}});
    events.GapMs = kBirthDateRetryMs;
  }
  // The valid event always comes last, after the invalid one when that scenario is queued.
  events.Events.push_back(Json{{"Type", "EvtPdfPrint"}, {"Data", data}});
  return events;
}

}  // namespace vrtf::sandbox
