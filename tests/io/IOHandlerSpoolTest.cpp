/*
 * Tests the spool channel, which sends print jobs to a local print server started for the tests.
 * Raw jobs go to a queue as bytes in the channel's code page. Normal jobs render the channel's
 * Bitmap as a one-page PDF, placed by PlaceBitmap. The tests check placement arithmetic, job
 * bytes, spooler error texts, the difference between failures that return false and failures that
 * raise, time-outs against a stopped or silent server, and how the channel answers stream calls
 * that have no meaning for a printer. FindImage gets the placement back from the PDF by inflating
 * its streams.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "base/VrError.h"
#include "io/IOHandlerFactory.h"
#include "io/IOHandlerSpool.h"
#include "support/CupsServer.h"
#include "support/LogLines.h"
#include "support/LoopbackTcpServer.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::CupsServer;

// Returns the text of a VrError raised by the call, or a marker text if nothing was raised, so
// comparisons fail when no error occurs. Other exception types pass through.
std::string RaisedText(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const VrError& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Case three: 203 dpi gives 0.6767, which would make 1000 pixels 676 wide, more than 576, so the
// scale becomes 576/1000 = 0.576. The height is 57.6, truncated to 57; x = (576 - 576)/2 + 31 =
// 31; y = (2373 - 57)/2 = 1158.
TEST(SpoolPlacementTest, TreatsTheBitmapAs300DpiAndFitsItToThePrintableArea) {
  struct Case {
    int32_t bitmapWidth, bitmapHeight, horzRes, vertRes, offsetX, offsetY, dpi;
    double scale;
    int32_t x, y, width, height;
  };
  const Case cases[] = {
      // 600 dpi: twice the size, centred on the printable area, offsets added.
      {576, 200, 4800, 6600, 100, 50, 600, 2.0, 1824 + 100, 3100 + 50, 1152, 400},
      // 300 dpi: as it is.
      {576, 200, 2400, 3300, 0, 0, 300, 1.0, 912, 1550, 576, 200},
      // 203 dpi, too wide: shrunk to the printable width.
      {1000, 100, 576, 2373, 31, 0, 203, 0.576, 31, 1158, 576, 57},
      // Too tall after the width rule: the height decides.
      {400, 1000, 576, 500, 0, 0, 300, 0.5, 188, 0, 200, 500},
      // 203 dpi, fits: 203/300 of the size, truncated.
      {300, 100, 576, 2373, 0, 0, 203, 203.0 / 300, 186, 1153, 203, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitmapWidth) + "x" + std::to_string(c.bitmapHeight) + " at " + std::to_string(c.dpi));
    // Case four: at 300 dpi the width 400 fits in 576, but the height 1000 exceeds 500, so the
    // scale is 0.5. That gives 200 x 500, x = (576 - 200)/2 = 188, y = 0.
    SpoolPlacement p =
        kIOHandler_Spool::PlaceBitmap(c.bitmapWidth, c.bitmapHeight, c.horzRes, c.vertRes, c.offsetX, c.offsetY, c.dpi);
    EXPECT_DOUBLE_EQ(p.Scale, c.scale);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.X, c.x);
    EXPECT_EQ(p.Y, c.y);
  }
}

class SpoolChannelTest : public ::testing::Test {
 protected:
  // The server is shared across tests; clearing its listener drops jobs left over, so NextJob sees
  // only this test's jobs.
  void SetUp() override {
    server_ = &CupsServer::Instance();
    server_->Listener().Clear();
    folder_ = test::MakeTempFolder("spool");
  }
  // Cases point the client at dead or silent addresses; this points it back at the shared server
  // for later tests.
  void TearDown() override { CupsServer::UseServer(server_->Address()); }

  // The static_cast assumes the factory builds a spool channel for a Spool connection.
  std::unique_ptr<kIOHandler_Spool> MakeChannel(const std::string& aPrinter, int32_t aConnectTimeout = 1000,
                                                int32_t aReadTimeout = 1000) {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::Spool;
    connection.PrinterName = aPrinter;
    connection.SetConnectTimeOut(aConnectTimeout);
    connection.SetReadTimeOut(aReadTimeout);
    std::unique_ptr<kIOHandler> channel = CreateChannel(connection, folder_, "SPOOL_1");
    return std::unique_ptr<kIOHandler_Spool>(static_cast<kIOHandler_Spool*>(channel.release()));
  }

  // If no job arrives, the failure is recorded and an empty string is returned, so the caller's
  // comparison fails as well.
  std::string NextJob() {
    std::string bytes;
    EXPECT_TRUE(server_->Listener().NextJob(bytes)) << "no job reached the printer";
    return bytes;
  }

  CupsServer* server_ = nullptr;
  std::string folder_;
};

TEST_F(SpoolChannelTest, RawJobsReachThePrinterInTheChannelsCodePage) {
  auto channel = MakeChannel(CupsServer::kRawQueue);
  channel->OutputType = vrSpoolOutputType::Raw;
  struct Case {
    int codePage;
    std::string text, bytes;
  };
  const Case cases[] = {
      {1253, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xE2\x82\xAC 5\r\n", "\xCA\xE1\xEB\xE7 \x80 5\r\n"},
      {0, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},  // the ANSI code page of the tests: 1252
      {28597, "\xCE\xA9", "\xD9"},
  };
  for (const Case& c : cases) {
    // Code page 0 means the ANSI code page of the tests.
    channel->CodePage = c.codePage;
    ASSERT_TRUE(channel->Write(c.text)) << channel->ErrorMessage();
    EXPECT_EQ(NextJob(), c.bytes) << "code page " << c.codePage;
  }
  // Built with an explicit length so the embedded zero bytes are kept. WriteBytes sends them with
  // no conversion.
  const std::string binary("\x1B@\x00\xFF\x1DV\x00", 7);
  ASSERT_TRUE(channel->WriteBytes(binary));
  EXPECT_EQ(NextJob(), binary);
  EXPECT_FALSE(channel->ErrorFound());
}

// A refused raw job makes Write return false with the spooler's text, but ErrorFound stays false
// and ErrorCode stays 0.
TEST_F(SpoolChannelTest, FailedRawJobsLeaveTheSpoolersTextAndNoErrorFlag) {
  struct Case {
    std::string printer;
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"NoSuchPrinter", [] {}, "The printer or class does not exist."},
      {CupsServer::kRefusingQueue, [] {}, "Destination \"VrtfRefusing\" is not accepting jobs."},
      // A print server that is not running.
      {CupsServer::kRawQueue, [] { CupsServer::UseServer("127.0.0.1:1"); }, "(print server 127.0.0.1:1)"},
  };
  for (const Case& c : cases) {
    auto channel = MakeChannel(c.printer);
    channel->OutputType = vrSpoolOutputType::Raw;
    // Setting and then resetting the custom error starts each case from a cleared error state.
    channel->SetCustomError(0, "");
    channel->ResetCustomError();
    c.arrange();
    EXPECT_FALSE(channel->Write("x"));
    EXPECT_NE(channel->ErrorMessage().find(c.message), std::string::npos) << channel->ErrorMessage();
    EXPECT_FALSE(channel->ErrorFound());
    EXPECT_EQ(channel->ErrorCode(), 0);
    // Points the client back at the shared server before the next case.
    CupsServer::UseServer(server_->Address());
  }
  std::string bytes;
  // Waits 500 ms to confirm that no refused job was printed.
  EXPECT_FALSE(server_->Listener().NextJob(bytes, 500)) << "a refused job was printed";
}

TEST_F(SpoolChannelTest, FailedJobsAreLogged) {
  std::string file;
  {
    auto channel = MakeChannel(CupsServer::kRefusingQueue);
    file = channel->GetLogFileName();
    channel->OutputType = vrSpoolOutputType::Raw;
    EXPECT_FALSE(channel->Write("x"));
    platform::Bitmap bitmap(8, 8);
    channel->Bitmap = &bitmap;
    channel->OutputType = vrSpoolOutputType::Normal;
    // A failed bitmap job raises instead of returning false, and still leaves the spooler's text
    // in ErrorMessage.
    EXPECT_THROW(channel->Write(""), VrError);
    EXPECT_EQ(channel->ErrorMessage(), "Destination \"VrtfRefusing\" is not accepting jobs.");
  }
  EXPECT_TRUE(test::LogHasInOrder(
      test::ReadFile(file),
      {test::Error(
           "kIOHandler_Spool.WriteRaw:Printer VrtfRefusing: Destination \"VrtfRefusing\" is not accepting jobs."),
       test::Error("kIOHandler_Spool.WriteNormal:Destination \"VrtfRefusing\" is not accepting jobs.")}));
}

// A print server that hangs (its process stopped) or never takes the connection: every job ends
// once nothing has moved for the channel's time-out, naming the server, not the printer.
TEST_F(SpoolChannelTest, ASilentPrintServerFailsTheJobWithinTheTimeOuts) {
  test::UnansweredPort unanswered;
  const std::string unansweredServer = "127.0.0.1:" + std::to_string(unanswered.Port());
  platform::Bitmap bitmap(8, 8);
  struct Case {
    const char* what;
    bool suspend;
    vrSpoolOutputType output;
    std::string message;
  };
  const Case cases[] = {
      {"raw job, server stopped", true, vrSpoolOutputType::Raw,
       "Print server " + server_->Address() + " did not answer within 700 ms"},
      {"bitmap job, server stopped", true, vrSpoolOutputType::Normal,
       "Print server " + server_->Address() + " did not answer within 700 ms"},
      {"raw job, connection unanswered", false, vrSpoolOutputType::Raw,
       "Print server " + unansweredServer + " did not answer within 400 ms"},
      {"bitmap job, connection unanswered", false, vrSpoolOutputType::Normal,
       "Print server " + unansweredServer + " did not answer within 400 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A queue that takes no job: once the server runs again, what it reads late prints nothing.
    auto channel = MakeChannel(CupsServer::kRefusingQueue, 400, 700);
    channel->OutputType = c.output;
    channel->Bitmap = &bitmap;
    if (c.suspend) server_->Suspend();
    else CupsServer::UseServer(unansweredServer);
    std::string message;
    const int64_t took = test::MillisecondsOf([&] {
      if (c.output == vrSpoolOutputType::Raw) {
        EXPECT_FALSE(channel->Write("x"));
        message = channel->ErrorMessage();
      } else {
        message = RaisedText([&] { channel->Write(""); });
      }
    });
    // Resumed and restored after every case, so the next case starts with a running server.
    server_->Resume();
    CupsServer::UseServer(server_->Address());
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(channel->ErrorFound());
    // Loose: the client adds up to a second of its own; a hang would take minutes.
    EXPECT_LT(took, 15000);
  }
}

// The placement matrix of the page's one image, converted back to printer pixels.
struct PdfImage {
  // -1 stays in every field when no stream holds a matching image placement.
  int x = -1, y = -1, width = -1, height = -1;
};

// Looks at every stream and inflates each one with zlib. Streams that do not inflate, or that lack
// the image's placement matrix, are skipped; the last match wins.
PdfImage FindImage(const std::string& aPdf, int aDpi) {
  PdfImage image;
  size_t at = 0;
  while ((at = aPdf.find("stream\n", at)) != std::string::npos) {
    at += 7;
    size_t end = aPdf.find("endstream", at);
    // A 64 KiB buffer; a stream that inflates to more than this fails and is skipped.
    std::string out(1 << 16, '\0');
    uLongf length = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(aPdf.data() + at),
                   end - at) != Z_OK)
      continue;
    out.resize(length);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm\s*/a0 gs /x\d+ Do)")))
      continue;
    // Points to pixels at the given dpi, rounded: 576 pixels at 203 dpi are about 204.3 points,
    // which convert back to 576.
    auto px = [&](double points) { return static_cast<int>(std::lround(points * aDpi / 72)); };
    // The matrix's vertical scale is negative in this content, so negating it gives a positive
    // height.
    const double w = std::stod(m[1]), h = -std::stod(m[2]), tx = std::stod(m[3]), ty = std::stod(m[4]);
    // The page's content runs top down; an image's first row is at v = 1 of its unit square.
    image = {px(tx), px(ty - h), px(w), px(h)};
  }
  return image;
}

