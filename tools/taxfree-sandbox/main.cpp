// taxfree-sandbox: serves the tax-free service's endpoints on 127.0.0.1 until SIGINT, SIGTERM or
// POST /__sandbox/shutdown. The first output line tells the address, so scripts can read the port.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "SandboxCommandLine.h"
#include "SandboxServer.h"
#include "VoucherRendering.h"

int main(int argc, char** argv) {
  using namespace vrtf::sandbox;
  SandboxCommandLine commandLine;
  try {
    commandLine = ParseSandboxCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "taxfree-sandbox: " << error.what() << "\n";
    return 2;
  }
  if (commandLine.ShowHelp) {
    std::cout << SandboxUsage();
    return 0;
  }

  // A client that goes away mid-reply must not end the sandbox; TLS writes do not ask the
  // socket to suppress the signal.
  signal(SIGPIPE, SIG_IGN);

  // Blocked before any thread starts, so only the waiting thread below ever takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  SandboxServer server(commandLine.Config);
  try {
    server.Start();
  } catch (const std::exception& error) {
    std::cerr << "taxfree-sandbox: " << error.what() << "\n";
    return 1;
  }
  std::cout << "listening on " << server.BaseUrl() << std::endl;

  std::thread([&server, stopSignals] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server.RequestStop();
  }).detach();

  server.WaitForStopRequest();
  server.Stop();
  ReleaseRenderingCaches();
  std::cout << "stopped" << std::endl;
  return 0;
}
