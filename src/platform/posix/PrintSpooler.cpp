#include "platform/PrintSpooler.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <cstring>
#include <stdexcept>

namespace vrtf::platform {
namespace {

constexpr int kFallbackResolution = 300;  // when the printer names none

std::string LastSpoolerError(const char* fallback) {
  const char* text = cupsLastErrorString();
  return text && *text ? text : fallback;
}

constexpr int kConnectTimeoutMs = 10000;

// A connection to the print server this process uses. The client's own lookup of a destination
// reports an unreachable server as an unknown printer, so the connection comes first.
class ServerConnection {
 public:
  ServerConnection() {
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
  }
  ~ServerConnection() {
    if (http_) httpClose(http_);
  }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  http_t* http() const { return http_; }
  // The client's text, naming the server it could not reach.
  static std::string UnreachableText() {
    std::string text = LastSpoolerError("The print server cannot be reached.");
    text.append(" (print server ").append(cupsServer());
    if (cupsServer()[0] != '/') text.append(":").append(std::to_string(ippPort()));
    return text.append(")");
  }

 private:
  http_t* http_ = nullptr;
};

// A destination of that server, with what the server says it supports.
class Destination {
 public:
  explicit Destination(const std::string& aPrinter) {
    if (!server_.http()) {
      error_ = ServerConnection::UnreachableText();
      return;
    }
    dest_ = cupsGetNamedDest(server_.http(), aPrinter.c_str(), nullptr);
    if (dest_) info_ = cupsCopyDestInfo(server_.http(), dest_);
    if (!info_) error_ = LastSpoolerError("The printer or class does not exist.");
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
  ServerConnection server_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  std::string error_;
};

// One job with one document: create, start, write in one request, finish.
bool SendJob(const std::string& aPrinter, const std::string& aTitle, const char* aFormat, std::string_view aData,
             std::string& error) {
  Destination destination(aPrinter);
  if (!destination.Open()) {
    error = destination.Error();
    return false;
  }
  int jobId = 0;
  if (cupsCreateDestJob(destination.http(), destination.dest(), destination.info(), &jobId, aTitle.c_str(), 0,
                        nullptr) != IPP_STATUS_OK) {
    error = LastSpoolerError("The job could not be created.");
    return false;
  }
  bool ok = cupsStartDestDocument(destination.http(), destination.dest(), destination.info(), jobId, aTitle.c_str(),
                                  aFormat, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  if (ok) ok = cupsWriteRequestData(destination.http(), aData.data(), aData.size()) == HTTP_STATUS_CONTINUE;
  // Finish whenever the document was started, as the spooler expects, but keep the first failure.
  std::string firstError = ok ? std::string() : LastSpoolerError("The document could not be sent.");
  if (cupsFinishDestDocument(destination.http(), destination.dest(), destination.info()) != IPP_STATUS_OK && ok) {
    ok = false;
    firstError = LastSpoolerError("The document could not be finished.");
  }
  if (!ok) {
    cupsCancelDestJob(destination.http(), destination.dest(), jobId);
    error = firstError;
  }
  return ok;
}

int32_t HundredthsMmToPixels(int value, int dpi) {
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
  if (!resolution)
    resolution =
        cupsFindDestSupported(aDestination.http(), aDestination.dest(), aDestination.info(), "printer-resolution");
  if (resolution) {
    ipp_res_t units = IPP_RES_PER_INCH;
    xres = ippGetResolution(resolution, 0, &yres, &units);
    if (units == IPP_RES_PER_CM) {
      xres = (xres * 254 + 50) / 100;
      yres = (yres * 254 + 50) / 100;
    }
  }
  if (xres <= 0 || yres <= 0) xres = yres = kFallbackResolution;

  PrinterGeometry g;
  g.LogPixelsX = xres;
  g.LogPixelsY = yres;
  g.PageWidthPoints = size.width * 72.0 / 2540;
  g.PageHeightPoints = size.length * 72.0 / 2540;
  g.PhysicalOffsetX = HundredthsMmToPixels(size.left, xres);
  g.PhysicalOffsetY = HundredthsMmToPixels(size.top, yres);
  g.HorzRes = HundredthsMmToPixels(size.width - size.left - size.right, xres);
  g.VertRes = HundredthsMmToPixels(size.length - size.top - size.bottom, yres);
  return g;
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void CheckCairo(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

// The page goes to the spooler as one PDF document: every print queue accepts PDF.
class CupsBitmapJob final : public BitmapPrintJob {
 public:
  CupsBitmapJob(std::string aPrinter, std::string aTitle, const PrinterGeometry& aGeometry)
      : printer_(std::move(aPrinter)), title_(std::move(aTitle)), geometry_(aGeometry) {
    surface_ = cairo_pdf_surface_create_for_stream(AppendToString, &document_, geometry_.PageWidthPoints,
                                                   geometry_.PageHeightPoints);
    cr_ = cairo_create(surface_);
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
    StretchDraw(aBitmap, aX, aY, aX + aBitmap.Width, aY + aBitmap.Height);
  }

  void StretchDraw(const Bitmap& aBitmap, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) override {
    if (aBitmap.Empty()) throw std::runtime_error("The bitmap is empty.");
    cairo_surface_t* image = CopyToSurface(aBitmap);
    cairo_save(cr_);
    cairo_translate(cr_, aLeft, aTop);
    cairo_scale(cr_, static_cast<double>(aRight - aLeft) / aBitmap.Width,
                static_cast<double>(aBottom - aTop) / aBitmap.Height);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr_, 0, 0, aBitmap.Width, aBitmap.Height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
    CheckCairo(cairo_status(cr_));
  }

  void End() override {
    cairo_show_page(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    CheckCairo(cairo_surface_status(surface_));
    std::string error;
    if (!SendJob(printer_, title_, CUPS_FORMAT_PDF, document_, error)) throw std::runtime_error(error);
  }

 private:
  static cairo_surface_t* CopyToSurface(const Bitmap& aBitmap) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, aBitmap.Width, aBitmap.Height);
    CheckCairo(cairo_surface_status(image));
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
  std::string document_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace

bool PrintRawJob(const std::string& aPrinter, const std::string& aDocumentName, std::string_view aData,
                 std::string& error) {
  return SendJob(aPrinter, aDocumentName, CUPS_FORMAT_RAW, aData, error);
}

std::vector<std::string> InstalledPrinters() {
  ServerConnection server;
  if (!server.http()) throw std::runtime_error(ServerConnection::UnreachableText());
  // The server's own queues, asked for directly: the client's destination list would also browse
  // the network for printers, which takes seconds.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* response = cupsDoRequest(server.http(), request, "/");
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (response) ippDelete(response);
    // A server without any printer answers "not found".
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return {};
    throw std::runtime_error(LastSpoolerError("The printer list could not be read."));
  }
  std::vector<std::string> names;
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
    names.emplace_back(ippGetString(a, 0, nullptr));
  ippDelete(response);
  return names;
}

std::unique_ptr<BitmapPrintJob> BeginBitmapJob(const std::string& aPrinter, const std::string& aTitle) {
  Destination destination(aPrinter);
  if (!destination.Open()) throw std::runtime_error(destination.Error());
  return std::make_unique<CupsBitmapJob>(aPrinter, aTitle, ReadGeometry(destination));
}

}  // namespace vrtf::platform
