#pragma once
// The vouchers the sandbox returns: text in the service's marker language (UTF-8 unless the form
// names another character set) or a one-page PDF, and the cancellation document of a void.
#include <string>

#include "IssuedForms.h"

namespace vrtf::sandbox {

struct RenderedVoucher {
  std::string Bytes;  // before Base64
  std::string MimeType;
  std::string Encoding;
};

// Two copies (shop and traveller) with the logo, centred, bold and inverted lines, a QR code of
// the form's data and an Interleaved 2 of 5 barcode of the numeric document number.
std::string TextVoucher(const IssuedForm& form);
// The cancellation document of a voided form; aCreditNote is the shop's credit note number.
std::string VoidVoucher(const IssuedForm& form, const std::string& aCreditNote);
// The form's voucher in its format and character set. A duplicate (a reprint) of the sandbox's own
// voucher carries a "DUPLICATE" line on top of each copy; a configured voucher text stays as it is.
RenderedVoucher RenderVoucher(const IssuedForm& form, bool aDuplicate = false);
RenderedVoucher RenderVoidVoucher(const IssuedForm& form, const std::string& aCreditNote);
// A one-page PDF (80 mm wide) showing the lines of aText without their markers.
std::string PdfVoucher(const std::string& aText);

std::string EncodeBase64(const std::string& bytes);

// Frees cairo's and fontconfig's process-wide caches that drawing PDFs filled; call at exit only.
void ReleaseRenderingCaches();

}  // namespace vrtf::sandbox
