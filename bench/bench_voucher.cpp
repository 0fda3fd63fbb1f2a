// Voucher printing. The PRINTNFR envelope for a 60-line voucher copy against building and saving
// the same XML with bare pugixml calls (target: at most 1.5x); REPRINT end to end through the
// built library against the sandbox with the reference printer manager (PNG pictures, ESC/POS to a
// file), beside its three parts measured alone: the service round trip, the driver's layout of the
// voucher into print requests, and the printer manager's rendering; resident memory over 10,000
// REPRINT calls in one process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ExportLoader.h"
#include "VRTF_GLOBALBLUE_20.h"
#include "base/Base64.h"
#include "base/Text.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/PrinterManager.h"
#include "globalblue/VoucherPrinting.h"
#include "io/IOHandlerFactory.h"
#include "platform/DynamicLibrary.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"
#include "support/SandboxProcess.h"
#include "support/TempFolder.h"

namespace {

using namespace vrtf;
using Operation = int16_t (*)(BSTR, BSTR*, BSTR*);

constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
constexpr const char* kReprintBody =
    R"({"TotalGrossAmount":412.5,"DocIdentifier":"GB-1","SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})";

std::string ScratchFolder() {
  static const vrtf::test::TempFolder folder("vrtf-bench-voucher");
  return folder.Path();
}

// --- the envelope of one voucher copy -------------------------------------------------------------

PrinterSettings Settings() {
  PrinterSettings settings;
  settings.LogId = "bench";
  settings.Connection.assign(std::size(kPrinterConnectionElements), "");
  settings.Connection[0] = "File";
  settings.Connection[3] = "/tmp/printer.escpos";
  settings.Protocol = "ESCPOS";
  return settings;
}

// 60 lines as a voucher copy has them: the logo, a QR code, a barcode, the rest text.
void FillCopy(kReceipt& aReceipt, kNFReceipt& aDocument) {
  aReceipt.SetSupportSpecialChars(true);
  auto image = kReceiptMessageImageLine::Create(&aReceipt);
  image->Alignment = la_center;
  image->Source = is_FileSystem;
  image->SetValue("/tmp/GlobalBlueLogo.bmp");
  aDocument.Lines.push_back(std::move(image));
  for (int i = 1; i < 58; ++i) {
    auto text = kReceiptMessageTextLine::Create(&aReceipt);
    text->Alignment = i % 5 == 0 ? la_center : la_left;
    text->Size = 1;
    if (i % 7 == 0) text->Effects.Include(le_bold);
    text->SetValue("Line " + std::to_string(i) + ": Traveller WANG LI  Gross 412.50 EUR");
    aDocument.Lines.push_back(std::move(text));
  }
  auto qr = kReceiptMessageBarcodeLine::Create(&aReceipt);
  qr->BarcodeType = bt_QRCODE;
  qr->Alignment = la_left;
  qr->SetValue("TFGB|GB-2026-000123|202600012300|412.50|EUR|SHOP-0001");
  aDocument.Lines.push_back(std::move(qr));
  auto bc = kReceiptMessageBarcodeLine::Create(&aReceipt);
  bc->BarcodeType = bt_Interleaved2Of5;
  bc->HRI = true;
  bc->Alignment = la_left;
  bc->SetValue("202600012300");
  aDocument.Lines.push_back(std::move(bc));
}

// The document's lines point at their owners, so the copy is filled where it stays.
struct VoucherCopy {
  VoucherCopy() { FillCopy(receipt, document); }
  kReceipt receipt;
  kNFReceipt document;
};

void BM_PrintRequestEnvelope(benchmark::State& state) {
  const VoucherCopy copy;
  const kNFReceipt& document = copy.document;
  const PrinterSettings settings = Settings();
  for (auto _ : state) benchmark::DoNotOptimize(BuildPrinterManagerRequestText(settings, &document, "PRINTNFR", 7));
}
BENCHMARK(BM_PrintRequestEnvelope);

