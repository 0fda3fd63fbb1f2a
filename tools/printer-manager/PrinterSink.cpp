/*
 * Turns a connection description into the sink a job writes to. OpenPrinterSink picks the kind by
 * the Type text, compared without regard to letter case, checks the fields that kind needs, and
 * raises VrError with the reason when one is missing or out of range. The file sink is built here
 * and appends each document to a path. The TCP, serial and spool sinks are built by their own open
 * functions, which receive both timeouts already turned into milliseconds by Milliseconds.
 */
#include "PrinterSink.h"

#include "base/Text.h"
#include "base/VrError.h"
#include "platform/FileSystem.h"

namespace vrtf::printer {
namespace {

// Taken for an empty or zero timeout text, so a blank field and "0" give the same 5000 ms wait.
constexpr int kDefaultTimeoutMs = 5000;

// A file or a device node; every document is appended, so a job's documents follow each other.
class FilePrinterSink : public PrinterSink {
 public:
  // Appending an empty text checks at OPEN that the path can be opened for writing, so a bad path
  // fails the OPEN rather than the first document.
  explicit FilePrinterSink(std::string aPath) : path_(std::move(aPath)) {
    if (!platform::AppendToFile(path_, "")) throw VrError("Printer file " + path_ + " cannot be opened for writing");
  }
  void Write(std::string_view aBytes) override {
    if (!platform::AppendToFile(path_, aBytes)) throw VrError("Printer file " + path_ + " cannot be written");
  }
  std::string Describe() const override { return "File " + path_; }

 private:
  std::string path_;
};

// Reads a timeout text as milliseconds. An empty text or "0" gives 5000, and "250" gives 250. A
// negative or non-numeric text such as "-1" raises VrError naming the field.
int Milliseconds(const std::string& aText, const char* aName) {
  if (aText.empty()) return kDefaultTimeoutMs;
  int32_t value = 0;
  if (!TryStrToInt(aText, value) || value < 0) throw VrError(std::string(aName) + " '" + aText + "' is not a number of milliseconds");
  return value == 0 ? kDefaultTimeoutMs : value;
}

}  // namespace

std::unique_ptr<PrinterSink> OpenPrinterSink(const PrinterConnection& aConnection) {
  if (SameText(aConnection.Type, "File")) {
    if (aConnection.Address.empty()) throw VrError("File connection without an Address (the file's path)");
    return std::make_unique<FilePrinterSink>(aConnection.Address);
  }
  if (SameText(aConnection.Type, "TCP")) {
    if (aConnection.Address.empty()) throw VrError("TCP connection without an Address");
    int32_t port = 0;
    // Port must parse as an integer in 1..65535: "9100" passes, while "0" and "70000" raise.
    if (!TryStrToInt(aConnection.Port, port) || port < 1 || port > 65535)
      throw VrError("TCP connection Port '" + aConnection.Port + "' is not a port number");
    return OpenTcpPrinterSink(aConnection.Address, port, Milliseconds(aConnection.ConnectTimeout, "ConnectTimeout"),
                              Milliseconds(aConnection.ReadTimeout, "ReadTimeout"));
  }
  // Serial and Spool sinks read their own fields from the whole connection; only the two timeouts
  // are parsed here.
  if (SameText(aConnection.Type, "Serial"))
    return OpenSerialPrinterSink(aConnection, Milliseconds(aConnection.ConnectTimeout, "ConnectTimeout"),
                                 Milliseconds(aConnection.ReadTimeout, "ReadTimeout"));
  if (SameText(aConnection.Type, "Spool"))
    return OpenSpoolPrinterSink(aConnection, Milliseconds(aConnection.ConnectTimeout, "ConnectTimeout"),
                                Milliseconds(aConnection.ReadTimeout, "ReadTimeout"));
  // An empty Type falls through all four comparisons and is reported as missing rather than
  // unsupported; both messages list the accepted types.
  if (aConnection.Type.empty()) throw VrError("Connection Type is missing (TCP, File, Serial or Spool)");
  throw VrError("Connection Type " + aConnection.Type + " is not supported (TCP, File, Serial or Spool)");
}

}  // namespace vrtf::printer
