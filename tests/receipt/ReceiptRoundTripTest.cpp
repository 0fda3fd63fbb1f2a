// Writing a receipt and reading the text back gives the same receipt, except for the differences
// the XML form has by design: the e-mail (written as CustomerEmail, read from CustomerIdEmail),
// product attributes (written as 0, read back as service), a defaulted layout (read back as an
// explicit DocumentLayout) and FreeOfCharge of redeem lines (not read there).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/XmlUtils.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

// Builds one random receipt per seed. Every value comes from the single engine fRandom, so on a
// given build the same seed always yields the same receipt, and a failing seed can be rerun alone.
class ReceiptGenerator {
 public:
  explicit ReceiptGenerator(unsigned aSeed) : fRandom(aSeed) {}

  // Fills the top-level fields first, then the original-receipt reference, headers, lines, taxes,
  // payments and message lines. The line, tax and payment builders receive r, so each child is
  // created with this receipt as its owner, which the dump checks later.
  void Fill(kReceipt& r) {
    r.DefaultLayout = Chance();
    // When DefaultLayout is drawn, the layout is set to the explicit name the reader returns, so
    // only the flag differs. The "L" prefix of NonEmptyText keeps a custom layout non-empty and
    // different from "DocumentLayout".
    r.Layout = r.DefaultLayout ? "DocumentLayout" : NonEmptyText();
    r.BusinessDate = DateTime();
    r.ReceiptNumber = Text();
    r.ReceiptDateTime = DateTime();
    r.ReceiptZReportNumber = Text();
    r.DeviceSerialNumber = Text();
    // Only the values 0 to 4 are drawn here; Below(3) and Below(4) below bound the customer ID
    // type and the reference type in the same way.
    r.ReceiptType = static_cast<vrReceiptType>(Below(5));
    r.ReceiptTypeDescription = Text();
    r.ReceiptSubtype = Text();
    r.InvoiceNumber = Text();
    r.InvoiceDateTime = DateTime();
    r.ExternalReference = Text();
    // One loop over pointers fills the plain text fields. A text field added to kReceipt has to be
    // added here and in ReceiptDump::Of before this property covers it.
    for (std::string* field : {&r.CountryCode, &r.FiscalAreaCode, &r.CompanyCode, &r.CompanyTaxCode, &r.StoreCode,
                               &r.StoreAddress, &r.StoreZipCode, &r.StoreCity, &r.TillCode, &r.OperatorCode,
                               &r.ReceiptBarcode, &r.CurrencyCode, &r.CustomerCode, &r.CustomerCard,
                               &r.CustomerBusinessName, &r.CustomerName, &r.CustomerSurname, &r.CustomerAddress,
                               &r.CustomerZipCode, &r.CustomerCity, &r.CustomerProvince, &r.CustomerCountry,
                               &r.CustomerCountryDescription, &r.CustomerTaxCode, &r.CustomerFiscalCode,
                               &r.CustomerIdNumber, &r.CustomerIdCountry, &r.CustomerEmail, &r.CustomerMobileNumber,
                               &r.LotteryIdCode, &r.EmailReference, &r.EmailRecipients})
      *field = Text();
    r.TotalAmount = Money();
    r.TipAmount = Money();
    r.CustomerDateOfBirth = Date();
    r.CustomerIdType = static_cast<vrReceiptCustomerIdType>(Below(3));
    r.ToBeInvoiced = Chance();
    r.SendByEmail = Chance();
    r.PrintReceipt = Chance();
    r.IsReprint = Chance();
    // o.ExternalReference is never set, so both sides compare it at its default value.
    vrOriginalReceipt& o = r.OriginalReceipt;
    o.ReceiptDateTime = DateTime();
    for (std::string* field : {&o.ReceiptNumber, &o.DeviceSerialNumber, &o.ServerSerialNumber, &o.EJNumber,
                               &o.EJClosingNumber, &o.InvoiceNumber})
      *field = Text();
    o.ExcludeFPCheck = Chance();
    o.ReferenceType = static_cast<vrReceiptReferenceType>(Below(4));
    o.InvoiceDateTime = DateTime();
    // Zero to two headers.
    for (int i = Below(3); i > 0; --i) r.Headers.push_back(Text());

    // Every line type, tax type and payment type at least once, in a random order with extras.
    std::vector<int> lineTypes;
    // Each value from 0 to rlt_CollectAmount is added once, which treats every integer in that
    // range as a line type. Below(6) then adds 0 to 5 repeats, so a draw of 2 gives
    // rlt_CollectAmount + 3 entries.
    for (int t = 0; t <= rlt_CollectAmount; ++t) lineTypes.push_back(t);
    for (int i = Below(6); i > 0; --i) lineTypes.push_back(Below(rlt_CollectAmount + 1));
    // Shuffling with the same engine keeps the order reproducible per seed while varying which
    // line types sit next to each other.
    std::shuffle(lineTypes.begin(), lineTypes.end(), fRandom);
    for (int t : lineTypes) r.Lines.push_back(Line(static_cast<vrReceiptLineType>(t), r));
    // Three tax lines: types 0 and 1 once each, plus a third that repeats one of them, so two
    // taxes of the same type are always present.
    for (int t : {0, 1, Below(2)}) r.Taxes.push_back(Tax(static_cast<vrReceiptTaxType>(t), r));
    // Exactly one payment line for each type from 0 to Rpt_Change.
    for (int t = 0; t <= Rpt_Change; ++t) r.PaymentLines.push_back(Payment(static_cast<vrReceiptPaymentType>(t), r));
    // The trailer and leader lists each get 1 to 4 message lines, never none.
    for (kReceiptMessageLines* list : {&r.TrailerMessages, &r.LeaderLines})
      for (int i = 1 + Below(4); i > 0; --i) list->push_back(MessageLine(r));
  }