// The same document with bare pugixml: append_child and text().set, then save to a string.
void BM_PrintRequestBarePugixml(benchmark::State& state) {
  const VoucherCopy copy;
  const kNFReceipt& document = copy.document;
  const PrinterSettings settings = Settings();
  const auto add = [](pugi::xml_node parent, const char* name, const std::string& value) {
    pugi::xml_node node = parent.append_child(name);
    if (!value.empty()) node.text().set(value.c_str());
  };
  for (auto _ : state) {
    pugi::xml_document xml;
    pugi::xml_node declaration = xml.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = xml.append_child("ReceiptPrinterManager");
    root.append_attribute("Version") = "1.0";
    add(root, "Driver", "VRRP_GENERIC_10");
    add(root, "LogId", settings.LogId);
    pugi::xml_node connection = root.append_child("Connection");
    for (size_t i = 0; i < std::size(kPrinterConnectionElements); ++i)
      add(connection, kPrinterConnectionElements[i], settings.Connection[i]);
    add(root.append_child("Parameters"), "Protocol", settings.Protocol);
    add(root, "Handle", "7");
    add(root, "Method", "PRINTNFR");
    pugi::xml_node lines = root.append_child("NFReceipt").append_child("Lines");
    for (const auto& line : document.Lines) {
      if (auto* image = dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
        pugi::xml_node node = lines.append_child("Image");
        add(node, "Alignment", "center");
        add(node, "Source", "filesystem");
        add(node, "Value", image->Value());
      } else if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
        pugi::xml_node node = lines.append_child("Text");
        add(node, "Alignment", text->Alignment == la_center ? "center" : "left");
        add(node, "Value", text->Value());
        add(node, "Size", std::to_string(text->Size));
        add(node, "Effects", text->Effects.Contains(le_bold) ? "bold" : "");
      } else if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
        pugi::xml_node node = lines.append_child("Barcode");
        add(node, "Alignment", "left");
        add(node, "Value", barcode->Value());
        add(node, "HRI", barcode->HRI ? "True" : "False");
        add(node, "Type", barcode->BarcodeType == bt_QRCODE ? "qrcode" : "interleaved2of5");
      }
    }
    std::ostringstream out;
    xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_PrintRequestBarePugixml);

// --- REPRINT end to end and its parts --------------------------------------------------------------

vrtf::test::SandboxProcess& Sandbox() {
  static vrtf::test::SandboxProcess sandbox = [] {
    const std::string config = ScratchFolder() + "/forms.json";
    std::ofstream(config) << R"({"issuedForms": [{"docIdentifier": "GB-1", "numericDocIdentifier": "202600012300",
        "grossAmount": 412.50, "refundAmount": 51.60}]})";
    return vrtf::test::SandboxProcess({"--config", config});
  }();
  return sandbox;
}

std::string CallExport(Operation aOperation, const std::string& aRequest, int16_t& aCode) {
  BSTR request = vrtf_bstr_alloc(Utf8ToUtf16(aRequest).c_str());
  BSTR output = nullptr, error = nullptr;
  aCode = aOperation(request, &output, &error);
  std::string text = output ? Utf16ToUtf8(std::u16string_view(output, vrtf_bstr_len(output))) : "";
  if (aCode != 0 && error) text = Utf16ToUtf8(std::u16string_view(error, vrtf_bstr_len(error)));
  vrtf_bstr_free(request);
  vrtf_bstr_free(output);
  vrtf_bstr_free(error);
  return text;
}

