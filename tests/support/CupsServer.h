#pragma once
// Test fixture helper: a cupsd of the test program's own (own folders, own loopback port), started
// on first use and stopped when the program ends, with queues that send their jobs to a loopback
// listener here, so a test sees the exact bytes a printer would get.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrtf::test {

// Accepts connections on a free loopback port; every connection's bytes up to its end are one job.
class JobListener {
 public:
  JobListener();
  ~JobListener();
  JobListener(const JobListener&) = delete;
  JobListener& operator=(const JobListener&) = delete;

  int Port() const { return port_; }
  // The next job's bytes; false when none arrives in time.
  bool NextJob(std::string& aBytes, int aTimeoutMs = 20000);
  // Drops jobs received so far.
  void Clear();

 private:
  void Run();
  int socket_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> jobs_;
};

class CupsServer {
 public:
  // Queues the server has: a raw queue, a 203 dpi receipt queue (80 mm paper, 4.4 mm side
  // margins) that takes PDF as it is, and a queue like it that refuses jobs. All send to Listener().
  static constexpr const char* kRawQueue = "VrtfRaw";
  static constexpr const char* kReceiptQueue = "Vrtf_Receipt_Printer";
  static constexpr const char* kRefusingQueue = "VrtfRefusing";

  // Starts the server and its queues on first use (raises std::runtime_error when it cannot) and
  // points this process's print client at it.
  static CupsServer& Instance();
  ~CupsServer();

  const std::string& Address() const { return address_; }
  JobListener& Listener() { return listener_; }
  // Points the print client of the calling thread at `aAddress` (Address() to come back).
  static void UseServer(const std::string& aAddress);
  // Stops the server's process (SIGSTOP): it still takes connections, as the kernel queues them,
  // but answers nothing until Resume (SIGCONT).
  void Suspend();
  void Resume();

 private:
  CupsServer();
  void Configure(int aPort);
  void Run(const std::vector<std::string>& aArguments);
  void Stop();

  std::string folder_;
  std::string address_;
  pid_t pid_ = -1;
  JobListener listener_;
};

}  // namespace vrtf::test