 private:
  // Returns a value from 0 to aLimit - 1 inclusive; aLimit must be at least 1, and Below(1) is
  // always 0.
  int Below(int aLimit) { return std::uniform_int_distribution<int>(0, aLimit - 1)(fRandom); }
  // True with a probability of one half.
  bool Chance() { return Below(2) == 1; }

  // Markup characters, quotes, accents, other scripts and a character outside the BMP.
  std::string Text() {
    static const char* const kPieces[] = {"a", "Z", "7", " ", "&", "<", ">", "\"", "'", "é", "€", "Ω", "漢", "😀", "-", "."};
    std::string text;
    // Zero to seven pieces; a zero draw yields the empty string. Some pieces are several UTF-8
    // bytes long, so the byte length can exceed the piece count.
    for (int i = Below(8); i > 0; --i) text += kPieces[Below(std::size(kPieces))];
    // The XML parser drops text made of blanks only; such values are no part of this property.
    if (text.find_first_not_of(' ') == std::string::npos && !text.empty()) text += "x";
    return text;
  }
  // The prefix means the result is never empty and never starts with a blank.
  std::string NonEmptyText() { return std::string("L").append(Text()); }

  // Raw values from -10^13 to 10^13 inclusive, so zero and negative amounts occur. The writer has
  // to format arbitrary values, not only ones built from short decimal text.
  Currency Money() { return Currency::FromRaw(std::uniform_int_distribution<int64_t>(-10'000'000'000'000, 10'000'000'000'000)(fRandom)); }

  // Half of the draws give the zero date. Otherwise the year runs from 1900 to 2099, and days stop
  // at 28 so that every month has the drawn day.
  TDateTime Date() { return Chance() ? 0 : EncodeDate(1900 + Below(200), 1 + Below(12), 1 + Below(28)); }
  TDateTime DateTime() {
    // One date-time in four is zero.
    if (Below(4) == 0) return 0;
    // Milliseconds are always 0, because ReceiptWriterTest shows the writer drops them and a
    // non-zero value could not survive the round trip.
    return EncodeDateTime({1900 + Below(200), 1 + Below(12), 1 + Below(28), Below(24), Below(60), Below(60), 0});
  }

