// Requests the reference printer manager cannot carry out: each gives -1, the message as the
// error text and a reply with Error True and Handle -1, and prints nothing.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "printer_manager/PrinterManagerPlugin.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

using vrtf::test::TempFolder;

class PrinterManagerErrorTest : public ::testing::Test {
 protected:
  // A File connection whose Address is printer.bin inside this test's own temporary folder; the
  // Port stays empty.
  PrinterTarget File() const { return {"File", folder_ / "printer.bin", ""}; }
  // The OutputFolder parameter points at a pictures subfolder, so a test can check afterwards that
  // no picture was written there.
  std::string Output() const { return "<OutputFolder>" + (folder_ / "pictures") + "</OutputFolder>"; }
  // Opens a job on the file printer without a Handle element and returns the handle from the
  // reply; Handle() gives -100 when the reply carries no readable Handle.
  int Open() {
    ProcessResult open = Call(Envelope("OPEN", -1, File(), "", Output()));
    EXPECT_EQ(open.Result, 0) << open.Error;
    return open.Handle();
  }
  TempFolder folder_;
};

// Each envelope below is broken in a different place; the error text is compared only as a prefix,
// so the parser's detail after "XML parse error: " in the first case is not pinned.
TEST_F(PrinterManagerErrorTest, MalformedEnvelopesAreRefused) {
  const PrinterTarget file = File();
  std::string wrongDriver = Envelope("OPEN", -1, file);
  // 15 is the length of "VRRP_GENERIC_10", so the whole driver name is swapped out.
  wrongDriver.replace(wrongDriver.find("VRRP_GENERIC_10"), 15, "VRRP_OTHER");
  std::string noMethod = Envelope("OPEN", -1, file);
  // Removes the entire Method element, opening tag through closing tag.
  noMethod.erase(noMethod.find("<Method>"), std::string("<Method>OPEN</Method>").size());
  std::string badHandle = Envelope("CLOSE", 1, file);
  // 10 is the length of "<Handle>1<", so the closing tag's '<' is written back and the element
  // stays well formed.
  badHandle.replace(badHandle.find("<Handle>1<"), 10, "<Handle>one<");
  const std::pair<std::string, std::string> cases[] = {
      {"<ReceiptPrinterManager><Driver>", "XML parse error: "},
      {"", "XML parse error: No document element found at offset 0"},
      {"<Other/>", "Request element is Other, expected ReceiptPrinterManager"},
      {wrongDriver, "Driver VRRP_OTHER is not supported (VRRP_GENERIC_10)"},
      {noMethod, "Method is missing"},
      {Envelope("PRINTFR", -1, file), "Method PRINTFR is not supported (OPEN, PRINTNFR, CLOSE)"},
      {badHandle, "Handle 'one' is not a number"},
  };
  for (const auto& [request, message] : cases) {
    SCOPED_TRACE(request);
    ProcessResult result = Call(request);
    EXPECT_EQ(result.Result, -1);
    EXPECT_EQ(result.Error.substr(0, message.size()), message);
    EXPECT_EQ(result.Child("Error"), "True");
    // Even refused envelopes get a parseable reply whose Handle is -1.
    EXPECT_EQ(result.Handle(), -1);
  }
}

