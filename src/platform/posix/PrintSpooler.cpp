/*
 * Prints through the CUPS server: raw jobs go straight to a queue, and bitmap jobs are drawn with
 * cairo into a one-page PDF that is sent when the job ends. Each request uses a ServerConnection
 * whose waits come from PrintServerWaits and whose Failure text tells a silent server, an
 * unreachable one and the server's own error apart. BeginBitmapJob opens a Destination only to
 * read page size and resolution into PrinterGeometry; the job then draws in printer pixels and End
 * calls SendJob. Listing and bitmap jobs throw std::runtime_error, PrintRawJob fills its error
 * string.
 */
#include "platform/PrintSpooler.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/posix/Monotonic.h"

namespace vrtf::platform {
namespace {

constexpr int kFallbackResolution = 300;  // when the printer names none

std::string LastSpoolerError(const char* fallback) {
  const char* text = cupsLastErrorString();
  // An empty text counts as none, so the caller's fallback is used.
  return text && *text ? text : fallback;
}

// "host:port", or the socket's path.
std::string ServerName() {
  std::string name = cupsServer();
  // A host gets the IPP port, e.g. "localhost:631"; a domain socket path starting with '/' stays
  // bare.
  if (name.empty() || name[0] != '/') name.append(":").append(std::to_string(ippPort()));
  return name;
}

std::string NotAnswered(int32_t aMs) {
  return "Print server " + ServerName() + " did not answer within " + std::to_string(aMs) + " ms";
}

// A connection to the print server this process uses, every wait on it bounded. All requests go
// over it: the client's calls that look a printer up by name fall back on a default connection of
// their own, with a minute for each wait, and name a silent server an unknown printer.
class ServerConnection {
 public:
  explicit ServerConnection(const PrintServerWaits& aWaits) : waits_(aWaits) {
    // Waits below 1 ms are raised to 1, so a zero or negative setting still gives a positive
    // bound.
    waits_.ConnectMs = std::max<int32_t>(waits_.ConnectMs, 1);
    waits_.ReadMs = std::max<int32_t>(waits_.ReadMs, 1);
    const int64_t start = MonotonicMs();
    // A blocking connection with ConnectMs as the connect wait and nothing to cancel it.
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, waits_.ConnectMs, nullptr);
    // httpSetTimeout takes seconds, so 2500 ms becomes 2.5; on failure the time spent tells a
    // time-out from a refusal, e.g. failing after the full 2000 ms counts as silence.
    if (http_)
      httpSetTimeout(http_, waits_.ReadMs / 1000.0, &ServerConnection::GiveUp, this);
    else
      connectTimedOut_ = MonotonicMs() - start >= waits_.ConnectMs;
  }
  ~ServerConnection() {
    if (http_) httpClose(http_);
  }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  http_t* http() const { return http_; }
  // The server went silent during a request: anything more on this connection would wait again.
  bool TimedOut() const { return timedOut_; }
  // Why the last step failed: the server's silence, the server it could not reach, or the
  // server's own text.
  std::string Failure(const char* aFallback) const {
    if (timedOut_) return NotAnswered(waits_.ReadMs);
    if (!http_) {
      if (connectTimedOut_) return NotAnswered(waits_.ConnectMs);
      return LastSpoolerError("The print server cannot be reached.") + " (print server " + ServerName() + ")";
    }
    return LastSpoolerError(aFallback);
  }

 private:
  // Called when nothing has moved for the read time-out; 0 ends the request.
  static int GiveUp(http_t*, void* aSelf) {
    // Sets the flag before the request ends, so Failure and SendJob can tell silence from a
    // refusal.
    static_cast<ServerConnection*>(aSelf)->timedOut_ = true;
    return 0;
  }

  PrintServerWaits waits_;
  http_t* http_ = nullptr;
  bool connectTimedOut_ = false;
  bool timedOut_ = false;
};

std::string PrinterUri(const std::string& aPrinter) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   aPrinter.c_str());
  return uri;
}

