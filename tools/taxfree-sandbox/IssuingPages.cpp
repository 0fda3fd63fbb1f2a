// The issuing web application's pages: plain HTML and JavaScript, nothing loaded from elsewhere.
#include "IssuingWebApp.h"

#include "base/Text.h"
#include "interface/OutputText.h"

namespace vrtf::sandbox {
namespace {

// Posts an event to the issuing window: through the bridge the window defines when it is there,
// otherwise straight to the page-side message port.
constexpr const char* kPostEventScript = R"JS(
function gbPost(evt, bridge) {
  if (bridge) { bridge(evt); return; }
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(evt));
}
)JS";

// One stylesheet, inlined into every page by PageHead, so the pages need no other file from the
// server.
constexpr const char* kStyle = R"CSS(
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 0; color: #1d2733; background: #f3f5f8; }
header { background: #1b3a5c; color: #fff; padding: 14px 24px; font-size: 20px; }
header small { display: block; font-size: 12px; opacity: .8; }
main { padding: 16px 24px; }
section { background: #fff; border: 1px solid #d5dbe3; border-radius: 6px; padding: 12px 16px; margin-bottom: 12px; }
h2 { font-size: 15px; margin: 0 0 8px; color: #1b3a5c; }
.grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px 16px; }
label { font-size: 12px; color: #5a6878; display: block; }
input, select { width: 100%; box-sizing: border-box; padding: 5px; font-size: 14px; border: 1px solid #b8c2cf; border-radius: 4px; }
table { width: 100%; border-collapse: collapse; font-size: 13px; }
th, td { text-align: left; padding: 3px 6px; border-bottom: 1px solid #e3e7ec; }
td.n, th.n { text-align: right; }
#message { color: #b00020; min-height: 18px; }
button { background: #1b3a5c; color: #fff; border: 0; border-radius: 4px; padding: 10px 28px; font-size: 15px; }
button:disabled { background: #8795a5; }
)CSS";

// Everything the page needs from the sale, embedded as JSON; "<" is escaped so that no text in
// the sale can end the script element.
std::string EmbeddedJson(const nlohmann::ordered_json& value) {
  return ReplaceAll(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), "<", "\\u003c");
}

// The field ids here are the keys the script reads into the traveller object, and those keys are
// what IssueConfirmed reads back on the server. Renaming an input means changing both places.
constexpr const char* kTravellerFormBody = R"HTML(
<header>Global Blue Tax Free &mdash; sandbox<small>Issue a tax-free form: check the traveller's data and confirm</small></header>
<main>
<section><h2>Traveller</h2><div class="grid">
  <div><label for="firstname">First name</label><input id="firstname"></div>
  <div><label for="lastname">Last name</label><input id="lastname"></div>
  <div><label for="dateofbirth">Date of birth (YYYY-MM-DD)</label><input id="dateofbirth"></div>
  <div><label for="documenttype">Travel document</label><select id="documenttype">
    <option value="Passport">Passport</option><option value="IdentityCard">Identity card</option></select></div>
  <div><label for="passportnumber">Document number</label><input id="passportnumber"></div>
  <div><label for="passportcountry">Document country (alpha-3)</label><input id="passportcountry"></div>
  <div><label for="address">Address</label><input id="address"></div>
  <div><label for="zip">Postcode</label><input id="zip"></div>
  <div><label for="city">City</label><input id="city"></div>
  <div><label for="countryofresidence">Country of residence (numeric)</label><input id="countryofresidence"></div>
  <div><label for="email">E-mail</label><input id="email"></div>
  <div><label for="mobilenumber">Mobile number</label><input id="mobilenumber"></div>
</div></section>
<section><h2>Purchase <span id="receipt"></span></h2>
  <table><thead><tr><th>Code</th><th>Description</th><th class="n">Qty</th><th class="n">VAT %</th><th class="n">Gross</th></tr></thead>
  <tbody id="items"></tbody>
  <tfoot><tr><th colspan="4">Total (VAT <span id="vat"></span>)</th><th class="n" id="gross"></th></tr></tfoot></table>
</section>
<div id="message"></div>
<button id="confirm">Confirm and issue</button> <span id="status"></span>
</main>
)HTML";

// Reads its settings from the gb-issue element. It defines the JSB_SendEvent property so that a
// bridge the window assigns later is stored as bridge, while readers always get intercept;
// EvtConfirmIssue then triggers issue(), and every other event is forwarded. confirmIssue
// validates the form, remembers the traveller and posts either the configured action error or the
// confirmed-issue event. issue() sends issueId and traveller to /ui/issue and replays the reply's
// events gapMs apart. validDate rejects "1985-02-31" because Date.UTC rolls it over into March.
constexpr const char* kTravellerFormScript = R"JS(
(function () {
  var cfg = JSON.parse(document.getElementById('gb-issue').textContent);
  var bridge = window.JSB_SendEvent || null;
  var confirmed = null;
  function post(evt) { gbPost(evt, bridge); }
  // The window answers a confirmed issue with EvtConfirmIssue through JSB_SendEvent; whichever
  // runs first, the window's bridge or this page, the call lands here.
  function intercept(data) {
    if (data && data.Type === 'EvtConfirmIssue') { issue(); return; }
    post(data);
  }
  Object.defineProperty(window, 'JSB_SendEvent', {
    configurable: true,
    get: function () { return intercept; },
    set: function (f) { if (f !== intercept) bridge = f; }
  });

  var fields = ['firstname', 'lastname', 'dateofbirth', 'documenttype', 'passportnumber', 'passportcountry',
                'address', 'zip', 'city', 'countryofresidence', 'email', 'mobilenumber'];
  function el(id) { return document.getElementById(id); }
  function set(id, value) { if (value !== undefined && value !== null) el(id).value = String(value); }

  function money(value) { return typeof value === 'number' ? value.toFixed(2) : ''; }
  var model = cfg.model || {};
  var t = model.traveller || {};
  var address = t.address || {}, doc = t.travelDocument || {}, residence = t.countryOfResidence || {};
  set('firstname', t.firstName); set('lastname', t.lastName); set('dateofbirth', t.dateOfBirth);
  set('documenttype', doc.documentType === 'IdentityCard' ? 'IdentityCard' : 'Passport');
  set('passportnumber', doc.documentNumber); set('passportcountry', cfg.documentCountry);
  set('address', address.street); set('zip', address.zip); set('city', address.city);
  set('countryofresidence', residence.numericCode);

  var receipt = ((model.purchase || {}).receipts || [{}])[0] || {};
  el('receipt').textContent = receipt.receiptNumber ? 'receipt ' + receipt.receiptNumber : '';
  (receipt.purchaseItems || []).forEach(function (item) {
    var row = document.createElement('tr');
    [item.productCode, item.goodDescription, item.quantity, item.vatRate === undefined ? '' : item.vatRate,
     money((item.amount || {}).grossAmount)].forEach(function (value, i) {
      var cell = document.createElement('td');
      if (i >= 2) cell.className = 'n';
      cell.textContent = value === undefined ? '' : String(value);
      row.appendChild(cell);
    });
    el('items').appendChild(row);
  });
  var total = receipt.totalAmount || {};
  el('gross').textContent = money(total.grossAmount); el('vat').textContent = money(total.vatAmount);

  function traveller() {
    var result = {};
    fields.forEach(function (f) { result[f] = el(f).value.trim(); });
    result.countryofresidence = parseInt(result.countryofresidence, 10) || 0;
    return result;
  }
  function validDate(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  }
  function problemOf(tr) {
    if (!tr.firstname || !tr.lastname) return 'First and last name are needed.';
    if (!tr.passportnumber) return 'The document number is needed.';
    if (!validDate(tr.dateofbirth)) return 'The date of birth must be a date such as 1985-06-15.';
    return '';
  }
  function confirmIssue() {
    var tr = traveller();
    var problem = problemOf(tr);
    el('message').textContent = problem;
    if (problem) return;
    confirmed = tr;
    el('confirm').disabled = true;
    el('status').textContent = 'Issuing...';
    if (cfg.actionError !== null) {
      post({Type: 'EvtIC2ActionErrorResponse', Data: {actionResponse: {errorMessage: cfg.actionError}}});
      return;
    }
    post({Type: 'EvtIntegraConfirmedIssueResponse', Data: {}});
  }
  function issue() {
    if (!confirmed) return;
    var request = new XMLHttpRequest();
    request.open('POST', '/ui/issue');
    request.setRequestHeader('Content-Type', 'application/json');
    request.onload = function () {
      var reply = {};
      try { reply = JSON.parse(request.responseText); } catch (e) { reply = {ErrorMessage: 'Not JSON: ' + request.responseText}; }
      if (request.status !== 200) {
        post({Type: 'EvtWebAppError', Data: {errorMessage: reply.ErrorMessage || ('HTTP ' + request.status)}});
        return;
      }
      el('status').textContent = 'Issued.';
      var i = 0;
      (function next() {
        post(reply.events[i]);
        if (++i < reply.events.length) setTimeout(next, reply.gapMs);
      })();
    };
    request.onerror = function () { post({Type: 'EvtWebAppError', Data: {errorMessage: 'The sandbox cannot be reached'}}); };
    request.send(JSON.stringify({issueId: cfg.issueId, traveller: confirmed}));
  }
  function completeForTheAssistant() {
    var defaults = {firstname: 'Alex', lastname: 'Traveller', dateofbirth: '1985-06-15', passportnumber: 'P1234567',
                    passportcountry: 'CHN', address: '1 Sandbox Road', zip: '100000', city: 'Beijing',
                    countryofresidence: '156', email: 'traveller@example.com', mobilenumber: '+8613800000000'};
    Object.keys(defaults).forEach(function (f) { if (!el(f).value.trim()) el(f).value = defaults[f]; });
  }

  el('confirm').onclick = confirmIssue;
  post({Type: 'EvtIC2IssueDataValidationSuccess', Data: {}});
  console.log('Traveller form shown with ' + (receipt.purchaseItems || []).length + ' items');
  // The assistant fills the form at once and confirms it after the delay, so a screenshot taken
  // meanwhile shows what is confirmed.
  if (cfg.auto) {
    completeForTheAssistant();
    setTimeout(confirmIssue, cfg.autoDelayMs);
  }
})();
)JS";

// Escapes the title and opens the body. Each caller appends the content and closes the body and
// html elements itself.
std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeXmlText(title) + "</title><style>" +
         kStyle + "</style></head>\n<body>";
}

}  // namespace

// Shown at GET /ui. Once loaded, it announces readiness with EvtWebJSBReady, through
// window.JSB_SendEvent when the window has defined it, and otherwise through the message port.
std::string StartPageHtml() {
  return PageHead("Global Blue Tax Free") +
         "<header>Global Blue Tax Free &mdash; sandbox<small>Waiting for the sale...</small></header>\n"
         "<main><section>Loading the issue...</section></main>\n<script>" + kPostEventScript +
         "gbPost({Type: 'EvtWebJSBReady', Data: {}}, window.JSB_SendEvent);\n</script>\n</body></html>\n";
}

// The data element comes before the scripts so that getElementById finds it, and gbPost is defined
// before the form script that calls it. The config must carry actionError even when there is none,
// as null, because the script compares it with null strictly.
std::string TravellerFormPage(const nlohmann::ordered_json& config) {
  return PageHead("Global Blue Tax Free - issue") + kTravellerFormBody +
         "<script type=\"application/json\" id=\"gb-issue\">" + EmbeddedJson(config) + "</script>\n<script>" +
         kPostEventScript + kTravellerFormScript + "</script>\n</body></html>\n";
}

// The message is both shown, escaped, and posted as EvtWebAppError. The event's JSON is pasted in
// directly as a JavaScript object literal argument to gbPost.
std::string ErrorEventPage(const std::string& message) {
  const nlohmann::ordered_json event{{"Type", "EvtWebAppError"}, {"Data", {{"errorMessage", message}}}};
  return PageHead("Global Blue Tax Free - error") +
         "<header>Global Blue Tax Free &mdash; sandbox</header>\n<main><section><h2>The form cannot be issued</h2>" +
         EscapeXmlText(message) + "</section></main>\n<script>" + kPostEventScript + "gbPost(" + EmbeddedJson(event) +
         ", window.JSB_SendEvent);\n</script>\n</body></html>\n";
}

}  // namespace vrtf::sandbox
