/*
 * Drives a TCP channel made by the I/O handler factory against a loopback server whose handler
 * thread scripts the peer: what it receives, sends, pauses, resets or closes. The fixture builds
 * each channel with a 400 ms connect time-out and a chosen read time-out. It names the channels
 * Tcp1, Tcp2 and so on, and remembers the log file of the newest one. Tests check the returned
 * data, the error code and message the channel records, and how long calls take. They also check
 * the lines its log holds, in order, read back once the channel is destroyed.
 */
#include "io/IOHandlerTcp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "base/VrError.h"
#include "io/IOHandlerFactory.h"
#include "io/StreamText.h"
#include "platform/SystemError.h"
#include "support/LogLines.h"
#include "support/LoopbackTcpServer.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using ::testing::HasSubstr;
using test::Error;
using test::Info;
using test::LogHasInOrder;
using test::MillisecondsOf;
using test::LoopbackTcpServer;
using test::TcpPeer;

class IOHandlerTcpTest : public ::testing::Test {
 protected:
  // fFolder is handed to the factory for every channel the test creates.
  void SetUp() override { fFolder = test::MakeTempFolder("tcp-channel"); }

  // A connected channel (made by the factory, as a device makes it), with a log of its own.
  std::unique_ptr<kIOHandler_TCP> Connected(uint16_t aPort, int32_t aReadTimeout = 1000) {
    // A failed Connect is only an expectation here, so the test goes on with an unconnected
    // channel and reports the failure.
    std::unique_ptr<kIOHandler_TCP> channel = Unconnected(aPort, aReadTimeout);
    EXPECT_TRUE(channel->Connect());
    return channel;
  }
  // The port is an int32_t here, unlike Connected's uint16_t, so a test can pass a value above
  // 65535 and see how the channel reduces it.
  std::unique_ptr<kIOHandler_TCP> Unconnected(int32_t aPort, int32_t aReadTimeout = 1000) {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::TCP;
    connection.Address = "127.0.0.1";
    connection.Port = aPort;
    connection.SetReadTimeOut(aReadTimeout);
    connection.SetConnectTimeOut(400);
    // The running count gives each channel its own name, Tcp1, Tcp2 and so on. fLogFile is
    // overwritten each time, so LogOf reads the log of the channel created last.
    std::unique_ptr<kIOHandler> channel = CreateChannel(connection, fFolder, "Tcp" + std::to_string(++fCount));
    fLogFile = channel->GetLogFileName();
    return std::unique_ptr<kIOHandler_TCP>(dynamic_cast<kIOHandler_TCP*>(channel.release()));
  }
  // The whole log of a channel, once it is gone.
  std::string LogOf(std::unique_ptr<kIOHandler_TCP> aChannel) {
    // The channel is destroyed before the file is read, so the read sees the log as the channel
    // left it.
    aChannel.reset();
    return test::ReadFile(fLogFile);
  }

  // Only the newest channel's log is named here, so a test that makes a second channel must take
  // the first one's log before that.
  std::string fFolder;
  std::string fLogFile;
  int fCount = 0;
};

