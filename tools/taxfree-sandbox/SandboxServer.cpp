#include "SandboxServer.h"

#include <algorithm>
#include <chrono>

#include <httplib.h>

#include "ConnectionDrop.h"
#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kControlPrefix = "/__sandbox/";
constexpr const char* kInvalidTokenMessage = "The session token is missing, unknown or expired";
constexpr const char* kServerErrorPage =
    "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
    "<body><h1>Internal Server Error</h1><p>The server encountered an unexpected condition.</p></body></html>\n";
// Idle keep-alive connections each hold a worker, so there are enough for several clients.
constexpr std::size_t kWorkerThreads = 32;

// The number of the connection the current worker serves; handlers run on that worker.
thread_local long long tCurrentConnection = 0;

// Counts every accepted connection: the server hands each accepted socket to its task queue,
// and the task serves all requests of that connection on one worker thread.
class CountingTaskQueue : public httplib::TaskQueue {
 public:
  CountingTaskQueue(std::size_t threads, RequestLog& log) : pool_(threads), log_(log) {}
  void enqueue(std::function<void()> task) override {
    const long long connection = log_.CountConnection();
    pool_.enqueue([task = std::move(task), connection] {
      tCurrentConnection = connection;
      task();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  RequestLog& log_;
};

void Send(httplib::Response& response, const ServiceReply& reply) {
  response.status = reply.Status;
  response.set_content(reply.Body, reply.ContentType);
}

bool IsServerAddedHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A control body holding one object or an array of them; a bad one is answered with a 400.
template <typename Item>
bool ReadOneOrMany(const std::string& body, Item (*read)(const Json&), std::vector<Item>& items,
                   httplib::Response& response) {
  const Json json = Json::parse(body, nullptr, false);
  try {
    if (json.is_array()) {
      for (const auto& item : json) items.push_back(read(item));
    } else {
      items.push_back(read(json));
    }
  } catch (const VrError& error) {
    Send(response, ErrorReply(400, error.what()));
    return false;
  }
  return true;
}

ServiceReply WithScenarioApplied(ServiceReply reply, const Scenario& scenario) {
  switch (scenario.Kind) {
    case ScenarioKind::MalformedJson:
      // A proper prefix of a JSON object or array is never valid JSON.
      reply.Body.resize(std::max<std::size_t>(1, reply.Body.size() / 2));
      break;
    case ScenarioKind::WrongKind: {
      const Json json = Json::parse(reply.Body, nullptr, false);
      if (json.is_object()) reply.Body = Json::array({json}).dump();
      if (json.is_array()) reply.Body = Json{{"Items", json}}.dump();
      break;
    }
    case ScenarioKind::LargeReply:
      // Trailing blanks keep the JSON value unchanged while the reply grows to the asked size.
      if (reply.Body.size() < scenario.Bytes) reply.Body.append(scenario.Bytes - reply.Body.size(), ' ');
      break;
    default:
      break;
  }
  return reply;
}

}  // namespace

SandboxServer::SandboxServer(SandboxConfig config)
    : config_(std::move(config)), endpoints_(StandardServiceEndpoints()) {
  for (const auto& scenario : config_.StartScenarios) scenarios_.Add(scenario);
  for (const auto& form : config_.IssuedForms) forms_.Add(form);
}

SandboxServer::~SandboxServer() { Stop(); }

void SandboxServer::AddEndpoint(ServiceEndpoint endpoint) { endpoints_.push_back(std::move(endpoint)); }

int SandboxServer::Start() {
  if (config_.Https) {
    auto secure = std::make_unique<httplib::SSLServer>(config_.CertificateFile.c_str(), config_.KeyFile.c_str());
    if (!secure->is_valid()) {
      throw VrError("Cannot load certificate '" + config_.CertificateFile + "' with key '" + config_.KeyFile + "'");
    }
    server_ = std::move(secure);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->new_task_queue = [this] { return new CountingTaskQueue(kWorkerThreads, log_); };
  // The reply's headers and body leave in separate writes; with Nagle's algorithm on, the body
  // would wait for the client's delayed acknowledgement (some 40 ms on every request).
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(30);
  server_->set_payload_max_length(16 * 1024 * 1024);
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    HandleRequest(request, response);
  };
  // Form posts are read here rather than by the server, which refuses those above 8 KB; the
  // issue of a large sale is far bigger.
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
    httplib::Request whole = request;
    reader([&whole](const char* data, std::size_t length) {
      whole.body.append(data, length);
      return true;
    });
    HandleRequest(whole, response);
  });
  server_->Get(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);

