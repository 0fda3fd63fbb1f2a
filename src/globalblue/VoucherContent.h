#pragma once
// The voucher a service reply carries: Base64 content, its character set, and the PDF file a
// non-text voucher is saved to.
#include <optional>
#include <string>
#include <string_view>

namespace vrtf {

// The Base64-decoded voucher content. Raises "The voucher content is not valid Base64".
std::string DecodeVoucherContent(std::string_view aContent);

// The voucher bytes as UTF-8 text, read in the character set aEncoding names (compared in lower
// case): "utf-8" and "utf8" as UTF-8 (a byte sequence that is no UTF-8 reads as U+FFFD),
// "iso-8859-7" as ISO-8859-7. Nothing for any other set.
std::optional<std::string> ReadVoucherText(const std::string& aBytes, const std::string& aEncoding);
// The error text for a voucher in a character set ReadVoucherText cannot read.
std::string UnreadableVoucherCharsetMessage(const std::string& aEncoding);

// The folder the logo and the PDF vouchers are written to: VRTF_GLOBALBLUE_20 in
// $XDG_RUNTIME_DIR, else VRTF_GLOBALBLUE_20-<user id> in the temporary folder, private to the user
// (platform::PrivateFolder). Raises when there is no such folder.
std::string VoucherFileFolder();

// The voucher file folder + "TFGB_" + the voucher number (as SafeFileNamePart makes it) + ".pdf";
// an existing file of that name is deleted first (raises when it cannot be).
std::string VoucherPdfPath(const std::string& aVoucherNumber);

// Writes aBytes to VoucherPdfPath(aVoucherNumber) and opens the file with the default viewer.
// Raises when the file cannot be written.
void OpenVoucherPdf(const std::string& aVoucherNumber, const std::string& aBytes);

}  // namespace vrtf
