/*
 * The standard service endpoints are handlers that each take the raw request body and a
 * ServiceContext and return a ServiceReply. Each parses the body as a JSON object, checks the
 * required members and throws ServiceRefusal with an HTTP status and message for bad input. The
 * token endpoint issues tokens from the config's account. The eligibility, reprint and void
 * endpoints first check the registered shop and desk. Reprint and void look up issued forms in
 * context.Forms, and void marks them there. JsonReply and ErrorReply serialize the replies.
 */
#include "ServiceEndpoints.h"

#include <algorithm>

#include "CountryList.h"
#include "EligibilityRules.h"
#include "VoucherRendering.h"
#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Parses without exceptions, so a malformed body becomes a discarded value and a 400 rather than
// an escaping parse error.
Json ParseObjectBody(const std::string& body) {
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) throw ServiceRefusal(400, "The request body is not valid JSON");
  if (!json.is_object()) throw ServiceRefusal(400, "The request body must be a JSON object");
  return json;
}

// A missing or non-text member gives a 400. An empty text is accepted.
std::string RequiredText(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) {
    throw ServiceRefusal(400, std::string(name) + " is required and must be a text");
  }
  return it->get<std::string>();
}

ServiceReply RequestSessionToken(const std::string& body, ServiceContext& context) {
  const Json request = ParseObjectBody(body);
  const SandboxAccount& account = context.Config.Account;
  // `||` short-circuits. With a wrong Username the Password is never read, so a missing Password
  // then yields 401, not 400.
  if (RequiredText(request, "Username") != account.Username ||
      RequiredText(request, "Password") != account.Password) {
    throw ServiceRefusal(401, "Invalid user name or password");
  }
  // A non-zero configured status issues no token and answers with an empty Token and lifetime 0.
  if (account.UserStatusCode != 0) {
    return JsonReply({{"Token", ""}, {"UserStatusCode", account.UserStatusCode}, {"TokenLifetime", 0}});
  }
  // A client may ask for a shorter life than the service grants, never a longer one.
  int lifetime = context.Config.TokenLifetimeSeconds;
  if (const auto asked = request.find("TokenLifetime"); asked != request.end()) {
    if (!asked->is_number_integer()) throw ServiceRefusal(400, "TokenLifetime must be an integer");
    // With a configured 3600: asking 600 gives 600, asking 7200 gives 3600, and asking 0 or a
    // negative value keeps 3600.
    if (asked->get<long long>() > 0) lifetime = static_cast<int>(std::min<long long>(lifetime, *asked));
  }
  return JsonReply({{"Token", context.Tokens.Issue(lifetime)}, {"UserStatusCode", 0}, {"TokenLifetime", lifetime}});
}

// With neither ID configured, no Shop is needed. Otherwise a Shop object with both IDs as text is
// required, but only the configured IDs are compared.
void CheckShop(const Json& request, const SandboxShop& shop) {
  if (shop.ShopID.empty() && shop.DeskID.empty()) return;
  const auto it = request.find("Shop");
  if (it == request.end() || !it->is_object()) throw ServiceRefusal(400, "Shop is required");
  const std::string shopId = RequiredText(*it, "ShopID");
  if (!shop.ShopID.empty() && shopId != shop.ShopID) {
    throw ServiceRefusal(400, "Shop '" + shopId + "' is not registered");
  }
  const std::string deskId = RequiredText(*it, "DeskID");
  if (!shop.DeskID.empty() && deskId != shop.DeskID) {
    throw ServiceRefusal(400, "Desk '" + deskId + "' is not registered for shop '" + shopId + "'");
  }
}

ServiceReply TouristEligibilityDetection(const std::string& body, ServiceContext& context) {
  const Json request = ParseObjectBody(body);
  CheckShop(request, context.Config.Shop);

  EligibilityQuery query;
  const auto country = request.find("TouristCountryCode");
  // Bounds-checks as long long before get<int>, so huge values are refused instead of being
  // narrowed.
  if (country == request.end() || !country->is_number_integer() || country->get<long long>() < 0 ||
      country->get<long long>() > 999) {
    throw ServiceRefusal(400, "TouristCountryCode is required and must be an integer from 0 to 999");
  }
  query.TouristCountryCode = country->get<int>();
  const auto amount = request.find("GrossAmount");
  if (amount == request.end() || !amount->is_number()) {
    throw ServiceRefusal(400, "GrossAmount is required and must be a number");
  }
  try {
    query.GrossAmount = AmountFromJson(*amount, "GrossAmount");
  } catch (const VrError& error) {
    throw ServiceRefusal(400, error.what());
  }
  // Compares against a default-constructed Currency.
  if (query.GrossAmount < Currency()) throw ServiceRefusal(400, "GrossAmount must not be negative");
  if (const auto card = request.find("CreditCard"); card != request.end()) {
    if (!card->is_string()) throw ServiceRefusal(400, "CreditCard must be a text");
    query.CreditCard = card->get<std::string>();
  }
  const EligibilityVerdict verdict = DecideEligibility(query, context.Config.Rules, context.Config.Shop.Country);
  return JsonReply(EligibilityReplyJson(verdict));
}

