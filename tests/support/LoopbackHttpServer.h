#pragma once
// An in-process HTTP (or HTTPS) server on 127.0.0.1 for the HTTP channel and client suites: it
// records every request with its exact headers and body and tells how many TCP connections the
// requests came on.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrtf::test {

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::string Body;
  httplib::Headers Headers;
  int RemotePort = -1;
  bool TlsSessionResumed = false;

  bool HasHeader(const std::string& aName) const { return Headers.find(aName) != Headers.end(); }
  // Empty when absent; the one value when the header came once.
  std::string Header(const std::string& aName) const;
  // How many times the header came.
  size_t HeaderCount(const std::string& aName) const { return Headers.count(aName); }
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  LoopbackHttpServer();
  // HTTPS with the given certificate and key (PEM files).
  LoopbackHttpServer(const std::string& aCertificateFile, const std::string& aKeyFile);
  // Releases handlers that wait in WaitBeforeReply, then stops.
  ~LoopbackHttpServer();

  // Answers every GET and POST; the default answers 200 with {"ok":true}.
  void Handle(Handler aHandler);
  // "http://127.0.0.1:port" or "https://..."
  std::string BaseURL() const;
  int Port() const { return fPort; }
  std::vector<RecordedRequest> Requests() const;
  RecordedRequest LastRequest() const;
  // Distinct client ports seen: one per TCP connection.
  size_t ConnectionCount() const;
  // For slow replies, called inside a handler: returns after aMs, or at once when the server stops.
  void WaitBeforeReply(int aMs);

 private:
  void Start();

  std::unique_ptr<httplib::Server> fServer;
  std::thread fThread;
  int fPort = 0;
  bool fHttps = false;
  mutable std::mutex fMutex;
  std::condition_variable fStopping;
  bool fStopped = false;
  Handler fHandler;
  std::vector<RecordedRequest> fRequests;
};

// A self-signed certificate for 127.0.0.1, made once per test run with the openssl program.
struct SelfSignedCertificate {
  std::string CertificateFile;
  std::string KeyFile;
  static const SelfSignedCertificate& Get();
};

// Digest authentication (MD5, qop auth) on the server side: true when the request carries a valid
// answer for aUser and aPassword; otherwise fills the 401 reply with a fresh challenge.
bool CheckDigestAuthorization(const httplib::Request& aRequest, httplib::Response& aResponse,
                              const std::string& aUser, const std::string& aPassword);

}  // namespace vrtf::test