TEST_F(IOHandlerTcpTest, ReadsUpToATerminatorThatArrivesInALaterPacket) {
  std::promise<std::string> request;
  LoopbackTcpServer server([&](TcpPeer& peer) {
    request.set_value(peer.Receive(5, 2000));
    peer.Send("ABC");
    // The pause sends the terminator apart from ABC, so ReadUpTo has to keep waiting past the
    // first chunk.
    peer.Pause(150);
    peer.Send("\rWXYZ");
    peer.StaySilent();
  });
  // The port's low 16 bits count: 65536 more is the same port.
  std::unique_ptr<kIOHandler_TCP> channel = Unconnected(server.Port() + 0x10000);
  // The value is reduced to its low 16 bits: for example, port 40000 given as 105536 reads back as
  // 40000.
  EXPECT_EQ(channel->Port(), server.Port());
  // Version is written into the log's connect banner, checked below right after the class name.
  channel->Version = "Test driver 1.0";
  ASSERT_TRUE(channel->Connect());
  EXPECT_TRUE(channel->Connected());
  EXPECT_TRUE(channel->Write("PING\r"));
  EXPECT_EQ(request.get_future().get(), "PING\r");
  // Each character of the string is a terminator on its own, and the log lists them as "\n,\r".
  // The read stops at the first \r and includes it, so the four bytes WXYZ of "\rWXYZ" stay
  // buffered.
  EXPECT_EQ(channel->ReadUpTo(std::string("\n\r")), "ABC\r");
  EXPECT_TRUE(channel->InputBufferContainsData());
  EXPECT_TRUE(channel->Disconnect());
  // Disconnect drops those four buffered bytes, which its log line counts before it does.
  EXPECT_FALSE(channel->InputBufferContainsData());
  EXPECT_FALSE(channel->ErrorFound());
  EXPECT_TRUE(LogHasInOrder(
      LogOf(std::move(channel)),
      {Info("*************************************************************"), Info("kIOHandler_TCP"),
       Info("Test driver 1.0"), Info("ConnectTimeout=400"), Info("ReadTimeout=1000"), Info("Host=127.0.0.1"),
       Info("Port=" + std::to_string(server.Port())), Info("Write:PING\r"), Info("Waiting for:\n,\r"),
       Info("Read:ABC\r"), Info("Disconnect:Before disconnecting the buffer contains 4 bytes")}));
}

TEST_F(IOHandlerTcpTest, BytesAreCharactersOneToOneAndTextGoesOutInItsCodePage) {
  std::promise<std::string> received;
  LoopbackTcpServer server([&](TcpPeer& peer) {
    received.set_value(peer.Receive(4, 2000));
    peer.Send("AB\xE9\xFF");
    peer.StaySilent();
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  // HexLog adds a bracketed hex form to each Write and Read log entry, checked at the end.
  channel->HexLog = true;
  channel->Write("\xC3\xA9\xE2\x82\xAC");  // é€: 8-bit, so the euro sign has no byte
  // From here, writes convert text to page 1253.
  channel->CodePage = 1253;
  channel->Write("\xCE\xA9\xCE\xB1");  // Ωα in the Greek code page
  // Worked through: é goes out as E9, the euro sign as '?', then Ω and α as D9 and E1, four bytes
  // in all for Receive(4).
  EXPECT_EQ(received.get_future().get(), "\xE9?\xD9\xE1");
  EXPECT_EQ(channel->ReadChars(2), "AB");
  // Reads map each byte to the character with the same number, even with CodePage now 1253, so E9
  // and FF come back as é and ÿ in UTF-8.
  EXPECT_EQ(channel->ReadChars(2), "\xC3\xA9\xC3\xBF");
  // The Write entry lists the text's code points (e9, 20ac), while Read entries list byte values.
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)), {Info("Write:\xC3\xA9\xE2\x82\xAC [e9 20ac]"),
                                                        Info("Read:AB [41 42]"), Info("Read:\xC3\xA9\xC3\xBF [e9 ff]")}));
}

TEST_F(IOHandlerTcpTest, ASilentPeerEndsEachReadAtTheTimeOut) {
  LoopbackTcpServer server([](TcpPeer& peer) { peer.StaySilent(); });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port(), 300);
  std::string text = "x";
  // text starts as "x" so that an empty result proves ReadUpTo replaced it.
  const int64_t took = MillisecondsOf([&] { text = channel->ReadUpTo("\r"); });
  EXPECT_EQ(text, "");
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 2000);
  EXPECT_TRUE(channel->ErrorFound());
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorTimedOut);
  // ReadUpTo returns empty on a time-out, while ReadBytesUpTo raises VrError with this message.
  try {
    channel->ReadBytesUpTo("\r");
    ADD_FAILURE();
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "Read timed out.");
  }
  // These reads also give empty results instead of throwing. In the log, the byte forms appear
  // under the names ReadUpTo and ReadAll.
  EXPECT_EQ(channel->ReadAll(), "");
  EXPECT_TRUE(channel->ReadAllBytes().empty());
  EXPECT_EQ(channel->ReadChars(3), "");
  // A time-out of 0 takes what is there and does not wait.
  channel->ReadTimeout = 0;
  // The last expected log entry comes from this read, so a zero time-out still records a time-out.
  EXPECT_LT(MillisecondsOf([&] { channel->ReadUpTo("\r"); }), 200);
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Error("ReadUpTo Unexpected error:Read timed out."),
                             Error("ReadUpTo Unexpected error:Read timed out."),
                             Error("ReadAll Unexpected error:Read timed out."), " - ERROR - lTimeoutExpired:",
                             Error("ReadAll Unexpected error:Read timed out."), Error("Read Timeout:"),
                             Error("ReadUpTo Unexpected error:Read timed out.")}));
}