TEST_F(PrinterManagerErrorTest, OpenRefusesConnectionsItCannotUse) {
  // The parent folder "missing" does not exist, so the printer file cannot be created.
  const std::string missingFolder = folder_ / "missing/printer.bin";
  struct Case {
    PrinterTarget Printer;
    std::string Parameters, Message;
  } cases[] = {
      {{"Parallel", "", ""}, "", "Connection Type Parallel is not supported (TCP, File, Serial or Spool)"},
      {{"", "", ""}, "", "Connection Type is missing (TCP, File, Serial or Spool)"},
      {{"File", "", ""}, "", "File connection without an Address (the file's path)"},
      {{"File", missingFolder, ""}, "", "Printer file " + missingFolder + " cannot be opened for writing"},
      {{"TCP", "127.0.0.1", "0"}, "", "TCP connection Port '0' is not a port number"},
      {{"TCP", "127.0.0.1", "http"}, "", "TCP connection Port 'http' is not a port number"},
      {File(), "<CodePage>65001</CodePage>",
       "CodePage 65001 is not supported (437, 737, 850, 858, 860, 866, 1250, 1251, 1252, 1253, 28597)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    ExpectErrorReply(Call(Envelope("OPEN", -1, c.Printer, "", Output() + c.Parameters)), c.Message);
  }
  // Built without the OutputFolder parameter; the protocol check alone must refuse it. 6 is the
  // length of "ESCPOS".
  std::string pcl = Envelope("OPEN", -1, File());
  pcl.replace(pcl.find("ESCPOS"), 6, "PCL");
  ExpectErrorReply(Call(pcl), "Protocol PCL is not supported (ESCPOS)");
}

TEST_F(PrinterManagerErrorTest, UnreachableRawSocketPrinterIsNamed) {
  // A loopback port that is bound but never listened on refuses connections.
  const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free loopback port, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  ExpectErrorReply(Call(Envelope("OPEN", -1, {"TCP", "127.0.0.1", port}, "", Output())),
                   "Printer 127.0.0.1:" + port + " cannot be reached: Connection refused");
  // The socket stays bound until after the call, so no other listener can take the port in
  // between.
  close(bound);
}

TEST_F(PrinterManagerErrorTest, PrinterThatHangsUpGivesAnErrorNotASignal) {
  // This printer accepts the connection and closes it at once.
  LoopbackPrinter printer(true);
  const PrinterTarget target{"TCP", "127.0.0.1", printer.Port()};
  ProcessResult open = Call(Envelope("OPEN", -1, target, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  printer.Received();  // the printer has hung up
  // The first write may still reach the socket's buffer; a later one meets the closed peer. A
  // SIGPIPE there would end the host.
  ProcessResult print;
  // Tries up to 20 writes 20 ms apart and stops at the first that fails, since early writes can
  // still succeed into the send buffer.
  for (int attempt = 0; attempt < 20 && print.Result == 0; ++attempt) {
    print = Call(Envelope("PRINTNFR", open.Handle(), target, TextLine("x")));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(print.Result, -1);
  // rfind at position 0 tests for the prefix; the system's error text after the colon is left
  // free.
  EXPECT_EQ(print.Error.rfind("Printer 127.0.0.1:" + printer.Port() + " cannot be written: ", 0), 0u) << print.Error;
  EXPECT_EQ(print.Child("Error"), "True");
  // The picture was drawn before the printer failed; the reply says where it is.
  EXPECT_TRUE(std::filesystem::exists(print.Child("Picture")));
  // A job whose printer failed can still be closed.
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), target)).Result, 0);
}

TEST_F(PrinterManagerErrorTest, HandlesMustBeOpen) {
  const PrinterTarget file = File();
  const int handle = Open();
  ExpectErrorReply(Call(Envelope("PRINTNFR", -1, file, TextLine("x"))),
                   "Handle is missing: PRINTNFR needs the handle of an OPEN");
  // The handle plus 1000 is taken as one that was never opened.
  ExpectErrorReply(Call(Envelope("PRINTNFR", handle + 1000, file, TextLine("x"))),
                   "Handle " + std::to_string(handle + 1000) + " is not open");
  EXPECT_EQ(Call(Envelope("CLOSE", handle, file)).Result, 0);
  // A handle that has been closed is refused both by a second CLOSE and by PRINTNFR.
  ExpectErrorReply(Call(Envelope("CLOSE", handle, file)), "Handle " + std::to_string(handle) + " is not open");
  ExpectErrorReply(Call(Envelope("PRINTNFR", handle, file, TextLine("x"))),
                   "Handle " + std::to_string(handle) + " is not open");
  // Handles are never given out twice.
  EXPECT_GT(Open(), handle);
}

