#pragma once
// Printable message lines: the leader and trailer messages of a receipt and the sections of a
// non-fiscal print document.
#include <memory>
#include <string>
#include <vector>

#include "receipt/ReceiptEnums.h"

namespace vrtf {

class kReceipt;
class kNFReceipt;

// A document that owns message lines: a receipt or a non-fiscal print document. Text lines ask it
// whether the printer takes special characters; the line keeps one pointer and learns which kind
// of owner it has from it, so this header needs neither owner's definition.
class kMessageLineOwner {
 public:
  virtual ~kMessageLineOwner() = default;
  virtual bool SupportSpecialChars() const = 0;
  virtual kReceipt* AsReceipt() { return nullptr; }
  virtual kNFReceipt* AsNFReceipt() { return nullptr; }
};

class kReceiptMessageLine {
 public:
  virtual ~kReceiptMessageLine() = default;
  kReceiptMessageLine(const kReceiptMessageLine&) = delete;
  kReceiptMessageLine& operator=(const kReceiptMessageLine&) = delete;

  // Exactly one of the two is set, by the factory used (Create or CreateNF).
  kReceipt* Owner() const;
  kNFReceipt* NFOwner() const;

  vrReceiptMessageLineAlignment Alignment = la_none;

  // The value as printed; text lines normalise it (see kReceiptMessageTextLine).
  virtual std::string Value() const { return fValue; }
  // The value as it was set, as the writers store it.
  const std::string& StoredValue() const { return fValue; }
  void SetValue(std::string aValue) { fValue = std::move(aValue); }

 protected:
  explicit kReceiptMessageLine(kMessageLineOwner* aDocument) : fDocument(aDocument) {}
  const kMessageLineOwner* Document() const { return fDocument; }

 private:
  kMessageLineOwner* fDocument;
  std::string fValue;
};

using kReceiptMessageLines = std::vector<std::unique_ptr<kReceiptMessageLine>>;

class kReceiptMessageTextLine : public kReceiptMessageLine {
 public:
  static std::unique_ptr<kReceiptMessageTextLine> Create(kReceipt* aOwner);
  // aNFOwner is the kNFReceipt that will hold the line.
  static std::unique_ptr<kReceiptMessageTextLine> CreateNF(kMessageLineOwner* aNFOwner);

  vrReceiptSection Section = rs_lead;
  int32_t Size = 0;
  vrReceiptMessageLineEffectSet Effects;

  // Unchanged when the owning document supports special characters, normalised otherwise.
  std::string Value() const override;

 private:
  using kReceiptMessageLine::kReceiptMessageLine;
};

class kReceiptMessageBarcodeLine : public kReceiptMessageLine {
 public:
  static std::unique_ptr<kReceiptMessageBarcodeLine> Create(kReceipt* aOwner);
  static std::unique_ptr<kReceiptMessageBarcodeLine> CreateNF(kMessageLineOwner* aNFOwner);

  vrReceiptSection Section = rs_lead;
  vrReceiptMessageBarcodeType BarcodeType = bt_EAN13;
  bool HRI = false;              // print the human-readable text under the code
  int32_t QRCodeMinVersion = 0;  // smallest QR code version to use

 private:
  using kReceiptMessageLine::kReceiptMessageLine;
};

// Value holds the image reference: a file path for is_FileSystem, a resource name for is_Resource.
class kReceiptMessageImageLine : public kReceiptMessageLine {
 public:
  static std::unique_ptr<kReceiptMessageImageLine> Create(kReceipt* aOwner);
  static std::unique_ptr<kReceiptMessageImageLine> CreateNF(kMessageLineOwner* aNFOwner);

  vrReceiptSection Section = rs_lead;
  vrReceiptMessageImageSource Source = is_Resource;

 private:
  using kReceiptMessageLine::kReceiptMessageLine;
};

}  // namespace vrtf