TEST_F(SpoolChannelTest, BitmapJobIsOnePdfPageWithTheBitmapPlacedInPrinterPixels) {
  // The printer's name in other letter case: it is found without regard to case.
  auto channel = MakeChannel("vrtf_RECEIPT_printer");
  // 1000 x 100 at 203 dpi into 576 pixels is the placement table's third case.
  platform::Bitmap bitmap(1000, 100, 0xFF000000u);
  channel->Bitmap = &bitmap;
  ASSERT_TRUE(channel->Write("not printed"));
  std::string pdf = NextJob();
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 226.771654 841.889764 ]"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
  EXPECT_NE(pdf.find("/Width 1000"), std::string::npos);
  EXPECT_NE(pdf.find("/Height 100"), std::string::npos);
  EXPECT_NE(pdf.find("/Title (Corvane Spool Output)"), std::string::npos);
  // 203 dpi, 576 printable pixels from 31: shrunk to 576 x 57, centred, the offset added to the
  // printable area's own corner.
  PdfImage image = FindImage(pdf, 203);
  EXPECT_EQ(image.width, 576);
  EXPECT_EQ(image.height, 57);
  EXPECT_EQ(image.x, 31 + 31);
  EXPECT_EQ(image.y, 1158);
}

TEST_F(SpoolChannelTest, BitmapJobForAnUnknownPrinterRaisesBeforeAnyJob) {
  auto channel = MakeChannel("Nowhere");
  // A missing bitmap is reported before the printer is looked up.
  EXPECT_EQ(RaisedText([&] { channel->Write(""); }), "kIOHandler_Spool.WriteNormal: no bitmap to print");
  platform::Bitmap bitmap(10, 10);
  channel->Bitmap = &bitmap;
  EXPECT_EQ(RaisedText([&] { channel->Write(""); }), "kIOHandler_Spool.WriteNormal: Printer Nowhere not found");
  // A raw queue has no page to draw on.
  channel = MakeChannel(CupsServer::kRawQueue);
  channel->Bitmap = &bitmap;
  EXPECT_EQ(RaisedText([&] { channel->Write(""); }),
            "The printer VrtfRaw reports no default media size (a raw queue prints raw jobs only).");
  // A dead server fails the job with a message that names that server.
  CupsServer::UseServer("127.0.0.1:1");
  EXPECT_NE(RaisedText([&] { channel->Write(""); }).find("(print server 127.0.0.1:1)"), std::string::npos);
  std::string bytes;
  // None of these cases reached the printer.
  EXPECT_FALSE(server_->Listener().NextJob(bytes, 200));
}