// A queue of that server, with what the server says it supports.
class Destination {
 public:
  Destination(const std::string& aPrinter, const PrintServerWaits& aWaits) : server_(aWaits) {
    if (!server_.http()) {
      error_ = server_.Failure("");
      return;
    }
    // The printer-uri-supported option gives cupsCopyDestInfo the queue's address, so it asks over
    // this connection instead of looking the name up.
    cupsAddDest(aPrinter.c_str(), nullptr, 0, &dest_);
    dest_->num_options =
        cupsAddOption("printer-uri-supported", PrinterUri(aPrinter).c_str(), dest_->num_options, &dest_->options);
    info_ = cupsCopyDestInfo(server_.http(), dest_);
    // Null info means an unknown queue or a silent server; Failure picks the text.
    if (!info_) error_ = server_.Failure("The printer or class does not exist.");
  }
  ~Destination() {
    if (info_) cupsFreeDestInfo(info_);
    if (dest_) cupsFreeDests(1, dest_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  bool Open() const { return info_ != nullptr; }
  const std::string& Error() const { return error_; }
  cups_dest_t* dest() const { return dest_; }
  http_t* http() const { return server_.http(); }
  cups_dinfo_t* info() const { return info_; }

 private:
  // Declared first, so the connection is made before the lookups and closed only after info_ and
  // dest_ are freed.
  ServerConnection server_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  std::string error_;
};

// Create-Job on the queue; 0 when the server refused it or did not answer.
int CreateJob(const ServerConnection& aServer, const std::string& aPrinter, const std::string& aTitle) {
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(aPrinter).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, aTitle.c_str());
  ipp_t* response = cupsDoRequest(aServer.http(), request, ("/printers/" + aPrinter).c_str());
  int jobId = 0;
  // Statuses up to IPP_STATUS_OK_CONFLICTING are successes; the job id is read only then, and a
  // missing attribute leaves 0.
  if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) jobId = ippGetInteger(id, 0);
  ippDelete(response);
  return jobId;
}

// One job with one document: create, start, write in one request, finish.
bool SendJob(const std::string& aPrinter, const std::string& aTitle, const char* aFormat, std::string_view aData,
             const PrintServerWaits& aWaits, std::string& error) {
  ServerConnection server(aWaits);
  if (!server.http()) {
    error = server.Failure("");
    return false;
  }
  const int jobId = CreateJob(server, aPrinter, aTitle);
  if (jobId == 0) {
    error = server.Failure("The job could not be created.");
    return false;
  }
  // The final 1 marks this document as the job's last; HTTP_STATUS_CONTINUE means the server takes
  // data.
  bool ok = cupsStartDocument(server.http(), aPrinter.c_str(), jobId, aTitle.c_str(), aFormat, 1) ==
            HTTP_STATUS_CONTINUE;
  if (ok) ok = cupsWriteRequestData(server.http(), aData.data(), aData.size()) == HTTP_STATUS_CONTINUE;
  // Finish whenever the document was started, as the spooler expects, but keep the first failure.
  // A server that went silent is not asked again.
  std::string firstError = ok ? std::string() : server.Failure("The document could not be sent.");
  // Runs only after a started document; a finish failure replaces the error only if everything
  // before it succeeded.
  if (!server.TimedOut() && cupsFinishDocument(server.http(), aPrinter.c_str()) > IPP_STATUS_OK_CONFLICTING && ok) {
    ok = false;
    firstError = server.Failure("The document could not be finished.");
  }
  if (!ok) {
    // A failed job is cancelled so no partial job stays queued, unless the server had gone silent.
    if (!server.TimedOut()) cupsCancelJob2(server.http(), aPrinter.c_str(), jobId, 0);
    error = firstError;
  }
  return ok;
}

int32_t HundredthsMmToPixels(int value, int dpi) {
  // 2540 hundredths of a millimetre make an inch; 21000 at 300 dpi gives 2480 pixels. The product
  // is taken in 64 bits.
  return static_cast<int32_t>(static_cast<int64_t>(value) * dpi / 2540);
}

