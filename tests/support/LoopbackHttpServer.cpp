#include "support/LoopbackHttpServer.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "support/TestEnvironment.h"

namespace vrtf::test {

std::string RecordedRequest::Header(const std::string& aName) const {
  // Returns the first value stored under the name, or an empty string when the header is absent.
  const auto found = Headers.find(aName);
  return found == Headers.end() ? std::string() : found->second;
}

LoopbackHttpServer::LoopbackHttpServer() : fServer(std::make_unique<httplib::Server>()) { Start(); }

LoopbackHttpServer::LoopbackHttpServer(const std::string& aCertificateFile, const std::string& aKeyFile)
    : fServer(std::make_unique<httplib::SSLServer>(aCertificateFile.c_str(), aKeyFile.c_str())), fHttps(true) {
  Start();
}

// The stop flag is set and waiters are woken first, so a handler blocked in WaitBeforeReply does
// not hold the server up for its full delay.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fStopped = true;
  }
  fStopping.notify_all();
  fServer->stop();
  if (fThread.joinable()) fThread.join();
}

void LoopbackHttpServer::Start() {
  fHandler = [](const httplib::Request&, httplib::Response& aResponse) {
    aResponse.set_content(R"({"ok":true})", "application/json");
  };
  // The handler is copied under the lock and called outside it, so Handle can swap handlers during
  // a request, and a slow handler does not block Requests().
  auto record = [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      // Resumed is true only for a TLS request whose session was reused.
      const bool resumed = aRequest.ssl && SSL_session_reused(aRequest.ssl) == 1;
      fRequests.push_back(
          {aRequest.method, aRequest.path, aRequest.body, aRequest.headers, aRequest.remote_port, resumed});
      handler = fHandler;
    }
    handler(aRequest, aResponse);
  };
  fServer->Get(".*", record);
  fServer->Post(".*", record);
  // Allows up to 1000 requests per connection, so ConnectionCount can show when a client reuses a
  // connection.
  fServer->set_keep_alive_max_count(1000);
  fServer->set_tcp_nodelay(true);
  fPort = fServer->bind_to_any_port("127.0.0.1");
  if (fPort <= 0) throw std::runtime_error("the loopback server found no port");
  // Spins until the server runs, so a client can connect as soon as the constructor returns.
  fThread = std::thread([this] { fServer->listen_after_bind(); });
  while (!fServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackHttpServer::Handle(Handler aHandler) {
  std::lock_guard<std::mutex> lock(fMutex);
  fHandler = std::move(aHandler);
}

std::string LoopbackHttpServer::BaseURL() const {
  return std::string(fHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(fPort);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fRequests;
}

RecordedRequest LoopbackHttpServer::LastRequest() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fRequests.empty() ? RecordedRequest{} : fRequests.back();
}

// Counts distinct client ports among recorded requests as the number of connections.
size_t LoopbackHttpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(fMutex);
  std::set<int> ports;
  for (const RecordedRequest& request : fRequests) ports.insert(request.RemotePort);
  return ports.size();
}

void LoopbackHttpServer::WaitBeforeReply(int aMs) {
  std::unique_lock<std::mutex> lock(fMutex);
  fStopping.wait_for(lock, std::chrono::milliseconds(aMs), [this] { return fStopped; });
}

const SelfSignedCertificate& SelfSignedCertificate::Get() {
  static const SelfSignedCertificate made = [] {
    const std::string folder = MakeTempFolder("certificate");
    SelfSignedCertificate certificate{folder + "/cert.pem", folder + "/key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        certificate.KeyFile + " -out " + certificate.CertificateFile + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    return certificate;
  }();
  return made;
}

namespace {

// One-shot MD5 through EVP, written as lowercase hex, two characters per digest byte.
std::string Md5Hex(const std::string& aText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(aText.data(), aText.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::map<std::string, std::string> DigestFields(const std::string& aAuthorization) {
  std::map<std::string, std::string> fields;
  // Matches key=value or key="value". Group 3 is the quoted text without quotes and is used when
  // present, so username="u", nc=00000001 gives {username: u, nc: 00000001}; a repeated key keeps
  // its last value.
  static const std::regex field(R"re((\w+)=("([^"]*)"|[^,\s]+))re");
  for (auto it = std::sregex_iterator(aAuthorization.begin(), aAuthorization.end(), field);
       it != std::sregex_iterator(); ++it) {
    fields[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
  }
  return fields;
}

}  // namespace

// Computes HA1 = MD5(user:realm:password), HA2 = MD5(method:uri) and the expected response
// MD5(HA1:nonce:nc:cnonce:qop:HA2) with a fixed realm and nonce. Fields the client left out read
// as empty strings through operator[].
bool CheckDigestAuthorization(const httplib::Request& aRequest, httplib::Response& aResponse,
                              const std::string& aUser, const std::string& aPassword) {
  static const std::string realm = "loopback";
  static const std::string nonce = "4f1a7c2b9e";
  const std::string authorization = aRequest.get_header_value("Authorization");
  // rfind with position 0 tests whether the header starts with "Digest ".
  if (authorization.rfind("Digest ", 0) == 0) {
    auto fields = DigestFields(authorization.substr(7));
    const std::string ha1 = Md5Hex(aUser + ":" + realm + ":" + aPassword);
    const std::string ha2 = Md5Hex(aRequest.method + ":" + fields["uri"]);
    const std::string expected =
        Md5Hex(ha1 + ":" + nonce + ":" + fields["nc"] + ":" + fields["cnonce"] + ":" + fields["qop"] + ":" + ha2);
    if (fields["username"] == aUser && fields["nonce"] == nonce && fields["response"] == expected) return true;
  }
  // Any failure answers 401 with a challenge carrying the same fixed realm and nonce, so the
  // client's next attempt can pass.
  aResponse.status = 401;
  aResponse.set_header("WWW-Authenticate",
                       "Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5");
  aResponse.set_content("denied", "text/plain");
  return false;
}

}  // namespace vrtf::test
