#pragma once
// What a user of a transfer handle may set. A handle travels with a record of the settings it
// holds, so that the next transfer on it sets only those that differ: a handle handed on needs no
// resetting, and a device's consecutive calls, which want the same, set nothing again.
#include <cstdint>
#include <string>

#include "io/Connection.h"

namespace vrtf {

struct CurlRequestSettings {
  // Bounds for a caller that sets none.
  int64_t ConnectMs = 10000;
  int64_t ReadMs = 10000;
  bool VerifyCertificate = true;
  bool FreshConnection = false;
  std::string UserAgent;  // no User-Agent header when empty
  vrHTTPAuthType AuthType = vrHTTPAuthType::at_None;
  std::string User;
  std::string Password;
  std::string Bearer;
};

}  // namespace vrtf