  void Attributes(kCustomAttributes& aAttributes) {
    // Zero to two attributes. Because i counts down, the names in one list are distinct: a draw of
    // 2 gives an attr2 name and an attr1 name. The "é" or "-x" suffix puts non-ASCII and hyphen
    // characters inside element names, and the "v" prefix keeps every value non-empty.
    for (int i = Below(3); i > 0; --i) aAttributes.Set("attr" + std::to_string(i) + (Chance() ? "é" : "-x"), std::string("v").append(Text()));
  }

  // CreateReceiptLine builds the class for aType, and the cast chain fills the fields of whichever
  // class came back. Line types that no branch matches keep their constructed values and only
  // receive attributes.
  std::unique_ptr<kReceiptLine> Line(vrReceiptLineType aType, kReceipt& r) {
    auto line = CreateReceiptLine(aType, &r);
    if (auto* p = dynamic_cast<kReceiptLineProductSale*>(line.get())) {
      p->Code = Text(); p->Description.Set(Text()); p->Quantity = Money(); p->UOM = Text(); p->Department = Text();
      p->TaxCode = Text(); p->Price = Money(); p->Amount = Money(); p->FreeOfCharge = Chance();
      p->Attribute = static_cast<vrReceiptLineAttribute>(Below(2));
      // The weighted class derives from kReceiptLineProductSale, so the first branch catches it
      // and only Tare needs adding.
      if (auto* w = dynamic_cast<kReceiptLineWeightedProductSale*>(p)) w->Tare = Money();
    } else if (auto* v = dynamic_cast<kReceiptLineVoucherSale*>(line.get())) {
      v->Code = Text(); v->Description.Set(Text()); v->Price = Money(); v->Department = Text(); v->TaxCode = Text();
      v->FreeOfCharge = Chance();
    } else if (auto* g = dynamic_cast<kReceiptLineGiftCardSale*>(line.get())) {
      g->Code = Text(); g->Description.Set(Text()); g->Price = Money(); g->Department = Text(); g->TaxCode = Text();
      g->FreeOfCharge = Chance();
    } else if (auto* s = dynamic_cast<kReceiptLineSubtotal*>(line.get())) {
      s->Amount = Money();
    } else if (auto* t = dynamic_cast<kReceiptLineText*>(line.get())) {
      t->Description.Set(Text());
    } else if (auto* d = dynamic_cast<kReceiptLineDiscountAmount*>(line.get())) {
      d->Description.Set(Text()); d->Amount = Money();
    } else if (auto* dp = dynamic_cast<kReceiptLineDiscountPercentage*>(line.get())) {
      dp->Description.Set(Text()); dp->Percentage = Money(); dp->Amount = Money();
    } else if (auto* c = dynamic_cast<kReceiptLineCollectAmount*>(line.get())) {
      c->Description.Set(Text()); c->Department = Text(); c->TaxCode = Text(); c->Amount = Money();
    }
    Attributes(line->CustomAttributes);
    return line;
  }

  std::unique_ptr<kReceiptTaxLine> Tax(vrReceiptTaxType aType, kReceipt& r) {
    auto tax = std::make_unique<kReceiptTaxLine>(&r);
    tax->TaxType = aType;
    // Rate and amounts are independent draws and need not agree with each other; the dump compares
    // them field by field.
    tax->TaxCode = Text(); tax->TaxDescription = Text(); tax->TaxRate = Money();
    tax->TaxableAmount = Money(); tax->TaxAmount = Money(); tax->TotalAmount = Money();
    Attributes(tax->CustomAttributes);
    return tax;
  }