// A document the reader cannot take is refused whole. (A line it cannot draw prints as text:
// PrinterManagerPrintsWhatItCan.)
TEST_F(PrinterManagerErrorTest, DocumentThatCannotBePrintedLeavesNoPictureAndNoBytes) {
  const PrinterTarget file = File();
  const int handle = Open();
  const std::pair<std::string, std::string> cases[] = {
      {"", "NFReceipt node not found"},
      {TextLine("x", "middle"), "Alignment middle is invalid"},
      {TextLine("x", "left", "blink"), "Effect blink is invalid"},
      {TextLine("x", "left", "", 9), "Text size 9 is out of range (1 to 8)"},
      {TextLine("x") + BarcodeLine("x", "pdf417"), "BarcodeType pdf417 is invalid"},
  };
  for (const auto& [lines, message] : cases) {
    SCOPED_TRACE(message);
    // Every case starts from a valid document; the empty case then strips it below.
    std::string request = Envelope("PRINTNFR", handle, file, lines.empty() ? TextLine("x") : lines);
    // Cuts from the start of <NFReceipt> through the end of </NFReceipt>; 12 is the length of that
    // closing tag.
    if (lines.empty()) request.replace(request.find("<NFReceipt>"), request.find("</NFReceipt>") + 12 - request.find("<NFReceipt>"), "");
    ProcessResult result = Call(request);
    EXPECT_EQ(result.Result, -1);
    EXPECT_EQ(result.Error.substr(0, message.size()), message);
    EXPECT_EQ(result.Child("Error"), "True");
    EXPECT_EQ(result.Child("Picture"), "");
  }
  // No refused document may have sent a single byte to the printer file.
  EXPECT_EQ(std::filesystem::file_size(file.Address), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "pictures"));
  // The job is still usable.
  EXPECT_EQ(Call(Envelope("PRINTNFR", handle, file, TextLine("x"))).Result, 0);
  EXPECT_EQ(Call(Envelope("CLOSE", handle, file)).Result, 0);
}

TEST_F(PrinterManagerErrorTest, CallBoundaryTakesNullAndBrokenStrings) {
  ProcessFunction process = PrinterManagerProcess();
  ASSERT_NE(process, nullptr);
  // A null request is handled like an empty one.
  ExpectErrorReply(CallRaw(nullptr), "XML parse error: No document element found at offset 0");
  // 0xD800 is a high surrogate with no low surrogate after it.
  const char16_t broken[] = {u'<', 0xD800, u'>'};
  BSTR request = vrtf_bstr_alloc_len(broken, 3);
  ExpectErrorReply(CallRaw(request), "Request is not valid UTF-16 text (unpaired surrogate)");
  // Null out-pointers are never written through; the result still tells.
  EXPECT_EQ(process(request, nullptr, nullptr), -1);
  vrtf_bstr_free(request);
}

TEST_F(PrinterManagerErrorTest, ExportsOnlyProcess) {
  // Lists the dynamic symbols that the plug-in itself defines.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen((std::string("nm -D --defined-only ") + VRTF_PRINTER_MANAGER_PATH).c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string table;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) table.append(buffer.data(), n);
  std::vector<std::string> exported;
  for (size_t start = 0; start < table.size();) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    // In nm output the type letter sits at column 17 and the name starts at column 19, after a
    // 16-digit address and a space; undefined ('U') entries and shorter lines are skipped.
    if (line.size() > 19 && line[17] != 'U') exported.push_back(line.substr(19));
    start = end + 1;
  }
  // The table is printed on failure so the extra symbols can be seen.
  EXPECT_EQ(exported, std::vector<std::string>{"Process"}) << table;
}

}  // namespace
}  // namespace vrtf::test
#endif
