#pragma once
// The fiscal receipt of a sale: header and customer data, sale lines, taxes, payments and the
// printable messages before and after the lines.
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/Currency.h"
#include "base/DateTime.h"
#include "receipt/ReceiptEnums.h"
#include "receipt/ReceiptLines.h"
#include "receipt/ReceiptMessageLines.h"
#include "receipt/ReceiptPaymentLines.h"
#include "receipt/ReceiptTaxLines.h"

namespace vrtf {

// Reference to an earlier document (refunds, voids, invoices from receipts).
struct vrOriginalReceipt {
  TDateTime ReceiptDateTime = 0;
  std::string ReceiptNumber;
  std::string DeviceSerialNumber;
  std::string ServerSerialNumber;
  std::string EJNumber;
  std::string EJClosingNumber;
  bool ExcludeFPCheck = false;
  vrReceiptReferenceType ReferenceType = rrt_OriginalReceipt;
  std::string ExternalReference;
  std::string InvoiceNumber;
  TDateTime InvoiceDateTime = 0;

  bool operator==(const vrOriginalReceipt&) const = default;
};

class kReceipt : public kMessageLineOwner {
 public:
  kReceipt() = default;
  // Lines point back at their receipt, so a receipt stays where it was made.
  kReceipt(const kReceipt&) = delete;
  kReceipt& operator=(const kReceipt&) = delete;

  // When false, description and text getters return normalised text. The request handler turns
  // it on after reading the receipt.
  bool SupportSpecialChars() const override { return fSupportSpecialChars; }
  void SetSupportSpecialChars(bool aValue) { fSupportSpecialChars = aValue; }
  kReceipt* AsReceipt() override { return this; }

  // Fills the receipt from the Receipt element: the document element itself when it is named
  // Receipt, else its first Receipt child. aDocument may be the document or its element. Meant
  // to be called once, on a new receipt; what was read before an error stays in the receipt.
  void Deserialize(const pugi::xml_node& aDocument);
  // The receipt as an XML document text (declaration version 1.0, encoding utf-8).
  std::string Serialize() const;

  std::string Layout;
  bool DefaultLayout = false;
  TDateTime BusinessDate = 0;
  std::string ReceiptNumber;
  TDateTime ReceiptDateTime = 0;
  std::string ReceiptZReportNumber;
  std::string DeviceSerialNumber;
  vrReceiptType ReceiptType = rt_Sale;
  std::string ReceiptTypeDescription;
  std::string ReceiptSubtype;
  std::string InvoiceNumber;
  TDateTime InvoiceDateTime = 0;
  std::string ExternalReference;
  vrOriginalReceipt OriginalReceipt;
  std::string CountryCode;
  std::string FiscalAreaCode;
  std::string CompanyCode;
  std::string CompanyTaxCode;
  std::string StoreCode;
  std::string StoreAddress;
  std::string StoreZipCode;
  std::string StoreCity;
  std::string TillCode;
  std::string OperatorCode;
  std::string ReceiptBarcode;
  std::string CurrencyCode;
  Currency TotalAmount;
  Currency TipAmount;
  std::string CustomerCode;
  std::string CustomerCard;
  std::string CustomerBusinessName;
  std::string CustomerName;
  std::string CustomerSurname;
  std::string CustomerAddress;
  std::string CustomerZipCode;
  std::string CustomerCity;
  std::string CustomerProvince;
  std::string CustomerCountry;
  std::string CustomerCountryDescription;
  TDateTime CustomerDateOfBirth = 0;
  std::string CustomerTaxCode;
  std::string CustomerFiscalCode;
  vrReceiptCustomerIdType CustomerIdType = cid_NA;
  std::string CustomerIdNumber;
  std::string CustomerIdCountry;
  std::string CustomerEmail;
  std::string CustomerMobileNumber;
  std::string LotteryIdCode;
  kReceiptMessageLines LeaderLines;
  kReceiptLines Lines;
  kReceiptPaymentLines PaymentLines;
  kReceiptTaxLines Taxes;
  kReceiptMessageLines TrailerMessages;
  bool ToBeInvoiced = false;
  bool SendByEmail = false;
  std::string EmailReference;
  std::string EmailRecipients;
  bool PrintReceipt = false;
  bool IsReprint = false;
  std::vector<std::string> Headers;

  // Computed amounts.
  Currency TotalTaxableAmount() const;
  Currency TotalTaxAmount() const;
  // Quantities of product sale lines and their subclasses (returns count positive).
  Currency TotalQuantity() const;
  Currency GetCalculatedAmount() const;
  // The rate of the first tax line of that code (exact match), 0 when there is none.
  Currency GetTaxRate(std::string_view aTaxCode) const;
  // The net amount in a gross amount, by the first VAT line of that code; aAmount unchanged
  // when there is none.
  Currency GetNetAmount(Currency aAmount, std::string_view aTaxCode) const;
  // Spreads discounts and markups over the sale lines they apply to, filling each line's
  // NetAmount, NetAmountNoSubTotalDiscounts and TotalNoSubTotalDiscounts.
  void CalcLinesNetAmount();

 private:
  bool fSupportSpecialChars = false;
};

}  // namespace vrtf
