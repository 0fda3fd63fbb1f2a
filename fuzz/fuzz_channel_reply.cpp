// Arbitrary bytes as what a device sends back over the TCP and serial channels. The input's last
// bytes pick the channel and choose the read, the count and the hex log (and for TCP the code
// page); its first bytes the terminators; what is left between is what the device sends.
//
// TCP: a loopback peer accepts the channel's connection, writes the payload and closes, and the
// channel reads in one of its ways (up to terminators, a count of characters or bytes, or
// everything), logged. The byte reads must give exactly what the peer sent.
//
// Serial: the far end of a pseudo-terminal writes the payload, and the channel reads it up to
// terminators or a count of characters, logged. What a read gives must be what the device sent,
// in order. The read time-out is short so that a read that waits for more than came ends quickly.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzFolders.h"
#include "base/VrError.h"
#include "io/Connection.h"
#include "io/IOHandlerFactory.h"
#include "io/IOHandlerSerial.h"
#include "io/IOHandlerTcp.h"
#include "io/StreamText.h"
#include "platform/PseudoTerminal.h"

namespace {

int gListener = -1;
uint16_t gPort = 0;
std::string gTcpLogFolder;

// The fuzz stage runs in a network namespace of its own, whose loopback starts down.
void BringUpLoopback() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &request) == 0 && !(request.ifr_flags & IFF_UP)) {
    request.ifr_flags |= IFF_UP;
    ioctl(fd, SIOCSIFFLAGS, &request);
  }
  close(fd);
}

void Listen() {
  gListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (gListener < 0 || bind(gListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(gListener, 4) != 0 || getsockname(gListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback listener");
    std::abort();
  }
  gPort = ntohs(address.sin_port);
}

// The peer's side of one reply: every byte, then the end of the connection.
void Answer(const std::string& aPayload) {
  const int peer = accept(gListener, nullptr, nullptr);
  if (peer < 0) std::abort();
  size_t sent = 0;
  while (sent < aPayload.size()) {
    const ssize_t n = send(peer, aPayload.data() + sent, aPayload.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(peer);
}

void Expect(bool aHeld, const char* aWhat) {
  if (aHeld) return;
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

std::string AsText(const std::vector<uint8_t>& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

void Read(vrtf::kIOHandler_TCP& aChannel, int aWay, const std::string& aTerminators, int32_t aCount,
          const std::string& aPayload) {
  switch (aWay) {
    case 0:
      (void)aChannel.ReadUpTo(aTerminators);
      break;
    case 1:
      (void)aChannel.ReadChars(aCount);
      break;
    case 2:
      (void)aChannel.ReadAll();
      break;
    case 3:
      try {
        const std::vector<uint8_t> bytes = aChannel.ReadBytes(aCount);
        // A count below zero asks for nothing.
        Expect(bytes.size() == static_cast<size_t>(std::max(aCount, 0)) &&
                   aPayload.compare(0, bytes.size(), AsText(bytes)) == 0,
               "ReadBytes gave other bytes than the peer sent");
      } catch (const vrtf::VrError&) {
        Expect(aCount > static_cast<int32_t>(aPayload.size()) || aCount < 0, "ReadBytes failed with the bytes there");
      }
      break;
    case 4:
      try {
        const std::string bytes = AsText(aChannel.ReadBytesUpTo(aTerminators));
        Expect(aPayload.compare(0, bytes.size(), bytes) == 0, "ReadBytesUpTo gave other bytes than the peer sent");
      } catch (const vrtf::VrError&) {
      }
      break;
    default:
      Expect(AsText(aChannel.ReadAllBytes()) == aPayload, "ReadAllBytes gave other bytes than the peer sent");
      break;
  }
}

void StartTcp() {
  BringUpLoopback();
  Listen();
  gTcpLogFolder = vrtf::fuzz::MakeRunFolder("tcp");
}

void TcpReply(FuzzedDataProvider& input) {
  const int way = input.ConsumeIntegralInRange(0, 5);
  const std::string terminators = input.ConsumeRandomLengthString(4);
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(-1, 4096);
  const bool hexLog = input.ConsumeBool();
  static constexpr int32_t kCodePages[] = {0, 1252, 1253, 65001};
  const int32_t codePage = input.PickValueInArray(kCodePages);
  const std::string payload = input.ConsumeRemainingBytesAsString();

  vrtf::kConnection connection;
  connection.ConnectionType = vrtf::vrConnectionType::TCP;
  connection.Address = "127.0.0.1";
  connection.Port = gPort;
  connection.SetReadTimeOut(2000);
  std::unique_ptr<vrtf::kIOHandler> channel = vrtf::CreateChannel(connection, gTcpLogFolder, "tcp");
  auto& tcp = dynamic_cast<vrtf::kIOHandler_TCP&>(*channel);
  tcp.HexLog = hexLog;
  tcp.CodePage = codePage;
  Expect(tcp.Connect(), "the channel does not reach the loopback peer");
  Answer(payload);
  Read(tcp, way, terminators, count, payload);
  tcp.Disconnect();
  const std::string log = tcp.GetLogFileName();
  channel.reset();
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
}

// More than a pseudo-terminal holds unread would block the device's write.
constexpr size_t kLargestPayload = 2048;

vrtf::platform::PseudoTerminal gDevice;
std::string gSerialLogFolder;

void StartSerial() {
  std::string error;
  if (!gDevice.Open(error)) {
    std::fprintf(stderr, "no pseudo-terminal: %s\n", error.c_str());
    std::abort();
  }
  gSerialLogFolder = vrtf::fuzz::MakeRunFolder("serial");
}

void SerialReply(FuzzedDataProvider& input) {
  const bool upTo = input.ConsumeBool();
  const std::string terminators = input.ConsumeRandomLengthString(4);
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(-1, kLargestPayload + 1);
  const bool hexLog = input.ConsumeBool();
  std::string payload = input.ConsumeRemainingBytesAsString();
  if (payload.size() > kLargestPayload) payload.resize(kLargestPayload);

  vrtf::kConnection connection;
  connection.ConnectionType = vrtf::vrConnectionType::Serial;
  connection.SerialPort = gDevice.LinePath();
  connection.Speed = 115200;
  connection.DataBits = 8;
  connection.StopBits = 1;
  connection.SetReadTimeOut(10);
  std::unique_ptr<vrtf::kIOHandler> channel = vrtf::CreateChannel(connection, gSerialLogFolder, "serial");
  channel->HexLog = hexLog;
  if (!channel->Connect()) std::abort();
  channel->ClearBuffers();  // what an earlier input left unread
  if (!gDevice.Send(payload)) std::abort();
  const std::string read = upTo ? channel->ReadUpTo(terminators) : channel->ReadChars(count);
  // Each byte reads as the character of that code (8-bit text): no byte may be changed, lost or
  // added on the line.
  const std::string sent = vrtf::BytesToText(payload);
  if (sent.compare(0, read.size(), read) != 0) {
    std::fprintf(stderr, "the read is not what the device sent\n");
    std::abort();
  }
  channel->Disconnect();
  const std::string log = channel->GetLogFileName();
  channel.reset();
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartTcp();
  StartSerial();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool())
    SerialReply(input);
  else
    TcpReply(input);
  return 0;
}
