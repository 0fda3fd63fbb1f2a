#pragma once
// Connection settings of a device channel, as the request document gives them.
#include <cstdint>
#include <string>
#include <string_view>

namespace vrtf {

enum class vrConnectionType { OPOS, TCP, HTTP, Serial, DLL, Com, Spool };
enum class vrParity { None, Even, Odd };
// Shared with the HTTP client wrapper.
enum class vrHTTPAuthType { at_None, at_Basic, at_Digest, at_Bearer };

class kConnection {
 public:
  // Text conversions. From text: the input is lower-cased (Unicode rules) and compared exactly,
  // without trimming; the error texts quote the input unchanged.
  static vrConnectionType ConvertConnectionType(std::string_view aValue);  // raises "Connection Type x is not valid"
  static vrParity ConvertParity(std::string_view aValue);                  // raises "Connection Parity x is not valid"
  static vrHTTPAuthType ConvertAuthType(std::string_view aValue);          // anything unknown: at_None
  static std::string ConnectionTypeToString(vrConnectionType aValue);
  static std::string ParityToString(vrParity aValue);
  static std::string AuthTypeToString(vrHTTPAuthType aValue);

  vrConnectionType ConnectionType = vrConnectionType::OPOS;
  std::string Address;
  int32_t Port = 0;
  std::string URL;
  vrHTTPAuthType AuthType = vrHTTPAuthType::at_None;
  std::string User;
  std::string Password;
  std::string SerialPort;
  int32_t Speed = 0;
  int32_t DataBits = 0;
  vrParity Parity = vrParity::None;
  int32_t StopBits = 0;
  std::string DeviceName;
  std::string LibraryName;
  std::string PrinterName;

  int32_t ConnectTimeOut() const { return fConnectTimeOut; }
  int32_t ReadTimeOut() const { return fReadTimeOut; }
  // Values of 0 or less are ignored, so a missing or zero time-out keeps the default.
  void SetConnectTimeOut(int32_t aValue) { if (aValue > 0) fConnectTimeOut = aValue; }
  void SetReadTimeOut(int32_t aValue) { if (aValue > 0) fReadTimeOut = aValue; }

 private:
  int32_t fConnectTimeOut = 1000;
  int32_t fReadTimeOut = 1000;
};

}  // namespace vrtf