// The built library as a host loads it; the reference printer manager lies beside it. Pictures go
// to the scratch folder, printer bytes to a file there.
struct ReprintSession {
  explicit ReprintSession(const std::string& aLibraryPath) {
    setenv("VRTF_PRINTER_OUTPUT_DIR", (ScratchFolder() + "/pictures").c_str(), 1);
    setenv("VRTF_LOG_DIR", (ScratchFolder() + "/logs").c_str(), 1);
    library = std::make_unique<host::ExportLoader>(aLibraryPath);
    if (!library->Loaded()) throw std::runtime_error(library->Error());
    library->Keep();
    open = library->Operation("OPEN");
    reprint = library->Operation("REPRINT");
    int16_t code = 0;
    const std::string opened = CallExport(
        open,
        "<TaxFree><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>bench</LogId><Connection><Type>http</Type><URL>" +
            Sandbox().BaseUrl() + "</URL><User>sandbox</User><Password>sandbox</Password></Connection><Parameters>"
            "<ShopID>S1</ShopID><DeskID>D1</DeskID><FPType>File</FPType><FPAddress>" + ScratchFolder() +
            "/printer.escpos</FPAddress><FPProtocol>ESCPOS</FPProtocol></Parameters></TaxFree>",
        code);
    if (code != 0) throw std::runtime_error(opened);
    const size_t start = opened.find("<Handle>") + 8;
    request = "<TaxFree><Handle>" + opened.substr(start, opened.find("</Handle>") - start) +
              "</Handle><Parameters/><Receipt><Type>Sale</Type><TotalAmount>412.50</TotalAmount><References>"
              "<OriginalReceipt><ReceiptNumber>GB-1</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/>"
              "<Payments/></Receipt></TaxFree>";
  }
  void Reprint() const {
    int16_t code = 0;
    const std::string output = CallExport(reprint, request, code);
    if (code != 0) throw std::runtime_error("REPRINT failed: " + output);
  }
  // Pictures pile up otherwise; removed outside the timing.
  static void ClearPictures() { std::filesystem::remove_all(ScratchFolder() + "/pictures"); }

  std::unique_ptr<host::ExportLoader> library;
  host::OperationExport open, reprint;
  std::string request;
};

ReprintSession& Session() {
  static ReprintSession session(VRTF_LIBRARY_PATH);
  return session;
}

// A copy of the built library with the tests' recording printer manager beside it (answering at
// once, recording nothing): the driver's own memory without the renderer's.
ReprintSession& LeanSession() {
  static ReprintSession session([] {
    namespace fs = std::filesystem;
    const std::string folder = ScratchFolder() + "/host";
    fs::create_directories(folder);
    fs::copy_file(VRTF_LIBRARY_PATH, folder + "/libVRTF_GLOBALBLUE_20.so", fs::copy_options::overwrite_existing);
    fs::copy_file(VRTF_RECORDING_PLUGIN, folder + "/libVrReceiptPrinterManager.so", fs::copy_options::overwrite_existing);
    return folder + "/libVRTF_GLOBALBLUE_20.so";
  }());
  return session;
}

void BM_ReprintThroughExport(benchmark::State& state) {
  ReprintSession& session = Session();
  for (auto _ : state) session.Reprint();
  ReprintSession::ClearPictures();
}
BENCHMARK(BM_ReprintThroughExport)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Collect(char* aData, size_t aSize, size_t aCount, void* aBody) {
  static_cast<std::string*>(aBody)->append(aData, aSize * aCount);
  return aSize * aCount;
}

