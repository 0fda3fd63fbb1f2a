/*
 * Declares one plain result record per operation, each built from shared parts. ResultTail gives
 * every record its error flag, error text and log file name, and TransactionFields gives the
 * voucher operations their twelve strings. Numbers and dates start at zero, flags false and texts
 * empty, so a field the driver leaves alone reads as unset.
 */
#pragma once
// The result record of each operation. Plain values: the wrapper owns one, the device fills it.
#include <cstdint>
#include <string>

#include "base/Currency.h"
#include "base/DateTime.h"

namespace vrtf {

// The three fields every record ends with.
struct ResultTail {
  // RunOperation sets this, with ErrorText, when the channel reports an error after the operation.
  bool Error = false;
  std::string ErrorText;
  std::string LogFileName;
};

struct _int_OPEN_result : ResultTail {
  int32_t Handle = 0;
};

struct _int_CLOSE_result : ResultTail {};

struct _int_GETSUPPORT_result : ResultTail {
  std::string Url;
};

// The twelve transaction strings that PRINT, REPRINT, VOID and CHECKSTATUS share.
struct TransactionFields {
  std::string IntPosID, CompletionCode, CompletionDescription, CfEnterpriseID, CfStoreID, CfPOSID,
      TransactionDate, TransactionTime, TransactionID, VoucherNumber, OperatorDisplayMessage, VoucherRenderType;
};

struct _int_REPRINT_result : TransactionFields, ResultTail {
  std::string XmlVoucher;
};

struct _int_VOID_result : TransactionFields, ResultTail {
  std::string XmlVoucher;
};

struct _int_PRINT_result : TransactionFields, ResultTail {
  std::string CustomerName, CustomerSurname, CustomerAddress, CustomerZipCode, CustomerCity, CustomerProvince,
      CustomerCountry;
  TDateTime CustomerDateOfBirth = 0;
  std::string CustomerEMail, CustomerMobileNumber, CustomerIdType, CustomerIdNumber, CustomerIdCountry;
  std::string ReceiptNumber, InvoiceNumber, XmlVoucher;
};

struct _int_ELIGIBILITY_result : ResultTail {
  bool ResponseStatus = false, GrossAmountEligibility = false, CountryEligibility = false;
  // These amounts have no initializer and take Currency's own default.
  Currency AmountBelowMinimum, MinAmount, AmountOverMaximum, MaxAmount;
  bool CreditCardEligibility = false;
};

struct _int_CHECKSTATUS_result : TransactionFields, ResultTail {
  std::string XmlVoucher;
  bool Voided = false;
  // Each date, like the flag before it, keeps its zero value until the driver sets it.
  TDateTime VoidedDate = 0, BackOfficeVoidedDate = 0;
  bool Confirmed = false;
  TDateTime ConfirmedDate = 0;
  bool Stamped = false;
  TDateTime StampedDate = 0;
  bool Refunded = false;
  TDateTime RefundedDate = 0;
  bool Debited = false;
  TDateTime DebitDate = 0, DebitRejectedDate = 0, LastUpdateDate = 0;
};

}  // namespace vrtf