  std::unique_ptr<kReceiptPaymentLine> Payment(vrReceiptPaymentType aType, kReceipt& r) {
    auto payment = std::make_unique<kReceiptPaymentLine>(&r);
    payment->PaymentType = aType;
    payment->Description = Text(); payment->Amount = Money(); payment->Currency = Text();
    payment->Quantity = Money(); payment->UnitPrice = Money();
    Attributes(payment->CustomAttributes);
    return payment;
  }

  // What the XML form carries of each class: text value, size and alignment; barcode data, type,
  // HRI and a version of at least 1 without alignment; image alignment only.
  std::unique_ptr<kReceiptMessageLine> MessageLine(kReceipt& r) {
    // Alignment is 1 to 3, so value 0 is never drawn; barcode lines do not use it.
    auto alignment = static_cast<vrReceiptMessageLineAlignment>(1 + Below(3));
    // The text, barcode and image classes each have an equal chance.
    switch (Below(3)) {
      case 0: {
        auto text = kReceiptMessageTextLine::Create(&r);
        text->SetValue(Text()); text->Size = Below(5); text->Alignment = alignment;
        return text;
      }
      case 1: {
        auto barcode = kReceiptMessageBarcodeLine::Create(&r);
        // Only barcode types 0 to 7 are drawn, and QRCodeMinVersion runs from 1 to 40.
        barcode->SetValue(Text()); barcode->BarcodeType = static_cast<vrReceiptMessageBarcodeType>(Below(8));
        barcode->HRI = Chance(); barcode->QRCodeMinVersion = 1 + Below(40);
        return barcode;
      }
      default: {
        auto image = kReceiptMessageImageLine::Create(&r);
        image->Alignment = alignment;
        return image;
      }
    }
  }

  // All draws share this engine, so the order of calls in Fill decides which number each field
  // gets; reordering Fill changes the receipt every seed produces.
  std::mt19937 fRandom;
};

