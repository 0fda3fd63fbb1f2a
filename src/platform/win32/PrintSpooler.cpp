/*
 * Sends print jobs to Windows printers, either as raw bytes through the spooler or as bitmaps
 * drawn on a printer device context. PrintRawJob opens the printer with the RAII PrinterHandle,
 * starts a RAW document and writes the data in pieces. It then ends the page and the document and
 * reports the first error met. BeginBitmapJob returns a WindowsBitmapJob whose constructor has
 * already started the document and its first page. Callers draw with Draw or StretchDraw and
 * finish with End; destroying the job without End aborts the document. The PrintServerWaits
 * arguments are not used.
 */
#include "platform/PrintSpooler.h"

#include <windows.h>
#include <winspool.h>

#include <stdexcept>

#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

// Must run directly after the failing call, before any other call that could change the thread's
// last error; a zero code falls back to the fixed text.
std::string LastError(const char* aFallback) {
  const DWORD code = GetLastError();
  return code ? WindowsErrorText(code) : std::string(aFallback);
}

class PrinterHandle {
 public:
  explicit PrinterHandle(const std::string& aPrinter) {
    std::wstring name = Widen(aPrinter);
    // On failure the handle is left null, which callers detect through get().
    if (!OpenPrinterW(name.data(), &handle_, nullptr)) handle_ = nullptr;
  }
  ~PrinterHandle() {
    if (handle_) ClosePrinter(handle_);
  }
  // Not copyable, so exactly one object closes the handle.
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// A device context of the printer, for the pages of one bitmap job.
class WindowsBitmapJob final : public BitmapPrintJob {
 public:
  WindowsBitmapJob(const std::string& aPrinter, const std::string& aTitle) {
    dc_ = CreateDCW(L"WINSPOOL", Widen(aPrinter).c_str(), nullptr, nullptr);
    if (!dc_) throw std::runtime_error(LastError("The printer or class does not exist."));
    geometry_.HorzRes = GetDeviceCaps(dc_, HORZRES);
    geometry_.VertRes = GetDeviceCaps(dc_, VERTRES);
    geometry_.PhysicalOffsetX = GetDeviceCaps(dc_, PHYSICALOFFSETX);
    geometry_.PhysicalOffsetY = GetDeviceCaps(dc_, PHYSICALOFFSETY);
    geometry_.LogPixelsX = GetDeviceCaps(dc_, LOGPIXELSX);
    geometry_.LogPixelsY = GetDeviceCaps(dc_, LOGPIXELSY);
    // Converts device pixels to points (1/72 inch): a PHYSICALWIDTH of 5100 pixels at 600 dpi
    // gives 5100 × 72 / 600 = 612 points. With a zero resolution the page sizes keep their initial
    // values.
    if (geometry_.LogPixelsX > 0 && geometry_.LogPixelsY > 0) {
      geometry_.PageWidthPoints = GetDeviceCaps(dc_, PHYSICALWIDTH) * 72.0 / geometry_.LogPixelsX;
      geometry_.PageHeightPoints = GetDeviceCaps(dc_, PHYSICALHEIGHT) * 72.0 / geometry_.LogPixelsY;
    }
    const std::wstring title = Widen(aTitle);
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title.c_str();
    // The first page is opened here, so End must close it with EndPage. The error text is read
    // before DeleteDC so its code is not overwritten.
    if (StartDocW(dc_, &info) <= 0 || StartPage(dc_) <= 0) {
      const std::string error = LastError("The job could not be created.");
      DeleteDC(dc_);
      dc_ = nullptr;
      throw std::runtime_error(error);
    }
  }
  // dc_ is still set only if End never ran, because End always nulls it; only then is the document
  // aborted here.
  ~WindowsBitmapJob() override {
    if (!dc_) return;
    AbortDoc(dc_);
    DeleteDC(dc_);
  }

  const PrinterGeometry& Geometry() const override { return geometry_; }

  void Draw(const Bitmap& aBitmap, int32_t aX, int32_t aY) override {
    // Natural size: the destination rectangle is the bitmap's own width and height from (aX, aY).
    StretchDraw(aBitmap, aX, aY, aX + aBitmap.Width, aY + aBitmap.Height);
  }

