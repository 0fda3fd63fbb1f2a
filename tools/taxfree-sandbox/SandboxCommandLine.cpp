/*
 * Turns the argument list into a SandboxConfig plus a help flag. A first pass applies each
 * --config file; a second pass walks the options left to right, setting flags directly and handing
 * each valued option's next argument to a setter from a table, so a later option overwrites an
 * earlier one and the file. ValidateConfig then checks the combined result.
 */
#include "SandboxCommandLine.h"

#include <functional>
#include <map>
#include <set>

#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

// Options where an empty value means something: no password, any shop, an empty list.
const std::set<std::string> kMayBeEmpty{"--password", "--shop-id", "--desk-id", "--card-prefixes",
                                        "--non-eligible-residences"};

// Digits only and at most nine of them, so std::stoi always fits an int: '999999999' passes, while
// '', '-1', '+5' and '1e3' are refused.
int WholeNumber(const std::string& option, const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
    throw VrError("Option " + option + " needs a whole number, not '" + text + "'");
  }
  return std::stoi(text);
}

// Currency() is zero, so zero passes and only negatives are refused; '--max-amount 0' therefore
// reaches the config as 'no maximum'.
Currency Amount(const std::string& option, const std::string& text) {
  Currency amount;
  if (!Currency::TryParse(text, amount) || amount < Currency()) {
    throw VrError("Option " + option + " needs an amount such as 50.00, not '" + text + "'");
  }
  return amount;
}

}  // namespace

std::string SandboxUsage() {
  return R"(Usage: taxfree-sandbox [options]
A local stand-in for the tax-free REST service, listening on 127.0.0.1.

  --port N                    port to listen on; 0 (default) picks a free one
  --https --cert FILE --key FILE
                              serve HTTPS with this certificate and private key (PEM)
  --config FILE               JSON config file (see docs/sandbox.md); options below override it
  --user NAME --password TEXT the service account (default sandbox / sandbox)
  --user-status N             UserStatusCode answered to the token request (default 0)
  --shop-id ID --desk-id ID   the registered shop and desk (default: any)
  --shop-country CC           alpha-2 country of the shop (default GR)
  --token-lifetime SECONDS    longest lifetime of a session token (default 3600)
  --min-amount AMOUNT         minimum gross amount for shop countries without their own (50.00)
  --min-amount-for CC=AMOUNT  minimum gross amount for one shop country
  --max-amount AMOUNT         maximum gross amount, 0 for none (default 10000.00)
  --non-eligible-residences LIST
                              alpha-2 codes whose residents are not eligible (default EU and EEA)
  --card-prefixes LIST        card-number prefixes that are eligible (default 62)
  --scenario KIND[:VALUE][,count=N][,path=TEXT]
                              switch a failure scenario on for the next request(s); repeatable.
                              KIND: forbidden, bad-request[:MESSAGE], server-error, delay[:MS],
                              malformed-json, wrong-kind, large-reply[:BYTES], drop-connection;
                              for the issuing pages: page-never-ready[:MS], web-app-error[:MESSAGE],
                              action-error[:MESSAGE], pdf-print-without-data, invalid-birth-date,
                              pdf-voucher, voucher-charset[:NAME]
  --auto-assistant            the issuing page completes the form at once and confirms it by itself
  --assistant-delay MS        how long the completed form shows before it is confirmed (default 1500)
  --help                      show this text
)";
}

