// Mutated receipts are read, written and read again. Anything the reader accepts must be written
// as a receipt the reader accepts in turn, and after one round the text must be stable: a second
// write of the re-read receipt gives the same text (the first round may still drop what the
// writer and reader name differently, such as the e-mail or a product attribute).
// Bad input may only fail with VrError; any other exception escapes and is reported as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/Receipt.h"

namespace {

std::unique_ptr<vrtf::kReceipt> ReadReceipt(std::string_view text) {
  pugi::xml_document document;
  vrtf::ParseXmlDocument(text, document);
  auto receipt = std::make_unique<vrtf::kReceipt>();
  receipt->Deserialize(document);
  return receipt;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

// The written text must read back; a VrError here is a fault of the writer, not of the input.
std::unique_ptr<vrtf::kReceipt> ReadWritten(const std::string& written) {
  try {
    return ReadReceipt(written);
  } catch (const vrtf::VrError& error) {
    Fail(error.what(), written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string firstText;
  try {
    firstText = ReadReceipt(input)->Serialize();
  } catch (const vrtf::VrError&) {
    // Rejected input, or a read value the writer refuses (a custom attribute name that is no XML
    // name): both are clear errors.
    return 0;
  }
  std::string secondText = ReadWritten(firstText)->Serialize();
  std::string thirdText = ReadWritten(secondText)->Serialize();
  if (thirdText != secondText) Fail("writing is not stable after one round", secondText + "\n---\n" + thirdText);
  return 0;
}