  void StretchDraw(const Bitmap& aBitmap, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) override {
    if (aBitmap.Empty()) throw std::runtime_error("The bitmap is empty.");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = aBitmap.Width;
    info.bmiHeader.biHeight = -aBitmap.Height;  // top-down rows, as the pixels are kept
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The destination is in device pixels, and the whole 32-bit bitmap is the source. A zero
    // return means nothing was drawn.
    if (StretchDIBits(dc_, aLeft, aTop, aRight - aLeft, aBottom - aTop, 0, 0, aBitmap.Width, aBitmap.Height,
                      aBitmap.Pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY) == 0)
      throw std::runtime_error(LastError("The bitmap could not be drawn."));
  }

  void End() override {
    // Short-circuit: EndDoc is tried only after EndPage succeeds.
    const bool ok = EndPage(dc_) > 0 && EndDoc(dc_) > 0;
    const std::string error = ok ? std::string() : LastError("The document could not be finished.");
    if (!ok) AbortDoc(dc_);
    // The DC is released and dc_ nulled even when End throws, so the destructor does nothing
    // afterwards.
    DeleteDC(dc_);
    dc_ = nullptr;
    if (!ok) throw std::runtime_error(error);
  }

 private:
  HDC dc_ = nullptr;
  PrinterGeometry geometry_;
};

}  // namespace

// The spooler is the local print service on Windows: it queues the job and answers at once, so the
// waits on a remote print server do not apply.
bool PrintRawJob(const std::string& aPrinter, const std::string& aDocumentName, std::string_view aData,
                 const PrintServerWaits& /*aWaits*/, std::string& error) {
  PrinterHandle printer(aPrinter);
  if (!printer.get()) {
    error = LastError("The printer or class does not exist.");
    return false;
  }
  std::wstring name = Widen(aDocumentName);
  wchar_t raw[] = L"RAW";
  // DOC_INFO_1W takes non-const strings, hence name.data() and a writable array; the RAW datatype
  // sends the bytes to the printer without spooler processing.
  DOC_INFO_1W info{name.data(), nullptr, raw};
  if (StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
    error = LastError("The job could not be created.");
    return false;
  }
  // If StartPagePrinter fails, the loop is skipped but EndPagePrinter and EndDocPrinter still run
  // to close the job.
  bool ok = StartPagePrinter(printer.get()) != 0;
  while (ok && !aData.empty()) {
    DWORD written = 0;
    // Pieces of at most 1 MiB: 2.5 MiB goes as 1 MiB, 1 MiB, then 0.5 MiB when each is fully
    // written. A partial write only advances by the bytes written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(aData.size(), 1 << 20));
    // A write reporting zero bytes counts as failure, which keeps the loop from spinning.
    ok = WritePrinter(printer.get(), const_cast<char*>(aData.data()), chunk, &written) != 0 && written > 0;
    if (ok) aData.remove_prefix(written);
  }
  std::string firstError = ok ? std::string() : LastError("The document could not be sent.");
  // The `&& ok` keeps the first error: a later failure replaces the message only if nothing failed
  // before.
  if (!EndPagePrinter(printer.get()) && ok) {
    ok = false;
    firstError = LastError("The document could not be finished.");
  }
  if (!EndDocPrinter(printer.get()) && ok) {
    ok = false;
    firstError = LastError("The document could not be finished.");
  }
  if (!ok) error = firstError;
  return ok;
}

std::vector<std::string> InstalledPrinters(const PrintServerWaits& /*aWaits*/) {
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  // The first call, with no buffer, only asks for the size; a needed size of zero yields an empty
  // list.
  EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed == 0) return {};
  if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count))
    throw std::runtime_error(LastError("The printer list could not be read."));
  std::vector<std::string> names;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.push_back(Narrow(printers[i].pPrinterName));
  return names;
}

std::unique_ptr<BitmapPrintJob> BeginBitmapJob(const std::string& aPrinter, const std::string& aTitle,
                                              const PrintServerWaits& /*aWaits*/) {
  return std::make_unique<WindowsBitmapJob>(aPrinter, aTitle);
}

}  // namespace vrtf::platform