// The function-local static is built once, on the first call, and the C++ rules make that
// initialization thread-safe. Only the body is set, so the reply keeps ServiceReply's default
// status.
ServiceReply GetCountries(const std::string&, ServiceContext&) {
  // Built once: the list never changes while the sandbox runs.
  static const std::string text = ServiceCountriesJson().dump();
  ServiceReply reply;
  reply.Body = text;
  return reply;
}

// Find yields the form by value, so filling in ShopID and DeskID below changes only this reply's
// copy, never the stored form.
IssuedForm KnownForm(const Json& request, ServiceContext& context) {
  const std::string identifier = RequiredText(request, "DocIdentifier");
  std::optional<IssuedForm> form = context.Forms.Find(identifier);
  if (!form) throw ServiceRefusal(400, "Document '" + identifier + "' was not found");
  // A seeded form without a shop shows the shop that asks for it.
  if (const auto shop = request.find("Shop"); shop != request.end() && shop->is_object()) {
    if (form->ShopID.empty() && shop->contains("ShopID") && (*shop)["ShopID"].is_string()) form->ShopID = (*shop)["ShopID"];
    if (form->DeskID.empty() && shop->contains("DeskID") && (*shop)["DeskID"].is_string()) form->DeskID = (*shop)["DeskID"];
  }
  return *form;
}

Currency RequiredAmount(const Json& request, const char* name) {
  const auto amount = request.find(name);
  if (amount == request.end() || !amount->is_number()) {
    throw ServiceRefusal(400, std::string(name) + " is required and must be a number");
  }
  try {
    return AmountFromJson(*amount, name);
  } catch (const VrError& error) {
    throw ServiceRefusal(400, error.what());
  }
}

// The rendered bytes are sent as Base64 text, alongside their MIME type and encoding.
void AddVoucher(Json& reply, const RenderedVoucher& voucher) {
  reply["Content"] = EncodeBase64(voucher.Bytes);
  reply["MimeType"] = voucher.MimeType;
  reply["Encoding"] = voucher.Encoding;
}

ServiceReply ReprintRenderedCheque(const std::string& body, ServiceContext& context) {
  const Json request = ParseObjectBody(body);
  CheckShop(request, context.Config.Shop);
  const IssuedForm form = KnownForm(request, context);
  Json reply = {{"NumericDocIdentifier", form.NumericDocIdentifier}};
  AddVoucher(reply, RenderVoucher(form, true));
  return JsonReply(reply);
}

// The shop, the amount and the form are checked in that order, and each failure throws a 400. Once
// a known form is found, a mismatch or a repeat is answered as a normal JSON reply.
ServiceReply VoidCheque(const std::string& body, ServiceContext& context) {
  const Json request = ParseObjectBody(body);
  CheckShop(request, context.Config.Shop);
  const Currency gross = RequiredAmount(request, "TotalGrossAmount");
  const IssuedForm form = KnownForm(request, context);
  std::string creditNote;
  if (const auto it = request.find("CreditNoteNumber"); it != request.end() && it->is_string()) creditNote = *it;
  const auto refused = [&](const std::string& message) {
    return JsonReply({{"VoidSuccessful", false}, {"ResultMessage", message}, {"NumericDocIdentifier", form.NumericDocIdentifier}});
  };
  // The amounts must be equal: 100.00 against a form of 100.01 is refused with both amounts named.
  if (gross != form.GrossAmount) {
    return refused("The gross amount " + gross.ToString() + " does not match the form's gross amount " +
                   form.GrossAmount.ToString());
  }
  // MarkVoided reports false for a form already voided, so only the first void of a form succeeds.
  if (!context.Forms.MarkVoided(form.DocIdentifier)) {
    return refused("Form " + form.DocIdentifier + " has already been voided");
  }
  Json reply = {{"VoidSuccessful", true}, {"ResultMessage", "Form " + form.DocIdentifier + " voided"},
                {"NumericDocIdentifier", form.NumericDocIdentifier}};
  // A missing or non-text CreditNoteNumber reaches the void voucher as an empty text.
  if (form.VoidDocument) AddVoucher(reply, RenderVoidVoucher(form, creditNote));
  return JsonReply(reply);
}

}  // namespace

// The replace handler turns invalid UTF-8 into U+FFFD instead of letting dump throw.
ServiceReply JsonReply(const nlohmann::ordered_json& json, int status) {
  ServiceReply reply;
  reply.Status = status;
  reply.Body = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return reply;
}

ServiceReply ErrorReply(int status, const std::string& message) {
  return JsonReply({{"ErrorMessage", message}}, status);
}

// The third member is false only for the session-token endpoint.
std::vector<ServiceEndpoint> StandardServiceEndpoints() {
  return {
      {"POST", kSessionTokenPath, false, RequestSessionToken},
      {"POST", kEligibilityPath, true, TouristEligibilityDetection},
      {"POST", kCountriesPath, true, GetCountries},
      {"POST", kReprintPath, true, ReprintRenderedCheque},
      {"POST", kVoidPath, true, VoidCheque},
  };
}

}  // namespace vrtf::sandbox
