/*
 * Builds the vouchers the sandbox returns: the shop and traveller copies, or a void notice, are
 * composed as marker lines joined with CRLF, then either re-encoded as text or drawn into a PDF.
 * RenderVoucher and RenderVoidVoucher pick between the two from the form's Format. PdfVoucher
 * reads each line's markers for layout, then strips them before drawing. EncodeBase64 turns either
 * result into text, and ReleaseRenderingCaches clears the process-wide state that PDF drawing
 * leaves in cairo and fontconfig.
 */
#include "VoucherRendering.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "base/Text.h"
#include "platform/CodePage.h"

namespace vrtf::sandbox {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kIso8859_7 = 28597;

std::string Money(Currency amount) {
  char text[48];
  // Rounds to cents first and then prints two decimals, so an amount of 12.5 prints as 12.50.
  std::snprintf(text, sizeof text, "%.2f", RoundToCents(amount).ToDouble());
  return text;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last one included, ends with CRLF, so two joined copies concatenate without
  // losing a line break.
  for (const std::string& line : lines) text += line + kLineEnd;
  return text;
}

std::string QrData(const IssuedForm& form) {
  // The QR payload is pipe-separated: the form number, the numeric number, the gross amount to two
  // decimals, the currency and the shop.
  return "TFGB|" + form.DocIdentifier + "|" + form.NumericDocIdentifier + "|" + Money(form.GrossAmount) + "|" +
         form.CurrencyCode + "|" + form.ShopID;
}

std::vector<std::string> Copy(const IssuedForm& form, const char* aCopyName, bool aTraveller) {
  std::vector<std::string> lines = {
      "<IMG>",
      "<CENTER><BOLD>TAX FREE FORM</BOLD></CENTER>",
      "<CENTER>Επιστροφή ΦΠΑ</CENTER>",
      std::string("<CENTER>") + aCopyName + "</CENTER>",
      "",
      "Form:      " + form.DocIdentifier,
      "Shop:      " + form.ShopID + " / desk " + form.DeskID,
      "Issued:    " + form.IssueDate,
      "Traveller: " + form.Traveller,
      "Gross:     " + Money(form.GrossAmount) + " " + form.CurrencyCode,
      "<INVERSE><BOLD> REFUND " + Money(form.RefundAmount) + " " + form.CurrencyCode + " </BOLD></INVERSE>",
      "",
      // Barcode lines carry no other marker: the driver would keep it in the code's value.
      "<QR>" + QrData(form) + "</QR>",
      "<BC>" + form.NumericDocIdentifier + "</BC>",
  };
  // Only the traveller copy gets the customs reminder, as three lines below the barcode.
  if (aTraveller) {
    lines.push_back("");
    lines.push_back("<CENTER><BOLD>Have this form stamped by customs</BOLD></CENTER>");
    lines.push_back("<CENTER>before you leave the EU</CENTER>");
  }
  return lines;
}

// A reprint says so on top of each copy, as the service's reprints do.
std::string MarkedAsDuplicate(const std::string& text) {
  const std::string line = std::string("<CENTER><BOLD>DUPLICATE</BOLD></CENTER>") + kLineEnd;
  // Inserts the DUPLICATE line right after each copy's opening marker. TextVoucher emits
  // <ShopCopy> once and <TearOff/> once, so each of the two copies gets one line, and text without
  // these markers passes through unchanged.
  return ReplaceAll(ReplaceAll(text, "<ShopCopy>", "<ShopCopy>" + line), "<TearOff/>", "<TearOff/>" + line);
}

std::string InCharset(const std::string& utf8, const std::string& encoding) {
  // The name is compared case-insensitively, and only ISO-8859-7 is converted. Any other name
  // leaves the UTF-8 bytes as they are, while RenderVoucher still reports that name as the
  // Encoding.
  return LowerCase(encoding) == "iso-8859-7" ? platform::ToCodePage(utf8, kIso8859_7) : utf8;
}

std::string WithoutMarkers(std::string line) {
  // Removes every occurrence of each marker, so <CENTER><BOLD>X</BOLD></CENTER> draws as X. Bold
  // and centring were already read from the raw line before this call.
  for (const char* marker : {"<IMG>", "<CENTER>", "</CENTER>", "<BOLD>", "</BOLD>", "<INVERSE>", "</INVERSE>",
                             "<QR>", "</QR>", "<BC>", "</BC>", "<ShopCopy>", "</ShopCopy>", "<TearOff>",
                             "</TearOff>", "<TearOff/>"})
    line = ReplaceAll(std::move(line), marker, "");
  return line;
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  // The write callback cairo calls with each chunk of PDF output appends that chunk to the
  // std::string passed as closure, and always reports success.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string TextVoucher(const IssuedForm& form) {
  // The shop copy is wrapped in <ShopCopy> tags and followed by <TearOff/>, which marks where the
  // traveller copy starts.
  return "<ShopCopy>" + Join(Copy(form, "Shop copy", false)) + "</ShopCopy><TearOff/>" +
         Join(Copy(form, "Traveller copy", true));
}

std::string VoidVoucher(const IssuedForm& form, const std::string& aCreditNote) {
  return Join({
      "<IMG>",
      "<CENTER><BOLD>TAX FREE FORM VOIDED</BOLD></CENTER>",
      "",
      "Form:        " + form.DocIdentifier,
      "Credit note: " + aCreditNote,
      "Gross:       " + Money(form.GrossAmount) + " " + form.CurrencyCode,
      "<CENTER><INVERSE> VOID </INVERSE></CENTER>",
      "<BC>" + form.NumericDocIdentifier + "</BC>",
  });
}

std::string PdfVoucher(const std::string& aText) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on LF and drops a trailing CR. The <= makes text that ends in CRLF produce one final
  // empty line, which also counts toward the page height.
  while (start <= aText.size()) {
    size_t end = aText.find('\n', start);
    if (end == std::string::npos) end = aText.size();
    std::string line = aText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  constexpr double kWidth = 226.8;  // 80 mm in points
  constexpr double kLineHeight = 13;
  // The page grows with the line count: 40 points plus 13 per line, so 15 lines give 235 points,
  // with the first baseline at 24.
  const double height = 40 + kLineHeight * static_cast<double>(lines.size());
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&AppendToString, &pdf, kWidth, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = 24;
  for (const std::string& raw : lines) {
    // Inverted lines are drawn only in bold; no background is painted behind them.
    const bool bold = raw.find("<BOLD>") != std::string::npos || raw.find("<INVERSE>") != std::string::npos;
    const bool centre = raw.find("<CENTER>") != std::string::npos;
    const std::string line = WithoutMarkers(raw);
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8.5);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    // Centring uses the advance width, so a 100-point line starts at (226.8 - 100) / 2 = 63.4;
    // other lines start 12 points in.
    cairo_move_to(cr, centre ? (kWidth - extents.x_advance) / 2 : 12, y);
    cairo_show_text(cr, line.c_str());
    y += kLineHeight;
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing the surface flushes the remaining output through AppendToString, so pdf is complete
  // only after this call.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

RenderedVoucher RenderVoucher(const IssuedForm& form, bool aDuplicate) {
  // A form configured with a voucher text of its own gets exactly that text, reprinted or not.
  std::string text = form.VoucherText ? *form.VoucherText : TextVoucher(form);
  if (aDuplicate && !form.VoucherText) text = MarkedAsDuplicate(text);
  // A PDF reports no Encoding because its text is drawn rather than sent as bytes in a character
  // set.
  if (form.Format == VoucherFormat::Pdf) return {PdfVoucher(text), "application/pdf", ""};
  return {InCharset(text, form.Encoding), "text/plain", form.Encoding};
}

RenderedVoucher RenderVoidVoucher(const IssuedForm& form, const std::string& aCreditNote) {
  const std::string text = VoidVoucher(form, aCreditNote);
  if (form.Format == VoucherFormat::Pdf) return {PdfVoucher(text), "application/pdf", ""};
  return {InCharset(text, form.Encoding), "text/plain", form.Encoding};
}

std::string EncodeBase64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters for each started 3-byte group plus a terminating NUL. For
  // example, 5 bytes need 8 characters and a 9-byte buffer, and resizing to the returned length
  // drops the NUL. Empty input gives an empty string.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void ReleaseRenderingCaches() {
  // Both calls reset library-wide state, and main calls this only after Stop, once no request can
  // still draw a PDF.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace vrtf::sandbox
