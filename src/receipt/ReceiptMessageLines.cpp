/*
 * Owner lookups and factories for message lines: each factory wraps a new line of one kind for its
 * document, and a text line asks that document whether its value must be normalised before
 * printing.
 */
#include "receipt/ReceiptMessageLines.h"

#include "base/XmlUtils.h"
#include "receipt/Receipt.h"

namespace vrtf {

// Null when the line has no document or the document is not a receipt; NFOwner mirrors this for
// non-fiscal documents.
kReceipt* kReceiptMessageLine::Owner() const { return fDocument ? fDocument->AsReceipt() : nullptr; }

kNFReceipt* kReceiptMessageLine::NFOwner() const { return fDocument ? fDocument->AsNFReceipt() : nullptr; }

std::string kReceiptMessageTextLine::Value() const {
  // A line without a document is always normalised.
  if (Document() && Document()->SupportSpecialChars()) return StoredValue();
  return tVR_XMLUtils::NormalizeText(StoredValue());
}

std::unique_ptr<kReceiptMessageTextLine> kReceiptMessageTextLine::Create(kReceipt* aOwner) {
  // Plain new rather than std::make_unique, which cannot reach the non-public inherited
  // constructor.
  return std::unique_ptr<kReceiptMessageTextLine>(new kReceiptMessageTextLine(aOwner));
}

std::unique_ptr<kReceiptMessageTextLine> kReceiptMessageTextLine::CreateNF(kMessageLineOwner* aNFOwner) {
  return std::unique_ptr<kReceiptMessageTextLine>(new kReceiptMessageTextLine(aNFOwner));
}

std::unique_ptr<kReceiptMessageBarcodeLine> kReceiptMessageBarcodeLine::Create(kReceipt* aOwner) {
  return std::unique_ptr<kReceiptMessageBarcodeLine>(new kReceiptMessageBarcodeLine(aOwner));
}

std::unique_ptr<kReceiptMessageBarcodeLine> kReceiptMessageBarcodeLine::CreateNF(kMessageLineOwner* aNFOwner) {
  return std::unique_ptr<kReceiptMessageBarcodeLine>(new kReceiptMessageBarcodeLine(aNFOwner));
}

std::unique_ptr<kReceiptMessageImageLine> kReceiptMessageImageLine::Create(kReceipt* aOwner) {
  return std::unique_ptr<kReceiptMessageImageLine>(new kReceiptMessageImageLine(aOwner));
}

std::unique_ptr<kReceiptMessageImageLine> kReceiptMessageImageLine::CreateNF(kMessageLineOwner* aNFOwner) {
  return std::unique_ptr<kReceiptMessageImageLine>(new kReceiptMessageImageLine(aNFOwner));
}

}  // namespace vrtf