// Every field of the model as "name=value" lines, so a difference shows by name.
class ReceiptDump {
 public:
  // Appends to fLines and returns a copy. Lines accumulate across calls, so each ReceiptDump
  // serves one receipt, which is why the test builds a fresh one for each side. Lists are dumped
  // in their stored order, so a reordering shows as a difference.
  std::vector<std::string> Of(const kReceipt& r) {
    Put("Layout", r.Layout); Put("DefaultLayout", r.DefaultLayout); Put("BusinessDate", r.BusinessDate);
    Put("ReceiptNumber", r.ReceiptNumber); Put("ReceiptDateTime", r.ReceiptDateTime);
    Put("ReceiptZReportNumber", r.ReceiptZReportNumber); Put("DeviceSerialNumber", r.DeviceSerialNumber);
    Put("ReceiptType", r.ReceiptType); Put("ReceiptTypeDescription", r.ReceiptTypeDescription);
    Put("ReceiptSubtype", r.ReceiptSubtype); Put("InvoiceNumber", r.InvoiceNumber);
    Put("InvoiceDateTime", r.InvoiceDateTime); Put("ExternalReference", r.ExternalReference);
    // The original-receipt fields carry an "O." prefix because several of their names repeat
    // top-level ones.
    const vrOriginalReceipt& o = r.OriginalReceipt;
    Put("O.ReceiptDateTime", o.ReceiptDateTime); Put("O.ReceiptNumber", o.ReceiptNumber);
    Put("O.DeviceSerialNumber", o.DeviceSerialNumber); Put("O.ServerSerialNumber", o.ServerSerialNumber);
    Put("O.EJNumber", o.EJNumber); Put("O.EJClosingNumber", o.EJClosingNumber); Put("O.ExcludeFPCheck", o.ExcludeFPCheck);
    Put("O.ReferenceType", o.ReferenceType); Put("O.ExternalReference", o.ExternalReference);
    Put("O.InvoiceNumber", o.InvoiceNumber); Put("O.InvoiceDateTime", o.InvoiceDateTime);
    Put("CountryCode", r.CountryCode); Put("FiscalAreaCode", r.FiscalAreaCode); Put("CompanyCode", r.CompanyCode);
    Put("CompanyTaxCode", r.CompanyTaxCode); Put("StoreCode", r.StoreCode); Put("StoreAddress", r.StoreAddress);
    Put("StoreZipCode", r.StoreZipCode); Put("StoreCity", r.StoreCity); Put("TillCode", r.TillCode);
    Put("OperatorCode", r.OperatorCode); Put("ReceiptBarcode", r.ReceiptBarcode); Put("CurrencyCode", r.CurrencyCode);
    Put("TotalAmount", r.TotalAmount); Put("TipAmount", r.TipAmount); Put("CustomerCode", r.CustomerCode);
    Put("CustomerCard", r.CustomerCard); Put("CustomerBusinessName", r.CustomerBusinessName);
    Put("CustomerName", r.CustomerName); Put("CustomerSurname", r.CustomerSurname);
    Put("CustomerAddress", r.CustomerAddress); Put("CustomerZipCode", r.CustomerZipCode);
    Put("CustomerCity", r.CustomerCity); Put("CustomerProvince", r.CustomerProvince);
    Put("CustomerCountry", r.CustomerCountry); Put("CustomerCountryDescription", r.CustomerCountryDescription);
    Put("CustomerDateOfBirth", r.CustomerDateOfBirth); Put("CustomerTaxCode", r.CustomerTaxCode);
    Put("CustomerFiscalCode", r.CustomerFiscalCode); Put("CustomerIdType", r.CustomerIdType);
    Put("CustomerIdNumber", r.CustomerIdNumber); Put("CustomerIdCountry", r.CustomerIdCountry);
    Put("CustomerEmail", r.CustomerEmail); Put("CustomerMobileNumber", r.CustomerMobileNumber);
    Put("LotteryIdCode", r.LotteryIdCode); Put("ToBeInvoiced", r.ToBeInvoiced); Put("SendByEmail", r.SendByEmail);
    Put("EmailReference", r.EmailReference); Put("EmailRecipients", r.EmailRecipients);
    Put("PrintReceipt", r.PrintReceipt); Put("IsReprint", r.IsReprint);
    // Every header uses the same name, so both their count and their order are compared.
    for (const std::string& header : r.Headers) Put("Header", header);
    for (const auto& line : r.Lines) Line(*line, r);
    for (const auto& tax : r.Taxes) {
      // Owner is dumped as a comparison with the receipt being dumped, so each side checks that
      // its taxes belong to itself.
      Put("Tax.Owner", tax->Owner() == &r); Put("Tax.TaxType", tax->TaxType); Put("Tax.TaxCode", tax->TaxCode);
      Put("Tax.TaxDescription", tax->TaxDescription); Put("Tax.TaxRate", tax->TaxRate);
      Put("Tax.TaxableAmount", tax->TaxableAmount); Put("Tax.TaxAmount", tax->TaxAmount);
      Put("Tax.TotalAmount", tax->TotalAmount); Attributes(tax->CustomAttributes);
    }
    for (const auto& payment : r.PaymentLines) {
      Put("Payment.Owner", payment->Owner() == &r); Put("Payment.PaymentType", payment->PaymentType);
      Put("Payment.Description", payment->Description); Put("Payment.Amount", payment->Amount);
      Put("Payment.Currency", payment->Currency); Put("Payment.Quantity", payment->Quantity);
      Put("Payment.UnitPrice", payment->UnitPrice); Attributes(payment->CustomAttributes);
    }
    // The list name prefixes each message, so a line that moved between trailer and leader shows
    // up.
    for (const auto& line : r.TrailerMessages) Message("Trailer", *line, r);
    for (const auto& line : r.LeaderLines) Message("Leader", *line, r);
    return fLines;
  }

