#pragma once
// The issuing web window: shows the service's issuing web application, posts the issue's form data
// to it, listens to the page's bridge events and closes with OK once the page delivers the issued
// form (stored in the read-only properties), with Abort on any error, or with Cancel when the
// assistant closes it and confirms.
//
// The browser lives on the library's UI thread; ShowModal may be called from any thread and blocks
// until the window has closed. Every handler below runs on the UI thread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/BaseDefs.h"
#include "base/Currency.h"
#include "base/DateTime.h"

namespace vrtf {

namespace platform {
class BrowserWindow;
}

class WebFormBrowserEvents;
class WebFormMessageDriver;

// Seconds the issuing page has, from the window showing, to show the traveller form; 0: no limit.
// The OPEN parameter WindowLoadTimeout.
constexpr int kDefaultWindowLoadTimeout = 60;
extern int gWindowLoadTimeout;

// The window's modal result; None while it is open.
enum class TModalResult : int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

class TTF_GLOBALBLUE_WebForm {
 public:
  TTF_GLOBALBLUE_WebForm();
  ~TTF_GLOBALBLUE_WebForm();
  TTF_GLOBALBLUE_WebForm(const TTF_GLOBALBLUE_WebForm&) = delete;
  TTF_GLOBALBLUE_WebForm& operator=(const TTF_GLOBALBLUE_WebForm&) = delete;

  // Set by the caller before ShowModal.
  std::string URL;       // service base address; the window opens URL + "/ui"
  std::string Language;  // "it" (any letter case) gives Italian texts, anything else English
  std::string PostData;  // name=value pairs joined by "&", values URL-encoded
  vrWriteLogEvent OnWriteLog;

  // Makes the window quick to open: the window program starts, with a browser ready, and the
  // call returns at once.
  static void Prepare();
  // Opens the window and returns its modal result once it has closed. Never raises; a window that
  // cannot be shown ends with Abort and the reason in Error(). One call per object.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return fModalResult; }

  // Read after the window closed.
  const std::string& Error() const { return fError; }
  const std::string& Content() const { return fContent; }  // Base64
  const std::string& MimeType() const { return fMimeType; }
  const std::string& Encoding() const { return fEncoding; }
  Currency GrossAmount() const { return fGrossAmount; }
  const std::string& TransactionID() const { return fTransactionID; }
  const std::string& DocIdentifier() const { return fDocIdentifier; }
  const std::string& PdfFileName() const { return fPdfFileName; }
  const std::string& CustomerName() const { return fCustomerName; }
  const std::string& CustomerSurname() const { return fCustomerSurname; }
  const std::string& CustomerAddress() const { return fCustomerAddress; }
  const std::string& CustomerZipCode() const { return fCustomerZipCode; }
  const std::string& CustomerCity() const { return fCustomerCity; }
  const std::string& CustomerProvince() const { return fCustomerProvince; }
  const std::string& CustomerCountry() const { return fCustomerCountry; }
  const std::string& CustomerIdType() const { return fCustomerIdType; }
  const std::string& CustomerIdNumber() const { return fCustomerIdNumber; }
  const std::string& CustomerIdCountry() const { return fCustomerIdCountry; }
  const std::string& CustomerEmail() const { return fCustomerEmail; }
  const std::string& CustomerMobileNumber() const { return fCustomerMobileNumber; }
  TDateTime CustomerDateOfBirth() const { return fCustomerDateOfBirth; }

 private:
  friend class WebFormBrowserEvents;
  // Hands page messages to the handlers without a browser (fuzz/fuzz_webform.cpp).
  friend class WebFormMessageDriver;

  void FormCreate();
  void FormActivate();
  // True when the window may close.
  bool FormCloseQuery();
  void FormHide();
  // The window went without closing (its process ended): the call ends at once.
  void WindowLost(const std::string& aReason);
  void EdgeBrowser1CreateWebViewCompleted(int32_t AResult);
  void EdgeBrowser1NavigationStarting();
  void EdgeBrowser1NavigationCompleted(bool IsSuccess, int32_t WebErrorStatus);
  void EdgeBrowser1WebMessageReceived(const std::string& aMessage, const std::string& aReadError);
  std::string GetWebMessage(const std::string& Args, const std::string& aReadError);
  void ReceiveEvent(const std::string& aData);

  void StartNavigation();
  void SubmitIssuePost();
  void InjectConsoleHooks();
  void ShowBrowser();
  void StoreIssuedForm(const nlohmann::ordered_json* aData);
  // The traveller, the address and the voucher file; raises when a field cannot be read.
  void StoreIssuedFormDetails(const nlohmann::ordered_json* aData, const std::string& content,
                              const std::string& mimeType, const std::string& docIdentifier);
  // Ends the window with Abort unless the traveller form shows within gWindowLoadTimeout seconds.
  void StartLoadWatchdog();
  void StopLoadWatchdog();
  // Sets the modal result and closes the window, which ends ShowModal.
  void CloseWith(TModalResult aResult);
  // An error message box; without a display its text goes to the application log.
  void ShowErrorBox(const std::string& aText);
  void WriteLog(tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage) const;
  // UI thread: creates the window and shows it.
  void OpenWindow();
  void SignalClosed();

  std::unique_ptr<WebFormBrowserEvents> fEvents;
  std::unique_ptr<platform::BrowserWindow> EdgeBrowser1;

  bool fNavigated = false;
  bool fInitialNavigated = false;
  bool fPostExecuted = false;
  bool fWebViewReady = false;
  TModalResult fModalResult = TModalResult::mrNone;
  std::string fError;
  std::string fContent;
  std::string fMimeType;
  std::string fEncoding;
  Currency fGrossAmount;
  std::string fTransactionID;
  std::string fDocIdentifier;
  std::string fPdfFileName;
  std::string fCustomerName, fCustomerSurname, fCustomerAddress, fCustomerZipCode, fCustomerCity,
      fCustomerProvince, fCustomerCountry, fCustomerIdType, fCustomerIdNumber, fCustomerIdCountry,
      fCustomerEmail, fCustomerMobileNumber;
  TDateTime fCustomerDateOfBirth = 0;
  std::string fAbortRequest;
  uint64_t fLoadWatchdog = 0;  // the UI thread's timer, 0 when none runs

  // The window has closed: events that still arrive are dropped, and ShowModal may return.
  bool fClosed = false;
  std::mutex fClosedMutex;
  std::condition_variable fClosedSignal;
  bool fClosedSignalled = false;
};

}  // namespace vrtf
