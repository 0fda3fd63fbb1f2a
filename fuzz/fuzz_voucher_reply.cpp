// Arbitrary bytes as the service's reply to REPRINT or VOID: the JSON parse, the voucher's Base64
// content and its character set, with the printing and the document opener stubbed out. A text
// voucher must reach the printer as UTF-8 or not at all (an error outcome); any other voucher is
// written whole to its PDF file and that file is what gets opened. Bad content may only raise
// VrError.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzFolders.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"
#include "globalblue/ReprintVoid.h"
#include "globalblue/VoucherContent.h"
#include "platform/OpenDocument.h"

namespace {

std::optional<std::string> gOpened;

std::string ReadWholeFile(const std::string& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsUtf8(const std::string& aText) { return vrtf::Utf16ToUtf8(vrtf::Utf8ToUtf16(aText)) == aText; }

}  // namespace

// The desktop's viewer is not started; the target only notes which file it was given.
void vrtf::platform::OpenDocument(const std::string& path) { gOpened = path; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrtf::fuzz::UseRunTemporaryFolder("voucher-reply");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<nlohmann::ordered_json> reply =
      vrtf::ParseJsonReply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply || !reply->is_object()) return 0;
  gOpened.reset();
  std::optional<std::string> printed;
  vrtf::VoucherOutcome outcome;
  try {
    outcome = vrtf::HandleVoucherReply(*reply, [&](const std::string& aVoucher) {
      printed = aVoucher;
      return std::string();  // printed
    }, "4711");
  } catch (const vrtf::VrError&) {
    if (printed || gOpened) std::abort();  // raised after printing or opening
    return 0;
  }
  if (printed) {
    if (gOpened || !outcome.Failure.empty() || *printed != outcome.XmlVoucher || !IsUtf8(*printed)) std::abort();
  } else if (gOpened) {
    const std::string expected =
        vrtf::DecodeVoucherContent(vrtf::kJSONUtils::GetString(&*reply, "Content"));
    if (!outcome.Failure.empty() || ReadWholeFile(*gOpened) != expected) std::abort();
    std::error_code ignored;
    std::filesystem::remove(*gOpened, ignored);
  } else if (outcome.Failure.empty()) {
    std::abort();  // neither printed, nor opened, nor a failure
  }
  return 0;
}
