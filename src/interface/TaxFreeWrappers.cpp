/*
 * Turns each operation export into a short-lived wrapper that parses the request into its handler,
 * finds the device through the registry, runs one device operation and formats the result record.
 * WrapperWith holds the record with the shared Fail and Format; DeviceOperationWrapper gives the
 * six device operations one Process, while OPEN and CLOSE write their own. Calls go ClearResult,
 * then Process or Fail, then Format, and any error raised inside a step ends in the record's Error
 * and ErrorText.
 */
#include "interface/TaxFreeWrappers.h"

#include <new>

#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "interface/OutputText.h"

namespace vrtf {
namespace {

using enum vrTaxFreeHandlerDocumentType;

// Runs one step of a wrapper and turns any error into the result's Error and ErrorText.
template <typename Result, typename Step>
void Guarded(Result& aResult, Step aStep) {
  // bad_alloc is caught before std::exception, of which it is a kind; in the other order its
  // handler would never run and the text would come from what().
  try {
    aStep();
  } catch (const std::bad_alloc&) {
    aResult.Error = true;
    aResult.ErrorText = "Out of memory";
  } catch (const std::exception& e) {
    aResult.Error = true;
    aResult.ErrorText = e.what();
  } catch (...) {
    aResult.Error = true;
    aResult.ErrorText = "Unknown error";
  }
}

// The part every wrapper shares: its result record and how a failure and the code are reported.
template <typename Result>
class WrapperWith : public kTaxFreeWrapper {
 public:
  using kTaxFreeWrapper::kTaxFreeWrapper;
  // Only the two error fields change; whatever ClearResult left in the record is kept and still
  // formatted.
  void Fail(const std::string& aMessage) override {
    fResult.Error = true;
    fResult.ErrorText = aMessage;
  }
  // The operation's own elements come first, then Error, ErrorText and LogFileName; the unescaped
  // ErrorText also goes out as the separate error text.
  void Format(std::string& aOutput, std::string& aErrorMessage, int16_t& aResult) override {
    OutputText text;
    AddElements(text);
    aOutput = text.AddTail(fResult).Text();
    aErrorMessage = fResult.ErrorText;
    // The code follows Error alone: -1 when set, 0 otherwise, whatever the other fields hold.
    aResult = fResult.Error ? -1 : 0;
  }

 protected:
  // Each wrapper's own elements, written ahead of the tail; an empty body adds none.
  virtual void AddElements(OutputText& aText) const = 0;
  Result fResult;
};

// PRINT, REPRINT, VOID, ELIGIBILITY, CHECKSTATUS and GETSUPPORT: parse, find or create the device,
// run its public operation; the device's record replaces the cleared one only when it completes.
template <typename Result, vrTaxFreeHandlerDocumentType Type, Result (kTaxFreeDevice::*Operation)(kTaxFreeHandler&)>
class DeviceOperationWrapper : public WrapperWith<Result> {
 public:
  using WrapperWith<Result>::WrapperWith;
  void Process(std::string_view aXml) override {
    // Clearing first means a step that raises leaves the cleared record with Error set by Guarded,
    // never a half-filled one.
    this->ClearResult();
    Guarded(this->fResult, [&] {
      // Chosen at compile time: only PRINT's request passes through NormalizeRequestEncoding; the
      // other types are parsed as received.
      if constexpr (Type == dt_Print) {
        this->fHandler.Deserialize(kTaxFreeWrapper::NormalizeRequestEncoding(aXml), {Type});
      } else {
        this->fHandler.Deserialize(aXml, {Type});
      }
      // true lets the registry create a device when none matches the request.
      kTaxFreeDevice& device = this->FindOrCreateDevice(true);
      // The whole record is replaced only when the operation returns; if it raises, the assignment
      // never happens.
      this->fResult = (device.*Operation)(this->fHandler);
    });
  }
};

void AddTransaction(OutputText& aText, const TransactionFields& aFields) {
  aText.Add("TransactionID", aFields.TransactionID).Add("VoucherNumber", aFields.VoucherNumber);
}

void ClearTransaction(TransactionFields& aFields) { aFields = TransactionFields{}; }

class kTaxFreeWrapper_OPEN : public WrapperWith<_int_OPEN_result> {
 public:
  using WrapperWith::WrapperWith;
  // The record starts out failed, so only a Process that runs to its end clears Error; Fail keeps
  // it set.
  void ClearResult() override { fResult = _int_OPEN_result{}; fResult.Error = true; }
  void Process(std::string_view aXml) override {
    ClearResult();
    Guarded(fResult, [&] {
      fHandler.Deserialize(aXml, {dt_Open});
      // The handle written out is the device's own, whether the device already existed or was just
      // created.
      fResult.Handle = FindOrCreateDevice(true).Handle();
      fResult.Error = false;
    });
  }