  const char* host = "127.0.0.1";
  if (config_.Port == 0) {
    port_ = server_->bind_to_any_port(host);
  } else {
    port_ = server_->bind_to_port(host, config_.Port) ? config_.Port : -1;
  }
  if (port_ <= 0) {
    throw VrError("Cannot listen on " + std::string(host) + ":" + std::to_string(config_.Port));
  }
  // A reply counts as finished once written: the logger runs after the write.
  server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
    EndRequest(request.remote_port);
  });
  listenerDone_ = false;
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listenerDone_ = true;
  });
  // A stop before the listener runs would be lost: the server's stop only acts on a running server.
  while (!server_->is_running() && !listenerDone_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void SandboxServer::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  if (server_) server_->stop();
  // The listener ends only when every worker has; a worker on an idle kept-alive connection would
  // hold it for the whole keep-alive time. Such connections are shut down, again and again until
  // the listener ends, while a connection in the middle of a request finishes its reply first.
  while (listener_.joinable() && !listenerDone_) {
    ShutDownConnections(port_, [this](int client) {
      std::lock_guard lock(busyMutex_);
      return busyClients_.count(client) != 0;
    });
    for (int i = 0; i < 20 && !listenerDone_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (listener_.joinable()) listener_.join();
}

void SandboxServer::RequestStop() {
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
}

void SandboxServer::WaitForStopRequest() {
  std::unique_lock lock(stopMutex_);
  stopSignal_.wait(lock, [this] { return stopRequested_; });
}

void SandboxServer::Pause(int milliseconds) {
  std::unique_lock lock(stopMutex_);
  stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

std::string SandboxServer::BaseUrl() const {
  return std::string(config_.Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void SandboxServer::EndRequest(int client) {
  std::lock_guard lock(busyMutex_);
  if (auto busy = busyClients_.find(client); busy != busyClients_.end()) busyClients_.erase(busy);
}

void SandboxServer::HandleRequest(const httplib::Request& request, httplib::Response& response) {
  {
    std::lock_guard lock(busyMutex_);
    busyClients_.insert(request.remote_port);
  }
  try {
    if (request.path.starts_with(kControlPrefix)) {
      HandleControl(request, response);
    } else {
      HandleService(request, response);
    }
  } catch (const std::exception& error) {
    Send(response, ErrorReply(500, std::string("Sandbox failure: ") + error.what()));
  }
}

void SandboxServer::HandleControl(const httplib::Request& request, httplib::Response& response) {
  const std::string command = request.path.substr(std::char_traits<char>::length(kControlPrefix));
  if (command == "requests" && request.method == "GET") {
    Send(response, JsonReply(log_.ToJson()));
  } else if (command == "scenario" && request.method == "GET") {
    Send(response, JsonReply({{"pending", scenarios_.Pending()}}));
  } else if (command == "scenario" && request.method == "POST") {
    std::vector<Scenario> added;
    if (!ReadOneOrMany(request.body, ScenarioFromJson, added, response)) return;
    for (const auto& scenario : added) scenarios_.Add(scenario);
    Send(response, JsonReply({{"pending", scenarios_.Pending()}}));
  } else if (command == "assistant" && request.method == "GET") {
    const IssuingAssistant assistant = webApp_.Assistant();
    Send(response, JsonReply({{"auto", assistant.Auto}, {"delayMs", assistant.DelayMs}}));
  } else if (command == "assistant" && request.method == "POST") {
    const Json json = Json::parse(request.body, nullptr, false);
    IssuingAssistant assistant = webApp_.Assistant();
    if (!json.is_object() || (json.contains("auto") && !json["auto"].is_boolean()) ||
        (json.contains("delayMs") && (!json["delayMs"].is_number_unsigned() || json["delayMs"].get<long long>() > 3600000))) {
      Send(response, ErrorReply(400, "The assistant takes {\"auto\": true or false, \"delayMs\": 0 to 3600000}"));
      return;
    }
    assistant.Auto = json.value("auto", assistant.Auto);
    assistant.DelayMs = json.value("delayMs", assistant.DelayMs);
    webApp_.SetAssistant(assistant);
    Send(response, JsonReply({{"auto", assistant.Auto}, {"delayMs", assistant.DelayMs}}));
  } else if (command == "forms" && request.method == "GET") {
    Send(response, JsonReply(forms_.ToJson()));
  } else if (command == "forms" && request.method == "POST") {
    std::vector<IssuedForm> added;
    if (!ReadOneOrMany(request.body, FormFromJson, added, response)) return;
    for (auto& form : added) forms_.Add(std::move(form));
    Send(response, JsonReply(forms_.ToJson()));
  } else if (command == "reset" && request.method == "POST") {
    webApp_.Clear();
    scenarios_.Clear();
    log_.Clear();
    tokens_.Clear();
    forms_.Clear();
    for (const auto& form : config_.IssuedForms) forms_.Add(form);
    Send(response, JsonReply({{"reset", true}}));
  } else if (command == "shutdown" && request.method == "POST") {
    Send(response, JsonReply({{"stopping", true}}));
    RequestStop();
  } else {
    Send(response, ErrorReply(404, "Unknown control request " + request.method + " " + request.path));
  }
}

void SandboxServer::HandleService(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record{request.method, request.path, {}, request.body, request.remote_port, tCurrentConnection};
  for (const auto& [name, value] : request.headers) {
    if (!IsServerAddedHeader(name)) record.Headers.emplace_back(name, value);
  }
  log_.Record(std::move(record));

  if (IssuingWebApp::Handles(request.path)) {
    const IssuingWebApp::Page page = webApp_.Handle(request.method, request.path, request.body,
                                                    [this](int milliseconds) { Pause(milliseconds); });
    response.status = page.Status;
    response.set_content(page.Body, page.ContentType);
    return;
  }

  const std::optional<Scenario> scenario = scenarios_.TakeFor(request.path);
  if (scenario) {
    switch (scenario->Kind) {
      case ScenarioKind::Forbidden:
        Send(response, ErrorReply(403, kInvalidTokenMessage));
        return;
      case ScenarioKind::BadRequest:
        Send(response, ErrorReply(400, scenario->Message));
        return;
      case ScenarioKind::ServerError:
        response.status = 500;
        response.set_content(kServerErrorPage, "text/html; charset=utf-8");
        return;
      case ScenarioKind::DropConnection:
        DropClientConnection(request);
        response.status = 500;  // never reaches the client
        EndRequest(request.remote_port);  // no reply is written, so the logger does not end it
        return;
      case ScenarioKind::Delay:
        Pause(scenario->DelayMs);
        break;
      default:
        break;
    }
  }
  ServiceReply reply = Answer(request);
  Send(response, scenario ? WithScenarioApplied(std::move(reply), *scenario) : reply);
}

ServiceReply SandboxServer::Answer(const httplib::Request& request) {
  const auto endpoint = std::find_if(endpoints_.begin(), endpoints_.end(), [&](const ServiceEndpoint& e) {
    return e.Method == request.method && e.Path == request.path;
  });
  if (endpoint == endpoints_.end()) {
    return ErrorReply(404, "No service endpoint " + request.method + " " + request.path);
  }
  if (endpoint->NeedsToken && !tokens_.IsValid(request.get_header_value("GB-SessionToken"))) {
    return ErrorReply(403, kInvalidTokenMessage);
  }
  ServiceContext context{config_, tokens_, forms_};
  try {
    return endpoint->Handler(request.body, context);
  } catch (const ServiceRefusal& refusal) {
    return ErrorReply(refusal.Status(), refusal.what());
  }
}

}  // namespace vrtf::sandbox
