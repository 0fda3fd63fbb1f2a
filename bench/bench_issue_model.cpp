// The issue model of a large sale (1,000 sale lines): BuildIssueModel from the receipt to the JSON
// text, beside serialising the same model already held as an nlohmann::ordered_json object.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "base/XmlUtils.h"
#include "globalblue/IssueModel.h"
#include "globalblue/JsonText.h"
#include "receipt/Receipt.h"

namespace {

using nlohmann::ordered_json;

// Descriptions of a real shop's mix: plain Latin, accented and Greek text, a sign to replace.
const char* const kDescriptions[] = {"Leather bag", "Écharpe en soie", "Τσάντα δερμάτινη", "Watch™ steel"};
const char* const kTaxCodes[] = {"2400", "1300", "600", "A"};

std::string ThousandLineReceipt() {
  std::string xml =
      "<Receipt><Type>Sale</Type><Number>R-1</Number><DateTime>2026-12-13T10:00:00</DateTime>"
      "<CountryCode>GR</CountryCode><CustomerName>Li</CustomerName><CustomerSurname>Wei</CustomerSurname>"
      "<CustomerCountry>CN</CustomerCountry><CustomerIdNumber>E123</CustomerIdNumber><Lines>";
  for (int i = 0; i < 1000; ++i) {
    xml += "<productsale><Code>P" + std::to_string(i) + "</Code><Description>" + kDescriptions[i % 4] +
           "</Description><Quantity>" + std::to_string(1 + i % 3) + "</Quantity><UOM>pz</UOM><TaxCode>" +
           kTaxCodes[i % 4] + "</TaxCode><Amount>" + std::to_string(10 + i % 90) + ".99</Amount></productsale>";
  }
  xml += "</Lines><Taxes><Tax><Type>VAT</Type><Code>2400</Code><Rate>24</Rate></Tax>"
         "<Tax><Type>VAT</Type><Code>1300</Code><Rate>13</Rate></Tax></Taxes>"
         "<Payments><Payment><Type>cash</Type></Payment><Payment><Type>creditcard</Type></Payment></Payments></Receipt>";
  return xml;
}

// Parses and deserialises the receipt once, so the benchmarks time only model building or
// serialising.
struct Sale {
  Sale() {
    pugi::xml_document document;
    vrtf::ParseXmlDocument(ThousandLineReceipt(), document);
    receipt.Deserialize(document);
    receipt.SetSupportSpecialChars(true);
  }
  vrtf::kReceipt receipt;
  vrtf::kTaxFree_GLOBALBLUE_CountryList countries;
  // countries is declared before context, so it is constructed before the context is built with
  // it.
  vrtf::IssueModelContext context{countries, "D1", "SHOP-1", "", "MXR-Version 2.04 - 10/03/2026"};
};

// Shared by both benchmarks and built on first use, before either timed loop.
Sale& TheSale() {
  static Sale sale;
  return sale;
}

void BM_BuildIssueModel(benchmark::State& state) {
  Sale& sale = TheSale();
  for (auto _ : state) {
    std::string model = vrtf::BuildIssueModel(sale.receipt, sale.context);
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_BuildIssueModel)->Unit(benchmark::kMicrosecond);

void BM_SerialisePreparedModel(benchmark::State& state) {
  Sale& sale = TheSale();
  // The model is built and parsed once outside the loop, so the loop times serialising alone; the
  // gap to BM_BuildIssueModel is the cost of building the model.
  const ordered_json prepared = ordered_json::parse(vrtf::BuildIssueModel(sale.receipt, sale.context));
  for (auto _ : state) {
    std::string text = vrtf::JsonText(prepared);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerialisePreparedModel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