 protected:
  void AddElements(OutputText& aText) const override { aText.Add("Handle", std::to_string(fResult.Handle)); }
};

class kTaxFreeWrapper_CLOSE : public WrapperWith<_int_CLOSE_result> {
 public:
  using WrapperWith::WrapperWith;
  void ClearResult() override { fResult = _int_CLOSE_result{}; fResult.Error = true; }
  void Process(std::string_view aXml) override {
    ClearResult();
    Guarded(fResult, [&] {
      fHandler.Deserialize(aXml, {});
      // false: CLOSE only looks up an open device and never asks for one to be created.
      kTaxFreeDevice& device = FindOrCreateDevice(false);
      // device is not used after its removal; only its handle is passed.
      fRegistry.RemoveDevice(device.Handle());
      fResult.Error = false;
    });
  }

 protected:
  // CLOSE writes no elements of its own: its output is the tail alone.
  void AddElements(OutputText&) const override {}
};

class kTaxFreeWrapper_PRINT
    : public DeviceOperationWrapper<_int_PRINT_result, dt_Print, &kTaxFreeDevice::Pub_Print> {
 public:
  using DeviceOperationWrapper::DeviceOperationWrapper;
  void ClearResult() override {
    ClearTransaction(fResult);
    fResult.XmlVoucher.clear();
  }

 protected:
  // Values are added as they are, with no EscapeXmlText; the birth date goes through FormatXmlDate
  // and the email comes from the CustomerEMail field.
  void AddElements(OutputText& aText) const override {
    AddTransaction(aText, fResult);
    aText.Add("CustomerName", fResult.CustomerName)
        .Add("CustomerSurname", fResult.CustomerSurname)
        .Add("CustomerAddress", fResult.CustomerAddress)
        .Add("CustomerZipCode", fResult.CustomerZipCode)
        .Add("CustomerCity", fResult.CustomerCity)
        .Add("CustomerProvince", fResult.CustomerProvince)
        .Add("CustomerCountry", fResult.CustomerCountry)
        .Add("CustomerDateOfBirth", FormatXmlDate(fResult.CustomerDateOfBirth))
        .Add("CustomerEmail", fResult.CustomerEMail)
        .Add("CustomerMobileNumber", fResult.CustomerMobileNumber)
        .Add("CustomerIdType", fResult.CustomerIdType)
        .Add("CustomerIdNumber", fResult.CustomerIdNumber)
        .Add("CustomerIdCountry", fResult.CustomerIdCountry)
        .Add("ReceiptNumber", fResult.ReceiptNumber)
        .Add("InvoiceNumber", fResult.InvoiceNumber);
  }
};

// Shared by REPRINT and VOID: their records are cleared and written alike, with just TransactionID
// and VoucherNumber ahead of the tail.
template <typename Result, vrTaxFreeHandlerDocumentType Type, Result (kTaxFreeDevice::*Operation)(kTaxFreeHandler&)>
class VoucherWrapper : public DeviceOperationWrapper<Result, Type, Operation> {
 public:
  using DeviceOperationWrapper<Result, Type, Operation>::DeviceOperationWrapper;
  void ClearResult() override {
    ClearTransaction(this->fResult);
    this->fResult.XmlVoucher.clear();
  }

