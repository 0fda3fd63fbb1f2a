#pragma once
// The reference printer manager as the driver sees it: the built plug-in loaded with dlopen and
// called through Process with envelopes of the driver's shape; a loopback raw-socket printer;
// a 1-bit BMP writer for logo fixtures.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"

namespace vrtf::test {

struct ProcessResult {
  int16_t Result = 0;
  std::string Reply;  // UTF-8
  std::string Error;
  pugi::xml_document Document;

  std::string Child(const char* aName) const { return Document.document_element().child(aName).text().as_string(); }
  int Handle() const { return Document.document_element().child("Handle").text().as_int(-100); }
};

inline std::string Narrow(BSTR aText) {
  std::string out;
  EXPECT_TRUE(TryUtf16ToUtf8(std::u16string_view(aText ? aText : u"", vrtf_bstr_len(aText)), out));
  return out;
}

using ProcessFunction = int16_t (*)(BSTR, BSTR*, BSTR*);

inline ProcessFunction PrinterManagerProcess() {
  static ProcessFunction process = [] {
    void* library = dlopen(VRTF_PRINTER_MANAGER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) ADD_FAILURE() << dlerror();
    return library ? reinterpret_cast<ProcessFunction>(dlsym(library, "Process")) : nullptr;
  }();
  return process;
}

inline ProcessResult CallRaw(BSTR aRequest) {
  ProcessResult result;
  BSTR reply = nullptr, error = nullptr;
  ProcessFunction process = PrinterManagerProcess();
  if (!process) return result;
  result.Result = process(aRequest, &reply, &error);
  result.Reply = Narrow(reply);
  result.Error = Narrow(error);
  vrtf_bstr_free(reply);
  vrtf_bstr_free(error);
  result.Document.load_string(result.Reply.c_str());
  return result;
}

inline ProcessResult Call(const std::string& aRequest) {
  const std::u16string text = Utf8ToUtf16(aRequest);
  BSTR request = vrtf_bstr_alloc_len(text.data(), static_cast<uint32_t>(text.size()));
  ProcessResult result = CallRaw(request);
  vrtf_bstr_free(request);
  return result;
}

inline std::string Bytes(std::initializer_list<int> aBytes) {
  std::string out;
  for (int b : aBytes) out += static_cast<char>(b);
  return out;
}

// What every document's bytes begin with (reset, then ESC t and the code table) and end with.
inline const std::string kInit = Bytes({0x1B, '@', 0x1B, 't'});
inline const std::string kCut = Bytes({0x1D, 'V', 'B', 0});

// A failed request: -1, the message as the error text and in the reply, Handle -1.
inline void ExpectErrorReply(const ProcessResult& aResult, const std::string& aMessage) {
  EXPECT_EQ(aResult.Result, -1);
  EXPECT_EQ(aResult.Error, aMessage);
  EXPECT_EQ(aResult.Child("Error"), "True") << aResult.Reply;
  EXPECT_EQ(aResult.Child("ErrorMessage"), aMessage);
  EXPECT_EQ(aResult.Handle(), -1);
}

struct PrinterTarget {
  PrinterTarget(std::string aType = "File", std::string aAddress = "", std::string aPort = "")
      : Type(std::move(aType)), Address(std::move(aAddress)), Port(std::move(aPort)) {}
  std::string Type;
  std::string Address;
  std::string Port;
  // Serial and spooler printers.
  std::string SerialPort, Speed, DataBits, Parity, StopBits, PrinterName;
};

// The envelope exactly as the driver builds it; aHandle -1 leaves Handle out, empty aLines leaves
// NFReceipt out. aParameters are extra children of Parameters after Protocol.
inline std::string Envelope(const char* aMethod, int aHandle, const PrinterTarget& aPrinter, const std::string& aLines = "",
                            const std::string& aParameters = "", const std::string& aLogId = "till1") {
  std::string text = "<?xml version=\"1.0\"?><ReceiptPrinterManager Version=\"1.0\"><Driver>VRRP_GENERIC_10</Driver>";
  text += "<LogId>" + aLogId + "</LogId><Connection><Type>" + aPrinter.Type +
          "</Type><ConnectTimeout>2000</ConnectTimeout><ReadTimeout>2000</ReadTimeout><Address>" + aPrinter.Address +
          "</Address><Port>" + aPrinter.Port +
          "</Port><URL/><AuthType/><User/><Password/><SerialPort>" + aPrinter.SerialPort + "</SerialPort><Speed>" +
          aPrinter.Speed + "</Speed><DataBits>" + aPrinter.DataBits + "</DataBits><Parity>" + aPrinter.Parity +
          "</Parity><StopBits>" + aPrinter.StopBits + "</StopBits><LibraryName/><PrinterName>" + aPrinter.PrinterName +
          "</PrinterName></Connection>";
  text += "<Parameters><Protocol>ESCPOS</Protocol>" + aParameters + "</Parameters>";
  if (aHandle != -1) text += "<Handle>" + std::to_string(aHandle) + "</Handle>";
  text += std::string("<Method>") + aMethod + "</Method>";
  if (!aLines.empty()) text += "<NFReceipt><Lines>" + aLines + "</Lines></NFReceipt>";
  return text + "</ReceiptPrinterManager>";
}

inline std::string TextLine(const std::string& aValue, const char* aAlign = "left", const char* aEffects = "",
                            int aSize = 1) {
  return std::string("<Text><Alignment>") + aAlign + "</Alignment><Value>" + aValue + "</Value><Size>" +
         std::to_string(aSize) + "</Size><Effects>" + aEffects + "</Effects></Text>";
}

inline std::string BarcodeLine(const std::string& aValue, const char* aType, const char* aAlign = "left",
                               bool aHri = true) {
  return std::string("<Barcode><Alignment>") + aAlign + "</Alignment><Value>" + aValue + "</Value><HRI>" +
         (aHri ? "True" : "False") + "</HRI><Type>" + aType + "</Type></Barcode>";
}

inline std::string ImageLine(const std::string& aPath, const char* aAlign = "center") {
  return std::string("<Image><Alignment>") + aAlign + "</Alignment><Source>filesystem</Source><Value>" + aPath +
         "</Value></Image>";
}

// A 1-bit BMP (bottom-up rows, padded to four bytes) with ink where aInk says.
template <typename InkFunction>
void WriteBmp1(const std::string& aPath, int aWidth, int aHeight, InkFunction aInk) {
  const int rowBytes = ((aWidth + 31) / 32) * 4;
  const uint32_t dataSize = static_cast<uint32_t>(rowBytes * aHeight), offset = 14 + 40 + 8;
  std::string bmp;
  auto u16 = [&](uint16_t v) { bmp += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v & 0xFFFF)), u16(static_cast<uint16_t>(v >> 16)); };
  bmp += "BM";
  u32(offset + dataSize), u32(0), u32(offset);
  u32(40), u32(static_cast<uint32_t>(aWidth)), u32(static_cast<uint32_t>(aHeight)), u16(1), u16(1), u32(0),
      u32(dataSize), u32(2835), u32(2835), u32(2), u32(2);
  u32(0x00000000), u32(0x00FFFFFF);  // palette: 0 black, 1 white
  for (int y = aHeight - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < aWidth; ++x)
      if (!aInk(x, y)) row[static_cast<size_t>(x / 8)] = static_cast<char>(row[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
    bmp += row;
  }
  std::ofstream(aPath, std::ios::binary) << bmp;
}

// A raw-socket printer on 127.0.0.1: takes one connection and keeps every byte until the peer
// closes it; with aHangUp it closes the connection as soon as it has taken it.
class LoopbackPrinter {
 public:
  explicit LoopbackPrinter(bool aHangUp = false) : hangUp_(aHangUp) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackPrinter() {
    shutdown(listener_, SHUT_RDWR);  // ends a wait for a connection that never came
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  // Waits until the client has closed the connection (or 10 s passed).
  std::string Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, 10000) <= 0) return;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (hangUp_) {
      close(client);
      return;
    }
    char buffer[4096];
    for (;;) {
      pollfd data{client, POLLIN, 0};
      if (poll(&data, 1, 10000) <= 0) break;
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<size_t>(n));
    }
    close(client);
  }

  bool hangUp_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

}  // namespace vrtf::test
#endif
