/*
 * Starts the sandbox program as a child process with its standard output on a pipe, and learns its
 * address from the first line it prints. After that it talks to the sandbox over HTTP through
 * libcurl. The control calls send one request each and raise std::runtime_error on any status
 * other than 200. Stop runs from the destructor and from a failed constructor: it sends SIGTERM,
 * waits, kills the child when the wait runs out, and closes the pipe. Once the child has been
 * reaped, Stop only returns -1.
 */
#include "support/SandboxProcess.h"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace vrtf::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
// Far beyond a prompt stop (well under a second), so that a loaded machine gives a slow stop
// rather than a killed one.
constexpr auto kStopTimeout = std::chrono::seconds(20);

// Reads up to the first line feed, giving up at the deadline or at end of output.
std::string ReadFirstLine(int fd) {
  // One deadline covers the whole line, so a child that writes slowly in pieces still fails after
  // kStartTimeout.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("taxfree-sandbox did not report its address in time");
    pollfd ready{fd, POLLIN, 0};
    // A poll timeout loops back to the deadline check above, which raises.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    // End of output before a line feed means the child ended or closed its output; whatever it
    // printed so far goes into the message.
    if (n <= 0) throw std::runtime_error("taxfree-sandbox ended before listening: " + line);
    line.append(buffer, static_cast<std::size_t>(n));
  }
  // Anything the child printed after the first line feed in the same read is dropped.
  return line.substr(0, line.find('\n'));
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Returning the full byte count tells libcurl that all the data was taken; any other value would
  // abort the transfer.
  return size * count;
}

}  // namespace

std::string SandboxProcess::ExecutablePath() {
#ifdef VRTF_SANDBOX_PATH
  return VRTF_SANDBOX_PATH;
#else
  return {};
#endif
}

SandboxProcess::SandboxProcess(const std::vector<std::string>& arguments) {
  const std::string program = ExecutablePath();
  if (program.empty()) throw std::runtime_error("taxfree-sandbox is not part of this build");
  // With port 0 the sandbox picks a free port itself and reports it on its first line.
  std::vector<std::string> words{program, "--port", "0"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv is built before fork, so the child has nothing to allocate before exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test run
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails; the parent then sees end of output and raises from
    // ReadFirstLine.
    _exit(127);
  }
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
  try {
    const std::string line = ReadFirstLine(output_);
    const std::string prefix = "listening on ";
    const auto colon = line.rfind(':');
    if (!line.starts_with(prefix) || colon == std::string::npos) {
      throw std::runtime_error("unexpected first line from taxfree-sandbox: " + line);
    }
    baseUrl_ = line.substr(prefix.size());
    port_ = std::stoi(line.substr(colon + 1));
  } catch (...) {
    // Stop reaps the child and closes the pipe before the error goes on.
    Stop();
    throw;
  }
}

SandboxProcess::~SandboxProcess() { Stop(); }

int SandboxProcess::Reap(std::chrono::steady_clock::duration timeout) {
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0) {
    // Updated on each pass, so a wait that times out still reports how long it waited.
    lastStopTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  lastStopTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  pid_ = -1;
  if (reaped < 0) return -1;  // already reaped elsewhere: the status is unknown
  // A death by signal maps to 128 plus the signal's number, as shells report it: SIGTERM gives
  // 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int SandboxProcess::WaitForExit() {
  const int status = Reap(kStopTimeout);
  // After a clean reap this only closes the pipe; after a timeout it sends SIGTERM and, if that
  // does not end the child, SIGKILL.
  Stop();
  return status;
}

int SandboxProcess::Stop() {
  int status = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    status = Reap(kStopTimeout);
    // Reap clears pid_ once waitpid returns anything but 0, so the kill runs only for a child that
    // is still unreaped.
    if (status < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      // A blocking wait: the child must end after SIGKILL, and reaping it keeps it from staying
      // behind as a zombie.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
  return status;
}

SandboxReply SandboxProcess::Transfer(const std::string& method, const std::string& path, const std::string& body,
                                      const std::vector<std::string>& headers) const {
  SandboxReply reply;
  // Each call gets a fresh handle, so each request goes out on a new connection.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  curl_slist* headerList = nullptr;
  for (const auto& header : headers) headerList = curl_slist_append(headerList, header.c_str());
  const std::string url = baseUrl_ + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.Body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // An explicit size sends the body exactly, embedded zero bytes included; without POSTFIELDS
    // the request stays a GET.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // Transfer failures are not raised: the code lands in CurlCode, and Status stays 0 when no reply
  // came.
  reply.CurlCode = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  curl_slist_free_all(headerList);
  curl_easy_cleanup(curl);
  return reply;
}

SandboxReply SandboxProcess::Post(const std::string& path, const std::string& body,
                                  const std::vector<std::string>& headers) const {
  return Transfer("POST", path, body, headers);
}

SandboxReply SandboxProcess::Get(const std::string& path) const { return Transfer("GET", path, "", {}); }

nlohmann::ordered_json SandboxProcess::RecordedState() const {
  // Each query is a separate request, so the connection counts include this one.
  const SandboxReply reply = Get("/__sandbox/requests");
  if (reply.Status != 200) throw std::runtime_error("cannot read the recorded requests: " + reply.Body);
  return nlohmann::ordered_json::parse(reply.Body);
}

void SandboxProcess::SetScenario(const nlohmann::ordered_json& scenario) const {
  const SandboxReply reply = Post("/__sandbox/scenario", scenario.dump());
  if (reply.Status != 200) throw std::runtime_error("scenario refused: " + reply.Body);
}

nlohmann::ordered_json SandboxProcess::Requests() const { return RecordedState().at("requests"); }

long long SandboxProcess::AcceptedConnections() const {
  return RecordedState().at("connections").get<long long>();
}

long long SandboxProcess::ServiceConnections() const {
  return RecordedState().at("serviceConnections").get<long long>();
}

void SandboxProcess::Reset() const {
  const SandboxReply reply = Post("/__sandbox/reset", "");
  if (reply.Status != 200) throw std::runtime_error("reset refused: " + reply.Body);
}

std::string SandboxProcess::RequestToken(const std::string& user, const std::string& password) const {
  const nlohmann::ordered_json request{{"Username", user}, {"Password", password}, {"TokenLifetime", 3600}};
  const SandboxReply reply = Post("/service/api/UserAuthentication/RequestSessionToken", request.dump());
  if (reply.Status != 200) throw std::runtime_error("token refused: " + reply.Body);
  // at raises when the reply has no Token field.
  return nlohmann::ordered_json::parse(reply.Body).at("Token").get<std::string>();
}

}  // namespace vrtf::test