TEST_F(IOHandlerTcpTest, APeerThatStreamsWithoutATerminatorEndsTheReadAtTheTimeOut) {
  LoopbackTcpServer server([](TcpPeer& peer) {
    // One byte every 20 ms for up to 2 s, stopping early if the server is stopping or a send
    // fails.
    for (int i = 0; i < 100 && !peer.Stopping() && peer.Send("x"); ++i) peer.Pause(20);
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port(), 300);
  std::string text;
  // Bytes never pause for more than 20 ms, yet the read ends within a second, so the 300 ms
  // time-out bounds the whole read, not the gap between bytes.
  const int64_t took = MillisecondsOf([&] { text = channel->ReadUpTo("\r"); });
  EXPECT_LT(took, 1000);
  // At one byte per 20 ms, 300 ms brings about 15; the check asks for only 5.
  EXPECT_GE(text.size(), 5u);
  EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorTimedOut);
  EXPECT_EQ(channel->ErrorMessage(), "Read Timeout");
  // The time-out entry logs the same partial text the read returned.
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)), {Error("Read Timeout:" + text)}));
}

TEST_F(IOHandlerTcpTest, APeerThatClosesEndsReadAllWithWhatItSent) {
  // The handler ends right after sending, which the reads below see as a close; each new
  // connection runs it again.
  LoopbackTcpServer server([](TcpPeer& peer) { peer.Send("0123456789"); });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  // INT32_MAX leaves the close as the only thing that can end ReadAll.
  channel->ReadTimeout = INT32_MAX;
  // For ReadAll the close is the normal end: all ten bytes arrive, no error is recorded, and the
  // channel reports itself disconnected.
  EXPECT_EQ(channel->ReadAll(), "0123456789");
  EXPECT_FALSE(channel->Connected());
  EXPECT_FALSE(channel->ErrorFound());
  // Connect again after the close: a new connection.
  ASSERT_TRUE(channel->Connect());
  const std::vector<uint8_t> bytes = channel->ReadAllBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  ASSERT_TRUE(channel->Connect());
  // Closed before the terminator: what came is returned, and the close is reported.
  EXPECT_EQ(channel->ReadUpTo("\r"), "0123456789");
  // For ReadUpTo the close is an error because the terminator never came, yet the bytes that did
  // come are still returned.
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorNotConnected);
  EXPECT_EQ(server.Accepted(), 3);
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Info("Read:0123456789"), Info("Read:0123456789"),
                             Error("ReadUpTo Unexpected error:Connection Closed Gracefully.")}));
}