PrinterGeometry ReadGeometry(const Destination& aDestination) {
  cups_size_t size{};
  if (!cupsGetDestMediaDefault(aDestination.http(), aDestination.dest(), aDestination.info(), 0, &size))
    throw std::runtime_error(std::string("The printer ") + aDestination.dest()->name +
                             " reports no default media size (a raw queue prints raw jobs only).");
  int xres = 0, yres = 0;
  ipp_attribute_t* resolution =
      cupsFindDestDefault(aDestination.http(), aDestination.dest(), aDestination.info(), "printer-resolution");
  // Without a default resolution the first supported value is used.
  if (!resolution)
    resolution =
        cupsFindDestSupported(aDestination.http(), aDestination.dest(), aDestination.info(), "printer-resolution");
  if (resolution) {
    ipp_res_t units = IPP_RES_PER_INCH;
    xres = ippGetResolution(resolution, 0, &yres, &units);
    if (units == IPP_RES_PER_CM) {
      // Dots per centimetre to per inch, rounded: 118 gives (29972 + 50) / 100 = 300.
      xres = (xres * 254 + 50) / 100;
      yres = (yres * 254 + 50) / 100;
    }
  }
  // No usable resolution on either axis sets both to kFallbackResolution.
  if (xres <= 0 || yres <= 0) xres = yres = kFallbackResolution;

  PrinterGeometry g;
  g.LogPixelsX = xres;
  g.LogPixelsY = yres;
  // Hundredths of a millimetre to points, 1/72 inch each: 21000 gives about 595.3.
  g.PageWidthPoints = size.width * 72.0 / 2540;
  g.PageHeightPoints = size.length * 72.0 / 2540;
  g.PhysicalOffsetX = HundredthsMmToPixels(size.left, xres);
  g.PhysicalOffsetY = HundredthsMmToPixels(size.top, yres);
  // The printable width is the media width less both margins, in printer pixels.
  g.HorzRes = HundredthsMmToPixels(size.width - size.left - size.right, xres);
  g.VertRes = HundredthsMmToPixels(size.length - size.top - size.bottom, yres);
  return g;
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  // cairo's write callback; each chunk of PDF bytes is appended to the string given as closure.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void CheckCairo(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

// The page goes to the spooler as one PDF document: every print queue accepts PDF.
class CupsBitmapJob final : public BitmapPrintJob {
 public:
  CupsBitmapJob(std::string aPrinter, std::string aTitle, const PrinterGeometry& aGeometry,
                const PrintServerWaits& aWaits)
      : printer_(std::move(aPrinter)), title_(std::move(aTitle)), geometry_(aGeometry), waits_(aWaits) {
    // The stream writes into document_, so the whole PDF collects in memory until End sends it.
    surface_ = cairo_pdf_surface_create_for_stream(AppendToString, &document_, geometry_.PageWidthPoints,
                                                   geometry_.PageHeightPoints);
    cr_ = cairo_create(surface_);
    // cairo_create yields a context even on failure, with the error in its status, which covers a
    // failed surface too.
    CheckCairo(cairo_status(cr_));
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title_.c_str());
    // Printer pixels, with the origin at the printable area's corner as on a printer canvas.
    cairo_scale(cr_, 72.0 / geometry_.LogPixelsX, 72.0 / geometry_.LogPixelsY);
    cairo_translate(cr_, geometry_.PhysicalOffsetX, geometry_.PhysicalOffsetY);
  }
  ~CupsBitmapJob() override {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }

  const PrinterGeometry& Geometry() const override { return geometry_; }

  void Draw(const Bitmap& aBitmap, int32_t aX, int32_t aY) override {
    // Draws at the bitmap's own size, one bitmap pixel per printer pixel.
    StretchDraw(aBitmap, aX, aY, aX + aBitmap.Width, aY + aBitmap.Height);
  }

  void StretchDraw(const Bitmap& aBitmap, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) override {
    if (aBitmap.Empty()) throw std::runtime_error("The bitmap is empty.");
    cairo_surface_t* image = CopyToSurface(aBitmap);
    cairo_save(cr_);
    cairo_translate(cr_, aLeft, aTop);
    // Maps the bitmap's pixels onto the target rectangle: 100 pixels wide into 200 scales by 2.0.
    cairo_scale(cr_, static_cast<double>(aRight - aLeft) / aBitmap.Width,
                static_cast<double>(aBottom - aTop) / aBitmap.Height);
    cairo_set_source_surface(cr_, image, 0, 0);
    // Nearest-neighbour keeps the pixels hard-edged when enlarged.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr_, 0, 0, aBitmap.Width, aBitmap.Height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    // The fill has already used the image, so it can be released once cairo_restore has put the
    // previous source back.
    cairo_surface_destroy(image);
    // cairo errors stick to the context, so one check after drawing catches any of the calls
    // above.
    CheckCairo(cairo_status(cr_));
  }

  void End() override {
    // The page is emitted before the context goes, and finishing the surface writes the rest of
    // the PDF into document_ before it is sent.
    cairo_show_page(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    CheckCairo(cairo_surface_status(surface_));
    std::string error;
    if (!SendJob(printer_, title_, CUPS_FORMAT_PDF, document_, waits_, error)) throw std::runtime_error(error);
  }

 private:
  static cairo_surface_t* CopyToSurface(const Bitmap& aBitmap) {
    // Each row copies Width * 4 bytes, one ARGB32 row; rows go one at a time because the surface's
    // stride can be longer.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, aBitmap.Width, aBitmap.Height);
    CheckCairo(cairo_surface_status(image));
    // Flush before writing the pixels directly and mark dirty after, as cairo needs for direct
    // access.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int32_t y = 0; y < aBitmap.Height; ++y)
      std::memcpy(data + static_cast<size_t>(y) * stride, &aBitmap.Pixels[static_cast<size_t>(y) * aBitmap.Width],
                  static_cast<size_t>(aBitmap.Width) * 4);
    cairo_surface_mark_dirty(image);
    return image;
  }

  std::string printer_;
  std::string title_;
  PrinterGeometry geometry_;
  PrintServerWaits waits_;
  std::string document_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace

bool PrintRawJob(const std::string& aPrinter, const std::string& aDocumentName, std::string_view aData,
                 const PrintServerWaits& aWaits, std::string& error) {
  return SendJob(aPrinter, aDocumentName, CUPS_FORMAT_RAW, aData, aWaits, error);
}

std::vector<std::string> InstalledPrinters(const PrintServerWaits& aWaits) {
  ServerConnection server(aWaits);
  if (!server.http()) throw std::runtime_error(server.Failure(""));
  // The server's own queues, asked for directly: the client's destination list would also browse
  // the network for printers, which takes seconds.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* response = cupsDoRequest(server.http(), request, "/");
  // Statuses above IPP_STATUS_OK_EVENTS_COMPLETE are failures; a not-found answer from a server
  // that did answer means no printers and gives an empty list.
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (response) ippDelete(response);
    // A server without any printer answers "not found".
    if (!server.TimedOut() && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return {};
    throw std::runtime_error(server.Failure("The printer list could not be read."));
  }
  std::vector<std::string> names;
  // Each printer-name attribute is one queue; ippFindNextAttribute carries on after the last
  // match.
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
    names.emplace_back(ippGetString(a, 0, nullptr));
  ippDelete(response);
  return names;
}

std::unique_ptr<BitmapPrintJob> BeginBitmapJob(const std::string& aPrinter, const std::string& aTitle,
                                              const PrintServerWaits& aWaits) {
  Destination destination(aPrinter, aWaits);
  if (!destination.Open()) throw std::runtime_error(destination.Error());
  // The Destination and its connection close on return; End later opens a fresh connection in
  // SendJob.
  return std::make_unique<CupsBitmapJob>(aPrinter, aTitle, ReadGeometry(destination), aWaits);
}

}  // namespace vrtf::platform
