// The driver's HTTP client against a bare libcurl POST on loopback, with and without the per-device
// connection cache, over HTTP and HTTPS; and the cost of masking a logged body.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "globalblue/HttpClient.h"
#include "io/CurlTransfer.h"
#include "io/HttpConnectionCache.h"
#include "io/SecretMask.h"
#include "support/TempFolder.h"

namespace {

const std::string kRequestBody =
    R"({"TouristCountryCode":"CN","GrossAmount":120.0,"CreditCard":"","SenderId":"VARNO","Shop":{"ShopId":"S1","DeskId":"D1"}})";
const std::string kReplyBody =
    R"({"ResponseStatus":true,"IsEligible":true,"AmountBelowMinimum":0.0,"AmountOverMaximum":0.0,"IsCardEligible":false,"ErrorMessage":""})";

// A loopback server answering every POST with kReplyBody.
class BenchServer {
 public:
  explicit BenchServer(bool aHttps) {
    if (aHttps) {
      // The server reads its key and certificate once, here.
      const vrtf::test::TempFolder scratch("vrtf-bench-http");
      const std::string& folder = scratch.Path();
      const std::string command =
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
          " -keyout " + folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null";
      // If the certificate cannot be made, no HTTPS server can start, so the run aborts.
      if (std::system(command.c_str()) != 0) std::abort();
      fServer = std::make_unique<httplib::SSLServer>((folder + "/cert.pem").c_str(), (folder + "/key.pem").c_str());
    } else {
      fServer = std::make_unique<httplib::Server>();
    }
    fServer->Post(".*", [](const httplib::Request&, httplib::Response& aResponse) {
      aResponse.set_content(kReplyBody, "application/json");
    });
    fServer->set_tcp_nodelay(true);
    // A very high keep-alive count stops the server from closing a reused connection mid-run,
    // which would add reconnects to the bare and cached measurements.
    fServer->set_keep_alive_max_count(1000000);
    // Binding first yields the port before the listening thread starts, so the URL can be built
    // here.
    fPort = fServer->bind_to_any_port("127.0.0.1");
    // The constructor waits until the server reports running, so the first request does not race
    // its start-up.
    fThread = std::thread([this] { fServer->listen_after_bind(); });
    while (!fServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fUrl = std::string(aHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(fPort) +
           "/service/api/TfsIssuingService/TouristEligibilityDetection";
  }
  // stop must come before join, since listen_after_bind does not return until the server is
  // stopped.
  ~BenchServer() {
    fServer->stop();
    fThread.join();
  }
  const std::string& Url() const { return fUrl; }

 private:
  std::unique_ptr<httplib::Server> fServer;
  std::thread fThread;
  int fPort = 0;
  std::string fUrl;
};

// Both servers are statics of this function and are built on its first call, so the first caller
// of either also pays for the HTTPS server and its certificate.
const BenchServer& Server(bool aHttps) {
  static const BenchServer http(false);
  static const BenchServer https(true);
  return aHttps ? https : http;
}

// Appends the received bytes to the std::string given as WRITEDATA; returning the full size tells
// libcurl all data was taken.
size_t Collect(char* aData, size_t aSize, size_t aCount, void* aReply) {
  static_cast<std::string*>(aReply)->append(aData, aSize * aCount);
  return aSize * aCount;
}

// One libcurl handle kept for all iterations: the round trip with nothing around it.
void BM_BareCurlPost(benchmark::State& aState) {
  const bool https = aState.range(0) != 0;
  // libcurl's global set-up has to happen before the handle is created.
  vrtf::EnsureCurlInitialised();
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, Server(https).Url().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Varno MXR Driver");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kRequestBody.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // Verification is off because the server's certificate is self-signed.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  // Reusing one handle lets libcurl keep its connection between calls; the reply is cleared each
  // time so it holds one body.
  for (auto _ : aState) {
    reply.clear();
    if (curl_easy_perform(curl) != CURLE_OK) aState.SkipWithError("bare POST failed");
    benchmark::DoNotOptimize(reply);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareCurlPost)->ArgName("https")->Arg(0)->Arg(1)->UseRealTime();

// A fresh client per call, set up as the service layer sets it up, logging into a no-op callback.
void PostThroughFreshClients(benchmark::State& aState, vrtf::HttpConnectionCache* aCache) {
  // A new client is built, configured and destroyed in every iteration, so its set-up is timed;
  // with a null cache nothing is shared between calls.
  const bool https = aState.range(0) != 0;
  size_t logEntries = 0;
  for (auto _ : aState) {
    vrtf::VR_HttpClient client(aCache);
    // The callback only counts entries, so the client's logging work is timed without any file
    // output.
    client.OnWriteLog = [&logEntries](vrtf::tVR_MessageType, const std::string&, const std::string&) { ++logEntries; };
    client.ConnectTimeout = 10;
    client.ReadTimeout = 120;
    client.UserAgent = "Varno MXR Driver";
    client.ContentType = "application/json";
    client.VerifyCertificate = false;
    client.SetRequestHeader("Accept", "application/json");
    client.SetRequestHeader("GB-SessionToken", "0123456789abcdef");
    if (!client.Post(Server(https).Url(), kRequestBody)) aState.SkipWithError("client POST failed");
    benchmark::DoNotOptimize(client.Response());
  }
  benchmark::DoNotOptimize(logEntries);
}

void BM_HttpClientPostWithCache(benchmark::State& aState) {
  // The cache outlives every client of the run, which is what lets later clients reuse a
  // connection.
  vrtf::HttpConnectionCache cache;
  PostThroughFreshClients(aState, &cache);
}
BENCHMARK(BM_HttpClientPostWithCache)->ArgName("https")->Arg(0)->Arg(1)->UseRealTime();

void BM_HttpClientPostWithoutCache(benchmark::State& aState) { PostThroughFreshClients(aState, nullptr); }
BENCHMARK(BM_HttpClientPostWithoutCache)->ArgName("https")->Arg(0)->Arg(1)->UseRealTime();

// Every logged body passes through the masking; the largest reply is 16 MB.
void BM_MaskSecrets(benchmark::State& aState) {
  // The body contains one password and then repeats country entries until it reaches at least
  // range(0) bytes.
  std::string body = R"({"Username":"shop","Password":"secret","Countries":[)";
  while (body.size() < static_cast<size_t>(aState.range(0))) body += R"({"ISO2":"GR","Name":"Greece","Numeric":300},)";
  body += "{}]}";
  for (auto _ : aState) benchmark::DoNotOptimize(vrtf::MaskSecrets(body));
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) * static_cast<int64_t>(body.size()));
}
// Sizes of 300 bytes, 30 KB (30720) and 10 MB (10485760).
BENCHMARK(BM_MaskSecrets)->Arg(300)->Arg(30 << 10)->Arg(10 << 20);

}  // namespace

BENCHMARK_MAIN();