TEST_F(IOHandlerTcpTest, APeerThatResetsEndsTheReadAtOnceAndFailsTheNextWrite) {
  LoopbackTcpServer server([](TcpPeer& peer) {
    peer.Send("AB");
    peer.Pause(200);
    // The reset comes 200 ms after AB, while the read below is still waiting for \r.
    peer.Reset();
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  channel->ReadTimeout = INT32_MAX;
  std::string text;
  // With an unlimited time-out only the reset can end the read, and it returns the AB received
  // before it.
  EXPECT_LT(MillisecondsOf([&] { text = channel->ReadUpTo("\r"); }), 5000);
  EXPECT_EQ(text, "AB");
  EXPECT_TRUE(channel->ErrorFound());
  EXPECT_THAT(channel->ErrorMessage(), HasSubstr("reset"));
  EXPECT_FALSE(channel->Connected());
  // Clearing the read's error first shows that the failing Write records one of its own.
  channel->ResetCustomError();
  // A write on a connection lost to a reset raises VrError instead of returning false.
  EXPECT_THROW(channel->Write("again"), VrError);
  EXPECT_TRUE(channel->ErrorFound());
  const std::string log = LogOf(std::move(channel));
  EXPECT_THAT(log, HasSubstr(" - ERROR - ReadUpTo Unexpected error:Socket Error # "));
  EXPECT_THAT(log, HasSubstr(" - ERROR - Write Error:Socket Error # "));
}

TEST_F(IOHandlerTcpTest, TenMegabytesWithoutATerminatorAreReturnedWhenTheLineFallsSilent) {
  // 10 MiB is below the 16 MiB read limit of the next test, so only the time-out ends this read.
  const std::string flood(10 * 1024 * 1024, 'A');
  LoopbackTcpServer server([&](TcpPeer& peer) {
    peer.Send(flood);
    peer.StaySilent();
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port(), 1500);
  // The NUL terminator never occurs in the all-'A' flood, so the whole flood comes back with the
  // time-out recorded.
  const std::vector<uint8_t> bytes = channel->ReadBytesUpTo(std::string(1, '\0'));
  EXPECT_EQ(bytes.size(), flood.size());
  EXPECT_EQ(channel->ErrorMessage(), "Read Timeout");
}

// A peer that floods without the awaited end: every read stops at the read limit, however long
// its time-out, and returns what came, as a read that timed out does.
TEST_F(IOHandlerTcpTest, AFloodingPeerEndsEachReadAtTheReadLimit) {
  // kReadLimitBytes is 16777216, as the expected messages show. The flood is 8 MiB larger, so
  // every read reaches the limit.
  const std::string flood(kReadLimitBytes + 8 * 1024 * 1024, 'A');
  LoopbackTcpServer server([&](TcpPeer& peer) {
    peer.Send(flood);
    peer.StaySilent();
  });
  struct Case {
    const char* read;
    std::function<size_t(kIOHandler_TCP&)> call;
  };
  // Each case gets a new connection, on which the handler sends the whole flood again. ReadChars
  // asks for one byte over the limit and is cut at it, whereas ReadBytes of that size is refused
  // below.
  const Case cases[] = {
      {"ReadUpTo", [](kIOHandler_TCP& c) { return c.ReadUpTo("\r").size(); }},
      {"ReadBytesUpTo", [](kIOHandler_TCP& c) { return c.ReadBytesUpTo("\r").size(); }},
      {"ReadAll", [](kIOHandler_TCP& c) { return c.ReadAll().size(); }},
      {"ReadAllBytes", [](kIOHandler_TCP& c) { return c.ReadAllBytes().size(); }},
      {"ReadChars", [](kIOHandler_TCP& c) { return c.ReadChars(static_cast<int32_t>(kReadLimitBytes) + 1).size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port(), 20000);
    channel->HexLog = true;
    size_t size = 0;
    const int64_t took = MillisecondsOf([&] { size = c.call(*channel); });
    EXPECT_EQ(size, kReadLimitBytes);
    EXPECT_EQ(channel->ErrorCode(), platform::kErrorReadLimit);
    EXPECT_EQ(channel->ErrorMessage(), "Read Limit");
    // Loose: the limit, not the 20 s time-out, ended it.
    EXPECT_LT(took, 15000);
    const std::string log = LogOf(std::move(channel));
    EXPECT_TRUE(LogHasInOrder(log, {Error("Read Limit:16777216 bytes [31 36 37 37 37 32 31 36 20 62 79 74 65 73]")}));
    // No time-out entry at all: the limit alone stopped the read.
    EXPECT_EQ(log.find("Read Timeout"), std::string::npos);
  }
  // More than the limit at once is refused before anything is read.
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  // ReadBytes checks the count before reading. Asking for 16777217 fails with a message naming
  // both numbers and records kErrorReadLimit.
  EXPECT_EQ(test::ErrorOf([&] { channel->ReadBytes(static_cast<int32_t>(kReadLimitBytes) + 1); }),
            "Read Limit: one read takes at most 16777216 bytes, not 16777217");
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorReadLimit);
  // The refused call consumed nothing, so bytes are still there to read.
  EXPECT_EQ(channel->ReadBytes(4), std::vector<uint8_t>(4, 'A'));
}

TEST_F(IOHandlerTcpTest, TheHexFormOfALongLogLineIsCutWithItsCount) {
  // 4095 A plus \r makes 4096 bytes; the long line is 5000 B plus \r, 5001 bytes.
  const std::string shortLine = std::string(4095, 'A') + "\r";
  const std::string longLine = std::string(5000, 'B') + "\r";
  LoopbackTcpServer server([&](TcpPeer& peer) {
    peer.Send(shortLine + longLine);
    peer.StaySilent();
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  channel->HexLog = true;
  EXPECT_EQ(channel->ReadUpTo("\r"), shortLine);
  EXPECT_EQ(channel->ReadUpTo("\r"), longLine);
  std::string shortHex, longHex;
  // The 4096-byte line is logged in full: 4095 "41 " then "0d". The 5001-byte line's hex is cut
  // after 4096 bytes (4095 "42 " and a last "42"), then " ... (5001 bytes)"; its text part stays
  // whole.
  for (int i = 0; i < 4095; ++i) shortHex += "41 ";
  for (int i = 0; i < 4095; ++i) longHex += "42 ";
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Info("Read:" + shortLine + " [" + shortHex + "0d]"),
                             Info("Read:" + longLine + " [" + longHex + "42 ... (5001 bytes)]")}));
}

TEST_F(IOHandlerTcpTest, ConnectFailuresAreLoggedAndRecordedNotRaised) {
  // Connecting to ClosedLoopbackPort() fails, and Connect returns false and logs the error instead
  // of raising it.
  std::unique_ptr<kIOHandler_TCP> refused = Unconnected(test::ClosedLoopbackPort());
  EXPECT_FALSE(refused->Connect());
  EXPECT_TRUE(refused->ErrorFound());
  EXPECT_THAT(LogOf(std::move(refused)), HasSubstr(" - ERROR - Connect Error:Socket Error # "));

  test::UnansweredPort unanswered;
  std::unique_ptr<kIOHandler_TCP> silent = Unconnected(unanswered.Port());
  bool connected = true;
  // With UnansweredPort the attempt lasts until the 400 ms connect time-out set in Unconnected,
  // hence the 390 ms lower bound and kErrorTimedOut.
  const int64_t took = MillisecondsOf([&] { connected = silent->Connect(); });
  EXPECT_FALSE(connected);
  EXPECT_GE(took, 390);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(silent->ErrorCode(), platform::kErrorTimedOut);
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(silent)), {Error("Connect Timeout:")}));

  // Reads and writes before any connection.
  std::unique_ptr<kIOHandler_TCP> never = Unconnected(test::ClosedLoopbackPort());
  // Without a connection, a read returns empty, a write raises VrError, and Disconnect still
  // reports success.
  EXPECT_EQ(never->ReadChars(1), "");
  EXPECT_THROW(never->Write("x"), VrError);
  EXPECT_FALSE(never->Connected());
  EXPECT_TRUE(never->Disconnect());
}