// The service part: the same reprint request as one bare libcurl POST on a reused connection.
void BM_ReprintServiceBarePost(benchmark::State& state) {
  const std::string token = Sandbox().RequestToken();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, ("GB-SessionToken: " + token).c_str());
  const std::string url = Sandbox().BaseUrl() + kReprintPath;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kReprintBody);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("POST failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_ReprintServiceBarePost)->Unit(benchmark::kMillisecond)->UseRealTime();

// The voucher text the sandbox renders for the form, fetched once.
const std::string& SandboxVoucher() {
  static const std::string voucher = [] {
    const auto reply = nlohmann::ordered_json::parse(
        Sandbox().Post(kReprintPath, kReprintBody, {"GB-SessionToken: " + Sandbox().RequestToken(),
                                                    "Content-Type: application/json"}).Body);
    std::string text;
    if (!TryDecodeBase64(reply["Content"].get<std::string>(), text)) throw std::runtime_error("bad voucher");
    return text;
  }();
  return voucher;
}

// The driver's part: cutting the voucher into copies and lines, the print documents, the logo
// file and the four envelopes, with a printer manager that answers at once (the tests' recording
// manager, recording nothing).
void BM_VoucherLayout(benchmark::State& state) {
  setenv("TMPDIR", ScratchFolder().c_str(), 1);
  platform::DynamicLibrary manager;
  if (!manager.Load(VRTF_RECORDING_PLUGIN)) throw std::runtime_error("no recording printer manager");
  gLoadedLibraries().emplace(kPrinterManagerLibrary, std::move(manager));
  kConnection connection;
  connection.ConnectionType = vrConnectionType::Com;
  std::unique_ptr<kIOHandler> log = CreateChannel(connection, ScratchFolder() + "/layout-log", "LAYOUT");
  const PrinterSettings settings = Settings();
  kReceipt receipt;
  receipt.SetSupportSpecialChars(true);
  const std::string& voucher = SandboxVoucher();
  for (auto _ : state) PrintVoucher(settings, *log, receipt, voucher, "");
  gLoadedLibraries().erase(kPrinterManagerLibrary);
}
BENCHMARK(BM_VoucherLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

// The printer manager's part: the reference manager's Process on the four envelopes the driver
// sends for the voucher: the two pictures drawn and written, the ESC/POS bytes appended to a file.
void BM_VoucherRendering(benchmark::State& state) {
  setenv("TMPDIR", ScratchFolder().c_str(), 1);
  setenv("VRTF_PRINTER_OUTPUT_DIR", (ScratchFolder() + "/pictures").c_str(), 1);
  void* library = dlopen(VRTF_PRINTER_MANAGER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(dlerror());
  const auto process = reinterpret_cast<Operation>(dlsym(library, "Process"));
  const PrinterSettings settings = Settings();
  kReceipt receipt;
  receipt.SetSupportSpecialChars(true);
  std::vector<std::string> documents;
  for (const std::string& copy : SplitVoucherCopies(SandboxVoucher())) {
    const std::vector<std::string> lines = SplitVoucherLines(copy);
    if (lines.size() < 6) continue;
    kNFReceipt document;
    for (const std::string& line : lines) AddVoucherLine(receipt, document, line);
    documents.push_back(BuildPrinterManagerRequestText(settings, &document, "PRINTNFR", 999999));
  }
  const std::string open = BuildPrinterManagerRequestText(settings, nullptr, "OPEN", -1);
  const auto call = [&](const std::string& aRequest) {
    int16_t code = 0;
    const std::string reply = CallExport(process, aRequest, code);
    if (reply.find("<Error>False</Error>") == std::string::npos) throw std::runtime_error(reply);
    return reply;
  };
  int iterations = 0;
  for (auto _ : state) {
    const std::string opened = call(open);
    const size_t start = opened.find("<Handle>") + 8;
    const std::string handle = opened.substr(start, opened.find("</Handle>") - start);
    for (const std::string& document : documents)
      call(ReplaceAll(document, "<Handle>999999</Handle>", "<Handle>" + handle + "</Handle>"));
    call(BuildPrinterManagerRequestText(settings, nullptr, "CLOSE", std::stoi(handle)));
    if (++iterations % 200 == 0) {
      state.PauseTiming();
      ReprintSession::ClearPictures();
      state.ResumeTiming();
    }
  }
  ReprintSession::ClearPictures();
}
BENCHMARK(BM_VoucherRendering)->Unit(benchmark::kMillisecond)->UseRealTime();

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory of the process over many REPRINT calls of one device: it must stay flat. The
// argument 1 uses the reference printer manager (pictures and printer bytes), 0 the answering one.
void BM_ReprintResidentMemory(benchmark::State& state) {
  ReprintSession& session = state.range(1) ? Session() : LeanSession();
  const int calls = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) session.Reprint();  // warm-up: caches, first pictures
    const long start = ResidentKilobytes();
    long atTenth = 0;
    for (int i = 1; i <= calls; ++i) {
      session.Reprint();
      if (i % 500 == 0) ReprintSession::ClearPictures();
      if (i == calls / 10) atTenth = ResidentKilobytes();
    }
    state.counters["rss_start_kB"] = static_cast<double>(start);
    state.counters["rss_tenth_kB"] = static_cast<double>(atTenth);
    state.counters["rss_end_kB"] = static_cast<double>(ResidentKilobytes());
    // The device log's writer thread may still hold queued lines: let it finish, give freed
    // memory back, and look again.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    malloc_trim(0);
    state.counters["rss_settled_kB"] = static_cast<double>(ResidentKilobytes());
  }
  ReprintSession::ClearPictures();
}
BENCHMARK(BM_ReprintResidentMemory)->Args({10000, 0})->Args({1000, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
