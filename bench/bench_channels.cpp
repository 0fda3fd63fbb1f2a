// The serial and TCP channels against bare system calls on the same link: 1 MB through a loopback
// TCP echo peer, and a 64-byte request and reply over a pseudo-terminal at 115200 baud.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "io/IOHandlerSerial.h"
#include "io/IOHandlerTcp.h"
#include "platform/PseudoTerminal.h"
#include "support/LoopbackTcpServer.h"
#include "support/TempFolder.h"

namespace {

using vrtf::test::LoopbackTcpServer;
using vrtf::test::TcpPeer;

// Each iteration moves 1 MB in 64 KB chunks, so it makes 1048576 / 65536 = 16 send-and-receive
// round trips.
constexpr size_t kTotal = 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

// Aborts the whole process instead of skipping the benchmark, so a broken link or short read never
// produces a timing.
void Require(bool aCondition) {
  if (!aCondition) std::abort();
}

// A single echo server for the process, made on first call; its handler sends each received chunk
// straight back to the same peer and stops at the first empty chunk ReceiveAny returns.
LoopbackTcpServer& EchoServer() {
  static LoopbackTcpServer server([](TcpPeer& aPeer) {
    for (std::string chunk; !(chunk = aPeer.ReceiveAny(60000)).empty();) aPeer.Send(chunk);
  });
  return server;
}

// Built once and shared by every benchmark; byte i is i*31+7 kept to 8 bits, e.g. index 9 gives
// 286, stored as 30, so the content varies at no cost per iteration.
const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> payload = [] {
    std::vector<uint8_t> bytes(kChunk);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
  }();
  return payload;
}

// Bare sockets: send a chunk, receive it back, 16 times.
void BM_TcpEchoBare(benchmark::State& state) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  // Without TCP_NODELAY a short tail segment could be held back by Nagle's algorithm, adding delay
  // that has nothing to do with the code under test.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(EchoServer().Port());
  Require(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  // The receive buffer is allocated once, outside the timed loop.
  std::vector<uint8_t> back(kChunk);
  for (auto _ : state) {
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
      // send may accept only part of the chunk, so the offset advances by what was taken until the
      // whole chunk is out.
      for (size_t off = 0; off < kChunk;) off += static_cast<size_t>(send(fd, Payload().data() + off, kChunk - off, 0));
      // recv can return any fraction of the echo; the loop gathers the full 64 KB before the next
      // chunk is sent, so only one chunk is ever in flight.
      for (size_t got = 0; got < kChunk;) {
        ssize_t n = recv(fd, back.data() + got, kChunk - got, 0);
        Require(n > 0);
        got += static_cast<size_t>(n);
      }
    }
  }
  close(fd);
  // Bytes processed counts only the outgoing megabyte per iteration, not its echoed copy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_TcpEchoBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The channels' log files, removed at the end of the run.
const std::string& LogFolder() {
  static const vrtf::test::TempFolder folder("vrtf-bench-channels");
  return folder.Path();
}

// Builds a channel to the echo server; without a log, the folder argument is an empty string. A
// failed Connect aborts the run before any timing.
std::unique_ptr<vrtf::kIOHandler_TCP> TcpChannel(bool aWithLog) {
  vrtf::kConnection connection;
  connection.ConnectionType = vrtf::vrConnectionType::TCP;
  connection.Address = "127.0.0.1";
  connection.Port = EchoServer().Port();
  connection.SetReadTimeOut(5000);
  auto channel = std::make_unique<vrtf::kIOHandler_TCP>(&connection, aWithLog ? LogFolder() : "", "TcpBench");
  Require(channel->Connect());
  return channel;
}

// The channel's byte operations (no log lines), and its text operations with the log on.
void BM_TcpEchoChannelBytes(benchmark::State& state) {
  // The channel is created and connected outside the timed loop, so connection set-up is not
  // measured.
  auto channel = TcpChannel(false);
  for (auto _ : state)
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
      channel->WriteBytes(Payload());
      Require(channel->ReadBytes(kChunk).size() == kChunk);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_TcpEchoChannelBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpEchoChannelTextLogged(benchmark::State& state) {
  auto channel = TcpChannel(true);
  // 64 KB of 'A', sent through the text operations so they carry the same byte count as the byte
  // variant.
  const std::string text(kChunk, 'A');
  for (auto _ : state)
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
      channel->Write(text);
      Require(channel->ReadChars(kChunk).size() == kChunk);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_TcpEchoChannelTextLogged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device's side of the pseudo-terminal: reads the 64-byte request, sends a 64-byte reply.
constexpr size_t kMessage = 64;
// The request is 63 'Q'; both serial benchmarks append "\r", making it 64 bytes, the size Answer
// insists on.
const std::string kRequest(kMessage - 1, 'Q');
// 63 'R' plus a carriage return gives 64 bytes, and the final "\r" is what ReadUpTo stops at.
const std::string kReply = std::string(kMessage - 1, 'R') + "\r";

// Runs on the benchmark thread between the write and the read, so the device's receive and reply
// are part of every measured round trip.
void Answer(vrtf::platform::PseudoTerminal& aDevice) {
  Require(aDevice.Receive(kMessage, 1000).size() == kMessage);
  Require(aDevice.Send(kReply));
}

void BM_SerialRequestReplyBare(benchmark::State& state) {
  vrtf::platform::PseudoTerminal device;
  std::string error;
  Require(device.Open(error));
  // O_NOCTTY keeps the line from becoming the process's controlling terminal.
  int fd = open(device.LinePath().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode turns off echo, line editing and carriage-return translation, which would otherwise
  // change or hold back the 64 bytes.
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  const std::string request = kRequest + "\r";
  char reply[kMessage];
  for (auto _ : state) {
    Require(write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()));
    Answer(device);
    // Each pass waits up to 1000 ms for data, then reads what is there, until all 64 reply bytes
    // are in.
    for (size_t got = 0; got < kMessage;) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 1000);
      ssize_t n = read(fd, reply + got, kMessage - got);
      Require(n > 0);
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
}
BENCHMARK(BM_SerialRequestReplyBare)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The channel: Write, then ReadUpTo the reply's carriage return (one driver read per byte).
void BM_SerialRequestReplyChannel(benchmark::State& state) {
  vrtf::platform::PseudoTerminal device;
  std::string error;
  Require(device.Open(error));
  vrtf::kConnection connection;
  connection.ConnectionType = vrtf::vrConnectionType::Serial;
  connection.SerialPort = device.LinePath();
  connection.Speed = 115200;
  connection.DataBits = 8;
  connection.StopBits = 1;
  const bool withLog = state.range(0) != 0;
  // range(0) is 0 or 1, so the same benchmark is registered once without a log and once with it.
  vrtf::kIOHandler_Serial channel(&connection, withLog ? LogFolder() : "", "SerialBench");
  Require(channel.Connect());
  for (auto _ : state) {
    channel.Write(kRequest + "\r");
    Answer(device);
    // The size check is 64, so the returned text includes the terminating carriage return.
    Require(channel.ReadUpTo("\r").size() == kMessage);
  }
}
BENCHMARK(BM_SerialRequestReplyChannel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