// The spool channel counts as connected without Connect, returns empty reads and raises for
// ReadAll and for input-buffer queries. Its log holds the opening header and a STOP entry.
TEST_F(SpoolChannelTest, AnswersTheStreamOperationsAndLogsOnlyItsFrame) {
  std::string file;
  {
    auto channel = MakeChannel(CupsServer::kRawQueue);
    file = channel->GetLogFileName();
    EXPECT_EQ(channel->PrinterName(), CupsServer::kRawQueue);
    EXPECT_EQ(channel->OutputType, vrSpoolOutputType::Normal);
    EXPECT_TRUE(channel->GetConnected());
    EXPECT_TRUE(channel->Disconnect());
    EXPECT_TRUE(channel->Connect());
    EXPECT_EQ(channel->ReadUpTo("\n"), "");
    EXPECT_EQ(channel->ReadChars(4), "");
    EXPECT_EQ(channel->DecodeError(3), "");
    EXPECT_THROW(channel->ReadAll(), VrError);
    EXPECT_THROW(channel->InputBufferContainsData(), VrError);
  }
  // Read after the scope, once the channel is closed.
  const std::string log = test::ReadFile(file);
  EXPECT_NE(log.find(" - kIOHandler_Spool\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("STOP"), std::string::npos);
}

}  // namespace
}  // namespace vrtf
