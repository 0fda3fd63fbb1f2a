#pragma once
// The print spooler: raw jobs, the list of printers, a printer's page geometry and bitmap jobs.
// Errors of the spooler come back as its own last error text; a server that does not answer in
// time as "Print server <host> did not answer within N ms".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"

namespace vrtf::platform {

// How long a call may wait on the print server: for the connection, and for the server to take
// or send anything at all (each wait, so a large job is not cut short while it moves).
struct PrintServerWaits {
  int32_t ConnectMs = 10000;
  int32_t ReadMs = 60000;
};

// Sends the data unchanged as one job of the raw format: opens the destination, starts the
// document, writes the data in one request and finishes the document. On failure returns false
// with the spooler's last error text in `error`.
bool PrintRawJob(const std::string& aPrinter, const std::string& aDocumentName, std::string_view aData,
                 const PrintServerWaits& aWaits, std::string& error);

// Names of the printers the spooler knows, in its order. Raises std::runtime_error with the
// spooler's text when it cannot be asked.
std::vector<std::string> InstalledPrinters(const PrintServerWaits& aWaits);

// The printable area of the printer's default page in printer pixels, as a Windows printer
// device context reports it (HORZRES, VERTRES, PHYSICALOFFSETX/Y, LOGPIXELSX/Y), plus the whole
// page in points (1/72 inch).
struct PrinterGeometry {
  int32_t HorzRes = 0;
  int32_t VertRes = 0;
  int32_t PhysicalOffsetX = 0;
  int32_t PhysicalOffsetY = 0;
  int32_t LogPixelsX = 0;
  int32_t LogPixelsY = 0;
  double PageWidthPoints = 0;
  double PageHeightPoints = 0;
};

// One page drawn in printer pixels whose origin is the top left corner of the printable area,
// handed to the spooler as one document when it ends. Every step raises std::runtime_error with
// the spooler's (or the drawing library's) text when it fails.
class BitmapPrintJob {
 public:
  virtual ~BitmapPrintJob() = default;
  virtual const PrinterGeometry& Geometry() const = 0;
  virtual void Draw(const Bitmap& aBitmap, int32_t aX, int32_t aY) = 0;
  virtual void StretchDraw(const Bitmap& aBitmap, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) = 0;
  // Sends the document as one job.
  virtual void End() = 0;
};

// Reads the printer's geometry and begins a document titled `aTitle`.
std::unique_ptr<BitmapPrintJob> BeginBitmapJob(const std::string& aPrinter, const std::string& aTitle,
                                              const PrintServerWaits& aWaits);

}  // namespace vrtf::platform