 private:
  // Every other overload ends here, so each value becomes one "name=value" string.
  void Put(const std::string& aName, const std::string& aValue) { fLines.push_back(aName + "=" + aValue); }
  void Put(const std::string& aName, Currency aValue) { Put(aName, aValue.ToString()); }
  void Put(const std::string& aName, double aValue) { Put(aName, FormatXmlDateTime(aValue, true)); }
  // The literal is wrapped in std::string because a bare const char* converts to bool by a
  // standard conversion, which beats the user-defined conversion to std::string and would call
  // this overload again.
  void Put(const std::string& aName, bool aValue) { Put(aName, std::string(aValue ? "true" : "false")); }
  // The constraint limits the template to enumerations; as an exact match it wins over converting
  // an enum to bool or double, and the value is written as its integer.
  template <typename Enum>
  void Put(const std::string& aName, Enum aValue) requires std::is_enum_v<Enum> {
    Put(aName, std::to_string(static_cast<int>(aValue)));
  }

  // Attributes are dumped in the order Entries() gives them, so a change of order also fails the
  // comparison.
  void Attributes(const kCustomAttributes& aAttributes) {
    for (const auto& entry : aAttributes.Entries()) Put("Attribute." + entry.Name, entry.Value);
  }

  // The encoded line type leads each block, so a mismatch in the sequence of lines shows where it
  // begins. Fields the generator never sets, such as VoucherCode, TaxMode, ReasonCode and
  // ReasonNote, are still dumped and compared at their defaults.
  void Line(const kReceiptLine& aLine, const kReceipt& r) {
    Put("Line", krptUtil::EncodeLineType(aLine.LineType));
    Put("Line.Owner", aLine.Owner() == &r);
    Put("Line.AdditionalInfo", aLine.AdditionalInfo());
    if (auto* p = dynamic_cast<const kReceiptLineProductSale*>(&aLine)) {
      Put("Code", p->Code); Put("Description", p->Description.Stored()); Put("Quantity", p->Quantity);
      Put("UOM", p->UOM); Put("Department", p->Department); Put("TaxCode", p->TaxCode); Put("Price", p->Price);
      Put("Amount", p->Amount); Put("FreeOfCharge", p->FreeOfCharge); Put("Attribute", p->Attribute);
      Put("VoucherCode", p->VoucherCode);
      // This sits inside the product branch because the weighted class is a product sale.
      if (auto* w = dynamic_cast<const kReceiptLineWeightedProductSale*>(p)) Put("Tare", w->Tare);
    } else if (auto* v = dynamic_cast<const kReceiptLineVoucherSale*>(&aLine)) {
      Put("Code", v->Code); Put("Description", v->Description.Stored()); Put("Price", v->Price);
      Put("Department", v->Department); Put("TaxCode", v->TaxCode); Put("FreeOfCharge", v->FreeOfCharge);
    } else if (auto* g = dynamic_cast<const kReceiptLineGiftCardSale*>(&aLine)) {
      Put("Code", g->Code); Put("Description", g->Description.Stored()); Put("Price", g->Price);
      Put("Department", g->Department); Put("TaxCode", g->TaxCode); Put("FreeOfCharge", g->FreeOfCharge);
      Put("TaxMode", g->TaxMode);
    } else if (auto* s = dynamic_cast<const kReceiptLineSubtotal*>(&aLine)) {
      Put("Amount", s->Amount);
    } else if (auto* t = dynamic_cast<const kReceiptLineText*>(&aLine)) {
      Put("Description", t->Description.Stored());
    } else if (auto* d = dynamic_cast<const kReceiptLineDiscountAmount*>(&aLine)) {
      Put("Description", d->Description.Stored()); Put("Amount", d->Amount); Put("ReasonCode", d->ReasonCode);
      Put("ReasonNote", d->ReasonNote);
    } else if (auto* dp = dynamic_cast<const kReceiptLineDiscountPercentage*>(&aLine)) {
      Put("Description", dp->Description.Stored()); Put("Percentage", dp->Percentage); Put("Amount", dp->Amount);
      Put("ReasonCode", dp->ReasonCode); Put("ReasonNote", dp->ReasonNote);
    } else if (auto* c = dynamic_cast<const kReceiptLineCollectAmount*>(&aLine)) {
      Put("Description", c->Description.Stored()); Put("Department", c->Department); Put("TaxCode", c->TaxCode);
      Put("Amount", c->Amount);
    }
    Attributes(aLine.CustomAttributes);
  }