SandboxCommandLine ParseSandboxCommandLine(const std::vector<std::string>& arguments) {
  SandboxCommandLine result;
  SandboxConfig& config = result.Config;

  using Setter = std::function<void(const std::string& option, const std::string& value)>;
  // Each setter gets the option name for its error text, and the value, and writes through the
  // captured reference into result.Config. --config's setter does nothing: the file was applied in
  // the first pass, and the entry only makes the second pass consume its value.
  const std::map<std::string, Setter> valued{
      {"--port", [&](auto& o, auto& v) { config.Port = WholeNumber(o, v); }},
      {"--cert", [&](auto&, auto& v) { config.CertificateFile = v; }},
      {"--key", [&](auto&, auto& v) { config.KeyFile = v; }},
      {"--config", [](auto&, auto&) {}},  // read in the first pass
      {"--user", [&](auto&, auto& v) { config.Account.Username = v; }},
      {"--password", [&](auto&, auto& v) { config.Account.Password = v; }},
      {"--user-status", [&](auto& o, auto& v) { config.Account.UserStatusCode = WholeNumber(o, v); }},
      {"--shop-id", [&](auto&, auto& v) { config.Shop.ShopID = v; }},
      {"--desk-id", [&](auto&, auto& v) { config.Shop.DeskID = v; }},
      {"--shop-country", [&](auto&, auto& v) { config.Shop.Country = SplitList(v, true).at(0); }},
      {"--token-lifetime", [&](auto& o, auto& v) { config.TokenLifetimeSeconds = WholeNumber(o, v); }},
      {"--min-amount", [&](auto& o, auto& v) { config.Rules.DefaultMinimumAmount = Amount(o, v); }},
      {"--min-amount-for",
       [&](auto& o, auto& v) {
         // Splits at the first '=': 'cy=40.00' gives the country 'cy' and the amount '40.00'.
         const auto equals = v.find('=');
         // A missing '=' or an empty country, as in '=40', is refused.
         if (equals == std::string::npos || equals == 0) {
           throw VrError("Option " + o + " needs COUNTRY=AMOUNT, not '" + v + "'");
         }
         // The country goes through SplitList, so it is trimmed and upper-cased ('cy' becomes
         // 'CY'); repeating the option for one country keeps the last amount, and other countries
         // stay.
         config.Rules.MinimumAmountByShopCountry[SplitList(v.substr(0, equals), true).at(0)] =
             Amount(o, v.substr(equals + 1));
       }},
      {"--max-amount", [&](auto& o, auto& v) { config.Rules.MaximumAmount = Amount(o, v); }},
      {"--non-eligible-residences",
       [&](auto&, auto& v) { config.Rules.NonEligibleResidences = SplitList(v, true); }},
      {"--card-prefixes", [&](auto&, auto& v) { config.Rules.EligibleCardPrefixes = SplitList(v, false); }},
      {"--scenario", [&](auto&, auto& v) { config.StartScenarios.push_back(ScenarioFromSpec(v)); }},
      {"--assistant-delay", [&](auto& o, auto& v) { config.Assistant.DelayMs = WholeNumber(o, v); }},
  };

  // The i + 1 bound skips a trailing --config that has no value, leaving the second pass to report
  // it. Files apply in argument order and all land before any other option, whatever their
  // position.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--config") ApplyConfigFile(arguments[i + 1], config);
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Flags take no value, so they never consume the following argument.
    if (option == "--help" || option == "-h") {
      result.ShowHelp = true;
    } else if (option == "--https") {
      config.Https = true;
    } else if (option == "--auto-assistant") {
      config.Assistant.Auto = true;
    } else if (const auto it = valued.find(option); it != valued.end()) {
      // The value is consumed with ++i, so '--port 8080' resumes after 8080; a value that looks
      // like an option, as in '--user --https', is still taken as the value.
      if (i + 1 >= arguments.size()) throw VrError("Option " + option + " needs a value");
      const std::string& value = arguments[++i];
      // Empty values are refused except for kMayBeEmpty options, where '--password ""' means no
      // password and '--card-prefixes ""' an empty list.
      if (value.empty() && !kMayBeEmpty.contains(option)) {
        throw VrError("Option " + option + " needs a value");
      }
      it->second(option, value);
    } else {
      throw VrError("Unknown option '" + option + "' (see --help)");
    }
  }
  // Checked only after every option, so settings that depend on each other, such as --https with
  // --cert and --key, may come in any order.
  ValidateConfig(config);
  return result;
}

}  // namespace vrtf::sandbox