 protected:
  void AddElements(OutputText& aText) const override { AddTransaction(aText, this->fResult); }
};

using kTaxFreeWrapper_REPRINT = VoucherWrapper<_int_REPRINT_result, dt_Reprint, &kTaxFreeDevice::Pub_Reprint>;
using kTaxFreeWrapper_VOID = VoucherWrapper<_int_VOID_result, dt_Void, &kTaxFreeDevice::Pub_Void>;

class kTaxFreeWrapper_ELIGIBILITY
    : public DeviceOperationWrapper<_int_ELIGIBILITY_result, dt_Eligibility, &kTaxFreeDevice::Pub_Eligibility> {
 public:
  using DeviceOperationWrapper::DeviceOperationWrapper;
  void ClearResult() override {
    fResult.ResponseStatus = fResult.GrossAmountEligibility = fResult.CountryEligibility = false;
    fResult.CreditCardEligibility = false;
    // Chained assignment: all four amounts get the default Currency value.
    fResult.AmountBelowMinimum = fResult.MinAmount = fResult.AmountOverMaximum = fResult.MaxAmount = Currency();
  }

 protected:
  // Flags go through FormatXmlBoolean and amounts through FormatCurr, so no thousands commas
  // appear.
  void AddElements(OutputText& aText) const override {
    aText.Add("ResponseStatus", fResult.ResponseStatus)
        .Add("GrossAmountEligibility", fResult.GrossAmountEligibility)
        .Add("CountryEligibility", fResult.CountryEligibility)
        .Add("AmountBelowMinimum", FormatCurr(fResult.AmountBelowMinimum))
        .Add("MinAmount", FormatCurr(fResult.MinAmount))
        .Add("AmountOverMaximum", FormatCurr(fResult.AmountOverMaximum))
        .Add("MaxAmount", FormatCurr(fResult.MaxAmount))
        .Add("CreditCardEligibility", fResult.CreditCardEligibility);
  }
};

class kTaxFreeWrapper_CHECKSTATUS
    : public DeviceOperationWrapper<_int_CHECKSTATUS_result, dt_CheckStatus, &kTaxFreeDevice::Pub_CheckStatus> {
 public:
  using DeviceOperationWrapper::DeviceOperationWrapper;
  void ClearResult() override {
    _int_CHECKSTATUS_result& r = fResult;
    r.VoucherNumber.clear();
    r.Voided = r.Confirmed = r.Stamped = r.Refunded = r.Debited = false;
    r.VoidedDate = r.BackOfficeVoidedDate = r.ConfirmedDate = r.StampedDate = r.RefundedDate = r.DebitDate =
        r.DebitRejectedDate = r.LastUpdateDate = 0;
  }

 protected:
  // Every date element is written through FormatXmlDateTime, including the dates ClearResult reset
  // to 0 when the operation failed.
  void AddElements(OutputText& aText) const override {
    const _int_CHECKSTATUS_result& r = fResult;
    aText.Add("VoucherNumber", r.VoucherNumber)
        .Add("Voided", r.Voided)
        .Add("VoidedDate", FormatXmlDateTime(r.VoidedDate))
        .Add("BackOfficeVoidedDate", FormatXmlDateTime(r.BackOfficeVoidedDate))
        .Add("Confirmed", r.Confirmed)
        .Add("ConfirmedDate", FormatXmlDateTime(r.ConfirmedDate))
        .Add("Stamped", r.Stamped)
        .Add("StampedDate", FormatXmlDateTime(r.StampedDate))
        .Add("Refunded", r.Refunded)
        .Add("RefundedDate", FormatXmlDateTime(r.RefundedDate))
        .Add("Debited", r.Debited)
        .Add("DebitDate", FormatXmlDateTime(r.DebitDate))
        .Add("DebitRejectedDate", FormatXmlDateTime(r.DebitRejectedDate))
        .Add("LastUpdateDate", FormatXmlDateTime(r.LastUpdateDate));
  }
};

class kTaxFreeWrapper_GETSUPPORT
    : public DeviceOperationWrapper<_int_GETSUPPORT_result, dt_GetSupport, &kTaxFreeDevice::Pub_GetSupport> {
 public:
  using DeviceOperationWrapper::DeviceOperationWrapper;
  // Nothing is reset here; the only element written is Url.
  void ClearResult() override {}

 protected:
  void AddElements(OutputText& aText) const override { aText.Add("Url", fResult.Url); }
};

}  // namespace

// One wrapper type per enumerator; each keeps a reference to the registry and so must not outlive
// it.
std::unique_ptr<kTaxFreeWrapper> kTaxFreeWrapper::Create(TaxFreeOperation aOperation, DriverRegistry& aRegistry) {
  switch (aOperation) {
    case TaxFreeOperation::Open: return std::make_unique<kTaxFreeWrapper_OPEN>(aRegistry);
    case TaxFreeOperation::Close: return std::make_unique<kTaxFreeWrapper_CLOSE>(aRegistry);
    case TaxFreeOperation::Print: return std::make_unique<kTaxFreeWrapper_PRINT>(aRegistry);
    case TaxFreeOperation::Reprint: return std::make_unique<kTaxFreeWrapper_REPRINT>(aRegistry);
    case TaxFreeOperation::Void: return std::make_unique<kTaxFreeWrapper_VOID>(aRegistry);
    case TaxFreeOperation::Eligibility: return std::make_unique<kTaxFreeWrapper_ELIGIBILITY>(aRegistry);
    case TaxFreeOperation::CheckStatus: return std::make_unique<kTaxFreeWrapper_CHECKSTATUS>(aRegistry);
    case TaxFreeOperation::GetSupport: return std::make_unique<kTaxFreeWrapper_GETSUPPORT>(aRegistry);
  }
  // Reached only by a value outside the listed enumerators, since every case returns.
  throw VrError("Unknown operation");
}

std::string kTaxFreeWrapper::NormalizeRequestEncoding(std::string_view aXml) {
  using namespace tVR_XMLUtils;
  pugi::xml_document document;
  // Comments and processing instructions stay in the text handed on: dropping them would join the
  // text on either side of them into one value.
  ParseXmlDocument(aXml, document, pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration);
  // The outermost element, whatever its name; Parameters is looked up directly beneath it.
  pugi::xml_node root = document.document_element();
  pugi::xml_node parameters = FindChild(root, "Parameters");
  if (!parameters) return std::string(aXml);
  // CP wins over FPCP: FPCP is read only when there is no CP element. A CP that is present but
  // empty returns the request unchanged without trying FPCP.
  pugi::xml_node code = FindChild(parameters, "CP");
  if (!code) code = FindChild(parameters, "FPCP");
  if (!code) return std::string(aXml);
  std::string charset = GetElementValueAsString(code);
  if (charset.empty()) return std::string(aXml);
  // ChangeXMLEncoding gets the root and the named charset; the document is then written back as
  // text, keeping the declaration, comments and processing instructions that the parse flags
  // preserved.
  ChangeXMLEncoding(root, charset);
  return XmlToString(document);
}

}  // namespace vrtf
