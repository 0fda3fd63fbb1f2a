// Receipt reading and writing at the size of a large sale (1,000 lines): a PRINT request through
// kTaxFreeHandler::Deserialize beside a bare pugixml parse of the same text, kReceipt::Serialize
// beside a pugixml save of the same document already built, and the memory a receipt line takes.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/XmlUtils.h"
#include "framework/TaxFreeHandler.h"
#include "receipt/Receipt.h"

// Every operator new goes through a size header so that the memory per line can be counted.
// pugixml allocates with malloc and is not counted: the figures are those of the receipt model.
// The benchmarks run on one thread, so plain counters do.
namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::int64_t gLiveBytes = 0;
std::int64_t gAllocations = 0;

void* CountedAlloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  gLiveBytes += static_cast<std::int64_t>(size);
  ++gAllocations;
  return block + kHeader;
}

void CountedFree(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  gLiveBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* pointer) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { CountedFree(pointer); }

namespace vrtf {
namespace {

// A sale line as a shop sends it: nine product lines, then a discount, over and over.
std::string SaleLine(int aIndex) {
  std::string n = std::to_string(aIndex);
  if (aIndex % 10 == 9)
    return "<discountamount><Amount>2.5</Amount><Description>Promotion " + n + "</Description></discountamount>";
  return "<productsale><Code>P" + n + "</Code><Description>Leather bag model " + n +
         "</Description><Quantity>1</Quantity><UOM>PCS</UOM><Department>D4</Department><TaxCode>1</TaxCode>"
         "<Price>149.9</Price><Amount>149.9</Amount><FreeOfCharge>false</FreeOfCharge><Attribute>product</Attribute>"
         "<CustomAttributes><Colour>brown</Colour></CustomAttributes></productsale>";
}

std::string PrintRequest(int aLineCount) {
  std::string lines;
  for (int i = 0; i < aLineCount; ++i) lines += SaleLine(i);
  return "<TaxFree><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>bench</LogId>"
         "<Connection><Type>http</Type><Address>127.0.0.1</Address><Port>8080</Port></Connection>"
         "<Parameters><ShopID>100200</ShopID><DeskID>7</DeskID><Language>en</Language></Parameters>"
         "<Receipt><Layout>Voucher</Layout><Type>Sale</Type><StoreCode>S1</StoreCode><TillCode>T1</TillCode>"
         "<Number>4711</Number><DateTime>2024-03-05T14:07:09</DateTime><TotalAmount>134910</TotalAmount>"
         "<CountryCode>GR</CountryCode><CurrencyCode>EUR</CurrencyCode><CustomerIdType>passport</CustomerIdType>"
         "<Lines>" + lines + "</Lines>"
         "<Taxes><Tax><Type>VAT</Type><Code>1</Code><Rate>24</Rate><TaxableAmount>108798.39</TaxableAmount>"
         "<TaxAmount>26111.61</TaxAmount><TotalAmount>134910</TotalAmount></Tax></Taxes>"
         "<Payments><Payment><Type>creditcard</Type><Amount>134910</Amount><Currency>EUR</Currency></Payment></Payments>"
         "<TrailerMessages><Text><Value>Thank you</Value><Size>1</Size><Alignment>center</Alignment></Text>"
         "<Barcode><Value>4711</Value><Type>code128</Type></Barcode></TrailerMessages>"
         "</Receipt></TaxFree>";
}

const vrTaxFreeHandlerDocumentTypes kPrint{vrTaxFreeHandlerDocumentType::dt_Print};

void BM_PrintRequestDeserialize(benchmark::State& state) {
  std::string text = PrintRequest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kTaxFreeHandler handler;
    handler.Deserialize(text, kPrint);
    benchmark::DoNotOptimize(handler.Receipt().Lines.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrintRequestDeserialize)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PrintRequestBarePugixmlParse(benchmark::State& state) {
  std::string text = PrintRequest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrintRequestBarePugixmlParse)->Arg(1000)->Unit(benchmark::kMicrosecond);

void ReadReceipt(const std::string& aText, kReceipt& aReceipt) {
  pugi::xml_document document;
  ParseXmlDocument(aText, document);
  aReceipt.Deserialize(document);
}

void BM_ReceiptSerialize(benchmark::State& state) {
  kReceipt receipt;
  ReadReceipt(PrintRequest(static_cast<int>(state.range(0))), receipt);
  for (auto _ : state) benchmark::DoNotOptimize(receipt.Serialize());
}
BENCHMARK(BM_ReceiptSerialize)->Arg(1000)->Unit(benchmark::kMicrosecond);

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// The document that Serialize builds, built once: what is left is pugixml's own save.
void BM_PreparedDocumentSave(benchmark::State& state) {
  kReceipt receipt;
  ReadReceipt(PrintRequest(static_cast<int>(state.range(0))), receipt);
  pugi::xml_document document;
  ParseXmlDocument(receipt.Serialize(), document);
  for (auto _ : state) {
    StringWriter writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.text);
  }
}
BENCHMARK(BM_PreparedDocumentSave)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor of any writer that builds the document with pugixml: the same elements appended one
// by one with their texts, replayed from a prepared list of steps, then saved.
struct BuildStep {
  size_t parent;  // index of the step that made the parent; 0 is the document
  std::string name;
  std::string text;
};

void RecordSteps(const pugi::xml_node& aSource, size_t aParent, std::vector<BuildStep>& aSteps) {
  for (pugi::xml_node child = aSource.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    aSteps.push_back({aParent, child.name(), child.text().get()});
    RecordSteps(child, aSteps.size(), aSteps);
  }
}

void BM_PugixmlBuildAndSave(benchmark::State& state) {
  kReceipt receipt;
  ReadReceipt(PrintRequest(static_cast<int>(state.range(0))), receipt);
  pugi::xml_document source;
  ParseXmlDocument(receipt.Serialize(), source);
  std::vector<BuildStep> steps;
  RecordSteps(source, 0, steps);
  std::vector<pugi::xml_node> nodes(steps.size() + 1);
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    nodes[0] = document;
    for (size_t i = 0; i < steps.size(); ++i) {
      nodes[i + 1] = nodes[steps[i].parent].append_child(steps[i].name.c_str());
      if (!steps[i].text.empty()) nodes[i + 1].text().set(steps[i].text.c_str());
    }
    StringWriter writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.text);
  }
}
BENCHMARK(BM_PugixmlBuildAndSave)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct Footprint {
  std::int64_t bytes;
  std::int64_t allocations;
};

// What a read receipt holds on to, the parsed document not included.
Footprint ReceiptFootprint(int aLineCount) {
  pugi::xml_document document;
  ParseXmlDocument(PrintRequest(aLineCount), document);
  std::int64_t bytesBefore = gLiveBytes;
  std::int64_t allocationsBefore = gAllocations;
  auto receipt = std::make_unique<kReceipt>();
  receipt->Deserialize(document);
  Footprint footprint{gLiveBytes - bytesBefore, 0};
  receipt.reset();
  footprint.allocations = gAllocations - allocationsBefore;
  return footprint;
}

void BM_ReceiptMemoryPerLine(benchmark::State& state) {
  const int lineCount = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Footprint empty = ReceiptFootprint(0);
    Footprint full = ReceiptFootprint(lineCount);
    state.counters["bytes_per_line"] = static_cast<double>(full.bytes - empty.bytes) / lineCount;
    state.counters["allocations_per_line"] = static_cast<double>(full.allocations - empty.allocations) / lineCount;
  }
}
BENCHMARK(BM_ReceiptMemoryPerLine)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrtf

BENCHMARK_MAIN();
