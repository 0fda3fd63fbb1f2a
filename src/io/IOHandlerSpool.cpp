/*
 * Makes each Write one print job on the printer named in the connection. In Raw mode the message
 * is converted to a code page and submitted through PrintRawJob. In Normal mode the message text
 * is ignored and the caller's Bitmap is printed. For that, the printer is looked up by name
 * regardless of case, a bitmap job is opened, and the bitmap is drawn where PlaceBitmap puts it. A
 * failed raw job returns false and sets only the error message, while a Normal failure is logged
 * and raised as a VrError. All print-server waits use ServerWaits.
 */
#include "io/IOHandlerSpool.h"

#include <cmath>
#include <memory>
#include <vector>

#include "base/Text.h"
#include "base/VrError.h"
#include "platform/CodePage.h"
#include "platform/PrintSpooler.h"

namespace vrtf {

namespace {
// Document name given to every raw job.
constexpr const char* kRawDocumentName = "MXR Receipt";
// Title given to every bitmap job.
constexpr const char* kBitmapJobTitle = "Corvane Spool Output";
}  // namespace

kIOHandler_Spool::kIOHandler_Spool(const kConnection* aConnection, const std::string& aDirectory,
                                   const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName) {
  // With no connection, fPrinterName stays empty.
  if (aConnection) fPrinterName = aConnection->PrinterName;
}

std::string kIOHandler_Spool::ReadAll() { throw VrError("ReadAll Unsupported"); }

bool kIOHandler_Spool::InputBufferContainsData() { throw VrError("InputBufferContainsData Unsupported"); }

bool kIOHandler_Spool::Write(const std::string& aMessage) {
  // In Normal mode aMessage is not used; only Bitmap is printed.
  return OutputType == vrSpoolOutputType::Raw ? WriteRaw(aMessage) : WriteNormal();
}

// The connect time-out comes first and the read time-out second, in PrintServerWaits' field order.
platform::PrintServerWaits kIOHandler_Spool::ServerWaits() const { return {ConnectTimeout, ReadTimeout}; }

bool kIOHandler_Spool::WriteBytes(std::string_view aBytes) { return SendRaw(aBytes); }

bool kIOHandler_Spool::WriteRaw(const std::string& aMessage) {
  // A CodePage of 0 or less falls back to the ANSI code page.
  const int codePage = CodePage > 0 ? CodePage : platform::AnsiCodePage();
  return SendRaw(platform::ToCodePage(aMessage, codePage));
}

bool kIOHandler_Spool::SendRaw(std::string_view aData) {
  std::string error;
  const bool ok = platform::PrintRawJob(fPrinterName, kRawDocumentName, aData, ServerWaits(), error);
  if (!ok) {
    // Only the message: the error flag and code keep whatever the driver set.
    SetErrorMessageOnly(error);
    WriteLog(tVR_MessageType::let_error, "kIOHandler_Spool.WriteRaw", "Printer " + fPrinterName + ": " + error);
  }
  return ok;
}

SpoolPlacement kIOHandler_Spool::PlaceBitmap(int32_t aBitmapWidth, int32_t aBitmapHeight, int32_t aHorzRes,
                                             int32_t aVertRes, int32_t aOffsetX, int32_t aOffsetY,
                                             int32_t aLogPixelsX) {
  SpoolPlacement p;
  // A 600 dpi printer gives a scale of 2.0, so a 300 dpi picture keeps its physical size.
  p.Scale = aLogPixelsX == 300 ? 1.0 : aLogPixelsX / 300.0;
  // For a bitmap 1000 pixels wide at 600 dpi on a page 1500 wide, 2000 > 1500, so the scale
  // becomes 1.5 and the width 1500.
  if (aHorzRes < aBitmapWidth * p.Scale) p.Scale = static_cast<double>(aHorzRes) / aBitmapWidth;
  // Compares against the scale that may already be reduced for width, so the result fits both
  // directions.
  if (aVertRes < aBitmapHeight * p.Scale) p.Scale = static_cast<double>(aVertRes) / aBitmapHeight;
  // Truncation can make the drawn size up to a pixel smaller than the exact product.
  p.Width = static_cast<int32_t>(std::trunc(aBitmapWidth * p.Scale));
  p.Height = static_cast<int32_t>(std::trunc(aBitmapHeight * p.Scale));
  // Integer division centres the bitmap, rounding toward zero; the offsets are added after
  // centring.
  p.X = (aHorzRes - p.Width) / 2 + aOffsetX;
  p.Y = (aVertRes - p.Height) / 2 + aOffsetY;
  return p;
}

bool kIOHandler_Spool::WriteNormal() {
  // Checked outside the try, so this raises without a log line or error message.
  if (!Bitmap || Bitmap->Empty()) throw VrError("kIOHandler_Spool.WriteNormal: no bitmap to print");
  try {
    const std::string wanted = LowerCase(fPrinterName);
    std::string found;
    for (const std::string& name : platform::InstalledPrinters(ServerWaits()))
      if (LowerCase(name) == wanted) {
        // The installed spelling of the name is what the job is opened with.
        found = name;
        break;
      }
    if (found.empty()) throw VrError("kIOHandler_Spool.WriteNormal: Printer " + fPrinterName + " not found");

    std::unique_ptr<platform::BitmapPrintJob> job = platform::BeginBitmapJob(found, kBitmapJobTitle, ServerWaits());
    const platform::PrinterGeometry& g = job->Geometry();
    const SpoolPlacement p = PlaceBitmap(Bitmap->Width, Bitmap->Height, g.HorzRes, g.VertRes, g.PhysicalOffsetX,
                                         g.PhysicalOffsetY, g.LogPixelsX);
    // The scale is exactly 1.0 only at 300 dpi with no shrinking, so the bitmap is drawn pixel for
    // pixel; otherwise it is stretched to the placed rectangle.
    if (p.Scale == 1.0)
      job->Draw(*Bitmap, p.X, p.Y);
    else
      job->StretchDraw(*Bitmap, p.X, p.Y, p.X + p.Width, p.Y + p.Height);
    job->End();
    return true;
  } catch (const std::exception& e) {
    // The error goes to the caller; the log and the message keep what happened.
    SetErrorMessageOnly(e.what());
    WriteLog(tVR_MessageType::let_error, "kIOHandler_Spool.WriteNormal", e.what());
    // Every failure, including the not-found VrError, reaches the caller as a new VrError with the
    // same text.
    throw VrError(e.what());
  }
}

}  // namespace vrtf