  void Message(const std::string& aList, const kReceiptMessageLine& aLine, const kReceipt& r) {
    // True only when the line is owned by this receipt and NFOwner() is null.
    Put(aList + ".Owner", aLine.Owner() == &r && aLine.NFOwner() == nullptr);
    Put(aList + ".Alignment", aLine.Alignment);
    Put(aList + ".Value", aLine.StoredValue());
    if (auto* t = dynamic_cast<const kReceiptMessageTextLine*>(&aLine)) {
      // Size and QRCodeMinVersion are turned into text first: an integer converts equally well to
      // bool and to double, so a direct Put call would be ambiguous.
      Put("Text.Section", t->Section); Put("Text.Size", std::to_string(t->Size));
      Put("Text.Effects", krptUtil::EncodeEffects(t->Effects));
    } else if (auto* b = dynamic_cast<const kReceiptMessageBarcodeLine*>(&aLine)) {
      Put("Barcode.Section", b->Section); Put("Barcode.Type", b->BarcodeType); Put("Barcode.HRI", b->HRI);
      Put("Barcode.QRCodeMinVersion", std::to_string(b->QRCodeMinVersion));
    } else if (auto* i = dynamic_cast<const kReceiptMessageImageLine*>(&aLine)) {
      Put("Image.Section", i->Section); Put("Image.Source", i->Source);
    }
  }

  std::vector<std::string> fLines;
};

// The differences the XML form has by design, applied to the receipt that was written.
void ApplyKnownDifferences(kReceipt& r) {
  r.CustomerEmail.clear();
  r.DefaultLayout = false;
  // The casts pick out product sales, weighted ones included, and the two redeem classes. For
  // example, a product drawn with Attribute 0 is compared as rla_Service.
  for (auto& line : r.Lines) {
    if (auto* product = dynamic_cast<kReceiptLineProductSale*>(line.get())) product->Attribute = rla_Service;
    if (auto* voucher = dynamic_cast<kReceiptLineVoucherRedeem*>(line.get())) voucher->FreeOfCharge = false;
    if (auto* giftCard = dynamic_cast<kReceiptLineGiftCardRedeem*>(line.get())) giftCard->FreeOfCharge = false;
  }
}

class ReceiptRoundTripTest : public testing::TestWithParam<unsigned> {};

// Generates, writes and reads the receipt into a fresh object, compares field dumps, then writes
// both receipts again.
TEST_P(ReceiptRoundTripTest, ReadingWhatWasWrittenGivesTheSameReceipt) {
  kReceipt original;
  ReceiptGenerator(GetParam()).Fill(original);
  // The text is kept so that a failing comparison prints it.
  std::string xml = original.Serialize();

  pugi::xml_document document;
  ParseXmlDocument(xml, document);
  kReceipt read;
  // Deserialize reads from the parsed tree, not from the text.
  read.Deserialize(document);

  // This runs only after Serialize, because the original has to be written with its drawn values
  // before it is adjusted to what the reader produces.
  ApplyKnownDifferences(original);
  EXPECT_EQ(ReceiptDump().Of(read), ReceiptDump().Of(original)) << xml;
  // Writing again gives the same text: nothing is lost or changed on the second pass.
  ApplyKnownDifferences(read);
  EXPECT_EQ(read.Serialize(), original.Serialize());
}

// The range end is exclusive: seeds 1 to 40, named Seed1 to Seed40.
INSTANTIATE_TEST_SUITE_P(Seeds, ReceiptRoundTripTest, testing::Range(1u, 41u),
                         [](const auto& aInfo) { return "Seed" + std::to_string(aInfo.param); });

}  // namespace
}  // namespace vrtf