TEST_F(IOHandlerTcpTest, BytesRoundTripThroughAnEchoPeer) {
  // The peer echoes each chunk back until ReceiveAny returns empty.
  LoopbackTcpServer server([](TcpPeer& peer) {
    std::string chunk;
    while (!(chunk = peer.ReceiveAny(2000)).empty()) peer.Send(chunk);
  });
  std::unique_ptr<kIOHandler_TCP> channel = Connected(server.Port());
  std::vector<uint8_t> sent(300000);
  // i * 7 is cut to a byte. Since 7 is odd, every run of 256 bytes holds each value once, so a
  // dropped, doubled or shifted byte breaks the equality.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  EXPECT_TRUE(channel->WriteBytes(sent));
  // ReadBytes with the exact count gathers all 300000 echoed bytes, however they are split in
  // transit.
  EXPECT_EQ(channel->ReadBytes(static_cast<int32_t>(sent.size())), sent);
  EXPECT_FALSE(channel->ErrorFound());
  // More than will come: the read fails at the time-out and keeps nothing back from the caller.
  channel->ReadTimeout = 200;
  // Called with an empty terminator and its result dropped. Its error is cleared next, so the code
  // checked at the end belongs to ReadBytes.
  channel->ReadUpTo("");
  channel->ResetCustomError();
  // ReadBytes raises VrError when its count does not arrive in time.
  EXPECT_THROW(channel->ReadBytes(10), VrError);
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorTimedOut);
}

}  // namespace
}  // namespace vrtf
