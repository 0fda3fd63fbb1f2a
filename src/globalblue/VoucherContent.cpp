/*
 * Turns a reply's Base64 voucher content into bytes and then into UTF-8 text, or saves it as a PDF
 * in the user's private driver folder and opens it. Failures are raised as VrError with a readable
 * message.
 */
#include "globalblue/VoucherContent.h"

#include "base/Base64.h"
#include "base/SafeFileName.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/GlobalBlueDriver.h"
#include "platform/CodePage.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/OpenDocument.h"
#include "platform/Process.h"

namespace vrtf {
namespace {

// The code page number passed to platform::FromCodePage for ISO-8859-7.
constexpr int kIso8859_7 = 28597;

}  // namespace

std::string DecodeVoucherContent(std::string_view aContent) {
  std::string bytes;
  if (!TryDecodeBase64(aContent, bytes)) throw VrError("The voucher content is not valid Base64");
  return bytes;
}

std::optional<std::string> ReadVoucherText(const std::string& aBytes, const std::string& aEncoding) {
  // Lowering the name first lets "UTF-8" and "ISO-8859-7" match; a name such as "windows-1253"
  // gives nothing.
  const std::string encoding = LowerCase(aEncoding);
  // Read as text, not passed on as bytes: a sequence that is no UTF-8 becomes U+FFFD here, so the
  // print document and the result only ever carry UTF-8.
  if (encoding == "utf-8" || encoding == "utf8") return Utf16ToUtf8(Utf8ToUtf16(aBytes));
  if (encoding == "iso-8859-7") return platform::FromCodePage(aBytes, kIso8859_7);
  return std::nullopt;
}

std::string UnreadableVoucherCharsetMessage(const std::string& aEncoding) {
  return "The voucher's character set \"" + aEncoding + "\" cannot be read; the voucher was not printed";
}

std::string VoucherFileFolder() {
  std::string folder, error;
  if (!platform::PrivateFolder(kGlobalBlueDriverName, folder, error)) throw VrError(error);
  return folder;
}

std::string VoucherPdfPath(const std::string& aVoucherNumber) {
  const std::string path =
      platform::JoinPath(VoucherFileFolder(), "TFGB_" + SafeFileNamePart(aVoucherNumber) + ".pdf");
  platform::Env& env = platform::Env::Current();
  // An earlier PDF with the same voucher number is removed before the new one is written; if the
  // write then fails, the earlier file is already gone.
  if (env.FileExists(path) && !env.RemoveFile(path)) throw VrError("Unable to delete file " + path);
  return path;
}

void OpenVoucherPdf(const std::string& aVoucherNumber, const std::string& aBytes) {
  const std::string path = VoucherPdfPath(aVoucherNumber);
  // The viewer is started only after the whole file has been written.
  if (!platform::Env::Current().WriteWholeFile(path, aBytes)) throw VrError("Unable to write file " + path);
  platform::OpenDocument(path);
}

}  // namespace vrtf
